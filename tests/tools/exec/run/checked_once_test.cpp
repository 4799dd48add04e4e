// A tool call's session operation is checked once, where its plan is
// checked: the executor and the session's client in this process carry
// the proof that check made and check nothing again. Cameras of a counting
// family count every check of their selector.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec_fixtures.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/worker_session.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "tools/check/check.hpp"

namespace rudivedava::tools::exec {
namespace {

constexpr std::string_view kCounted = "sim:count";

// Claims "sim:count" in this process ahead of the simulator, and counts
// each check of its shape. A worker process, which checks what it reads
// again against the program's families, opens it as a simulated camera.
class CountingFamily final : public camera::SourceFamily {
 public:
  camera::Claim claims(std::string_view selector, camera::Step) const override {
    return selector == kCounted ? camera::Claim::own : camera::Claim::none;
  }
  void check_shape(std::string_view) const override { ++checks; }
  camera::Connection open(const types::CameraInfo&, const camera::OpenRequest&) const override {
    throw Error("never opened here");
  }
  mutable std::atomic<int> checks{0};
};

// A session of this process over the program's families and the counting
// one, a tool host on its client, and a plan context of the same families.
// Its cameras run in the program's worker processes.
class CheckedOnce : public ::testing::Test {
 protected:
  CheckedOnce() {
    const camera::SourceFamilies& program = rdv_fixtures::families();
    std::vector<std::shared_ptr<const camera::SourceFamily>> all{counting};
    all.insert(all.end(), program.all().begin(), program.all().end());
    families = camera::SourceFamilies(std::move(all), program.default_state_dir(), program.sign_in_key());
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
  std::shared_ptr<CountingFamily> counting = std::make_shared<CountingFamily>();
  camera::SourceFamilies families;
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
