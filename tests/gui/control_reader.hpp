#pragma once
// A view's control table as a screen reader checks it: each button, link,
// check box, radio button, tab and disclosure the view draws is a row of
// {label, role, enabled, the name of the message a press sends}. A row
// whose control is missing, enabled where the table says disabled (or the
// reverse), or whose press sends another message or nothing, is a fault;
// so is a control of those roles that the table leaves out.
//
// The view's reader gives the nodes it shows and what a press of one sends
// (the sent message's name; none when nothing came).

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <variant>

#include <fmt/format.h>

#include "gui/accessibility/runtime_bridge.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/accessibility.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::testing::reader {

struct ControlRow {
  std::string_view label;
  platform::Role role = platform::Role::button;
  bool enabled = true;
  std::string_view sends;  // the message's name; empty for a disabled control
};

inline bool is_control(platform::Role role) {
  using platform::Role;
  return role == Role::button || role == Role::link || role == Role::check_box || role == Role::radio_button ||
         role == Role::tab || role == Role::disclosure || role == Role::switch_;
}

// The faults of the table against the view, one sentence each; none when
// the view matches it.
inline std::vector<std::string> control_faults(
    std::span<const ControlRow> rows, const std::function<std::vector<platform::Node>()>& nodes,
    const std::function<std::optional<std::string>(std::string_view label, platform::Role role)>& press) {
  std::vector<std::string> faults;
  const auto shown = nodes();
  for (const auto& n : shown) {
    if (!is_control(n.role)) continue;
    const bool listed = std::any_of(rows.begin(), rows.end(),
                                    [&](const ControlRow& r) { return r.label == n.label && r.role == n.role; });
    if (!listed) faults.push_back(fmt::format("\"{}\" (role {}) is drawn but not in the table", n.label,
                                              static_cast<int>(n.role)));
  }
  for (const auto& row : rows) {
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const platform::Node& n) {
      return n.label == row.label && n.role == row.role;
    });
    if (found == shown.end()) {
      faults.push_back(fmt::format("\"{}\" is not drawn", row.label));
      continue;
    }
    if (found->disabled == row.enabled)
      faults.push_back(fmt::format("\"{}\" is {}", row.label, found->disabled ? "disabled" : "enabled"));
    const auto sent = press(row.label, row.role);
    if (sent.value_or("") != row.sends)
      faults.push_back(fmt::format("\"{}\" sends {} where the table says {}", row.label,
                                   sent ? *sent : std::string("nothing"),
                                   row.sends.empty() ? std::string("nothing") : std::string(row.sends)));
  }
  return faults;
}

// The unqualified name of a type ("Approve" for tasks::input::Approve).
inline std::string type_name(const std::type_info& type) {
  int status = 0;
  char* full = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && full != nullptr ? full : type.name();
  std::free(full);
  if (const auto template_at = name.find('<'); template_at != std::string::npos) name.erase(template_at);
  if (const auto scope = name.rfind("::"); scope != std::string::npos) name.erase(0, scope + 2);
  return name;
}

// The name of the alternative a variant holds.
template <class... T>
std::string alternative_name(const std::variant<T...>& v) {
  return std::visit([](const auto& a) { return type_name(typeid(a)); }, v);
}

// A window message by what it carries: "Assistant.ShowPanel", "GuideSheet.ShowAgentSheet".
inline std::string message_name(const Message& m) {
  return std::visit(
      [](const auto& a) {
        std::string name = type_name(typeid(a));
        if constexpr (requires { a.msg.index(); }) name += "." + alternative_name(a.msg);
        return name;
      },
      unwrapped(m).value);
}

// A view over its own inputs in a fake window that a screen reader reads
// and presses; a press answers with the name of the input it sent.
template <class Input>
class ControlReader {
 public:
  using Lift = std::function<Message(Input)>;
  using View = std::function<ui::Element<Message>(const Palette&, const Lift&)>;
  using Name = std::function<std::string(const Input&)>;

  ControlReader(View view, Name name, Size window = {800, 1400})
      : window_(shell_.open_window({.size = window})), bridge_(shell_.accessibility()), name_(std::move(name)) {
    show_.build = [this, view = std::move(view)] {
      sent_->clear();
      const Lift lift = [sent = sent_](Input in) {
        sent->push_back(std::move(in));
        return Message(msg::FrameTick{Instant(std::chrono::nanoseconds(sent->size() - 1))});
      };
      return view(Palette::from(style::theme_for(true, false, false)), lift);
    };
    loop_ = std::make_unique<runtime::Runtime>(shell_, show_, &bridge_);
    loop_->start({});
    settle();
  }
  std::vector<platform::Node> nodes() const {
    std::vector<platform::Node> out;
    std::function<void(const platform::Node&)> walk = [&](const platform::Node& n) {
      out.push_back(n);
      for (const auto& c : n.children) walk(c);
    };
    walk(static_cast<platform::fake::Accessibility&>(shell_.accessibility()).trees.at(window_));
    return out;
  }
  std::optional<std::string> press(std::string_view label, platform::Role role) {
    for (const auto& n : nodes()) {
      if (n.label != label || n.role != role) continue;
      show_.received.clear();
      shell_.inject(window_, platform::Request{n.id, platform::Action::click});
      settle();
      for (const auto& m : show_.received)
        if (const auto* tick = m.template get<msg::FrameTick>())
          return name_(sent_->at(static_cast<std::size_t>(tick->at.time_since_epoch().count())));
      return std::nullopt;
    }
    return std::nullopt;
  }
  std::vector<std::string> faults(std::span<const ControlRow> rows) {
    return control_faults(rows, [this] { return nodes(); },
                          [this](std::string_view label, platform::Role role) { return press(label, role); });
  }

 private:
  struct Show final : runtime::Program {
    std::function<ui::Element<Message>()> build;
    std::vector<Message> received;
    Task update(Message m) override {
      received.push_back(std::move(m));
      return {};
    }
    ui::Element<Message> view(WindowId) override { return build(); }
    std::string title(WindowId) override { return "Controls"; }
    const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
    std::vector<Subscription> subscriptions() override { return {}; }
  };
  void settle() {
    while (shell_.pump(*loop_) > 0) {
    }
  }
  mutable platform::fake::Shell shell_;
  WindowId window_;
  accessibility::RuntimeBridge bridge_;
  Name name_;
  Show show_;
  std::shared_ptr<std::vector<Input>> sent_ = std::make_shared<std::vector<Input>>();
  std::unique_ptr<runtime::Runtime> loop_;
};

}  // namespace rudivedava::gui::testing::reader
