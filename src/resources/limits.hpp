#pragma once
// The user's resource limits (processing threads per camera, the camera-
// buffer budget) in resources.json, the host sample with its pressure
// level, and the rules that turn both into the values in force.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "frame/work.hpp"
#include "runtime/settings.hpp"

namespace rudivedava::resources {

struct Policy {
  std::optional<std::uint32_t> cpu_threads;   // 1..64; none: automatic
  std::optional<std::uint64_t> buffer_bytes;  // 64 MiB..64 GiB; none: automatic
  bool operator==(const Policy&) const = default;
};

inline constexpr std::uint64_t kMinBuffer = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxBuffer = std::uint64_t{64} << 30;
inline constexpr std::uint64_t kMaxLimitsFile = 16'384;

// A limits file whose content is damaged (not the limits document, a value
// out of range, too large), as against one that cannot be reached.
inline constexpr ErrorCode damaged_code{"resources.damaged"};

// resources.json in RUDIVEDAVA_SESSION_DIR or the private state directory.
std::filesystem::path path();
// The limits of one file; the default policy when there is none. Damaged
// content fails under damaged_code.
Policy load_path(const std::filesystem::path& file);
// The range checks with their messages.
void check(const Policy& policy);
// A new processing-thread limit must also fit this host: 1 to its
// processor count. (A saved file may hold more, written on a larger
// machine; the rules in force cap it.)
void check_for_host(const Policy& policy, std::uint32_t cpu_cores);

enum class Pressure : std::uint8_t { normal, busy, critical };
std::string_view pressure_word(Pressure p);

namespace host {

struct Sample {
  std::optional<std::uint64_t> memory_total;
  std::optional<std::uint64_t> memory_available;
  std::optional<float> cpu_percent;
  std::uint32_t cpu_cores = 1;
  Pressure pressure = Pressure::normal;
};

// Processor ticks of the whole host and memory figures, as read.
struct Reading {
  std::optional<std::uint64_t> busy_ticks, total_ticks;
  std::optional<std::uint64_t> memory_total, memory_available;
  std::uint32_t cpu_cores = 1;
};
Reading read_host();

// The sampler's rules over successive readings, for the process sampler and
// for tests.
class Sampler {
 public:
  Sample next(const Reading& reading);

 private:
  std::optional<std::uint64_t> busy_, total_;
  bool first_ = true;
  Pressure reported_ = Pressure::normal;
  std::uint8_t calm_ = 0;
};

}  // namespace host

// min(max(memory / 4, 512 MiB), 2 GiB); 512 MiB when the memory is unknown.
std::uint64_t automatic_buffer_budget(std::optional<std::uint64_t> memory_total);
// The budget in force.
std::uint64_t buffer_budget(const Policy& policy, const host::Sample& sample);
// Processing threads by the limit, the processors and the pressure.
std::uint32_t effective_threads(const Policy& policy, const host::Sample& sample);
// The memory a camera buffer must leave free: max(memory / 20, 256 MiB).
std::uint64_t memory_kept_free(std::optional<std::uint64_t> memory_total);

// What one process knows of its resources: the limits in force, read from
// resources.json at most about once a second, and the host, sampled at
// most once a second. The process's owner holds one; two share nothing.
// Any thread.
class Monitor {
 public:
  // Where a warning line goes (a damaged limits file kept aside); standard
  // error when none is given.
  using Warn = std::function<void(std::string_view line)>;
  explicit Monitor(Warn warn = {});
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The limits in force; a damaged file gives the last good or the default
  // limits, and is kept aside (renamed resources.json.damaged-XXXXXXXX,
  // with a warning naming both) so that every process reads the defaults
  // from then on instead of failing on it again.
  Policy current();
  // Checks and saves the limits; current() returns them at once. The old
  // file is not read, so a damaged one is replaced.
  Policy configure(const Policy& policy);
  // Reads the saved limits, changes them and saves the checked result, all
  // under the limits lock, so concurrent changes of different limits all
  // hold. A damaged file is kept aside and the change starts from the
  // defaults.
  Policy update(const std::function<void(Policy&)>& change);

  // The host now; never fails.
  host::Sample sample();

  // Gives the process's settings the limits in force and the host
  // pressure, so that conversion work sized from them follows both.
  void apply(runtime::Settings& settings);
  // The limits in force and the host's processors and pressure, as one
  // pixel conversion takes them, with the efficiency decision in force.
  frame::Work conversion_work(bool efficient);

 private:
  Policy replace_locked(const std::function<Policy(const std::filesystem::path& file)>& next);
  // With the limits lock held: renames the file aside when it is still
  // damaged, and says so.
  void keep_aside_locked(const std::filesystem::path& file, const Error& damage);
  // Takes the limits lock briefly (another process saving goes first) and
  // keeps a damaged file aside.
  void keep_aside(const std::filesystem::path& file, const Error& damage);
  void warn(const std::string& line);

  Warn warn_;
  std::mutex warn_mutex_;
  std::string last_warning_;  // a failure to keep a file aside is said once

  std::mutex policy_mutex_;
  std::optional<Policy> policy_;
  std::filesystem::path policy_path_;
  std::chrono::steady_clock::time_point policy_at_;

  std::mutex sample_mutex_;
  host::Sampler sampler_;
  std::optional<host::Sample> sample_;
  std::chrono::steady_clock::time_point sample_at_;
};

}  // namespace rudivedava::resources
