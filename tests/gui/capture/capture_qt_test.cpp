// The capture panel as the window draws it (offscreen Qt), against golden
// images in both palettes: ready, busy, just saved, and with an invalid
// timeout holding the capture back.
#include "gui/capture/capture.hpp"
#include "gui/platform/qt/scenes.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
using namespace std::chrono_literals;

// A fixed instant in place of the clock, so whatever the panel draws from elapsed time is the same
// in each run and can match a stored image.
const Instant t0{std::chrono::seconds(100)};

capture::PanelModel ready() {
  capture::PanelModel m;
  m.camera_selected = true;
  m.selected_camera = "sim:0";
  m.kind = camera_profile::CameraKind::area_scan;
  m.output = "/home/user/Pictures/Rudivedava/{date}/{camera}-{seq}.png";
  m.now = t0;
  // Puts the spinner 360 ms into its motion; the busy image depends on this offset.
  m.spinner_origin = t0 - 360ms;
  return m;
}

void show(const std::string& name, const capture::PanelModel& model) {
  Scene scene;
  scene.padding = 18;
  // The lambda holds a reference to the caller's model, so the scene must not be used after show
  // returns.
  scene.build = [&model](const Palette& p) { return capture::capture_panel(model, p); };
  check(name, {284, 560}, scene);
}

TEST(CapturePanelGoldens, Ready) { show("capture_ready", ready()); }

TEST(CapturePanelGoldens, Busy) {
  auto m = ready();
  // The id equals selected_camera, so the capture under way belongs to the camera on show.
  m.pending_captures = {std::string("sim:0")};
  show("capture_busy", m);
}

TEST(CapturePanelGoldens, SavedWithItsSummaryAndTheShellCard) {
  auto m = ready();
  m.last_save = capture::LastSave{.path = "/home/user/Rudivedava/2026-12-28/Pattern-camera-SIM0-20261228-141247-0007.png",
                                  .camera = "sim:0",
                                  .saved_at = t0 - 400ms,
                                  .files = 1,
                                  .frame_size = std::pair{640u, 480u}};
  m.saved_counts["sim:0"] = 7;
  m.shell_open = true;
  m.can_reveal = true;
  show("capture_saved", m);
}

TEST(CapturePanelGoldens, AnInvalidTimeoutKeepsItsCardOpen) {
  auto m = ready();
  // The typed text is kept as entered, so a timeout that is not a number reaches the panel.
  m.typed[Num::timeout] = "abc";
  show("capture_invalid_timeout", m);
}

}  // namespace
}  // namespace rudivedava::gui
