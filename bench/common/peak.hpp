#pragma once
// The resident memory a piece of work adds at its peak, read from the
// kernel's figures for this process.

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace rdv_bench {

// A /proc/self/status figure in KiB ("VmRSS:", "VmHWM:"); -1 when absent.
inline long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// The peak resident memory `fn` adds, in MiB: memory freed earlier is
// handed back and the peak reset to the current size first.
template <class Fn>
double peak_growth_mib(Fn&& fn) {
  ::malloc_trim(0);
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = status_kib("VmRSS:");
  fn();
  return static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;
}

}  // namespace rdv_bench
