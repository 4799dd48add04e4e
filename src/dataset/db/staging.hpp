#pragma once
// The private staging folder of one open dataset: the engine spills there
// and the dataset's sandbox allows no other directory. The folder is shared
// by the dataset and its readers and goes with its last holder.

#include <filesystem>
#include <memory>
#include <string>

namespace rudivedava::dataset::db {

class Staging {
 public:
  Staging(std::filesystem::path path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  // Removes the folder with its contents, then closes (and so unlocks) owner.lock.
  ~Staging();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int lock_fd_ = -1;
};

// The private state directory: RUDIVEDAVA_SESSION_DIR when set and not
// empty, else the runtime default.
std::filesystem::path private_state_dir();

// A fresh folder under "dataset-staging" of the private state directory,
// locked by this process, with its "spill" folder. Sweeps day-old folders
// whose owner is gone first.
std::shared_ptr<Staging> open_staging();

// 16 lower-case hexadecimal digits from the system's random source.
std::string staging_name();

}  // namespace rudivedava::dataset::db
