#pragma once
// A view's control table, read and pressed as a screen reader does: every
// row names a control by its label and role, whether it is enabled, and the
// message a press sends ("CapturePanel.CaptureAll": the root message and the
// feature's own, or empty for a control that must send nothing). A control
// drawn but sending nothing, or disabled where it should act, fails its row.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "gui/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/ui/ui.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::testing {

struct ControlRow {
  std::string label;
  platform::Role role = platform::Role::button;
  bool enabled = true;
  std::string sends;  // empty: the press sends nothing
};

// "CapturePanel.CaptureAll": the root message's name and the name of the
// feature message it carries, where it carries one.
inline std::string message_name(const Message& message) {
  const Message& m = unwrapped(message);
  std::string out(m.name());
  std::visit(
      [&](const auto& root) {
        if constexpr (requires { root.msg; }) {
          std::visit(
              [&](const auto& inner) {
                using T = std::decay_t<decltype(inner)>;
                if constexpr (requires { T::name; }) out += "." + std::string(T::name);
              },
              root.msg);
        }
      },
      m.value);
  return out;
}

class ControlTable {
 public:
  using View = std::function<ui::Element<Message>(const Palette&)>;
  explicit ControlTable(View view, Size window = {320, 1600}) {
    show_.build = std::move(view);
    window_ = shell_.open_window({.size = window});
    loop_ = std::make_unique<runtime::Runtime>(shell_, show_, &bridge_);
    loop_->start();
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

  // Each row checked in turn; a pressed control's message is not handled,
  // so every row sees the view as it was built.
  void expect(std::span<const ControlRow> rows) {
    for (const ControlRow& row : rows) {
      SCOPED_TRACE(row.label);
      std::optional<platform::Node> node;
      for (const auto& n : nodes())
        if (n.label == row.label && n.role == row.role) {
          node = n;
          break;
        }
      if (!node) {
        std::vector<std::string> shown;
        for (const auto& n : nodes())
          if (!n.label.empty()) shown.push_back(n.label + " (role " + std::to_string(static_cast<int>(n.role)) + ")");
        ADD_FAILURE() << "no control of that label and role among " << ::testing::PrintToString(shown);
        continue;
      }
      EXPECT_EQ(!node->disabled, row.enabled) << "enabled";
      show_.received.clear();
      shell_.inject(window_, platform::Request{node->id, platform::Action::click});
      settle();
      std::vector<std::string> sent;
      for (const auto& m : show_.received) sent.push_back(message_name(m));
      if (row.sends.empty()) EXPECT_TRUE(sent.empty()) << "sends " << ::testing::PrintToString(sent);
      else EXPECT_EQ(sent, std::vector<std::string>{row.sends});
    }
  }

 private:
  struct Show final : runtime::Program {
    View build;
    std::vector<Message> received;
    Task update(Message m) override {
      if (!m.is<msg::FrameTick>()) received.push_back(std::move(m));
      return {};
    }
    ui::Element<Message> view(WindowId) override {
      auto e = build(Palette::from(theme(0)));
      return e ? std::move(e) : std::make_unique<ui::Space<Message>>(ui::Length::fixed(1), ui::Length::fixed(1));
    }
    std::string title(WindowId) override { return "Controls"; }
    const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
    std::vector<Subscription> subscriptions() override { return {}; }
  };
  void settle() {
    while (shell_.pump(*loop_) > 0) {
    }
  }
  mutable platform::fake::Shell shell_;
  WindowId window_{};
  accessibility::RuntimeBridge bridge_{shell_.accessibility()};
  Show show_;
  std::unique_ptr<runtime::Runtime> loop_;
};

}  // namespace rudivedava::gui::testing
