// The state a running task shares: stopping it, reading its status, ending
// it when the program quits, and the small values of its start record.

#include "assistant/run/state.hpp"

#include <gtest/gtest.h>

#include "assistant/log/reader.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::run {
namespace {

// Attaches a control to a real log in a temporary directory, so tests check what was written and
// not what is in memory. The directory is declared first because creating the log uses its path.
struct Logged {
  rdv_fixtures::TempDir dir;
  std::shared_ptr<LockedLog> log = std::make_shared<LockedLog>(log::ActionLog::create(dir.path(), 1'000));
  RunControl control;
  Logged() { control.shared().attach(log); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& r : log::read_records(dir.path(), log->log.run_id()).records) out.push_back(r["kind"]);
    return out;
  }
  // Needs at least one record in the log, as back() on an empty list is undefined.
  json::Value last() const { return log::read_records(dir.path(), log->log.run_id()).records.back(); }
};

// Stopping twice is allowed: the second call raises the count but writes no second record.
TEST(RunControl, StopWritesOneRecordAndLowerBoundsThePhase) {
  Logged run;
  {
    // The inner block releases the lock before stop() runs, since stop() updates the same status.
    MarkedMutex::Lock lock(run.control.shared().status_mutex);
    run.control.shared().status.phase = RunPhase::paused;
  }
  run.control.stop();
  run.control.stop();
  EXPECT_EQ(run.kinds(), (std::vector<std::string>{"stop"}));
  EXPECT_EQ(run.last()["by"], "caller");
  EXPECT_EQ(run.last()["reason"], "requested");
  EXPECT_EQ(run.control.shared().stop_count, 2u);
  EXPECT_TRUE(run.control.shared().stop);
  EXPECT_EQ(run.control.status().phase, RunPhase::stopping);
  EXPECT_EQ(run.control.status().message, "Finishing the current camera command\xE2\x80\xA6");

  RunControl failed;
  {
    MarkedMutex::Lock lock(failed.shared().status_mutex);
    // Stopping may move a phase forward, as from paused to stopping, but it must not take a failed
    // run back to stopping.
    failed.shared().status.phase = RunPhase::failed;
  }
  failed.stop();
  EXPECT_EQ(failed.status().phase, RunPhase::failed);

  RunControl ended;
  // Once the run has ended, a stop is ignored entirely: no flag and no count.
  ended.shared().ended = true;
  ended.stop();
  EXPECT_FALSE(ended.shared().stop);
  EXPECT_EQ(ended.shared().stop_count, 0u);
}

// Quitting writes the stop record if there is none yet, and then a single end record. Nothing may
// follow that one.
TEST(RunControl, AppQuitWritesTheEndOnceFromTheLiveSummary) {
  Logged fresh;  // before the first status refresh
  fresh.control.finish_app_quit();
  EXPECT_EQ(fresh.kinds(), (std::vector<std::string>{"stop", "end"}));
  EXPECT_EQ(fresh.last()["outcome"], "app_quit");
  EXPECT_EQ(fresh.last()["summary"], kAppQuit);
  // No summary was stored yet, so the end record leaves the totals out and does not invent zeros.
  EXPECT_FALSE(fresh.last().contains("totals"));
  fresh.control.finish_app_quit();
  fresh.control.stop();
  EXPECT_EQ(fresh.kinds().size(), 2u);

  Logged stopped;
  {
    MarkedMutex::Lock lock(stopped.control.shared().summary_mutex);
    // The summary kept during the run is where the end record gets its totals and leftovers. Unset
    // costs are written as null.
    stopped.control.shared().summary = {{"totals", RunTotals{}.to_value()}, {"leftovers", json::Value::array()}};
  }
  stopped.control.stop();
  // The stop is already in the log, so only the end is added.
  stopped.control.finish_app_quit();
  EXPECT_EQ(stopped.kinds(), (std::vector<std::string>{"stop", "end"}));
  EXPECT_EQ(stopped.last()["totals"]["cost_usd"], nullptr);
  EXPECT_EQ(stopped.last()["leftovers"], json::Value::array());
  EXPECT_TRUE(stopped.control.shared().ended);
}

// The mark tells later users that a holder was interrupted, so the data behind the mutex may be
// half changed. It does not block further locking.
TEST(MarkedMutex, AHolderThatThrowsLeavesTheMark) {
  MarkedMutex m;
  { MarkedMutex::Lock lock(m); }
  EXPECT_FALSE(m.broken());
  try {
    MarkedMutex::Lock lock(m);
    // The lock is released while the exception unwinds, and that sets the mark. The normal release
    // above did not.
    throw Error("boom");
  } catch (const Error&) {
  }
  EXPECT_TRUE(m.broken());
  { MarkedMutex::Lock lock(m); }  // still usable, still marked
  EXPECT_TRUE(m.broken());
}

TEST(RunValues, StartRecordValuesAndTheTaskActor) {
  EXPECT_EQ(effort_value(std::nullopt), nullptr);
  EXPECT_EQ(effort_value(provider::Effort::high), "high");
  EXPECT_EQ(mode_value(false), "supervised");
  EXPECT_EQ(actor_value({"cli:1", "CLI 1", session::ActorKind::human})["kind"], "human");
  EXPECT_EQ(actor_value({"a", "A", session::ActorKind::agent})["kind"], "agent");

  const auto id = task_actor_id(4'294'967'295u, "r-20261228-060000-abcd");
  // The largest 32-bit number gives the longest id: 10 characters for "assistant:", 10 digits, a
  // colon and 8 more make 29. The full run id would not fit in that.
  EXPECT_EQ(id.size(), 29u);
  EXPECT_TRUE(id.starts_with("assistant:4294967295:"));
  EXPECT_TRUE(task_actor(id, "Assistant", session::ActorKind::agent));
  // An id with a space is refused.
  EXPECT_FALSE(task_actor("bad id", "Assistant", session::ActorKind::agent));

  const auto cameras = rdv_fixtures::SnapshotBuilder{}.camera(rdv_fixtures::camera_info("sim:1"), 7).camera(rdv_fixtures::camera_info("sim:0"), 9).build().cameras;
  // The pairs follow the order of the snapshot, sim:1 before sim:0, not the sorted scope. sim:5
  // isn't in the snapshot and is left out without an error.
  EXPECT_EQ(scope_worker_pids(cameras, {"sim:0", "sim:1", "sim:5"}),
            (std::vector<std::pair<std::string, std::uint32_t>>{{"sim:1", 7}, {"sim:0", 9}}));
}

TEST(RunValues, LeftoversJson) {
  // An optional field without a value is left out of the object, not written as null.
  EXPECT_EQ(json::dump(leftovers_json({{"schedule", "sim:0", "Schedule #4 on sim:0.", 4, std::nullopt}})),
            R"([{"camera":"sim:0","job_id":4,"kind":"schedule","summary":"Schedule #4 on sim:0."}])");
}

}  // namespace
}  // namespace rudivedava::assistant::run
