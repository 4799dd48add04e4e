// The warning pass after every direct camera command: light-mode facts and
// their checks, which start no process and list no adapters.

#include <benchmark/benchmark.h>

#include "doctor/doctor.hpp"

namespace {

void BM_LightWarningPass(benchmark::State& state) {
  for (auto _ : state) {
    auto list = rudivedava::doctor::checks(rudivedava::doctor::collect_facts(rudivedava::doctor::Mode::light));
    benchmark::DoNotOptimize(rudivedava::doctor::warning_line(list));
  }
}
BENCHMARK(BM_LightWarningPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
