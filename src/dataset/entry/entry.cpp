// The dataset layer's entry: the session's slot and the reading of a file,
// carried out by the coordinator, the catalogue and the bounded readers.

#include "dataset/coordinator/coordinator.hpp"
#include "dataset/coordinator/slot.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/db/memory.hpp"
#include "dataset/layer.hpp"
#include "dataset/query/query.hpp"
#include "dataset/task_native.h"
#include "duckdb.h"

namespace rudivedava::dataset {

namespace {

// Forwards calls to the Slot it owns, so that LazySlot can drive the slot through the SlotService
// interface without seeing an engine type.
class SlotOnEngine final : public SlotService {
 public:
  explicit SlotOnEngine(storage::Ledgers& ledgers) : slot_(ledgers) {}
  json::Value run(const SlotOperation& operation) override {
    // The lambda receives the operation as its own type, so overload resolution picks the matching
    // coordinator::run; an alternative added to SlotOperation must be accepted there or this no
    // longer compiles.
    return std::visit([this](const auto& op) { return coordinator::run(slot_, op); }, operation);
  }
  void record_saved(SavedBatch batch, std::uint64_t extra_lost) override {
    slot_.record_saved(std::move(batch), extra_lost);
  }
  std::optional<DatasetStatus> status_cached() const override { return slot_.status_cached(); }
  std::optional<std::string> auto_error() const override { return slot_.auto_error(); }
  void close_quiet() override { slot_.close_quiet(); }

 private:
  Slot slot_;
};

class EngineLayer final : public Layer {
 public:
  std::unique_ptr<SlotService> new_slot(storage::Ledgers& ledgers) override {
    return std::make_unique<SlotOnEngine>(ledgers);
  }

  json::Value read_file(storage::Ledgers& ledgers, const std::filesystem::path& path, const FileOperation& operation,
                        std::uint32_t max_result_bytes) override {
    auto d = db::Dataset::open_read_only(ledgers, path);
    // A status needs only the opened dataset, so it is answered before a reader is opened.
    if (std::holds_alternative<Status>(operation)) return status_json(d->status());
    auto reader = Slot::open_reader(*d, nullptr);
    if (const auto* q = std::get_if<Query>(&operation)) return reader->query_bounded(q->sql, q->limit, 0, max_result_bytes);
    // Export is the one alternative left here; with a further one in FileOperation, std::get would
    // throw for it.
    return reader->export_to(std::get<Export>(operation));
  }

  const TaskNative& task_native() override {
    // Filled by position, so the order must match the fields of TaskNative.
    static const TaskNative native{&rudivedava_task_budget_new,      &rudivedava_task_budget_free,
                                   &rudivedava_task_budget_usage,    &rudivedava_task_namespace_new,
                                   &rudivedava_task_namespace_free,  &rudivedava_task_namespace_remove,
                                   &rudivedava_task_database_close,  &duckdb_free};
    return native;
  }

  std::unique_ptr<memory::Database> open_memory(const memory::Options& options) override {
    return db::open_memory(options);
  }
};

}  // namespace

}  // namespace rudivedava::dataset

// layer.cpp finds this function by name, so the two must change together. The one static layer is
// shared by its callers and is not theirs to delete.
extern "C" rudivedava::dataset::Layer* rudivedava_dataset_layer() {
  static rudivedava::dataset::EngineLayer layer;
  return &layer;
}
