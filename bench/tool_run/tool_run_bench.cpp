// Executing 64 set_camera_features steps through the host of a named session on a `serve`
// session with sim:0, against the requests those steps come down to sent
// directly (one `status` read as a snapshot and one `set_many` each),
// alternating within every round. The executor may add only its own
// bookkeeping: the before and after values come from the snapshot and the
// reply, never from a second status.
//
// Then a terminal's whole `tools call get_overview --json` process against
// a whole `status --json` process on the same session: the catalogue, the
// checks and the gathering may cost little beyond the one status. FFmpeg's
// encoder listing is made once beforehand, as once per boot for a user.

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "common/served.hpp"
#include "fixtures/owner.hpp"
#include "ipc/client.hpp"
#include "media/program.hpp"
#include "process/process.hpp"
#include "session_protocol/snapshot.hpp"
#include "tools/check/check.hpp"
#include "tools/context/host.hpp"
#include "tools/context/system.hpp"
#include "tools/run/executor.hpp"
#include "tools/run/run.hpp"

namespace rdv = rudivedava;

namespace {

constexpr int kSteps = 64;

rdv::tools::ToolCall gain(const std::string& camera, int step) {
  return {"set_camera_features",
          rdv::json::Value{{"camera", camera},
                           {"values", rdv::json::Value::array({rdv::json::Value{
                                          {"feature", "Gain"}, {"value", std::to_string(step % 8)}, {"expect", nullptr}}})},
                           {"restart_stream", false}}};
}

void BM_StepsAgainstTheirRequests(benchmark::State& state) {
  const rdv_bench::ServedSession session("tool-run", 1);

  const auto& families = rdv_fixtures::families();
  auto host = rdv::tools::context::named_session(session.name(), families);
  rdv::media::Programs programs;
  rdv::tools::context::System system(programs, families, rdv_fixtures::ledgers());
  const auto ctx = rdv::tools::exec::gather_context(*host, session.path(), {}, system);
  if (ctx.snapshot.cameras.empty()) std::abort();
  const std::string camera = ctx.snapshot.cameras.front().info.id;

  // Checked once, as a plan approved before it runs.
  std::vector<rdv::tools::check::PlanStep> steps;
  for (int i = 0; i < kSteps; ++i) steps.emplace_back(i + 1, gain(camera, i));
  rdv::tools::exec::PlanState plan(ctx, rdv::tools::exec::Audience::person);
  const auto checked = rdv::tools::check::check_plan_with(ctx, plan, steps);
  for (const auto& c : checked) {
    if (!c.passes()) std::abort();
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto secrets = std::make_shared<rdv::tools::exec::NoSecrets>();

  const rdv::session::SessionCommand status{rdv::session::Status{}};
  std::vector<rdv::session::SessionCommand> writes;
  for (int i = 0; i < kSteps; ++i) {
    writes.emplace_back(rdv::session::SetMany{{{"Gain", std::to_string(i % 8)}}});
  }
  std::size_t values = 0;
  rdv_bench::paired(
      state,
      [&] {
        for (const auto& write : writes) {
          const auto snapshot = rdv::session::SessionSnapshot::deserialize(rdv::ipc::call_to_as(
              families, session.name(), std::nullopt, status, std::chrono::milliseconds(status.reply_deadline()), std::nullopt));
          benchmark::DoNotOptimize(snapshot);
          benchmark::DoNotOptimize(rdv::ipc::call_to_as(families, session.name(), camera, write,
                                                        std::chrono::milliseconds(write.reply_deadline()), std::nullopt));
        }
      },
      [&] {
        rdv::tools::exec::Executor executor(host, secrets, system);
        for (const auto& c : checked) {
          const auto result = executor.run_step(c, stop);
          values = result.results.front()["after"].size();
        }
      });
  state.counters["after_values"] = static_cast<double>(values);
}
BENCHMARK(BM_StepsAgainstTheirRequests)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// One run of the executable with its output thrown away; aborts on failure.
void run_process(const rdv_bench::ServedSession& session, const std::vector<std::string>& args) {
  rdv::process::Command c;
  c.program = RDV_EXECUTABLE;
  c.args = {"--session", session.name()};
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.env = {"PATH=/usr/bin:/bin", "HOME=" + session.path(), "RUDIVEDAVA_SESSION_DIR=" + session.path(),
           "XDG_STATE_HOME=" + session.path()};
  c.out = rdv::process::Stdio::null;
  c.err = rdv::process::Stdio::null;
  rdv::process::Child child = rdv::process::spawn(c);
  if (child.wait() != 0) std::abort();
}

void BM_OverviewCallAgainstStatus(benchmark::State& state) {
  const rdv_bench::ServedSession session("tool-call", 1);
  // The first call lists FFmpeg's encoders (about 100 ms) into the probe
  // file that every later process of this boot reads; a user pays that
  // once, not per call, so it stays out of the figure.
  run_process(session, {"tools", "call", "get_overview", "--json"});
  rdv_bench::paired(
      state, [&] { run_process(session, {"status", "--json"}); },
      [&] { run_process(session, {"tools", "call", "get_overview", "--json"}); });
}
BENCHMARK(BM_OverviewCallAgainstStatus)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  const std::string name = "BM_StepsAgainstTheirRequests/iterations:20/real_time";
  fmt::print("{} set_camera_features steps: {:.2f} ms, their requests {:.2f} ms\n", kSteps, r.counter(name, "ours_ms"),
             r.counter(name, "reference_ms"));
  r.print_measured_ratio("64 steps through Executor::run_step / one status and one set_many each", name,
                         "target <= 1.2");
  const std::string call = "BM_OverviewCallAgainstStatus/iterations:20/real_time";
  fmt::print("tools call get_overview --json: {:.2f} ms, status --json {:.2f} ms\n", r.counter(call, "ours_ms"),
             r.counter(call, "reference_ms"));
  r.print_measured_ratio("tools call get_overview --json / status --json, whole processes", call, "target <= 1.3");
  benchmark::Shutdown();
  return 0;
}
