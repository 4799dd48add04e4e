#pragma once
// The machine's load beside each figure: benchmarks on a shared host are
// read against how busy it was while they ran.

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace rdv_bench {

// The one-minute load average and the processors online, as "load 3.2 of 15".
inline std::string load_text() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  std::ifstream cpus("/sys/devices/system/cpu/online");
  std::string online;
  cpus >> online;
  return fmt::format("load {} (processors {})", one.empty() ? "unknown" : one, online.empty() ? "unknown" : online);
}

inline void print_load(const char* when) {
  fmt::print("{}: {}\n", when, load_text());
  std::fflush(stdout);  // before the output of children this program starts
}

}  // namespace rdv_bench
