#include "cli/host_output.hpp"

#include <fmt/format.h>

#include "cli/documents.hpp"
#include "json/fields.hpp"
#include "storage/free_space/free_space.hpp"

namespace rudivedava::cli::human {

namespace {

constexpr double kGiB = 1073741824.0;
// A report's parts may be missing or stand for a failure ({"error": ...}):
// every member may be left out.
constexpr auto kAbsent = json::Presence::defaulted;
constexpr auto kOthers = json::Unknown::skip;

using documents::count_text;

std::uint64_t mib(std::uint64_t bytes) { return bytes >> 20; }

// The resource report as the resources module writes it.
struct Effective {
  std::optional<std::uint64_t> cpu_threads;
  std::optional<std::uint64_t> buffer_bytes;
};
constexpr json::Field<Effective> kEffectiveFields[] = {
    json::field<&Effective::cpu_threads>("cpu_threads", kAbsent),
    json::field<&Effective::buffer_bytes>("buffer_bytes", kAbsent),
};
constexpr json::Record<Effective> kEffective{"struct Effective", kEffectiveFields, kOthers};
const json::Record<Effective>& record_of(const Effective*) { return kEffective; }

struct HostLoad {
  std::optional<double> cpu_percent;
  std::optional<std::uint64_t> memory_available;
};
constexpr json::Field<HostLoad> kHostLoadFields[] = {
    json::field<&HostLoad::cpu_percent>("cpu_percent", kAbsent),
    json::field<&HostLoad::memory_available>("memory_available", kAbsent),
};
constexpr json::Record<HostLoad> kHostLoad{"struct HostLoad", kHostLoadFields, kOthers};
const json::Record<HostLoad>& record_of(const HostLoad*) { return kHostLoad; }

struct Buffers {
  std::optional<std::uint64_t> used_bytes;
  std::optional<std::uint64_t> physical_headroom_bytes;  // absent without the system's memory figures
  std::optional<std::uint64_t> headroom_bytes;
};
constexpr json::Field<Buffers> kBuffersFields[] = {
    json::field<&Buffers::used_bytes>("used_bytes", kAbsent),
    json::field<&Buffers::physical_headroom_bytes>("physical_headroom_bytes", kAbsent),
    json::field<&Buffers::headroom_bytes>("headroom_bytes", kAbsent),
};
constexpr json::Record<Buffers> kBuffers{"struct Buffers", kBuffersFields, kOthers};
const json::Record<Buffers>& record_of(const Buffers*) { return kBuffers; }

struct Budget {
  std::optional<std::uint64_t> max_bytes;
};
constexpr json::Field<Budget> kBudgetFields[] = {json::field<&Budget::max_bytes>("max_bytes", kAbsent)};
constexpr json::Record<Budget> kBudget{"struct Budget", kBudgetFields, kOthers};
const json::Record<Budget>& record_of(const Budget*) { return kBudget; }

struct Disk {
  std::optional<std::uint64_t> allocated_bytes;
  std::optional<std::uint64_t> free_bytes;
  Budget policy;
};
constexpr json::Field<Disk> kDiskFields[] = {
    json::field<&Disk::allocated_bytes>("allocated_bytes", kAbsent),
    json::field<&Disk::free_bytes>("free_bytes", kAbsent),
    json::field<&Disk::policy>("policy", kAbsent),
};
constexpr json::Record<Disk> kDisk{"struct Disk", kDiskFields, kOthers};
const json::Record<Disk>& record_of(const Disk*) { return kDisk; }

struct Resources {
  Effective effective;
  HostLoad host;
  Buffers buffers;
  Disk storage;
};
constexpr json::Field<Resources> kResourcesFields[] = {
    json::field<&Resources::effective>("effective", kAbsent),
    json::field<&Resources::host>("host", kAbsent),
    json::field<&Resources::buffers>("buffers", kAbsent),
    json::field<&Resources::storage>("storage", kAbsent),
};
constexpr json::Record<Resources> kResources{"struct Resources", kResourcesFields, kOthers};

}  // namespace

namespace {

std::string resources_lines(const Resources& report) {
  const Buffers& buffers = report.buffers;
  const Disk& storage = report.storage;
  std::string out = "Rudivedava resources\n";

  std::string load = "Checking device load";
  if (const auto percent = report.host.cpu_percent) {
    load =
        fmt::format("Device load {:.0f}% · {:.0f}% CPU headroom", *percent, *percent >= 100.0 ? 0.0 : 100.0 - *percent);
  }
  out +=
      fmt::format("CPU: {}; up to {} image/codec threads per camera\n", load, count_text(report.effective.cpu_threads));

  if (buffers.used_bytes) {
    const bool no_memory = !buffers.physical_headroom_bytes;
    out += fmt::format("Camera buffers: {} / {} MiB; {} MiB {}\n", mib(*buffers.used_bytes),
                       mib(report.effective.buffer_bytes.value_or(0)), mib(buffers.headroom_bytes.value_or(0)),
                       no_memory ? "budget room (system memory unavailable)" : "headroom");
  } else {
    out += "Camera buffers: usage unavailable\n";
  }

  if (const auto available = report.host.memory_available) {
    out += fmt::format("Device memory available: {} MiB\n", mib(*available));
  }

  const auto allocated = storage.allocated_bytes;
  const auto maximum = storage.policy.max_bytes;
  if (allocated && maximum) {
    std::uint64_t room = *maximum > *allocated ? *maximum - *allocated : 0;
    std::string label = "budget room (disk free space unavailable)";
    if (const auto free = storage.free_bytes) {
      // Every save leaves the free-space floor on its disk.
      room = std::min(room, storage::free_space::spare(*free));
      label = "headroom";
    }
    out += fmt::format("Disk: {:.2f} / {:.2f} GiB reserved; {:.2f} GiB {}\n", static_cast<double>(*allocated) / kGiB,
                       static_cast<double>(*maximum) / kGiB, static_cast<double>(room) / kGiB, label);
  } else {
    out += "Disk: usage unavailable; see rudivedava storage\n";
  }
  return out;
}

}  // namespace

std::string resources_text(const rudivedava::resources::Snapshot& found) {
  Resources report{{found.cpu_threads, found.buffer_bytes}, {found.cpu_percent, found.memory_available}, {}, {}};
  if (const auto& b = found.buffers) report.buffers = {b->used_bytes, b->physical_headroom_bytes, b->headroom_bytes};
  if (const auto& d = found.storage) report.storage = {d->allocated_bytes, d->free_bytes, {d->max_bytes}};
  return resources_lines(report);
}

std::string resources_text(const json::Value& document) { return resources_lines(documents::read(document, kResources)); }

}  // namespace rudivedava::cli::human
