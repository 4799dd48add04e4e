#pragma once
// What one pixel conversion may use: the thread limits and the efficiency
// decision its caller gives. Apart from the conversion machinery, so that a
// caller can name it without the process's settings.

#include <cstdint>
#include <optional>

namespace rudivedava::frame {

// What the resource limits say about processing threads.
struct ThreadLimits {
  std::optional<std::uint32_t> cpu_threads;  // configured limit, 1..64
  std::uint32_t logical_processors = 1;      // of the host sample, at least 1
  std::uint8_t pressure = 0;                 // 0 normal, 1 elevated, 2 high
};

// What one conversion may use, given by its caller from the process's
// settings (work_of) rather than read from process-wide state. A default
// Work has no configured limit, normal pressure, no efficiency, and asks the
// system for its processors only when a frame is large enough to need them.
struct Work {
  std::uint32_t online_processors = 0;  // 0: the system's count, for both figures
  ThreadLimits limits;
  bool efficient = false;  // reductions sample each block's centre instead of averaging
};

// The Work of the figures themselves, for a caller that holds the resource
// limits and the host sample rather than the settings: the processor count
// (at least 1) stands for both processor figures.
Work work_with(std::optional<std::uint32_t> cpu_threads, std::uint32_t cpu_cores, std::uint8_t pressure, bool efficient);

}  // namespace rudivedava::frame
