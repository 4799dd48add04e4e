// The session's dataset operations, answered by the dataset coordinator
// against the session's one slot, and the hand-over of saved files.

#include <cstdio>

#include "dataset/layer.hpp"
#include "error/error.hpp"
#include "session/coordinator.hpp"
#include "session/datasets.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"

namespace rudivedava::session {

namespace {

// The slot's operation for a dataset operation: the dataset store's own
// record, or the slot's name for those without fields of their own.
dataset::SlotOperation slot_operation(const SessionCommand& command) {
  return std::visit(
      []<class T>(const T& fields) -> dataset::SlotOperation {
        if constexpr (std::is_same_v<T, DatasetClose>) {
          return dataset::Close{};
        } else if constexpr (std::is_same_v<T, DatasetStatus>) {
          return dataset::Status{};
        } else if constexpr (std::is_same_v<T, DatasetModelQueryIf>) {
          return dataset::ModelQueryIf{fields};
        } else if constexpr (T::traits.scope == Scope::dataset) {
          return fields;
        } else {
          throw Error("not a dataset command");
        }
      },
      command.fields());
}

}  // namespace

json::Value run_dataset(const SessionHandle& handle, const SessionCommand& command) {
  json::Value result = handle.coordinator->dataset->run(slot_operation(command));
  // Opens, closes and notes change the status that the snapshot carries.
  handle.publish();
  return result;
}

void SavedFiles::take(Process& process) {
  auto batch = process.take_saved();
  if (!batch_) {
    batch_ = std::move(batch);
    return;
  }
  // A second exchange in the same scope: one batch, the newer identity.
  if (batch.camera) batch_->camera = std::move(batch.camera);
  for (auto& item : batch.items) batch_->items.push_back(std::move(item));
  batch_->lost += batch.lost;
}

void SavedFiles::catalogue() noexcept {
  if (!batch_) return;
  auto batch = std::move(*batch_);
  batch_.reset();
  try {
    c_.dataset->record_saved(std::move(batch), 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rudivedava: saved files not cataloged: %s\n", e.what());
  }
}

}  // namespace rudivedava::session
