// The stage as the window draws it (offscreen Qt), compared with golden
// images in both palettes: the first-frame panel, the camera tile with
// fixed Mono8, BayerRG8 and 16-bit thermal frames, a status message, the
// exposure tools, focus region and capture flash over the picture, and the
// pattern camera's line-scan, depth and thermal kinds in their own displays
// with the display chip.
#include "gui/platform/qt/scenes.hpp"
#include "frame/measure.hpp"
#include "frame/pixel_format.hpp"
#include "gui/workbench/stage/stage_view.hpp"
#include "transport/simulator/simulator.hpp"

#include <cstdlib>

namespace rudivedava::gui {
namespace {

using namespace scenes;

// Makes a test frame that is the same on every run. It suits formats of 8 or 16 bits per pixel:
// the byte count is a whole-number division, and anything but one byte per pixel is written as a
// 16-bit value.
types::Frame gradient(std::uint32_t w, std::uint32_t h, std::uint32_t format) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = format;
  f.frame_id = 1;
  const std::uint32_t bytes = frame::bits_per_pixel(format) / 8;
  f.data.resize(std::size_t{w} * h * bytes);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Rings around the centre over a left-to-right ramp.
      const int dx = static_cast<int>(x) - static_cast<int>(w / 2), dy = static_cast<int>(y) - static_cast<int>(h / 2);
      // The whole-number division makes bands of equal area: the inner disc has a radius of 30
      // pixels, the next band ends at about 42. Bands alternate between 0 and 1.
      const std::uint32_t ring = ((dx * dx + dy * dy) / 900) % 2;
      // The ramp ends at 199 at most, and a bright ring adds 55, so the largest value is 254 and
      // the cast to one byte loses nothing.
      const std::uint32_t v = (x * 200 / w) + ring * 55;
      const std::size_t at = (std::size_t{y} * w + x) * bytes;
      if (bytes == 1) {
        f.data[at] = static_cast<std::uint8_t>(v);
      } else {
        // Scales the same picture to 16 bits: 254 × 256 = 65024 still fits. The bytes go in low
        // first.
        const std::uint16_t v16 = static_cast<std::uint16_t>(v * 256);
        f.data[at] = static_cast<std::uint8_t>(v16 & 0xFF);
        f.data[at + 1] = static_cast<std::uint8_t>(v16 >> 8);
      }
    }
  return f;
}

// What the families say of their cameras.
constexpr types::Capabilities kUsb{.streams = true, .software_trigger = true, .machine_vision = true};
constexpr types::Capabilities kGige{.network_budget = true, .streams = true, .software_trigger = true,
                                    .machine_vision = true, .network_scan = true};
constexpr types::Capabilities kSimulator{.streams = true, .simulated = true};

// A picture together with the model that shows it. `model.stage_frame` points into `picture` of
// the same object, so a copy of a Tile would still point at the original's picture; the tests
// build each one in place and keep it until the image is compared.
struct Tile {
  camera_view::PictureState picture;
  stage::Model model;
  Tile(const types::Frame& f, Size window, types::Capabilities camera, bool streaming) {
    model.connected = stage::Camera{"Pattern camera", camera, streaming, 1234, 30};
    model.selected = "sim:0";
    // The window size has to be in the zoom before `refresh`, which is handed that zoom to make
    // the picture.
    model.zoom.stage = window;
    EXPECT_EQ(camera_view::refresh(picture, f, 1, model.zoom, frame::Work{}), camera_view::Refreshed::made);
    model.stage_frame = &*picture.stage_frame;
  }
};

// Compares one model with its golden image. `build` holds `model` by reference and makes a fresh
// stage for the palette it is given, so the model must stay alive and unchanged until `check`
// returns.
void show(const std::string& name, Size size, const stage::Model& model) {
  Scene scene;
  scene.padding = 0;
  scene.build = [&model](const Palette& palette) {
    return stage::view(model, palette, label("Welcome"));
  };
  check(name, size, scene);
}

TEST(StageGoldens, FirstFramePanel) {
  stage::Model m;
  // No `stage_frame` is set and the stream is off, which is what brings up the first-frame panel
  // instead of the tile.
  m.connected = stage::Camera{"Pattern camera", kSimulator, false, 0, 0};
  m.selected = "sim:0";
  show("stage_first_frame", {640, 420}, m);
}

TEST(StageGoldens, TileWithMono8) {
  const Size size{640, 420};
  Tile t(gradient(640, 480, frame::pfnc::Mono8), size, kUsb, true);
  show("stage_tile_mono8", size, t.model);
}

TEST(StageGoldens, TileWithBayerRG8AndAStatusMessage) {
  const Size size{640, 420};
  // The gradient is written as raw sensor bytes, one per pixel, so the colours in the golden image
  // come from reading the ramp and rings as a Bayer mosaic.
  Tile t(gradient(800, 600, frame::pfnc::BayerRG8), size, kGige, false);
  t.model.status_message = "Exposure could not be set: out of range";
  show("stage_tile_bayer_status", size, t.model);
}

TEST(StageGoldens, TileWithAThermalFrame) {
  const Size size{640, 420};
  Tile t(gradient(320, 240, frame::pfnc::Mono16), size, kGige, true);
  t.model.scopes_offered = false;
  show("stage_tile_thermal", size, t.model);
}

// The pattern camera of `selector`, drawing its still picture, as the stage
// shows it after `blocks` frames (ids 1, 2, … with `skip` left out), in its
// own display or as sensor pixels.
struct PatternTile {
  // The model points into `picture`, so as with `Tile` the object must stay where it was built.
  camera_view::PictureState picture;
  camera_view::CameraView view;
  stage::Model model;
  PatternTile(const char* selector, int blocks, int skip, bool sensor_pixels, Size window) {
    ::setenv(transport::simulator::kStillVariable, "1", 1);
    // The variable for the still picture is set before the camera is made, and it stays set for
    // the rest of the process.
    auto camera = transport::simulator::Simulator::for_selector(selector);
    const auto info = transport::simulator::info_named(selector);
    view.sensor_pixels = sensor_pixels;
    model.connected = stage::Camera{info.model, kSimulator, true, 1234, 30};
    model.selected = selector;
    model.zoom.stage = window;
    model.scopes_offered = false;
    camera->start(0);
    std::uint64_t id = 0;
    for (int i = 0; i < blocks; ++i) {
      auto f = camera->next_frame(std::chrono::seconds(2));
      EXPECT_TRUE(f);
      // Leaves a gap in the ids without dropping a block. With 20 blocks and `skip` 12 the ids run
      // 1 to 11, then 13 to 21. A `skip` of 0 leaves no gap, because ids start at 1.
      if (++id == static_cast<std::uint64_t>(skip)) ++id;
      f->frame_id = id;
      // The time is derived from the id instead of a clock, so that the golden image cannot vary
      // with the speed of the run.
      f->timestamp_ns = id * 1000;
      // Each block goes through the same `picture` and `view`, so a display that builds on earlier
      // blocks, such as the recent lines, can grow over the loop.
      const camera_view::CameraDisplay display{info.profile.kind, &view, std::nullopt};
      EXPECT_EQ(camera_view::refresh(picture, *f, id, model.zoom, frame::Work{}, display), camera_view::Refreshed::made);
      if (info.profile.kind == camera_profile::CameraKind::line_scan) model.line_block = std::pair(f->width, f->height);
    }
    camera->stop();
    // Taken after the loop, so that it points at the picture left by the last `refresh`.
    model.stage_frame = &*picture.stage_frame;
    model.display_chip = camera_view::display_chip(info.profile.kind, &view);
  }
};

TEST(StageGoldens, TileWithTheRecentLinesOfALineScanCamera) {
  const Size size{760, 420};
  PatternTile t("sim:line", 20, 12, false, size);
  show("stage_tile_lines", size, t.model);
}

TEST(StageGoldens, TileWithTheScalarColorsOfADepthCamera) {
  const Size size{760, 420};
  PatternTile t("sim:depth", 1, 0, false, size);
  show("stage_tile_depth", size, t.model);
}

TEST(StageGoldens, TileWithTheHeatmapOfAThermalCameraAndItsSensorPixels) {
  const Size size{760, 420};
  PatternTile heat("sim:thermal", 1, 0, false, size);
  show("stage_tile_heatmap", size, heat.model);
  // Same camera and frame count as above; `sensor_pixels` is the one difference between the two
  // golden images.
  PatternTile sensor("sim:thermal", 1, 0, true, size);
  show("stage_tile_sensor_pixels", size, sensor.model);
}

TEST(StageGoldens, TileWithItsToolsTheFocusRegionAndTheCaptureFlash) {
  const Size size{900, 640};
  const auto f = gradient(800, 600, frame::pfnc::Mono8);
  Tile t(f, size, kUsb, true);
  scopes::FocusTrack track;
  track.region = {0.4f, 0.3f, 0.3f, 0.3f};
  // The rectangle is the track's region in pixels of the 800 × 600 frame: 0.4 × 800 = 320, 0.3 ×
  // 600 = 180, 0.3 × 800 = 240 and 0.3 × 600 = 180. The frame does not change, so the twelve
  // samples are equal and the trend is flat.
  for (int i = 0; i < 12; ++i) track.push(frame::sharpness(f, {320, 180, 240, 180}));
  scopes::ToolsModel tools;
  tools.exposure = frame::exposure(f);
  // A pointer, not a copy: `track` has to outlive the call to `show`.
  tools.focus = &track;
  tools.exposure_noun = "exposure";
  tools.histogram_fade = tools.focus_fade = 1;
  tools.available = size;
  t.model.tools = tools;
  t.model.tools_width = 284;
  t.model.histogram_shown = t.model.focus_region_shown = true;
  scopes::RegionEditor e;
  // Fixed text, not worked out from the sharpness measured above.
  e.label = "48.2  100%";
  e.region = track.region;
  e.image_size = {800, 600};
  t.model.region_editor = e;
  t.model.flash = stage::Flash{std::nullopt, {800, 600}, 0.5f, true};
  show("stage_tile_tools", size, t.model);
}

}  // namespace
}  // namespace rudivedava::gui
