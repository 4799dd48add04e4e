/*
 * Checks dataset commands and throws an Error at the first rule that is broken. Each
 * validate_command overload takes one command type and passes its members to shared helpers for
 * paths, notes, queries and exports. Commands that carry a slot identity have it checked first and
 * then go through the same helpers as their plain counterparts. The helpers judge the form of a
 * value, not its meaning: a query that passes may still be invalid SQL.
 */
#include "dataset/command.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "error/error.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::dataset {

namespace {

constexpr std::string_view kOpenModes[] = {"auto", "create", "open"};
constexpr std::string_view kExportFormats[] = {"csv", "parquet", "json", "jsonl"};
constexpr std::string_view kMedia[] = {"none", "images", "all"};
constexpr std::string_view kTables[] = {"captures", "recordings", "events"};

[[noreturn]] void refuse(std::string message) { throw Error(std::move(message)); }

// Code points below 32 and from 127 to 159 (C1 controls are 0xC2 0x80..0x9F in UTF-8).
enum class Control { none_allowed, tab_and_newline_allowed };

// Works on bytes, without decoding. U+0085 is caught as 0xC2 0x85, while 0xC2 0xA9 passes as an
// ordinary character. Carriage return is refused even where tabs and newlines are allowed.
bool has_control(std::string_view text, Control allowed = Control::none_allowed) {
  const bool allow_tab_and_newline = allowed == Control::tab_and_newline_allowed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // taken for controls below 0x20.
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      if (allow_tab_and_newline && (c == '\t' || c == '\n')) continue;
      return true;
    }
    if (c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size()) {
      auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return true;
    }
  }
  return false;
}

void nonempty_text(std::string_view text, std::string_view label) {
  if (text.empty() || has_control(text)) refuse(fmt::format("{} must be nonempty without control characters", label));
}

void slot(std::string_view token) {
  if (!is_slot_token(token)) refuse("dataset slot identity must be the opaque 32-character token from dataset status");
}

// The same rule as context::valid_key, with its limit of 32 written out. The two must change
// together, or a valid tag could not be named for grouping.
bool is_tag_key(std::string_view key) {
  if (key.empty() || key.size() > 32 || key[0] < 'a' || key[0] > 'z') return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The last component as paths are read: repeated and trailing separators
// and inner "." components do not count.
std::string_view last_component(std::string_view path) {
  // "a/b.duckdb/" gives "b.duckdb" and "dir/./" gives "dir". A lone "." is kept because it is the
  // first component, and "/" or an empty path gives an empty name.
  std::string_view last;
  std::size_t i = 0;
  bool first = true;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      first = false;
      continue;
    }
    const std::size_t end = std::min(path.find('/', i), path.size());
    std::string_view part = path.substr(i, end - i);
    if (part != "." || (first && last.empty())) last = part;
    first = false;
    i = end;
  }
  return last;
}

// The debug escapes of a value inside a message, without its quotes.
std::string escaped(std::string_view text) {
  // json::quoted puts one quote at each end, hence the start at 1 and the length shorter by 2.
  std::string q = json::quoted(text);
  return q.substr(1, q.size() - 2);
}

void open_path(std::string_view path, const std::optional<std::uint64_t>& max_bytes) {
  nonempty_text(path, "dataset path");
  std::string_view name = last_component(path);
  if (name == "." || name == "..") name = {};
  std::size_t dot = name.find_last_of('.');
  // dot > 0 refuses a name that is nothing but the extension. For "lab.DuckDB" the dot is at 3 and
  // 10 - 3 - 1 is 6, the length of "duckdb"; the comparison that follows ignores case.
  bool ok = dot != std::string_view::npos && dot > 0 && name.size() - dot - 1 == 6;
  if (ok) ok = sys::iequals_ascii(name.substr(dot + 1), "duckdb");
  if (!ok) refuse("dataset files use the .duckdb extension");
  // 16777216 is 16 * 1024 * 1024. The test is skipped when no limit was given.
  if (max_bytes && *max_bytes < 16777216) refuse("dataset size limit must be at least 16 MiB");
}

void note(std::string_view text, const context::Context& tags, const std::optional<std::string>& camera) {
  // The limit counts bytes, so a note in a non-Latin script reaches it with fewer than 4096
  // characters.
  if (text.empty() || text.size() > 4096 || has_control(text, Control::tab_and_newline_allowed)) {
    refuse("dataset note must be 1..4096 bytes without control characters");
  }
  context::validate(tags);
  // A note may come without a camera, but a camera that is given must not be empty.
  if (camera) nonempty_text(*camera, "note camera");
}

void query(std::string_view sql, std::uint32_t limit, std::uint64_t timeout_ms) {
  // The size test comes first, so is_blank never scans more than 64 KiB. is_blank is also true for
  // empty text, which therefore needs no test of its own.
  if (sql.size() > 65536 || is_blank(sql)) refuse("dataset query must be 1 byte to 64 KiB of SQL");
  if (limit < 1 || limit > 10000) refuse("dataset query limit must be 1..10000");
  if (timeout_ms > 300000) refuse("dataset query timeout must be at most 300000 milliseconds");
}

void export_common(std::string_view output, const std::vector<ExportFormat>& formats,
                   const std::vector<std::string>& tables, const std::optional<std::uint64_t>& since_ms,
                   const std::optional<std::uint64_t>& until_ms, const storage::StoragePolicy& policy) {
  nonempty_text(output, "export folder");
  if (formats.size() > 4) refuse("export accepts at most 4 formats");
  for (const auto& t : tables) {
    // Table names are compared exactly, including case. An empty list passes, as the loop then has
    // nothing to refuse.
    bool known = false;
    for (auto k : kTables) known = known || t == k;
    if (!known) refuse(fmt::format("unknown dataset table {}; choose from captures, recordings, events", escaped(t)));
  }
  // Compared only when both ends are given. Equal ends pass: since 500 with until 500 is accepted,
  // until 499 is refused.
  if (since_ms && until_ms && *until_ms < *since_ms) refuse("--since must not be after --until");
  policy.validate();
}

}  // namespace

// The enum argument only selects the overload; its value is not read.
json::WordSet words_of(OpenMode) { return {kOpenModes, "enum OpenMode"}; }
json::WordSet words_of(ExportFormat) { return {kExportFormats, "enum ExportFormat"}; }
json::WordSet words_of(MediaExport) { return {kMedia, "enum MediaExport"}; }

// True for empty text and for text made up of Unicode white space alone. A malformed byte is not
// white space, so it makes the text count as not blank.
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto cp = utf8::next_code_point(text, i);
    if (!cp) return false;
    const char32_t c = *cp;
    const bool space = c == 0x20 || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
                       (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
                       c == 0x205f || c == 0x3000;
    if (!space) return false;
  }
  return true;
}

// Upper-case A to F is refused, so a token has a single spelling and can be compared as plain
// text.
bool is_slot_token(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void validate_command(const Open& op) { open_path(op.path, op.max_bytes); }

void validate_command(const OpenIf& op) {
  // The expected slot is optional here, unlike in the other commands with a slot identity; without
  // one only the path and size rules apply.
  if (op.expected_slot_id) slot(*op.expected_slot_id);
  open_path(op.path, op.max_bytes);
}

void validate_command(const CloseIf& op) { slot(op.slot_id); }

std::filesystem::path automatic_path() { return storage::capture_root() / "rudivedava.duckdb"; }

void validate_command(const Note& op) { note(op.text, op.context, op.camera); }

void validate_command(const NoteIf& op) {
  slot(op.slot_id);
  note(op.text, op.context, op.camera);
}

void validate_command(const Query& op) { query(op.sql, op.limit, op.timeout_ms); }

void validate_command(const QueryIf& op) {
  slot(op.slot_id);
  // The upper bound is 8 MiB, 8 * 1024 * 1024. Both bounds themselves are accepted.
  if (op.max_result_bytes < 256 || op.max_result_bytes > 8388608) {
    refuse("dataset query result limit must be 256..8388608 bytes");
  }
  query(op.sql, op.limit, op.timeout_ms);
}

void validate_command(const Export& op) {
  if (op.group_by) {
    // Grouping is refused when no media is exported, before its key is looked at. The key is
    // escaped in the message below because it has just failed the rule that would have kept odd
    // characters out.
    if (op.media == MediaExport::none) refuse("--group-by needs --media images or --media all");
    if (!is_tag_key(*op.group_by)) {
      refuse(fmt::format("--group-by {} needs a tag key that starts with a lowercase letter and uses only a-z, 0-9 "
                         "and _, such as part or label",
                         escaped(*op.group_by)));
    }
  }
  export_common(op.output, op.formats, op.tables, op.since_ms, op.until_ms, op.storage);
}

void validate_command(const ExportIf& op) {
  slot(op.slot_id);
  if (op.approved_root) {
    nonempty_text(*op.approved_root, "approved export root");
    // front() needs a nonempty string, which the check just before guarantees; the two must stay
    // in this order.
    if (op.approved_root->front() != '/') refuse("approved export root must be absolute");
  }
  if (op.max_bytes == 0) refuse("dataset export byte limit must be positive");
  // Zero is refused here, whereas the query check sets only an upper bound on its timeout.
  if (op.timeout_ms < 1 || op.timeout_ms > 600000) refuse("dataset export timeout must be 1..600000 milliseconds");
  export_common(op.output, op.formats, op.tables, op.since_ms, op.until_ms, op.storage);
}

}  // namespace rudivedava::dataset
