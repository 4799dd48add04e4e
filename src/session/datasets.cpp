// The session's dataset operations, answered by the dataset coordinator
// against the session's one slot, and the hand-over of saved files.

#include <cstdio>

#include "dataset/layer.hpp"
#include "error/error.hpp"
#include "session/datasets.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"

namespace rudivedava::session {

json::Value run_dataset(const SessionHandle& handle, const SessionCommand& command) {
  namespace ds = dataset;
  ds::SlotOperation operation;
  switch (command.op()) {
    case Op::dataset_open: operation = command.as<DatasetOpen>(); break;
    case Op::dataset_close: operation = ds::Close{}; break;
    case Op::dataset_status: operation = ds::Status{}; break;
    case Op::dataset_note: operation = command.as<DatasetNote>(); break;
    case Op::dataset_query: operation = command.as<DatasetQuery>(); break;
    case Op::dataset_export: operation = command.as<DatasetExport>(); break;
    case Op::dataset_open_if: operation = command.as<DatasetOpenIf>(); break;
    case Op::dataset_close_if: operation = command.as<DatasetCloseIf>(); break;
    case Op::dataset_note_if: operation = command.as<DatasetNoteIf>(); break;
    case Op::dataset_query_if: operation = command.as<DatasetQueryIf>(); break;
    case Op::dataset_model_query_if: operation = ds::ModelQueryIf{command.as<DatasetQueryIf>()}; break;
    case Op::dataset_export_if: operation = command.as<DatasetExportIf>(); break;
    default: throw Error("not a dataset command");
  }
  json::Value result = handle.coordinator->dataset->run(operation);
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
