#pragma once
// Ways of doing the same work measured in turns within one run (A B A B …),
// so that a change in the machine's load reaches each alike, and compared
// by the median of each one's samples, which a burst of load on one turn
// does not move. The benchmark reports the medians and their ratio as
// counters (ours_ms, reference_ms, ratio), which
// RatioReporter::print_measured_ratio prints.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

namespace rdv_bench {

inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Milliseconds of wall time `f` takes.
template <class F>
double wall_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One round per iteration of `state`: every side once, in the order given,
// each returning the figure it measured (milliseconds, or whatever unit
// all sides share). Returns each side's median.
inline std::vector<double> in_turns(benchmark::State& state, const std::vector<std::function<double()>>& sides) {
  std::vector<std::vector<double>> samples(sides.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < sides.size(); ++i) samples[i].push_back(sides[i]());
  }
  std::vector<double> medians;
  for (auto& s : samples) medians.push_back(median_of(std::move(s)));
  return medians;
}

// The counters print_measured_ratio reads: ours over the reference.
inline void report_medians(benchmark::State& state, double ours_ms, double reference_ms) {
  state.counters["ours_ms"] = ours_ms;
  state.counters["reference_ms"] = reference_ms;
  state.counters["ratio"] = reference_ms > 0 ? ours_ms / reference_ms : 0;
}

// Ours and the reference in turns, timed on the wall clock, compared by
// their medians.
template <class Ours, class Reference>
void medians_in_turns(benchmark::State& state, Ours&& ours, Reference&& reference) {
  const auto m = in_turns(state, {[&] { return wall_ms(ours); }, [&] { return wall_ms(reference); }});
  report_medians(state, m[0], m[1]);
}

}  // namespace rdv_bench
