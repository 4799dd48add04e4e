#pragma once
// The pickers' background jobs: each computes one value on one of the
// window's worker threads (never the interface thread, and joined when the
// window goes) and hands it back through its handle, which the picker's
// tick reads without waiting.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "destination/destination.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::destinations {

// The receiving end of one job.
template <class T>
class Job {
 public:
  struct Slot {
    std::mutex mutex;
    std::optional<T> value;
    bool ended = false;  // the job is over, with or without a value
  };
  explicit Job(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

  // Nothing while the job runs; then its value, or none when it ended
  // without one. Takes the value: ask once after the job ended.
  std::optional<std::optional<T>> poll() const {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->ended) return std::nullopt;
    return std::move(slot_->value);
  }
  // Whether the job is over, its value still to be taken by poll.
  bool ended() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->ended;
  }

 private:
  std::shared_ptr<Slot> slot_;
};

// Starts `work` on a worker thread named "rudivedava-destination". Without
// threads, or when no thread can be started, the job has ended without a
// value; so has a job whose work threw.
void start_job(::rudivedava::runtime::Threads* workers, std::function<void()> body, const std::function<void()>& ended);

template <class T>
Job<T> background(::rudivedava::runtime::Threads* workers, std::function<T()> work) {
  auto slot = std::make_shared<typename Job<T>::Slot>();
  auto finish = [slot](std::optional<T> value) {
    std::lock_guard lock(slot->mutex);
    slot->value = std::move(value);
    slot->ended = true;
  };
  start_job(
      workers, [work = std::move(work), finish] { finish(work()); }, [finish] { finish(std::nullopt); });
  return Job<T>(std::move(slot));
}

// The stamp of destinations.json: its modification time (none when the
// platform gives none) and length; none when its metadata cannot be read.
struct Stamp {
  std::optional<std::pair<std::int64_t, std::int64_t>> modified;  // seconds, nanoseconds
  std::uint64_t length = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
using FileStamp = std::optional<Stamp>;

// What the destinations-file poll found when the file changed.
struct ListAnswer {
  FileStamp stamp;
  std::vector<destination::Destination> list;  // empty when unreadable
};

// The answer of a folder check.
struct FolderStatus {
  std::filesystem::path path;         // the folder checked
  std::optional<std::uint64_t> free;  // bytes available to the user
  bool present = true;                // false: its external volume is not mounted
  friend bool operator==(const FolderStatus&, const FolderStatus&) = default;
};

// destinations.json's stamp now.
FileStamp file_stamp(const std::filesystem::path& file);
// The list again when the stamp differs from `previous` (none: never
// stamped); nothing when the file is unchanged.
std::optional<ListAnswer> poll_list(const std::optional<FileStamp>& previous);
// The saved list; empty when it cannot be read.
std::vector<destination::Destination> read_list();
// The mounted volumes; none in a screenshot run.
std::vector<volumes::Volume> poll_volumes();
// "Folder is writable: {}" or the failure's text, leaving no probe behind.
struct TestAnswer {
  std::string text;
  bool failed = false;
};
TestAnswer write_test(const destination::Destination& destination);
// Free space and presence of a destination's folder.
FolderStatus check_folder(const std::filesystem::path& folder);
// The store's change (none: it was made) or its refusal's text.
std::optional<std::string> save_change(const destination::ChangedDestination& change);
std::optional<std::string> remove_entry(const destination::Destination& entry);
// A list change of the window's history undone or redone in the store:
// the refusal's text, or the list as it is now.
struct Reverted {
  std::optional<std::string> failure;
  std::vector<destination::Destination> list;
};
Reverted revert_entry(const destination::RecordedChange& change, bool follow_preferred,
                      destination::Direction direction);

}  // namespace rudivedava::gui::features::destinations
