#pragma once
// A console reporter that also remembers each benchmark's time per
// iteration, so a benchmark binary can print ratios against a reference
// measured in the same run.

#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace rdv_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      counters_[run.benchmark_name()] = run.counters;
    }
  }

  // Time per iteration in the reporter's unit, or 0 when the benchmark did not run.
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

  double counter(const std::string& name, const std::string& counter) const {
    auto it = counters_.find(name);
    if (it == counters_.end()) return 0.0;
    auto c = it->second.find(counter);
    return c == it->second.end() ? 0.0 : static_cast<double>(c->second);
  }

  // Prints "label: ours / reference = ratio (target)" and returns the ratio.
  double print_ratio(const std::string& label, const std::string& ours, const std::string& reference,
                     const std::string& target) const {
    double a = time(ours), b = time(reference);
    if (a == 0 || b == 0) {
      fmt::print("{}: not measured\n", label);
      return 0;
    }
    double ratio = a / b;
    fmt::print("{}: {:.3f}x ({})\n", label, ratio, target);
    return ratio;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, benchmark::UserCounters> counters_;
};

// Runs all registered benchmarks with the reporter; returns it for ratios.
inline RatioReporter& run_all(int argc, char** argv) {
  static RatioReporter reporter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return reporter;
}

}  // namespace rdv_bench
