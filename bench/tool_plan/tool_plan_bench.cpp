// Checking a plan against gathering the state it is checked against, and
// bounding a large observation against writing it once.
//
// Plan: 64 steps of mixed tools (features read and set, photos, waits,
// inspections, job lists, a setup restore, a new destination) checked
// against a context of 16 cameras with 500 features each; the reference is
// gathering that context from a `serve` session of 16 simulator cameras
// through the request interface. Checking a plan should never cost more
// than collecting the state it is checked against.
//
// Bound: a 1 MB get_camera_features result cut to 24 KiB, against one
// compact dump of the whole value.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "common/served.hpp"
#include "fixtures/owner.hpp"
#include "ipc/session_client.hpp"
#include "json/json.hpp"
#include "media/program.hpp"
#include "process/process.hpp"
#include "setup/store.hpp"
#include "tools/check/check.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/context/system.hpp"
#include "tools/read/read.hpp"

namespace rdv = rudivedava;

namespace {

// Sizes both the served session and the plan. At four steps a camera, 16 cameras make the 64 steps
// that main prints as fixed text, so a change here must be carried over there.
constexpr int kCameras = 16;
constexpr std::size_t kFeatures = 500;

// Each camera's reading padded to 500 features, as a large camera has.
void widen(rdv::tools::context::Context& ctx) {
  for (auto& camera : ctx.snapshot.cameras) {
    // The list is shared and const, so it is copied, extended and put back under a new pointer.
    // The camera must already have a list, because the pointer is dereferenced unchecked.
    std::vector<rdv::genicam::FeatureInfo> list = *camera.features;
    // Padding starts at the camera's own count, so its real features stay in front where the plan
    // can still name them. A camera with 40 features gains VendorSetting40 to VendorSetting499;
    // one with 500 or more keeps its length.
    for (std::size_t i = list.size(); i < kFeatures; ++i) {
      rdv::genicam::FeatureInfo f;
      f.name = fmt::format("VendorSetting{}", i);
      f.display_name = f.name;
      f.kind = "Integer";
      f.value = static_cast<std::int64_t>(i);
      f.writable = true;
      f.min = 0;
      f.max = 1e6;
      list.push_back(std::move(f));
    }
    camera.features = std::make_shared<const std::vector<rdv::genicam::FeatureInfo>>(std::move(list));
  }
}

// Gives each camera four steps: read features, set Gain, one step picked by its number modulo 4,
// then list_jobs for even numbers or inspect_frame for odd ones. For sim:6 the pick is the setup
// restore (6 % 4 = 2), followed by list_jobs.
std::vector<rdv::tools::check::PlanStep> mixed_plan(const std::string& home) {
  std::vector<rdv::tools::check::PlanStep> steps;
  for (int i = 0; i < kCameras; ++i) {
    const std::string cam = fmt::format("sim:{}", i);
    const auto add = [&](std::string tool, std::string args) {
      // The size is read before the step is added, so steps are numbered from 1 to 64.
      steps.emplace_back(steps.size() + 1, rdv::tools::ToolCall{std::move(tool), rdv::json::parse(args)});
    };
    // These templates pass through fmt, where a doubled brace prints as a single one; the text
    // must be valid JSON after that, since add parses it.
    add("get_camera_features", fmt::format(R"({{"camera":"{}","search":null,"names":null}})", cam));
    add("set_camera_features",
        fmt::format(R"({{"camera":"{}","values":[{{"feature":"Gain","value":"3","expect":null}}],"restart_stream":false}})", cam));
    switch (i % 4) {
      case 0:
        add("capture_photos", fmt::format(R"({{"camera":"{}","count":2,"format":null,"file_name":null,"destination":null,)"
                                          R"("tags":null}})",
                                          cam));
        break;
      case 1:
        add("wait_for", fmt::format(R"({{"camera":"{}","until":"time","timeout":"5s","frames":null,"job_id":null}})", cam));
        break;
      case 2:
        add("apply_camera_setup", fmt::format(R"({{"camera":"{}","name":"bench","allow_other_model":true}})", cam));
        break;
      default:
        // Reached by cameras 3, 7, 11 and 15. The number in name and path keeps the four new
        // destinations distinct within one plan.
        add("create_folder_destination", fmt::format(R"({{"name":"d{}","path":"{}/d{}"}})", i, home, i));
    }
    add(i % 2 == 0 ? "list_jobs" : "inspect_frame",
        i % 2 == 0 ? fmt::format(R"({{"camera":"{}"}})", cam)
                   : fmt::format(R"({{"camera":"{}","fresh":null,"max_dimension":null,"region":null,"include_image":null}})",
                                 cam));
  }
  return steps;
}

void BM_CheckPlanAgainstGathering(benchmark::State& state) {
  rdv_bench::ServedSession served("plan", kCameras);
  const std::string& dir_path = served.path();
  {
    // The apply_camera_setup steps ask for this setup by name, so it is saved before the context
    // is gathered.
    rdv::setup::Setup s;
    s.name = "bench";
    s.saved_at = "2026-12-28T06:00:00Z";
    s.camera.vendor = "Rudivedava";
    s.camera.model = "Simulator";
    s.values.push_back({"Gain", {std::uint64_t{3}}, {}});
    s.values.push_back({"TriggerMode", {std::string("On")}, {}});
    rdv::setup::Store::session().save(s, true);
  }

  // The name must match the one the session is served under above. The host below is a reference
  // into this handle, which therefore has to outlive the timed runs.
  const rdv::tools::context::SharedHost named = rdv::tools::context::named_session("plan", rdv_fixtures::families());
  const rdv::tools::context::ToolHost& host = *named;
  rdv::media::Programs programs;
  rdv::tools::context::System system(programs, rdv_fixtures::families(), rdv_fixtures::ledgers());
  // This untimed gathering supplies the context for the checks and also fills the owner's record
  // of FFmpeg's encoders, which keeps that one-time cost out of the reference.
  auto ctx = rdv::tools::context::Context::gather(host, dir_path, {}, {}, system);
  // Only this kept context is widened. The timed gatherings read the cameras' own lists, so the
  // checks face at least as many features as the reference collects.
  widen(ctx);
  const auto plan = mixed_plan(dir_path);
  std::size_t passed = 0;
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(rdv::tools::context::Context::gather(host, dir_path, {}, {}, system)); },
      [&] {
        // A new plan state for every run, so that nothing accepted in one run, such as a new
        // destination, is carried into the next.
        rdv::tools::exec::PlanState plan_state(ctx, rdv::tools::exec::Audience::person);
        const auto checked = rdv::tools::check::check_plan_with(ctx, plan_state, plan);
        // Reset so that the counter reports the last run alone and not a sum over 100 runs.
        passed = 0;
        for (const auto& c : checked) passed += c.passes() ? 1 : 0;
        benchmark::DoNotOptimize(checked);
      });
  state.counters["cameras"] = static_cast<double>(ctx.snapshot.cameras.size());
  state.counters["steps_passed"] = static_cast<double>(passed);
}
BENCHMARK(BM_CheckPlanAgainstGathering)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// A get_camera_features result of about 1 MB: every feature of a camera
// with many, with limits, units, choices and error texts.
rdv::json::Value large_features_result() {
  rdv::json::Value features = rdv::json::Value::array();
  std::size_t i = 0;
  // The size is tested once per batch of 100, so the array ends at or somewhat above 1,000,000
  // bytes. Each test dumps the whole array, which is affordable because it happens outside the
  // timed runs.
  while (rdv::json::dump(features).size() < 1'000'000) {
    // The index i runs on across batches, which keeps the feature names unique.
    for (int k = 0; k < 100; ++k, ++i) {
      rdv::genicam::FeatureInfo f;
      f.name = fmt::format("VendorSetting{}", i);
      f.kind = i % 3 == 0 ? "Enumeration" : "Float";
      f.value = i % 3 == 0 ? rdv::json::Value("Mode" + std::to_string(i % 7)) : rdv::json::Value(i * 0.5);
      f.writable = i % 2 == 0;
      f.unit = "us";
      f.min = 0;
      f.max = 1e6;
      f.inc = 0.5;
      if (i % 3 == 0) f.choices = {"Mode0", "Mode1", "Mode2", "Mode3"};
      if (i % 11 == 0) f.error = "The camera did not answer when this feature was read.";
      features.push_back(rdv::tools::read::feature_json(f, std::nullopt));
    }
  }
  return rdv::json::Value{{"camera", "sim:0"}, {"features", std::move(features)}, {"name", "Simulator"}, {"streaming", true}};
}

// Times the cut against one dump of the same value and records the sizes before and after, so the
// report shows how much was removed.
void BM_BoundAgainstDump(benchmark::State& state) {
  const rdv::json::Value result = large_features_result();
  std::size_t out_bytes = 0;
  // bound consumes its argument, so a separate step hands each run its own copy and the shared
  // result stays whole for the dump.
  rdv_bench::paired_prepared(
      state, [&] { benchmark::DoNotOptimize(rdv::json::dump(result)); }, [&] { return result; },
      [&](rdv::json::Value v) {
        rdv::json::Value bounded = rdv::tools::read::bound(std::move(v));
        // Measured inside the same callable as the cut, and overwritten by each run; the value is
        // the same every time because the input is.
        out_bytes = rdv::tools::read::compact_size(bounded);
        return bounded;
      });
  state.counters["in_bytes"] = static_cast<double>(rdv::json::dump(result).size());
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}
BENCHMARK(BM_BoundAgainstDump)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  // The library builds this name from the function plus its Iterations and UseRealTime settings,
  // so changing the registration means changing this text as well.
  const std::string plan = "BM_CheckPlanAgainstGathering/iterations:100/real_time";
  fmt::print("checking 64 steps ({} passed) against {} cameras of 500 features: {:.2f} ms; gathering: {:.2f} ms\n",
             r.counter(plan, "steps_passed"), r.counter(plan, "cameras"), r.counter(plan, "ours_ms"),
             r.counter(plan, "reference_ms"));
  r.print_measured_ratio("check_plan_with of 64 steps / Context::gather through a named session's host", plan, "target <= 1");
  const std::string cut = "BM_BoundAgainstDump/iterations:100/real_time";
  fmt::print("bound: {} bytes to {} bytes in {:.2f} ms; one dump: {:.2f} ms\n", r.counter(cut, "in_bytes"),
             r.counter(cut, "out_bytes"), r.counter(cut, "ours_ms"), r.counter(cut, "reference_ms"));
  r.print_measured_ratio("bound of a 1 MB features result / one compact dump of it", cut, "target <= 3");
  benchmark::Shutdown();
  return 0;
}
