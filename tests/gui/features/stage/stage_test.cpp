// The stage's update on its own state: the zoom controls, the picture made
// from the newest frame, the pass that refits it and writes the cadence,
// and the lost-frame records.
#include "gui/features/stage/stage.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "error/error.hpp"
#include "frame/pixel_format.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::gui::features::stage {
namespace {

using namespace std::chrono_literals;

// A session whose newest frame the test sets; asking for it may fail.
struct FrameSession final : session::Client {
  // What the next latest_frame() call returns. Empty stands for a session that has no frame yet,
  // while `broken` makes the call throw before this value is looked at.
  std::optional<session::LatestFrame> frame;
  bool broken = false;
  int asked = 0;
  json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
  std::optional<session::LatestFrame> latest_frame(std::string_view) override {
    ++asked;
    if (broken) throw Error("the session worker disconnected");
    // Returns a copy and keeps its own, so asking again without a new show() gives the same tag.
    // That is how the tests present a wake with nothing new behind it.
    return frame;
  }
  // A Mono8 frame of that size, all of one value; `tag` moves with each.
  void show(std::uint32_t width, std::uint32_t height, std::uint64_t tag) {
    types::Frame f;
    f.width = width;
    f.height = height;
    f.frame_id = tag;
    f.pixel_format = frame::pfnc::Mono8;
    // Mono8 takes one byte per pixel, so 1600 x 1200 needs 1,920,000 bytes. The cast comes first
    // so that the product is computed in size_t, not in 32 bits.
    f.data.assign(std::size_t{width} * height, 90);
    frame = session::LatestFrame{tag, types::share(std::move(f)), std::nullopt};
  }
  // Takes a ready frame, such as one from the simulator, and leaves its frame_id as it is. Only
  // `tag` is set here, so the caller has to pass a new one for the frame to count as new.
  void show(types::Frame f, std::uint64_t tag) { frame = session::LatestFrame{tag, types::share(std::move(f)), std::nullopt}; }
};

struct Rig {
  std::shared_ptr<session::Client> client = std::make_shared<FrameSession>();
  // A typed view of the object `client` owns, so a test can set frames on it. Members are
  // initialised in the order they are declared, so this has to stay below `client`; the cast holds
  // because `client` is made as a FrameSession.
  FrameSession& session = static_cast<FrameSession&>(*client);
  ::rudivedava::resources::Monitor monitor;
  std::optional<std::string> selection = "sim:0";
  session::CameraSnapshot camera;
  // The clock stands still until a test adds to it, so the times compared below are exact.
  Instant now{std::chrono::seconds(1000)};
  bool frozen = false;
  std::optional<std::chrono::nanoseconds> display;
  bool efficient = false;
  prefs::Performance performance = prefs::Performance::automatic;
  State state;

  Rig() {
    camera.info.id = "sim:0";
    camera.streaming = true;
    camera.fps = 30;
    state.gpu_frames.set_disabled(true);
    // The box and the 1600 x 1200 frame have the same 4:3 shape, so fitting gives exactly 0.5 by
    // width and by height. The expected widths and zoom steps in the tests rest on this.
    state.zoom.stage = {800, 600};
    session.show(1600, 1200, 1);
  }
  Context context() {
    // Built anew for each call, so a change to a Rig field takes effect with the next message. The
    // camera pointer is null without a selection, but with one it points at this single snapshot
    // whatever the selection says: a test that selects another id must change camera.info.id too.
    return {selection, selection ? &camera : nullptr, client, monitor, now, now - 60s, efficient, display, frozen, performance};
  }
  Update send(const Msg& m) { return update(state, m, context()); }
  // Gives 0 when there is no picture, so a width check then fails with a readable number and
  // nothing empty is dereferenced.
  std::uint32_t width() const { return state.picture.stage_frame ? state.picture.stage_frame->image.width : 0; }
};

TEST(StageZoom, EachControlSetsTheZoomAndMakesThePictureForIt) {
  struct Case {
    const char* what;
    std::function<void(State&)> before;  // the zoom as the control finds it
    Msg message;
    bool fit;
    float scale;         // checked while not fitting
    std::uint32_t width;  // the picture made (0: not checked): the fit of 1600 x 1200 on 800 x 600 is half
  };
  // Builds a step that leaves fit mode and sets a scale directly on the state, without a message.
  // The inner lambda copies `scale`, since the parameter is gone by the time the step runs.
  const auto at = [](float scale) { return [scale](State& s) { s.zoom.fit = false, s.zoom.scale = scale; }; };
  // Relative zoom starts from the scale on show: 0.5 x 1.25 = 0.625 and 0.5 x 0.8 = 0.4. The
  // limits cut in where 7.5 x 1.25 = 9.375 becomes 8 and 0.11 x 0.8 = 0.088 becomes 0.1. The
  // widths are those of the picture made, not of the area shown: 0.4 shows 640 pixels from an 800
  // wide picture, while 0.625 would show 1000, more than 800 holds, so it takes the full 1600.
  const Case cases[] = {
      {"fit from a chosen scale", at(2), ZoomToFit{}, true, 0, 800},
      {"actual pixels from fit", [](State&) {}, ActualPixels{}, false, 1, 1600},
      {"zoom in from fit: the shown half times 1.25", [](State&) {}, ZoomBy{1.25f}, false, 0.625f, 1600},
      {"zoom out from fit", [](State&) {}, ZoomBy{0.8f}, false, 0.4f, 800},
      {"zoom in stops at 8", at(7.5f), ZoomBy{1.25f}, false, 8, 1600},
      {"zoom out stops at 0.1", at(0.11f), ZoomBy{0.8f}, false, 0.1f, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The frame has to be taken before the control is used, because zooming from fit needs a
    // picture whose fitted scale can be worked out.
    rig.send(FrameReady{});
    ASSERT_EQ(rig.width(), 800u) << c.what << ": fitted first";
    c.before(rig.state);
    const auto u = rig.send(c.message);
    EXPECT_EQ(rig.state.zoom.fit, c.fit) << c.what;
    if (!c.fit) {
      EXPECT_FLOAT_EQ(rig.state.zoom.scale, c.scale) << c.what;
    }
    if (c.width) {
      EXPECT_EQ(rig.width(), c.width) << c.what;
    }
    // The picture may be made again for the new zoom, but the session's tag has not moved, so
    // Taken must not be raised a second time for the same frame.
    EXPECT_FALSE(events::raised<Taken>(u.events)) << c.what << ": no new frame to measure";
  }
}

TEST(StageZoom, ZoomWithoutAPictureStartsFromOne) {
  Rig rig;
  rig.session.frame.reset();
  // With no frame there is no fitted scale to begin from, so the factor applies to 1 and gives 1 x
  // 1.25 = 1.25.
  rig.send(ZoomBy{1.25f});
  EXPECT_FLOAT_EQ(rig.state.zoom.scale, 1.25f);
  EXPECT_FALSE(rig.state.picture.stage_frame);
}

TEST(StagePicture, ANewFrameMakesThePictureReleasesTheWatcherAndIsHandedOn) {
  Rig rig;
  // Puts the flag in the state the watcher leaves it in after asking for a draw. The update has to
  // clear it, or the watcher would not look for the next frame.
  rig.state.cadence->draw_pending = true;
  auto u = rig.send(FrameReady{});
  EXPECT_FALSE(rig.state.cadence->draw_pending.load());
  ASSERT_TRUE(rig.state.picture.stage_frame);
  EXPECT_EQ(rig.state.last_frame_seen, rig.now);
  EXPECT_TRUE(events::raised<Taken>(u.events)) << "the picture tools measure it";
  const auto first = rig.state.picture.stage_frame->image_id;

  // A wake with the same frame makes nothing again, and hands nothing on.
  rig.now += 1s;
  u = rig.send(PreviewWake{});
  EXPECT_EQ(rig.state.picture.stage_frame->image_id, first);
  EXPECT_FALSE(events::raised<Taken>(u.events));
  // The clock moved on by 1 s but the time of the last frame did not. A wake must not refresh it,
  // or a stalled stream would look alive.
  EXPECT_EQ(rig.state.last_frame_seen, rig.now - 1s);

  // The next frame is a new picture.
  rig.session.show(1600, 1200, 2);
  // This frame has the same size and the same pixel values as the first. Only its tag differs, so
  // the new image_id shows that the tag decides, not the content.
  rig.send(FrameReady{});
  EXPECT_NE(rig.state.picture.stage_frame->image_id, first);
  EXPECT_EQ(rig.state.last_frame_seen, rig.now);
  // The two checks enclose the limit: 200 ms after the last frame is not yet quiet, and exactly
  // 250 ms already is.
  EXPECT_FALSE(frames_quiet(rig.state, rig.now + 200ms));
  EXPECT_TRUE(frames_quiet(rig.state, rig.now + 250ms));
}

TEST(StagePicture, NoPictureWithoutACameraAFrameOrASessionAndTheWatcherIsReleasedAnyway) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> set;
  };
  // Each case takes away one thing the picture needs and leaves the rest of the Rig working.
  // Clearing the selection also makes the context's camera pointer null, so that case covers both.
  const Case cases[] = {
      {"no camera selected", [](Rig& r) { r.selection.reset(); }},
      {"the scene's camera never sends a frame", [](Rig& r) { r.frozen = true; }},
      {"no frame yet", [](Rig& r) { r.session.frame.reset(); }},
      {"the session fails to answer", [](Rig& r) { r.session.broken = true; }},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.set(rig);
    rig.state.cadence->draw_pending = true;
    const auto u = rig.send(FrameReady{});
    EXPECT_FALSE(rig.state.picture.stage_frame) << c.what;
    EXPECT_FALSE(events::raised<Taken>(u.events)) << c.what;
    EXPECT_FALSE(rig.state.cadence->draw_pending.load()) << c.what << ": the watcher looks again";
    // The time of the last frame stays empty when no frame was taken, even though a FrameReady
    // message arrived.
    EXPECT_FALSE(rig.state.last_frame_seen) << c.what;
  }
}

TEST(StagePass, ANewStageBoxRefitsThePictureAndTheCadenceFollowsTheDisplayAndCamera) {
  Rig rig;
  rig.send(FrameReady{});
  ASSERT_EQ(rig.width(), 800u);
  // No message is sent here: the pass itself sees the new box and makes the picture again from the
  // frame already held. 1600 x 1200 on 400 x 300 is a scale of 0.25, hence 400 wide.
  follow_pass(rig.state, rig.context(), {400, 300});
  EXPECT_EQ(rig.width(), 400u) << "a quarter of the frame fits now";
  // The cadence is kept in whole nanoseconds. One second over 60 rounds to 16,666,667, and the
  // camera's 30 fps gives 33,333,333 for the frame interval below.
  EXPECT_EQ(rig.state.cadence->pacing.load(), 16'666'667u) << "the refresh assumed until the display says";
  EXPECT_EQ(rig.state.cadence->frame_interval.load(), 33'333'333u);
  EXPECT_EQ(rig.state.cadence->watched(), std::vector<std::string>{"sim:0"});

  rig.display = 8'333'333ns;
  rig.camera.fps = 10;
  follow_pass(rig.state, rig.context(), {400, 300});
  EXPECT_EQ(rig.state.cadence->pacing.load(), 8'333'333u);
  EXPECT_EQ(rig.state.cadence->frame_interval.load(), 100'000'000u);
  // The preview interval follows the display, although the camera now sends a frame only each 100
  // ms.
  EXPECT_EQ(preview_interval(rig.context()), 8'333'333ns);

  // A stopped camera keeps its last rate in the snapshot: nothing to pace by.
  rig.camera.streaming = false;
  follow_pass(rig.state, rig.context(), {400, 300});
  EXPECT_EQ(rig.state.cadence->frame_interval.load(), 0u);
  // Stopping clears the frame interval but not the watch list. The list follows the selection, and
  // it empties only once that is reset below.
  EXPECT_EQ(rig.state.cadence->watched(), std::vector<std::string>{"sim:0"});

  rig.selection.reset();
  follow_pass(rig.state, rig.context(), {400, 300});
  EXPECT_TRUE(rig.state.cadence->watched().empty());
}

TEST(StagePass, TheWatcherRunsWhileTheSelectedCameraStreams) {
  Rig rig;
  EXPECT_TRUE(subscriptions(rig.state, rig.context()));
  rig.camera.streaming = false;
  EXPECT_FALSE(subscriptions(rig.state, rig.context()));
  rig.selection.reset();
  // The context now carries a null camera pointer, so this call also checks that subscriptions()
  // copes with having no snapshot to read.
  EXPECT_FALSE(subscriptions(rig.state, rig.context()));
}

TEST(StageLosses, EachCamerasCountAndWhenItLastRose) {
  State s;
  std::vector<session::CameraSnapshot> cameras(1);
  cameras[0].info.id = "sim:0";
  cameras[0].lost = 3;
  Instant now{std::chrono::seconds(10)};
  note_losses(s, cameras, now);
  // A camera seen for the first time with a count above zero is treated as having just risen, so 3
  // losses get the current time.
  EXPECT_EQ(s.losses.at("sim:0").last, now);

  auto b = cameras[0];
  b.info.id = "b";
  b.lost = 0;
  cameras.push_back(b);
  note_losses(s, cameras, now + 1s);
  EXPECT_EQ(s.losses.size(), 2u);
  // A new camera with no losses gets a record but no time, so an empty `last` means that no rise
  // has been noted.
  EXPECT_FALSE(s.losses.at("b").last);
  EXPECT_EQ(s.losses.at("sim:0").last, now) << "an unchanged count keeps its time";

  cameras[0].lost = 1;  // fell: a new connection starts over
  note_losses(s, cameras, now + 2s);
  // Going from 3 to 1 is a fall, so the time is dropped although the new count is not zero.
  // Keeping it would tie losses of the earlier connection to the new one.
  EXPECT_FALSE(s.losses.at("sim:0").last);
  EXPECT_EQ(s.losses.at("sim:0").count, 1u);

  cameras.pop_back();
  note_losses(s, cameras, now + 3s);
  EXPECT_FALSE(s.losses.contains("b")) << "a camera that left takes its count along";
}

TEST(StageModel, TheOverdueFrameAndTheLostChipComeFromTheStagesRecords) {
  Rig rig;
  gui::stage::Model m;
  // Records when the stream began. Until a first frame arrives the age is counted from here, which
  // is why frame_age is 4 s below without any frame.
  stream_changed(rig.state, rig.now);
  rig.now += 4s;
  model(rig.state, rig.context(), {640, 480}, m);
  EXPECT_TRUE(m.overdue) << "no frame 4 s after the stream started";
  EXPECT_EQ(m.frame_age, 4s);
  EXPECT_FALSE(m.lost);
  EXPECT_FLOAT_EQ(m.zoom.stage.width, 640);

  rig.camera.lost = 2;
  note_losses(rig.state, {rig.camera}, rig.now);
  rig.send(FrameReady{});
  rig.now += 1s;
  // A fresh model, so that `overdue` from the first call cannot carry over into the checks after
  // the frame has come.
  gui::stage::Model again;
  model(rig.state, rig.context(), {640, 480}, again);
  EXPECT_FALSE(again.overdue);
  ASSERT_TRUE(again.lost);
  EXPECT_EQ(again.lost->count, 2u);
  EXPECT_EQ(again.lost->since_last, 1s);
  EXPECT_TRUE(again.stage_frame);
}

// The pattern camera's line-scan, depth and thermal kinds each get their
// own display and chip; the chip switches to sensor pixels and back.
TEST(StageDisplays, ThePatternCamerasKindsShowTheirOwnDisplayUntilSensorPixelsAreAsked) {
  struct Case {
    const char* selector;
    const char* chip;
    std::string note_start;
  };
  for (const Case& c : {Case{"sim:line", "Recent lines", "Recent received lines"},
                        Case{"sim:depth", "Scalar colors", "Auto color range: raw "},
                        Case{"sim:thermal", "Heatmap", "Auto color range: raw "}}) {
    SCOPED_TRACE(c.selector);
    Rig rig;
    rig.camera.info = transport::simulator::info_named(c.selector);
    // The id comes from the simulator's own info. Selection and snapshot have to agree on it,
    // because `views` is looked up by the selected id below.
    rig.selection = rig.camera.info.id;
    auto camera = transport::simulator::Simulator::for_selector(c.selector);
    camera->start(0);
    std::uint64_t tag = 0;
    // ASSERT_TRUE returns from the function it stands in, here the lambda. If no frame comes, the
    // test itself goes on with the old one and fails at a later check.
    const auto next = [&] {
      auto f = camera->next_frame(std::chrono::seconds(2));
      ASSERT_TRUE(f);
      rig.session.show(std::move(*f), ++tag);
    };
    next();
    rig.send(FrameReady{});
    ASSERT_TRUE(rig.state.picture.stage_frame);
    // The error is dereferenced only when the check fails, since the macro evaluates the streamed
    // message only then, and at that point the error is present.
    EXPECT_FALSE(rig.state.picture.preview_error) << *rig.state.picture.preview_error;
    // rfind with position 0 can match only at the start, so a result of 0 means the note begins
    // with this text. The rest of a color range legend depends on the frame's values and is not
    // compared.
    EXPECT_EQ(rig.state.views.at(*rig.selection).note.value_or("").rfind(c.note_start, 0), 0u)
        << rig.state.views.at(*rig.selection).note.value_or("no legend");
    gui::stage::Model m;
    model(rig.state, rig.context(), {640, 480}, m);
    ASSERT_TRUE(m.display_chip);
    EXPECT_EQ(m.display_chip->text, c.chip);
    EXPECT_TRUE(m.display_chip->selected);

    // No new frame is shown before this message, so the changed note and picture have to come from
    // the frame already held.
    rig.send(ToggleSensorPixels{});
    // A depth or thermal map's sensor pixels are stretched over their range
    // in gray (shown as they are they would be black); a line camera's are
    // the ordinary picture, with no legend.
    if (std::string_view(c.selector) == "sim:line")
      EXPECT_FALSE(rig.state.views.at(*rig.selection).note) << "sensor pixels have no legend";
    else
      EXPECT_EQ(rig.state.views.at(*rig.selection).note.value_or("").rfind("Auto grayscale range: raw ", 0), 0u)
          << rig.state.views.at(*rig.selection).note.value_or("no legend");
    EXPECT_EQ(rig.state.picture.stage_frame->frame_width, 640u) << "the frame's own picture";
    gui::stage::Model sensor;
    model(rig.state, rig.context(), {640, 480}, sensor);
    EXPECT_EQ(sensor.display_chip, (camera_view::DisplayChip{"Sensor pixels", false, std::nullopt}));

    rig.send(ToggleSensorPixels{});
    next();
    rig.send(FrameReady{});
    EXPECT_TRUE(rig.state.views.at(*rig.selection).note) << "back to the camera's display";
    camera->stop();

    // The camera gone, its record goes with it.
    note_losses(rig.state, {}, rig.now);
    EXPECT_TRUE(rig.state.views.empty());
  }
}

// Frames of the wrong size or format from these cameras leave the picture
// as it was and show why, never more.
TEST(StageDisplays, AFrameTheDisplayCannotReadShowsItsErrorAndKeepsThePicture) {
  struct Case {
    const char* selector;
    std::uint32_t width, height, format;
    std::size_t bytes;
    std::string error;
  };
  namespace pf = frame::pfnc;
  // Each row breaks one thing. Packed 12-bit lines need 640 x 1000 x 1.5 = 960,000 bytes and get
  // 640,000. The float frame has its full 4 bytes per pixel, so only its format can be refused.
  // The depth frame has 1000 bytes where 614,400 are needed. The thermal one has no width, so its
  // empty data matches its size and the dimensions are what fails.
  for (const Case& c : {Case{"sim:line", 640, 1000, pf::Mono12p, 640 * 1000, "truncated line frame"},
                        Case{"sim:line", 640, 1000, pf::Coord3D_C32f, 640 * 1000 * 4,
                             "unsupported line preview pixel format; capture with --format raw to preserve bytes"},
                        Case{"sim:depth", 640, 480, pf::Coord3D_C16, 1000, "truncated scalar frame"},
                        Case{"sim:thermal", 0, 480, pf::Mono16, 0, "image dimensions exceed conversion limit"}}) {
    SCOPED_TRACE(c.error);
    Rig rig;
    rig.camera.info = transport::simulator::info_named(c.selector);
    rig.selection = rig.camera.info.id;
    auto camera = transport::simulator::Simulator::for_selector(c.selector);
    camera->start(0);
    auto good = camera->next_frame(std::chrono::seconds(2));
    ASSERT_TRUE(good);
    camera->stop();
    rig.session.show(std::move(*good), 1);
    rig.send(FrameReady{});
    ASSERT_TRUE(rig.state.picture.stage_frame);
    // Remembered before the bad frame goes in. An equal id afterwards shows that the picture was
    // left alone, not made again with the same look.
    const auto shown = rig.state.picture.stage_frame->image_id;
    types::Frame bad;
    bad.frame_id = 2;
    bad.width = c.width;
    bad.height = c.height;
    bad.pixel_format = c.format;
    bad.data.resize(c.bytes);
    rig.session.show(std::move(bad), 2);
    rig.send(FrameReady{});
    EXPECT_EQ(rig.state.picture.preview_error, c.error);
    ASSERT_TRUE(rig.state.picture.stage_frame);
    EXPECT_EQ(rig.state.picture.stage_frame->image_id, shown) << "the previous picture stays";
  }
}

// While the preview draws fewer frames than the camera sends, the chip
// says so and offers Efficient mode unless it is on or something overrides
// the setting; the note beside it says which.
TEST(StageModel, ThePreviewRateChipOffersEfficientModeWhereNothingOverridesIt) {
  const std::string behind =
      "This computer is drawing fewer frames than the camera sends. Preview skips are separate from camera frame loss.";
  struct Case {
    const char* what;
    bool efficient;
    prefs::Performance setting;
    // What the efficiency decision was when last applied, kept apart from the user's setting. Its
    // reason text ends up in the note, as the command line case shows.
    std::optional<efficiency::Decision> read_back;
    bool offer;
    std::string note_end;
  };
  const Case cases[] = {
      {"smooth, nothing read back yet", false, prefs::Performance::smooth, std::nullopt, true,
       " Use Efficient mode to lower the load."},
      {"automatic chose smooth", false, prefs::Performance::automatic,
       efficiency::Decision{{}, false, efficiency::Mode::Auto}, true, " Use Efficient mode to lower the load."},
      {"efficient in force", true, prefs::Performance::automatic, efficiency::Decision{{"software rendering"}, true},
       false, " Efficient mode is on."},
      {"the command line chose smooth", false, prefs::Performance::automatic,
       efficiency::Decision{{"set by --efficiency smooth"}, false, efficiency::Mode::Smooth}, false,
       " Smooth is set by --efficiency smooth, which overrides Settings › Performance."},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.efficient = c.efficient;
    rig.performance = c.setting;
    rig.state.applied_performance.state = c.read_back;
    // Has to run before scene_behind(), which puts the slow preview on record for this state.
    EXPECT_FALSE(preview_rate(rig.state, rig.context())) << "keeping up: no chip";
    scene_behind(rig.state, "sim:0", 9);
    const auto rate = preview_rate(rig.state, rig.context());
    ASSERT_TRUE(rate) << c.what;
    // The 9 is the rate just recorded, and the 30 is the camera's own fps from the Rig's snapshot.
    EXPECT_EQ(rate->label, "Preview 9 of 30 fps") << c.what;
    EXPECT_EQ(rate->offer_efficient, c.offer) << c.what;
    EXPECT_EQ(rate->note, behind + c.note_end) << c.what;
    gui::stage::Model m;
    model(rig.state, rig.context(), {640, 480}, m);
    ASSERT_TRUE(m.preview_rate) << c.what;
    EXPECT_EQ(gui::stage::preview_rate_text(*m.preview_rate),
              c.offer ? "Preview 9 of 30 fps. Use Efficient mode" : "Preview 9 of 30 fps")
        << c.what;
    // The record for sim:0 stays in the state. Selection and snapshot both move to sim:1, so the
    // chip goes away because the record belongs to another camera, not because it was cleared.
    rig.selection = "sim:1";
    rig.camera.info.id = "sim:1";
    EXPECT_FALSE(preview_rate(rig.state, rig.context())) << "another camera keeps up";
  }
}

// The stage's scene words: a first frame that never comes empties the
// picture, a scanner's only for a camera the window lists; a lost stream's
// counts come from the listed cameras; the software-rendering hint is the
// decision taken as applied.
TEST(StageScene, WordsActOnThePictureTheLossesAndTheDecision) {
  const efficiency::HostFacts roomy{.cpu_cores = 8};
  // The return type is spelled out so that the lambda hands back a reference to `roomy`; without
  // it the lambda would return a copy. `roomy` is declared first and so outlives `process`.
  efficiency::State process({nullptr, [&]() -> const efficiency::HostFacts& { return roomy; }});
  std::vector<session::CameraSnapshot> cameras(1);
  cameras[0].info.id = "sim:0";
  cameras[0].lost = 4;
  scene::Table<ScenePart> words;
  words.add(scene_words());
  const Instant now{std::chrono::seconds(10)};
  // `selected` names a camera in the list, `elsewhere` one that is not in it, and `none` has no
  // selection. The scanner word must act only for the first.
  const scene::Moment selected{now, "sim:0"}, elsewhere{now, "sim:9"}, none{now, std::nullopt};

  struct Case {
    const char* word;
    scene::Moment moment;
    bool cleared;
  };
  for (const Case& c : {Case{"no-first-frame", none, true}, Case{"kind-scanner", selected, true},
                        Case{"kind-scanner", elsewhere, false}, Case{"kind-scanner", none, false}}) {
    State s;
    // Marks the state as holding a picture, so that a word that empties it can be told from one
    // that leaves it alone.
    s.picture.frame_id = 7;
    ScenePart part{s, process, cameras};
    // True from start_up() means the word still has to wait, and the state must be untouched at
    // that point. The live() call below is the one that acts.
    EXPECT_TRUE(words.start_up(part, c.word, c.moment)) << c.word << " waits for the cameras";
    EXPECT_EQ(s.picture.frame_id, 7u) << c.word;
    ASSERT_TRUE(words.live(part, c.word, c.moment)) << c.word;
    EXPECT_EQ(!s.picture.frame_id, c.cleared) << c.word << " for " << c.moment.selection.value_or("no camera");
  }

  State lost;
  ScenePart part{lost, process, cameras};
  ASSERT_TRUE(words.live(part, "stage-lost", selected));
  // The word itself carries no number: the 4 comes from the listed snapshot, and the time from the
  // moment passed in.
  EXPECT_EQ(lost.losses.at("sim:0").count, 4u);
  EXPECT_EQ(lost.losses.at("sim:0").last, now);

  State hinted;
  ScenePart hinting{hinted, process, cameras};
  // False here means nothing is left for live() to do. The word also changes `process`, which the
  // parts above share, so it comes last in this test.
  EXPECT_FALSE(words.start_up(hinting, "performance-hint", none)) << "taken at start-up";
  ASSERT_TRUE(hinted.applied_performance.state);
  EXPECT_TRUE(hinted.applied_performance.state->efficient);
  EXPECT_TRUE(process.efficient());
}

}  // namespace
}  // namespace rudivedava::gui::features::stage
