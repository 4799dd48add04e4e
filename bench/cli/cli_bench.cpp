// Start-up to exit of the executable for the commands that scripts and shell
// completion call most (--version, --help, completions) and for a usage
// error, against /bin/true and against an empty program built with exactly
// the shared libraries the executable names. Every round starts each program
// once, in an order that rotates, so that a change in the machine's load
// reaches all alike; the figures are medians over the rounds. With
// RUDIVEDAVA_BENCH_REFERENCE naming another build of the executable, its
// --version, --help and usage error join the rounds, so a change is measured
// against that build in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "process/process.hpp"

namespace {

struct Program {
  std::string label;
  const char* path;
  std::vector<std::string> args;
};

// A command line the grammar refuses: capture without its required output.
const std::vector<std::string> kUsageError = {"capture", "--count", "2"};

const std::vector<Program>& programs() {
  static const std::vector<Program> list = {
      {"true", "/bin/true", {}},
      {"empty", RDV_EMPTY_MAIN, {}},
      {"version", RDV_EXECUTABLE, {"--version"}},
      {"help", RDV_EXECUTABLE, {"--help"}},
      {"completions", RDV_EXECUTABLE, {"completions", "bash"}},
      {"usage", RDV_EXECUTABLE, kUsageError},
  };
  static const std::vector<Program> with_reference = [] {
    std::vector<Program> all = list;
    if (const char* reference = std::getenv("RUDIVEDAVA_BENCH_REFERENCE")) {
      all.push_back({"version_reference", reference, {"--version"}});
      all.push_back({"help_reference", reference, {"--help"}});
      all.push_back({"usage_reference", reference, kUsageError});
    }
    return all;
  }();
  return with_reference;
}

double run_once_ms(const Program& p) {
  rudivedava::process::Command c;
  c.program = p.path;
  c.args = p.args;
  c.env = {"PATH=/usr/bin:/bin"};
  c.out = rudivedava::process::Stdio::null;
  c.err = rudivedava::process::Stdio::null;
  const auto t0 = std::chrono::steady_clock::now();
  rudivedava::process::Child child = rudivedava::process::spawn(c);
  child.wait();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_StartUpInterleaved(benchmark::State& state) {
  const auto& list = programs();
  std::vector<std::vector<double>> samples(list.size());
  for (const auto& p : list) run_once_ms(p);  // page cache warm for all
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      const std::size_t i = (k + round) % list.size();
      samples[i].push_back(run_once_ms(list[i]));
    }
    ++round;
  }
  for (std::size_t i = 0; i < list.size(); ++i) state.counters[list[i].label + "_ms"] = median(samples[i]);
}
BENCHMARK(BM_StartUpInterleaved)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  const std::string name = "BM_StartUpInterleaved/iterations:200/real_time";
  const double true_ms = r.counter(name, "true_ms"), empty_ms = r.counter(name, "empty_ms");
  fmt::print("medians: /bin/true {:.2f} ms, empty program with the same libraries {:.2f} ms\n", true_ms, empty_ms);
  for (const char* label : {"version", "help", "completions", "usage"}) {
    const double ms = r.counter(name, std::string(label) + "_ms");
    r.print_figure(fmt::format("{} - /bin/true", label), ms > 0 && true_ms > 0, fmt::format("{:.2f} ms", ms - true_ms),
                   "target <= 3 ms");
    r.print_value_ratio(fmt::format("{} / empty program with the same libraries", label), ms, empty_ms,
                        "for reference: our own start-up work");
  }
  r.print_value_ratio("version / the reference build's version", r.counter(name, "version_ms"),
                      r.counter(name, "version_reference_ms"), "target <= 1.03");
  r.print_value_ratio("help / the reference build's help", r.counter(name, "help_ms"), r.counter(name, "help_reference_ms"),
                      "target <= 1.05");
  r.print_value_ratio("usage error / the reference build's usage error", r.counter(name, "usage_ms"),
                      r.counter(name, "usage_reference_ms"), "target <= 1.05");
  benchmark::Shutdown();
  return 0;
}
