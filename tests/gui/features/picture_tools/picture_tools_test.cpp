// The picture tools' update on their own state: when they measure the
// newest frame and how often, the focus region's scores, which cameras have
// tools, each camera's own focus region, and the exposure readout's link.
#include "gui/features/picture_tools/picture_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "frame/pixel_format.hpp"

namespace rudivedava::gui::features::picture_tools {
namespace {

using namespace std::chrono_literals;

// A session whose newest frame the test sets.
struct Stub final : session::Client {
  std::optional<session::LatestFrame> frame;
  json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
  std::optional<session::LatestFrame> latest_frame(std::string_view) override { return frame; }
};

struct Rig {
  Stub stub;
  session::CameraSnapshot camera;
  State state;
  Instant clock{std::chrono::hours(1)};
  explicit Rig(camera_profile::CameraKind kind = camera_profile::CameraKind::area_scan) {
    camera.info.id = "sim:0";
    camera.info.profile.kind = kind;
    genicam::FeatureInfo exposure;
    exposure.name = "ExposureTime";
    exposure.writable = true;
    camera.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{exposure});
    frame(1);
  }
  Context context() { return {&camera, clock, {}, &stub}; }
  Update send(const Msg& m) { return update(state, m, context()); }
  // A new frame: a ramp, so it has a level and edges.
  types::SharedFrame frame(std::uint64_t id) {
    types::Frame f;
    f.width = 64;
    f.height = 48;
    f.frame_id = id;
    f.pixel_format = frame::pfnc::Mono8;
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x) f.data.push_back(static_cast<std::uint8_t>((x * 4 + y * id) % 256));
    auto shared = types::share(std::move(f));
    stub.frame = session::LatestFrame{id, shared, std::nullopt};
    return shared;
  }
  // The window took a frame: handed over as a preview frame.
  void shown(std::uint64_t id) { note_frame(state, frame(id), true, context()); }
  // Waits for the measuring thread and takes its results in.
  void measured() {
    if (state.worker) state.worker->drain();
    take_measurements(state);
  }
  gui::stage::Model drawn() {
    camera_view::StageFrame f;
    f.frame_width = 64;
    f.frame_height = 48;
    gui::stage::Model m;
    model(state, context(), {&f, {}, Size{900, 700}}, m);
    return m;
  }
};

TEST(PictureTools, ToolsMeasureOnTheirThreadAtMostAsOftenAsTheyMay) {
  Rig r;
  r.send(ToggleHistogram{});
  EXPECT_TRUE(r.state.worker) << "the thread starts when a tool first opens";
  r.send(ToggleFocusRegion{});
  r.measured();
  ASSERT_TRUE(r.state.exposure) << "opening measures the newest frame at once";
  EXPECT_EQ(r.state.focus_track.count(), 1u);

  // A new frame within 66 ms is not measured; after 200 ms both are.
  r.clock += 30ms;
  r.shown(2);
  r.measured();
  EXPECT_EQ(r.state.focus_track.count(), 1u);
  r.clock += 200ms;
  r.shown(3);
  r.measured();
  EXPECT_EQ(r.state.focus_track.count(), 2u);

  // Moving the region restarts the scores at the next sample, a drag's end measures at once.
  r.send(RegionDragged{{0.1f, 0.1f, 0.3f, 0.3f}});
  EXPECT_TRUE(r.state.focus_track.reset_pending);
  r.measured();
  r.send(RegionDone{});
  r.measured();
  EXPECT_EQ(r.state.focus_track.count(), 1u) << "the scores restarted with the new region";
  EXPECT_FLOAT_EQ(r.state.focus_track.region.width, 0.3f);

  r.clock += 1s;  // the tools have faded in
  const auto m = r.drawn();
  ASSERT_TRUE(m.tools);
  ASSERT_TRUE(m.region_editor);
  EXPECT_EQ(m.tools_width, 284) << "a 900 × 700 stage has room for the wide tools";
  EXPECT_TRUE(m.histogram_shown && m.focus_region_shown);
  EXPECT_EQ(m.tools->exposure_noun, "exposure");

  r.send(ToggleHistogram{});
  EXPECT_FALSE(r.state.exposure) << "closing drops the readout";
}

// The focus region's label on the stage: the latest score in its short
// text and its share of the peak; a score that is no number reads as none.
TEST(PictureTools, TheFocusRegionLabelShowsTheShortScoreAndItsShareOfThePeak) {
  Rig r;
  r.send(ToggleFocusRegion{});
  r.clock += 1s;  // the region has faded in
  struct Case {
    float score;
    const char* label;
  };
  const Case cases[] = {{12345.6f, "12.3k  100%"}, {2.5f, "2.50  0%"},      {0.01234f, "0.01  0%"},
                        {-4.0f, "-4.00  0%"},      {std::nanf(""), "\u2013  0%"}};
  for (const auto& c : cases) {
    r.state.focus_track.push(frame::Sharpness{c.score, c.score, c.score, c.score});
    const auto m = r.drawn();
    ASSERT_TRUE(m.region_editor) << c.score;
    EXPECT_EQ(m.region_editor->label, c.label) << c.score;
  }
}

TEST(PictureTools, CamerasWithoutAnAreaPictureHaveNoTools) {
  for (auto kind : {camera_profile::CameraKind::line_scan, camera_profile::CameraKind::depth,
                    camera_profile::CameraKind::thermal}) {
    Rig r(kind);
    r.send(ToggleHistogram{});
    r.send(ToggleFocusRegion{});
    r.measured();
    EXPECT_FALSE(histogram_shown(r.state));
    EXPECT_FALSE(focus_shown(r.state));
    EXPECT_FALSE(r.state.worker) << "nothing measured";
    const auto m = r.drawn();
    EXPECT_FALSE(m.scopes_offered);
    EXPECT_FALSE(m.tools);
  }
}

// Each camera keeps its own focus region; a microscope's opens the first
// time it is shown, and the measurements of the camera before go.
TEST(PictureTools, EachCameraShownKeepsItsOwnFocusRegion) {
  Rig r;
  r.send(CameraShown{"sim:0", false});
  EXPECT_FALSE(focus_shown(r.state));
  r.send(ToggleHistogram{});
  r.measured();
  ASSERT_TRUE(r.state.exposure);
  r.send(CameraShown{"scope:1", true});
  EXPECT_TRUE(focus_shown(r.state)) << "a microscope opens its focus region";
  EXPECT_FALSE(r.state.exposure) << "the readout was of the camera before";
  r.send(CameraShown{"sim:0", false});
  EXPECT_FALSE(focus_shown(r.state)) << "the first camera's region stayed closed";
  r.send(ToggleFocusRegion{});
  r.send(CameraShown{"scope:1", true});
  r.send(ToggleFocusRegion{});  // closed on the microscope
  r.send(CameraShown{"sim:0", false});
  EXPECT_TRUE(focus_shown(r.state));
  r.send(CameraShown{"scope:1", true});
  EXPECT_FALSE(focus_shown(r.state)) << "closed on the microscope, and decided only once";
}

TEST(PictureTools, TheExposureLinkNamesTheCamerasExposureFeatureAndACaptureFlashes) {
  Rig r;
  const auto shown = r.send(ExposureFeature{});
  ASSERT_TRUE(events::find<ShowFeature>(shown.events));
  EXPECT_EQ(events::find<ShowFeature>(shown.events)->name, "ExposureTime");
  r.camera.features = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  EXPECT_FALSE(events::raised<ShowFeature>(r.send(ExposureFeature{}).events)) << "no exposure feature to show";

  r.send(CaptureSaved{"sim:9"});
  EXPECT_FALSE(r.drawn().flash) << "another camera's capture";
  r.send(CaptureSaved{"sim:0"});
  ASSERT_TRUE(r.drawn().flash);
  EXPECT_FLOAT_EQ(r.drawn().flash->intensity, 1);
  EXPECT_TRUE(animating(r.state, r.clock, {}));
  r.clock += 60ms;
  ASSERT_TRUE(r.drawn().flash) << "still fading";
  EXPECT_LT(r.drawn().flash->intensity, 0.1f);
  r.clock += 40ms;
  EXPECT_FALSE(r.drawn().flash) << "the flash is over 100 ms after the capture";
  EXPECT_FALSE(animating(r.state, r.clock, {}));
}

}  // namespace
}  // namespace rudivedava::gui::features::picture_tools
