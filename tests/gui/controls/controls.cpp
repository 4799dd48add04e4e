/*
 * Runs a view in a fake window, reads its accessibility tree, presses nodes through accessibility
 * requests and compares the messages that come back with a table. A press is injected into the
 * shell, the runtime is pumped until idle, and the message lands in a list that the next step
 * takes and empties. That list is the state the reading and pressing calls share, so each press or
 * key clears it first. The table check works on any Surface and goes row by row, then over the
 * controls the rows left out, and prints the view's actual table only after a failure.
 */
#include "gui/controls/controls.hpp"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::testing {

namespace {

template <class V>
constexpr bool may_embed = false;
// True only when the variant lists Embedded. std::get_if for a type the variant lacks does not
// compile, so deep_name asks this first.
template <class... T>
constexpr bool may_embed<std::variant<T...>> = (std::is_same_v<T, features::events::Embedded> || ...);

// One alternative of the root message at a time: a visit over the whole
// root message costs each file that makes one too much compiler memory. A
// window message that a feature's view held is named as itself.
template <std::size_t I = 0>
std::string deep_name(const Message& m) {
  // Ends the recursion at compile time; without it std::get would be instantiated past the last
  // alternative.
  if constexpr (I == message_variant_count) {
    return std::string(m.name());
  } else {
    if (m.index() != I) return deep_name<I + 1>(m);
    const auto& carrier = std::get<I>(m.value);
    if constexpr (requires { carrier.msg; }) {
      // A held window message restarts the search at index 0 and gives its own name, without the
      // carrier's. When the any holds another type, any_cast gives null and the carrier is named
      // below.
      if constexpr (may_embed<std::decay_t<decltype(carrier.msg)>>)
        if (const auto* held = std::get_if<features::events::Embedded>(&carrier.msg))
          if (const auto* inner = std::any_cast<Message>(&held->message)) return deep_name(*inner);
    }
    std::string out(m.name());
    if constexpr (requires { name_of(carrier.msg); }) out += "." + std::string(name_of(carrier.msg));
    return out;
  }
}

std::vector<Message> without_frequent(std::vector<Message> sent) {
  std::erase_if(sent, [](const Message& m) { return is_frequent(m); });
  return sent;
}

struct Show final : runtime::Program {
  View build;
  bool dark = false;
  std::vector<Message> received;
  Task update(Message m) override {
    // Messages are recorded and not acted on, so a press leaves the state behind the view as it
    // was.
    received.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId w) override {
    auto e = build(Palette::from(theme(w)));
    // A view with nothing to show in its state still makes a window.
    return e ? std::move(e) : std::make_unique<ui::Space<Message>>(ui::Length::fixed(1), ui::Length::fixed(1));
  }
  std::string title(WindowId) override { return "Controls"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, dark, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

std::string role_word(platform::Role role) {
  using platform::Role;
  switch (role) {
    case Role::button: return "Role::button";
    case Role::link: return "Role::link";
    case Role::check_box: return "Role::check_box";
    case Role::switch_: return "Role::switch_";
    case Role::radio_button: return "Role::radio_button";
    case Role::tab: return "Role::tab";
    case Role::disclosure: return "Role::disclosure";
    case Role::menu: return "Role::menu";
    case Role::menu_item: return "Role::menu_item";
    // A role without a word here still prints, as its number, so a failure text never lacks the
    // role.
    default: return "Role(" + std::to_string(static_cast<int>(role)) + ")";
  }
}

// The table's describer where it has one, else the surface's own names.
std::string name(Surface& surface, const Describe& describe, const Message& m) {
  return describe ? describe(m) : surface.describe(m);
}

std::string names(Surface& surface, const Describe& describe, const std::vector<Message>& sent) {
  std::string out;
  // The separator depends on what is already written: A and B give "A, B", and an empty list gives
  // "nothing".
  for (const Message& m : sent) out += (out.empty() ? "" : ", ") + name(surface, describe, m);
  return out.empty() ? "nothing" : out;
}

}  // namespace

std::string message_name(const Message& m) { return deep_name(unwrapped(m)); }

std::string type_name(const std::type_info& type) {
  int status = 0;
  char* full = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // The name is copied before the free, and free accepts the null that a failed demangling leaves.
  std::string name = status == 0 && full != nullptr ? full : type.name();
  std::free(full);
  // Template arguments go first, since they may hold scopes themselves: "a::Box<b::C>" becomes
  // "a::Box", then "Box". Cutting at the last scope first would leave "C>".
  if (const auto template_at = name.find('<'); template_at != std::string::npos) name.erase(template_at);
  if (const auto scope = name.rfind("::"); scope != std::string::npos) name.erase(0, scope + 2);
  return name;
}

bool pressable(platform::Role role) {
  using platform::Role;
  switch (role) {
    case Role::button:
    case Role::link:
    case Role::check_box:
    case Role::switch_:
    case Role::radio_button:
    case Role::tab:
    case Role::disclosure: return true;
    // Menus and menu items fall here too: a table may list them, but leaving them out is no fault.
    default: return false;
  }
}

struct ControlReader::Impl {
  Size size;
  Show show;
  std::unique_ptr<platform::fake::Shell> shell;
  std::unique_ptr<accessibility::RuntimeBridge> bridge;
  std::unique_ptr<runtime::Runtime> loop;
  WindowId window = 0;

  // Builds everything anew from the kept size and show. The runtime and bridge go before the shell
  // they were built on is replaced, and messages from the start are dropped so that they are not
  // taken for a press's.
  void make() {
    loop.reset();
    bridge.reset();
    shell = std::make_unique<platform::fake::Shell>();
    window = shell->open_window({.size = size});
    bridge = std::make_unique<accessibility::RuntimeBridge>(shell->accessibility());
    loop = std::make_unique<runtime::Runtime>(*shell, show, bridge.get());
    loop->start({});
    settle();
    show.received.clear();
  }
  void settle() {
    // The bound ends the loop for a view that produces new work on every pump.
    for (int i = 0; i < 100 && shell->pump(*loop) > 0; ++i) {
    }
  }
  std::vector<Message> take() {
    settle();
    return without_frequent(std::exchange(show.received, {}));
  }
};

ControlReader::ControlReader(View view, Size window, bool dark) : impl_(std::make_unique<Impl>()) {
  impl_->size = window;
  impl_->show.build = std::move(view);
  impl_->show.dark = dark;
  impl_->make();
}

// Defined here because Impl is complete only in this file. The runtime and bridge go before the
// shell.
ControlReader::~ControlReader() {
  impl_->loop.reset();
  impl_->bridge.reset();
}

// This is a new window, not a redraw: nodes read earlier and any focus set belong to the old one,
// so read and focus again.
void ControlReader::refresh() { impl_->make(); }

std::vector<platform::Node> ControlReader::nodes() const {
  std::vector<platform::Node> out;
  // Parents come before their children, and find returns the first match in this order. A
  // std::function lets the lambda call itself.
  std::function<void(const platform::Node&)> walk = [&](const platform::Node& n) {
    out.push_back(n);
    for (const auto& c : n.children) walk(c);
  };
  auto& trees = static_cast<platform::fake::Accessibility&>(impl_->shell->accessibility()).trees;
  if (auto it = trees.find(impl_->window); it != trees.end()) walk(it->second);
  return out;
}

std::optional<platform::Node> ControlReader::find(std::string_view label, std::optional<platform::Role> role) const {
  for (platform::Node& n : nodes())
    if (n.label == label && (!role || n.role == *role)) return std::move(n);
  return std::nullopt;
}

std::vector<Message> ControlReader::press(const platform::Node& node) {
  impl_->show.received.clear();
  impl_->shell->inject(impl_->window, platform::Request{node.id, platform::Action::click});
  return impl_->take();
}

std::vector<Message> ControlReader::press(std::string_view label, platform::Role role) {
  const auto n = find(label, role);
  // A missing control and one that sends nothing both give an empty list; use find to tell them
  // apart.
  return n ? press(*n) : std::vector<Message>{};
}

void ControlReader::focus(std::string_view label, platform::Role role) {
  const auto n = find(label, role);
  // A failed assertion only leaves this function; the caller runs on with the focus unmoved.
  ASSERT_TRUE(n) << label;
  impl_->shell->inject(impl_->window, platform::Request{n->id, platform::Action::focus});
  impl_->settle();
  impl_->show.received.clear();
}

std::vector<Message> ControlReader::key(platform::NamedKey key, platform::Modifiers modifiers) {
  impl_->show.received.clear();
  impl_->shell->inject(impl_->window,
                       platform::KeyPress{key, platform::PhysicalKey::unidentified, modifiers, "", false});
  return impl_->take();
}

std::vector<Message> sent_by(Surface& surface, const platform::Node& node) {
  // A Surface of another kind may return frequent messages, which would upset the exact count in
  // expect_controls.
  return without_frequent(surface.press(node));
}

std::string actual_table(Surface& surface, const Describe& describe) {
  std::string out;
  for (const platform::Node& n : surface.read()) {
    if (!pressable(n.role)) continue;
    // Enabled controls are really pressed here, and only the first message of each is shown.
    const auto sent = n.disabled ? std::vector<Message>{} : sent_by(surface, n);
    out += "{\"" + n.label + "\", " + role_word(n.role) + ", " + (n.disabled ? "false" : "true") + ", \"" +
           (sent.empty() ? std::string() : name(surface, describe, sent.front())) + "\"},\n";
  }
  return out;
}

void expect_controls(Surface& surface, std::span<const Control> table, const Check& check) {
  const auto prefix = check.state.empty() ? std::string() : std::string(check.state) + ": ";
  bool faulty = false;
  const auto fault = [&](const std::string& label, const std::string& what) {
    faulty = true;
    // A non-fatal failure, so the remaining rows are still checked.
    ADD_FAILURE() << prefix << "\"" << label << "\" " << what;
  };
  for (const Control& c : table) {
    // Read again for each row: a press may change what a control's widget draws.
    const auto nodes = surface.read();
    const auto n = std::find_if(nodes.begin(), nodes.end(), [&](const platform::Node& node) {
      return node.label == c.label && node.role == c.role;
    });
    if (n == nodes.end()) {
      std::string same_role;
      for (const auto& node : nodes)
        if (node.role == c.role) same_role += "\n  \"" + node.label + "\"";
      fault(c.label, "is not drawn with the role " + role_word(c.role) +
                         "; of that role the view shows:" + (same_role.empty() ? std::string(" none") : same_role));
      continue;
    }
    // The two flags are opposites, so equal values mean a mismatch: disabled true with enabled
    // true is a control that should act but cannot.
    if (n->disabled == c.enabled)
      fault(c.label, c.enabled ? "is drawn disabled where it should act" : "is drawn enabled");
    // Disabled controls are pressed as well, to prove that they send nothing.
    const auto sent = sent_by(surface, *n);
    // An enabled row without a message and a disabled row with one are faults of the table itself,
    // reported whatever the view does.
    if (!c.enabled || c.sends.empty()) {
      if (c.enabled) fault(c.label, "is enabled, so its row must name the message it sends");
      if (!c.sends.empty()) fault(c.label, "is disabled, yet its row names a message, " + c.sends);
      if (!sent.empty())
        fault(c.label, "sends " + names(surface, check.describe, sent) + " where it should send nothing");
      continue;
    }
    // The count is tested first, so front is never called on an empty list. The right message sent
    // twice also fails.
    if (sent.size() != 1 || name(surface, check.describe, sent.front()) != c.sends)
      fault(c.label, "sends " + names(surface, check.describe, sent) + " where the table says " + c.sends);
  }
  if (check.coverage == Coverage::every_control)
    for (const platform::Node& n : surface.read()) {
      if (!pressable(n.role)) continue;
      const bool listed = std::any_of(table.begin(), table.end(),
                                      [&](const Control& c) { return c.label == n.label && c.role == n.role; });
      if (!listed) fault(n.label, "(" + role_word(n.role) + ") is drawn but the table leaves it out");
    }
  // Comes last because building this table presses the controls again.
  if (faulty) ADD_FAILURE() << prefix << "the view's own table:\n" << actual_table(surface, check.describe);
}

}  // namespace rudivedava::gui::testing
