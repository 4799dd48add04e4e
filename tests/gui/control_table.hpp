#pragma once
// A view's controls as one table: each button and link with whether it is
// enabled in the state at hand and the message a press sends, checked
// against what a screen reader finds and what a press really sends. A
// control drawn but sending nothing, or disabled where it should act, fails
// its row.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "gui/message/message.hpp"
#include "gui/platform/accessibility.hpp"

namespace rudivedava::gui::testing::table {

struct Control {
  std::string label;  // as a screen reader reads it
  platform::Role role = platform::Role::button;
  bool enabled = true;
  std::string sends;  // "Discovery.ShowNetworkReport": the window's alternative, then its feature's; "" for none
};

namespace detail {
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};
}  // namespace detail

// "Layout.ToggleActivity": the window's alternative, then the feature
// message it carries (for features whose messages name themselves).
inline std::string message_name(const Message& message) {
  return std::visit(
      [](const auto& alternative) -> std::string {
        using A = std::decay_t<decltype(alternative)>;
        std::string out(A::name);
        if constexpr (requires { alternative.msg; }) {
          using M = std::decay_t<decltype(alternative.msg)>;
          if constexpr (detail::is_variant<M>::value)
            out += "." + std::visit(
                             [](const auto& inner) -> std::string {
                               using I = std::decay_t<decltype(inner)>;
                               if constexpr (requires { I::name; }) return std::string(I::name);
                               else return "?";
                             },
                             alternative.msg);
        }
        return out;
      },
      unwrapped(message).value);
}

// Finds a control's node; presses it and tells what it sent, if anything.
using FindControl = std::function<std::optional<platform::Node>(std::string_view label, platform::Role role)>;
using PressControl = std::function<std::optional<Message>(const platform::Node& node)>;

// Each row of the table in the state named `state`.
inline void expect_controls(std::string_view state, std::span<const Control> table, const FindControl& find,
                            const PressControl& press) {
  for (const Control& c : table) {
    SCOPED_TRACE(std::string(state) + ": " + c.label);
    const auto node = find(c.label, c.role);
    ASSERT_TRUE(node) << "no such control";
    EXPECT_EQ(!node->disabled, c.enabled) << (c.enabled ? "disabled where it should act" : "enabled where it should not");
    const auto sent = press(*node);
    EXPECT_EQ(sent ? message_name(*sent) : std::string(), c.sends);
  }
}

}  // namespace rudivedava::gui::testing::table
