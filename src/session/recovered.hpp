#pragma once
// Files a camera worker saved but never reported because it ended first
// (killed, crashed, or stopped by the session over a lost reply). The
// storage ledger confirmed them, so the session finds them there, in the
// outputs it knows the worker was saving into, and catalogues them from the
// capture details each image carries. A file the ledger does not confirm
// (one the worker was still writing) is neither catalogued nor counted, so
// the ledger and the catalogue keep agreeing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "dataset/saved.hpp"
#include "json/json.hpp"
#include "storage/manager.hpp"

namespace rudivedava::session {

// An output the worker was saving into when it ended: an active capture
// job, or the capture request it was answering.
struct PendingOutput {
  std::optional<std::uint64_t> job_id;  // none for a capture request
  std::string output;                   // as the worker resolved it
  std::uint32_t count = 0;
  std::uint64_t since_ms = 0;  // no file of it is older
  std::optional<std::string> destination;
  context::Context context;
};

struct JobTally {
  std::uint32_t saved = 0;               // confirmed files in the job's output
  std::optional<std::string> last_file;  // the newest of them
};

struct RecoveredSaves {
  std::vector<dataset::SavedFile> files;  // not reported before, oldest first
  // Confirmed and not reported, but without capture details to catalogue
  // (raw, PGM and PPM files carry none).
  std::uint64_t uncatalogued = 0;
  std::map<std::uint64_t, JobTally> jobs;
};

// The confirmed files of the outputs in the ledger of `state_dir`.
// `reported` says which paths the worker did report; a file whose details
// name another camera than `camera` is left alone.
RecoveredSaves recover_saves(storage::Ledgers& ledgers, const std::filesystem::path& state_dir,
                             std::span<const PendingOutput> outputs, const std::function<bool(std::string_view path)>& reported,
                             const std::optional<dataset::SavedCamera>& camera);

// Whether a path is one the output can name (the worker's naming rules,
// numbered alternatives included).
bool names_path(const PendingOutput& output, std::string_view path);

// The capture details a saved PNG or JPEG carries, or none.
std::optional<json::Value> embedded_details(const std::filesystem::path& path);

}  // namespace rudivedava::session
