/*
 * Checks two small wrappers: a filter that decides which events reach content meant for the
 * pointer, and an adapter that carries accessibility records of a sub-view's message type to an
 * operation expecting the outer type. The adapter converts messages on the way out and brings a
 * requested action back on the way in.
 */
#include "gui/toolkit/wrappers/wrappers.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::wrappers {
namespace {

using namespace platform;

TEST(PointerOnly, KeysAndWheelStayOutside) {
  EXPECT_FALSE(pointer_only_passes(KeyPress{NamedKey::arrow_up}));
  EXPECT_FALSE(pointer_only_passes(WheelScrolled{0, 1, true}));
  EXPECT_FALSE(pointer_only_passes(WheelScrolled{0, -3, false}));
  EXPECT_TRUE(pointer_only_passes(KeyRelease{NamedKey::arrow_up}));
  EXPECT_TRUE(pointer_only_passes(ButtonPressed{}));
  EXPECT_TRUE(pointer_only_passes(PointerMoved{3, 4}));
  EXPECT_TRUE(pointer_only_passes(FocusLost{}));
}

struct Inner {
  int n = 0;
};

TEST(AccessibleMap, SubViewRecordsReachTheBridgeConverted) {
  struct Bridge final : Operation {
    std::optional<std::string> click, increment, set;
    void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
      // The pointer form of any_cast gives null on another type, so a record passed on unconverted
      // fails the next line instead of throwing.
      auto* r = std::any_cast<accessibility::Record<std::string>*>(&state);
      ASSERT_TRUE(r);
      click = (*r)->click;
      increment = (*r)->increment_message;
      // Runs the converted setter: "5" becomes Inner{5}, then "outer 5".
      if ((*r)->set_value) set = *(*(*r)->set_value)("5");
      (*r)->pending_action = Action::click;
    }
  } bridge;
  AccessibleMap<Inner, std::string> map(bridge, [](const Inner& i) { return "outer " + std::to_string(i.n); });
  accessibility::Record<Inner> record;
  record.click = Inner{1};
  record.increment_message = Inner{2};
  record.set_value = std::make_shared<std::function<std::optional<Inner>(const std::string&)>>(
      [](const std::string& v) { return Inner{std::stoi(v)}; });
  // The bridge runs inside this call, so the action it requests must be in the original record on
  // return.
  map.custom(std::nullopt, {}, &record);
  EXPECT_EQ(bridge.click, "outer 1");
  EXPECT_EQ(bridge.increment, "outer 2");
  EXPECT_EQ(bridge.set, "outer 5");
  EXPECT_EQ(record.pending_action, Action::click);  // the request reaches the sub-view's widget
}

}  // namespace
}  // namespace rudivedava::gui::wrappers
