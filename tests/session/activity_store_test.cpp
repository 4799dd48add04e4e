#include "session/activity/store.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "json/json.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::session::activity {
namespace {

using namespace std::chrono_literals;

json::Value job_value(std::uint64_t id, scheduling::JobStatus status, std::uint32_t count = 0,
                      std::uint32_t captured = 0) {
  scheduling::CaptureJob j;
  j.id = id;
  j.status = status;
  j.output = "o";
  j.count = count;
  j.captured = captured;
  return j.to_value();
}

SessionActor actor(std::string id = "cli:1") { return {id, "CLI 1", ActorKind::human}; }

ActivityTicket begin(Activity& a, Op op = op_of<Set>, std::string label = "Set x = 1",
                     std::optional<std::string> camera = std::string("sim:0")) {
  return a.begin(ActivityOrigin::client, actor(), op, std::move(camera), std::nullopt, std::move(label));
}

TEST(ActivityText, Truncate) {
  std::string ascii1025(1025, 'a');
  auto cut = truncate(ascii1025, 1024);
  EXPECT_EQ(cut.size(), 1024u);
  EXPECT_EQ(cut.substr(0, 1021), std::string(1021, 'a'));
  EXPECT_EQ(cut.substr(1021), "\u2026");
  EXPECT_EQ(truncate(std::string(1024, 'a'), 1024), std::string(1024, 'a'));
  // A four-byte character that would end at byte 1022 is not split.
  std::string text = std::string(1018, 'a') + "\xF0\x9F\x98\x80" + std::string(10, 'b');
  auto cut2 = truncate(text, 1024);
  EXPECT_EQ(cut2, std::string(1018, 'a') + "\u2026");
}

TEST(ActivityText, RedactText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"no\turls  here\nat all", "no\turls  here\nat all"},
      {"open rtsp://bob:secret@cam.local/s failed", "open rtsp://<redacted>@cam.local/s failed"},
      {"x=rtsp://a:b@h/1,http://c:d@k/2", "x=rtsp://<redacted>@h/1,http://<redacted>@k/2"},
      {"://plain", "://plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_text(c.in), c.out) << c.in;
  EXPECT_EQ(url_starts("x=rtsp://a,http://b"), (std::vector<std::size_t>{2, 11}));
  EXPECT_EQ(url_starts("://a"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(url_starts("-=://a"), (std::vector<std::size_t>{2}));
}

TEST(ActivityStore, LifeOfARecordAndFileDetail) {
  auto a = Activity::create();
  auto t = begin(*a, session::op_of<session::Capture>, "Capture");
  EXPECT_EQ(t.id(), 1u);
  auto rev = a->revision();
  a->mark_running(1);
  EXPECT_EQ(a->revision(), rev + 1);
  replies::CaptureReply captured;
  for (int i = 0; i < 11; ++i) captured.files.push_back("/tmp/f" + std::to_string(i));
  captured.count = 11;
  t.finish(json::value_of(captured));
  begin(*a, session::op_of<session::Connect>, "Connect")
      .finish(json::value_of(ConnectReply{types::CameraInfo{.id = "rtsp://u:p@h/x"}, 7}));
  auto [records, revision] = a->list();
  ASSERT_EQ(records.size(), 2u);
  const auto& r = records[0];
  EXPECT_EQ(r.state, ActivityState::succeeded);
  EXPECT_EQ(r.file_count, 11u);
  EXPECT_EQ(r.files.size(), 8u);
  EXPECT_EQ(r.camera, "sim:0");
  EXPECT_NE(r.detail->find("/tmp/f7\n3 more files saved (11 total)"), std::string::npos);
  EXPECT_TRUE(r.started_at_ms && r.finished_at_ms);
  EXPECT_EQ(records[1].camera, "rtsp://<redacted>@h/x");
}

// A reply is read as its operation's record where it has one; one that does
// not read records nothing of it, and replies without a record are read
// member by member, skipping what is missing or mistyped.
TEST(ActivityStore, RepliesTellTheirRecordWhatTheirOperationAnswers) {
  struct Case {
    const char* name;
    Op op;
    json::Value reply;
    std::optional<std::string> detail;
    std::uint64_t files = 0;
    std::optional<std::string> camera = std::string("sim:0");
  };
  replies::ForwardReply forwarding{"rtsp://u:p@h/live", "0123456789abcdef0123456789abcdef", 1};
  const Case cases[] = {
      {"a capture that is not a capture reply", session::op_of<session::Capture>,
       json::Value{{"files", json::Value::array({"/tmp/a.png"})}}, std::nullopt},
      {"a schedule whose job does not read", session::op_of<session::Schedule>,
       json::Value{{"job", json::Value{{"id", 3}}}, {"worker_pid", 4}}, std::nullopt},
      {"a forward", session::op_of<session::Forward>, json::value_of(forwarding), "rtsp://<redacted>@h/live"},
      {"a set whose change cannot be undone", session::op_of<session::Set>,
       json::value_of(SetReply{.name = "Gain", .value = 2, .history_unavailable = "Undo is unavailable"}),
       "Undo is unavailable"},
      {"a discovery's warnings", session::op_of<session::Discover>,
       json::Value{{"devices", json::Value::array()}, {"warnings", json::Value::array({1, "USB: access denied"})}},
       "USB: access denied"},
      {"a scanner's start, which keeps no history", session::op_of<session::Start>,
       json::value_of(StreamReply{.streaming = true, .history_unavailable = "Scanners keep no history"}),
       "Scanners keep no history"},
      {"a command, which keeps no history", session::op_of<session::Execute>,
       json::value_of(ExecuteReply{.executed = "UserSetLoad", .history_unavailable = "Commands are not replayed"}),
       "Commands are not replayed"},
      {"a selection", session::op_of<session::Select>, json::Value{{"active_camera", "sim:2"}}, std::nullopt, 0,
       std::string("sim:2")},
      {"an export's files", session::op_of<session::DatasetExport>,
       json::Value{{"files", json::Value::array({"/d/x.csv", 5})}}, "/d/x.csv", 1},
      {"a document that is no object", session::op_of<session::Execute>, json::Value::array({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Activity::create();
    begin(*a, c.op, c.name).finish(c.reply);
    const auto [r, _] = a->list();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].state, ActivityState::succeeded);
    EXPECT_EQ(r[0].detail, c.detail);
    EXPECT_EQ(r[0].file_count, c.files);
    EXPECT_EQ(r[0].camera, c.camera);
    EXPECT_FALSE(r[0].job);
  }
}

TEST(ActivityStore, FailuresScheduledJobsAndDroppedTickets) {
  auto a = Activity::create();
  {
    auto t = begin(*a);
    t.finish(Error("outer").context("set failed"));
  }
  {
    auto t = begin(*a, session::op_of<session::Schedule>, "Schedule");
    t.finish(json::Value{{"job", job_value(7, scheduling::JobStatus::pending, 3)}, {"worker_pid", 42}});
  }
  { auto dropped = begin(*a); }
  auto [r, _] = a->list();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].state, ActivityState::failed);
  EXPECT_EQ(r[0].detail, "set failed: outer");
  EXPECT_EQ(r[1].detail, "Capture job 7 scheduled");
  ASSERT_TRUE(r[1].job);
  EXPECT_EQ(r[1].job->worker_pid, 42u);
  EXPECT_EQ(r[1].job->status, scheduling::JobStatus::pending);
  EXPECT_EQ(r[2].state, ActivityState::failed);
  EXPECT_EQ(r[2].detail, "command stopped before completion");
}

TEST(ActivityStore, TrimKeepsUnfinishedAndActiveJobs) {
  auto a = Activity::create();
  auto running = begin(*a);  // id 1, stays queued
  {
    auto t = begin(*a, session::op_of<session::Schedule>);
    t.finish(Error("x"));
  }
  // A failed record with a running job: neither counted nor removed.
  {
    auto t = begin(*a, session::op_of<session::Schedule>);
    t.finish(json::Value{{"job", job_value(1, scheduling::JobStatus::running)}, {"worker_pid", 1}});
  }
  for (int i = 0; i < 200; ++i) {
    auto t = begin(*a, session::op_of<session::Set>, "n" + std::to_string(i));
    t.finish(json::Value::object());
  }
  auto [r, _] = a->list();
  EXPECT_EQ(r.size(), 202u);
  EXPECT_EQ(r[0].id, 1u);
  EXPECT_EQ(r[1].id, 3u);  // the oldest completed record (id 2) went
  auto next = begin(*a);
  EXPECT_EQ(next.id(), 204u);
  auto rev = a->revision();
  a->mark_running(2);
  EXPECT_EQ(a->revision(), rev);
}

TEST(ActivityStore, RepeatedDiscoveriesFold) {
  auto a = Activity::create();
  for (int i = 0; i < 2; ++i)
    begin(*a, session::op_of<session::Discover>, "Discover cameras", std::nullopt).finish(json::Value::object());
  a->begin(ActivityOrigin::client, actor("other"), session::op_of<session::Discover>, std::nullopt, std::nullopt,
           "Discover cameras")
      .finish(json::Value::object());
  auto [r, _] = a->list();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].id, 2u);
  EXPECT_EQ(r[1].actor.id, "other");
}

TEST(ActivityStore, JobMergeAndCancel) {
  auto a = Activity::create();
  auto job_reply = [](std::uint64_t id, std::uint32_t pid) {
    return json::Value{{"job", job_value(id, scheduling::JobStatus::running, 5, 2)}, {"worker_pid", pid}};
  };
  begin(*a, session::op_of<session::Schedule>).finish(job_reply(1, 10));
  begin(*a, session::op_of<session::Schedule>).finish(job_reply(2, 11));  // same camera, later worker
  scheduling::CaptureJob j;
  j.id = 1;
  j.status = scheduling::JobStatus::pending;
  j.count = 5;
  j.captured = 3;
  auto rev = a->revision();
  a->sync_jobs({{"sim:0", 10, {j}}});  // pending after running: ignored
  EXPECT_EQ(a->revision(), rev);
  j.status = scheduling::JobStatus::running;
  j.captured = 1;
  a->sync_jobs({{"sim:0", 10, {j}}});  // fewer captured: ignored
  EXPECT_EQ(a->revision(), rev);
  j.captured = 4;
  j.last_file = "/d/f4.png";
  a->sync_jobs({{"sim:0", 10, {j}}});
  EXPECT_EQ(a->revision(), rev + 1);
  a->sync_jobs({{"sim:0", 10, {j}}});  // identical: nothing
  EXPECT_EQ(a->revision(), rev + 1);
  auto [r, _] = a->list();
  EXPECT_EQ(r[0].files, std::vector<std::string>{"/d/f4.png"});
  EXPECT_EQ(r[0].detail, "Capture job 1 · running · 4/5 frames");

  a->cancel_jobs(std::string("sim:0"), 11, "camera disconnected before schedule completed");
  auto [r2, _2] = a->list();
  EXPECT_EQ(r2[0].job->status, scheduling::JobStatus::running);
  EXPECT_EQ(r2[1].job->status, scheduling::JobStatus::cancelled);
  EXPECT_EQ(r2[1].detail, "Capture job 2 · cancelled · 2/5 frames · camera disconnected before schedule completed");
}

TEST(ActivityStore, WaitNewer) {
  auto a = Activity::create();
  EXPECT_EQ(a->wait_newer(5, 10s), 0u);  // differs: at once
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a->wait_newer(0, 100ms), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  std::thread changer([&] {
    std::this_thread::sleep_for(20ms);
    begin(*a).finish(json::Value::object());
  });
  EXPECT_GT(a->wait_newer(0, 30s), 0u);
  changer.join();
  auto rev = a->revision();
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    a->close();
  });
  EXPECT_EQ(a->wait_newer(rev, 30s), rev);
  closer.join();
  EXPECT_EQ(a->wait_newer(rev, 30s), rev);  // closed: at once for good
}

}  // namespace
}  // namespace rudivedava::session::activity
