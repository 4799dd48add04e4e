#pragma once
// The dataset operations of a session, as plain records, their word sets
// and the check each one passes before it is sent or run. The session's
// vocabulary reads and writes them; this module decides what is acceptable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "error/error.hpp"
#include "json/record.hpp"
#include "storage/policy.hpp"

namespace rudivedava::dataset {

// A dataset operation asked for wrongly: a usage error whose message is
// its whole text.
inline constexpr ErrorCode usage_code{"dataset.usage"};
inline Error usage(std::string message) { return Error(usage_code, std::move(message), Category::usage); }

enum class OpenMode : std::uint8_t { auto_, create, open };
json::WordSet words_of(OpenMode);
enum class ExportFormat : std::uint8_t { csv, parquet, json, jsonl };
json::WordSet words_of(ExportFormat);
enum class MediaExport : std::uint8_t { none, images, all };
json::WordSet words_of(MediaExport);

struct Open {
  std::string path;
  OpenMode mode = OpenMode::auto_;
  std::optional<std::uint64_t> max_bytes;
  bool operator==(const Open&) const = default;
};
struct Note {
  std::string text;
  context::Context context;
  std::optional<std::string> camera;
  bool operator==(const Note&) const = default;
};
struct Query {
  std::string sql;
  std::uint32_t limit = 1000;
  std::uint64_t timeout_ms = 0;
  bool operator==(const Query&) const = default;
};
struct Export {
  std::string output;
  std::vector<ExportFormat> formats;
  std::vector<std::string> tables;
  std::optional<std::uint64_t> since_ms;
  std::optional<std::uint64_t> until_ms;
  storage::StoragePolicy storage;
  MediaExport media = MediaExport::none;
  std::optional<std::string> group_by;
  bool operator==(const Export&) const = default;
};
struct OpenIf {
  std::optional<std::string> expected_slot_id;
  std::string path;
  OpenMode mode = OpenMode::auto_;
  std::optional<std::uint64_t> max_bytes;
  bool operator==(const OpenIf&) const = default;
};
struct CloseIf {
  std::string slot_id;
  bool operator==(const CloseIf&) const = default;
};
struct NoteIf {
  std::string slot_id;
  std::string text;
  context::Context context;
  std::optional<std::string> camera;
  bool operator==(const NoteIf&) const = default;
};
struct QueryIf {  // also the fields of dataset_model_query_if
  std::string slot_id;
  std::string sql;
  std::uint32_t limit = 1000;
  std::uint64_t timeout_ms = 0;
  std::uint32_t max_result_bytes = 0;
  bool operator==(const QueryIf&) const = default;
};
struct ExportIf {
  std::string slot_id;
  std::string output;
  std::optional<std::string> approved_root;
  std::vector<ExportFormat> formats;
  std::vector<std::string> tables;
  std::optional<std::uint64_t> since_ms;
  std::optional<std::uint64_t> until_ms;
  storage::StoragePolicy storage;
  std::uint64_t max_bytes = 0;
  std::uint64_t timeout_ms = 0;
  bool operator==(const ExportIf&) const = default;
};
// Whether the session catalogues into its automatic dataset (the capture
// root's "rudivedava.duckdb") while none is open. The session names the
// file itself, so no client can point the automatic catalogue elsewhere.
struct SetAuto {
  bool enabled = false;
  bool operator==(const SetAuto&) const = default;
};
// The automatic dataset's file.
std::filesystem::path automatic_path();

// Empty, or only Unicode white space.
bool is_blank(std::string_view text);

// The slot token: 32 lower-case hexadecimal digits.
bool is_slot_token(std::string_view text);

// The first refusal of an operation, as a plain error with its message.
void validate_command(const Open& op);
void validate_command(const Note& op);
void validate_command(const Query& op);
void validate_command(const Export& op);
void validate_command(const OpenIf& op);
void validate_command(const CloseIf& op);
void validate_command(const NoteIf& op);
void validate_command(const QueryIf& op);
void validate_command(const ExportIf& op);

}  // namespace rudivedava::dataset
