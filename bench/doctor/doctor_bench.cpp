// The warning pass after every direct camera command: light-mode facts and
// their checks, which start no process and list no adapters, on the
// process's efficiency decision and FFmpeg programs, made once as its owner
// makes them.

#include <benchmark/benchmark.h>

#include "common/ratio_reporter.hpp"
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

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  const double pass = r.time("BM_LightWarningPass");
  r.print_figure("the light warning pass after a direct camera command", pass > 0, fmt::format("{:.1f} us", pass * 1e6),
                 "for reference: no process started, no adapter listed");
  benchmark::Shutdown();
  return 0;
}

