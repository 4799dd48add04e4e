// The video panel and the running output's card as the window draws them
// (offscreen Qt), against golden images in both palettes: ready to record
// with its settings open, forwarding to an address, an encoder that does not
// make the chosen codec, a refused frame rate, the output choice on its way
// to the other option, and a recording under way.
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/features/storage_limits/panel.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel_view.hpp"
#include "gui/platform/qt/scenes.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
using namespace std::chrono_literals;
namespace video = features::video_panel;

Message lift(video::Msg m) { return msg::VideoPanel{std::move(m)}; }

const Instant t0{std::chrono::seconds(100)};

video::PanelModel ready() {
  video::PanelModel m;
  m.camera_selected = true;
  m.kind = camera_profile::CameraKind::area_scan;
  m.output = "/home/user/Rudivedava/{date}/{camera}-{datetime}-{seq}.mp4";
  m.next_file = "~/Rudivedava/2026-12-28/Pattern-SIM0-20261228-141247-####.mp4";
  m.folder_preview = "~/Rudivedava";
  m.now = t0;
  m.spinner_origin = t0 - 360ms;
  // The Save-to block on "This computer", as a window starts.
  m.save_to = [output = m.output](const Palette& p) {
    static const features::destinations::Picker picker{.for_recordings = true};
    return ui::map(
        features::destinations::save_to_view(picker, {output, "File", std::nullopt, "/home/user/Pictures"}, p),
        [](destinations::Input in) {
          return video::Msg{features::events::Embedded{Message(msg::RecordingDestinations{std::move(in)})}};
        });
  };
  return m;
}

void show(const std::string& name, const std::function<ui::Element<Message>(const Palette&)>& build) {
  Scene scene;
  scene.padding = 18;
  scene.build = build;
  check(name, {284, 640}, scene);
}

TEST(VideoPanelGoldens, RecordWithItsSettingsOpen) {
  auto m = ready();
  m.settings_open = true;
  show("video_record", [&m](const Palette& p) { return ui::map(video::video_panel(m, p), lift); });
}

TEST(VideoPanelGoldens, ForwardToAnAddress) {
  auto m = ready();
  m.forward_mode = true;
  m.output = "rtsp://mediamtx.local:8554/line-3";
  m.output_is_url = true;
  show("video_forward", [&m](const Palette& p) { return ui::map(video::video_panel(m, p), lift); });
}

TEST(VideoPanelGoldens, AnEncoderForAnotherCodec) {
  auto m = ready();
  m.codec = "h265";
  m.encoder = "libx264";
  m.encoder_problem = "forwarding encoder libx264 encodes h264, but the selected codec is hevc";
  show("video_encoder_mismatch", [&m](const Palette& p) { return ui::map(video::video_panel(m, p), lift); });
}

// A frame rate it refuses: the field's red border and its message under it.
TEST(VideoPanelGoldens, ARefusedFrameRate) {
  auto m = ready();
  m.settings_open = true;
  m.typed[Num::fps] = "0";
  show("video_refused_fps", [&m](const Palette& p) { return ui::map(video::video_panel(m, p), lift); });
}

// "Forward to URL" just chosen: the raised look on its way from "Record to file".
TEST(VideoPanelGoldens, TheOutputChoiceOnItsWay) {
  auto m = ready();
  m.forward_mode = true;
  m.output = "";
  m.output_position = 0.4f;
  show("video_output_sliding", [&m](const Palette& p) { return ui::map(video::video_panel(m, p), lift); });
}

// Recording to a file: the storage limits follow the panel.
TEST(VideoPanelGoldens, TheTabWithTheStorageLimitsWhenVideoGoesToAFile) {
  const auto storage = [](const Palette& p) {
    prefs::Prefs prefs;
    features::storage_limits::State state;
    return ui::map(features::storage_limits::panel_view(features::storage_limits::model(state, {prefs, false}), p),
                   [](features::storage_limits::Msg m) {
                     return video::Msg{features::events::Embedded{Message(msg::StorageLimits{std::move(m)})}};
                   });
  };
  auto m = ready();
  show("video_tab_storage", [&](const Palette& p) {
    return ui::map(video::video_tab(camera_profile::CameraKind::area_scan, m, std::nullopt, storage(p), p), lift);
  });
}

TEST(VideoPanelGoldens, ARecordingUnderWay) {
  video::Running r{.target = "/home/user/Rudivedava/2026-12-28/Pattern-SIM0-20261228-141247-0001.mp4",
                   .recording = true,
                   .file = "/home/user/Rudivedava/2026-12-28/Pattern-SIM0-20261228-141247-0001.mp4",
                   .folder = "~/Rudivedava/2026-12-28",
                   .elapsed_ms = 83'000,
                   .progress = video::Progress{.frames = 2490, .dropped = 3},
                   .can_reveal = true};
  show("video_running", [&r](const Palette& p) { return ui::map(video::output_card(r, p), lift); });
}

// A forwarding this window started carries the settings it was asked with.
TEST(VideoPanelGoldens, AForwardingWithItsNote) {
  video::Running r{.target = "rtsp://192.168.1.60/line-1",
                   .note = "H.264 · 25 fps · 8M",
                   .elapsed_ms = 3'725'000,
                   .progress = video::Progress{.frames = 93'125}};
  show("video_forward_noted", [&r](const Palette& p) { return ui::map(video::output_card(r, p), lift); });
}

}  // namespace
}  // namespace rudivedava::gui
