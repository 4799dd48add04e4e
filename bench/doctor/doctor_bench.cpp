// The warning pass after every direct camera command: light-mode facts and
// their checks, which start no process and list no adapters, on the
// process's efficiency decision and FFmpeg programs, made once as its owner
// makes them.

#include <benchmark/benchmark.h>

#include "doctor/doctor.hpp"
#include "efficiency/efficiency.hpp"
#include "media/program.hpp"

namespace {

void BM_LightWarningPass(benchmark::State& state) {
  const rudivedava::efficiency::Decision decided{};
  rudivedava::media::Programs programs;
  for (auto _ : state) {
    auto list = rudivedava::doctor::checks(
        rudivedava::doctor::collect_facts(rudivedava::doctor::Mode::light, decided, programs));
    benchmark::DoNotOptimize(rudivedava::doctor::warning_line(list));
  }
}
BENCHMARK(BM_LightWarningPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
