// Checking a plan of 64 set_camera_features steps of 16 values each, as the
// plan checker runs them (a copy of the plan state per step, kept when the
// step passes), against a camera of 5,000 features, paired with the same
// plan against a camera of 500: checking a value must not walk the
// camera's feature list, so the two should cost about the same.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "json/json.hpp"
#include "tools/arguments/control.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"

namespace rdv = rudivedava;
namespace tools = rdv::tools;
using rdv::json::Value;

namespace {

constexpr int kSteps = 64;
constexpr int kValues = 16;

tools::context::Context camera_context(int features) {
  std::vector<rdv::genicam::FeatureInfo> list;
  list.reserve(features);
  for (int i = 0; i < features; ++i) {
    rdv::genicam::FeatureInfo f;
    f.name = fmt::format("Feature{}", i);
    f.kind = "Float";
    f.value = Value(1.0);
    f.writable = true;
    f.min = 0;
    f.max = 1000;
    list.push_back(std::move(f));
  }
  rdv::session::CameraSnapshot camera;
  camera.info.id = "sim:0";
  camera.info.transport = rdv::types::Transport::of("simulator");
  camera.features = std::make_shared<const std::vector<rdv::genicam::FeatureInfo>>(std::move(list));
  tools::context::Context ctx;
  ctx.has_session = true;
  ctx.snapshot.cameras.push_back(std::move(camera));
  return ctx;
}

// The same names on either camera, spread over the first 500 features.
std::vector<tools::ToolCall> plan() {
  std::vector<tools::ToolCall> calls;
  for (int s = 0; s < kSteps; ++s) {
    Value values = Value::array();
    for (int k = 0; k < kValues; ++k) {
      values.push_back(
          {{"feature", fmt::format("feature{}", (s * kValues + k) * 7 % 500)}, {"value", "2.5"}, {"expect", "1"}});
    }
    calls.push_back({"set_camera_features", {{"camera", "sim:0"}, {"values", values}, {"restart_stream", false}}});
  }
  return calls;
}

// The steps that passed.
int check_plan(const tools::context::Context& ctx, const std::vector<tools::ToolCall>& calls) {
  tools::exec::PlanState state(ctx, tools::exec::Audience::person);
  int passed = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    tools::exec::Checked checked(i + 1, calls[i]);
    tools::exec::PlanState next = state;
    tools::arguments::check_control_tools(ctx, next, checked);
    if (checked.passes()) {
      state = std::move(next);
      ++passed;
    }
  }
  return passed;
}

void BM_SettingsPlan_5000_vs_500_Features(benchmark::State& state) {
  const auto large = camera_context(5000);
  const auto small = camera_context(500);
  const auto calls = plan();
  if (check_plan(large, calls) != kSteps || check_plan(small, calls) != kSteps) {
    state.SkipWithError("the plan does not pass");
    return;
  }
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(check_plan(small, calls)); },
      [&] { benchmark::DoNotOptimize(check_plan(large, calls)); });
}
BENCHMARK(BM_SettingsPlan_5000_vs_500_Features)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("64 settings steps of 16 values: 5,000 features / 500 features",
                         "BM_SettingsPlan_5000_vs_500_Features/min_time:2.000", "target <= 1.5");
  benchmark::Shutdown();
  return 0;
}
