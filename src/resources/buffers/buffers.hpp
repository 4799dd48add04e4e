#pragma once
// Camera-buffer admission. Each admitted frame ring is one lease file in the
// reservation directory; it counts while some process holds a lock on it
// (the camera worker a shared one for its life), so the reservation of a
// worker that died is reclaimed by the next count. Reservations, counts and
// lease removal serialise on the admission lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "resources/limits.hpp"
#include "sys/fd.hpp"

namespace rudivedava::resources::buffers {

// "lease-" + 32 hexadecimal digits + ".json" as the last component.
bool is_lease_path(const std::filesystem::path& path);

// The absolute reservation directory: the runtime directory's "camera-buffers".
std::filesystem::path record_path();
// The admission lock on dir/admission.lock, waited for at most 750 ms.
sys::Fd admission(const std::filesystem::path& dir);
// A lease file opened read-write; anything but a regular file is refused.
sys::Fd open_record(const std::filesystem::path& file);

struct Record {
  // The reserved bytes of an open lease file, read from its position.
  static std::uint64_t deserialize(int fd);
};
// {"version":1,"capacity_bytes":N}
void write_record(int fd, std::uint64_t capacity);

struct Usage {
  std::uint64_t used_bytes = 0;
  std::uint32_t allocations = 0;
  // Damaged leases that a live process holds: skipped, each named here.
  std::vector<std::string> warnings;
};
// Counts the live leases and deletes the stale ones; under the admission lock.
Usage scan(const std::filesystem::path& dir);
Usage usage();

class Lease {
 public:
  Lease(std::filesystem::path path, std::uint64_t capacity, sys::Fd file, std::vector<std::string> warnings);
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  // Deletes the file unless a worker still holds it.
  ~Lease();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t capacity_bytes() const { return capacity_; }
  // The lease file, holding a shared lock from its creation so that no scan
  // can take it for stale before the worker holds its own lock: hand this
  // descriptor to the worker, then call release_hold once the worker says
  // it holds the lease.
  int fd() const { return file_.get(); }
  void release_hold();
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::filesystem::path path_;
  std::uint64_t capacity_;
  sys::Fd file_;
  std::vector<std::string> warnings_;
};

// Within the budget `monitor` gives now.
std::shared_ptr<Lease> reserve(Monitor& monitor, std::uint64_t bytes);

}  // namespace rudivedava::resources::buffers

namespace rudivedava::storage {
class Ledgers;
}

namespace rudivedava::resources {

// The resource report as it was found, beside its document.
struct Snapshot {
  struct Buffers {
    std::uint64_t used_bytes = 0;
    std::optional<std::uint64_t> physical_headroom_bytes;  // none without the system's memory figures
    std::uint64_t headroom_bytes = 0;
  };
  struct Disk {
    std::uint64_t allocated_bytes = 0;
    std::optional<std::uint64_t> free_bytes;  // none when the disk does not say
    std::uint64_t max_bytes = 0;
  };
  json::Value document;
  std::uint32_t cpu_threads = 0;  // in force, per camera
  std::uint64_t buffer_bytes = 0;
  std::optional<double> cpu_percent;  // none before the first load figure
  std::optional<std::uint64_t> memory_available;
  std::optional<Buffers> buffers;  // none when the leases could not be counted
  std::optional<Disk> storage;     // none when the store could not be read
};

// The resource report: policy, effective values, host, buffers, storage
// (read through `ledgers`).
Snapshot snapshot_of(Monitor& monitor, storage::Ledgers& ledgers);
json::Value snapshot(Monitor& monitor, storage::Ledgers& ledgers);
}  // namespace rudivedava::resources
