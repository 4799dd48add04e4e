/*
 * Holds the session's one open dataset behind the state lock and gives each opened instance a new
 * token. A call that names a token is refused, before anything changes, when the token no longer
 * matches. Opens, writes and closes refresh a cached status that has its own lock, so status reads
 * don't wait for them. The automatic path and its error have locks of their own, which may be
 * taken inside the state lock but not the other way round. A batch of saved files can open the
 * automatic dataset while the slot is empty.
 */
#include "dataset/coordinator/slot.hpp"

#include <chrono>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "dataset/model_snapshot/model_snapshot.hpp"
#include "setup/setup.hpp"

namespace fs = std::filesystem;

namespace rudivedava::dataset {

namespace {

void to_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string with_causes(const std::exception& e) { return error_text(e); }

}  // namespace

std::string new_slot_id() { return db::staging_name() + db::staging_name(); }

DatasetStatus Slot::status_of(const Instance& in) const {
  // The dataset supplies its counts and limits; the token, missed files and last error belong to
  // the open instance and are added here.
  DatasetStatus s = in.dataset->status();
  s.slot_id = in.slot_id;
  s.missed_files = in.missed_files;
  s.last_error = in.last_error;
  return s;
}

void Slot::set_status(std::optional<DatasetStatus> status) {
  std::unique_lock lock(cache_lock_);
  cache_ = std::move(status);
}

std::optional<DatasetStatus> Slot::status_cached() const {
  std::shared_lock lock(cache_lock_);
  return cache_;
}

std::optional<fs::path> Slot::auto_path() const {
  std::lock_guard lock(auto_path_lock_);
  return auto_path_;
}

void Slot::set_auto_path(std::optional<fs::path> path) {
  {
    std::lock_guard lock(auto_path_lock_);
    auto_path_ = std::move(path);
  }
  // A new setting also drops the failure of the old one. The path lock is released by now, so the
  // two locks are not held together.
  std::lock_guard lock(auto_error_lock_);
  auto_error_.reset();
}

std::optional<std::string> Slot::auto_error() const {
  std::lock_guard lock(auto_error_lock_);
  return auto_error_;
}

bool Slot::token_matches(const std::optional<std::string>& expected) const {
  // Null stands for an empty slot: it matches when nothing is open and fails when a dataset is. A
  // token fails on an empty slot.
  if (!open_) return !expected;
  return expected && *expected == open_->slot_id;
}

DatasetStatus Slot::open_locked(const fs::path& path, OpenMode mode, std::optional<std::uint64_t> max_bytes) {
  if (!open_) {
    // Made before the open, so a failure to make a token leaves no dataset open.
    std::string token = new_slot_id();
    auto dataset = db::Dataset::open(ledgers_, path, mode, max_bytes);
    open_.emplace(Instance{std::move(dataset), std::move(token), 0, std::nullopt});
    DatasetStatus status = status_of(*open_);
    set_status(status);
    return status;
  }
  const fs::path& current = open_->dataset->path();
  std::optional<fs::path> canonical;
  // The open dataset's path came from the same check, so another spelling of its folder, for
  // example through a link, still compares equal. A path that fails the check leaves canonical
  // empty and counts as a different dataset.
  try {
    canonical = db::check_path(path, db::Folder::must_exist);
  } catch (const std::exception&) {
  }
  const std::string name = setup::file_name(current);
  if (!canonical || *canonical != current) throw Error(fmt::format("dataset {} is already open; close it first", name));
  if (mode == OpenMode::create) {
    throw Error(fmt::format("dataset {} already exists; use --existing or choose a new name", name));
  }
  // Opening the same file again succeeds with the present status: the token stays valid, and
  // max_bytes is not used on this path.
  return status_of(*open_);
}

DatasetStatus Slot::open(const fs::path& path, OpenMode mode, std::optional<std::uint64_t> max_bytes) {
  std::lock_guard lock(state_);
  return open_locked(path, mode, max_bytes);
}

DatasetStatus Slot::open_if(const std::optional<std::string>& expected, const fs::path& path, OpenMode mode,
                            std::optional<std::uint64_t> max_bytes) {
  std::lock_guard lock(state_);
  if (!token_matches(expected)) throw Error(std::string(kSlotChanged));
  set_auto_path(std::nullopt);
  return open_locked(path, mode, max_bytes);
}

void Slot::ensure_slot(const std::optional<std::string>& expected) {
  std::lock_guard lock(state_);
  if (!token_matches(expected)) throw Error(std::string(kSlotChanged));
}

std::optional<DatasetStatus> Slot::close() {
  std::lock_guard lock(state_);
  // The state lock is held throughout the close, so the slot hands out no new reader while the old
  // ones end.
  if (!readers_->close_all(std::chrono::seconds(5))) {
    to_stderr("rudivedava: dataset readers still running after 5 s; closing anyway");
  }
  if (!open_) return std::nullopt;
  // The instance leaves the slot before any step below can fail, so a failed closing event or
  // checkpoint still leaves the slot empty.
  Instance instance = std::move(*open_);
  open_.reset();
  db::Dataset& d = *instance.dataset;
  // Failures are kept until the engine is released and the cached status cleared, then thrown. If
  // both steps fail, the event's error is the one reported.
  std::optional<Error> event_failure, checkpoint_failure;
  try {
    d.record_event("dataset_closed", std::nullopt, std::nullopt, setup::file_name(d.path()), {});
  } catch (const Error& e) {
    event_failure = e;
  }
  auto checkpoint = d.connection().Query("CHECKPOINT");
  if (checkpoint->HasError()) {
    checkpoint_failure = db::describe_error(checkpoint->GetError(), d.path(), db::Operation::checkpointing);
  }
  DatasetStatus status = status_of(instance);
  // Read again after the checkpoint, which moves the write-ahead log into the main file. It must
  // happen before the dataset is released below.
  status.bytes = d.size();
  instance.model_copy.reset();
  instance.dataset.reset();
  set_status(std::nullopt);
  if (event_failure) throw *event_failure;
  if (checkpoint_failure) throw *checkpoint_failure;
  return status;
}

void Slot::close_quiet() {
  try {
    (void)close();
  } catch (const std::exception& e) {
    to_stderr("rudivedava: dataset close: " + with_causes(e));
  }
}

void Slot::record_saved(SavedBatch batch, std::uint64_t extra_lost) {
  if (batch.items.empty() && extra_lost == 0 && batch.lost == 0) return;
  // The sum stops at the 64-bit maximum instead of wrapping to a small number: 3 and 2 give 5,
  // while a sum past the maximum gives the maximum.
  const std::uint64_t missed =
      extra_lost > std::numeric_limits<std::uint64_t>::max() - batch.lost ? std::numeric_limits<std::uint64_t>::max()
                                                                          : extra_lost + batch.lost;
  std::unique_lock lock(state_);
  // Only a batch with files opens the automatic dataset; a report of losses alone creates no file.
  if (!open_ && !batch.items.empty()) {
    if (auto path = auto_path()) {
      std::unique_ptr<db::Dataset> dataset;
      try {
        dataset = db::Dataset::open(ledgers_, *path, OpenMode::auto_, std::nullopt);
      } catch (const std::exception& e) {
        const std::string text = with_causes(e);
        to_stderr(fmt::format("rudivedava: automatic dataset {}: {}", path->string(), text));
        {
          // Dropping the path keeps later batches from repeating the failed open. It is reset
          // directly because set_auto_path would also clear the error that is stored next.
          std::lock_guard p(auto_path_lock_);
          auto_path_.reset();
        }
        std::lock_guard a(auto_error_lock_);
        auto_error_ = text;
      }
      if (dataset) {
        try {
          open_.emplace(Instance{std::move(dataset), new_slot_id(), 0, std::nullopt});
        } catch (const std::exception& e) {
          std::lock_guard a(auto_error_lock_);
          auto_error_ = with_causes(e);
        }
      }
    }
  }
  if (!open_) return;
  std::optional<std::string> failure;
  if (missed > 0) {
    // Counted before the data_gap event is tried, so the number holds even if that event can't be
    // written.
    open_->missed_files = open_->missed_files > std::numeric_limits<std::uint64_t>::max() - missed
                              ? std::numeric_limits<std::uint64_t>::max()
                              : open_->missed_files + missed;
    try {
      std::optional<std::string> camera;
      if (batch.camera) camera = batch.camera->id;
      open_->dataset->record_event("data_gap", camera, std::nullopt,
                                   fmt::format("{} saved files were not cataloged", missed), {});
    } catch (const std::exception& e) {
      failure = with_causes(e);
    }
  }
  try {
    open_->dataset->record_saved(batch.camera, batch.items);
  } catch (const std::exception& e) {
    // The dataset writes a batch in one transaction, so a failure means that none of its files
    // were added and the whole batch counts as missed.
    open_->missed_files += batch.items.size();
    // The first failure of this call is the one kept. last_error is not cleared by a later
    // success.
    if (!failure) failure = with_causes(e);
  }
  if (failure) open_->last_error = failure;
  set_status(status_of(*open_));
  // Released before printing, so a slow standard error does not hold up other users of the slot.
  lock.unlock();
  if (failure) to_stderr("rudivedava: dataset: " + *failure);
}

std::uint64_t Slot::event_locked(std::string_view kind, const std::optional<std::string>& camera_id,
                                 const std::optional<std::string>& source_id, std::string_view text,
                                 const context::Context& context) {
  try {
    const std::uint64_t id = open_->dataset->record_event(kind, camera_id, source_id, text, context);
    set_status(status_of(*open_));
    return id;
  } catch (const std::exception& e) {
    // The error goes into the status and its cache first, so a status read shows it even if the
    // caller drops the exception.
    open_->last_error = with_causes(e);
    set_status(status_of(*open_));
    throw;
  }
}

std::optional<std::uint64_t> Slot::record_event(std::string_view kind, const std::optional<std::string>& camera_id,
                                                const std::optional<std::string>& source_id, std::string_view text,
                                                const context::Context& context) {
  std::lock_guard lock(state_);
  if (!open_) return std::nullopt;
  return event_locked(kind, camera_id, source_id, text, context);
}

std::uint64_t Slot::note_if(const std::string& expected, const std::optional<std::string>& camera_id,
                            std::string_view text, const context::Context& context) {
  std::lock_guard lock(state_);
  if (!open_ || open_->slot_id != expected) throw Error(std::string(kSlotChanged));
  return event_locked("note", camera_id, std::nullopt, text, context);
}

std::unique_ptr<query::Reader> Slot::open_reader(const db::Dataset& dataset, Slot* slot) {
  std::optional<std::string> slot_id;
  std::shared_ptr<query::Readers> readers;
  if (slot) {
    readers = slot->readers_;
    // This reads the slot's open instance without locking, so a caller that passes a slot must
    // hold its state lock. The token is attached only when the dataset is that very instance.
    if (slot->open_ && slot->open_->dataset.get() == &dataset) slot_id = slot->open_->slot_id;
  }
  return query::Reader::open(dataset, readers, std::move(slot_id));
}

std::unique_ptr<query::Reader> Slot::reader() {
  std::lock_guard lock(state_);
  if (!open_) throw Error("no dataset is open; run `rudivedava dataset open FILE.duckdb`");
  return open_reader(*open_->dataset, this);
}

std::unique_ptr<query::Reader> Slot::reader_if(const std::string& expected) {
  std::lock_guard lock(state_);
  if (!open_ || open_->slot_id != expected) throw Error(std::string(kSlotChanged));
  return open_reader(*open_->dataset, this);
}

Slot::ModelAccess Slot::model_reader_if(const std::string& expected) {
  std::lock_guard lock(state_);
  if (!open_ || open_->slot_id != expected) throw Error(std::string(kSlotChanged));
  // Made on first use and then shared by later model queries of this instance. The caller gets its
  // own share, so a query still running when close() drops the slot's share keeps the copy until
  // it ends.
  if (!open_->model_copy) open_->model_copy = std::make_shared<model_snapshot::SanitizedCopy>();
  return {open_reader(*open_->dataset, this), open_->model_copy};
}

}  // namespace rudivedava::dataset
