#pragma once
// The session's one open dataset. Saved-file batches from camera workers,
// opens, closes, notes and readers all pass through it; every opened
// instance gets a fresh slot token that approved requests must name.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "context/context.hpp"
#include "dataset/command.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/query/query.hpp"
#include "dataset/saved.hpp"
#include "dataset/status.hpp"

namespace rudivedava::dataset {

namespace model_snapshot {
class SanitizedCopy;
}  // namespace model_snapshot

inline constexpr std::string_view kSlotChanged =
    "dataset slot changed; refresh session status and approve the current dataset";

// 32 lower-case hexadecimal digits: two staging names joined.
std::string new_slot_id();

class Slot {
 public:
  // Opens datasets through `ledgers`, which outlive the slot.
  explicit Slot(storage::Ledgers& ledgers) : ledgers_(ledgers) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  DatasetStatus open(const std::filesystem::path& path, OpenMode mode, std::optional<std::uint64_t> max_bytes);
  DatasetStatus open_if(const std::optional<std::string>& expected, const std::filesystem::path& path, OpenMode mode,
                        std::optional<std::uint64_t> max_bytes);
  void ensure_slot(const std::optional<std::string>& expected);
  // Interrupts the readers, waits for them up to 5 s, writes the closing
  // event and checkpoints; the slot is empty afterwards in every case.
  std::optional<DatasetStatus> close();
  void close_quiet();
  // Never fails: failures end in the status and on standard error.
  void record_saved(SavedBatch batch, std::uint64_t extra_lost);
  std::optional<std::uint64_t> record_event(std::string_view kind, const std::optional<std::string>& camera_id,
                                            const std::optional<std::string>& source_id, std::string_view text,
                                            const context::Context& context);
  std::uint64_t note_if(const std::string& expected, const std::optional<std::string>& camera_id,
                        std::string_view text, const context::Context& context);
  std::unique_ptr<query::Reader> reader();
  std::unique_ptr<query::Reader> reader_if(const std::string& expected);
  // A reader of the open instance `expected` names, and the sanitized copy
  // that instance's model queries share; the copy goes when it closes.
  struct ModelAccess {
    std::unique_ptr<query::Reader> reader;
    std::shared_ptr<model_snapshot::SanitizedCopy> copy;
  };
  ModelAccess model_reader_if(const std::string& expected);
  // A reader on a dataset; registered with the slot's readers when a slot is given.
  static std::unique_ptr<query::Reader> open_reader(const db::Dataset& dataset, Slot* slot);

  std::optional<DatasetStatus> status_cached() const;
  std::optional<std::filesystem::path> auto_path() const;
  void set_auto_path(std::optional<std::filesystem::path> path);
  std::optional<std::string> auto_error() const;

  // Held by the coordinator around its open and close steps.
  std::mutex& operation_lock() { return operation_; }
  const std::shared_ptr<query::Readers>& readers() const { return readers_; }

 private:
  struct Instance {
    std::unique_ptr<db::Dataset> dataset;
    std::string slot_id;
    std::uint64_t missed_files = 0;
    std::optional<std::string> last_error;
    // Made by the first model query; goes before the dataset.
    std::shared_ptr<model_snapshot::SanitizedCopy> model_copy;
  };

  DatasetStatus open_locked(const std::filesystem::path& path, OpenMode mode, std::optional<std::uint64_t> max_bytes);
  // Writes an event into the open instance; the state lock is held.
  std::uint64_t event_locked(std::string_view kind, const std::optional<std::string>& camera_id,
                             const std::optional<std::string>& source_id, std::string_view text,
                             const context::Context& context);
  bool token_matches(const std::optional<std::string>& expected) const;
  DatasetStatus status_of(const Instance& instance) const;
  void set_status(std::optional<DatasetStatus> status);

  storage::Ledgers& ledgers_;
  std::shared_ptr<query::Readers> readers_ = std::make_shared<query::Readers>();
  std::mutex state_;
  std::optional<Instance> open_;
  mutable std::shared_mutex cache_lock_;
  std::optional<DatasetStatus> cache_;
  mutable std::mutex auto_path_lock_;
  std::optional<std::filesystem::path> auto_path_;
  mutable std::mutex auto_error_lock_;
  std::optional<std::string> auto_error_;
  std::mutex operation_;
};

}  // namespace rudivedava::dataset
