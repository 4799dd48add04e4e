#pragma once
// Facts about the host (memory, power, processors), read by the process's
// settings at start-up, and the switch of the operating system's JPEG
// encoder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace rudivedava::efficiency {

struct HostFacts {
  std::optional<std::uint64_t> memory_total;      // bytes of physical memory
  std::optional<std::uint64_t> memory_available;  // bytes not under pressure
  std::uint32_t cpu_cores = 1;                    // online processors, at least 1
  bool on_battery = false;
  bool low_power = false;

  bool operator==(const HostFacts&) const = default;
};

// Reads the facts below `root` ("/" on a real host): proc/meminfo
// (MemTotal, MemAvailable), sys/class/power_supply/* (a battery of the
// host, not of a peripheral, that is discharging provides the power) and
// sys/firmware/acpi/platform_profile ("low-power"). `online_processors` is
// the system's count (<= 0: unknown).
HostFacts probe_host_facts(const std::filesystem::path& root, long online_processors);

}  // namespace rudivedava::efficiency

namespace rudivedava::vtjpeg {

// RUDIVEDAVA_VIDEOTOOLBOX_JPEG: off only for exactly "0"; unset, empty or
// any other value leaves it on.
bool switch_from(std::optional<std::string_view> raw);

}  // namespace rudivedava::vtjpeg
