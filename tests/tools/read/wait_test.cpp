// wait_for on a fake clock: each condition, the time limits, the stop flag
// and the observer. The clock's sleep advances it and may change what the
// session shows next.

#include <gtest/gtest.h>

#include <functional>

#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "json/json.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::tools::read {
namespace {

using arguments::WaitArgs;
using arguments::WaitCondition;
using rdv_fixtures::activity_record;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::ScriptedHost;
using rdv_fixtures::SnapshotBuilder;
using namespace std::chrono_literals;

class Wait : public ::testing::Test {
 protected:
  WaitClock clock() {
    return {[this] { return now; },
            [this](std::chrono::nanoseconds d) {
              slept.push_back(d);
              now += d;
              if (after_sleep) after_sleep(slept.size());
            }};
  }
  Outcome<ReadOutput> wait(WaitArgs args, const ReadOptions& options) {
    return wait_for(host, ctx, options, args, clock());
  }
  Outcome<ReadOutput> wait(WaitArgs args) { return wait(std::move(args), ReadOptions(exec::Audience::model)); }
  void show(const SnapshotBuilder& s) {
    host.set_snapshot(s.build());
    ctx = ContextBuilder().snapshot(s).build();
  }

  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::nanoseconds> slept;
  std::function<void(std::size_t)> after_sleep;
  ScriptedHost host{true, std::string("agent:me")};
  context::Context ctx;
};

WaitArgs args(WaitCondition until, std::string timeout, std::optional<std::string> camera = std::nullopt,
              std::optional<std::int64_t> frames = std::nullopt, std::optional<std::int64_t> job = std::nullopt) {
  return {std::move(camera), until, std::move(timeout), frames, job};
}

TEST_F(Wait, TimeWaitsTheWholeTimeoutInQuarterSeconds) {
  show(SnapshotBuilder().camera("sim:0").streaming());
  const auto out = wait(args(WaitCondition::time, "1s", "sim:0"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->value["satisfied"], true);
  EXPECT_EQ(out->value["reason"], "met");
  EXPECT_EQ(out->value["waited_ms"], 1000);
  EXPECT_FALSE(out->value.contains("note"));
  EXPECT_EQ(out->value["state"]["camera"], "sim:0");
  EXPECT_EQ(out->value["state"]["streaming"], true);
  EXPECT_FALSE(out->value["state"].contains("new_frames"));
  EXPECT_EQ(slept, (std::vector<std::chrono::nanoseconds>{250ms, 250ms, 250ms, 250ms}));
  EXPECT_EQ(host.snapshots(), 5);
}

TEST_F(Wait, FramesCountFromTheStartAndEndWhenStreamingStops) {
  SnapshotBuilder s;
  s.camera("sim:0").streaming();
  s.last().frames = 100;
  show(s);
  after_sleep = [&](std::size_t n) {
    SnapshotBuilder later = s;
    later.last().frames = 100 + 4 * n;
    host.set_snapshot(later.build());
  };
  auto out = wait(args(WaitCondition::frames, "5s", "sim:0", 10));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->value["reason"], "met");
  EXPECT_EQ(out->value["state"]["new_frames"], 12);
  EXPECT_EQ(slept.size(), 3u);

  slept.clear();
  show(s);
  after_sleep = [&](std::size_t) {
    SnapshotBuilder later = s;
    later.last().frames = 103;
    later.streaming(false);
    host.set_snapshot(later.build());
  };
  out = wait(args(WaitCondition::frames, "5s", "sim:0", 10));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->value["satisfied"], false);
  EXPECT_EQ(out->value["reason"], "stopped");
  EXPECT_EQ(out->value["note"], "The camera stopped streaming before enough frames arrived.");
  EXPECT_EQ(out->value["state"]["new_frames"], 3);

  // Reached and stopped in one snapshot counts as met.
  show(s);
  after_sleep = [&](std::size_t) {
    SnapshotBuilder later = s;
    later.last().frames = 110;
    later.streaming(false);
    host.set_snapshot(later.build());
  };
  EXPECT_EQ(wait(args(WaitCondition::frames, "5s", "sim:0", 10))->value["reason"], "met");

  s.streaming(false);
  show(s);
  const auto refused = wait(args(WaitCondition::frames, "5s", "sim:0", 10));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()[0].message,
            "This camera is not streaming, so no frames arrive; call start_live_view first, or wait for something else.");
}

TEST_F(Wait, AutoSettledRecordingStoppedAndJobDone) {
  SnapshotBuilder s;
  s.camera("sim:0").job(7, scheduling::JobStatus::complete).forwarding("/captures/a.mp4");
  show(s);
  auto out = wait(args(WaitCondition::auto_settled, "10s", "sim:0"));
  EXPECT_EQ(out->value["note"], "Auto exposure is off on this camera, so there is nothing to settle.");
  EXPECT_EQ(out->value["satisfied"], true);
  EXPECT_TRUE(slept.empty());

  s.auto_managing({"ExposureTime"});
  s.last().auto_->state = "converging";
  show(s);
  after_sleep = [&](std::size_t n) {
    if (n < 2) return;
    SnapshotBuilder later = s;
    later.last().auto_->state = "limited";
    host.set_snapshot(later.build());
  };
  out = wait(args(WaitCondition::auto_settled, "10s", "sim:0"));
  EXPECT_EQ(out->value["reason"], "met");
  EXPECT_EQ(out->value["state"]["auto"]["state"], "limited");

  after_sleep = [&](std::size_t) { host.set_snapshot(SnapshotBuilder().build()); };
  out = wait(args(WaitCondition::recording_stopped, "10s", "sim:0"));
  EXPECT_EQ(out->value["note"], "The camera was disconnected, which stopped it.");
  EXPECT_EQ(out->value["state"], json::parse(R"({"activity_revision":0,"cameras":0})"));

  after_sleep = nullptr;
  show(s);
  out = wait(args(WaitCondition::job_done, "10s", std::nullopt, std::nullopt, 7));
  EXPECT_EQ(out->value["satisfied"], true);
  EXPECT_FALSE(out->value.contains("note"));
  EXPECT_EQ(out->value["state"]["job"]["id"], 7);
  EXPECT_EQ(out->value["state"]["job"]["camera"], "sim:0");

  s.last().jobs[0].status = scheduling::JobStatus::running;
  show(s);
  after_sleep = [&](std::size_t) {
    SnapshotBuilder later = s;
    later.last().jobs.clear();
    host.set_snapshot(later.build());
  };
  out = wait(args(WaitCondition::job_done, "10s", std::nullopt, std::nullopt, 7));
  EXPECT_EQ(out->value["note"], "Job 7 is no longer listed.");
  const auto unknown = wait(args(WaitCondition::job_done, "10s", std::nullopt, std::nullopt, 8));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error()[0], issue_for_field("job_id", "There is no job 8; list_jobs shows job IDs.", IssueCode::unavailable));
}

TEST_F(Wait, ActivityOfOthersSinceTheStart) {
  SnapshotBuilder s;
  s.camera("sim:0").activity(activity_record(5, "cli:1", session::op_of<session::Set>, "sim:0", 1));
  show(s);
  after_sleep = [&](std::size_t n) {
    SnapshotBuilder later = s;
    later.activity(activity_record(6, "agent:me", session::op_of<session::Set>, "sim:0", 2));  // the waiting host's own
    if (n >= 2) {
      auto other = activity_record(7, "cli:2", session::op_of<session::Set>, "sim:0", 3);
      other.actor.name = "CLI 2";
      other.label = "Set ExposureTime";
      later.activity(other);
    }
    host.set_snapshot(later.build());
  };
  const auto out = wait(args(WaitCondition::activity, "10s"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->value["note"], "CLI 2: Set ExposureTime on Simulator");
  EXPECT_EQ(slept.size(), 2u);
}

TEST_F(Wait, TimeoutStopAndObserver) {
  show(SnapshotBuilder().camera("sim:0").streaming());
  auto out = wait(args(WaitCondition::auto_settled, "1s", "sim:0"));
  // No automatic control: settled at once. A condition that never holds times out.
  EXPECT_EQ(out->value["reason"], "met");
  SnapshotBuilder busy;
  busy.camera("sim:0").forwarding("/captures/a.mp4");
  show(busy);
  out = wait(args(WaitCondition::recording_stopped, "1s", "sim:0"));
  EXPECT_EQ(out->value["reason"], "timeout");
  EXPECT_EQ(out->value["satisfied"], false);

  ReadOptions stopped(exec::Audience::person);
  auto flag = std::make_shared<std::atomic<bool>>(true);
  stopped.stop = flag;
  slept.clear();
  out = wait(args(WaitCondition::time, "5s"), stopped);
  EXPECT_EQ(out->value["reason"], "stopped");
  EXPECT_EQ(out->value["note"], "The wait was stopped.");
  EXPECT_EQ(out->value["waited_ms"], 0);
  EXPECT_TRUE(slept.empty());

  flag->store(false);
  after_sleep = [&](std::size_t n) {
    if (n == 3) flag->store(true);
  };
  out = wait(args(WaitCondition::time, "5s"), stopped);
  EXPECT_EQ(out->value["reason"], "stopped");
  EXPECT_EQ(out->value["waited_ms"], 750);

  struct Person final : Observer {
    int asked = 0;
    std::optional<std::string> check() override {
      return ++asked == 2 ? std::optional<std::string>("A person changed ExposureTime on sim:0.") : std::nullopt;
    }
  };
  auto person = std::make_shared<Person>();
  ReadOptions watched(exec::Audience::model);
  watched.observer = person;
  after_sleep = nullptr;
  out = wait(args(WaitCondition::time, "5s"), watched);
  EXPECT_EQ(out->value["reason"], "human_change");
  EXPECT_EQ(out->value["note"], "A person changed ExposureTime on sim:0.");
}

TEST_F(Wait, ChecksTimeoutsAndArguments) {
  show(SnapshotBuilder().camera("sim:0").streaming());
  struct Case {
    WaitArgs args;
    std::chrono::nanoseconds left;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {args(WaitCondition::time, "999ms"), 600s, {"Choose a timeout of at least 1 s."}},
      {args(WaitCondition::time, "600001ms"), 600s, {"Choose a timeout of at most 10 min."}},
      {args(WaitCondition::time, "10m"), 600s, {}},
      {args(WaitCondition::time, "2m"), 90s, {"Choose a timeout of at most 1 min 30 s, the time this task has left."}},
      {args(WaitCondition::time, "90s"), 90s, {}},
      {args(WaitCondition::frames, "1s", std::nullopt, 0), 600s,
       {"Choose the camera to watch; this condition needs one.", "Choose frames from 1 to 1,000 new frames."}},
      {args(WaitCondition::frames, "1s", "sim:0", 1001), 600s, {"Choose frames from 1 to 1,000 new frames."}},
      {args(WaitCondition::time, "1s", std::nullopt, 5, 3), 600s,
       {"Set frames only when until is frames; use null.", "Set job_id only when until is job_done; use null."}},
      {args(WaitCondition::job_done, "1s", "sim:4"), 600s,
       {"Connect the camera first; propose connect_camera.", "Choose the job to wait for; list_jobs shows job IDs."}},
  };
  for (const auto& c : cases) {
    auto checked = check_wait(ctx, c.args, true, c.left);
    std::vector<std::string> messages;
    if (!checked) {
      for (const auto& i : checked.error()) messages.push_back(i.message);
    }
    EXPECT_EQ(messages, c.messages) << c.args.timeout;
  }
}

TEST_F(Wait, ASnapshotFailureEndsTheCall) {
  show(SnapshotBuilder().camera("sim:0"));
  host.fail_snapshot(Error(Category::unavailable, "no session named T"));
  const auto out = wait(args(WaitCondition::time, "1s", "sim:0"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error()[0].code, IssueCode::unavailable);
  EXPECT_EQ(out.error()[0].field, std::nullopt);
}

}  // namespace
}  // namespace rudivedava::tools::read
