/*
 * Measures processor and memory load from /proc and grades it as a pressure level. read_host takes
 * raw figures, and Sampler::next compares the tick counters with the previous reading and smooths
 * the level: it rises at once but falls only after three calm samples in a row. Monitor::sample
 * serialises callers and repeats its last result for a second, so the sampler's state advances at
 * most once a second.
 */
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "resources/limits.hpp"

namespace rudivedava::resources::host {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// The larger of a share and a fixed floor applies. With 8 GiB the limits are about 410 MiB for
// critical and 819 MiB for busy; with 1 GiB the floors of 128 and 384 MiB take over.
Pressure memory_level(std::uint64_t total, std::uint64_t available) {
  if (available <= std::max(total / 20, 128 * MiB)) return Pressure::critical;
  if (available <= std::max(total / 10, 384 * MiB)) return Pressure::busy;
  return Pressure::normal;
}

Pressure cpu_level(float percent) {
  if (percent >= 95) return Pressure::critical;
  if (percent >= 85) return Pressure::busy;
  return Pressure::normal;
}

// Leaving a level takes more than undoing what caused it: critical starts at 95 percent processor
// load but ends below 88, busy starts at 85 and ends below 70. The gap stops the level flapping. A
// missing figure is never calm.
bool calm(const Sample& s, Pressure from) {
  if (!s.memory_total || !s.memory_available || !s.cpu_percent) return false;
  const std::uint64_t total = *s.memory_total, avail = *s.memory_available;
  if (from == Pressure::critical) return *s.cpu_percent < 88 && avail > std::max(total * 8 / 100, 192 * MiB);
  return *s.cpu_percent < 70 && avail > std::max(total * 15 / 100, 512 * MiB);
}

}  // namespace

Sample Sampler::next(const Reading& r) {
  Sample s;
  s.memory_total = r.memory_total;
  s.memory_available = r.memory_available;
  s.cpu_cores = std::max<std::uint32_t>(r.cpu_cores, 1);
  // Needs two readings whose counters didn't run backwards and whose total moved, which also rules
  // out dividing by zero. Busy 1000 to 1300 and total 4000 to 5000 gives 30 percent.
  if (busy_ && total_ && r.busy_ticks && r.total_ticks && *r.busy_ticks >= *busy_ && *r.total_ticks > *total_ &&
      *r.busy_ticks - *busy_ <= *r.total_ticks - *total_) {
    s.cpu_percent = static_cast<float>(static_cast<double>(*r.busy_ticks - *busy_) * 100.0 /
                                       static_cast<double>(*r.total_ticks - *total_));
  }
  const bool first = first_;
  first_ = false;
  // Stored even when empty, so after a failed reading the following sample has no percentage
  // either.
  busy_ = r.busy_ticks;
  total_ = r.total_ticks;

  std::optional<Pressure> memory, cpu;
  if (s.memory_total && s.memory_available) memory = memory_level(*s.memory_total, *s.memory_available);
  if (s.cpu_percent && std::isfinite(*s.cpu_percent)) cpu = cpu_level(*s.cpu_percent);
  Pressure candidate;
  if (memory && cpu) candidate = std::max(*memory, *cpu);
  // The first sample of a process cannot have a processor share; that alone
  // must not make it busy, or every short run converts at two threads.
  else if (memory && first) candidate = *memory;
  else if (memory || cpu) candidate = std::max(memory ? *memory : *cpu, Pressure::busy);
  else candidate = Pressure::busy;

  // An equal level also restarts the calm count. After the third calm sample the level drops
  // straight to the candidate, so critical can become normal without passing through busy.
  if (candidate >= reported_) {
    reported_ = candidate;
    calm_ = 0;
  } else if (calm(s, reported_)) {
    if (calm_ < 255) ++calm_;
    if (calm_ >= 3) {
      reported_ = candidate;
      calm_ = 0;
    }
  } else {
    calm_ = 0;
  }
  s.pressure = reported_;
  return s;
}

Reading read_host() {
  Reading r;
  {
    std::ifstream stat("/proc/stat");
    std::string label;
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0;
    if (stat >> label >> user >> nice >> system >> idle && label == "cpu") {
      // Only the first four counters are used, in both sums, so time waiting for input and output
      // counts as neither busy nor total.
      r.busy_ticks = user + system + nice;
      r.total_ticks = user + system + nice + idle;
    }
  }
  {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
      std::istringstream in(line);
      std::string name;
      std::uint64_t kib = 0;
      if (!(in >> name >> kib)) continue;
      if (name == "MemTotal:") r.memory_total = kib * 1024;
      if (name == "MemAvailable:") r.memory_available = kib * 1024;
    }
    // Available memory can't be graded without the total, so it is dropped.
    if (!r.memory_total) r.memory_available.reset();
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  r.cpu_cores = online > 0 ? static_cast<std::uint32_t>(online) : 1;
  return r;
}

}  // namespace rudivedava::resources::host

namespace rudivedava::resources {

host::Sample Monitor::sample() {
  std::lock_guard lock(sample_mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Besides saving work, this keeps callers in quick succession from measuring over a few ticks or
  // using up the three calm samples at once.
  if (sample_ && (now - sample_at_ < std::chrono::seconds(1) || now < sample_at_)) return *sample_;
  sample_ = sampler_.next(host::read_host());
  sample_at_ = now;
  return *sample_;
}

}  // namespace rudivedava::resources
