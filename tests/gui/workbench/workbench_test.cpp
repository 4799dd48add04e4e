// One workbench window over a session the test answers itself: operations
// sent and their replies folded in on the tick, notices and their ageing,
// the quit signal, the preferences' autosave, and the live picture from the
// newest frame.
#include "gui/workbench/all_features.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "error/error.hpp"
#include "fixtures/file_manager.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "frame/pixel_format.hpp"
#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/host/host.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/prefs/writer.hpp"
#include "gui/scopes/tools.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/workbench/boot.hpp"
#include "rig.hpp"
#include "runtime/threads.hpp"
#include "scheduling/time.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

// A ticked catalogue switch (the default) is told to the session at boot,
// so that it catalogues what the switch says.
TEST(Workbench, ATickedCatalogueSwitchIsToldToTheSessionAtBoot) {
  for (const bool ticked : {true, false}) {
    prefs::Prefs p = prefs::Prefs::defaults();
    p.dataset_auto = ticked;
    Rig rig(p);
    Workbench w = rig.boot();
    std::vector<std::string> sent;
    for (const auto& s : rig.stub->sent) sent.push_back(s.op);
    const std::vector<std::string> told{"discover", "dataset_set_auto"}, quiet{"discover"};
    EXPECT_EQ(sent, ticked ? told : quiet) << ticked;
  }
}

TEST(Workbench, DiscoveryIsSentAtBootAndHeardThroughTheFirstTick) {
  Rig rig;
  Workbench w = rig.boot();
  ASSERT_EQ(rig.stub->sent.size(), 1u);
  EXPECT_EQ(rig.stub->sent[0].op, "discover");
  EXPECT_TRUE(w.prefs.include_simulator);
  EXPECT_TRUE(w.discovery->searching);
  w.update_window(discovery_msg(features::discovery::DiscoverCameras{}));
  EXPECT_EQ(rig.stub->sent.size(), 1u) << "a second discover while one runs";
  rig.stub->sent[0].reply.set_value(json::Value::object());
  const auto answer = yielded<msg::Discovery>(rig.tick(w));
  ASSERT_TRUE(answer) << "the first tick hands on the boot's answer";
  w.update_window(*answer);
  EXPECT_TRUE(w.discovery->done);
  EXPECT_FALSE(w.discovery->searching);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "No cameras found");
  EXPECT_EQ(w.notices->shown->level, notice::Level::info);
}

TEST(Workbench, FailedRepliesBecomeNoticesAndAnErrorStays) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();
  ASSERT_EQ(w.selection, "sim:0");
  const Task start = w.update_window(features_column_msg(features::features_column::ToggleStreaming{}));
  w.update_window(features_column_msg(features::features_column::ToggleStreaming{}));  // ignored while the first runs
  ASSERT_EQ(rig.stub->sent.size(), 2u);
  EXPECT_EQ(rig.stub->sent[1].op, "start");
  EXPECT_EQ(rig.stub->sent[1].camera, "sim:0");
  rig.stub->sent[1].reply.set_exception(std::make_exception_ptr(Error("camera sim:0 is busy")));
  const auto answer = yielded<msg::FeaturesColumn>(start);
  ASSERT_TRUE(answer);
  w.update_window(*answer);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Could not start the stream: camera sim:0 is busy");
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);

  // A worker gone without a reply says so; a lesser notice never replaces an error.
  Task capture = w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  ASSERT_EQ(rig.stub->sent.size(), 3u);
  EXPECT_EQ(rig.stub->sent[2].op, "capture");
  { auto gone = std::move(rig.stub->sent[2].reply); }
  Inside::show_notice(w, "Saved 1 file", std::nullopt, notice::Level::info);
  ASSERT_TRUE(panel_answered(w, capture));
  EXPECT_EQ(w.notices->shown->text, "Capture failed: the session worker disconnected");
  rig.clock += 10s;
  rig.tick(w);
  EXPECT_TRUE(w.notices->shown) << "an error stays until dismissed";
  // Its Dismiss button takes it away.
  const auto sent = Drawn(w).click("Dismiss");
  ASSERT_EQ(sent.size(), 1u);
  w.update_window(sent[0]);
  EXPECT_FALSE(w.notices->shown);
}

TEST(Workbench, WhatItsButtonsSendPassesTheSessionsOwnChecks) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();  // a discover
  w.update_window(discovery_msg(features::discovery::ScanNetwork{}));
  w.update_window(features_column_msg(features::features_column::ToggleStreaming{}));
  std::vector<std::string> ops;
  for (const auto& s : rig.stub->sent) {
    ops.push_back(s.op);
    EXPECT_NO_THROW(session::SessionCommand(s.fields).validate(rdv_fixtures::families())) << s.op;
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"discover", "network_scan", "start"}));
}

TEST(Workbench, InfoNoticesFadeAfterFiveSeconds) {
  Rig rig;
  Workbench w = rig.boot();
  w.now = rig.clock;
  Inside::show_notice(w, "Capture finished", std::nullopt, notice::Level::info);
  rig.clock += 4999ms;
  rig.tick(w);
  EXPECT_TRUE(w.notices->shown);
  rig.clock += 1ms;
  rig.tick(w);
  EXPECT_TRUE(w.notices->shown) << "fading out";
  EXPECT_TRUE(w.animating());
  rig.clock += 120ms;
  rig.tick(w);
  EXPECT_FALSE(w.notices->shown);
}

// What the event loop caught of a handler, task or operation that threw.
TEST(Notices, AFailureTheLoopCaughtNamesTheCameraTheCauseAndWhatToDo) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();
  w.report_failure("the frame buffer went away");
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Could not finish an action on sim:0");
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);
  EXPECT_TRUE(
      w.notices->shown->detail.value_or("").starts_with("the frame buffer went away. The window keeps running: try "))
      << w.notices->shown->detail.value_or("");
}

TEST(Notices, ABatchSpeaksOnceItsLastAnswerIsIn) {
  Rig rig;
  Workbench w = rig.boot();
  rig.stub->connect("a", false);
  auto b = rig.stub->state.cameras[0];
  b.info.id = "b";
  auto c = b;
  c.info.id = "c";
  rig.stub->state.cameras.push_back(b);
  rig.stub->state.cameras.push_back(c);
  w.snapshot = rig.stub->state;
  const std::size_t first = rig.stub->sent.size();  // the boot's discovery stays unanswered
  const Task sent = w.update_window(features_column_msg(features::features_column::AllStreaming{true}));
  ASSERT_EQ(rig.stub->sent.size(), first + 3);
  rig.stub->sent[first].reply.set_value(json::Value{{"streaming", true}});
  rig.stub->sent[first + 1].reply.set_exception(std::make_exception_ptr(Error("camera b is busy\nsecond line")));
  rig.stub->sent[first + 2].reply.set_value(json::Value{{"streaming", true}});
  const auto answers = yielded_all<msg::FeaturesColumn>(sent, 3);
  ASSERT_EQ(answers.size(), 3u);
  w.update_window(answers[0]);
  w.update_window(answers[1]);
  EXPECT_FALSE(w.notices->shown) << "nothing while an answer is outstanding";
  w.update_window(answers[2]);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Could not start 1 of 3 streams: camera b is busy");
  EXPECT_EQ(w.notices->shown->detail, "camera b is busy");
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);
  EXPECT_TRUE(w.features_column->batches.empty());
}

TEST(Notices, ABatchRefusedWholeIsSummarisedAtOnce) {
  Rig rig;
  Workbench w = rig.boot();
  rig.stub->connect("a", true);
  auto b = rig.stub->state.cameras[0];
  b.info.id = "b";
  rig.stub->state.cameras.push_back(b);
  w.snapshot = rig.stub->state;
  rig.stub->refuse = "the session is shutting down";
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAll{}));
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Capture failed on 2 of 2 cameras: the session is shutting down");
  EXPECT_FALSE(w.capture_panel->batch);
  // Nothing to send to: no batch, no notice.
  w.update_window(notices_msg(features::notices::Dismiss{}));
  w.snapshot.cameras.clear();
  w.update_window(features_column_msg(features::features_column::AllStreaming{false}));
  EXPECT_FALSE(w.notices->shown);
  EXPECT_TRUE(w.features_column->batches.empty());
}

TEST(FeatureTexts, DraftsFollowTheCameraUnlessTypedAndStayWithTheirCamera) {
  Rig rig;
  Workbench w = rig.boot();
  auto with_gain = [](session::CameraSnapshot c, json::Value gain) {
    genicam::FeatureInfo f;
    f.name = "Gain";
    f.value = std::move(gain);
    genicam::FeatureInfo bare;
    bare.name = "DeviceTemperature";
    c.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{f, bare});
    return c;
  };
  rig.stub->connect("a", false);
  auto a = rig.stub->state.cameras[0];
  auto b = a;
  b.info.id = "b";
  auto show = [&](json::Value gain_a, json::Value gain_b, std::string selected) {
    rig.stub->state.cameras = {with_gain(a, gain_a), with_gain(b, gain_b)};
    w.selection = selected;
    rig.tick(w);
  };
  show(100, 5, "a");
  EXPECT_EQ(w.features_column->feature_base["Gain"], "100");
  EXPECT_EQ(w.features_column->feature_base["DeviceTemperature"], "—");
  EXPECT_EQ(w.features_column->feature_drafts.count("Gain"), 0u) << "no draft until the person types";
  // Untouched, the editor follows the camera.
  w.features_column->feature_drafts["Gain"] = "100";
  show(110, 5, "a");
  EXPECT_EQ(w.features_column->feature_drafts["Gain"], "110");
  // Typed, it keeps what the person typed.
  w.features_column->feature_drafts["Gain"] = "120";
  show(111.0, 5, "a");
  EXPECT_EQ(w.features_column->feature_drafts["Gain"], "120");
  EXPECT_EQ(w.features_column->feature_base["Gain"], "111");
  // Each camera keeps its own texts.
  show(111.0, 5, "b");
  EXPECT_EQ(w.features_column->feature_drafts_camera, "b");
  EXPECT_TRUE(w.features_column->feature_drafts.empty());
  EXPECT_EQ(w.features_column->feature_base["Gain"], "5");
  show(111.0, 5, "a");
  EXPECT_EQ(w.features_column->feature_drafts["Gain"], "120");
}

TEST(FeatureTexts, AListTheSessionStillSharesIsNotReadAgain) {
  Rig rig;
  rig.stub->connect("a", false);
  genicam::FeatureInfo gain;
  gain.name = "Gain";
  gain.value = json::Value(100);
  rig.stub->state.cameras[0].features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{gain});
  Workbench w = rig.boot();
  rig.tick(w);
  EXPECT_EQ(w.features_column->feature_base["Gain"], "100");
  w.features_column->feature_base["Gain"] = "set by a reply";
  rig.tick(w);
  EXPECT_EQ(w.features_column->feature_base["Gain"], "set by a reply");
  // A list the camera reported afresh is read, even with the same values.
  rig.stub->state.cameras[0].features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{gain});
  rig.tick(w);
  EXPECT_EQ(w.features_column->feature_base["Gain"], "100");
}

TEST(Notices, BatchSummariesByTheirWords) {
  notice::Batch none;
  none.total = 2;
  EXPECT_FALSE(bulk_result_notice(none, notice::BatchWords{"Capture failed"}));
  notice::Batch two{{"disk full", "camera gone"}, 2, 0};
  const auto capture = bulk_result_notice(two, notice::BatchWords{"Capture failed"});
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->text, "Capture failed on 2 of 2 cameras: disk full");
  EXPECT_EQ(capture->detail, "disk full\ncamera gone");
  EXPECT_EQ(bulk_result_notice(two, notice::BatchWords{"Could not stop the stream", "stop"})->text,
            "Could not stop 2 of 2 streams: disk full");
  // A batch speaks once its last answer is in, refusals counted at once.
  notice::Batch tally;
  tally.sent();
  tally.refused("queue full\nretry later");
  tally.sent();
  EXPECT_FALSE(tally.answered(std::nullopt));
  EXPECT_TRUE(tally.answered("camera gone"));
  EXPECT_EQ(bulk_result_notice(tally, notice::BatchWords{"Capture failed"})->text,
            "Capture failed on 2 of 3 cameras: queue full");
  EXPECT_EQ(bulk_result_notice(tally, notice::BatchWords{"", "start"})->text,
            "Could not start 2 of 3 streams: queue full");
  EXPECT_EQ(notice::first_line("first\r\nsecond"), "first");
  EXPECT_EQ(notice::level_from_log("WARN"), notice::Level::warning);
  EXPECT_EQ(notice::level_from_log("Error"), notice::Level::error);
  EXPECT_EQ(notice::level_from_log("debug"), notice::Level::info);
}

TEST(Workbench, AQuitSignalAsksEveryWindowToCloseOnce) {
  Rig rig;
  Workbench w = rig.boot();
  rig.launch.quit_flag->store(true);
  EXPECT_EQ(published(rig.tick(w)), std::vector<std::string>{"QuitAll"});
  EXPECT_FALSE(rig.launch.quit_flag->load());
  EXPECT_TRUE(published(rig.tick(w)).empty());

  std::vector<int> exits;
  auto on_signal = quit_on_signal(rig.launch.quit_flag, [&](int s) { exits.push_back(s); });
  on_signal();
  EXPECT_TRUE(rig.launch.quit_flag->load());
  EXPECT_TRUE(exits.empty());
  on_signal();
  EXPECT_EQ(exits, std::vector<int>{130});
}

struct Folder {
  std::filesystem::path dir;
  Folder() {
    char name[] = "/tmp/rdv-bench-XXXXXX";
    dir = ::mkdtemp(name);
  }
  ~Folder() { std::filesystem::remove_all(dir); }
};

TEST(Workbench, ChangesAreSavedAfterSixHundredMillisecondsOfRest) {
  Folder f;
  const auto file = f.dir / "gui.prefs.json";
  Rig rig;
  rig.launch.appearance = prefs::Appearance::dark;  // forced by the environment: differs from the file
  rig.launch.writer = std::make_shared<prefs::Writer>(file);
  Workbench w = rig.boot();
  rig.tick(w);
  rig.clock += 599ms;
  rig.tick(w);
  ASSERT_TRUE(rig.launch.writer->flush(5s));
  EXPECT_FALSE(std::filesystem::exists(file));
  rig.clock += 1ms;
  rig.tick(w);
  ASSERT_TRUE(rig.launch.writer->flush(5s));
  EXPECT_EQ(load_prefs(file).appearance, prefs::Appearance::dark);
  // Unchanged since: nothing more is written.
  rig.clock += 5s;
  rig.tick(w);
  ASSERT_TRUE(rig.launch.writer->flush(5s));
  EXPECT_EQ(rig.launch.writer->writes(), 1u);
}

// The picture tools open as the preferences left them, at rest, and what
// the person switches (or an undo puts back) is what the next save keeps.
TEST(Workbench, ThePictureToolsStartFromThePreferencesAndAreSavedAsSwitched) {
  Folder f;
  const auto file = f.dir / "gui.prefs.json";
  auto stored = prefs::Prefs::defaults();
  stored.exposure_open = false;
  stored.focus_open = true;
  Rig rig(stored);
  rig.launch.writer = std::make_shared<prefs::Writer>(file);
  Workbench w = rig.boot();
  namespace pt = features::picture_tools;
  EXPECT_FALSE(pt::histogram_shown(*w.picture_tools));
  ASSERT_TRUE(pt::focus_shown(*w.picture_tools));
  EXPECT_FALSE(pt::animating(*w.picture_tools, w.now, motion(w))) << "no opening glide at start";
  EXPECT_EQ(animated_value(w.picture_tools->focus_region_anim, w.now, motion(w)), 1.0f);

  const auto saved = [&] {
    rig.clock += 1s;
    rig.tick(w);
    EXPECT_TRUE(rig.launch.writer->flush(5s));
    const auto p = load_prefs(file);
    return std::pair(p.exposure_open, p.focus_open);
  };
  w.update_window(msg::PictureTools{pt::ToggleHistogram{}});
  rig.clock += 1s;
  w.update_window(msg::PictureTools{pt::ToggleFocusRegion{}});
  EXPECT_EQ(saved(), std::pair(true, false));
  w.update_window(features_column_msg(features::features_column::Undo{}));
  EXPECT_EQ(saved(), std::pair(true, true)) << "the undone focus switch";
}

TEST(Workbench, WithoutPreferencesReadNothingIsSaved) {
  Folder f;
  Rig rig(std::nullopt);
  rig.launch.appearance = prefs::Appearance::dark;
  rig.launch.writer = std::make_shared<prefs::Writer>(f.dir / "gui.prefs.json");
  Workbench w = rig.boot();
  rig.tick(w);
  rig.clock += 1s;
  rig.tick(w);
  EXPECT_TRUE(close_through(w, w.finish_close(false)));
  ASSERT_TRUE(rig.launch.writer->flush(5s));
  EXPECT_EQ(rig.launch.writer->writes(), 0u);
  EXPECT_TRUE(w.closed);
}

// Two windows: what one changes in the settings reaches the other, but the
// panels, tab and size stay each window's own, on screen and in what the
// other counts as saved.
TEST(Windows, AnotherWindowsChangeLeavesThisWindowsPanels) {
  Rig rig;
  rig.launch.prefs->sidebar_open = true;
  rig.launch.prefs->inspector_open = false;
  rig.launch.prefs->tab = prefs::Tab::forward;
  rig.launch.prefs->window = prefs::WindowSize{1300, 900};
  host::Host<Workbench> host(rig.boot());
  host.windows().emplace(2, Workbench::boot(rig.launch, 2));
  Workbench& one = host.windows().at(1);
  Workbench& two = host.windows().at(2);
  ASSERT_TRUE(two.prefs.sidebar_open) << "a window starts with the panels of its record";
  ASSERT_EQ(two.prefs.tab, prefs::Tab::forward);
  two.prefs.focus_metric = prefs::FocusMetric::brenner;
  two.prefs.sidebar_open = false;

  host.update(1, layout_msg(features::layout::ShowInspector{}));
  host.update(1, layout_msg(features::layout::SelectPanel{0}));
  host.update(
      1, settings_msg(features::settings_window::SetAppearance{static_cast<std::uint8_t>(prefs::Appearance::dark)}));
  ASSERT_TRUE(one.prefs.inspector_open);
  ASSERT_EQ(one.prefs.tab, prefs::Tab::capture);

  EXPECT_EQ(two.prefs.appearance, prefs::Appearance::dark);
  EXPECT_FALSE(two.prefs.sidebar_open);
  EXPECT_FALSE(two.prefs.inspector_open);
  EXPECT_EQ(two.prefs.tab, prefs::Tab::forward);
  EXPECT_EQ(two.prefs.focus_metric, prefs::FocusMetric::brenner);
  ASSERT_TRUE(two.saved_prefs);
  EXPECT_EQ(two.saved_prefs->appearance, prefs::Appearance::dark) << "the other window wrote it";
  EXPECT_TRUE(two.saved_prefs->sidebar_open);
  EXPECT_EQ(two.saved_prefs->window, rig.launch.prefs->window);
}

// Each window keeps its own capture settings: the frame count and file
// names one window types never reach the other, and Capture All in one
// window captures the camera the other shows as that window asks, into
// its Save-to, the notice naming what went where.
TEST(Windows, EachWindowCapturesItsCameraWithItsOwnSettings) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  auto second = rig.stub->state.cameras[0];
  second.info.id = "sim:1";
  rig.stub->state.cameras.push_back(second);
  host::Host<Workbench> host(rig.boot());
  host.windows().emplace(2, Workbench::boot(rig.launch, 2));
  Workbench& one = host.windows().at(1);
  Workbench& two = host.windows().at(2);
  one.camera_key = "sim:0";
  one.refresh_camera_views();
  two.camera_key = "sim:1";
  two.refresh_camera_views();
  for (WindowId id : {WindowId{1}, WindowId{2}}) host.update(id, msg::SessionChanged{});
  rig.tick(one);
  rig.tick(two);

  host.update(2, capture_panel_msg(features::capture_panel::NumberText{Num::count, "3"}));
  host.update(2, capture_panel_msg(features::capture_panel::OutputEdited{"/data/line-2/{camera}-{seq}.png"}));
  host.update(1, settings_msg(features::settings_window::SetAppearance{2}));
  EXPECT_EQ(two.prefs.count, 3u);
  EXPECT_EQ(one.prefs.count, 1u) << "the other window's frame count stays its own";
  EXPECT_NE(one.prefs.output, two.prefs.output) << "and so do its file names";
  EXPECT_EQ(two.prefs.appearance, prefs::Appearance::dark) << "the appearance is shared still";

  const auto start = rig.stub->sent.size();
  host.update(1, capture_panel_msg(features::capture_panel::CaptureAll{}));
  ASSERT_EQ(rig.stub->sent.size(), start + 2);
  std::map<std::string, session::Capture> sent;
  for (std::size_t i = start; i < rig.stub->sent.size(); ++i)
    sent[*rig.stub->sent[i].camera] = std::get<session::Capture>(rig.stub->sent[i].fields);
  EXPECT_EQ(sent.at("sim:0").count, 1u);
  EXPECT_EQ(sent.at("sim:0").output, one.prefs.output);
  EXPECT_EQ(sent.at("sim:1").count, 3u) << "sim:1 as its own window asks";
  EXPECT_EQ(sent.at("sim:1").output, "/data/line-2/{camera}-{seq}.png");
}

TEST(Workbench, NewFramesMakeThePictureAndReleaseTheWatcher) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  types::Frame f;
  f.width = 1600;
  f.height = 1200;
  f.frame_id = 3;
  f.pixel_format = frame::pfnc::Mono8;
  f.data.assign(1600 * 1200, 90);
  rig.stub->frame = session::LatestFrame{7, types::share(std::move(f)), std::nullopt};
  Workbench w = rig.boot();
  // A stage of 800 x 600 under the status strip and above the toolbar.
  w.update_window(msg::MainWindowResized{800, 685});
  EXPECT_TRUE(w.frame_watcher()) << "a streaming camera is watched";
  w.stage->cadence->draw_pending = true;
  w.update_window(stage_msg(features::stage::FrameReady{}));
  EXPECT_FALSE(w.stage->cadence->draw_pending.load());
  ASSERT_TRUE(w.stage->picture.stage_frame);
  EXPECT_EQ(w.stage->picture.stage_frame->image.width, 800u);  // fitted: half size
  EXPECT_EQ(w.stage->cadence->watched(), std::vector<std::string>{"sim:0"});

  // The zoom keys reach the stage: zoom in from the fitted half scale.
  w.update_window(msg::MenuCommand{0, static_cast<std::uint8_t>(keys::Action::zoom_in)});
  EXPECT_FLOAT_EQ(w.stage->zoom.scale, 0.625f);

  // The camera gone from the session: the window forgets it.
  rig.stub->state.cameras.clear();
  rig.stub->state.active_camera.reset();
  rig.tick(w);
  EXPECT_FALSE(w.selection);
  EXPECT_FALSE(w.stage->picture.stage_frame);
  EXPECT_FALSE(w.frame_watcher());
}

// The contents the content under the menu bar keeps of its own (the panels
// beside the stage), by the kept element that holds each.
std::vector<const ui::Widget<Message>*> kept_panels(const ui::Widget<Message>& w, int depth = 0) {
  std::vector<const ui::Widget<Message>*> out;
  for (const auto& child : w.children()) {
    int d = depth;
    if (dynamic_cast<const ui::Kept<Message>*>(child.get())) {
      if (depth == 1) {
        out.push_back(child->children().empty() ? nullptr : child->children()[0].get());
        continue;
      }
      d = depth + 1;
    }
    for (const auto* found : kept_panels(*child, d)) out.push_back(found);
  }
  return out;
}

// A new picture alone leaves the panels beside the stage as they were made
// (the sidebar's panels, the Features column, the activity drawer and the
// toolbar), while the stage shows it; anything else that may change what
// they show has them made again: a tick in the same batch, a picture of
// another size, something that moves, or no loop counting the changes.
TEST(Workbench, ANewPictureAloneKeepsThePanelsBesideTheStage) {
  struct Case {
    const char* name;
    std::function<void(Rig&, Workbench&)> before;  // in the picture's batch
    std::uint32_t width;
    bool counted, kept;
  };
  const auto counted = [](Workbench& w, Message m) {
    ui::note_program_change();
    w.update_window(std::move(m));
  };
  const std::vector<Case> cases = {
      {"a new picture alone", [](Rig&, Workbench&) {}, 640, true, true},
      {"a tick before it", [&](Rig&, Workbench& w) { counted(w, msg::SessionChanged{}); }, 640, true, false},
      {"a picture of another size", [](Rig&, Workbench&) {}, 320, true, false},
      {"while a panel slides",
       [](Rig&, Workbench& w) {
         animate_to(w.layout->activity_anim, w.now, 1 - w.layout->activity_anim.target(), motion(w));
       },
       640, true, false},
      {"no loop counting", [](Rig&, Workbench&) {}, 640, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.stub->connect("sim:0", true);
    std::uint64_t sequence = 1;
    const auto frame = [&](std::uint32_t width) {
      types::Frame f;
      f.width = width;
      f.height = 480;
      f.frame_id = sequence;
      f.pixel_format = frame::pfnc::Mono8;
      f.data.assign(std::size_t{width} * 480, static_cast<std::uint8_t>(sequence * 10));
      rig.stub->frame = session::LatestFrame{sequence++, types::share(std::move(f)), std::nullopt};
    };
    frame(640);
    Workbench w = rig.boot();
    w.stage->gpu_frames.set_disabled(true);
    w.prefs.sidebar_open = w.prefs.inspector_open = true;
    w.update_window(msg::MainWindowResized{1280, 840});
    rig.clock += 1s;
    counted(w, stage_msg(features::stage::FrameReady{}));
    ui::Tree tree;
    auto root = w.view(w.window);
    ui::diff(tree, *root);
    // The sidebar's panels, the Features column and the toolbar: the
    // activity drawer is closed.
    const auto made = kept_panels(*root);
    ASSERT_EQ(made.size(), 3u);
    const ui::Tree held = tree;  // keeps the panels made, so none made anew takes their place
    const auto shown = w.stage->picture.stage_frame->image_id;

    rig.clock += 100ms;
    c.before(rig, w);
    frame(c.width);
    if (c.counted) ui::note_program_change();
    w.update_window(stage_msg(features::stage::FrameReady{}));
    auto after = w.view(w.window);
    ui::diff(tree, *after);
    EXPECT_NE(w.stage->picture.stage_frame->image_id, shown) << "the stage shows the new picture";
    const auto now = kept_panels(*after);
    for (std::size_t i = 0; i < made.size(); ++i)
      EXPECT_EQ(std::find(now.begin(), now.end(), made[i]) != now.end(), c.kept) << i;
  }
}

// Moved to a display of another scale, the window asks for it and makes
// its picture for that display's pixels; a display that gives no scale
// keeps the last good one.
TEST(Workbench, ADisplayOfAnotherScaleGetsAPictureMadeForIt) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  rig.stub->show_frame(1600, 1200, 90);
  Workbench w = rig.boot();
  w.stage->gpu_frames.set_disabled(true);
  w.update_window(msg::MainWindowResized{800, 685});  // a stage of 800 x 600
  w.update_window(stage_msg(features::stage::FrameReady{}));
  const auto width = [&] { return w.stage->picture.stage_frame ? w.stage->picture.stage_frame->image.width : 0u; };
  ASSERT_EQ(width(), 800u) << "fitted at half size on a display of one pixel per point";

  platform::fake::Shell shell;
  const WindowId id = shell.open_window({});
  ASSERT_EQ(id, w.window);
  const auto moved_to = [&](float scale) {
    shell.window(id)->scale = scale;
    std::vector<Message> answers;
    w.update_window(msg::DisplayChanged{}).run(shell, [&](Message m) { answers.push_back(std::move(m)); });
    for (const auto& m : answers) w.update_window(unwrapped(m));
  };
  moved_to(2);
  EXPECT_EQ(width(), 1600u) << "two pixels a point: every frame pixel is shown";
  for (float none : {0.0f, std::numeric_limits<float>::quiet_NaN(), -1.0f}) {
    moved_to(none);
    EXPECT_EQ(width(), 1600u) << none;
    EXPECT_FLOAT_EQ(w.stage->zoom.window_scale, 2) << none;
  }
  moved_to(1);
  EXPECT_EQ(width(), 800u);
}

// The picture as the window draws it: where its image lands, and the box of
// the stage element it is drawn in.
struct DrawnPicture {
  Rect image, stage;
};
std::optional<DrawnPicture> drawn_picture(const Workbench& w) {
  Drawn d(w);
  std::optional<Rect> stage;
  for (const auto& n : d.nodes())
    if (n.role == platform::Role::image && n.label.find(" preview, ") != std::string::npos) stage = n.bounds;
  platform::fake::Renderer r;
  d.root->draw(d.tree, d.node, *d.ctx, r);
  const auto images = r.all<platform::fake::draw::DrawImage>();
  if (!stage) return std::nullopt;
  // The picture is the largest image on the stage; shadows are drawn as
  // small images too (under a segmented bar's pill, say).
  std::optional<Rect> picture;
  for (const auto& im : images)
    if (im.target.intersects(*stage) &&
        (!picture || im.target.width * im.target.height > picture->width * picture->height))
      picture = im.target;
  if (!picture) return std::nullopt;
  return DrawnPicture{*picture, *stage};
}

TEST(Zoom, FitAndActualPixelsUseTheStageBetweenThePanelsStripAndToolbar) {
  struct Case {
    const char* name;
    Size window;
    bool sidebar, features, activity, image_only;
  };
  const Case cases[] = {
      {"wide, both panels", {1280, 840}, true, true, false, false},
      {"wide, no panels", {1280, 840}, false, false, false, false},
      {"wide, the drawer open", {1280, 840}, false, true, true, false},
      {"narrow: the panels slide over", {900, 700}, true, false, false, false},
      {"image only", {1280, 840}, true, true, false, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.stub->connect("sim:0", true);
    rig.stub->show_frame(640, 480, 90);
    Workbench w = rig.boot();
    w.stage->gpu_frames.set_disabled(true);
    w.update_window(msg::MainWindowResized{c.window.width, c.window.height});
    w.prefs.sidebar_open = c.sidebar;
    w.prefs.inspector_open = c.features;
    w.layout->sidebar_open_narrow = c.sidebar && c.window.width < 1080;
    if (c.activity) w.update_window(layout_msg(features::layout::ToggleActivity{}));
    if (c.image_only) w.update_window(layout_msg(features::layout::ToggleImageOnly{}));
    w.update_window(stage_msg(features::stage::FrameReady{}));
    w.update_window(stage_msg(features::stage::ZoomToFit{}));
    rig.clock += 1s;  // every panel where it glides to
    w.update_window(msg::DisplayChanged{});

    const auto fit = drawn_picture(w);
    ASSERT_TRUE(fit) << c.name;
    const Rect& b = fit->stage;
    const Size box = Inside::stage_box(w, true);
    EXPECT_NEAR(b.width, box.width, 0.5) << c.name << ": the stage is where the window reckons it";
    EXPECT_NEAR(b.height, box.height, 0.5) << c.name;
    const Rect& p = fit->image;
    EXPECT_GE(p.x, b.x - 0.5f) << c.name;
    EXPECT_GE(p.y, b.y - 0.5f) << c.name;
    EXPECT_LE(p.x + p.width, b.x + b.width + 0.5f) << c.name;
    EXPECT_LE(p.y + p.height, b.y + b.height + 0.5f) << c.name;
    EXPECT_TRUE(std::abs(p.width - b.width) <= 1 || std::abs(p.height - b.height) <= 1) << c.name << ": fitted";

    // Actual pixels: 640 x 480 in the middle of the same stage.
    w.update_window(stage_msg(features::stage::ActualPixels{}));
    const auto actual = drawn_picture(w);
    ASSERT_TRUE(actual) << c.name;
    EXPECT_NEAR(actual->image.width, 640, 0.5) << c.name;
    EXPECT_NEAR(actual->image.x + actual->image.width / 2, b.x + b.width / 2, 0.5) << c.name;
    EXPECT_NEAR(actual->image.y + actual->image.height / 2, b.y + b.height / 2, 0.5) << c.name;
  }
}

TEST(StageError, ACamerasErrorStaysClearOfTheHistogramBesideIt) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  const std::string error =
      "ExposureTime 99999999 is outside 10..1000000 us: the camera refused the value another client asked for";
  rig.stub->state.cameras[0].last_error = error;
  rig.stub->show_frame(640, 480, 90);
  Workbench w = rig.boot();
  w.stage->gpu_frames.set_disabled(true);
  w.update_window(msg::MainWindowResized{1280, 840});
  w.prefs.sidebar_open = w.prefs.inspector_open = true;
  w.update_window(stage_msg(features::stage::FrameReady{}));
  ASSERT_TRUE(features::picture_tools::histogram_shown(*w.picture_tools)) << "open, as the preferences leave it";
  w.picture_tools->exposure = frame::Exposure{};
  rig.tick(w);
  rig.clock += 1s;
  rig.tick(w);  // the error lasted: it shows
  w.update_window(msg::DisplayChanged{});

  Drawn d(w);
  std::optional<Rect> said, stage;
  for (const auto& n : d.nodes()) {
    if (n.label == error) said = n.bounds;
    if (n.role == platform::Role::image && n.label.find(" preview, ") != std::string::npos) stage = n.bounds;
  }
  ASSERT_TRUE(said && stage);
  ASSERT_TRUE(Inside::stage_model(w).tools);
  // The tools stand at the stage's right edge, 272 wide (236 compact).
  const float tools_left = stage->x + stage->width - (scopes::compact(Inside::stage_box(w, false)) ? 236 : 272);
  EXPECT_LE(said->x + said->width, tools_left) << "the error runs under the histogram";
  EXPECT_GE(said->x, stage->x);
}

// The frame watcher's cadence follows each input that moves on a pass: the
// selected camera's frame rate, the display's refresh, another camera.
TEST(Workbench, TheCadenceFollowsTheCameraRateTheDisplayAndTheSelection) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  rig.stub->state.cameras[0].fps = 30;
  auto other = rig.stub->state.cameras[0];
  other.info.id = "sim:1";
  other.fps = 5;
  rig.stub->state.cameras.push_back(other);
  Workbench w = rig.boot();
  rig.tick(w);
  EXPECT_EQ(w.stage->cadence->frame_interval.load(), 33'333'333u);
  EXPECT_EQ(w.stage->cadence->pacing.load(), 16'666'667u);

  rig.stub->state.cameras[0].fps = 10;
  rig.tick(w);
  EXPECT_EQ(w.stage->cadence->frame_interval.load(), 100'000'000u);
  w.layout->display_interval = std::chrono::nanoseconds(8'333'333);
  rig.tick(w);
  EXPECT_EQ(w.stage->cadence->pacing.load(), 8'333'333u);

  // A camera whose id differs in its last character only is another camera.
  w.selection = "sim:1";
  rig.tick(w);
  EXPECT_EQ(w.stage->cadence->watched(), std::vector<std::string>{"sim:1"});
  EXPECT_EQ(w.stage->cadence->frame_interval.load(), 200'000'000u);
  EXPECT_EQ(w.camera_key, std::optional<std::string>("sim:1"));
}

// The selected camera is looked up by id wherever the list puts it, for
// ids of every length, and never mistaken for a near twin.
TEST(Workbench, TheSelectedCameraIsFoundWhereverTheListMovesIt) {
  for (std::string id : {"a", "ab3", "sim0", "sim:0", "sim:123", "usb:1234", "10.0.0.20:88", "0123456789abcdef",
                         "rtsp://host/path1", "GigE:00:11:22:33:44:55:66:77"}) {
    SCOPED_TRACE(id);
    std::string twin = id, first_twin = id;
    twin.back() = twin.back() == '1' ? '2' : '1';
    first_twin.front() = first_twin.front() == 'x' ? 'y' : 'x';
    Rig rig;
    rig.stub->connect(twin, false);
    auto camera = rig.stub->state.cameras[0];
    for (const auto& other : {first_twin, id}) {
      camera.info.id = other;
      rig.stub->state.cameras.push_back(camera);
    }
    rig.stub->state.active_camera = id;
    Workbench w = rig.boot();
    rig.tick(w);
    ASSERT_TRUE(Inside::selected_camera(w));
    EXPECT_EQ(Inside::selected_camera(w)->info.id, id);
    EXPECT_EQ(w.stage->cadence->watched(), std::vector<std::string>{id});
    // Moved to the front, then a twin where it was: still the camera itself.
    auto& cameras = rig.stub->state.cameras;
    std::rotate(cameras.begin(), cameras.begin() + 2, cameras.end());
    rig.tick(w);
    ASSERT_TRUE(Inside::selected_camera(w));
    EXPECT_EQ(Inside::selected_camera(w)->info.id, id);
    cameras[0].info.id = twin;
    w.snapshot.cameras[0].info.id = twin;
    EXPECT_FALSE(Inside::selected_camera(w)) << "the twin in its place is another camera";
    rig.tick(w);
    EXPECT_FALSE(w.selection) << "the camera left the session";
  }
}

TEST(Workbench, LayoutIsWideFrom1080) {
  Rig rig;
  Workbench w = rig.boot();
  w.update_window(msg::MainWindowResized{1080, 700});
  EXPECT_TRUE(wide(w));
  w.update_window(msg::MainWindowResized{1079.9f, 700});
  EXPECT_FALSE(wide(w));
}

TEST(Workbench, TheTitleNamesTheModelAndTellsTwinCamerasApart) {
  Rig rig;
  Workbench w = rig.boot();
  w.settings_window = 7;
  EXPECT_EQ(w.title(1), "Rudivedava");  // no camera yet
  EXPECT_EQ(w.title(7), "Settings");
  EXPECT_EQ(w.title(9), "Rudivedava");
  auto cam = [](std::string id, std::string model, std::optional<std::string> address, std::string serial) {
    session::CameraSnapshot c;
    c.info.id = std::move(id);
    c.info.model = std::move(model);
    c.info.address = std::move(address);
    c.info.serial = std::move(serial);
    return c;
  };
  struct Case {
    std::vector<session::CameraSnapshot> cameras;
    const char* title;
  };
  const std::vector<Case> cases{
      {{cam("a", "acA1920", std::nullopt, "231")}, "acA1920"},
      {{cam("a", "acA1920", std::nullopt, "231"), cam("b", "acA1920", std::nullopt, "232")}, "acA1920 · S/N 231"},
      {{cam("a", "IPC", "rtsp://admin:secret@10.0.0.5/stream1", ""), cam("b", "IPC", "rtsp://10.0.0.6/stream1", "")},
       "IPC · 10.0.0.5/stream1"},
      {{cam("a", "acA1920", std::nullopt, "231"), cam("b", "a2A", std::nullopt, "232")}, "acA1920"},
      {{cam("a", "", std::nullopt, "")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    rig.stub->state.cameras = c.cameras;
    rig.stub->state.active_camera = "a";
    w.snapshot = rig.stub->state;
    w.camera_key = w.selection = "a";
    EXPECT_EQ(w.title(1), c.title);
  }
}

// The strip's label follows the selected camera's address at once: another
// camera, a new address, a sign-in written into it, and back.
TEST(StatusStrip, TheAddressLabelFollowsTheSelectedCameraAtOnce) {
  Rig rig;
  Workbench w = rig.boot();
  const auto cam = [](std::string id, std::optional<std::string> address) {
    session::CameraSnapshot c;
    c.info.id = std::move(id);
    c.info.address = std::move(address);
    return c;
  };
  w.snapshot.cameras = {cam("a", "rtsp://10.0.0.5/stream1"), cam("b", "rtsp://10.0.0.6/live")};
  const auto label = [&w](const char* selected) {
    w.camera_key = w.selection = selected;
    return Inside::strip_context(w).address;
  };
  EXPECT_EQ(label("a"), "10.0.0.5/stream1");
  EXPECT_EQ(label("b"), "10.0.0.6/live");
  w.snapshot.cameras[1].info.address = "rtsp://admin:secret@10.0.0.7/live";
  EXPECT_EQ(label("b"), "10.0.0.7/live");
  w.snapshot.cameras[1].info.address = std::nullopt;
  EXPECT_EQ(label("b"), std::nullopt);
  EXPECT_EQ(label("a"), "10.0.0.5/stream1");
}

// A Features column left open comes back with the window: with the camera
// there at start and with one that connects later.
TEST(Layout, AFeaturesColumnLeftOpenShowsWithTheFirstCamera) {
  auto saved = prefs::Prefs::defaults();
  saved.inspector_open = true;
  for (bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "camera at start" : "camera later");
    Rig rig(saved);
    if (at_start) rig.stub->connect("sim:0", false);
    Workbench w = rig.boot();
    rig.tick(w);
    if (!at_start) {
      EXPECT_FALSE(Inside::features_column_view(w, Palette::from(w.theme(w.window)))) << "no camera, no column";
      rig.stub->connect("sim:0", false);
      rig.tick(w);
    }
    rig.clock += 1s;
    rig.tick(w);
    EXPECT_FLOAT_EQ(layout_animations(w).features, 1.0f);
    EXPECT_TRUE(Inside::features_column_view(w, Palette::from(w.theme(w.window))));
    EXPECT_TRUE(Inside::save_prefs(w).inspector_open);
  }
}

TEST(Layout, PanelsFollowTheWidthAndTheSelection) {
  Rig rig;
  Workbench w = rig.boot();
  w.prefs.sidebar_open = false;
  w.prefs.inspector_open = false;
  // No camera: the sidebar opens as forced; toggled again it closes, the
  // wide flag keeping its value.
  w.update_window(msg::MainWindowResized{900, 700});
  w.update_window(layout_msg(features::layout::ShowSidebar{}));
  EXPECT_TRUE(w.layout->sidebar_forced);
  EXPECT_TRUE(sidebar_visible(w));
  w.update_window(layout_msg(features::layout::ShowSidebar{}));
  EXPECT_FALSE(w.layout->sidebar_forced);
  EXPECT_FALSE(sidebar_visible(w));
  // The inspector's flags are set without a camera; it shows once one is.
  w.update_window(layout_msg(features::layout::ShowInspector{}));
  EXPECT_TRUE(w.layout->inspector_open_narrow);
  EXPECT_FALSE(inspector_visible(w));
  rig.stub->connect("cam", false);
  w.snapshot = rig.stub->state;
  w.selection = "cam";
  EXPECT_TRUE(inspector_visible(w));
  // Narrow: one slide-over at a time.
  w.update_window(layout_msg(features::layout::ShowSidebar{}));
  EXPECT_TRUE(sidebar_visible(w));
  EXPECT_FALSE(inspector_visible(w));
  w.update_window(layout_msg(features::layout::ShowCameraFeatures{}));
  EXPECT_TRUE(inspector_visible(w));
  EXPECT_FALSE(sidebar_visible(w));
  // Image only hides both; showing a panel leaves it.
  w.update_window(layout_msg(features::layout::ToggleImageOnly{}));
  EXPECT_FALSE(inspector_visible(w));
  w.update_window(layout_msg(features::layout::FocusFrameCount{}));
  EXPECT_FALSE(w.layout->image_only);
  EXPECT_TRUE(sidebar_visible(w));
  // Going wide closes the narrow slide-overs; the wide flags are the
  // preferences'.
  w.update_window(msg::MainWindowResized{1080, 700});
  EXPECT_FALSE(w.layout->sidebar_open_narrow);
  EXPECT_FALSE(w.layout->inspector_open_narrow);
  EXPECT_FALSE(w.prefs.sidebar_open);  // opened while narrow: the wide choice is its own
  w.update_window(layout_msg(features::layout::ShowInspector{}));
  EXPECT_TRUE(w.prefs.inspector_open);
  EXPECT_TRUE(inspector_visible(w));
  w.update_window(layout_msg(features::layout::ShowInspector{}));
  EXPECT_FALSE(w.prefs.inspector_open);
}

TEST(Layout, ADismissedProblemStaysHiddenUntilItsTextChanges) {
  Rig rig;
  Workbench w = rig.boot();
  rig.stub->connect("cam", true);
  rig.stub->state.cameras[0].last_error = "Exposure could not be set";
  w.snapshot = rig.stub->state;
  w.selection = "cam";
  // A problem shows once it lasted a quarter second.
  const auto lasted = [&] {
    rig.tick(w);
    rig.clock += 250ms;
    rig.tick(w);
  };
  lasted();
  EXPECT_EQ(Inside::stage_model(w).status_message, "Exposure could not be set");
  w.update_window(msg::CopiedAndDismissed{features::copied_and_dismissed::DismissCameraError{"cam"}});
  EXPECT_EQ(Inside::stage_model(w).status_message, std::nullopt);
  w.snapshot.cameras[0].last_error = "Gain could not be set";
  lasted();
  EXPECT_EQ(Inside::stage_model(w).status_message, "Gain could not be set");
}

TEST(Layout, ControlsFadeTwoSecondsAfterThePointerRests) {
  Rig rig;
  Workbench w = rig.boot();
  EXPECT_FLOAT_EQ(Inside::stage_model(w).controls, 1);
  rig.clock += 1900ms;
  rig.tick(w);
  EXPECT_FLOAT_EQ(Inside::stage_model(w).controls, 1);
  rig.clock += 100ms;
  rig.tick(w);
  EXPECT_TRUE(w.animating());
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FLOAT_EQ(Inside::stage_model(w).controls, 0);
  EXPECT_FALSE(w.animating());
  // The pointer brings them back, and reports are kept to two a second.
  w.update_window(layout_msg(features::layout::PointerActivity{}));
  EXPECT_FALSE(Inside::stage_model(w).pointer_throttle_passed);
  rig.clock += 500ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_TRUE(Inside::stage_model(w).pointer_throttle_passed);
  EXPECT_FLOAT_EQ(Inside::stage_model(w).controls, 1);
}

TEST(Layout, TheBodyGlidesToWhatThePanelFlagsAsk) {
  Rig rig;
  rig.launch.prefs->inspector_open = false;
  Workbench w = rig.boot();
  rig.stub->connect("cam", false);
  w.snapshot = rig.stub->state;
  w.selection = "cam";
  w.update_window(msg::DisplayChanged{});
  // A camera arriving reveals the stage from nothing; the welcome fades away.
  EXPECT_FLOAT_EQ(layout_animations(w).reveal, 0);
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FLOAT_EQ(layout_animations(w).reveal, 1);
  EXPECT_FLOAT_EQ(layout_animations(w).welcome, 0);

  // Hiding the panels takes the toolbar away and hints how to get them back,
  // for two seconds.
  w.update_window(layout_msg(features::layout::ToggleImageOnly{}));
  rig.clock += 500ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FLOAT_EQ(layout_animations(w).chrome, 0);
  EXPECT_FLOAT_EQ(layout_animations(w).hint, 1);
  rig.clock += 1600ms;
  rig.tick(w);
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FLOAT_EQ(layout_animations(w).hint, 0);
  EXPECT_FALSE(w.animating());

  // Asking for a camera's activity brings the panels back with the drawer
  // open on that camera; closing the drawer forgets the camera.
  w.update_window(layout_msg(features::layout::ShowErrorInActivity{"cam"}));
  EXPECT_FALSE(w.layout->image_only);
  EXPECT_EQ(w.layout->activity_camera, "cam");
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FLOAT_EQ(layout_animations(w).activity, 1);
  EXPECT_FLOAT_EQ(layout_animations(w).chrome, 1);
  w.update_window(layout_msg(features::layout::ToggleActivity{}));
  EXPECT_FALSE(w.layout->activity_open);
  EXPECT_EQ(w.layout->activity_camera, std::nullopt);

  // The Features column needs a camera: it closes when the camera goes.
  w.update_window(msg::MainWindowResized{1280, 800});
  w.update_window(layout_msg(features::layout::ShowInspector{}));
  EXPECT_TRUE(layout_animations(w).features_opening);
  w.snapshot.cameras.clear();
  w.update_window(msg::DisplayChanged{});
  EXPECT_FALSE(layout_animations(w).features_opening);
}

TEST(Layout, WithoutAnimationsTheBodyJumpsToItsEndState) {
  Rig rig;
  Workbench w = rig.boot();
  w.prefs.performance = prefs::Performance::efficient;
  w.update_window(layout_msg(features::layout::ToggleActivity{}));
  EXPECT_FLOAT_EQ(layout_animations(w).activity, 1);
  w.update_window(layout_msg(features::layout::ToggleImageOnly{}));
  const auto a = layout_animations(w);
  EXPECT_FLOAT_EQ(a.chrome, 0);
  EXPECT_FLOAT_EQ(a.hint, 1);
  EXPECT_FALSE(a.moving);
  EXPECT_FALSE(w.animating());
}

struct Texts final : Operation {
  std::vector<std::string> seen;
  void text(std::optional<WidgetId>, const Rect&, std::string_view t) override { seen.emplace_back(t); }
};

std::vector<std::string> texts_of(const ui::Element<Message>& e, const Theme& theme) {
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, theme};
  ui::Tree tree;
  auto node = ui::layout_root(*e, tree, {800, 400}, ctx);
  Texts t;
  e->operate(tree, node, t, ctx);
  return t.seen;
}

TEST(Layout, TheDrawerListsTheLogThenEveryCommandInOrderUnderTheirDates) {
  Rig rig;
  Workbench w = rig.boot();
  const auto& theme = w.theme(1);
  const auto drawer = [&w] {
    return Drawn(w, Inside::activity_panel(w, Palette::from(w.theme(w.window))), {800, 2000});
  };
  EXPECT_TRUE(drawer().shows("CLI, API and GUI actions will appear here, with their progress and results."));

  constexpr std::int64_t day = 86'400'000, first = 1'798'535'645'000;
  // Two identical lines: two rows, each with a node of its own.
  const session::log::LogEntry warned{{first, 0}, "warn", "sim:0 dropped 3 frames"};
  w.snapshot.logs = session::log::LogList({warned, warned});
  const auto command = [&](std::uint64_t id, std::int64_t at, std::string label) {
    session::activity::SessionActivity a;
    a.id = id;
    a.label = std::move(label);
    a.state = session::activity::ActivityState::succeeded;
    a.actor = w.actor;
    a.submitted_at_ms = static_cast<std::uint64_t>(at);
    return a;
  };
  w.snapshot.activity = {command(1, first, "Start stream"), command(2, first + day, "Capture"),
                         command(3, first + 2 * day, "Set Gain to 6"), command(4, first + 2 * day + 60'000, "Stop")};
  auto d = drawer();
  const auto date = [](std::int64_t at) { return time_format::format_local(at)->date; };
  std::vector<std::string> headings, groups;
  std::set<std::uint64_t> ids;
  for (const auto& n : d.nodes()) {
    if (n.role == platform::Role::heading && n.label.find(" \u00B7 ") != std::string::npos) {
      headings.push_back(n.label);
      EXPECT_EQ(n.description, "Dates use your current time zone. Entries are shown in their recorded order.");
    }
    if (n.role == platform::Role::group && n.label.starts_with("Command ")) groups.push_back(n.label);
    if (n.label == time_format::format_local(first)->time) ids.insert(n.id);
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Diagnostics \u00B7 " + date(first), "Command updates \u00B7 " + date(first),
                                                "Command updates \u00B7 " + date(first + day),
                                                "Command updates \u00B7 " + date(first + 2 * day)}));
  EXPECT_EQ(groups, (std::vector<std::string>{"Command 1", "Command 2", "Command 3", "Command 4"})) << "in list order";
  // The time of day of both log lines and of the first three commands.
  EXPECT_EQ(ids.size(), 5u) << "every row has a time cell of its own, the two identical log lines too";
  // A redraw keeps them.
  std::set<std::uint64_t> again;
  for (const auto& n : drawer().nodes())
    if (n.label == time_format::format_local(first)->time) again.insert(n.id);
  EXPECT_EQ(again, ids);
  (void)theme;
}

TEST(Layout, TheDrawersCopyLogButtonCopiesTheWholeLogAndSaysSoForASecondAndAHalf) {
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  Workbench w = rig.boot();
  session::activity::SessionActivity capture;
  capture.id = 7;
  capture.label = "Capture";
  capture.state = session::activity::ActivityState::succeeded;
  capture.actor = session::SessionActor{"bot", "bot", session::ActorKind::agent};
  capture.submitted_at_ms = 1'700'000'000'000;
  w.snapshot.activity = {capture};
  w.now = rig.clock;
  const auto drawer = [&w] {
    return Drawn(w, Inside::activity_panel(w, Palette::from(w.theme(w.window))), {800, 300});
  };

  auto d = drawer();
  EXPECT_TRUE(d.shows("Copy log"));
  const auto sent = d.click("Copy activity log");
  ASSERT_EQ(sent.size(), 1u) << "the drawer's copy button sends one message";
  w.update_window(sent[0]).run(shell, [](Message) {});
  EXPECT_EQ(shell.clipboard().text(), features::activity_log::activity_log_text(w.snapshot));
  EXPECT_NE(shell.clipboard().text().value_or("").find("[bot [bot] · AI agent / Done] Capture"), std::string::npos);

  struct Case {
    std::chrono::milliseconds after;
    const char* label;
  };
  for (const auto& c : {Case{std::chrono::milliseconds(0), "Copied"}, Case{std::chrono::milliseconds(1500), "Copied"},
                        Case{std::chrono::milliseconds(1501), "Copy log"}}) {
    w.now = rig.clock + c.after;
    EXPECT_TRUE(drawer().shows(c.label)) << c.after.count() << " ms after the copy";
  }
  // Another text copied, even one equal to the log, is not the log's copy.
  w.now = rig.clock;
  w.update_window(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{features::activity_log::activity_log_text(w.snapshot)}});
  EXPECT_TRUE(drawer().shows("Copy log"));
}

TEST(Boot, TheMainWindowOpensFittedToItsDisplayButAScreenshotKeepsItsSize) {
  for (const bool screenshot : {false, true}) {
    SCOPED_TRACE(screenshot ? "screenshot" : "window");
    platform::fake::Shell shell;  // outlives the window's workers
    Rig rig;
    rig.launch.window_size = {2000, 1500};
    if (screenshot) rig.launch.screenshot = ScreenshotLaunch{};
    Task first;
    Workbench w = boot(rig.launch, shell, first);
    first.run(shell, [](Message) {});
    const auto* window = shell.window(w.window);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size, (screenshot ? Size{2000, 1500} : Size{1408, 804}));
    if (!screenshot) {
      EXPECT_EQ(window->min_size, (Size{900, 620}));
    }
  }
}

// A window opened beside another keeps the program's one schedule of
// update checks: when a check is due, the window that reaches it first runs
// it and the other checks nothing again.
TEST(Boot, AWindowOpenedBesideAnotherDoesNotCheckForUpdatesAgain) {
  Rig rig;
  rig.launch.update_checker = std::make_shared<const features::update_checks::Checker>([](bool automatic) {
    features::update_checks::Reply r;
    r.automatic = automatic;
    return r;
  });
  platform::fake::Shell shell;
  Task first;
  Workbench w = boot(rig.launch, shell, first);
  rig.clock += 10s;
  host::Opened opened;
  Workbench next = *w.open_next(opened);
  for (Workbench* each : {&w, &next}) {
    // Whatever this computer's settings and policy say.
    each->update_checks->policy_block.reset();
    each->update_checks->settings.automatic = true;
  }
  const auto checking = [&](Workbench& window) {
    rig.tick(window);
    return window.update_checks->checking;
  };
  rig.clock += 15s;
  EXPECT_FALSE(checking(next));
  EXPECT_FALSE(checking(w));
  rig.clock += 6s;
  EXPECT_TRUE(checking(next)) << "30 s after the first window was built, though 21 s after this one";
  EXPECT_FALSE(checking(w)) << "one check for the program";
  next.update_window(msg::UpdateChecks{features::update_checks::Checked{}});  // its worker went without an answer
  EXPECT_FALSE(next.update_checks->checking);
  EXPECT_FALSE(checking(next));
  // The next hour's check runs in whichever window reaches it first.
  rig.clock += 3600s;
  EXPECT_TRUE(checking(w));
  EXPECT_FALSE(checking(next));
}

TEST(Performance, TheWindowsSettingFeedsTheProcessOncePerChange) {
  Rig rig;
  Workbench w = rig.boot();  // Automatic on a roomy host: Smooth
  EXPECT_EQ(rig.efficiency.current().mode, efficiency::Mode::Auto);
  EXPECT_FALSE(motion(w).efficient);
  w.update_window(settings_msg(
      features::settings_window::SetPerformance{static_cast<std::uint8_t>(prefs::Performance::efficient)}));
  EXPECT_EQ(rig.efficiency.current().mode, efficiency::Mode::Efficient);
  EXPECT_EQ(w.stage->applied_performance.setting, prefs::Performance::efficient);
  EXPECT_TRUE(motion(w).efficient);
  // An override from the environment wins over the window's Smooth.
  rig.environment = efficiency::Mode::Efficient;
  w.update_window(
      settings_msg(features::settings_window::SetPerformance{static_cast<std::uint8_t>(prefs::Performance::smooth)}));
  EXPECT_TRUE(efficient(w));
  ASSERT_TRUE(w.stage->applied_performance.state);
  EXPECT_EQ(performance::protection_text(w.prefs.performance, *w.stage->applied_performance.state),
            "The Efficient override limits preview drawing to at most 15 fps.");
  // A value outside the three settings changes nothing.
  w.update_window(settings_msg(features::settings_window::SetPerformance{7}));
  EXPECT_EQ(w.prefs.performance, prefs::Performance::smooth);
}

// The keeping-up watch on the window's tick: what the window drew of its
// streaming camera, judged once a second.
TEST(Performance, APreviewThatFallsBehindSwitchesAutomaticToEfficientAndSaysSoOnce) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  rig.stub->state.cameras[0].fps = 30;
  gpu::record_pipeline(16384);
  struct Forget {
    ~Forget() { gpu::reset_facts_for_tests(); }
  } forget;
  Workbench w = rig.boot();
  w.update_window(msg::WindowFocused{w.window});
  w.update_window(msg::RefreshInterval{16'666'667ns});
  for (int i = 0; i < 3; ++i) w.stage->draws->drawn();  // by the GPU pipeline: no software hint
  rig.tick(w);  // the evaluation interval starts
  std::uint64_t frame = 0;
  auto second = [&](int drawn) {
    for (int i = 0; i < drawn; ++i) w.stage->draws->redraw(rig.clock, {{"sim:0", ++frame}});
    rig.clock += 1s;
    rig.tick(w);
  };
  second(30);
  for (int i = 0; i < 3; ++i) second(10);
  EXPECT_FALSE(efficient(w)) << "held for 3 s first";
  EXPECT_EQ(features::stage::preview_interval(Inside::stage_context(w)), 16'666'667ns);
  second(10);
  EXPECT_TRUE(efficient(w));
  EXPECT_EQ(features::stage::preview_interval(Inside::stage_context(w)), 66'667'000ns)
      << "at most 15 preview frames a second";
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Switched to Efficient mode because this computer was falling behind");
  EXPECT_EQ(w.notices->shown->level, notice::Level::info);
  EXPECT_EQ(performance::preview_label(&w.stage->keeping_up.keeping.at("sim:0"), 30.0), "Preview 10 of 30 fps");

  // Smooth withdraws the hint; Automatic again, still behind, gives it again
  // at the next evaluation without a second notice.
  w.update_window(
      settings_msg(features::settings_window::SetPerformance{static_cast<std::uint8_t>(prefs::Performance::smooth)}));
  EXPECT_FALSE(efficient(w));
  w.update_window(settings_msg(
      features::settings_window::SetPerformance{static_cast<std::uint8_t>(prefs::Performance::automatic)}));
  w.notices->shown.reset();
  second(10);
  EXPECT_TRUE(efficient(w));
  EXPECT_FALSE(w.notices->shown);

  // The stream stopped: the hint goes at the next evaluation.
  rig.stub->state.cameras[0].streaming = false;
  second(0);
  EXPECT_FALSE(efficient(w));
  EXPECT_TRUE(w.stage->keeping_up.keeping.empty());
}

TEST(Performance, AnUnfocusedWindowDoesNotJudgeAndOneDrawnInSoftwareIsEfficientAfterThreeDraws) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  rig.stub->state.cameras[0].fps = 30;
  Workbench w = rig.boot();
  w.update_window(msg::RefreshInterval{16'666'667ns});
  for (int i = 0; i < 8; ++i) {
    rig.clock += 1s;
    rig.tick(w);
  }
  EXPECT_FALSE(w.stage->keeping_up.keeping.at("sim:0").behind) << "no window of it has the focus";
  w.stage->draws->drawn();
  w.stage->draws->drawn();
  rig.tick(w);
  EXPECT_FALSE(efficient(w));
  w.stage->draws->drawn();
  rig.tick(w);
  EXPECT_TRUE(efficient(w));
  const auto reasons = rig.efficiency.current().reasons;
  EXPECT_EQ(reasons, std::vector<std::string>{"software rendering"});
  // The Settings window says what the preview does: Efficient, and why.
  EXPECT_TRUE(
      Drawn(w,
            ui::map(features::settings_window::view(Inside::settings_model(w), Palette::from(w.theme(w.window))),
                    settings_msg),
            {520, 1200})
          .shows("Automatic chose Efficient: software rendering."));
}

// Four cameras: an area camera under automatic control that records to a
// file, a plain one, a thermal camera and a document scanner.
void four_cameras(Stub& stub) {
  using camera_profile::CameraKind;
  auto camera = [](std::string id, CameraKind kind) {
    session::CameraSnapshot c;
    c.info.id = std::move(id);
    c.info.profile.kind = kind;
    return c;
  };
  auto a = camera("area", CameraKind::area_scan);
  a.auto_ = auto_::AutoStatus{};
  a.forwarding = "/tmp/a.mp4";
  a.recording_path = "/tmp/a.mp4";
  auto scanner = camera("scanner", CameraKind::document_scanner);
  scanner.info.transport = types::Transport::of("scanner");
  stub.state.cameras = {a, camera("plain", CameraKind::unknown), camera("heat", CameraKind::thermal), scanner};
}

TEST(Bulk, AutomaticControlAndRecordingGoToTheCamerasThatCanTakeThem) {
  struct Case {
    Message message;
    std::string op;
    std::vector<std::string> cameras;
  };
  for (const auto& c : {
           Case{features_column_msg(features::features_column::AllAuto{true}), "auto", {"plain"}},
           Case{features_column_msg(features::features_column::AllAuto{false}), "manual", {"area"}},
           Case{capture_panel_msg(features::capture_panel::RecordAll{true}), "forward", {"plain", "heat"}},
           Case{capture_panel_msg(features::capture_panel::RecordAll{false}), "stop_forward", {"area"}},
       }) {
    SCOPED_TRACE(c.op);
    Rig rig;
    four_cameras(*rig.stub);
    Workbench w = rig.boot();
    const auto before = rig.stub->sent.size();
    w.update_window(c.message);
    std::vector<std::string> sent_to;
    for (auto i = before; i < rig.stub->sent.size(); ++i) {
      EXPECT_EQ(rig.stub->sent[i].op, c.op);
      sent_to.push_back(rig.stub->sent[i].camera.value_or("-"));
    }
    EXPECT_EQ(sent_to, c.cameras);
  }
}

TEST(Bulk, FailedRecordingsAreSummarisedAsOne) {
  Rig rig;
  four_cameras(*rig.stub);
  Workbench w = rig.boot();
  Task record = w.update_window(capture_panel_msg(features::capture_panel::RecordAll{true}));
  ASSERT_EQ(rig.stub->sent.back().op, "forward");
  EXPECT_TRUE(features::video_panel::under_way(*w.video_panel, Inside::video_context(w), std::string("plain")))
      << "the video panel counts Record All's starts as under way";
  for (auto& s : rig.stub->sent)
    if (s.op == "forward") s.reply.set_exception(std::make_exception_ptr(Error("ffmpeg was not found")));
  ASSERT_TRUE(panel_answered(w, record, 2));
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Could not start recording on 2 of 2 cameras: ffmpeg was not found");
  EXPECT_FALSE(features::capture_panel::sent_for(*w.capture_panel, std::nullopt));

  // A stop that worked takes its file's number.
  const auto generation = w.capture_panel->numbers.generation;
  Task stop = w.update_window(capture_panel_msg(features::capture_panel::RecordAll{false}));
  ASSERT_EQ(rig.stub->sent.back().op, "stop_forward");
  rig.stub->sent.back().reply.set_value(json::Value{{"forwarding", nullptr}, {"stats", nullptr}});
  ASSERT_TRUE(panel_answered(w, stop));
  EXPECT_NE(w.capture_panel->numbers.generation, generation);
  EXPECT_FALSE(features::capture_panel::recording_all_for(*w.capture_panel, std::nullopt));
}

json::Value devices(std::vector<std::string> ids) {
  json::Value list = json::Value::array();
  for (const auto& id : ids) {
    types::CameraInfo c;
    c.id = id;
    list.push_back(c.to_value());
  }
  return {{"devices", list}};
}

// A recent camera that discovery never found keeps how it is reached once
// the session lists it, so that its card shows its kind; one not listed,
// or already known, is left as it is.
TEST(Discovery, ARecentCameraLearnsItsTransportOnceTheSessionListsIt) {
  Rig rig;
  Workbench w = rig.boot();
  w.prefs.recent = {{"usb3:1-2", "Line camera", ""},
                    {"gige:10.0.0.2", "Dock camera", "", types::Transport::of("gig_e")},
                    {"sim:3", "Pattern", ""}};
  session::CameraSnapshot line;
  line.info.id = "usb3:1-2";
  line.info.transport = types::Transport::of("usb3");
  session::CameraSnapshot dock = line;
  dock.info.id = "gige:10.0.0.2";
  rig.stub->state.cameras = {line, dock};
  rig.tick(w);
  ASSERT_EQ(w.prefs.recent.size(), 3u);
  EXPECT_EQ(w.prefs.recent[0].transport, types::Transport::of("usb3"));
  EXPECT_EQ(w.prefs.recent[1].transport, types::Transport::of("gig_e")) << "kept as discovery found it";
  EXPECT_FALSE(w.prefs.recent[2].transport) << "not listed";
}

TEST(Discovery, ConnectingFromTheWelcomeListRemembersTheCamera) {
  Rig rig;
  Workbench w = rig.boot();
  rig.stub->sent.back().reply.set_value(devices({"sim:0"}));
  const auto found = yielded<msg::Discovery>(rig.tick(w));
  ASSERT_TRUE(found);
  w.update_window(*found);
  const Task connecting = w.update_window(connect_bar_msg(features::connect_bar::OpenCamera{"sim:0"}));
  EXPECT_TRUE(w.update_window(connect_bar_msg(features::connect_bar::OpenCamera{"sim:0"})).empty()) << "once while it connects";
  ASSERT_EQ(rig.stub->sent.back().op, "connect");
  EXPECT_FALSE(rig.stub->sent.back().camera) << "a connect names its camera itself";
  EXPECT_EQ(Inside::welcome_model(w).connecting, std::set<std::string>{"sim:0"});
  rig.stub->sent.back().reply.set_value(json::Value{{"connected", nullptr}, {"worker_pid", 7}});
  rig.stub->connect("sim:0", false);
  const auto answer = yielded<msg::ConnectBar>(connecting);
  ASSERT_TRUE(answer) << "the connect answers as the connect bar's message";
  w.update_window(*answer);
  EXPECT_TRUE(Inside::welcome_model(w).connecting.empty());
  rig.tick(w);
  EXPECT_EQ(w.selection, "sim:0");
  ASSERT_FALSE(w.prefs.recent.empty());
  EXPECT_EQ(w.prefs.recent[0].target, "sim:0");
  w.update_window(connect_bar_msg(features::connect_bar::ForgetRecent{"sim:0"}));
  EXPECT_TRUE(w.prefs.recent.empty());
  // Trying the simulator picks the first simulated camera not yet open.
  w.update_window(connect_bar_msg(features::connect_bar::TrySimulator{}));
  EXPECT_EQ(rig.stub->sent.back().op, "connect");
  EXPECT_EQ(Inside::welcome_model(w).connecting, std::set<std::string>{"sim:1"});
}

// The recent cameras: newest first, once each, the six newest, none whose
// address carries sign-in details.
TEST(Discovery, TheRecentCamerasKeepTheSixNewest) {
  Rig rig;
  Workbench w = rig.boot();
  for (const char* camera :
       {"sim:0", "sim:1", "sim:2", "sim:3", "sim:4", "sim:5", "sim:6", "sim:2", "rtsp://ada:secret@cam.example/live"})
    Inside::remember_recent(w, camera);
  std::vector<std::string> kept;
  for (const auto& r : w.prefs.recent) kept.push_back(r.target);
  EXPECT_EQ(kept, (std::vector<std::string>{"sim:2", "sim:6", "sim:5", "sim:4", "sim:3", "sim:1"}));
}

TEST(Closing, AFailedFinalSaveKeepsTheWindowWithTheDialogUntilASaveSucceeds) {
  Folder f;
  std::ofstream(f.dir / "blocker") << "x";  // the state folder cannot be made
  Rig rig;
  rig.launch.writer = std::make_shared<prefs::Writer>(f.dir / "blocker" / "gui.prefs.json");
  Workbench w = rig.boot();
  // The save runs off the interface thread; meanwhile the window waits and
  // a second close does nothing.
  const Ran saving = run_close(w.update_window(msg::CloseRequested{1}), true);
  EXPECT_TRUE(saving.names.empty());
  EXPECT_EQ(w.closing, host::Closing::closing);
  EXPECT_FALSE(w.sheets->close_prompt);
  EXPECT_TRUE(published(w.update_window(msg::CloseRequested{1})).empty());
  ASSERT_TRUE(saving.saved && saving.saved->error);
  w.update_window(*saving.saved);
  EXPECT_FALSE(w.closed);
  ASSERT_TRUE(w.sheets->close_prompt);
  ASSERT_TRUE(w.sheets->close_prompt->error);
  EXPECT_NE(w.sheets->close_prompt->error->find("blocker/gui.prefs.json"), std::string::npos) << *w.sheets->close_prompt->error;
  EXPECT_EQ(w.notices->shown->text, "Could not save settings");
  EXPECT_EQ(w.closing, host::Closing::no);
  // The close button takes the dialog away; the window stays.
  w.update_window(msg::CloseRequested{1});
  EXPECT_FALSE(w.sheets->close_prompt);
  EXPECT_FALSE(w.closed);
  // Keep open, then a retry once the folder can be made.
  ASSERT_TRUE(close_through(w, w.update_window(msg::CloseRequested{1})));
  w.update_window(sheets_msg(features::sheets::CancelClose{}));
  EXPECT_FALSE(w.sheets->close_prompt);
  ASSERT_TRUE(close_through(w, w.update_window(msg::CloseRequested{1})));
  std::filesystem::remove(f.dir / "blocker");
  ASSERT_TRUE(close_through(w, w.update_window(sheets_msg(features::sheets::ConfirmClose{}))));
  EXPECT_TRUE(w.closed);
  EXPECT_TRUE(std::filesystem::exists(f.dir / "blocker" / "gui.prefs.json"));
}

// A writer whose thread could not start: the window runs on, a change that
// cannot be saved says why, and closing asks instead of losing it quietly.
TEST(Closing, AWriterThatCouldNotStartIsReportedAndTheWindowGoesOn) {
  Folder f;
  const auto cause = std::make_error_code(std::errc::resource_unavailable_try_again);
  const std::string why = "Could not start the settings writer: " + cause.message();
  Rig rig;
  rig.launch.appearance = prefs::Appearance::dark;  // differs from the record: a change to save
  rig.launch.writer = std::make_shared<prefs::Writer>(
      f.dir / "gui.prefs.json", [&](std::function<void()>) -> std::thread { throw std::system_error(cause); });
  Workbench w = rig.boot();
  rig.tick(w);
  rig.clock += 600ms;
  rig.tick(w);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Could not save settings");
  EXPECT_EQ(w.notices->shown->detail, why);
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);

  const Ran saving = run_close(w.update_window(msg::CloseRequested{1}), true);
  ASSERT_TRUE(saving.saved && saving.saved->error);
  EXPECT_EQ(*saving.saved->error, why);
  w.update_window(*saving.saved);
  EXPECT_FALSE(w.closed);
  ASSERT_TRUE(w.sheets->close_prompt && w.sheets->close_prompt->error);
  EXPECT_FALSE(std::filesystem::exists(f.dir / "gui.prefs.json"));
}

// A damaged preferences file found at start is named in a warning with the
// members that fell back; one that could not be moved aside blocks every
// save, so that closing asks instead of replacing it.
TEST(Closing, ADamagedPreferencesFileThatStayedInTheWayIsNeverSavedOver) {
  Folder f;
  const auto file = f.dir / "gui.prefs.json";
  std::ofstream(file) << "{\"count\":-1";
  Rig rig;
  rig.launch.writer = std::make_shared<prefs::Writer>(file);
  rig.launch.writer->refuse(notice::damaged_prefs_refusal(file.string()));
  rig.launch.prefs_damaged = prefs::Damaged{file, "syntax error", {"count"}, std::nullopt, "Permission denied"};
  Workbench w = rig.boot();
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->level, notice::Level::warning);
  EXPECT_NE(w.notices->shown->text.find("count went back to its default"), std::string::npos) << w.notices->shown->text;
  EXPECT_NE(w.notices->shown->text.find("gui.prefs.json could not be moved aside"), std::string::npos);
  const Ran saving = run_close(w.update_window(msg::CloseRequested{1}), true);
  ASSERT_TRUE(saving.saved && saving.saved->error);
  w.update_window(*saving.saved);
  EXPECT_FALSE(w.closed);
  ASSERT_TRUE(w.sheets->close_prompt && w.sheets->close_prompt->error);
  EXPECT_NE(w.sheets->close_prompt->error->find(file.string()), std::string::npos) << *w.sheets->close_prompt->error;
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"count\":-1");

  Rig moved;
  moved.launch.prefs_damaged = prefs::Damaged{file, "syntax error", {}, f.dir / "gui.prefs.json.damaged-20261231-141500", {}};
  Workbench m = moved.boot();
  ASSERT_TRUE(m.notices->shown);
  EXPECT_EQ(m.notices->shown->text,
            "Damaged preferences kept as gui.prefs.json.damaged-20261231-141500: every setting went back to its default");
}

TEST(Closing, TheWindowOfACameraRecordingToAFileAsksFirst) {
  Folder f;
  Rig rig;
  rig.launch.writer = std::make_shared<prefs::Writer>(f.dir / "gui.prefs.json");
  rig.stub->connect("sim:0", true);
  rig.stub->state.cameras[0].forwarding = "rec-1";
  rig.stub->state.cameras[0].recording_path = (f.dir / "clip.mp4").string();
  Workbench w = rig.boot();
  w.update_window(msg::CloseRequested{1});
  ASSERT_TRUE(w.sheets->close_prompt);
  EXPECT_FALSE(w.sheets->close_prompt->error);
  EXPECT_FALSE(w.closed);
  ASSERT_TRUE(close_through(w, w.update_window(sheets_msg(features::sheets::ConfirmClose{}))));
  EXPECT_TRUE(w.closed);
  EXPECT_EQ(load_prefs(f.dir / "gui.prefs.json").window, Inside::save_prefs(w).window);
}

// The close button over a sheet closes the sheet and leaves the window;
// pressed again with nothing in front, it starts the close, whose final
// save sends the assistant settings' unconfirmed saves again and wipes the
// typed key.
TEST(Closing, TheCloseButtonClosesTheSheetInFrontFirst) {
  Folder f;
  Rig rig;
  rig.launch.writer = std::make_shared<prefs::Writer>(f.dir / "gui.prefs.json");
  Workbench w = rig.boot();
  w.update_window(guide_message(features::guide_sheet::ShowGuide{true}));
  ASSERT_EQ(front_sheet(w), SheetKind::quick_guide);
  EXPECT_FALSE(run_close(w.update_window(msg::CloseRequested{1}), false).saved);
  EXPECT_FALSE(front_sheet(w)) << "the guide closed";
  EXPECT_EQ(w.closing, host::Closing::no);
  EXPECT_FALSE(w.closed);

  auto& assistant = w.assistant->settings;
  const auto provider = features::assistant::settings::ProviderId::at(2);
  assistant.saving[provider] = {};
  assistant.key = sys::SharedSecret("sk-typed");
  const Ran ran = run_close(w.update_window(msg::CloseRequested{1}), true);
  ASSERT_TRUE(ran.saved);
  EXPECT_EQ(ran.saved->error, "The assistant settings writer stopped. Reopen Settings and retry saving before quitting.")
      << "no worker runs to save the entry";
  EXPECT_TRUE(assistant.saving.count(provider)) << "kept until a worker confirms it";
  EXPECT_TRUE(assistant.key.empty());
  w.update_window(*ran.saved);
  EXPECT_FALSE(w.closed);
  ASSERT_TRUE(w.sheets->close_prompt && w.sheets->close_prompt->error);

  // Nothing left unsaved: the save closes the window.
  assistant.saving.clear();
  ASSERT_TRUE(close_through(w, w.update_window(sheets_msg(features::sheets::ConfirmClose{}))));
  EXPECT_TRUE(w.closed);
}

// ---- the tick ----

// The desktop's contrast and motion settings are read again every 2 s, so
// a change while the window runs takes effect; a camera's problem shows
// once it lasted 250 ms and goes when its frames come again.
TEST(Tick, DisplaySettingsAreReadAgainAndAProblemWaitsAQuarterSecond) {
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  const auto tick = [&] { rig.tick(w).run(shell, [](Message) {}); };
  const DisplayFlags before = display_flags();
  tick();
  shell.prefs.increase_contrast = shell.prefs.reduce_motion = true;
  rig.clock += 1s;
  tick();
  EXPECT_FALSE(display_flags().increase_contrast) << "read at most every 2 s";
  rig.clock += 1s;
  tick();
  EXPECT_TRUE(display_flags().increase_contrast);
  EXPECT_TRUE(motion(w).reduce_motion);
  display_flags() = before;

  const auto problem = [&] {
    return features::copied_and_dismissed::camera_problem(*w.copied_and_dismissed, w.snapshot.cameras, "sim:0");
  };
  rig.stub->state.cameras[0].last_error = "Stream lost; reconnecting";
  tick();
  EXPECT_FALSE(problem()) << "not at once";
  rig.clock += 250ms;
  tick();
  EXPECT_EQ(problem(), "Stream lost; reconnecting");
  rig.stub->state.cameras[0].frames += 1;
  tick();
  EXPECT_FALSE(problem()) << "frames came again";
}

// A covered or minimised window: it is asked when it loses the focus and on
// each tick while it has none; covered, it waits for no frames; shown again
// or focused, it waits for them again.
TEST(Tick, ACoveredWindowWaitsForNoFramesUntilItShowsAgain) {
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  rig.tick(w);
  const WindowId id = shell.open_window({});
  ASSERT_EQ(id, w.window);
  const auto occlusion = [&](const Task& t) {
    std::optional<msg::OcclusionChanged> got;
    t.run(shell, [&](Message m) {
      if (const auto* o = unwrapped(m).get<msg::OcclusionChanged>()) got = *o;
    });
    return got;
  };
  const auto tick = [&] {
    rig.clock += 250ms;
    return rig.tick(w);
  };
  ASSERT_TRUE(w.frame_watcher());
  shell.window(id)->occluded = true;
  auto said = occlusion(w.update_window(msg::WindowUnfocused{id}));
  ASSERT_TRUE(said && said->occluded == true) << "asked as it lost the focus";
  w.update_window(*said);
  EXPECT_TRUE(w.layout->window_hidden);
  EXPECT_FALSE(w.frame_watcher()) << "no frames waited for while covered";
  // Still covered: the tick asks, and hears nothing new.
  EXPECT_FALSE(occlusion(tick()));
  shell.window(id)->occluded = false;
  said = occlusion(tick());
  ASSERT_TRUE(said && said->occluded == false);
  w.update_window(*said);
  EXPECT_FALSE(w.layout->window_hidden);
  EXPECT_TRUE(w.frame_watcher());
  // Covered again, then focused: in front again.
  w.update_window(msg::OcclusionChanged{true});
  EXPECT_FALSE(w.frame_watcher());
  w.update_window(msg::WindowFocused{id});
  EXPECT_FALSE(w.layout->window_hidden);
  EXPECT_TRUE(w.frame_watcher());
  // A focused window that shows is not asked on every tick.
  shell.window(id)->occluded = true;
  EXPECT_FALSE(occlusion(tick()));
}

// ---- other clients of the session ----

// The command line starting, stopping or working a camera shows in the
// window's strip as the window's own operations do; the window's own
// records and finished ones do not.
TEST(Busy, AnotherSessionClientsOperationShowsAsBusy) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();
  rig.tick(w);
  const auto busy_with = [&](session::Op operation, std::optional<std::string> feature, std::string actor,
                             session::activity::ActivityState state) {
    rig.only_activity(w, operation, "sim:0", std::move(actor), state, std::move(feature));
    const auto strip = Inside::strip_context(w);
    struct Shown {
      bool starting, stopping, camera_busy, switching_auto;
    };
    return Shown{strip.starting, strip.stopping, strip.camera_busy, strip.switching_auto};
  };
  using S = session::activity::ActivityState;
  auto c = busy_with(session::op_of<session::Start>, std::nullopt, "cli:42", S::running);
  EXPECT_TRUE(c.starting);
  EXPECT_FALSE(c.stopping);
  EXPECT_TRUE(c.camera_busy);
  c = busy_with(session::op_of<session::Execute>, "AcquisitionStop", "cli:42", S::queued);
  EXPECT_TRUE(c.stopping);
  EXPECT_FALSE(c.starting);
  c = busy_with(session::op_of<session::Manual>, std::nullopt, "cli:42", S::running);
  EXPECT_TRUE(c.switching_auto);
  c = busy_with(session::op_of<session::Start>, std::nullopt, w.actor.id, S::running);
  EXPECT_FALSE(c.starting) << "the window's own record";
  EXPECT_FALSE(c.camera_busy);
  c = busy_with(session::op_of<session::Start>, std::nullopt, "cli:42", S::succeeded);
  EXPECT_FALSE(c.starting) << "finished";
  EXPECT_FALSE(c.camera_busy);
}

// Another client stopping the camera's stream (the command line, another
// window) holds the lock banner's Stop back as the window's own stop does;
// once that stop is over, the Stop sends one again.
TEST(Busy, AnotherClientsStopHoldsTheLockBannersStopBack) {
  auto saved = Rig::quiet_defaults();
  saved.inspector_open = true;
  Rig rig(saved);
  rig.stub->connect("sim:0", true);
  genicam::FeatureInfo width;
  width.name = "Width";
  width.kind = "Integer";
  width.value = 640;
  width.writable = true;
  rig.stub->state.cameras[0].features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{width});
  Workbench w = rig.boot();
  rig.tick(w);
  rig.clock += 1s;
  rig.tick(w);
  w.features_column->open_categories = {"Image"};
  struct Pressed {
    bool found = false, disabled = false;
    std::vector<Message> sent;
  };
  const auto press_stop = [&] {
    Drawn d(w, Inside::features_column_view(w, Palette::from(w.theme(w.window))), {284, 700});
    Pressed p;
    for (const auto& n : d.nodes())
      if (n.label == "Stop the stream" && n.role == platform::Role::button) {
        p = {true, n.disabled, d.press(n)};
        break;
      }
    return p;
  };
  using S = session::activity::ActivityState;
  struct Case {
    const char* what;
    session::Op operation;
    std::optional<std::string> feature;
    S state;
  };
  for (const auto& c : {Case{"its stop command running", session::op_of<session::Execute>, "AcquisitionStop", S::running},
                        Case{"its stop queued", session::op_of<session::Stop>, std::nullopt, S::queued}}) {
    SCOPED_TRACE(c.what);
    rig.only_activity(w, c.operation, "sim:0", "cli:42", c.state, c.feature);
    const Pressed held = press_stop();
    ASSERT_TRUE(held.found) << "the lock banner's Stop";
    EXPECT_TRUE(held.disabled);
    EXPECT_TRUE(held.sent.empty());
  }
  const auto before = rig.stub->sent.size();
  rig.only_activity(w, session::op_of<session::Stop>, "sim:0", "cli:42", S::succeeded);
  const Pressed free = press_stop();
  ASSERT_TRUE(free.found);
  EXPECT_FALSE(free.disabled) << "the other client's stop is over";
  ASSERT_EQ(free.sent.size(), 1u);
  w.update_window(free.sent.front());
  ASSERT_EQ(rig.stub->sent.size(), before + 1);
  EXPECT_EQ(rig.stub->sent.back().op, "stop");
}

// ---- the Features column: writes, their errors, and undo ----

genicam::FeatureInfo feature(std::string name, std::string kind, json::Value value) {
  genicam::FeatureInfo f;
  f.name = f.display_name = std::move(name);
  f.kind = std::move(kind);
  f.value = std::move(value);
  f.writable = true;
  f.description = "what " + f.name + " does";
  return f;
}

struct FeatureRig : Rig {
  Workbench w;
  FeatureRig() : w(start()) {}
  Workbench start() {
    stub->connect("sim:0", false);
    auto gain = feature("Gain", "Float", 10.0);
    gain.min = 0;
    gain.max = 48;
    gain.unit = "dB";
    stub->state.cameras[0].features = std::make_shared<const std::vector<genicam::FeatureInfo>>(
        std::vector{gain, feature("Width", "Integer", 640), feature("TriggerSoftware", "Command", nullptr)});
    Workbench b = boot();
    tick(b);
    return b;
  }
  Stub::Sent& last() { return stub->sent.back(); }
  // The camera reports a value of its own.
  void camera_value(const std::string& name, json::Value v) {
    auto list = *stub->state.cameras[0].features;
    for (auto& f : list)
      if (f.name == name) f.value = v;
    stub->state.cameras[0].features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
    tick(w);
  }
};

TEST(FeatureWrites, TheWindowsUndoKeysAndStreamToggleReachTheColumn) {
  FeatureRig r;
  r.w.update_window(features_column_msg(features::features_column::FeatureDraft{"Gain", "12"}));
  ASSERT_EQ(r.w.features_column->history.undo.size(), 1u);
  const Task t = r.w.update_window(features_column_msg(features::features_column::Undo{}));
  EXPECT_FALSE(r.w.features_column->feature_drafts.contains("Gain")) << "back to the camera's value";
  EXPECT_FALSE(t.empty()) << "the focus returns to the feature's field";
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Undid Edit Gain");
  // The keyboard's Redo and Undo do the same.
  r.w.update_window(msg::KeyPressed{keys::bindings(keys::Action::redo, keys::linux_platform).front()});
  EXPECT_EQ(r.w.features_column->feature_drafts.at("Gain"), "12");
  r.w.update_window(msg::KeyPressed{keys::Chord{'z', true}});
  EXPECT_FALSE(r.w.features_column->feature_drafts.contains("Gain"));
  r.w.update_window(features_column_msg(features::features_column::Redo{}));
  EXPECT_EQ(r.w.features_column->feature_drafts.at("Gain"), "12");

  // The stream toggle is the column's: its start shows on the stage and strip.
  const auto before = r.stub->sent.size();
  r.w.update_window(features_column_msg(features::features_column::ToggleStreaming{}));
  ASSERT_EQ(r.stub->sent.size(), before + 1);
  EXPECT_EQ(r.last().op, "start");
  EXPECT_TRUE(Inside::stage_model(r.w).command_busy);
  EXPECT_TRUE(Inside::strip_context(r.w).starting);
  EXPECT_TRUE(r.w.poll_facts().needs_quick_poll);
  r.w.update_window(features_column_msg(features::features_column::ToggleStreaming{}));
  EXPECT_EQ(r.stub->sent.size(), before + 1) << "one at a time";
}

// The Features column's model as the window shows it.
features::features_column::PanelModel column_model(const Workbench& w) {
  return features::features_column::model(*w.features_column, Inside::features_column_context(w), {});
}

TEST(FeatureWrites, ACommandAndARefreshThatAnswersAsTheColumnsMessage) {
  FeatureRig r;
  r.w.update_window(features_column_msg(features::features_column::ExecuteFeature{"TriggerSoftware"}));
  EXPECT_EQ(r.last().op, "execute");
  EXPECT_EQ(column_model(r.w).pending.size(), 1u) << "the editor shows the command in flight";

  r.w.update_window(features_column_msg(features::features_column::FeatureDraft{"Gain", "12"}));
  const Task read = r.w.update_window(features_column_msg(features::features_column::RefreshFeatures{}));
  EXPECT_EQ(r.last().op, "features");
  EXPECT_TRUE(r.w.features_column->feature_drafts.empty());
  EXPECT_TRUE(column_model(r.w).refreshing);
  EXPECT_TRUE(Inside::strip_context(r.w).camera_busy);
  // A reply that does not read as the camera's features is the reading's failure.
  r.last().reply.set_value(json::Value("features"));
  auto answer = yielded<msg::FeaturesColumn>(read);
  ASSERT_TRUE(answer);
  r.w.update_window(*answer);
  EXPECT_FALSE(column_model(r.w).refreshing);
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->level, notice::Level::error);
  EXPECT_NE(r.w.notices->shown->text.find("features"), std::string::npos) << r.w.notices->shown->text;
}

// "Refresh" pressed in the Features column: the notice shown goes, and the
// reading's answer is told as every reading of the features is, with what
// it read or why it failed.
TEST(FeatureWrites, ARefreshSaysWhatItRead) {
  struct Case {
    const char* what;
    std::function<void(std::promise<json::Value>&)> answer;
    notice::Level level;
    std::string text;
  };
  const std::vector<Case> cases{
      {"three features read",
       [](std::promise<json::Value>& p) {
         p.set_value(session::reply_value(session::FeaturesReply{
             {feature("Gain", "Float", 10.0), feature("Width", "Integer", 640), feature("Height", "Integer", 480)}}));
       },
       notice::Level::info, "Read 3 features"},
      {"one feature read",
       [](std::promise<json::Value>& p) {
         p.set_value(session::reply_value(session::FeaturesReply{{feature("Gain", "Float", 10.0)}}));
       },
       notice::Level::info, "Read 1 feature"},
      {"the camera is busy", [](std::promise<json::Value>& p) { p.set_exception(std::make_exception_ptr(Error("the camera is busy"))); },
       notice::Level::error, "Could not read the features: the camera is busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FeatureRig r;
    r.w.update_window(msg::MainWindowResized{1280, 840});
    r.clock += std::chrono::seconds(1);  // the inspector has slid in
    r.tick(r.w);
    Inside::show_notice(r.w, "Auto mode on", std::nullopt, notice::Level::info);
    Drawn d(r.w);
    std::optional<Task> read;
    for (const auto& m : d.click("Refresh")) read = r.w.update_window(m);
    ASSERT_TRUE(read) << "the column's Refresh button";
    ASSERT_EQ(r.last().op, "features");
    EXPECT_FALSE(r.w.notices->shown) << "the notice shown before goes";
    c.answer(r.last().reply);
    auto answer = yielded<msg::FeaturesColumn>(*read);
    ASSERT_TRUE(answer);
    r.w.update_window(*answer);
    ASSERT_TRUE(r.w.notices->shown);
    EXPECT_EQ(r.w.notices->shown->text, c.text);
    EXPECT_EQ(r.w.notices->shown->level, c.level);
  }
}

// A tick that finds the session's record and the window as they were
// skips their upkeep; whatever changes after such ticks is still taken in,
// each kind of upkeep by the change that feeds it.
TEST(QuietTicks, EachKindOfChangeAfterQuietTicksIsStillTakenIn) {
  struct Case {
    const char* what;
    std::function<void(FeatureRig&)> change;
    std::function<bool(FeatureRig&)> taken_in;
  };
  const auto camera = [](FeatureRig& r) -> session::CameraSnapshot& { return r.stub->state.cameras[0]; };
  const std::vector<Case> cases{
      {"a value the camera reports (the feature texts)", [](FeatureRig& r) { r.camera_value("Gain", 12.5); },
       [](FeatureRig& r) { return r.w.features_column->feature_base.at("Gain") == "12.5"; }},
      {"a longer list (the feature index)",
       [&](FeatureRig& r) {
         auto list = *camera(r).features;
         list.push_back(feature("Height", "Integer", 480));
         camera(r).features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
       },
       [](FeatureRig& r) { return r.w.features_column->index.feature_count == 4; }},
      {"lost frames", [&](FeatureRig& r) { camera(r).lost = 4; },
       [](FeatureRig& r) { return r.w.stage->losses.at("sim:0").count == 4; }},
      {"a stream starting (its records)",
       [&](FeatureRig& r) {
         camera(r).streaming = true;
         camera(r).fps = 30;
       },
       [](FeatureRig& r) { return r.w.status_strip->rate_histories.contains("sim:0"); }},
      {"automatic control switched on at the camera", [&](FeatureRig& r) { camera(r).auto_ = auto_::AutoStatus{}; },
       [](FeatureRig& r) { return r.w.features_column->mode_anim.target() == 1; }},
      {"the camera leaving (the selection)",
       [](FeatureRig& r) {
         r.stub->state.cameras.clear();
         r.stub->state.active_camera.reset();
       },
       [](FeatureRig& r) { return !r.w.selection; }},
      // The window's own changes, the session's record as it was.
      {"an answer to a balance change (the balance follows the camera again)",
       [&](FeatureRig& r) {
         auto_::AutoStatus status;
         status.balance = 0.3;
         camera(r).auto_ = status;
         r.tick(r.w);
         const Task sent = r.w.update_window(features_column_msg(features::features_column::AutoTargetSet{0.6}));
         r.tick(r.w);
         r.tick(r.w);
         r.last().reply.set_exception(std::make_exception_ptr(Error("refused")));
         // The answer comes back as the column's own message.
         auto answer = yielded<msg::FeaturesColumn>(sent);
         ASSERT_TRUE(answer);
         r.w.update_window(*answer);
       },
       [](FeatureRig& r) { return r.w.features_column->balance_draft == 0.3; }},
      {"a camera the host hands the window",
       [&](FeatureRig& r) {
         auto other = camera(r);
         other.info.id = "sim:1";
         r.stub->state.cameras.push_back(other);
         r.tick(r.w);
         r.tick(r.w);
         r.w.camera_key = "sim:1";
         r.w.refresh_camera_views();
       },
       [](FeatureRig& r) { return r.w.features_column->feature_drafts_camera == "sim:1"; }},
  };
  for (const auto& c : cases) {
    FeatureRig r;
    for (int i = 0; i < 3; ++i) r.tick(r.w);
    c.change(r);
    r.tick(r.w);
    EXPECT_TRUE(c.taken_in(r)) << c.what;
  }
}

TEST(ExposureMode, ASwitchAnswersAsTheColumnsMessageAndAFailureIsSaid) {
  FeatureRig r;
  const auto start = r.stub->sent.size();
  Task sent = r.w.update_window(features_column_msg(features::features_column::SetAuto{true}));
  ASSERT_EQ(r.stub->sent.size(), start + 1);
  EXPECT_EQ(r.last().op, "auto");
  EXPECT_EQ(r.last().camera, "sim:0");
  // The strip shows the switch under way and the camera busy.
  EXPECT_TRUE(Inside::strip_context(r.w).switching_auto);
  EXPECT_TRUE(Inside::strip_context(r.w).camera_busy);
  r.last().reply.set_exception(std::make_exception_ptr(Error("camera sim:0 refused automatic control")));
  auto answer = yielded<msg::FeaturesColumn>(sent);
  ASSERT_TRUE(answer);
  r.w.update_window(*answer);
  EXPECT_FALSE(Inside::strip_context(r.w).switching_auto);
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->level, notice::Level::error);
  EXPECT_EQ(r.w.notices->shown->text, "Could not turn on auto mode: camera sim:0 refused automatic control");

  // The shortcut sends the same switch; a refusal to queue it is said at once.
  r.stub->refuse = "the camera queue is full";
  r.w.update_window(msg::MenuCommand{0, static_cast<std::uint8_t>(keys::Action::toggle_auto)});
  EXPECT_EQ(r.stub->sent.size(), start + 1);
  EXPECT_EQ(r.w.notices->shown->text, "Could not turn on auto mode: the camera queue is full");
}

// A drag of the auto exposure balance is one undoable change once it is
// let go; undoing it sends the camera the balance it had, and a balance
// changed on a camera no longer selected is refused.
TEST(ExposureMode, ABalanceChangeIsUndoneOnItsCamera) {
  FeatureRig r;
  auto_::AutoStatus status;
  status.balance = 0.3;
  r.stub->state.cameras[0].auto_ = status;
  r.tick(r.w);
  auto& h = r.w.features_column->history;
  const auto entries = h.undo.size();
  const auto balance_sent = [&r] { return std::get<session::Auto>(r.last().fields).balance; };
  for (const double at : {0.4, 0.5, 0.6}) r.w.update_window(features_column_msg(features::features_column::AutoTargetDrag{at}));
  EXPECT_EQ(h.undo.size(), entries) << "nothing is recorded while dragging";
  Task sent = r.w.update_window(features_column_msg(features::features_column::AutoTargetRelease{}));
  ASSERT_EQ(h.undo.size(), entries + 1);
  EXPECT_EQ(h.undo.back().label, "Change auto exposure balance");
  ASSERT_EQ(r.last().op, "auto");
  EXPECT_EQ(balance_sent(), 0.6);
  // The camera takes it.
  r.last().reply.set_value(json::Value::object());
  auto answer = yielded<msg::FeaturesColumn>(sent);
  ASSERT_TRUE(answer);
  r.w.update_window(*answer);
  status.balance = 0.6;
  r.stub->state.cameras[0].auto_ = status;
  r.tick(r.w);

  std::vector<menus::Pending> awaited;
  EXPECT_EQ(Inside::menus_window(r.w, awaited).undo_label, "Change auto exposure balance");
  const Task undone = r.w.update_window(msg::KeyPressed{keys::bindings(keys::Action::undo, keys::linux_platform).front()});
  ASSERT_EQ(r.last().op, "auto");
  EXPECT_EQ(balance_sent(), 0.3) << "the balance it had before the drag";
  EXPECT_EQ(r.w.notices->shown->text, "Undid Change auto exposure balance");
  ASSERT_EQ(h.redo.size(), 1u);

  // Redone with another camera selected: refused, the entry kept.
  r.last().reply.set_value(json::Value::object());
  auto restored = yielded<msg::FeaturesColumn>(undone);
  ASSERT_TRUE(restored);
  r.w.update_window(*restored);
  r.tick(r.w);
  auto other = r.stub->state.cameras[0];
  other.info.id = "sim:1";
  r.stub->state.cameras.push_back(other);
  r.tick(r.w);
  r.w.camera_key = "sim:1";
  r.w.refresh_camera_views();
  r.tick(r.w);
  const auto sends = r.stub->sent.size();
  r.w.update_window(msg::KeyPressed{keys::bindings(keys::Action::redo, keys::linux_platform).front()});
  EXPECT_EQ(r.stub->sent.size(), sends) << "nothing is sent to the other camera";
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Could not redo Change auto exposure balance");
  EXPECT_EQ(h.redo.size(), 1u);
}

// The strip's auto button tells a switch of auto mode from a change of its
// balance, and neither from a reading of the camera's features.
TEST(ExposureMode, TheAutoButtonSaysWhichChangeIsUnderWay) {
  FeatureRig r;
  auto_::AutoStatus status;
  status.balance = 0.3;
  r.stub->state.cameras[0].auto_ = status;
  r.tick(r.w);
  const auto busy = [&r] {
    return features::status_strip::model(*r.w.status_strip, Inside::strip_context(r.w)).auto_busy;
  };
  ASSERT_FALSE(busy());

  const Task read = r.w.update_window(features_column_msg(features::features_column::RefreshFeatures{}));
  ASSERT_EQ(r.last().op, "features");
  EXPECT_FALSE(busy()) << "reading the features switches nothing";
  EXPECT_FALSE(Inside::strip_context(r.w).switching_auto);
  // The reading ends (here refused); a balance change waits for it.
  r.last().reply.set_exception(std::make_exception_ptr(Error("the camera is busy")));
  auto answer = yielded<msg::FeaturesColumn>(read);
  ASSERT_TRUE(answer);
  r.w.update_window(*answer);

  r.w.update_window(features_column_msg(features::features_column::AutoTargetSet{0.6}));
  ASSERT_EQ(r.last().op, "auto");
  EXPECT_EQ(busy(), "Updating auto balance\u2026");
  EXPECT_FALSE(Inside::strip_context(r.w).switching_auto);

  r.w.update_window(features_column_msg(features::features_column::SetAuto{false}));
  EXPECT_EQ(r.last().op, "auto") << "nothing more is sent while the balance is written";
}

// ---- the capture flash over the picture ----

struct PictureRig : Rig {
  Workbench w;
  PictureRig(camera_profile::CameraKind kind = camera_profile::CameraKind::area_scan) : w(start(kind)) {}
  Workbench start(camera_profile::CameraKind kind) {
    stub->connect("sim:0", true);
    stub->state.cameras[0].info.profile.kind = kind;
    frame(1);
    Workbench b = boot();
    b.update_window(msg::MainWindowResized{900, 700});
    b.update_window(stage_msg(features::stage::FrameReady{}));
    tick(b);
    return b;
  }
  // A new frame: a ramp, so it has a level and edges.
  void frame(std::uint64_t id) {
    types::Frame f;
    f.width = 64;
    f.height = 48;
    f.frame_id = id;
    f.pixel_format = frame::pfnc::Mono8;
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x) f.data.push_back(static_cast<std::uint8_t>((x * 4 + y * id) % 256));
    stub->frame = session::LatestFrame{id, types::share(std::move(f)), std::nullopt};
  }
};

TEST(PictureTools, ACaptureThatSavedFilesFlashesItsCamerasPicture) {
  PictureRig r;
  Task capture = r.w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  ASSERT_EQ(r.stub->sent.back().op, "capture");
  r.stub->sent.back().reply.set_value(capture_reply({"capture-0001.png"}));
  ASSERT_TRUE(panel_answered(r.w, capture));
  auto m = Inside::stage_model(r.w);
  ASSERT_TRUE(m.flash);
  EXPECT_FLOAT_EQ(m.flash->intensity, 1);
  EXPECT_EQ(m.flash->image_size.width, 64);
  EXPECT_TRUE(r.w.animating());
  r.clock += 1s;
  r.tick(r.w);
  EXPECT_FALSE(Inside::stage_model(r.w).flash) << "the flash is over";

  // A capture that saved nothing does not flash.
  capture = r.w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  r.stub->sent.back().reply.set_value(capture_reply({}));
  ASSERT_TRUE(panel_answered(r.w, capture));
  EXPECT_FALSE(Inside::stage_model(r.w).flash);
}

TEST(FeatureWrites, OpenSectionsComeFromThePreferencesAndGoBackSorted) {
  auto p = prefs::Prefs::defaults();
  p.open_sections = {"storage", "features:Image", "camera-details", "features:Nonsense", "bogus"};
  Rig rig(p);
  Workbench w = rig.boot();
  EXPECT_EQ(w.features_column->open_categories, (std::set<std::string>{"Image"})) << "only known categories open";
  EXPECT_TRUE(w.features_column->camera_details_open);
  EXPECT_TRUE(w.panel_sections.storage_open);
  w.update_window(features_column_msg(features::features_column::ToggleCategory{"Image"}));
  w.update_window(features_column_msg(features::features_column::ToggleCategory{"Device"}));
  // The panels' words stay; unknown ones are not kept.
  EXPECT_EQ(Inside::save_prefs(w).open_sections,
            (std::vector<std::string>{"camera-details", "features:Device", "storage"}));
}

// The Video tab shows the storage limits when video goes to a file: a
// recording running, or "Record to file" chosen with a file output; never a
// forwarding, nor a stream address typed for a recording.
TEST(VideoTab, TheStorageLimitsShowWhenVideoGoesToAFile) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  rig.launch.prefs->tab = prefs::Tab::forward;
  Workbench w = rig.boot();
  rig.clock += 1s;
  rig.tick(w);
  const auto storage = [&w] { return Drawn(w).shows("Storage & retention"); };
  EXPECT_TRUE(storage()) << "Record to file, to the default file pattern";
  w.update_window(video_panel_msg(features::video_panel::ChooseRecordingDestination{1}));
  EXPECT_FALSE(storage()) << "Forward to URL";
  w.update_window(video_panel_msg(features::video_panel::ChooseRecordingDestination{0}));
  w.update_window(video_panel_msg(features::video_panel::OutputEdited{"rtsp://127.0.0.1:8554/live"}));
  EXPECT_FALSE(storage()) << "a stream address typed";
  struct Case {
    const char* forwarding;
    bool shown;
  };
  for (const auto& c : {Case{"/tmp/a.mp4", true}, Case{"rtsp://127.0.0.1:8554/live", false}}) {
    rig.stub->state.cameras[0].forwarding = c.forwarding;
    w.update_window(msg::SessionChanged{});
    EXPECT_EQ(storage(), c.shown) << "running to " << c.forwarding;
  }
}

// An output that names a tag nobody filled in says so in the panel, and
// "Fill in {}" opens the tags card with the focus in that tag's field.
TEST(CapturePanel, FillInTakesThePersonToTheMissingTagsField) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  rig.clock += 1s;
  rig.tick(w);
  // The panels slide in once the camera shows.
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  w.update_window(capture_panel_msg(features::capture_panel::OutputEdited{"/tmp/c/{tag:lot}/{seq}.png"}));
  ASSERT_TRUE(Drawn(w).shows("Fill in Lot in Capture tags to choose the folder"));
  ASSERT_FALSE(w.panel_sections.capture_tags_open);
  const auto sent = Drawn(w).click("Fill in Lot");
  ASSERT_EQ(sent.size(), 1u);
  const Task fill = w.update_window(sent[0]);
  EXPECT_TRUE(w.panel_sections.capture_tags_open);
  Drawn open(w);
  for (const auto& o : fill.operations()) {
    auto op = o.make();
    open.root->operate(open.tree, open.node, *op, *open.ctx);
  }
  struct Focused final : Operation {
    std::optional<WidgetId> id;
    void focusable(std::optional<WidgetId> at, const Rect&, Focusable& f) override {
      if (f.is_focused()) id = at;
    }
  } focused;
  open.root->operate(open.tree, open.node, focused, *open.ctx);
  EXPECT_EQ(focused.id, ui::named_id("capture-tag-lot"));
  w.update_window(msg::DatasetCards{features::dataset_cards::CaptureTagText{"A7", 4}});
  EXPECT_FALSE(Drawn(w).shows("Fill in Lot")) << "filled in, the help goes";
}

TEST(CapturePanel, TypedFieldsAreKeptAndAnInvalidOneHoldsTheCaptureBack) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  const std::size_t before = rig.stub->sent.size();
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::timeout, "abc"}));
  EXPECT_EQ(w.capture_panel->typed.at(Num::timeout), "abc");
  EXPECT_EQ(w.prefs.timeout_ms, 5000u) << "an invalid text leaves the value";
  EXPECT_EQ(capture::command_problem(Inside::capture_model(w)), "Enter a whole timeout from 1 to 60,000 ms.");
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  EXPECT_EQ(rig.stub->sent.size(), before) << "no capture while a field is invalid";
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::timeout, "250"}));
  EXPECT_EQ(w.prefs.timeout_ms, 250u);
  EXPECT_FALSE(w.capture_panel->typed.contains(Num::timeout));
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::count, " 3"}));
  EXPECT_EQ(w.prefs.count, 3u);
  EXPECT_EQ(w.capture_panel->typed.at(Num::count), " 3") << "a text that reads otherwise than the value is kept";
  w.update_window(capture_panel_msg(features::capture_panel::CaptureFormat{"jpeg"}));
  EXPECT_EQ(w.prefs.format, "jpeg");
  w.update_window(capture_panel_msg(features::capture_panel::CaptureFormat{"gif"}));
  EXPECT_EQ(w.prefs.format, "jpeg") << "a format the engine does not write is ignored";

  // The output comes from the Save-to field; an empty one is refused before sending.
  w.update_window(capture_panel_msg(features::capture_panel::OutputEdited{""}));
  EXPECT_EQ(w.prefs.output, "");
  EXPECT_TRUE(Inside::capture_model(w).output_problem);
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  EXPECT_EQ(rig.stub->sent.size(), before);
  w.update_window(capture_panel_msg(features::capture_panel::OutputEdited{"/tmp/c/{seq}.png"}));
  EXPECT_FALSE(Inside::capture_model(w).output_problem);
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  ASSERT_EQ(rig.stub->sent.size(), before + 1);
  EXPECT_EQ(rig.stub->sent.back().op, "capture");
}

// Choosing a format takes the file name along when its extension named the
// format chosen before ("jpg" and "jpeg" alike, in any case), so the panel's
// next file and the capture sent say what the file holds; a name of the
// person's own (another extension, or none) stays as it is.
TEST(CapturePanel, TheFileNameFollowsTheChosenFormat) {
  const struct {
    const char *format, *output;
    std::vector<std::string> chosen;
    const char* expected;
  } cases[] = {
      {"png", "/tmp/c/{camera}-{seq}.png", {"pgm"}, "/tmp/c/{camera}-{seq}.pgm"},
      {"png", "/tmp/c/{seq}.png", {"jpeg"}, "/tmp/c/{seq}.jpg"},
      {"jpeg", "/tmp/c/{seq}.JPG", {"png"}, "/tmp/c/{seq}.png"},
      {"jpeg", "/tmp/c/{seq}.jpeg", {"jpeg"}, "/tmp/c/{seq}.jpeg"},
      {"png", "/tmp/c/{seq}.png", {"raw", "ppm"}, "/tmp/c/{seq}.ppm"},
      {"png", "/tmp/c/{seq}.tiff", {"jpeg"}, "/tmp/c/{seq}.tiff"},
      {"png", "/tmp/c/{seq}", {"jpeg"}, "/tmp/c/{seq}"},
      {"png", "/tmp/c/{seq}.pgm", {"jpeg"}, "/tmp/c/{seq}.pgm"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.stub->connect("sim:0", true);
    rig.launch.prefs->format = c.format;
    rig.launch.prefs->output = c.output;
    Workbench w = rig.boot();
    for (const auto& f : c.chosen) w.update_window(capture_panel_msg(features::capture_panel::CaptureFormat{f}));
    EXPECT_EQ(w.prefs.output, c.expected) << c.output << " to " << c.chosen.back();
    const std::string extension = std::filesystem::path(c.expected).extension().string();
    EXPECT_TRUE(Inside::capture_model(w).next_file.ends_with(extension))
        << Inside::capture_model(w).next_file << ": the panel's next file";
    const auto before = rig.stub->sent.size();
    w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
    ASSERT_EQ(rig.stub->sent.size(), before + 1);
    const auto& sent = std::get<session::Capture>(rig.stub->sent.back().fields);
    EXPECT_EQ(sent.format, c.chosen.back());
    EXPECT_EQ(sent.output, c.expected);
  }
}

// The format is shared by the windows, the file name each window's own: a
// format chosen in one window takes the other's name along by the same rule.
TEST(Windows, AFormatChosenInOneWindowTakesTheOthersFileNameAlong) {
  Rig rig;
  host::Host<Workbench> host(rig.boot());
  host.windows().emplace(2, Workbench::boot(rig.launch, 2));
  Workbench& one = host.windows().at(1);
  Workbench& two = host.windows().at(2);
  host.update(2, capture_panel_msg(features::capture_panel::OutputEdited{"/data/line-2/{camera}-{seq}.png"}));
  host.update(1, capture_panel_msg(features::capture_panel::CaptureFormat{"pgm"}));
  EXPECT_TRUE(one.prefs.output.ends_with(".pgm")) << one.prefs.output;
  EXPECT_EQ(two.prefs.format, "pgm");
  EXPECT_EQ(two.prefs.output, "/data/line-2/{camera}-{seq}.pgm");
  host.update(2, capture_panel_msg(features::capture_panel::OutputEdited{"/data/line-2/{seq}.tiff"}));
  host.update(1, capture_panel_msg(features::capture_panel::CaptureFormat{"jpeg"}));
  EXPECT_EQ(two.prefs.output, "/data/line-2/{seq}.tiff") << "a name of its own stays";
}

TEST(CapturePanel, ADocumentScannerWaitsTheScanTimeOutAndItsFieldEditsIt) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  session::CameraSnapshot scanner;
  scanner.info.id = "scanner:sane:test:0";
  scanner.info.transport = types::Transport::of("scanner");
  scanner.info.profile.kind = camera_profile::CameraKind::document_scanner;
  rig.stub->state.cameras.push_back(scanner);
  auto p = prefs::Prefs::defaults();
  p.timeout_ms = 5000;
  p.scan_timeout_ms = 120000;
  p.output = "/tmp/s/{seq}.png";
  rig.launch.prefs = p;
  Workbench w = rig.boot();
  rig.clock += 1s;
  rig.tick(w);
  struct Case {
    std::string camera;
    std::uint64_t timeout;
    std::string summary;
  };
  for (const auto& c : {Case{"sim:0", 5000, "5,000 ms timeout"},
                        Case{"scanner:sane:test:0", 120000, "120,000 ms timeout"}}) {
    SCOPED_TRACE(c.camera);
    w.selection = c.camera;
    EXPECT_TRUE(Drawn(w).shows(c.summary)) << "the options card names the time-out the capture waits";
    w.update_window(capture_panel_msg(features::capture_panel::ToggleOptions{}));
    std::optional<std::string> field;
    for (const auto& n : Drawn(w).nodes())
      if (n.label == "Capture timeout") field = n.value;
    EXPECT_EQ(field, std::to_string(c.timeout)) << "and its field shows it";
    w.update_window(capture_panel_msg(features::capture_panel::ToggleOptions{}));
    const std::size_t before = rig.stub->sent.size();
    Task capture = w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
    ASSERT_EQ(rig.stub->sent.size(), before + 1);
    EXPECT_EQ(std::get<session::Capture>(rig.stub->sent.back().fields).timeout_ms, c.timeout);
    EXPECT_EQ(features::capture_panel::schedule_command(Inside::capture_panel_context(w), w.prefs).timeout_ms,
              c.timeout)
        << "a scheduled capture inherits it";
    rig.stub->sent.back().reply.set_value(capture_reply({}));
    ASSERT_TRUE(panel_answered(w, capture));
  }

  // Every camera captured at once waits its own time-out.
  const std::size_t before = rig.stub->sent.size();
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAll{}));
  ASSERT_EQ(rig.stub->sent.size(), before + 2);
  std::map<std::string, std::uint64_t> waits;
  for (auto i = before; i < rig.stub->sent.size(); ++i)
    waits[rig.stub->sent[i].camera.value_or("-")] = std::get<session::Capture>(rig.stub->sent[i].fields).timeout_ms;
  EXPECT_EQ(waits, (std::map<std::string, std::uint64_t>{{"scanner:sane:test:0", 120000}, {"sim:0", 5000}}));

  // The one Timeout field edits the scanner's time-out while a scanner is
  // selected and leaves the other alone.
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::timeout, "30000"}));
  EXPECT_EQ(w.prefs.scan_timeout_ms, 30000u);
  EXPECT_EQ(w.prefs.timeout_ms, 5000u);
  w.selection = "sim:0";
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::timeout, "700"}));
  EXPECT_EQ(w.prefs.timeout_ms, 700u);
  EXPECT_EQ(w.prefs.scan_timeout_ms, 30000u);
}

TEST(CapturePanel, AnswersShowOnTheButtonAndTheSavedSummary) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  // Each capture's answer comes back as the panel's own message, without a tick.
  auto capture = [&](auto answer) {
    Task t = w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
    EXPECT_EQ(capture::button_state(Inside::capture_model(w)).look, capture::Button::saving);
    answer(rig.stub->sent.back().reply);
    EXPECT_TRUE(panel_answered(w, t));
  };
  capture([](auto& reply) { reply.set_exception(std::make_exception_ptr(Error("storage is full\nfree some space"))); });
  EXPECT_EQ(capture::shown_error(Inside::capture_model(w)), "Storage is full");
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);

  capture([](auto& reply) { reply.set_value(capture_reply({"/c/run/a.png", "/c/run/b.png"}, 640, 480)); });
  auto m = Inside::capture_model(w);
  EXPECT_FALSE(capture::shown_error(m)) << "a capture that worked clears the camera's error";
  EXPECT_EQ(capture::button_state(m).look, capture::Button::saved);
  EXPECT_EQ(capture::saved_summary(m, *m.last_save).line, "2 saved this session · PNG 640×480");

  capture([](auto& reply) { reply.set_value(capture_reply({"/c/run/c.png"})); });
  rig.clock += 1700ms;
  rig.tick(w);
  EXPECT_EQ(capture::button_state(Inside::capture_model(w)).look, capture::Button::capture);
  m = Inside::capture_model(w);
  EXPECT_EQ(capture::saved_summary(m, *m.last_save).line, "3 saved this session · PNG");

  // A reply that does not read as a capture's is the capture's failure.
  capture([](auto& reply) { reply.set_value(json::Value{{"files", json::Value::array({"/c/run/d.png"})}}); });
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);
  EXPECT_NE(w.notices->shown->text.find("capture"), std::string::npos) << w.notices->shown->text;
  EXPECT_EQ(Inside::capture_model(w).last_save->path, "/c/run/c.png");
}

TEST(CapturePanel, TheSidePanelHoldsItWhileShown) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  // Open from the first start.
  rig.clock += 1s;
  rig.tick(w);
  EXPECT_TRUE(sidebar_visible(w));
  EXPECT_TRUE(Inside::panel_list(w, Palette::from(w.theme(w.window))));
  w.update_window(capture_panel_msg(features::capture_panel::ToggleOptions{}));
  EXPECT_TRUE(Inside::capture_model(w).options_open);
}

}  // namespace
}  // namespace rudivedava::gui

namespace rudivedava::gui {
namespace {

// The close dialog keeps its texts inside its card at any window size: the
// card is the window less 32, at most 440; its title, body and buttons lie
// in it, the buttons in a row at its right end or, on a card narrower than
// 320, stacked with the closing one first; an error too long for a short
// window scrolls in the body and leaves the buttons in view.
TEST(Closing, TheDialogsTextsStayInsideItsCard) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();
  const auto within = [](const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() + 0.5f &&
           inner.bottom() <= outer.bottom() + 0.5f;
  };
  const std::string body = "This camera is recording. Closing its window disconnects it and stops the recording.";
  std::string long_error = "Could not save the preferences to";
  for (int i = 0; i < 60; ++i) long_error += " /home/ada/.local/state/rudivedava/gui.prefs.json";
  const struct {
    Size window;
    std::optional<std::string> error;
    std::string title, confirm;
    float card;
    bool stacked;
  } cases[] = {
      {{800, 600}, std::nullopt, "Stop Recording?", "Close", 440, false},
      {{400, 600}, std::nullopt, "Stop Recording?", "Close", 368, false},
      {{300, 600}, std::nullopt, "Stop Recording?", "Close", 268, true},
      {{800, 400}, long_error, "Could Not Save Settings", "Retry", 440, false},
  };
  for (const auto& c : cases) {
    w.layout->window_size = c.window;
    w.sheets->close_prompt = features::sheets::ClosePrompt{c.error, 1, false};
    Drawn d(w);
    const auto nodes = d.nodes();
    const auto find = [&](std::string_view label, platform::Role role) -> std::optional<platform::Node> {
      for (const auto& n : nodes)
        if (n.label == label && n.role == role) return n;
      return std::nullopt;
    };
    const auto card = find(c.title, platform::Role::alert_dialog);
    ASSERT_TRUE(card) << c.title;
    EXPECT_EQ(card->bounds.width, c.card) << c.window.width;
    EXPECT_TRUE(within(card->bounds, {0, 0, c.window.width, c.window.height})) << c.window.width;
    const auto title = find(c.title, platform::Role::heading);
    const auto keep = find("Cancel", platform::Role::button);
    const auto confirm = find(c.confirm, platform::Role::button);
    ASSERT_TRUE(title && keep && confirm) << c.window.width;
    for (const auto* n : {&*title, &*keep, &*confirm})
      EXPECT_TRUE(within(n->bounds, card->bounds)) << c.window.width << ": " << n->label;
    if (!c.error) {
      const auto said = find(body, platform::Role::label);
      ASSERT_TRUE(said);
      EXPECT_TRUE(within(said->bounds, card->bounds)) << c.window.width << ": the body runs past the card";
    }
    if (c.stacked) {
      EXPECT_LT(confirm->bounds.y, keep->bounds.y) << "the closing one first";
      EXPECT_EQ(confirm->bounds.width, keep->bounds.width);
    } else {
      EXPECT_EQ(confirm->bounds.y, keep->bounds.y);
      EXPECT_LT(keep->bounds.x, confirm->bounds.x);
      EXPECT_NEAR(confirm->bounds.right(), card->bounds.right() - 24, 0.5f) << "at the card's right end";
    }
  }
  w.sheets->close_prompt.reset();
}

TEST(Closing, TheDialogTakesTheWindowsInputAndReadsTheErrorOnce) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();
  const auto& theme = w.theme(1);
  auto has = [](const std::vector<std::string>& v, std::string_view t) { return std::find(v.begin(), v.end(), t) != v.end(); };
  auto open = texts_of(w.view(1), theme);
  EXPECT_TRUE(has(open, "Capture")) << ::testing::PrintToString(open);

  w.sheets->close_prompt = features::sheets::ClosePrompt{"Could not save settings: the disk is full", 1, false};
  auto asking = texts_of(w.view(1), theme);
  EXPECT_TRUE(has(asking, "Cancel"));
  EXPECT_FALSE(has(asking, "Capture"));  // the content behind takes no part
  // The dialog's own lead is not repeated.
  EXPECT_EQ(std::count_if(asking.begin(), asking.end(),
                          [](const std::string& t) { return t.find("Could not save settings: Could") != std::string::npos; }),
            0);

  // A prompt of another window blocks this one without showing here.
  w.sheets->close_prompt->window = 2;
  auto elsewhere = texts_of(w.view(1), theme);
  EXPECT_FALSE(has(elsewhere, "Cancel"));
  EXPECT_FALSE(has(elsewhere, "Capture"));
  w.sheets->close_prompt.reset();
  w.closing = host::Closing::closing;
  EXPECT_FALSE(has(texts_of(w.view(1), theme), "Capture"));
}

features::video_panel::PanelModel video_model(const Workbench& w) {
  return features::video_panel::model(*w.video_panel, Inside::video_context(w), w.prefs);
}
std::optional<features::video_panel::Running> running_output(const Workbench& w) {
  return features::video_panel::running_output(*w.video_panel, Inside::video_context(w));
}

// The output choice's raised look slides after a change, and the window
// keeps drawing until it is there; a window opens on its choice.
TEST(VideoPanel, TheOutputChoiceSlidesAndTheWindowDrawsUntilItIsThere) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  EXPECT_EQ(video_model(w).output_position, 0.0f);
  // What the window's start set moving comes to rest first.
  rig.clock += 3s;
  w.update_window(msg::DisplayChanged{});
  rig.clock += 1s;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FALSE(w.animating());
  w.update_window(video_panel_msg(features::video_panel::ChooseRecordingDestination{1}));
  EXPECT_TRUE(w.animating()) << "the look is on its way";
  rig.clock += 90ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_FLOAT_EQ(*video_model(w).output_position, 0.875f);
  rig.clock += 90ms;
  w.update_window(msg::DisplayChanged{});
  EXPECT_EQ(video_model(w).output_position, 1.0f);
  EXPECT_FALSE(w.animating());

  Rig streaming;
  streaming.launch.prefs->forward_output = "rtsp://cam.local:8554/live";
  Workbench opened = streaming.boot();
  EXPECT_EQ(video_model(opened).output_position, 1.0f);
  EXPECT_FALSE(is_animating(opened.video_panel->output_anim, opened.now, {})) << "no slide at start";
}

TEST(VideoPanel, TheOutputChoiceKeepsEachOutputAndTheStartSendsItAsIs) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  auto edit = [&](std::string t) {
    w.update_window(video_panel_msg(features::video_panel::OutputEdited{std::move(t)}));
  };
  const std::string file = w.prefs.forward_output;
  EXPECT_FALSE(video_model(w).forward_mode);
  w.update_window(video_panel_msg(features::video_panel::ChooseRecordingDestination{1}));
  EXPECT_TRUE(w.video_panel->forward_chosen);
  EXPECT_EQ(w.prefs.forward_output, "") << "no stream address kept yet";
  EXPECT_EQ(features::video_panel::status_line(video_model(w)), "Enter a stream URL to forward to.");
  edit("rtsp://user:secret@cam.local:8554/live");
  w.update_window(video_panel_msg(features::video_panel::ChooseRecordingDestination{0}));
  EXPECT_EQ(w.prefs.forward_output, file) << "the file template comes back";
  w.update_window(video_panel_msg(features::video_panel::ChooseRecordingDestination{1}));
  EXPECT_EQ(w.prefs.forward_output, "rtsp://user:secret@cam.local:8554/live") << "and so does the address";

  const std::size_t before = rig.stub->sent.size();
  w.update_window(video_panel_msg(features::video_panel::StartRecording{}));
  ASSERT_EQ(rig.stub->sent.size(), before + 1);
  EXPECT_EQ(rig.stub->sent.back().op, "forward");
  EXPECT_EQ(std::get<session::Forward>(rig.stub->sent.back().fields).output, "rtsp://user:secret@cam.local:8554/live")
      << "the panel forwards to the address, not to a file";
  EXPECT_EQ(features::video_panel::start_label(video_model(w)), "Starting…");
  w.update_window(video_panel_msg(features::video_panel::StartRecording{}));
  EXPECT_EQ(rig.stub->sent.size(), before + 1) << "nothing more while it starts";
}

// A window over one connected camera with discovery answered, and how its
// next tick reads the session, no frame having come for a while.
struct IdleProbe {
  Rig rig;
  Workbench w;
  IdleProbe() : w((rig.stub->connect("sim:0", true), rig.boot())) {
    rig.stub->sent.front().reply.set_value(json::Value::object());
    const auto discovered = yielded<msg::Discovery>(rig.tick(w));
    EXPECT_TRUE(discovered);
    if (discovered) w.update_window(*discovered);
  }
  std::optional<session::SnapshotRead> read_by_tick() {
    w.stage->last_frame_seen = rig.clock - 1s;
    rig.clock += 100ms;
    rig.tick(w);
    return rig.stub->last_read;
  }
};

// An idle tick reads the session quietly; one with a recording's start or
// stop unanswered reads as a client, so that the session's refresh stays
// fast and the recording shows as soon as it runs.
TEST(VideoPanel, ARecordingUnderWayKeepsTheTickFromBeingIdle) {
  IdleProbe p;
  auto& w = p.w;
  auto& rig = p.rig;
  ASSERT_EQ(p.read_by_tick(), session::SnapshotRead::quiet) << "nothing is under way";
  w.update_window(video_panel_msg(features::video_panel::StartRecording{}));
  ASSERT_EQ(rig.stub->sent.back().op, "forward");
  EXPECT_EQ(p.read_by_tick(), session::SnapshotRead::client_read);
}

// Any feature waiting for an answer keeps the tick from being idle, as the
// video panel does; with nothing waiting it reads quietly.
TEST(WorkbenchFeatureStates, AFeatureThatWaitsKeepsTheTickFromBeingIdle) {
  struct Case {
    const char* what;
    std::function<void(Workbench&)> wait;
  };
  const std::vector<Case> cases{
      {"the analytics tab loads", [](Workbench& w) { w.analytics_sheet->pending = true; }},
      {"a setup is being restored", [](Workbench& w) { w.setups->sent.restoring = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IdleProbe p;
    ASSERT_EQ(p.read_by_tick(), session::SnapshotRead::quiet) << "nothing waits";
    c.wait(p.w);
    EXPECT_EQ(p.read_by_tick(), session::SnapshotRead::client_read);
  }
}

// Work that waits on something else than the session (the credential
// store, the network, the resource monitor, the person's approval) leaves
// the tick reading quietly: the session's pace is not what it waits for.
TEST(WorkbenchFeatureStates, WorkThatWaitsElsewhereLeavesTheTickIdle) {
  const std::vector<std::pair<const char*, std::function<void(Workbench&)>>> cases{
      {"the credential worker runs", [](Workbench& w) { w.settings->busy = true; }},
      {"a resource limit is being saved", [](Workbench& w) { w.resources->applying = true; }},
      {"an update check runs", [](Workbench& w) { w.update_checks->checking = true; }},
      {"the saved sign-ins are read", [](Workbench& w) { w.sign_in->loading = true; }},
      {"an assistant task works", [](Workbench& w) { w.assistant->task_sheet.busy = true; }},
  };
  for (const auto& [what, wait] : cases) {
    SCOPED_TRACE(what);
    IdleProbe p;
    wait(p.w);
    EXPECT_EQ(p.read_by_tick(), session::SnapshotRead::quiet);
  }
}

TEST(VideoPanel, FieldProblemsHoldTheStartBack) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  const std::size_t before = rig.stub->sent.size();
  w.update_window(video_panel_msg(features::video_panel::VideoCodec{"h265"}));
  w.update_window(video_panel_msg(features::video_panel::ForwardEncoderText{"libx264"}));
  auto m = video_model(w);
  ASSERT_TRUE(m.encoder_problem);
  EXPECT_NE(m.encoder_problem->find("libx264 encodes h264"), std::string::npos) << *m.encoder_problem;
  EXPECT_TRUE(features::video_panel::settings_open(m));
  w.update_window(video_panel_msg(features::video_panel::StartRecording{}));
  EXPECT_EQ(rig.stub->sent.size(), before);
  w.update_window(video_panel_msg(features::video_panel::ForwardEncoderText{" auto"}));
  w.update_window(video_panel_msg(features::video_panel::ForwardBitrateText{"fast"}));
  EXPECT_TRUE(video_model(w).bitrate_problem);
  w.update_window(video_panel_msg(features::video_panel::ForwardBitrateText{"8M"}));
  w.update_window(video_panel_msg(features::video_panel::NumberText{Num::fps, "abc"}));
  EXPECT_EQ(w.prefs.forward_fps, 30) << "an invalid rate leaves the value";
  EXPECT_EQ(features::video_panel::status_line(video_model(w)), "Enter a frame rate from 0.1 to 240 fps.");
  w.update_window(video_panel_msg(features::video_panel::NumberText{Num::fps, "25"}));
  w.update_window(video_panel_msg(features::video_panel::NumberText{Num::file_mib, "64"}));
  EXPECT_FALSE(w.video_panel->typed.contains(Num::fps));
  w.update_window(video_panel_msg(features::video_panel::StartRecording{}));
  ASSERT_EQ(rig.stub->sent.size(), before + 1);
  const auto& f = std::get<session::Forward>(rig.stub->sent.back().fields);
  EXPECT_EQ(f.codec, "h265");
  EXPECT_EQ(f.encoder, "auto");
  EXPECT_EQ(f.bitrate, "8M");
  EXPECT_EQ(f.fps, 25);
  EXPECT_EQ(f.max_file_bytes, 64u << 20);
}

TEST(VideoPanel, ARunningRecordingShowsItsCardAndStopsOnce) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  auto& c = rig.stub->state.cameras[0];
  c.forwarding = "/home/u/Rudivedava/2026-12-28/sim-0001.mp4";
  c.recording_path = c.forwarding;
  c.forwarding_progress = media::ForwardingProgress{.id = "f1", .written = 90, .dropped = 2};
  Workbench w = rig.boot();
  rig.tick(w);
  auto running = running_output(w);
  ASSERT_TRUE(running);
  EXPECT_TRUE(running->recording);
  EXPECT_EQ(running->folder, "/home/u/Rudivedava/2026-12-28");
  EXPECT_EQ(features::video_panel::progress_text(*running), std::pair(std::string("90 written · 2 dropped"), true));
  const std::size_t before = rig.stub->sent.size();
  Task stop = w.update_window(video_panel_msg(features::video_panel::StopRecording{}));
  w.update_window(video_panel_msg(features::video_panel::StopRecording{}));
  ASSERT_EQ(rig.stub->sent.size(), before + 1);
  EXPECT_EQ(rig.stub->sent.back().op, "stop_forward");
  EXPECT_TRUE(running_output(w)->stopping);

  // The answer comes back as the panel's own message, without a tick; one
  // that does not read is the stop's failure, said as an error.
  rig.stub->sent.back().reply.set_value(json::Value("stopped"));
  auto answer = yielded<msg::VideoPanel>(stop);
  ASSERT_TRUE(answer);
  w.update_window(*answer);
  EXPECT_FALSE(running_output(w)->stopping);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);
  EXPECT_NE(w.notices->shown->text.find("stop_forward"), std::string::npos) << w.notices->shown->text;

  // A stop that worked: its file's number is taken.
  stop = w.update_window(video_panel_msg(features::video_panel::StopRecording{}));
  rig.stub->sent.back().reply.set_value(json::Value{{"forwarding", nullptr}, {"stats", nullptr}});
  const auto generation = w.capture_panel->numbers.generation;
  answer = yielded<msg::VideoPanel>(stop);
  ASSERT_TRUE(answer);
  w.update_window(*answer);
  EXPECT_FALSE(running_output(w)->stopping);
  EXPECT_NE(w.capture_panel->numbers.generation, generation) << "the recording's number is used";
}

TEST(StatusStrip, TheWindowButtonsFollowThePictureAndTheFeaturesColumn) {
  Rig rig;
  rig.launch.prefs->inspector_open = false;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  const auto strip = [&w] { return features::status_strip::model(*w.status_strip, Inside::strip_context(w)); };
  EXPECT_FALSE(strip().picture) << "no picture yet: no Image only";
  types::Frame f;
  f.width = 64;
  f.height = 48;
  f.pixel_format = frame::pfnc::Mono8;
  f.data.assign(64 * 48, 10);
  rig.stub->frame = session::LatestFrame{1, types::share(std::move(f)), std::nullopt};
  w.update_window(stage_msg(features::stage::FrameReady{}));
  EXPECT_TRUE(strip().picture);
  EXPECT_FALSE(strip().inspector_shown);
  w.update_window(layout_msg(features::layout::ShowInspector{}));
  EXPECT_TRUE(strip().inspector_shown) << "the features icon in the text colour";
  w.update_window(layout_msg(features::layout::ToggleImageOnly{}));
  EXPECT_FALSE(strip().inspector_shown) << "image only hides the column";
  w.update_window(layout_msg(features::layout::ToggleImageOnly{}));
  w.update_window(layout_msg(features::layout::ShowInspector{}));
  EXPECT_FALSE(strip().inspector_shown);
}

TEST(StatusStrip, TheTickKeepsEachStreamsRecordsAndTheHealthFollows) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  auto& c = rig.stub->state.cameras[0];
  c.fps = 10;
  c.frames = 1;
  Workbench w = rig.boot();
  const auto strip = [&w] { return features::status_strip::model(*w.status_strip, Inside::strip_context(w)); };
  const auto health = [&w] { return features::status_strip::stream_health(*w.status_strip, Inside::strip_context(w)); };
  rig.tick(w);
  ASSERT_TRUE(w.status_strip->liveness.contains("sim:0"));
  ASSERT_TRUE(w.status_strip->rate_histories.contains("sim:0"));
  EXPECT_EQ(health()->state, stream_watch::Health::streaming);
  for (int i = 0; i < 4; ++i) {
    rig.clock += 500ms;
    rig.stub->state.cameras[0].frames += 5;
    rig.tick(w);
  }
  EXPECT_EQ(w.status_strip->rate_histories.at("sim:0").history.samples.size(), 5u);
  EXPECT_EQ(strip().model, "Pattern");
  // No new frame for longer than 5 s: waiting for frames, worded by its age.
  rig.clock += 5500ms;
  rig.tick(w);
  auto h = health();
  ASSERT_EQ(h->state, stream_watch::Health::waiting_for_frames);
  EXPECT_EQ(stream_watch::health_tooltip(strip()), "No new frame for 5 s");
  // A stop on its way: stopping, whatever the frames say.
  w.update_window(features_column_msg(features::features_column::ToggleStreaming{}));
  EXPECT_EQ(health()->state, stream_watch::Health::stopping);
  rig.stub->state.cameras[0].streaming = false;
  rig.tick(w);
  EXPECT_FALSE(w.status_strip->liveness.contains("sim:0")) << "a stopped stream's records go";
  EXPECT_FALSE(w.status_strip->rate_histories.contains("sim:0"));
}

// A saved file still there is shown in the desktop's file manager; one
// deleted since is said to be gone, its folder not opened in its stead.
TEST(SavedFiles, ShowInFileManagerShowsAFileThatIsThereAndSaysWhenItIsGone) {
  rdv_fixtures::TempDir dir("rdv-reveal");
  const auto saved = dir / "a.png", gone = dir / "gone.png";
  std::ofstream(saved) << "png";
  runtime::Threads threads;
  auto service = std::make_shared<rdv_fixtures::FileManager>();
  Rig rig;
  rig.stub->connect("sim:0", true);
  EXPECT_FALSE(Inside::capture_model(rig.boot()).can_reveal) << "no opener, no button";
  rig.launch.opener = std::make_shared<const reveal::Opener>(threads, std::nullopt, reveal::Desktop{service, {}});
  Workbench w = rig.boot();
  EXPECT_TRUE(Inside::capture_model(w).can_reveal);
  w.update_window(capture_panel_msg(features::capture_panel::RevealFile{saved.string()}));
  EXPECT_EQ(service->shown(1), std::vector<std::filesystem::path>{saved});
  EXPECT_FALSE(w.notices->shown);

  w.update_window(capture_panel_msg(features::capture_panel::RevealFile{gone.string()}));
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "The file is no longer available at its saved location");
  EXPECT_EQ(w.notices->shown->detail, gone.string());
  EXPECT_EQ(w.notices->shown->level, notice::Level::warning);
  EXPECT_EQ(service->shown().size(), 1u) << "nothing opened for a file that is gone";
  threads.stop();
}

// A file manager that refuses the file only after the window asked, on a
// desktop where nothing is set to open folders either: the person hears
// that the file manager could not open, and why.
TEST(SavedFiles, AFileManagerRefusingWithNothingToOpenFoldersIsSaidWithTheReason) {
  rdv_fixtures::TempDir dir("rdv-reveal-refused");
  const auto saved = dir / "a.png";
  std::ofstream(saved) << "png";
  runtime::Threads threads;
  auto service = std::make_shared<rdv_fixtures::FileManager>();
  Rig rig;
  // Started in place of the desktop's programs: it cannot start, so
  // xdg-mime names no application for folders.
  rig.launch.opener =
      std::make_shared<const reveal::Opener>(threads, (dir / "missing").string(), reveal::Desktop{service, {}});
  Workbench w = rig.boot();
  const Task asked = w.update_window(capture_panel_msg(features::capture_panel::RevealFile{saved.string()}));
  EXPECT_EQ(service->shown(1), std::vector<std::filesystem::path>{saved});
  EXPECT_FALSE(w.notices->shown) << "nothing to say before the file manager answers";
  service->refuse("org.freedesktop.DBus.Error.Spawn.ChildExited");
  const auto said = yielded<msg::CapturePanel>(asked);
  ASSERT_TRUE(said);
  w.update_window(*said);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text,
            "Could not open the file manager: nothing can show " + saved.string() +
                ": the file manager (org.freedesktop.FileManager1) refused it "
                "(org.freedesktop.DBus.Error.Spawn.ChildExited) and no application is set for folders "
                "(inode/directory); set a file manager for folders with xdg-mime default NAME.desktop "
                "inode/directory, or install one");
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);
  threads.stop();
}

// With no file manager service, a slow xdg-mime (found on PATH) holds
// nothing of the window: it goes on answering while the reveal waits, and
// what the reveal found comes back as the panel's message.
TEST(SavedFiles, ASlowXdgMimeLeavesTheWindowAnswering) {
  rdv_fixtures::TempDir dir("rdv-reveal-slow");
  const auto saved = dir / "a.png", bin = dir / "bin", asked = dir / "asked", answer = dir / "answer";
  std::ofstream(saved) << "png";
  std::filesystem::create_directories(bin);
  // Says that it was asked, then waits until the test lets it answer (an
  // empty answer: nothing set for folders).
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\ntouch " << asked.string() << "\nwhile [ ! -e " << answer.string()
                                  << " ]; do sleep 0.02; done\n";
  std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
  struct OnPath {
    std::string was = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    explicit OnPath(const std::filesystem::path& first) { ::setenv("PATH", (first.string() + ":" + was).c_str(), 1); }
    ~OnPath() { ::setenv("PATH", was.c_str(), 1); }
  } on_path(bin);
  runtime::Threads threads;
  auto service = std::make_shared<rdv_fixtures::FileManager>();
  service->running = false;
  Rig rig;
  rig.launch.opener = std::make_shared<const reveal::Opener>(threads, std::nullopt, reveal::Desktop{service, {}});
  Workbench w = rig.boot();
  const Task revealing = w.update_window(capture_panel_msg(features::capture_panel::RevealFile{saved.string()}));
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return std::filesystem::exists(asked); })) << "xdg-mime was not asked";
  // xdg-mime has not answered, and the window takes the next message.
  w.update_window(capture_panel_msg(features::capture_panel::CopyText{"/c/a.png"}));
  ASSERT_TRUE(w.copied_and_dismissed->copied);
  EXPECT_EQ(w.copied_and_dismissed->copied->first, "/c/a.png");
  EXPECT_FALSE(w.notices->shown) << "nothing to say while xdg-mime is still asked";
  std::ofstream(answer) << "";
  const auto said = yielded<msg::CapturePanel>(revealing);
  ASSERT_TRUE(said);
  w.update_window(*said);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text,
            "Could not open the file manager: nothing can show " + saved.string() +
                ": no file manager answers on the session bus (org.freedesktop.FileManager1) and no application is "
                "set for folders (inode/directory); set a file manager for folders with xdg-mime default "
                "NAME.desktop inode/directory, or install one");
  threads.stop();
}

// What the capture and video panels' own copy and folder buttons send
// reaches the clipboard and the file manager through the window, as a
// capture's file does.
TEST(SavedFiles, ThePanelsCopyBoxesAndARecordingsFolderButtonReachTheWindow) {
  runtime::Threads threads;
  Rig rig;
  rig.launch.opener = std::make_shared<const reveal::Opener>(threads, "/nonexistent/rdv-opener");
  Workbench w = rig.boot();
  for (const auto& [copy, text] :
       {std::pair(video_panel_msg(features::video_panel::CopyCommand{"rudivedava ffmpeg --json"}),
                  "rudivedava ffmpeg --json"),
        std::pair(capture_panel_msg(features::capture_panel::CopyText{"/c/a.png"}), "/c/a.png")}) {
    w.update_window(copy);
    ASSERT_TRUE(w.copied_and_dismissed->copied) << text;
    EXPECT_EQ(w.copied_and_dismissed->copied->first, text);
  }
  w.update_window(video_panel_msg(features::video_panel::RevealFile{"/nonexistent/rdv/clip.mp4"}));
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "The file is no longer available at its saved location");
  EXPECT_EQ(w.notices->shown->detail, "/nonexistent/rdv/clip.mp4");
  threads.stop();
}

}  // namespace
}  // namespace rudivedava::gui

namespace rudivedava::gui {
namespace {

std::vector<Message> run_task(platform::fake::Shell& shell, const Task& t) {
  std::vector<Message> out;
  t.run(shell, [&](Message m) { out.push_back(std::move(m)); });
  return out;
}

TEST(CaptureCards, TypedTagsTravelWithTheCaptureTrimmed) {
  namespace cards = features::dataset_cards;
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  w.update_window(cards_message(cards::CaptureTagText{" L1 ", 1}));
  w.update_window(cards_message(cards::CaptureTagText{"A7", 4}));
  w.update_window(cards_message(cards::CaptureTagText{"ignored", 6}));
  EXPECT_EQ(w.prefs.tags.line, " L1 ") << "what was typed is kept as typed";
  EXPECT_EQ(capture::tags_summary(Inside::capture_model(w).cards.tags), "L1 · A7");
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  ASSERT_EQ(rig.stub->sent.back().op, "capture");
  EXPECT_EQ(std::get<session::Capture>(rig.stub->sent.back().fields).context,
            (context::Context{{"line", "L1"}, {"lot", "A7"}}));

  // A tag over its limit holds the capture back with the engine's reason.
  const std::size_t before = rig.stub->sent.size();
  w.update_window(cards_message(cards::CaptureTagText{std::string(300, 'n'), 5}));
  EXPECT_TRUE(capture::command_problem(Inside::capture_model(w)));
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  EXPECT_EQ(rig.stub->sent.size(), before);
}

TEST(CaptureCards, AnOpenAnswersAsTheCardsMessageAndItsFailureStaysOnTheCard) {
  namespace cards = features::dataset_cards;
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  auto& dialogs = static_cast<platform::fake::Dialogs&>(shell.dialogs());
  const auto card = [&w] { return Inside::capture_model(w).cards; };

  dialogs.answers.push_back("/data/line1.duckdb");
  auto answer = run_task(shell, w.update_window(cards_message(cards::DatasetAction{cards::DatasetKind::create})));
  ASSERT_EQ(answer.size(), 1u);
  const Task open = w.update_window(answer[0]);
  ASSERT_EQ(rig.stub->sent.back().op, "dataset_open");
  EXPECT_TRUE(card().busy);

  rig.stub->sent.back().reply.set_exception(std::make_exception_ptr(Error("dataset file already exists")));
  auto done = yielded<msg::DatasetCards>(open);
  ASSERT_TRUE(done) << "the reply comes back as the cards' own message, without a tick";
  w.update_window(*done);
  EXPECT_FALSE(card().busy);
  EXPECT_EQ(card().action_error, "dataset file already exists") << "the card keeps it";
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Could not open the dataset: dataset file already exists");

  // The next action clears it; a refusal to send is said at once.
  rig.stub->refuse = "the session is shutting down";
  w.update_window(cards_message(cards::DatasetAction{cards::DatasetKind::close}));
  EXPECT_FALSE(card().action_error);
  EXPECT_FALSE(card().busy);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Could not close the dataset: the session is shutting down");
}

// The automatic catalogue waiting for its first save says whether that save
// makes its file or adds to the one already there (a file closed, or made
// by an earlier session), on the card and in its header.
TEST(CaptureCards, TheAutomaticCatalogueSaysWhetherItsFileIsAlreadyThere) {
  namespace cards = features::dataset_cards;
  const std::string file = "/home/ada/Rudivedava/rudivedava.duckdb";
  struct Case {
    bool exists;
    const char *line, *summary;
  };
  const Case cases[] = {
      {false, "Creates /home/ada/Rudivedava/rudivedava.duckdb on the first save.",
       "Automatic · created on the first save"},
      {true, "Adds captures to /home/ada/Rudivedava/rudivedava.duckdb from the first save.",
       "Automatic · existing file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exists);
    prefs::Prefs p = prefs::Prefs::defaults();
    p.dataset_auto = true;
    Rig rig(p);
    rig.stub->connect("sim:0", true);
    Workbench w = rig.boot();
    for (auto& sent : rig.stub->sent)
      sent.reply.set_value(sent.op == "dataset_set_auto" ? json::Value{{"auto_path", file}, {"auto_exists", c.exists}}
                                                         : json::Value::object());
    const auto told = yielded<msg::DatasetCards>(rig.tick(w));
    ASSERT_TRUE(told) << "the session's answer reaches the card";
    w.update_window(*told);
    w.update_window(cards_message(cards::ToggleSection{cards::Section::dataset}));
    const auto model = Inside::capture_model(w).cards;
    Drawn card(w, ui::map(cards::dataset_card(model, Palette::from(w.theme(w.window))), cards_message), {300, 900});
    EXPECT_TRUE(card.shows(c.line)) << ::testing::PrintToString(card.texts());
    EXPECT_EQ(capture::dataset_summary(model), c.summary) << "the header, which the card's width may cut";
    EXPECT_TRUE(capture::tags_note(model).ends_with("; cataloged in rudivedava.duckdb.")) << "either way";
  }
}

TEST(ScheduledJobs, ARefreshAnswersAsTheSectionsMessageAndAStopOnAnEndedJobOnlyRefreshes) {
  namespace jobs = features::scheduled_jobs;
  Rig rig;
  rig.stub->connect("sim:0", true);
  scheduling::CaptureJob running;
  running.id = 3;
  running.status = scheduling::JobStatus::running;
  running.count = 10;
  rig.stub->state.cameras[0].jobs = {running};
  Workbench w = rig.boot();
  rig.tick(w);
  const auto shown = [&w] { return jobs::model(*w.scheduled_jobs, Inside::jobs_context(w), false, {}); };

  Task refresh = w.update_window(jobs_message(jobs::RefreshJobs{}));
  ASSERT_EQ(rig.stub->sent.back().op, "jobs");
  EXPECT_EQ(rig.stub->sent.back().camera, "sim:0");
  EXPECT_TRUE(shown().refreshing);
  // The worker died: the session's answer says the job failed.
  scheduling::CaptureJob ended = running;
  ended.status = scheduling::JobStatus::failed;
  ended.error = "the camera worker exited";
  rig.stub->sent.back().reply.set_value(json::Value{{"jobs", session::jobs_to_value({ended})}});
  auto answer = yielded<msg::ScheduledJobs>(refresh);
  ASSERT_TRUE(answer) << "the reply comes back as the section's own message, without a tick";
  w.update_window(*answer);
  EXPECT_FALSE(shown().refreshing);
  ASSERT_EQ(shown().jobs.size(), 1u);
  EXPECT_EQ(shown().jobs.at(0).status, scheduling::JobStatus::failed);

  // Stop on it is refused by the engine; the window says nothing and asks again.
  Task stop = w.update_window(jobs_message(jobs::CancelJob{3}));
  ASSERT_EQ(rig.stub->sent.back().op, "cancel_job");
  EXPECT_EQ(rig.stub->sent.back().camera, "sim:0");
  rig.stub->sent.back().reply.set_exception(std::make_exception_ptr(Error("capture job is already finished")));
  answer = yielded<msg::ScheduledJobs>(stop);
  ASSERT_TRUE(answer);
  refresh = w.update_window(*answer);
  EXPECT_FALSE(w.notices->shown);
  EXPECT_EQ(rig.stub->sent.back().op, "jobs");

  // A list that does not read as one is the refresh's failure, said as an error.
  rig.stub->sent.back().reply.set_value(json::Value{{"jobs", "none"}});
  answer = yielded<msg::ScheduledJobs>(refresh);
  ASSERT_TRUE(answer);
  w.update_window(*answer);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->level, notice::Level::error);
  EXPECT_NE(w.notices->shown->text.find("the session answered jobs with a reply this program cannot read"),
            std::string::npos)
      << w.notices->shown->text;
  EXPECT_EQ(shown().jobs.at(0).status, scheduling::JobStatus::failed) << "the last list stays";
}

TEST(ScheduledJobs, ScheduleCaptureSendsTheTimedJobOnceItsFieldsAndTheSessionsChecksPass) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  w.update_window(capture_panel_msg(features::capture_panel::OutputEdited{"/tmp/j/{seq}.png"}));
  const std::size_t before = rig.stub->sent.size();
  EXPECT_FALSE(w.capture_panel->on_schedule);
  w.update_window(capture_panel_msg(features::capture_panel::ScheduleEnabled{true}));
  EXPECT_TRUE(w.capture_panel->on_schedule) << "the jobs section shows with the switch";
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::count, "10"}));
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::delay, "abc"}));
  w.update_window(capture_panel_msg(features::capture_panel::StartCaptureJob{}));
  EXPECT_EQ(rig.stub->sent.size(), before) << "an invalid delay holds the schedule back";
  EXPECT_FALSE(capture::command_problem(Inside::capture_model(w))) << "but not a capture now";

  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::delay, "2"}));
  w.update_window(capture_panel_msg(features::capture_panel::NumberText{Num::interval, "1.5"}));
  EXPECT_TRUE(w.capture_panel->typed.empty());
  const std::uint64_t wall = scheduling::now_ms();
  Task schedule = w.update_window(capture_panel_msg(features::capture_panel::StartCaptureJob{}));
  ASSERT_EQ(rig.stub->sent.size(), before + 1);
  ASSERT_EQ(rig.stub->sent.back().op, "schedule");
  EXPECT_EQ(rig.stub->sent.back().camera, "sim:0");
  const auto& job = std::get<session::Schedule>(rig.stub->sent.back().fields);
  EXPECT_EQ(job.count, 10u);
  EXPECT_EQ(job.interval_ms, 1500u);
  EXPECT_GE(job.first_at_ms, wall + 2000);
  EXPECT_LT(job.first_at_ms, wall + 2000 + 60'000);
  EXPECT_EQ(job.output, "/tmp/j/{seq}.png");
  w.update_window(capture_panel_msg(features::capture_panel::StartCaptureJob{}));
  EXPECT_EQ(rig.stub->sent.size(), before + 1) << "one job per press while it is being set up";
  replies::ScheduleReply scheduled;
  scheduled.job.id = 4;
  scheduled.job.status = scheduling::JobStatus::pending;
  rig.stub->sent.back().reply.set_value(session::reply_value(scheduled));
  ASSERT_TRUE(panel_answered(w, schedule));
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Capture job 4 scheduled");

  // What only the session's checks refuse holds it back too, with their words.
  w.update_window(capture_panel_msg(features::capture_panel::OutputEdited{"-"}));
  EXPECT_FALSE(capture::command_problem(Inside::capture_model(w))) << "a capture to standard output is allowed";
  EXPECT_EQ(capture::command_problem(Inside::capture_model(w), true), "scheduled capture requires a file or directory");
  w.update_window(capture_panel_msg(features::capture_panel::StartCaptureJob{}));
  EXPECT_EQ(rig.stub->sent.size(), before + 1);

  // The switch off: the schedule's fields no longer count.
  w.update_window(capture_panel_msg(features::capture_panel::ScheduleEnabled{false}));
  EXPECT_FALSE(Inside::capture_model(w).schedule_on);
}

TEST(StorageLimits, ThePanelsLimitsGoWithEveryCaptureAndATypedErrorHoldsItBack) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  namespace limits = features::storage_limits;
  w.update_window(limits_message(limits::LimitText{Num::quota_gib, "2.5"}));
  w.update_window(limits_message(limits::LimitText{Num::quota_files, "+15"}));
  w.update_window(limits_message(limits::StoragePolicyChoice{"delete-oldest"}));
  EXPECT_EQ(w.prefs.quota_action, "stop") << "deleting files is asked about first";
  w.update_window(limits_message(limits::AnswerDeleting{true}));
  w.update_window(limits_message(limits::StoragePolicyChoice{"shred"}));
  w.update_window(limits_message(limits::StorageOnFull{1}));
  w.update_window(limits_message(limits::AnswerDeleting{true}));  // old files are deleted too
  w.update_window(limits_message(limits::LimitText{Num::retention_days, "30"}));
  EXPECT_EQ(w.storage_limits->typed.at(Num::quota_files), "+15") << "kept as typed";
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  ASSERT_EQ(rig.stub->sent.back().op, "capture");
  const auto& policy = std::get<session::Capture>(rig.stub->sent.back().fields).storage;
  EXPECT_EQ(policy.max_bytes, 2'684'354'560u);
  EXPECT_EQ(policy.max_files, 15u);
  EXPECT_EQ(policy.on_full, "delete-oldest");
  EXPECT_EQ(policy.max_age_seconds, 30u * 86'400u);

  const std::size_t before = rig.stub->sent.size();
  w.update_window(limits_message(limits::LimitText{Num::quota_gib, "0.001"}));
  EXPECT_EQ(w.prefs.quota_gib, 2.5) << "a refused text leaves the value";
  EXPECT_EQ(capture::command_problem(Inside::capture_model(w)), "Enter a disk budget from 0.01 to 102,400 GiB.");
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  EXPECT_EQ(rig.stub->sent.size(), before);
}

TEST(StorageLimits, TheTickReadsTheAppWidePolicyOnTheWindowsThreads) {
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  ASSERT_TRUE(sidebar_visible(w));
  const Task reading = rig.tick(w);
  EXPECT_TRUE(w.storage_limits->cache.in_flight);
  std::vector<Message> got;
  reading.run(shell, [&](Message m) { got.push_back(std::move(m)); });
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  // The side panel's other upkeep (the next file number) answers beside it.
  auto read = [&]() -> const Message* {
    for (const auto& m : got)
      if (unwrapped(m).is<msg::StorageLimits>()) return &m;
    return nullptr;
  };
  for (int i = 0; i < 1000 && !read(); ++i) {
    shell.pump(loop);
    if (!read()) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(read());
  w.update_window(unwrapped(*read()));
  EXPECT_FALSE(w.storage_limits->cache.in_flight);
  EXPECT_FALSE(std::holds_alternative<features::storage_limits::Checking>(w.storage_limits->cache.state));
}

// The window measures its display from its own frame events: measuring
// until twelve intervals are kept, the estimate pacing the preview, a move
// to another screen measuring afresh once settled, software rendering
// ending it for good.
TEST(RefreshCadence, FrameEventsMeasureTheDisplayUntilSettledOrInSoftware) {
  using namespace std::chrono_literals;
  Rig rig;
  Workbench w = rig.boot();
  w.update_window(msg::RefreshInterval{16'667'000ns});  // what the screen says
  EXPECT_TRUE(w.refresh_measurement().collecting());
  EXPECT_EQ(display_interval(w), 16'667'000ns) << "the screen's until measured";
  Instant at{100s};
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) w.update_window(msg::FrameTick{at += 8'333us});
  };
  frames(12);  // the first has no interval before it
  EXPECT_TRUE(w.refresh_measurement().collecting()) << "eleven intervals";
  EXPECT_EQ(display_interval(w), 16'667'000ns);
  frames(1);
  EXPECT_FALSE(w.refresh_measurement().collecting());
  EXPECT_EQ(display_interval(w), 8'333'000ns) << "the measured rate paces the preview";

  // Another screen: measuring starts over once the metrics settle (500 ms).
  w.update_window(msg::DisplayChanged{});
  rig.clock += 400ms;
  rig.tick(w);
  EXPECT_FALSE(w.refresh_measurement().collecting());
  rig.clock += 100ms;
  rig.tick(w);
  EXPECT_TRUE(w.refresh_measurement().collecting());
  EXPECT_EQ(w.refresh_measurement().frames, 0u);
  EXPECT_EQ(display_interval(w), 8'333'000ns) << "the estimate stands meanwhile";

  // Drawn in software: frame events no longer count.
  w.stage->keeping_up.software_hinted = true;
  rig.tick(w);
  EXPECT_FALSE(w.refresh_measurement().collecting());
  frames(20);
  EXPECT_EQ(w.refresh_measurement().frames, 0u);
}

}  // namespace
}  // namespace rudivedava::gui
