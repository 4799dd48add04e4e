// The session's dataset operations, answered by the dataset coordinator
// against the session's one slot, and the hand-over of saved files.

#include <cstdio>

#include "dataset/coordinator/coordinator.hpp"
#include "error/error.hpp"
#include "session/datasets.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"

namespace rudivedava::session {

json::Value run_dataset(const SessionHandle& handle, const SessionCommand& command) {
  namespace co = dataset::coordinator;
  dataset::Slot& slot = *handle.coordinator->dataset;
  json::Value result;
  switch (command.op()) {
    case Op::dataset_open: result = co::run(slot, command.as<DatasetOpen>()); break;
    case Op::dataset_close: result = co::run(slot, co::Close{}); break;
    case Op::dataset_status: result = co::run(slot, co::Status{}); break;
    case Op::dataset_note: result = co::run(slot, command.as<DatasetNote>()); break;
    case Op::dataset_query: result = co::run(slot, command.as<DatasetQuery>()); break;
    case Op::dataset_export: result = co::run(slot, command.as<DatasetExport>()); break;
    case Op::dataset_open_if: result = co::run(slot, command.as<DatasetOpenIf>()); break;
    case Op::dataset_close_if: result = co::run(slot, command.as<DatasetCloseIf>()); break;
    case Op::dataset_note_if: result = co::run(slot, command.as<DatasetNoteIf>()); break;
    case Op::dataset_query_if: result = co::run(slot, command.as<DatasetQueryIf>()); break;
    case Op::dataset_model_query_if: result = co::run(slot, co::ModelQueryIf{command.as<DatasetQueryIf>()}); break;
    case Op::dataset_export_if: result = co::run(slot, command.as<DatasetExportIf>()); break;
    default: throw Error("not a dataset command");
  }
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
