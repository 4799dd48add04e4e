#pragma once
// A console reporter that also remembers each benchmark's time per
// iteration, so a benchmark binary can print ratios against a reference
// measured in the same run. Every figure is one line of the same form,
// "measure / reference: 1.234x (target <= 1.5)", with "(for reference)"
// in place of the target where a figure only explains another; figures
// that are no ratio (a time over a floor, a count) keep the form with
// their own unit.

#include <cstdlib>
#include <map>
#include <vector>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/load.hpp"

namespace rdv_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // Repeated benchmarks are judged by the median of their repetitions.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
      if (!median && !single) continue;
      const std::string name = run.run_name.str();
      if (single && medians_.contains(name)) continue;
      if (median) medians_.insert(name);
      // Seconds, so that benchmarks reported in different units compare.
      times_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      counters_[name] = run.counters;
    }
  }

  // Seconds per iteration, or 0 when the benchmark did not run. `name` is
  // the full name as the table shows it ("BM_X/1000/real_time").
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

  // Prints "label: ratio (target)" for ours / reference and returns the ratio.
  double print_ratio(const std::string& label, const std::string& ours, const std::string& reference,
                     const std::string& target) const {
    double a = time(ours), b = time(reference);
    return print(label, a == 0 || b == 0 ? 0.0 : a / b, target);
  }

  // Prints a ratio of two figures the caller took from the reports.
  double print_value_ratio(const std::string& label, double ours, double reference, const std::string& target) const {
    return print(label, ours == 0 || reference == 0 ? 0.0 : ours / reference, target);
  }

  // Prints the ratio a benchmark measured itself (its counter "ratio", for
  // runs that alternate ours and the reference) and returns it.
  double print_measured_ratio(const std::string& label, const std::string& name, const std::string& target) const {
    return print(label, counter(name, "ratio"), target);
  }

  // Prints a ratio the benchmark reported as its counter `counter`.
  double print_counter_ratio(const std::string& label, const std::string& name, const std::string& counter_name,
                             const std::string& target) const {
    return print(label, counter(name, counter_name), target);
  }

  // Prints a figure that is no ratio, as "label: 2.31 ms (target <= 3 ms)":
  // `value` already formatted with its unit; a figure not `measured` (its
  // benchmark did not run) prints "not measured".
  static void print_figure(const std::string& label, bool measured, const std::string& value, const std::string& target) {
    if (!measured) {
      fmt::print("{}: not measured\n", label);
      return;
    }
    fmt::print("{}: {} ({})\n", label, value, target);
  }

 private:
  static double print(const std::string& label, double ratio, const std::string& target) {
    if (ratio == 0) {
      fmt::print("{}: not measured\n", label);
      return 0;
    }
    fmt::print("{}: {:.3f}x ({})\n", label, ratio, target);
    return ratio;
  }

  std::map<std::string, double> times_;
  std::set<std::string> medians_;
  std::map<std::string, benchmark::UserCounters> counters_;
};

// Runs the benchmarks the command line chose (benchmark::Initialize has
// read it) with the reporter, the machine's load printed before and after
// them; returns the reporter for the figures, which follow the load
// printed after the run.
inline RatioReporter& run_specified() {
  static RatioReporter reporter;
  print_load("before");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_load("after");
  return reporter;
}

// The same for a whole command line.
inline RatioReporter& run_all(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) std::exit(1);
  return run_specified();
}

// The same with repetitions interleaved at random, so that a machine whose
// speed drifts affects ours and the reference alike. A later
// --benchmark_enable_random_interleaving on the command line still wins.
inline RatioReporter& run_all_interleaved(int argc, char** argv) {
  static std::vector<char*> args;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.assign(argv, argv + argc);
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  return run_all(n, args.data());
}

}  // namespace rdv_bench
