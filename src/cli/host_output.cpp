/*
 * Turns a resource snapshot into a few lines of text about CPU, camera buffers, device memory and
 * disk. When a reading is absent, the CPU, buffer and disk lines still appear with fallback
 * wording, whereas the memory line is left out. Byte counts are shown as whole MiB, or as GiB with
 * two decimals for the disk.
 */
#include "cli/host_output.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "storage/free_space/free_space.hpp"

namespace rudivedava::cli::human {

namespace {

constexpr double kGiB = 1073741824.0;

// Shifting by 20 divides by 1048576 and drops the remainder, so 1048575 bytes show as 0 MiB.
std::uint64_t mib(std::uint64_t bytes) { return bytes >> 20; }

}  // namespace

std::string resources_text(const rudivedava::resources::Snapshot& report) {
  std::string out = "Rudivedava resources\n";

  std::string load = "Checking device load";
  if (const auto percent = report.cpu_percent) {
    // Headroom stops at zero: a load of 130 gives 0% rather than -30%.
    load =
        fmt::format("Device load {:.0f}% · {:.0f}% CPU headroom", *percent, *percent >= 100.0 ? 0.0 : 100.0 - *percent);
  }
  out += fmt::format("CPU: {}; up to {} image/codec threads per camera\n", load, report.cpu_threads);

  if (const auto& buffers = report.buffers) {
    const bool no_memory = !buffers->physical_headroom_bytes;
    out +=
        fmt::format("Camera buffers: {} / {} MiB; {} MiB {}\n", mib(buffers->used_bytes), mib(report.buffer_bytes),
                    mib(buffers->headroom_bytes), no_memory ? "budget room (system memory unavailable)" : "headroom");
  } else {
    out += "Camera buffers: usage unavailable\n";
  }

  if (const auto available = report.memory_available) {
    out += fmt::format("Device memory available: {} MiB\n", mib(*available));
  }

  if (const auto& disk = report.storage) {
    // The counts are unsigned, so they are compared before subtracting; an allocation above the
    // maximum gives 0 instead of wrapping to a huge number.
    std::uint64_t room = disk->max_bytes > disk->allocated_bytes ? disk->max_bytes - disk->allocated_bytes : 0;
    std::string label = "budget room (disk free space unavailable)";
    if (const auto free = disk->free_bytes) {
      // Every save leaves the free-space floor on its disk.
      room = std::min(room, storage::free_space::spare(*free));
      label = "headroom";
    }
    out += fmt::format("Disk: {:.2f} / {:.2f} GiB reserved; {:.2f} GiB {}\n",
                       static_cast<double>(disk->allocated_bytes) / kGiB, static_cast<double>(disk->max_bytes) / kGiB,
                       static_cast<double>(room) / kGiB, label);
  } else {
    out += "Disk: usage unavailable; see rudivedava storage\n";
  }
  return out;
}

}  // namespace rudivedava::cli::human
