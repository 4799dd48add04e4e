#include "cli/host_output.hpp"

#include <fmt/format.h>

#include "cli/members.hpp"

namespace rudivedava::cli::human {

namespace {

using namespace members;

constexpr std::uint64_t kFreeSpaceFloor = std::uint64_t{512} << 20;
constexpr double kGiB = 1073741824.0;

std::uint64_t mib(std::uint64_t bytes) { return bytes >> 20; }

}  // namespace

std::string resources_text(const json::Value& report) {
  const json::Value& effective = object_of(report, "effective");
  const json::Value& host = object_of(report, "host");
  const json::Value& buffers = object_of(report, "buffers");
  const json::Value& storage = object_of(report, "storage");
  std::string out = "Rudivedava resources\n";

  std::string load = "Checking device load";
  if (auto percent = measure_of(host, "cpu_percent")) {
    load = fmt::format("Device load {:.0f}% · {:.0f}% CPU headroom", *percent, *percent >= 100.0 ? 0.0 : 100.0 - *percent);
  }
  out += fmt::format("CPU: {}; up to {} image/codec threads per camera\n", load, json_text_of(effective, "cpu_threads"));

  if (auto used = count_of(buffers, "used_bytes")) {
    const json::Value* physical = member(buffers, "physical_headroom_bytes");
    const bool no_memory = physical == nullptr || physical->is_null();
    out += fmt::format("Camera buffers: {} / {} MiB; {} MiB {}\n", mib(*used), mib(count_of(effective, "buffer_bytes").value_or(0)),
                       mib(count_of(buffers, "headroom_bytes").value_or(0)),
                       no_memory ? "budget room (system memory unavailable)" : "headroom");
  } else {
    out += "Camera buffers: usage unavailable\n";
  }

  if (auto available = count_of(host, "memory_available")) out += fmt::format("Device memory available: {} MiB\n", mib(*available));

  const auto allocated = count_of(storage, "allocated_bytes");
  const auto maximum = count_of(object_of(storage, "policy"), "max_bytes");
  if (allocated && maximum) {
    std::uint64_t room = *maximum > *allocated ? *maximum - *allocated : 0;
    std::string label = "budget room (disk free space unavailable)";
    if (auto free = count_of(storage, "free_bytes")) {
      // Every save leaves the free-space floor on its disk.
      room = std::min(room, *free > kFreeSpaceFloor ? *free - kFreeSpaceFloor : 0);
      label = "headroom";
    }
    out += fmt::format("Disk: {:.2f} / {:.2f} GiB reserved; {:.2f} GiB {}\n", static_cast<double>(*allocated) / kGiB,
                       static_cast<double>(*maximum) / kGiB, static_cast<double>(room) / kGiB, label);
  } else {
    out += "Disk: usage unavailable; see rudivedava storage\n";
  }
  return out;
}

std::string workflow_text(const json::Value& result, const std::optional<std::string>& session) {
  const json::Value* completed_steps = member(result, "completed_steps");
  if (completed_steps != nullptr && completed_steps->is_number()) {
    std::string out = fmt::format("Applied {} workflow steps in session {}.\n", json::dump(*completed_steps), session.value_or(""));
    if (const json::Value* completed = member(result, "completed"); completed != nullptr && completed->is_array()) {
      for (const auto& step : *completed) {
        auto camera = text_of(step, "camera");
        out += fmt::format("  {}. {}{}\n", json_text_of(step, "step"), text_of(object_of(step, "command"), "op").value_or(""),
                           camera ? " on " + *camera : std::string());
      }
    }
    return out;
  }
  return fmt::format("Validated {} steps. Resolved plan:\n", json_text_of(result, "step_count")) + json::dump_pretty(result) + "\n";
}

}  // namespace rudivedava::cli::human
