// Start-up to exit of the executable for a version and a help request,
// against an empty program loading the same shared libraries, each started
// the same way: spawned with standard output to /dev/null, then reaped.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "process/process.hpp"

namespace {

void run_once(const char* program, const std::vector<std::string>& args) {
  rudivedava::process::Command c;
  c.program = program;
  c.args = args;
  c.env = {"PATH=/usr/bin:/bin"};
  c.out = rudivedava::process::Stdio::null;
  c.err = rudivedava::process::Stdio::null;
  rudivedava::process::Child child = rudivedava::process::spawn(c);
  child.wait();
}

void BM_EmptyMain(benchmark::State& state) {
  for (auto _ : state) run_once(RDV_EMPTY_MAIN, {});
}
void BM_Version(benchmark::State& state) {
  for (auto _ : state) run_once(RDV_EXECUTABLE, {"--version"});
}
void BM_CaptureHelp(benchmark::State& state) {
  for (auto _ : state) run_once(RDV_EXECUTABLE, {"capture", "--help"});
}

BENCHMARK(BM_EmptyMain)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Version)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CaptureHelp)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
