// The real widgets at twice the pixel density (a HiDPI screen): the same
// window as at 1x, every edge and glyph on the finer grid.
#include "gui/platform/qt/scenes.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

// Before the application exists: every screen of this process is a 2x one.
const bool doubled = [] {
  qputenv("QT_SCALE_FACTOR", "2");
  return true;
}();

TEST(WidgetGoldens, TwiceThePixelDensity) {
  ASSERT_TRUE(doubled);
  Scene scene;
  scene.build = controls;
  check("scale_2x", {300, 150}, scene, [&scene](runtime::Runtime& loop, WindowId id) {
    EXPECT_EQ(shell().scale_factor(id), 2.0f);
    focus(scene, loop, id, ui::named_id("save"));
    send(loop, id, PointerMoved{170, 30});  // over "Cancel"
  });
}

}  // namespace
}  // namespace rudivedava::gui
