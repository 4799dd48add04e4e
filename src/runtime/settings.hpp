#pragma once
// The settings of the process that the code working for it needs: the
// efficiency decision and the thread budget. Made once at start-up and
// passed to that code (as a constructor argument or a per-call context)
// instead of being read from process-wide slots.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "efficiency/efficiency.hpp"
#include "efficiency/host.hpp"

namespace rudivedava::runtime {

class Settings {
 public:
  // The process's own: the host probed and the environment read now.
  static Settings probe();
  // Fixed inputs, for tests and for workers told by their parent.
  Settings(efficiency::HostFacts host, std::optional<efficiency::Mode> environment, bool os_jpeg_encoder = true);
  // Fixed in place: the decision state reads this object's inputs.
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  const efficiency::HostFacts& host() const { return host_; }
  // The decision state: command line, desktop setting, hints.
  efficiency::State& efficiency() { return efficiency_; }
  bool efficient() { return efficiency_.efficient(); }

  // The user's limit on processing threads (1..64), none when unset. Values
  // outside the range are clamped.
  std::optional<std::uint32_t> cpu_threads() const;
  void set_cpu_threads(std::optional<std::uint32_t> limit);

  // The host's pressure as the resource limits judge it: 0 normal, 1 busy,
  // 2 critical (values above 2 read as critical).
  std::uint8_t pressure() const { return pressure_.load(std::memory_order_relaxed); }
  void set_pressure(std::uint8_t level) { pressure_.store(level > 2 ? 2 : level, std::memory_order_relaxed); }

  // Whether the operating system's JPEG encoder may be asked
  // (RUDIVEDAVA_VIDEOTOOLBOX_JPEG).
  bool os_jpeg_encoder() const { return os_jpeg_encoder_; }

 private:
  efficiency::HostFacts host_;
  std::optional<efficiency::Mode> environment_;
  bool os_jpeg_encoder_;
  efficiency::State efficiency_;
  std::atomic<std::uint32_t> cpu_threads_{0};  // 0: unset
  std::atomic<std::uint8_t> pressure_{0};
};

}  // namespace rudivedava::runtime
