/*
 * Replays a menu's drawing calls through probe and checks the scroll offset it notes.
 */
#include "gui/pick_list/scroll_probe.hpp"

#include "gui/pick_list/pick_list.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::pick_list::scroll_probe {
namespace {

TEST(ScrollProbe, NotesTheMenuScrollOffset) {
  // The translation is negated and rounded: -12.5 gives 13, -12.4 gives 12. A positive 8 gives 0.
  const std::pair<float, float> cases[] = {{0, 0}, {-40, 40}, {-12.5f, 13}, {-12.4f, 12}, {8, 0}};
  for (auto [dy, expected] : cases) {
    Menu menu;
    // A stale value, so expecting 0 proves a write.
    menu.scroll_offset = 99;
    probe(menu, [&](platform::Renderer& r) {
      r.fill_rect({0, 0, 100, 200}, {}, 0);
      r.push_clip({0, 0, 100, 200});
      r.push_translate({0, dy});
      r.pop_translate();
      r.pop_clip();
    });
    EXPECT_EQ(menu.scroll_offset, expected) << dy;
  }
}

}  // namespace
}  // namespace rudivedava::gui::pick_list::scroll_probe
