// The assistant's wire figures, each against its reference in one run.

#include <fmt/format.h>

#include "common/ratio_reporter.hpp"

// Runs the registered benchmarks, then prints the ratios: the limiter's from two separate
// benchmarks, the others from single benchmarks that time both sides themselves.
int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("a million limiter steps / a million JSON value comparisons", "BM_LimiterSteps",
                "BM_JsonValueComparisons", "target <= 2.0");
  // The position here is the benchmark argument, so this order must match kTargets and its
  // switches.
  const char* protocols[] = {"chat", "responses", "messages", "generate", "converse"};
  for (int p = 0; p < 5; ++p) {
    r.print_measured_ratio(fmt::format("read a 1 MiB {} reply / nlohmann::json::parse", protocols[p]),
                           fmt::format("BM_ReadReply/{}", p), "target <= 1.3");
  }
  for (int p = 0; p < 5; ++p) {
    r.print_measured_ratio(fmt::format("build a 64-turn {} request / dump of its body", protocols[p]),
                           fmt::format("BM_BuildRequest/{}", p), "target <= 1.5");
  }
  return 0;
}
