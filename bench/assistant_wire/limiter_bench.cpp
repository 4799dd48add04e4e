// A million steps of the task limiter (the identical-call check, the tool
// check and the accumulation of one call with 200-byte arguments) against
// a million comparisons of the same arguments as JSON values, which is the
// most a step needs to do per call.

#include <limits>
#include <string>

#include <benchmark/benchmark.h>

#include "assistant/limits/limiter.hpp"
#include "json/json.hpp"

namespace {

using rudivedava::json::Value;
namespace limits = rudivedava::assistant::limits;

constexpr int kSteps = 1'000'000;

// About 200 bytes of compact JSON.
Value arguments() {
  return Value{{"camera", "gige:192.168.1.20"},
               {"count", 3},
               {"format", "png"},
               {"output", "/captures/bench/session-0001"},
               {"timeout_ms", 5000},
               {"destination", "Lab share"},
               {"note", "three frames after the exposure change, for the sharpness report"}};
}

void BM_LimiterSteps(benchmark::State& state) {
  limits::Limits l;
  l.max_identical_calls = 3;
  auto made = limits::Limiter::create(l, 0, std::numeric_limits<std::uint64_t>::max(), std::nullopt);
  limits::Limiter limiter = std::move(*made);
  const rudivedava::tools::ToolCall call{"capture_image", arguments()};
  const limits::ToolImpact impact{};
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      benchmark::DoNotOptimize(limiter.record_call(call));
      benchmark::DoNotOptimize(limiter.check_tool(1000, impact));
      limiter.accumulate_usage(impact);
    }
  }
}
BENCHMARK(BM_LimiterSteps)->Unit(benchmark::kMillisecond);

void BM_JsonValueComparisons(benchmark::State& state) {
  const Value a = arguments();
  const Value b = arguments();
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      benchmark::DoNotOptimize(a == b);
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_JsonValueComparisons)->Unit(benchmark::kMillisecond);

}  // namespace
