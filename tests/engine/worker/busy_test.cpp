// What stop, disconnect, auto and network fitting do while scheduled
// captures are pending: jobs are cancelled first and refusals come before
// any camera work.

#include <gtest/gtest.h>

#include "engine/worker/fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "scheduling/time.hpp"

namespace {

using namespace engine_fixture;

// A job due in an hour: it stays pending for the whole test.
std::string later_job(const rdv_fixtures::TempDir& out, const std::string& name) {
  return R"({"op":"schedule","output":")" + (out.path() / name).string() +
         R"(/","count":2,"timeout_ms":1000,"format":"png","first_at_ms":)" +
         std::to_string(rdv::scheduling::now_ms() + 3'600'000) + R"(,"interval_ms":1000})";
}

// A worker with a connected simulator and a storage state of its own.
class EngineBusy : public ::testing::Test {
 protected:
  void SetUp() override { w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})"); }
  std::string later(const std::string& name) { return later_job(out, name); }
  std::vector<std::string> statuses() {
    std::vector<std::string> list;
    for (const auto& job : w.snapshot().jobs) list.emplace_back(rudivedava::scheduling::status_word(job.status));
    return list;
  }

  StorageState state;
  rdv_fixtures::TempDir out;
  Worker w;
};

TEST_F(EngineBusy, StopCancelsPendingJobsAndSaysItCannotBeUndone) {
  w.ok(R"({"op":"start"})");
  w.ok(later("a"));
  w.ok(later("b"));
  auto stopped = w.ok(R"({"op":"stop"})");
  EXPECT_EQ(stopped["history_unavailable"],
            "Stopping also closes forwarding or cancels capture jobs; those effects cannot be undone.");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"cancelled", "cancelled"}));
  EXPECT_FALSE(w.snapshot().streaming);
  // Without jobs or forwarding a stop carries no note.
  w.ok(R"({"op":"start"})");
  EXPECT_FALSE(w.ok(R"({"op":"stop"})").contains("history_unavailable"));
}

TEST_F(EngineBusy, NetworkFittingIsRefusedWhileJobsArePendingBeforeTheCameraIsAsked) {
  const std::string fit = R"({"op":"optimize_network","bytes_per_second":125000000})";
  EXPECT_EQ(w.fails(fit), "network optimization requires a GigE camera");
  w.ok(later("a"));
  EXPECT_EQ(w.fails(fit), "Stop recording, forwarding and scheduled captures, then scan again to apply network defaults");
}

TEST_F(EngineBusy, AutoChangesTheBalanceWhileAJobIsPending) {
  w.ok(R"({"op":"auto"})");
  w.ok(later("a"));
  EXPECT_EQ(w.ok(R"({"op":"auto","balance":0.8})")["auto"]["balance"], 0.8);
  EXPECT_EQ(w.log_messages("info").back(), "Auto mode, balance 0.80");
}

TEST_F(EngineBusy, DisconnectCancelsOnlyActiveJobs) {
  auto first = w.ok(later("a"))["job"]["id"].get<std::uint64_t>();
  w.ok(later("b"));
  w.ok(R"({"op":"cancel_job","id":)" + std::to_string(first) + "}");
  w.ok(R"({"op":"disconnect"})");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"cancelled", "cancelled"}));
  EXPECT_EQ(w.log_messages("info").back(), "Disconnected");
  EXPECT_FALSE(w.snapshot().connected);
}

}  // namespace
