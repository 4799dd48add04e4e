#include "gui/controls/controls.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "gui/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"

namespace rudivedava::gui::testing {

namespace {

template <class V>
std::string_view alternative_name(const V& v) {
  return std::visit([](const auto& a) -> std::string_view { return std::decay_t<decltype(a)>::name; }, v);
}

// One alternative of the root message at a time: a visit over the whole
// root message costs each file that makes one too much compiler memory.
template <std::size_t I = 0>
std::string deep_name(const Message& m) {
  if constexpr (I == message_variant_count) {
    return std::string(m.name());
  } else {
    if (m.index() != I) return deep_name<I + 1>(m);
    const auto& carrier = std::get<I>(m.value);
    std::string out(std::decay_t<decltype(carrier)>::name);
    if constexpr (requires { alternative_name(carrier.msg); }) out += "." + std::string(alternative_name(carrier.msg));
    return out;
  }
}

struct Show final : runtime::Program {
  View build;
  bool dark = false;
  std::vector<Message> received;
  Task update(Message m) override {
    received.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId w) override { return build(Palette::from(theme(w))); }
  std::string title(WindowId) override { return "Controls"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, dark, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

}  // namespace

std::string message_name(const Message& m) { return deep_name(unwrapped(m)); }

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
    for (int i = 0; i < 100 && shell->pump(*loop) > 0; ++i) {
    }
  }
};

ControlReader::ControlReader(View view, Size window, bool dark) : impl_(std::make_unique<Impl>()) {
  impl_->size = window;
  impl_->show.build = std::move(view);
  impl_->show.dark = dark;
  impl_->make();
}

ControlReader::~ControlReader() {
  impl_->loop.reset();
  impl_->bridge.reset();
}

void ControlReader::refresh() { impl_->make(); }

std::vector<platform::Node> ControlReader::nodes() const {
  std::vector<platform::Node> out;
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

std::vector<Message> ControlReader::press(std::string_view label, platform::Role role) {
  const auto n = find(label, role);
  if (!n) return {};
  impl_->show.received.clear();
  impl_->shell->inject(impl_->window, platform::Request{n->id, platform::Action::click});
  impl_->settle();
  auto out = std::exchange(impl_->show.received, {});
  std::erase_if(out, [](const Message& m) { return is_frequent(m); });
  return out;
}

void ControlReader::focus(std::string_view label, platform::Role role) {
  const auto n = find(label, role);
  ASSERT_TRUE(n) << label;
  impl_->shell->inject(impl_->window, platform::Request{n->id, platform::Action::focus});
  impl_->settle();
  impl_->show.received.clear();
}

std::vector<Message> ControlReader::key(platform::NamedKey key, platform::Modifiers modifiers) {
  impl_->show.received.clear();
  impl_->shell->inject(impl_->window,
                       platform::KeyPress{key, platform::PhysicalKey::unidentified, modifiers, "", false});
  impl_->settle();
  auto out = std::exchange(impl_->show.received, {});
  std::erase_if(out, [](const Message& m) { return is_frequent(m); });
  return out;
}

namespace {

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
    default: return "Role(" + std::to_string(static_cast<int>(role)) + ")";
  }
}

}  // namespace

std::string actual_table(ControlReader& reader, const Describe& describe) {
  std::string out;
  for (const platform::Node& n : reader.nodes()) {
    if (!pressable(n.role)) continue;
    const auto sent = n.disabled ? std::vector<Message>{} : reader.press(n.label, n.role);
    out += "{\"" + n.label + "\", " + role_word(n.role) + ", " + (n.disabled ? "false" : "true") + ", \"" +
           (sent.empty() ? std::string() : describe(sent.front())) + "\"},\n";
  }
  return out;
}

void expect_controls(ControlReader& reader, std::span<const Control> table, const Describe& describe) {
  const bool before = ::testing::Test::HasFailure();
  for (const Control& c : table) {
    SCOPED_TRACE("control \"" + c.label + "\"");
    const auto n = reader.find(c.label, c.role);
    if (!n) {
      ADD_FAILURE() << "not in the view with the role the table gives";
      continue;
    }
    EXPECT_EQ(!n->disabled, c.enabled) << (c.enabled ? "drawn disabled" : "drawn enabled");
    const auto sent = reader.press(c.label, c.role);
    if (!c.enabled) {
      EXPECT_TRUE(sent.empty()) << "a disabled control sent " << describe(sent.front());
      continue;
    }
    EXPECT_FALSE(c.sends.empty()) << "an enabled control must send something";
    if (sent.empty()) {
      ADD_FAILURE() << "a press sent nothing; expected " << c.sends;
      continue;
    }
    EXPECT_EQ(describe(sent.front()), c.sends);
  }
  for (const platform::Node& n : reader.nodes()) {
    if (!pressable(n.role)) continue;
    const bool listed = std::any_of(table.begin(), table.end(),
                                    [&](const Control& c) { return c.label == n.label && c.role == n.role; });
    EXPECT_TRUE(listed) << "the view shows \"" << n.label << "\", which the table leaves out";
  }
  if (!before && ::testing::Test::HasFailure()) ADD_FAILURE() << "the view's own table:\n" << actual_table(reader, describe);
}

}  // namespace rudivedava::gui::testing
