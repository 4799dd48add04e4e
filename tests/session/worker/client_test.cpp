// A session with a simulator camera reached through session::Client: what
// a front end sees of it (snapshots through a camera, frames, health) and
// watches that wake on a job's end and a recording's end without the test
// sleeping.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fixtures/worker_session.hpp"
#include "json/json.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "session/protocol/client.hpp"

namespace rudivedava::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rdv_fixtures::error_of;

SessionCommand op(const std::string& text) { return SessionCommand::from_json_slice(text); }
std::string quoted(const fs::path& p) { return json::dump(json::Value(p.string())); }

struct Local {
  Local() { ::chmod(env.dir.path().c_str(), 0700); }
  ~Local() { handle.shutdown(); }
  rdv_fixtures::WorkerSession env{"rdv-client"};
  SessionHandle handle = SessionHandle::create();
  std::shared_ptr<Client> client = std::make_shared<LocalClient>(handle);
};

// Reports of `watch` until `done` holds of one; each report within the
// bound must say that a watched aspect changed.
template <class Done>
Watched watch_until(Watch& watch, unsigned aspect, Done done) {
  for (int reports = 0; reports < 200; ++reports) {
    Watched w = watch.next(20s);
    EXPECT_FALSE(w.ended);
    if (!w.changed()) {
      ADD_FAILURE() << "no change reported within 20 s";
      return w;
    }
    EXPECT_TRUE((aspect == job_changes && w.jobs) || (aspect == recording_changes && w.recording));
    if (done(w.state)) return w;
  }
  ADD_FAILURE() << "still not done after 200 reports";
  return {};
}

TEST(LocalClientWatch, SeesAScheduledJobRunToItsEnd) {
  Local s;
  s.client->request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  auto watch = s.client->watch(std::nullopt, job_changes);
  s.client->request(op(R"({"op":"schedule","output":)" + quoted(s.env.dir.path() / "j-{seq}.png") +
                       R"(,"count":2,"timeout_ms":5000,"format":"png","first_at_ms":0,"interval_ms":100})"));
  const Watched end = watch_until(*watch, job_changes, [](const SessionSnapshot& state) {
    return state.jobs.size() == 1 && !state.jobs[0].active();
  });
  ASSERT_EQ(end.state.jobs.size(), 1u);
  EXPECT_EQ(end.state.jobs[0].status, "complete");
  EXPECT_EQ(end.state.jobs[0].captured, 2u);
}

TEST(LocalClientWatch, SeesATimedRecordingStopAndTheSessionEnd) {
  Local s;
  s.client->request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  auto watch = s.client->watch(std::string("sim:0"), recording_changes);
  const fs::path clip = s.env.dir.path() / "clip.mkv";
  s.client->request(op(R"({"op":"forward","output":)" + quoted(clip) +
                       R"(,"codec":"h264","encoder":"libx264","fps":10,"bitrate":"1M","duration_ms":1500})"));
  const Watched started = watch_until(*watch, recording_changes, [](const SessionSnapshot& state) {
    return state.forwarding.has_value();
  });
  EXPECT_EQ(started.state.recording_path, clip.string());
  watch_until(*watch, recording_changes, [](const SessionSnapshot& state) { return !state.forwarding; });
  EXPECT_TRUE(fs::exists(clip));

  s.handle.shutdown();
  EXPECT_TRUE(watch->next(20s).ended);
  EXPECT_FALSE(s.client->health().ready);
}

TEST(LocalClientState, SnapshotsAreViewedThroughTheNamedCamera) {
  Local s;
  s.client->request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.client->request(op(R"({"op":"connect","camera":"sim:1","timeout_ms":5000})"));
  EXPECT_EQ(s.client->active_camera(), "sim:1");
  Call through_unknown;
  through_unknown.camera = "sim:7";
  const std::string refused =
      error_of([&] { s.client->call(Status{}, through_unknown); });
  ASSERT_NE(refused, "(no error)");
  Call through_first;
  through_first.camera = "sim:0";
  const auto status = s.client->call(Status{}, through_first);
  for (SnapshotRead read : {SnapshotRead::stored, SnapshotRead::client_read, SnapshotRead::quiet}) {
    SCOPED_TRACE(static_cast<int>(read));
    ASSERT_TRUE(s.client->snapshot(read).connected);
    EXPECT_EQ(s.client->snapshot(read).connected->id, "sim:1");
    const SessionSnapshot first = s.client->snapshot(read, std::string("sim:0"));
    ASSERT_TRUE(first.connected);
    EXPECT_EQ(first.connected->id, "sim:0");
    EXPECT_EQ(first.active_camera, status.active_camera) << "viewed as `status` through the camera views it";
    EXPECT_EQ(error_of([&] { s.client->snapshot(read, std::string("sim:7")); }), refused);
  }
}

TEST(LocalClientState, FramesAndHealth) {
  Local s;
  const Health fresh = s.client->health();
  EXPECT_TRUE(fresh.ready);
  ASSERT_TRUE(fresh.started_at);
  EXPECT_LE(*fresh.started_at, std::chrono::system_clock::now());
  EXPECT_GT(*fresh.started_at, std::chrono::system_clock::now() - 1min);

  s.client->request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.client->request(op(R"({"op":"start"})"));
  auto watch = s.client->watch(std::nullopt, snapshot_changes);
  std::optional<LatestFrame> frame;
  for (int looks = 0; looks < 200 && !(frame = s.client->latest_frame("sim:0")); ++looks) watch->next(20s);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->frame);
  EXPECT_GT(frame->frame->width, 0u);
  EXPECT_FALSE(frame->full_size) << "the simulator sends whole frames";
  EXPECT_FALSE(s.client->latest_frame("sim:5"));
}

}  // namespace
}  // namespace rudivedava::session
