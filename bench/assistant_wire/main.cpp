// The assistant's wire figures, each against its reference in one run.

#include <fmt/format.h>

#include "common/ratio_reporter.hpp"

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("a million limiter steps / a million JSON value comparisons", "BM_LimiterSteps",
                "BM_JsonValueComparisons", "target <= 2.0");
  return 0;
}
