// The status strip on its own state: the records a read snapshot keeps or
// drops, what a screenshot holds, and the strip's model from what the window
// tells it.
#include "gui/features/status_strip/status_strip.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

namespace rudivedava::gui::features::status_strip {
namespace {

using namespace std::chrono_literals;

// Every instant here is passed in as t0 plus an offset, so ages compare exactly however long the
// run takes.
const Instant t0{std::chrono::seconds(1000)};

// The frame count is what a test raises between reads to say that new frames came in. Only the id
// and model are filled in the camera's info; the profile stays at its default until a test sets
// it.
session::CameraSnapshot camera(std::string id, bool streaming, std::uint64_t frames = 1) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  c.info.model = "Pattern";
  c.streaming = streaming;
  c.fps = 10;
  c.frames = frames;
  return c;
}

// The held ages go into each read along with the snapshot, so a test changes the snapshot or the
// ages in place and then calls read again on the same state.
struct Fixture {
  session::SessionSnapshot snapshot;
  std::map<std::string, std::chrono::nanoseconds> held;
  State state;
  Instant now = t0;
  // The clock is set first because the update's context takes it from the member. It keeps that
  // instant afterwards, so a check can subtract a record's time from now and get the age as of the
  // last read.
  void read(Instant at) {
    now = at;
    update(state, SnapshotRead{}, {snapshot, now, held});
  }
};

TEST(StatusStripUpdate, AReadSnapshotKeepsTheStreamingCamerasRecords) {
  struct Case {
    const char* what;
    // Runs on a fresh fixture before the final read. It may do a read of its own, to make records
    // which the final read then has to drop.
    std::function<void(Fixture&)> before;
    std::vector<std::string> watched;  // after a read at t0 + 1 s
  };
  const std::vector<Case> cases{
      {"nothing streams, nothing kept", [](Fixture& f) { f.snapshot.cameras = {camera("sim:0", false)}; }, {}},
      {"each streaming camera gets its records",
       [](Fixture& f) { f.snapshot.cameras = {camera("sim:0", true), camera("sim:1", false), camera("sim:2", true)}; },
       {"sim:0", "sim:2"}},
      {"a stream that stopped loses them",
       [](Fixture& f) {
         // This case needs two reads: the one at t0 makes the records, and the one at t0 + 1 s
         // finds the stream stopped. With a single read there would be no records to lose.
         f.snapshot.cameras = {camera("sim:0", true)};
         f.read(t0);
         f.snapshot.cameras[0].streaming = false;
       },
       {}},
      {"a camera that left loses them",
       [](Fixture& f) {
         f.snapshot.cameras = {camera("sim:0", true)};
         f.read(t0);
         // With the camera gone from the snapshot, the loop over the snapshot's cameras has
         // nothing to ask about, so here only the keeps_records check can tell that the old
         // records went.
         f.snapshot.cameras.clear();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.before(f);
    f.read(t0 + 1s);
    std::vector<std::string> watched;
    // Asks in snapshot order, so the expected ids must be listed in that order too.
    for (const auto& s : f.snapshot.cameras)
      if (watches(f.state, s.info.id)) watched.push_back(s.info.id);
    EXPECT_EQ(watched, c.watched);
    // Looks at the state as a whole, and so also notices records left behind for a camera that the
    // snapshot no longer lists.
    EXPECT_EQ(keeps_records(f.state), !c.watched.empty());
    for (const auto& id : c.watched) EXPECT_TRUE(f.state.rate_histories.contains(id)) << id;
  }
  EXPECT_EQ(name_of(SnapshotRead{}), "SnapshotRead");
}

TEST(StatusStripUpdate, AScreenshotsStalledCameraAndHeldAgesStayOnEveryRead) {
  Fixture f;
  // Both cameras start alike at 5 frames, so whatever differs between them later comes from the
  // stall and the held age.
  f.snapshot.cameras = {camera("sim:0", true, 5), camera("sim:1", true, 5)};
  f.read(t0);
  stall_fixture(f.state, "sim:0");
  f.held = {{"sim:1", 40s}};
  // Applies the held age without waiting for a read. With now at 1000 s, the last frame of sim:1
  // moves back to 960 s, which is 40 s ago.
  hold_frame_ages(f.state, f.held, f.now);
  EXPECT_EQ(f.now - f.state.liveness.at("sim:1").last_frame_at, 40s) << "held at once";
  // Taken after the stall is set up, so the check compares with whatever count that left in the
  // record.
  const auto stalled = f.state.liveness.at("sim:0").frames;
  // Both counts jump from 5 to 50, which would normally pass for new frames. The next read must
  // neither revive the stalled camera nor reset the held age.
  f.snapshot.cameras[0].frames = f.snapshot.cameras[1].frames = 50;
  // The clock is now at 1002 s, so a held age of 40 s puts the last frame at 962 s. Had the record
  // stayed at 960 s, the age would have grown to 42 s.
  f.read(t0 + 2s);
  EXPECT_EQ(f.state.liveness.at("sim:0").frames, stalled) << "the stalled camera's record is left as it was";
  EXPECT_EQ(f.now - f.state.liveness.at("sim:1").last_frame_at, 40s) << "and the held age follows the clock";
}

TEST(StatusStripModel, TheStripSaysWhatTheWindowTellsIt) {
  Fixture f;
  f.snapshot.cameras = {camera("sim:0", true)};
  // Set by hand because camera() leaves the profile alone. For this camera the cases below expect
  // auto_applies to hold and scanner to stay false.
  f.snapshot.cameras[0].info.profile.kind = camera_profile::CameraKind::area_scan;
  // The one read that all the cases share. It gives the camera its records, with a first frame
  // seen at t0.
  f.read(t0);
  struct Case {
    const char* what;
    // Changes the context on top of a plain streaming selection; null leaves it as it is.
    std::function<void(ViewContext&)> facts;
    std::function<bool(const stream_watch::StripModel&)> shows;
  };
  const std::vector<Case> cases{
      {"a streaming camera", nullptr,
       [](const auto& m) {
         return m.health->state == stream_watch::Health::streaming && m.model == "Pattern" && m.fresh && m.live == 1;
       }},
      {"a start under way", [](auto& c) { c.starting = true; },
       [](const auto& m) { return m.health->state == stream_watch::Health::starting; }},
      {"a stop under way wins over the frames", [](auto& c) { c.stopping = true; },
       [](const auto& m) { return m.health->state == stream_watch::Health::stopping; }},
      {"auto switching", [](auto& c) { c.switching_auto = true; },
       [](const auto& m) { return m.auto_busy == "Switching auto mode…" && m.auto_applies; }},
      {"a balance change under way", [](auto& c) { c.updating_balance = true; },
       [](const auto& m) { return m.auto_busy == "Updating auto balance…"; }},
      {"a switch wins over a balance change",
       [](auto& c) {
         // Both flags are set together, so the text shows which one takes precedence.
         c.switching_auto = true;
         c.updating_balance = true;
       },
       [](const auto& m) { return m.auto_busy == "Switching auto mode…"; }},
      {"a capture under way scans", [](auto& c) { c.capturing = true; }, [](const auto& m) { return m.scanning; }},
      {"a held-back capture blocks only a scanner's button", [](auto& c) { c.capture_blocked = true; },
       [](const auto& m) { return !m.scan_blocked && !m.scanner; }},
      {"a scanner's blocked capture",
       [](auto& c) {
         // The blocked flag is the same as in the case before; only together with document_scanner
         // does it reach scan_blocked.
         c.document_scanner = true;
         c.capture_blocked = true;
       },
       [](const auto& m) { return m.scanner && m.scan_blocked; }},
      {"docked in a wide window with the side panel",
       [](auto& c) {
         c.wide = c.sidebar_visible = true;
       },
       [](const auto& m) { return m.docked && !m.sidebar_button && m.sidebar_shown; }},
      {"no camera: the sidebar button only when forced",
       [](auto& c) {
         // The snapshot still lists the streaming camera and has_selection stays true. With the
         // pointer null, the model name is nevertheless empty and live is 0.
         c.selected = nullptr;
         c.sidebar_forced = true;
       },
       [](const auto& m) { return m.sidebar_button && !m.model && m.live == 0; }},
      {"a lost stream reconnecting says why", [](auto& c) { c.problem = "Stream lost; reconnecting"; },
       [](const auto& m) {
         // The camera still counts as streaming in the snapshot, so the problem text takes
         // precedence over its frames, and it reaches the message unchanged.
         return m.health->state == stream_watch::Health::reconnecting && m.reconnect_message == "Stream lost; reconnecting";
       }},
      {"the picture and the features column", [](auto& c) { c.picture = c.inspector_shown = true; },
       [](const auto& m) { return m.picture && m.inspector_shown; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so a flag set by one cannot leak into the next.
    ViewContext v{.snapshot = f.snapshot, .selected = &f.snapshot.cameras[0], .has_selection = true, .now = t0};
    // Calling an empty std::function throws, so the case without facts has to be skipped here.
    if (c.facts) c.facts(v);
    EXPECT_TRUE(c.shows(model(f.state, v)));
  }

  // No new frame for longer than 5 s: waiting, and no longer fresh.
  ViewContext later{.snapshot = f.snapshot, .selected = &f.snapshot.cameras[0], .has_selection = true,
                    .now = t0 + 5500ms};
  // The only frame was seen at t0, so its age is 5.5 s, past the limit of 5 s. The tooltip below
  // says 5 s, not 6.
  const auto waiting = model(f.state, later);
  ASSERT_EQ(waiting.health->state, stream_watch::Health::waiting_for_frames);
  EXPECT_FALSE(waiting.fresh);
  EXPECT_EQ(stream_watch::health_tooltip(waiting), "No new frame for 5 s");
  later.camera_busy = true;
  EXPECT_EQ(stream_health(f.state, later)->state, stream_watch::Health::streaming)
      << "an operation for the camera under way is no stall";
  // The same rule tells the window's other readers (the connection badge
  // and the network report) that the camera's frames stopped.
  const auto& watched = f.snapshot.cameras[0];
  // The last argument says whether an operation is under way. The same 5.5 s counts as a stall
  // without one and as none with one.
  EXPECT_TRUE(stall_age(f.state, watched, t0 + 5500ms, false));
  EXPECT_FALSE(stall_age(f.state, watched, t0 + 5500ms, true)) << "an operation under way";
  EXPECT_FALSE(stall_age(f.state, watched, t0 + 500ms, false)) << "a recent frame";
  EXPECT_FALSE(stall_age(f.state, camera("sim:9", true), t0 + 5500ms, false)) << "a camera without records";

  // The busy flag set above is still on, and does not hide the strip.
  EXPECT_TRUE(shown(later));
  later.image_only = true;
  EXPECT_FALSE(shown(later)) << "image only: no strip";

  // No camera: no empty band above the welcome view, unless the side
  // panel's toggle has to show there.
  ViewContext empty{.snapshot = f.snapshot, .now = t0};
  // Neither a selected camera nor has_selection is given, so the defaults stand for a window
  // without a camera.
  EXPECT_FALSE(shown(empty));
  empty.sidebar_forced = true;
  EXPECT_TRUE(shown(empty));
}

// The schedule badge counts the selected camera's jobs that are pending or
// running, with what each has taken; ended jobs are not counted.
TEST(StatusStripModel, TheScheduleCountsPendingAndRunningJobs) {
  using scheduling::JobStatus;
  Fixture f;
  f.snapshot.cameras = {camera("sim:0", true)};
  // The ended jobs sit between the running ones, so the expected ids 1, 2 and 6 need a real choice
  // by status; taking the first three would give 1, 2 and 3.
  const struct {
    std::uint64_t id;
    JobStatus status;
  } jobs[] = {{1, JobStatus::pending},  {2, JobStatus::running},   {3, JobStatus::complete},
              {4, JobStatus::failed},   {5, JobStatus::cancelled}, {6, JobStatus::running}};
  for (const auto& j : jobs) {
    scheduling::CaptureJob job;
    job.id = j.id;
    job.status = j.status;
    job.output = fmt::format("job-{}.png", j.id);
    // Each job gets a count of its own, 1000 times its id, so a value taken from the wrong job
    // shows up.
    job.captured = static_cast<std::uint32_t>(j.id * 1000);
    f.snapshot.cameras[0].jobs.push_back(job);
  }
  f.read(t0);
  const auto m = model(f.state, {.snapshot = f.snapshot, .selected = &f.snapshot.cameras[0], .has_selection = true, .now = t0});
  std::vector<std::uint64_t> counted;
  for (const auto& s : m.scheduled) counted.push_back(s.id);
  EXPECT_EQ(counted, (std::vector<std::uint64_t>{1, 2, 6}));
  // Stops the test here if the size is wrong, since the lines below index into the list. Index 1
  // is job 2, hence 2000 captured.
  ASSERT_EQ(m.scheduled.size(), 3u);
  EXPECT_EQ(m.scheduled[1].output, "job-2.png");
  EXPECT_EQ(m.scheduled[1].captured, 2000u);
  EXPECT_EQ(stream_watch::badge_labels(m).back(), "3 scheduled");
}

}  // namespace
}  // namespace rudivedava::gui::features::status_strip
