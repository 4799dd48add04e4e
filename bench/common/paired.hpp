#pragma once
// Our path and its reference measured alternately within every iteration,
// so that a change in the machine's load reaches both alike: the benchmark
// reports both and their ratio as counters (reference_ms, ours_ms, ratio),
// which RatioReporter::print_measured_ratio prints.

#include <chrono>
#include <type_traits>
#include <utility>

#include <benchmark/benchmark.h>

namespace rdv_bench {

// As paired (below), for a path that needs an input made afresh for every
// run (one it consumes): prepare() runs before each run of ours, outside
// its clock, and hands ours() what to work on; what ours() returns is
// released after its clock stops.
template <class Reference, class Prepare, class Ours>
void paired_prepared(benchmark::State& state, Reference&& reference, Prepare&& prepare, Ours&& ours) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ref_total{}, ours_total{};
  bool ours_first = false;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool run_ours = (k == 0) == ours_first;
      if (run_ours) {
        auto input = prepare();
        const auto t0 = Clock::now();
        if constexpr (std::is_void_v<decltype(ours(std::move(input)))>) {
          ours(std::move(input));
          ours_total += Clock::now() - t0;
        } else {
          auto result = ours(std::move(input));
          ours_total += Clock::now() - t0;
          benchmark::DoNotOptimize(result);
        }
      } else {
        const auto t0 = Clock::now();
        reference();
        ref_total += Clock::now() - t0;
      }
    }
    ours_first = !ours_first;
  }
  const double n = static_cast<double>(state.iterations());
  const double ref_ms = std::chrono::duration<double, std::milli>(ref_total).count() / n;
  const double ours_ms = std::chrono::duration<double, std::milli>(ours_total).count() / n;
  state.counters["reference_ms"] = ref_ms;
  state.counters["ours_ms"] = ours_ms;
  state.counters["ratio"] = ref_ms > 0 ? ours_ms / ref_ms : 0;
}

template <class Reference, class Ours>
void paired(benchmark::State& state, Reference&& reference, Ours&& ours) {
  paired_prepared(state, reference, [] { return 0; }, [&](int) { ours(); });
}

}  // namespace rdv_bench
