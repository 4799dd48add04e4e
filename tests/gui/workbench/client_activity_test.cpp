// Another client's sets, commands and captures land in the window as its
// own answers do, with a notice naming who asked.
#include <gtest/gtest.h>

#include "../features/insets.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

using session::activity::ActivityState;
using session::activity::SessionActivity;

// Rig, as the base, is built before the members, so start() can use its stub and clock. It runs
// while w is being initialised, ahead of next_id, and so must not read next_id. Every test on this
// fixture begins with sim:0 connected and one tick already taken.
struct Others : Rig {
  Workbench w;
  std::uint64_t next_id = 1;
  Others() : w(start()) {}
  Workbench start() {
    stub->connect("sim:0", false);
    Workbench b = boot();
    tick(b);
    return b;
  }
  // The command line finished this operation a moment ago.
  void finished(session::Op operation, std::optional<std::string> feature, ActivityState state,
                std::optional<std::string> detail = std::nullopt, std::vector<std::string> files = {},
                std::uint64_t file_count = 0, std::string camera = "sim:0") {
    // The id is taken and then advanced, so the first record has id 1 and finished_at_ms 1001, the
    // second id 2 and 1002. Ids and finish times therefore rise together within a fixture.
    SessionActivity r;
    r.id = next_id++;
    r.operation = operation;
    r.feature = std::move(feature);
    r.camera = std::move(camera);
    r.actor = {"cli:4711", "CLI 4711", session::ActorKind::human};
    r.label = session::op_word(operation);
    r.state = state;
    r.finished_at_ms = 1000 + r.id;
    r.detail = std::move(detail);
    r.files = std::move(files);
    r.file_count = file_count;
    // Records pile up in the session's state, so a second call ticks with the first record still
    // listed. The window has to tell new records from ones it has already taken in.
    stub->state.activity.push_back(r);
    clock += 100ms;
    tick(w);
  }
};

TEST(OtherClients, SetsAndCommandsShowOrClearTheFeaturesErrorOfTheSelectedCamera) {
  using S = ActivityState;
  // Each case starts with the error "earlier" on Gain. An error of nullopt expects it cleared,
  // "earlier" expects it untouched, and other text expects it replaced. The field marked says
  // whether Gain gets a mark in feature_fades, which a successful set does and a successful
  // command does not.
  struct Case {
    const char* what;
    session::Op operation;
    S state;
    std::string camera;
    bool own_write_under_way;
    std::optional<std::string> error;  // after
    bool marked;
  } cases[] = {
      {"a set that succeeded", session::op_of<session::Set>, S::succeeded, "sim:0", false, std::nullopt, true},
      {"a command that succeeded", session::op_of<session::Execute>, S::succeeded, "sim:0", false, std::nullopt, false},
      {"a set that failed", session::op_of<session::Set>, S::failed, "sim:0", false,
       "Gain is read-only: use Scan network", false},
      {"another camera's", session::op_of<session::Set>, S::failed, "sim:1", false, "earlier", false},
      {"the window's own write has the newer word", session::op_of<session::Set>, S::succeeded, "sim:0", true,
       "earlier", false},
  };
  // A fresh fixture per case keeps errors, marks and notices from carrying over.
  for (const auto& c : cases) {
    Others o;
    auto& column = o.w.features_column;
    column->feature_errors["Gain"] = "earlier";
    // A pending write to the same camera and feature is queued by hand, with nothing sent. With it
    // in place, another client's successful set neither clears the error nor marks the feature.
    if (c.own_write_under_way) {
      features::features_column::WriteUnderWay write;
      write.change.camera = "sim:0";
      write.change.feature = "Gain";
      column->writes.push_back(write);
    }
    // The same detail goes with every case, successes included, yet only the failed set on sim:0
    // may show it. There the command-line advice is reworded for the window: "run `rudivedava
    // network-scan`" becomes "use Scan network".
    o.finished(c.operation, "Gain", c.state, "Gain is read-only: run `rudivedava network-scan`", {}, 0, c.camera);
    const auto error = column->feature_errors.find("Gain");
    EXPECT_EQ(error == column->feature_errors.end() ? std::nullopt : std::optional(error->second), c.error) << c.what;
    EXPECT_EQ(column->feature_fades.marks.count("Gain"), c.marked ? 1u : 0u) << c.what;
    // The notice is expected in all cases, even where the error stays as it was: for another
    // camera's set and while the window's own write is pending.
    ASSERT_TRUE(o.w.notices->shown) << c.what;
    EXPECT_NE(o.w.notices->shown->detail.value_or("").find("Participant: Human · cli:4711"), std::string::npos)
        << c.what;
  }
}

TEST(OtherClients, ACaptureCountsEveryFileItSavedThoughItListsSome) {
  Others o;
  // Three paths are listed but the file count is 5, so a total taken from the length of the list
  // would give 3 and fail.
  o.finished(session::op_of<session::Capture>, std::nullopt, ActivityState::succeeded, std::nullopt,
             {"/d/1.png", "/d/2.png", "/d/3.png"}, 5);
  // This refers to the window's own member, so the checks after the later tick read the current
  // state, not a copy.
  const auto& panel = o.w.capture_panel;
  ASSERT_TRUE(panel->last_capture);
  EXPECT_EQ(panel->last_capture->files, 5u);
  EXPECT_EQ(panel->last_capture->camera, "sim:0");
  EXPECT_EQ(panel->captures_by_camera.at("sim:0"), 5u) << "3 listed and 2 more";
  EXPECT_TRUE(panel->series_saved);
  EXPECT_FALSE(panel->pending_thumbnail) << "a series has no single picture";
  EXPECT_EQ(o.w.notices->shown->level, notice::Level::info);
  // Seen again: nothing counted twice.
  o.clock += 100ms;
  o.tick(o.w);
  EXPECT_EQ(panel->captures_by_camera.at("sim:0"), 5u);
}

TEST(OtherClients, AFailedCaptureDropsOnlyItsOwnCamerasLastCapture) {
  for (const std::string camera : {"sim:0", "sim:1"}) {
    Others o;
    // Both rounds first save one picture on sim:0. The failure then comes from sim:0, which drops
    // that capture, or from sim:1, which leaves it. The error is recorded in both rounds under the
    // camera that failed.
    o.finished(session::op_of<session::Capture>, std::nullopt, ActivityState::succeeded, std::nullopt, {"/d/1.png"}, 1);
    o.finished(session::op_of<session::Capture>, std::nullopt, ActivityState::failed, "the storage folder is full", {},
               0, camera);
    const auto& panel = o.w.capture_panel;
    EXPECT_EQ(panel->last_capture.has_value(), camera != "sim:0") << camera;
    ASSERT_TRUE(panel->last_capture_error);
    EXPECT_EQ(panel->last_capture_error->camera, camera);
    EXPECT_EQ(panel->last_capture_error->message, "the storage folder is full");
    EXPECT_EQ(o.w.notices->shown->level, notice::Level::error);
  }
}

TEST(OtherClients, CaptureJobsFilesBecomeTheLastCaptureAndCountOnlyForListedCameras) {
  Others o;
  scheduling::CaptureJob job;
  job.id = 1;
  // No activity record is added here: the count of 4 and the path come from the job listed with
  // the camera in the snapshot.
  job.captured = 4;
  job.last_file = "/d/4.png";
  o.stub->state.cameras[0].jobs = {job};
  o.stub->state.cameras[0].worker_pid = 9;
  o.clock += 100ms;
  o.tick(o.w);
  const auto& panel = o.w.capture_panel;
  EXPECT_EQ(panel->captures_by_camera.at("sim:0"), 4u);
  ASSERT_TRUE(panel->last_capture);
  EXPECT_EQ(panel->last_capture->path, "/d/4.png");
  EXPECT_EQ(panel->last_capture->files, 4u);
  // The camera's entry must go altogether; a count of 0 left under sim:0 would fail the check
  // below.
  o.stub->state.cameras.clear();
  o.clock += 100ms;
  o.tick(o.w);
  EXPECT_TRUE(panel->captures_by_camera.empty()) << "the camera left the session";
}

// Another client's new action fades the Activity button's mark in; opening
// the activity panel fades it out, each over 320 ms.
TEST(OtherClients, TheirNewActionsFadeTheActivityMarkInUntilThePanelOpens) {
  Others o;
  o.environment = efficiency::Mode::Smooth;  // the Efficient mode stills every animation
  const Palette& p = Palette::from(o.w.theme(o.w.window));
  // The Activity badge as the window draws it: the accent dot, if any, and
  // how opaque.
  const auto mark = [&]() -> std::optional<float> {
    // The button is found by its accessibility label and role, and its bounds limit the search for
    // the dot. An empty result means either no button or no dot, so the later checks for a value
    // also prove that the button was found.
    Drawn d(o.w);
    std::optional<Rect> button;
    for (const auto& n : d.nodes())
      if (n.label == "Session activity" && n.role == platform::Role::button) button = n.bounds;
    if (!button) return std::nullopt;
    const auto inside = [&](const Rect& r) {
      return r.x >= button->x && r.y >= button->y && r.x + r.width <= button->x + button->width &&
             r.y + r.height <= button->y + button->height;
    };
    const auto r = features::fixtures::drawn(*o.w.view(o.w.window), o.w.layout->window_size, o.w.theme(o.w.window));
    std::optional<float> alpha;
    // Opacity is evened out on both sides so that a half-faded dot still matches the accent
    // colour. The width of 6 and the bounds keep out other accent fills.
    for (const auto& f : r.all<platform::fake::draw::FillRect>())
      if (f.color.with_alpha(1) == p.accent.with_alpha(1) && f.rect.width == 6 && inside(f.rect)) alpha = f.color.a;
    return alpha;
  };
  EXPECT_EQ(mark(), std::nullopt) << "hidden at start";
  o.finished(session::op_of<session::Set>, "Gain", ActivityState::succeeded);
  ASSERT_TRUE(o.w.client_activity->unseen);
  // Steps add up: two calls with 160 ms reach the full 320 ms of a fade. The halfway checks ask
  // only for a value below full opacity, so they don't depend on the fade's curve.
  const auto at = [&](std::chrono::milliseconds later) {
    o.clock += later;
    o.tick(o.w);
    return mark();
  };
  const auto half = at(160ms);
  ASSERT_TRUE(half);
  EXPECT_GT(*half, 0);
  EXPECT_LT(*half, p.accent.a);
  EXPECT_EQ(at(160ms), p.accent.a);

  o.w.update_window(layout_msg(features::layout::ToggleActivity{}));
  // This tick runs with the clock unmoved since the toggle, so the two steps that follow cover 320
  // ms from the opening. At the end the dot must not be drawn at all, since one drawn with zero
  // opacity would return 0 instead of nullopt.
  o.tick(o.w);
  const auto fading = at(160ms);
  ASSERT_TRUE(fading) << "still fading out";
  EXPECT_LT(*fading, p.accent.a);
  EXPECT_EQ(at(160ms), std::nullopt);
}

TEST(OtherClients, TheWindowsOwnRecordsAreNeverAnnounced) {
  Others o;
  SessionActivity mine;
  mine.id = 1;
  mine.operation = session::op_of<session::Set>;
  mine.feature = "Gain";
  mine.camera = "sim:0";
  // The actor is what makes this record the window's own. A failed set of Gain on sim:0 by another
  // actor would replace the error and raise a notice, as the cases above show.
  mine.actor = o.w.actor;
  mine.state = ActivityState::failed;
  o.w.features_column->feature_errors["Gain"] = "earlier";
  o.stub->state.activity = {mine};
  o.clock += 100ms;
  o.tick(o.w);
  EXPECT_FALSE(o.w.notices->shown);
  EXPECT_EQ(o.w.features_column->feature_errors.at("Gain"), "earlier") << "its own answer settles it";
  EXPECT_FALSE(o.w.client_activity->unseen);
}

// "Start the live view when a camera connects" holds for a camera the
// command line connected: the one `gui -c` opened before the window, and
// one `--session gui connect` opens while it runs. Unticked, neither starts.
TEST(OtherClients, ACameraConnectedFromTheCommandLineStartsItsLiveView) {
  for (const bool auto_start : {true, false}) {
    // gui -c sim:0: the window opens on the camera the command line connected.
    Rig rig;
    // The preference has to be in place before boot(), so these tests use Rig directly; Others
    // boots in its own constructor.
    rig.launch.prefs->auto_start = auto_start;
    rig.launch.connected_camera = "sim:0";
    rig.stub->connect("sim:0", false);
    Workbench w = rig.boot();
    rig.tick(w);
    // Lists the camera of every start sent so far. Comparing the whole list also catches a second
    // start for the same camera.
    const auto starts = [&] {
      std::vector<std::string> out;
      for (const auto& s : rig.stub->sent)
        if (s.op == "start") out.push_back(s.camera.value_or(""));
      return out;
    };
    EXPECT_EQ(starts(), auto_start ? std::vector<std::string>{"sim:0"} : std::vector<std::string>{}) << auto_start;

    // --session gui connect sim:1 from another terminal, the window empty.
    Rig other;
    other.launch.prefs->auto_start = auto_start;
    Workbench e = other.boot();
    other.tick(e);
    other.stub->connect("sim:1", false);
    // The window booted with no camera, so this connect record arrives together with the new
    // camera in one snapshot.
    SessionActivity r;
    r.id = 1;
    r.operation = session::op_of<session::Connect>;
    r.camera = "sim:1";
    r.actor = {"cli:4711", "CLI 4711", session::ActorKind::human};
    r.label = "Connect sim:1";
    r.state = ActivityState::succeeded;
    r.finished_at_ms = 1001;
    other.stub->state.activity = {r};
    other.clock += 100ms;
    other.tick(e);
    // The camera is selected under both settings; only the start request depends on auto_start.
    ASSERT_EQ(e.selection, "sim:1");
    std::vector<std::string> sent;
    for (const auto& s : other.stub->sent)
      if (s.op == "start") sent.push_back(s.camera.value_or(""));
    EXPECT_EQ(sent, auto_start ? std::vector<std::string>{"sim:1"} : std::vector<std::string>{}) << auto_start;
  }
}

}  // namespace
}  // namespace rudivedava::gui
