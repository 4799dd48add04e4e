/*
 * Runs session requests against the one slot and turns the outcome into a JSON value. Requests
 * that open or close a dataset or set the automatic path hold the slot's operation lock for the
 * whole step; the others rely on the slot's own locks. Requests that carry a slot token are
 * refused when the slot holds another instance. Queries and exports take a reader from the slot
 * and then work without its state lock.
 */
#include "dataset/coordinator/coordinator.hpp"

#include <atomic>

#include <fmt/format.h>

#include "dataset/export.hpp"
#include "dataset/model_snapshot/model_snapshot.hpp"
#include "dataset/status.hpp"

namespace rudivedava::dataset::coordinator {

namespace {

constexpr std::string_view kNoDataset = "no dataset is open; run `rudivedava dataset open FILE.duckdb`";

// What a model query may copy of the dataset.
constexpr std::uint64_t kModelRows = 100'000;
constexpr std::uint64_t kModelTransferBytes = 16'777'216;
constexpr std::uint64_t kModelBatchBytes = 8'388'608;

// The empty test must come first, because front() on an empty string is undefined.
void absolute(std::string_view path, std::string_view label) {
  if (path.empty() || path.front() != '/') throw Error(fmt::format("{} must be absolute", label));
}

json::Value closed(const std::optional<DatasetStatus>& status) {
  return {{"closed", status ? status_json(*status) : json::Value(nullptr)}};
}

}  // namespace

json::Value run(Slot& slot, const Open& op) {
  absolute(op.path, "dataset path");
  std::lock_guard lock(slot.operation_lock());
  // Cleared before the open, so the automatic path stays cleared even when the open throws.
  slot.set_auto_path(std::nullopt);
  return status_json(slot.open(op.path, op.mode, op.max_bytes));
}

json::Value run(Slot& slot, const OpenIf& op) {
  absolute(op.path, "dataset path");
  std::lock_guard lock(slot.operation_lock());
  // The slot clears the automatic path itself once the token has matched, so a stale request
  // leaves that path alone.
  return status_json(slot.open_if(op.expected_slot_id, op.path, op.mode, op.max_bytes));
}

json::Value run(Slot& slot, Close) {
  std::lock_guard lock(slot.operation_lock());
  slot.set_auto_path(std::nullopt);
  return closed(slot.close());
}

json::Value run(Slot& slot, const CloseIf& op) {
  std::lock_guard lock(slot.operation_lock());
  // Checked before the path is cleared, so a stale close changes nothing. The check and the close
  // take the state lock separately; the operation lock keeps another coordinator open or close
  // from coming between them.
  slot.ensure_slot(op.slot_id);
  slot.set_auto_path(std::nullopt);
  return closed(slot.close());
}

json::Value run(Slot& slot, Status) {
  // Reads the cached copy, so it does not wait for the state lock that a slow open or close holds.
  auto status = slot.status_cached();
  return status ? status_json(*status) : json::Value(nullptr);
}

json::Value run(Slot& slot, const Note& op) {
  auto id = slot.record_event("note", op.camera, std::nullopt, op.text, op.context);
  // An empty slot yields no id instead of an exception, so the refusal is made here.
  if (!id) throw Error(std::string(kNoDataset));
  return {{"id", *id}};
}

json::Value run(Slot& slot, const NoteIf& op) {
  return {{"id", slot.note_if(op.slot_id, op.camera, op.text, op.context)}};
}

json::Value run(Slot& slot, const Query& op) {
  auto reader = slot.reader();
  return reader->query_bounded(op.sql, op.limit, op.timeout_ms, query::kMaxResultBytes);
}

json::Value run(Slot& slot, const QueryIf& op) {
  auto reader = slot.reader_if(op.slot_id);
  return reader->query_bounded(op.sql, op.limit, op.timeout_ms, op.max_result_bytes);
}

json::Value run(Slot& slot, const ModelQueryIf& op) {
  Slot::ModelAccess access = slot.model_reader_if(op.fields.slot_id);
  // Zero passes this test and becomes kDefaultTimeoutMs in the limits below.
  if (op.fields.timeout_ms > query::kMaxTimeoutMs) {
    throw Error("dataset query timeout must be at most 300000 milliseconds");
  }
  const model_snapshot::ModelQueryLimits limits{
      kModelRows,         kModelTransferBytes, kModelBatchBytes,
      op.fields.timeout_ms == 0 ? query::kDefaultTimeoutMs : op.fields.timeout_ms,
      op.fields.max_result_bytes, op.fields.limit};
  // Nothing sets this flag, so no cancel request reaches the query through it.
  const std::atomic<bool> never_cancelled{false};
  return model_snapshot::query_source(snapshot::SnapshotSource::of(*access.reader), op.fields.sql, limits,
                                      never_cancelled, *access.copy);
}

json::Value run(Slot& slot, const Export& op) {
  absolute(op.output, "export folder");
  auto reader = slot.reader();
  Export request = op;
  // Fills in default formats on a copy of the request; the checked export below passes its list on
  // unchanged.
  request.formats = or_default(op.formats);
  return reader->export_to(request);
}

json::Value run(Slot& slot, const ExportIf& op) {
  absolute(op.output, "export folder");
  if (op.approved_root) absolute(*op.approved_root, "approved export root");
  auto reader = slot.reader_if(op.slot_id);
  // ExportIf has no media or group_by field, so the request keeps MediaExport::none and a checked
  // export copies no media files.
  Export request;
  request.output = op.output;
  request.formats = op.formats;
  request.tables = op.tables;
  request.since_ms = op.since_ms;
  request.until_ms = op.until_ms;
  request.storage = op.storage;
  const std::optional<std::filesystem::path> root =
      op.approved_root ? std::optional<std::filesystem::path>(*op.approved_root) : std::nullopt;
  return reader->export_bounded_in(request, op.max_bytes, op.timeout_ms, root);
}

json::Value run(Slot& slot, const SetAuto& op) {
  std::lock_guard lock(slot.operation_lock());
  // Only consulted while no dataset is open: an open one keeps cataloguing.
  slot.set_auto_path(op.enabled ? std::optional<std::filesystem::path>(automatic_path()) : std::nullopt);
  const auto path = slot.auto_path();
  // Whether the first save creates that file or adds to one already there.
  std::error_code ec;
  // The error_code overload does not throw; a path that can't be examined counts as not there.
  const bool exists = path && std::filesystem::exists(*path, ec);
  return {{"auto_path", path ? json::Value(path->string()) : json::Value(nullptr)}, {"auto_exists", exists}};
}

}  // namespace rudivedava::dataset::coordinator
