// A tool call's session operation is checked once, where its plan is
// checked: the executor and the session's client in this process carry
// the proof that check made and check nothing again. Cameras of a counting
// family count every check of their selector.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec_fixtures.hpp"
#include "fixtures/counting_family.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/worker_session.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "tools/check/check.hpp"

namespace rudivedava::tools::exec {
namespace {

// Claimed in this process by the counting family, ahead of the simulator;
// a worker process, which checks what it reads again against the program's
// families, opens it as a simulated camera.
constexpr std::string_view kCounted = "sim:count";

// A session of this process over the program's families and the counting
// one, a tool host on its client, and a plan context of the same families.
// Its cameras run in the program's worker processes.
class CheckedOnce : public ::testing::Test {
 protected:
  CheckedOnce() {
    handle.emplace(session::SessionHandle::create(families, rdv_fixtures::programs(), rdv_fixtures::threads(),
                                                  rdv_fixtures::settings(), rdv_fixtures::resources(),
                                                  rdv_fixtures::ledgers()));
    host = std::make_shared<context::SessionHost>(session::SessionActor::process(session::ProcessRole::command_line),
                                                  std::make_shared<session::LocalClient>(*handle));
    sources.registry = families;
    ctx = rdv_fixtures::ContextBuilder().build();
    ctx.families = families;
  }
  ~CheckedOnce() override { handle->shutdown(); }

  int checks_of(const std::function<void()>& act) {
    counting->checks = 0;
    act();
    return counting->checks;
  }

  rdv_fixtures::WorkerSession workers{"rdv-checked-once"};
  std::shared_ptr<rdv_fixtures::CountingFamily> counting =
      std::make_shared<rdv_fixtures::CountingFamily>(std::string(kCounted));
  camera::SourceFamilies families = rdv_fixtures::with_counting(counting);
  std::optional<session::SessionHandle> handle;
  context::SharedHost host;
  rdv_fixtures::FakeSources sources;
  context::Context ctx;
};

TEST_F(CheckedOnce, AToolCallsOperationIsCheckedWhereItIsPlannedAndNeverAgain) {
  const ToolCall connect{"connect_camera",
                         json::Value{{"camera", std::string(kCounted)}, {"size", nullptr}, {"fps", nullptr}}};
  PlanState state(ctx, Audience::person);
  std::vector<Checked> checked;
  // The camera argument's shape, then the connect's own check.
  EXPECT_EQ(checks_of([&] { checked = check::check_plan_with(ctx, state, {{1, connect}}); }), 2);
  ASSERT_EQ(checked.size(), 1u);
  ASSERT_TRUE(checked[0].passes()) << debug_text(checked[0]);

  // The executor and the session's client carry what the plan checked.
  Executor executor(host, nullptr, sources);
  EXPECT_EQ(checks_of([&] { (void)executor.run_step(checked[0], nullptr); }), 0);
  EXPECT_EQ(executor.aliases.count(std::string(kCounted)), 1u);
  EXPECT_EQ(handle->snapshot().cameras.size(), 1u);
}

}  // namespace
}  // namespace rudivedava::tools::exec
