// The quick guide as the window draws it (offscreen Qt), against golden
// images in both palettes: a first start with nothing connected, and a
// streaming camera after a capture with the connecting card open, an
// update to offer and a command just copied.
#include "gui/features/guide_sheet/guide/guide.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

const Instant t0{std::chrono::seconds(100)};

scene::GuideModel first_start() {
  scene::GuideModel m;
  m.session_command = "rudivedava --session gui status";
  m.version_line = "Rudivedava 0.5.0 on linux x86_64";
  m.now = t0;
  m.max_height = 1140;
  return m;
}

void show(const std::string& name, const scene::GuideModel& model, Size size) {
  Scene scene;
  scene.padding = 30;
  scene.build = [&model](const Palette& p) { return ui::map(scene::quick_guide(model, p), guide_message); };
  check(name, size, scene);
}

TEST(QuickGuideGoldens, FirstStart) { show("guide_first_start", first_start(), {760, 1200}); }

TEST(QuickGuideGoldens, AfterACaptureWithTheConnectingCardOpen) {
  auto m = first_start();
  m.connected = 1;
  m.streaming = true;
  m.camera_selected = true;
  m.last_saved = scene::LastSaved{"/home/user/Pictures/Rudivedava/pattern-0001.png", 1};
  m.can_reveal = true;
  m.announced_version = "0.6.0";
  m.connecting_open = true;
  m.connecting_anim = 1;
  m.copied = std::pair{scene::home_assistant_command(), t0};
  m.max_height = 1540;
  show("guide_card_open", m, {760, 1600});
}

}  // namespace
}  // namespace rudivedava::gui
