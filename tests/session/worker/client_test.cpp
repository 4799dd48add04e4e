// A session with a simulator camera reached through session::Client, in
// this process and from another: the same scenario gives the same typed
// results, watches wake on a job's end and a recording's end without the
// test sleeping, and what a front end in the session's own process sees
// of it (snapshots through a camera, frames, health).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/worker_session.hpp"
#include "ipc/session_client.hpp"
#include "json/json.hpp"
#include "process/process.hpp"
#include "runtime/threads.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rdv_fixtures::error_of;

// Both the untyped `request` calls and the typed `call` ones start from this parse, so a test
// writes an operation in one notation whichever way it is sent.
SessionCommand op(const std::string& text) { return SessionCommand::from_json_slice(text); }
// The field record of one operation written as its document.
template <class T>
T fields(const std::string& text) {
  return op(text).as<T>();
}
// Dumping through JSON adds the quotation marks and escapes what needs it, so callers splice the
// result in bare: `"output":` followed by `quoted(p)`, with no quotes of their own.
std::string quoted(const fs::path& p) { return json::dump(json::Value(p.string())); }

// Members are built in the order env, handle, client, each needing the ones before it, and
// destroyed in reverse. The destructor body runs before any of them goes, so the session shuts
// down while its directory and environment still exist.
struct Local {
  Local() { ::chmod(env.dir.path().c_str(), 0700); }
  ~Local() { handle.shutdown(); }
  rdv_fixtures::WorkerSession env{"rdv-client"};
  SessionHandle handle = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  std::shared_ptr<Client> client = std::make_shared<LocalClient>(handle);
};

// One way to a session with simulator cameras: its client, a directory
// for its files, and the end of the session.
class Door {
 public:
  // `open_door` hands out a `unique_ptr<Door>`, so the derived door is deleted through this base
  // and needs the virtual destructor to end its session.
  virtual ~Door() = default;
  virtual Client& client() = 0;
  virtual fs::path dir() const = 0;
  // A test may call this before the door is destroyed, and destruction ends the session again, so
  // an implementation has to bear a second call.
  virtual void end() = 0;
};

class InProcess final : public Door {
 public:
  Client& client() override { return *s_.client; }
  fs::path dir() const override { return s_.env.dir.path(); }
  // After this the destructor of `Local` asks for the shutdown once more.
  void end() override { s_.handle.shutdown(); }

 private:
  Local s_;
};

// `rudivedava serve` in a process of its own, reached over its request
// server.
class OtherProcess final : public Door {
 public:
  // Returns only after the server has written its first output line or closed its output, so a
  // test can use the client at once without polling for the server.
  OtherProcess() {
    ::chmod(dir_.path().c_str(), 0700);
    process::Command c;
    c.program = RDV_EXECUTABLE;
    // The name has to equal the one given to `client_` below, or the client would look for another
    // session.
    c.args = {"--json", "serve", "--name", "scenario"};
    const std::string d = dir_.path().string();
    // Home, session and state directories all point into the door's own temporary directory, which
    // keeps the child's files away from the user's and lets `masked` replace one prefix.
    c.env = {"PATH=/usr/bin:/bin", "HOME=" + d, "RUDIVEDAVA_SESSION_DIR=" + d, "XDG_STATE_HOME=" + d,
             "RUDIVEDAVA_FRAME_BYTES=1048576", std::string("RUDIVEDAVA_EXECUTABLE=") + RDV_EXECUTABLE};
    // Sanitizer options reach the child only if they are set here; `getenv` gives null for the
    // others, which are skipped.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* v = std::getenv(name)) c.env.push_back(std::string(name) + "=" + v);
    c.out = process::Stdio::pipe;
    child_ = process::spawn(c);
    std::string line;
    // Reading single bytes stops exactly at the newline. A child that dies first closes the pipe,
    // `read` gives 0, and the line stays short or empty instead of blocking the test.
    char ch = 0;
    while (::read(child_.out.get(), &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    // The empty check comes first so that nothing is parsed when the child wrote nothing. It is an
    // EXPECT because a fatal assertion returns from its function, which a constructor does not
    // allow.
    EXPECT_TRUE(!line.empty() && json::parse(line)["result"]["ready"] == true) << line;
  }
  // Runs before the members are destroyed, so the process has exited by the time its directory is
  // removed.
  ~OtherProcess() override { end(); }
  Client& client() override { return client_; }
  fs::path dir() const override { return dir_.path(); }
  void end() override {
    // A child that was not spawned or has already exited gets no signal. This is the path taken
    // when a test ended the door itself.
    if (!child_.valid() || child_.try_wait()) return;
    ::kill(child_.pid(), SIGINT);
    // Waiting here makes the return of `end` mean that the server is gone, which the checks after
    // it rely on.
    child_.wait();
  }

 private:
  // The order of these members matters: `session_` reads the path of `dir_`, and the variable has
  // to be set in this process before `client_` is built. All of them exist before the constructor
  // body spawns the server.
  rdv_fixtures::TempDir dir_{"rdv-client-serve"};
  rdv_fixtures::ScopedEnv session_{"RUDIVEDAVA_SESSION_DIR", dir_.path().string()};
  process::Child child_;
  ipc::SessionClient client_{"scenario", rdv_fixtures::families()};
};

// The values 0 and 1 also index the pair of result lists in the scenario test.
enum class Where { in_process, other_process };

std::unique_ptr<Door> open_door(Where where) {
  if (where == Where::in_process) return std::make_unique<InProcess>();
  return std::make_unique<OtherProcess>();
}

// Reports of `watch` until `done` holds of one; each report within the
// bound must say that a watched aspect changed.
template <class Done>
Watched watch_until(Watch& watch, unsigned aspect, Done done) {
  // Two bounds keep a broken session from hanging the test: 20 s for each report and 200 reports
  // in total. Both failures are recorded without throwing, and the caller gets the last report or
  // an empty one, so it must check the state before indexing into it.
  for (int reports = 0; reports < 200; ++reports) {
    Watched w = watch.next(20s);
    EXPECT_FALSE(w.ended);
    if (!w.changed()) {
      ADD_FAILURE() << "no change reported within 20 s";
      return w;
    }
    // Only these two aspects are handled; with another one both halves are false and each report
    // fails.
    EXPECT_TRUE((aspect == job_changes && w.jobs) || (aspect == recording_changes && w.recording));
    if (done(w.state)) return w;
  }
  ADD_FAILURE() << "still not done after 200 reports";
  return {};
}

// An empty list gives false, so a report from before the job was added is not taken for its end.
bool job_ended(const SessionSnapshot& state) { return state.jobs.size() == 1 && !state.jobs[0].active(); }

// Times, pids, tokens and the door's own directory differ from run to run.
json::Value masked(json::Value v, const std::string& dir) {
  // A member with one of these names becomes 0 at whatever depth it stands. The key itself stays,
  // so a field present through one door and absent through the other still shows as a difference.
  static const std::set<std::string> varying{"wall_ms",    "timestamp_ns",       "first_at_ms", "next_at_ms",
                                             "worker_pid", "last_changed_at_us", "token",       "created_at_ms",
                                             "id",         "last_file",          "file_bytes"};
  if (v.is_object()) {
    for (auto& [key, member] : v.items()) member = varying.contains(key) ? json::Value(0) : masked(member, dir);
  } else if (v.is_array()) {
    for (auto& item : v) item = masked(item, dir);
  } else if (v.is_string()) {
    std::string text = v.get<std::string>();
    // With `dir` as `/tmp/x`, the text `/tmp/x/f-1.png` becomes `<dir>/f-1.png`. The search starts
    // over after each replacement, so `dir` must not be empty or occur within `<dir>`, or the loop
    // would not end.
    for (auto at = text.find(dir); at != std::string::npos; at = text.find(dir)) text.replace(at, dir.size(), "<dir>");
    return text;
  }
  return v;
}

// connect, set, capture, schedule and its job to the end, history, undo:
// the typed results, masked, as one list.
TEST(ClientScenario, InThisProcessAndFromAnotherTheTypedResultsAreEqual) {
  // Each list grows in the order of the `note` calls, so an index names a step: "result 4" in a
  // failure is the list of ended jobs.
  std::vector<std::string> results[2];
  for (Where where : {Where::in_process, Where::other_process}) {
    // The door lives for one round, so the directory and environment of the first are gone before
    // the second opens.
    auto door = open_door(where);
    Client& c = door->client();
    std::vector<std::string>& out = results[static_cast<int>(where)];
    const std::string dir = door->dir().string();
    auto note = [&](const auto& typed) { out.push_back(json::dump(masked(reply_value(typed), dir))); };

    note(c.call(fields<Connect>(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})")));
    note(c.call(fields<Set>(R"({"op":"set","feature":"Width","value":"320"})")));
    note(c.call(fields<Capture>(R"({"op":"capture","output":)" + quoted(door->dir() / "f-{seq}.png") +
                                            R"(,"count":2,"timeout_ms":5000,"format":"png"})")));
    // Opened before the job is scheduled, so that a job that ends quickly cannot finish
    // unobserved.
    auto jobs = c.watch(std::nullopt, job_changes);
    note(c.call(fields<Schedule>(R"({"op":"schedule","output":)" + quoted(door->dir() / "j-{seq}.png") +
                                             R"(,"count":2,"timeout_ms":5000,"format":"png","first_at_ms":0,)"
                                             R"("interval_ms":100})")));
    // The jobs come from the watch's last report; wrapping them in a reply type lets `note` render
    // them like the other results.
    note(replies::JobsReply{watch_until(*jobs, job_changes, job_ended).state.jobs});
    note(c.snapshot(SnapshotRead::client_read).history);
    // The captures and the schedule came after the `set`, yet the undo is expected to take back
    // the `set`.
    const auto undone = c.call(fields<Undo>(R"({"op":"undo"})"));
    EXPECT_EQ(undone.undone, "Set Width");
    note(undone.history);
    // The width after the undo is compared between the doors only; no particular number is
    // expected.
    note(c.call(fields<Get>(R"({"op":"get","feature":"Width"})")));
    door->end();
  }
  // Fatal, because the loop below indexes both lists by the length of the first.
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t i = 0; i < results[0].size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << "result " << i;
}

// Holds no state of its own; the parameter selects the door, and each test opens a fresh one.
class ThroughClient : public ::testing::TestWithParam<Where> {};

TEST_P(ThroughClient, AWatchSeesAScheduledJobRunToItsEnd) {
  auto door = open_door(GetParam());
  Client& c = door->client();
  c.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  auto watch = c.watch(std::nullopt, job_changes);
  c.request(op(R"({"op":"schedule","output":)" + quoted(door->dir() / "j-{seq}.png") +
               R"(,"count":2,"timeout_ms":5000,"format":"png","first_at_ms":0,"interval_ms":100})"));
  const Watched end = watch_until(*watch, job_changes, job_ended);
  // Fatal, since `watch_until` may have given up and returned a state without jobs.
  ASSERT_EQ(end.state.jobs.size(), 1u);
  EXPECT_EQ(end.state.jobs[0].status, scheduling::JobStatus::complete);
  EXPECT_EQ(end.state.jobs[0].captured, 2u);
}

TEST_P(ThroughClient, AWatchSeesATimedRecordingStopAndTheSessionEnd) {
  auto door = open_door(GetParam());
  Client& c = door->client();
  c.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  // Bound to one camera by name, where the job tests watch with no camera named.
  auto watch = c.watch(std::string("sim:0"), recording_changes);
  const fs::path clip = door->dir() / "clip.mkv";
  // Nothing in the test stops the recording; its end has to come from the 1500 ms duration.
  c.request(op(R"({"op":"forward","output":)" + quoted(clip) +
               R"(,"codec":"h264","encoder":"libx264","fps":10,"bitrate":"1M","duration_ms":1500})"));
  // Waiting for the start first gives the next wait its meaning: "not forwarding" would also hold
  // of a report from before the recording began.
  const Watched started = watch_until(*watch, recording_changes, [](const SessionSnapshot& state) {
    return state.forwarding.has_value();
  });
  EXPECT_EQ(started.state.recording_path, clip.string());
  watch_until(*watch, recording_changes, [](const SessionSnapshot& state) { return !state.forwarding; });
  EXPECT_TRUE(fs::exists(clip));

  door->end();
  // The watch outlives the session and reports its end, and health then answers "not ready"
  // instead of throwing, even when the server process no longer exists.
  EXPECT_TRUE(watch->next(20s).ended);
  EXPECT_FALSE(c.health().ready);
}

// The generator replaces the numeric suffix of each test with the door's name.
INSTANTIATE_TEST_SUITE_P(Doors, ThroughClient, ::testing::Values(Where::in_process, Where::other_process),
                         [](const auto& info) {
                           return info.param == Where::in_process ? std::string("InProcess")
                                                                  : std::string("OtherProcess");
                         });

// Connecting the second camera makes `sim:1` the active one, so a view of `sim:0` can only come
// from naming it.
TEST(LocalClientState, SnapshotsAreViewedThroughTheNamedCamera) {
  Local s;
  s.client->request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.client->request(op(R"({"op":"connect","camera":"sim:1","timeout_ms":5000})"));
  EXPECT_EQ(s.client->active_camera(), "sim:1");
  Call through_unknown;
  through_unknown.camera = "sim:7";
  const std::string refused =
      error_of([&] { s.client->call(Status{}, through_unknown); });
  // Without this check the comparison of messages below would also pass if neither call were
  // refused.
  ASSERT_NE(refused, "(no error)");
  Call through_first;
  through_first.camera = "sim:0";
  const auto status = s.client->call(Status{}, through_first);
  // Each kind of read has to give the same camera, the same view and the same refusal.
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

// What nobody waits for any more ends early: a watch whose watcher is told
// to stop, and a discovery still listening when its session shuts down.
TEST(LocalClientState, AWatchAndADiscoveryEndOnceTheyAreNoLongerWanted) {
  Local s;
  auto watch = s.client->watch(std::nullopt, activity_changes);
  // Declared before the future, whose destructor waits for the task, so the objects the task
  // refers to outlive it even when an assertion leaves early.
  std::stop_source told;
  auto watched = std::async(std::launch::async, [&] { return watch->next(60s, told.get_token()); });
  // Gives the other thread time to enter `next`, so that the stop reaches a watch that is already
  // waiting.
  std::this_thread::sleep_for(50ms);
  told.request_stop();
  // The 10 s limit is well below the 60 s given to `next`, so a watch that ignored the stop fails
  // here.
  ASSERT_EQ(watched.wait_for(10s), std::future_status::ready) << "the watch waited for its whole time";
  // Being told to stop is not the end of the session, and the report must keep the two apart.
  EXPECT_FALSE(watched.get().ended);

  // The session's own threads, so that their stop shows what still runs.
  runtime::Threads threads(60s);
  // Declared after `threads` and so destroyed before it, since the session runs on those threads.
  SessionHandle handle =
      SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), threads, rdv_fixtures::settings(),
                            rdv_fixtures::resources(), rdv_fixtures::ledgers());
  LocalClient client(handle);
  auto discovered = std::async(std::launch::async, [&] {
    try {
      client.request(op(R"({"op":"discover","timeout_ms":30000,"simulated":false})"));
    } catch (const Error&) {
      // Ended by the shut-down: either answer is an answer.
    }
  });
  std::this_thread::sleep_for(300ms);  // listening by now
  handle.shutdown();
  // Stopping may block, so it runs as a task of its own and can be timed: a discovery that kept
  // its 30 s would exceed the 10 s allowed.
  auto stopped = std::async(std::launch::async, [&] { return threads.stop(); });
  EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the discovery listened for its whole time";
  EXPECT_EQ(discovered.wait_for(10s), std::future_status::ready);
}

TEST(LocalClientState, FramesAndHealth) {
  Local s;
  const Health fresh = s.client->health();
  EXPECT_TRUE(fresh.ready);
  ASSERT_TRUE(fresh.started_at);
  EXPECT_LE(*fresh.started_at, std::chrono::system_clock::now());
  // Together with the line before, this places the start within the last minute.
  EXPECT_GT(*fresh.started_at, std::chrono::system_clock::now() - 1min);

  s.client->request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.client->request(op(R"({"op":"start"})"));
  auto watch = s.client->watch(std::nullopt, snapshot_changes);
  std::optional<LatestFrame> frame;
  // Looks before it waits, so a frame that arrived before the watch was opened is found at once.
  // The assignment in the condition keeps the frame that ended the loop; after 200 looks it is
  // still empty and the next assertion fails.
  for (int looks = 0; looks < 200 && !(frame = s.client->latest_frame("sim:0")); ++looks) watch->next(20s);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->frame);
  EXPECT_GT(frame->frame->width, 0u);
  EXPECT_FALSE(frame->full_size) << "the simulator sends whole frames";
  // A camera that was not connected gives an empty result, not an error.
  EXPECT_FALSE(s.client->latest_frame("sim:5"));
}

}  // namespace
}  // namespace rudivedava::session
