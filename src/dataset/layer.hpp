#pragma once
// The dataset layer: everything that needs the database engine lives in a
// module the executable opens on first use (librudivedava-dataset.so,
// beside the executable), so that commands that never touch a dataset
// never load the engine. This header is the whole of what the rest of the
// program sees of it: the session's slot as a service, and the reading of
// a dataset file no session holds.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "dataset/command.hpp"
#include "dataset/memory.hpp"
#include "dataset/saved.hpp"
#include "dataset/status.hpp"
#include "dataset/task_native.h"
#include "json/json.hpp"

namespace rudivedava::storage {
class Ledgers;
}

namespace rudivedava::dataset {

// The operations without fields of their own.
struct Close {};
struct Status {};
struct ModelQueryIf {
  QueryIf fields;
};

using SlotOperation =
    std::variant<Open, OpenIf, Close, CloseIf, Status, Note, NoteIf, Query, QueryIf, ModelQueryIf, Export, ExportIf, SetAuto>;
// What `dataset status|query|export --file` asks of a file.
using FileOperation = std::variant<Status, Query, Export>;

// A session's one dataset slot, carried out by the layer.
class SlotService {
 public:
  virtual ~SlotService() = default;
  // One operation, answered with its JSON value; a refusal is thrown.
  virtual json::Value run(const SlotOperation& operation) = 0;
  // Never fails: failures end in the status and on standard error.
  virtual void record_saved(SavedBatch batch, std::uint64_t extra_lost) = 0;
  virtual std::optional<DatasetStatus> status_cached() const = 0;
  // Why the automatic dataset could not be opened, or none.
  virtual std::optional<std::string> auto_error() const = 0;
  virtual void close_quiet() = 0;
};

class Layer {
 public:
  // A slot whose datasets are checked and admitted through `ledgers`,
  // which outlive it.
  virtual std::unique_ptr<SlotService> new_slot(storage::Ledgers& ledgers) = 0;
  // Reads a dataset file no session holds, opened read-only for the call;
  // query results are limited to `max_result_bytes`.
  virtual json::Value read_file(storage::Ledgers& ledgers, const std::filesystem::path& path, const FileOperation& operation,
                                std::uint32_t max_result_bytes) = 0;
  // The isolated task storage's C functions.
  virtual const TaskNative& task_native() = 0;
  // A private in-memory database (dataset/memory.hpp).
  virtual std::unique_ptr<memory::Database> open_memory(const memory::Options& options) = 0;

 protected:
  ~Layer() = default;
};

// The layer, loaded on the first call. A program that links the layer's
// modules itself (the tests) uses them directly. Fails with an `unavailable`
// error naming the module, the loader's reason and the fix.
Layer& layer();

// The session's slot as the session holds it: nothing is loaded until an
// operation needs the layer, so a session without datasets never loads it.
class LazySlot {
 public:
  // The slot, once loaded, opens datasets through `ledgers`, which outlive it.
  explicit LazySlot(storage::Ledgers& ledgers) : ledgers_(ledgers) {}

  json::Value run(const SlotOperation& operation);
  void record_saved(SavedBatch batch, std::uint64_t extra_lost);
  std::optional<DatasetStatus> status_cached() const;
  std::optional<std::string> auto_error() const;
  void close_quiet();

 private:
  SlotService* loaded() const;
  SlotService& service();

  storage::Ledgers& ledgers_;
  mutable std::mutex mutex_;
  std::unique_ptr<SlotService> service_;
};

}  // namespace rudivedava::dataset

// The layer module's one entry, with a plain name for dlsym.
extern "C" rudivedava::dataset::Layer* rudivedava_dataset_layer();
