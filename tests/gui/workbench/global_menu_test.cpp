// The desktop's global menu follows the focused window: refreshed after an
// update, not after the high-rate ticks, not while no window has the focus,
// and it reads the window as the update left it.
#include <gtest/gtest.h>

#include "gui/workbench/menus/native.hpp"
#include "gui/platform/global_menu.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

struct KeptMenu final : platform::GlobalMenu {
  std::vector<std::pair<platform::WindowId, std::vector<platform::GlobalMenuEntry>>> shown;
  bool show(platform::WindowId window, std::span<const platform::GlobalMenuEntry> entries) override {
    shown.emplace_back(window, std::vector<platform::GlobalMenuEntry>(entries.begin(), entries.end()));
    return true;
  }
  // Whether the item with the label is enabled in the newest menus shown.
  bool enabled(std::string_view label) const {
    for (const auto& e : shown.back().second)
      if (e.label == label) return e.enabled;
    ADD_FAILURE() << label << " is not in the menu";
    return false;
  }
};

struct Provided {
  KeptMenu menu;
  Provided() { platform::provide_global_menu(&menu); }
  ~Provided() { platform::provide_global_menu(nullptr); }
};

TEST(WorkbenchGlobalMenu, FollowsTheFocusedWindowAfterEachUpdateButTheTicks) {
  Rig rig;
  Workbench w = rig.boot();
  Provided global;
  rig.tick(w);
  EXPECT_TRUE(global.menu.shown.empty());  // no window has the focus

  w.update_window(msg::WindowFocused{w.window});
  ASSERT_EQ(global.menu.shown.size(), 1u);
  EXPECT_EQ(global.menu.shown[0].first, w.window);
  EXPECT_TRUE(global.menu.enabled("Connect to Camera…"));

  for (const Message& tick : std::vector<Message>{msg::FrameTick{}, stage_msg(features::stage::FrameReady{}),
                                                  stage_msg(features::stage::PreviewWake{}),
                                                  layout_msg(features::layout::PointerActivity{})})
    w.update_window(tick);
  EXPECT_EQ(global.menu.shown.size(), 1u) << "a tick rebuilt the menus";

  // A sheet opened in this update covers the window in the menus it shows.
  w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
  ASSERT_EQ(global.menu.shown.size(), 2u);
  EXPECT_FALSE(global.menu.enabled("Connect to Camera…"));

  w.update_window(msg::WindowUnfocused{w.window});
  const auto seen = global.menu.shown.size();
  rig.tick(w);
  EXPECT_EQ(global.menu.shown.size(), seen);
}

}  // namespace
}  // namespace rudivedava::gui
