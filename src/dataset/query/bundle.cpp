// What an export bundle says about itself: the statistics of the exported
// range, manifest.json, README.md, and the plan and copies of its media.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <set>

#include <fmt/format.h>

#include "dataset/query/export.hpp"
#include "naming/naming.hpp"
#include "setup/setup.hpp"
#include "storage/admission.hpp"
#include "storage/writer.hpp"
#include "sys/fd.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::dataset::export_ {

namespace fs = std::filesystem;

namespace {

// Builds the descriptive parts of an export bundle and copies its media files.
// ExportSource::collect queries DuckDB for the exported range, manifest turns those figures and
// the list of written data files into JSON, and readme renders that JSON as Markdown and ends with
// ExportSource::summary. Media takes two passes: copy_media plans which files go where, then
// copy_planned streams them and verifies their digests. Both passes record skips in the same Plan,
// so media::section and the README have final numbers only after the copy pass.
constexpr std::array<std::string_view, 3> kTables = {"captures", "recordings", "events"};
constexpr std::size_t kSummaryLimit = 8192;
// Leaves exact room for the omission notice in summary(). Lines may fill the text to 8119 bytes
// plus one newline, and the notice takes 72 bytes, so 8120 + 72 = 8192, which is kSummaryLimit.
// Recompute this if the notice is reworded.
constexpr std::size_t kLineBudget = 8119;
// Caps only the listed details in Plan::skip; the skip counter itself goes on counting.
constexpr std::size_t kMaxSkippedListed = 100;

std::optional<std::string> optional_text(const duckdb::Value& v) {
  if (v.IsNull()) return std::nullopt;
  return v.ToString();
}

// SQL NULL becomes JSON null, so the key stays in the object and cannot be mistaken for text.
json::Value text_or_null(const duckdb::Value& v) {
  if (v.IsNull()) return nullptr;
  return v.ToString();
}

json::Value u64_or_null(const duckdb::Value& v) {
  if (v.IsNull()) return nullptr;
  return v.GetValue<std::uint64_t>();
}

// Runs one statement without parameters and turns both prepare and execution errors into Error, so
// callers can read the rows without checking first.
std::unique_ptr<duckdb::MaterializedQueryResult> run(duckdb::Connection& con, const std::string& sql) {
  auto prepared = con.Prepare(sql);
  if (prepared->HasError()) throw Error(prepared->GetError());
  duckdb::vector<duckdb::Value> none;
  // The false argument disallows streaming results. The static_cast below depends on it, because
  // only then is the result a MaterializedQueryResult with RowCount and random access.
  auto result = prepared->Execute(none, false);
  if (result->HasError()) throw Error(result->GetError());
  // release() gives up ownership and the new unique_ptr takes the same pointer at once, so the
  // result has one owner throughout.
  return std::unique_ptr<duckdb::MaterializedQueryResult>(
      static_cast<duckdb::MaterializedQueryResult*>(result.release()));
}

// A member as text: a string itself, anything else its compact JSON.
std::string member_text(const json::Value& v) { return v.is_string() ? v.get<std::string>() : json::dump(v); }

// Missing text, malformed JSON and JSON that is not an object all give nullopt. One bad context
// value therefore counts as no context instead of stopping the export.
std::optional<json::Value> object_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    json::Value v = json::parse(*text);
    if (v.is_object()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The first n characters (code points), line ends made spaces.
std::string cut(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    const std::size_t start = i;
    // An invalid byte counts as one character and is copied unchanged. Resetting i to start + 1
    // guarantees progress, so the loop ends on any input.
    if (!utf8::next_code_point(text, i)) i = start + 1;
    std::string_view piece = text.substr(start, i - start);
    // Each line end byte becomes its own space, so "a\r\nb" turns into "a  b" with two spaces.
    // This keeps a value on a single Markdown line.
    if (piece == "\n" || piece == "\r") out += ' ';
    else out += piece;
    ++count;
  }
  return out;
}

// Formats milliseconds as UTC with the millisecond part kept, so 1500 gives
// 1970-01-01T00:00:01.500Z. Unset, negative or too large values give "none"; the upper bound is
// the last millisecond of year 9999, which keeps the year at four digits.
std::string time_text(std::optional<std::int64_t> ms) {
  if (!ms || *ms < 0 || *ms > 253402300799999LL) return "none";
  const std::time_t seconds = static_cast<std::time_t>(*ms / 1000);
  std::tm tm{};
  if (::gmtime_r(&seconds, &tm) == nullptr) return "none";
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, *ms % 1000);
}

// Values above INT64_MAX would turn negative in the cast, so they become nullopt, which time_text
// prints as "none".
std::optional<std::int64_t> signed_of(std::optional<std::uint64_t> v) {
  if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

// Returns a pointer into v, valid only while v lives and is not modified. A null pointer means the
// key is absent or v is no object; a key holding JSON null still gives a real pointer.
const json::Value* member(const json::Value& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(std::string(name));
  return it == v.end() ? nullptr : &*it;
}

std::string text_of(const json::Value* v, std::string_view fallback) {
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

// A missing member prints as "null", the same as a member that is JSON null, so the README tables
// keep their shape.
std::string json_text(const json::Value* v) { return v == nullptr ? std::string("null") : json::dump(*v); }

std::string_view column_description(std::string_view name) {
  // The map is static and holds views of string literals, so the returned view stays valid. A
  // column without an entry gets an empty description, not an error.
  static const std::map<std::string_view, std::string_view> docs = {
      {"id", "Row identifier within this dataset"},
      {"capture_id", "Row identifier within this dataset"},
      {"wall_ms", "UTC Unix milliseconds, host clock, when the frame was received or the event happened"},
      {"start_ms", "Recording start or end, UTC Unix milliseconds"},
      {"end_ms", "Recording start or end, UTC Unix milliseconds"},
      {"first_ms", "First and last capture, UTC Unix milliseconds"},
      {"last_ms", "First and last capture, UTC Unix milliseconds"},
      {"camera_id", "Camera identifier"},
      {"vendor", "Camera vendor, model or serial number, as reported"},
      {"model", "Camera vendor, model or serial number, as reported"},
      {"serial", "Camera vendor, model or serial number, as reported"},
      {"transport", "How the camera was reached, such as gig_e, media or simulator"},
      {"source", "Camera address or stream URL, with credentials removed"},
      {"frame_id", "Camera frame counter"},
      {"timestamp_ns", "Camera or transport timestamp in nanoseconds (device clock)"},
      {"width", "Frame size in pixels"},
      {"height", "Frame size in pixels"},
      {"pixel_format", "Camera pixel format, by name or GenICam code"},
      {"pixel_format_code", "Camera pixel format, by name or GenICam code"},
      {"format", "Saved file format (png, jpeg, raw, ...)"},
      {"bytes", "File size in bytes"},
      {"path", "Absolute path of the saved file on the capturing computer"},
      {"file_name", "File name of the saved file"},
      {"sha256", "SHA-256 of the file as written"},
      {"origin", "capture (on request) or schedule (a scheduled job)"},
      {"job_id", "Scheduled capture job, for origin = schedule"},
      {"destination", "Saved destination name, when one was used"},
      {"codec", "Video codec, FFmpeg encoder and frame rate"},
      {"encoder", "Video codec, FFmpeg encoder and frame rate"},
      {"fps", "Video codec, FFmpeg encoder and frame rate"},
      {"object_key", "Legacy remote object key from a catalogue created by an older version"},
      {"upload_id", "Legacy transfer metadata retained from older catalogues; not used for new saves"},
      {"remote_url", "Legacy transfer metadata retained from older catalogues; not used for new saves"},
      {"uploaded_ms", "Legacy transfer metadata retained from older catalogues; not used for new saves"},
      {"context", "Capture context (line, station, part, lot, note) as JSON text"},
      {"kind", "Event kind"},
      {"text", "Event text, such as a note"},
  };
  auto it = docs.find(name);
  return it == docs.end() ? std::string_view() : it->second;
}

std::string_view table_description(std::string_view table) {
  if (table == "captures") return "One row per saved image, with camera identity, frame metadata, file path, SHA-256 and capture context.";
  if (table == "recordings") return "One row per finished local video recording.";
  return "Notes, dataset open/close and data gaps.";
}

std::uint64_t now_ms() {
  struct timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // A clock set before 1970 gives 0, since a negative count would wrap to a huge value in the
  // unsigned cast.
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

// Lower case for name clashes: ASCII, Latin-1, Greek and Cyrillic capitals.
std::string fold_case(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    auto cp = utf8::next_code_point(text, i);
    if (!cp) {
      i = start + 1;
      // Invalid bytes pass through unchanged, so two names that differ only in such bytes still
      // count as different.
      out += text[start];
      continue;
    }
    char32_t c = *cp;
    // In these ranges the small letter lies 0x20 above the capital, so U+00C9 becomes U+00E9.
    // U+00D7 is the multiplication sign and U+03A2 is unassigned, hence the two exceptions. The
    // Cyrillic capitals from U+0400 to U+040F lie 0x50 below their small letters, so U+0401
    // becomes U+0451.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
      c += 0x20;
    else if (c >= 0x400 && c <= 0x40F)
      c += 0x50;
    utf8::append(out, c);
  }
  return out;
}

// Turns a rejected name into nullopt so that copy_media can pick a fallback: the "_unlabeled"
// folder for a tag value, or a name made of table and id for a file.
std::optional<std::string> sanitized(std::string_view text) {
  try {
    return naming::sanitize_component(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Quotes a field only when it holds a comma, a quote or a line end, and doubles the inner quotes:
// a"b,c becomes "a""b,c". Missing and null members both give an empty field.
std::string csv_field(const json::Value* v) {
  if (v == nullptr || v->is_null()) return {};
  std::string text = member_text(*v);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// ---- statistics -------------------------------------------------------------------------

ExportSource ExportSource::collect(duckdb::Connection& con, const ExportRequest& request) {
  ExportSource s;
  for (std::string_view table : kTables) {
    // DESCRIBE returns one row per column, with the name in field 0 and the type in field 1.
    // manifest later pairs these with the column descriptions.
    auto described = run(con, fmt::format("DESCRIBE {}", table));
    auto& columns = s.columns[std::string(table)];
    for (duckdb::idx_t r = 0; r < described->RowCount(); ++r)
      columns.emplace_back(described->GetValue(0, r).ToString(), described->GetValue(1, r).ToString());
    // The filter text is appended directly to the table name, so time_filter must return either
    // nothing or a clause that brings its own leading space.
    auto count = run(con, fmt::format("SELECT count(*) FROM {}{}", table, time_filter(table, request)));
    s.counts[std::string(table)] = count->GetValue(0, 0).GetValue<std::uint64_t>();
  }
  const std::string capture_filter = time_filter("captures", request);
  // any_value takes one value from each group, so a camera whose model or serial changed within
  // the range still has a single entry, which need not show the latest value.
  auto cameras = run(con, fmt::format("SELECT camera_id, any_value(vendor), any_value(model), any_value(serial), "
                                      "any_value(transport),\n                    count(*), min(wall_ms), max(wall_ms)\n"
                                      "             FROM captures{} GROUP BY camera_id ORDER BY camera_id",
                                      capture_filter));
  for (duckdb::idx_t r = 0; r < cameras->RowCount(); ++r) {
    s.cameras.push_back(json::Value{{"camera_id", cameras->GetValue(0, r).ToString()},
                                    {"vendor", text_or_null(cameras->GetValue(1, r))},
                                    {"model", text_or_null(cameras->GetValue(2, r))},
                                    {"serial", text_or_null(cameras->GetValue(3, r))},
                                    {"transport", text_or_null(cameras->GetValue(4, r))},
                                    {"captures", cameras->GetValue(5, r).GetValue<std::uint64_t>()},
                                    {"first_ms", u64_or_null(cameras->GetValue(6, r))},
                                    {"last_ms", u64_or_null(cameras->GetValue(7, r))}});
  }
  // Grouping is by the whole context text, and only the 1000 most frequent texts are read. In a
  // range with more distinct contexts, the tallies below leave out the rarest ones.
  auto contexts = run(con, fmt::format("SELECT context, count(*) FROM captures{} GROUP BY context ORDER BY 2 DESC LIMIT 1000",
                                       capture_filter));
  for (duckdb::idx_t r = 0; r < contexts->RowCount(); ++r) {
    auto object = object_of(optional_text(contexts->GetValue(0, r)));
    if (!object) continue;
    const std::uint64_t n = contexts->GetValue(1, r).GetValue<std::uint64_t>();
    for (const auto& [key, value] : object->items()) s.contexts[key][member_text(value)] += n;
  }
  const std::string event_filter = time_filter("events", request);
  // The inner query picks the 20 newest notes and the outer one puts them back in time order. The
  // kind test has to join an existing filter with AND, or open its own WHERE when the filter is
  // empty.
  auto notes = run(con, fmt::format("SELECT wall_ms, text FROM (SELECT wall_ms, text FROM events{} {} kind = 'note'\n"
                                    "               ORDER BY wall_ms DESC LIMIT 20) ORDER BY wall_ms",
                                    event_filter, event_filter.empty() ? "WHERE" : "AND"));
  for (duckdb::idx_t r = 0; r < notes->RowCount(); ++r)
    s.notes.emplace_back(notes->GetValue(0, r).GetValue<std::int64_t>(), notes->GetValue(1, r).ToString());
  // The range covers capture times and recording start times; recording ends and events do not
  // widen it.
  auto range = run(con, fmt::format("SELECT min(t), max(t) FROM (SELECT wall_ms AS t FROM captures{} UNION ALL\n"
                                    "                 SELECT start_ms FROM recordings{})",
                                    capture_filter, time_filter("recordings", request)));
  // min and max over no rows are NULL, so with no captures or recordings in range both ends stay
  // unset and appear as null in the manifest and "none" in the summary.
  if (!range->GetValue(0, 0).IsNull()) s.first_ms = range->GetValue(0, 0).GetValue<std::uint64_t>();
  if (!range->GetValue(1, 0).IsNull()) s.last_ms = range->GetValue(1, 0).GetValue<std::uint64_t>();
  return s;
}

// Builds the text that closes the README. The heading and counts come first, then cameras,
// contexts and notes; since lines are dropped from the end, notes are the first to go when space
// runs out.
std::string ExportSource::summary() const {
  std::string out = "## Summary for AI tools\n\n";
  std::vector<std::string> counted;
  for (const auto& [table, n] : counts) counted.push_back(fmt::format("{} {}", table, n));
  out += fmt::format("Time range: {} to {}.\nCounts: {}.\n\n", time_text(signed_of(first_ms)),
                     time_text(signed_of(last_ms)), fmt::join(counted, ", "));
  std::vector<std::string> lines;
  for (const auto& c : cameras) {
    lines.push_back(fmt::format("- camera {} ({} {}): {} captures", text_of(member(c, "camera_id"), ""),
                                text_of(member(c, "vendor"), ""), text_of(member(c, "model"), ""),
                                json_text(member(c, "captures"))));
  }
  for (const auto& [key, values] : contexts) {
    std::vector<std::pair<std::string, std::uint64_t>> sorted(values.begin(), values.end());
    // Sorts by count, highest first. The sort is stable, so values with equal counts keep the
    // order they had in the container and the output does not vary between runs on the same data.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < sorted.size() && i < 10; ++i)
      shown.push_back(fmt::format("{} ({})", cut(sorted[i].first, 60), sorted[i].second));
    // With 13 distinct values, ten are shown and the line ends in ", and 3 more".
    std::string more = sorted.size() > 10 ? fmt::format(", and {} more", sorted.size() - 10) : std::string();
    lines.push_back(fmt::format("- context {}: {}{}", key, fmt::join(shown, ", "), more));
  }
  for (const auto& [ms, text] : notes) {
    std::string t = cut(text, 200);
    // The note is printed between double quotes on the next line, so its own double quotes become
    // single ones to keep the end of the note clear.
    std::replace(t.begin(), t.end(), '"', '\'');
    lines.push_back(fmt::format("- note at {}: \"{}\"", time_text(ms), t));
  }
  for (const auto& line : lines) {
    // Stops at the first line that does not fit, even if a later one would. The check leaves out
    // the line's own newline, which the budget already allows for.
    if (out.size() + line.size() > kLineBudget) {
      out += "\n(Further lines omitted to keep this summary short; see manifest.json.)\n";
      break;
    }
    out += line;
    out += '\n';
  }
  // The line budget alone keeps the text within the limit; this cut matters only if the heading
  // part is itself too long. It counts bytes, not characters.
  if (out.size() > kSummaryLimit) out.resize(kSummaryLimit);
  return out;
}

// ---- manifest and README ---------------------------------------------------------------

json::Value manifest(const query::Identity& identity, const fs::path& dataset_path, const ExportRequest& request,
                     std::span<const ExportFormat> formats, const std::vector<json::Value>& data_rows,
                     const ExportSource& source) {
  // Each entry of data_rows describes one written file. They are regrouped here so that a table
  // exported in several formats becomes one entry with several files, in the fixed order of
  // kTables.
  json::Value tables = json::Value::array();
  for (std::string_view table : kTables) {
    json::Value files = json::Value::array();
    const json::Value* first = nullptr;
    for (const auto& row : data_rows) {
      const json::Value* t = member(row, "table");
      if (t == nullptr || !t->is_string() || t->get<std::string>() != table) continue;
      if (first == nullptr) first = &row;
      // A member missing from the row becomes JSON null, so each file entry has the same four
      // keys.
      auto copy = [&](std::string_view key) {
        const json::Value* v = member(row, key);
        return v == nullptr ? json::Value(nullptr) : *v;
      };
      files.push_back(json::Value{{"format", copy("format")}, {"path", copy("path")}, {"bytes", copy("bytes")},
                                  {"sha256", copy("sha256")}});
    }
    // A table with no written file is left out of "tables", though its count still appears under
    // "counts". Past this point first is not null, because it is set before the first push into
    // files.
    if (files.empty()) continue;
    json::Value columns = json::Value::array();
    if (auto it = source.columns.find(std::string(table)); it != source.columns.end()) {
      for (const auto& [name, type] : it->second)
        columns.push_back(
            json::Value{{"description", std::string(column_description(name))}, {"name", name}, {"type", type}});
    }
    // The row count is taken from the table's first file and stands for all its formats, so the
    // files of one table must hold the same rows.
    const json::Value* rows = member(*first, "rows");
    tables.push_back(json::Value{{"name", std::string(table)},
                                 {"rows", rows == nullptr ? json::Value(nullptr) : *rows},
                                 {"description", std::string(table_description(table))},
                                 {"time_column", table == "recordings" ? "start_ms" : "wall_ms"},
                                 {"columns", std::move(columns)},
                                 {"files", std::move(files)}});
  }
  json::Value counts = json::Value::object();
  for (const auto& [table, n] : source.counts) counts[table] = n;
  json::Value tables_named = json::Value::array();
  for (const auto& t : request.tables) tables_named.push_back(t);
  auto optional_u64 = [](const std::optional<std::uint64_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); };
  json::Value cameras = json::Value::array();
  for (const auto& c : source.cameras) cameras.push_back(c);
  // No "media" member is set here. When files were copied, the caller has to add the value built
  // by media::section before calling readme, which otherwise describes an export without media.
  return json::Value{
      {"format_version", 1},
      {"generator", "rudivedava 0.5.0"},
      {"dataset_id", identity.dataset_id},
      {"slot_id", identity.slot_id ? json::Value(*identity.slot_id) : json::Value(nullptr)},
      {"name", identity.name},
      {"source_file", utf8::lossy(setup::file_name(dataset_path))},
      {"exported_ms", now_ms()},
      {"time_base", "UTC Unix milliseconds, host clock"},
      {"filters", json::Value{{"since_ms", optional_u64(request.since_ms)},
                              {"tables", std::move(tables_named)},
                              {"until_ms", optional_u64(request.until_ms)}}},
      {"formats", formats_json(formats)},
      {"counts", std::move(counts)},
      {"first_ms", optional_u64(source.first_ms)},
      {"last_ms", optional_u64(source.last_ms)},
      {"tables", std::move(tables)},
      {"cameras", std::move(cameras)},
  };
}

// Reads almost everything from the finished manifest JSON, so the two documents agree; source
// serves only the closing summary. Missing or mistyped members fall back to default text instead
// of throwing.
std::string readme(const json::Value& manifest, const ExportSource& source) {
  const json::Value* media = member(manifest, "media");
  const bool with_media = media != nullptr && media->is_object();
  std::string out = fmt::format("# {}: Rudivedava dataset export\n\n", text_of(member(manifest, "name"), "dataset"));
  out += with_media
      ? "Images and recordings captured with Rudivedava, exported for analysis.\nThe files below describe what was "
        "saved and when, and the saved files themselves are copied\ninto `images/` (and `videos/`) in this folder.\n\n"
      : "Images and recordings captured with Rudivedava, exported for analysis.\nThe files below describe what was "
        "saved and when; the images and videos themselves stay at the\npaths listed in `captures.path` and "
        "`recordings.path`.\n\n";
  out += "## Time base\n\nEvery `*_ms` column is UTC Unix milliseconds from the capturing computer's clock. "
         "`timestamp_ns` comes from device clocks and may differ.\n\n";
  out += "## Files\n\n| File | Table | Rows | Bytes |\n|---|---|---|---|\n";
  static const json::Value kNoTables = json::Value::array();
  const json::Value* tables_member = member(manifest, "tables");
  // Both branches are lvalues, so this binds to the manifest's own array without a copy. The
  // static empty array lets the loops below run zero times when "tables" is missing.
  const json::Value& tables = tables_member != nullptr && tables_member->is_array() ? *tables_member : kNoTables;
  for (const auto& table : tables) {
    const json::Value* files = member(table, "files");
    if (files == nullptr || !files->is_array()) continue;
    for (const auto& f : *files) {
      out += fmt::format("| `{}` | {} | {} | {} |\n", text_of(member(f, "path"), ""), text_of(member(table, "name"), ""),
                         json_text(member(table, "rows")), json_text(member(f, "bytes")));
    }
  }
  out += "\n`manifest.json` lists every column with its type and description, and the SHA-256 of every file.\n\n";
  out += "## Tables\n\n";
  for (const auto& table : tables)
    out += fmt::format("- **{}**: {}\n", text_of(member(table, "name"), ""), text_of(member(table, "description"), ""));
  std::string pandas = "import pandas as pd\n", polars = "import polars as pl\n", duck;
  bool has_captures = false;
  for (const auto& table : tables) {
    if (text_of(member(table, "name"), "") == "captures") has_captures = true;
    const json::Value* files = member(table, "files");
    if (files == nullptr || !files->is_array()) continue;
    const json::Value* chosen = nullptr;
    std::string format;
    // The outer loop runs over formats, so preference beats file order: a table written as csv and
    // then parquet is loaded from parquet. Only one file per table gets loading code.
    for (std::string_view want : {"parquet", "csv", "json", "jsonl"}) {
      for (const auto& f : *files) {
        if (text_of(member(f, "format"), "") == want) {
          chosen = &f;
          break;
        }
      }
      if (chosen != nullptr) {
        format = want;
        break;
      }
    }
    // A table with none of these formats gets no loading example but still appears in the Files
    // table above.
    if (chosen == nullptr) continue;
    const std::string var = text_of(member(table, "name"), "data");
    const std::string path = text_of(member(*chosen, "path"), "");
    // The Parquet reader names are the defaults and the lines below replace them. For jsonl,
    // pandas needs read_json with lines=True, polars has a separate read_ndjson, and DuckDB uses
    // read_json_auto for both JSON forms.
    std::string_view pd = "read_parquet", pl = "read_parquet", db = "read_parquet", extra;
    if (format == "csv") pd = "read_csv", pl = "read_csv", db = "read_csv_auto";
    if (format == "json") pd = "read_json", pl = "read_json", db = "read_json_auto";
    if (format == "jsonl") pd = "read_json", pl = "read_ndjson", db = "read_json_auto", extra = ", lines=True";
    pandas += fmt::format("{} = pd.{}('{}'{})\n", var, pd, path, extra);
    polars += fmt::format("{} = pl.{}('{}')\n", var, pl, path);
    duck += fmt::format("SELECT * FROM {}('{}') LIMIT 10;\n", db, path);
  }
  if (with_media) {
    pandas += "media = pd.read_csv('media.csv')\n";
    // Both tables have columns such as path-independent id and sha256, so the join is on id within
    // one table's rows, and the suffix marks the columns that come from media.csv.
    if (has_captures)
      pandas += "images = captures.merge(media[media.table == 'captures'], on='id', suffixes=('', '_export'))\n";
    polars += "media = pl.read_csv('media.csv')\n";
    duck += "SELECT * FROM read_csv_auto('media.csv') LIMIT 10;\n";
  }
  out += fmt::format("\n## Loading\n\npandas:\n\n```python\n{}```\n\nDuckDB:\n\n```sql\n{}```\n\npolars:\n\n```python\n{}```\n\n",
                     pandas, duck, polars);
  if (with_media) {
    const json::Value* group = member(*media, "group_by");
    const bool all = text_of(member(*media, "mode"), "") == "all";
    std::string layout;
    if (group != nullptr && group->is_string()) {
      const std::string g = group->get<std::string>();
      layout = fmt::format("`images/<{0}>/<file>`{1}, one folder per value of the `{0}` tag; files without it are in "
                           "`images/_unlabeled/`",
                           g, all ? fmt::format(" and `videos/<{}>/<file>`", g) : std::string());
    } else {
      layout = all ? "`images/<file>` and `videos/<file>`" : "`images/<file>`";
    }
    out += fmt::format("## Images and videos\n\n{} files ({} bytes) are copied into this folder as {}. `media.csv` "
                       "lists each copy's `export_path` (relative, with forward slashes) and SHA-256, and joins to "
                       "`captures` or `recordings` on `table` and `id`. The folder can be moved or zipped as a whole.\n\n",
                       json_text(member(*media, "copied")), json_text(member(*media, "bytes")), layout);
    const json::Value* skipped = member(*media, "skipped");
    // The paragraph is written only for a positive count, so a complete copy does not mention
    // skipped files.
    if (skipped != nullptr && skipped->is_number_integer() && skipped->get<std::int64_t>() > 0) {
      out += fmt::format("{} cataloged files were not copied because they were missing or had changed since capture; "
                         "`manifest.json` lists them under `media.skipped_files`.\n\n",
                         json::dump(*skipped));
    }
    out += "## Notes on paths\n\n`captures.path` and `recordings.path` still hold the absolute paths on the capturing "
           "computer; use `media.csv` for the copies here.\n\n";
  } else {
    out += "## Notes on paths\n\nMedia paths are absolute paths on the capturing computer. Files are saved on the local "
           "or selected mounted drive. Re-run with `--media images` to copy the files into this folder.\n\n";
  }
  // The size limit applies to the summary alone, not to the README as a whole.
  return out + source.summary();
}

// ---- media -------------------------------------------------------------------------------

namespace media {

// Counts each skip but keeps details only for the first 100, so 150 skips give skipped = 150 and a
// list of 100. Planning and copying both report here, which makes the total cover both passes.
void Plan::skip(const Listed& row, std::string reason) {
  ++skipped;
  if (skipped_files.size() < kMaxSkippedListed)
    skipped_files.push_back({row.table, static_cast<std::uint64_t>(row.id), std::move(reason)});
}

// Copies the planned files one by one under folder. A file that is gone or changed is skipped and
// the loop goes on, while an operating system error throws and ends the copy; files finished
// before that are not undone here. Skipped entries stay in plan.planned, so only the returned
// records tell what was copied.
Copied copy_planned(storage::Ledgers& ledgers, Plan& plan, const fs::path& folder, const storage::StoragePolicy& policy) {
  Copied out;
  for (const Planned& p : plan.planned) {
    fs::path target = folder;
    std::string_view rest = p.export_path;
    // export_path always uses forward slashes, so it is split there and appended part by part:
    // "images/A7/x.png" adds images, then A7, then x.png.
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      target /= std::string(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (!p.sha256) {  // planning skips these; a plan made otherwise gets the same rule
      plan.skip(p, "no recorded digest");
      continue;
    }
    // Time may pass between planning and copying, so the file can vanish after its earlier check.
    // A failed open is recorded as a skip for that reason.
    sys::Fd source(::open(p.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) {
      plan.skip(p, "missing");
      continue;
    }
    struct stat st{};
    // The size is read from the open descriptor, not from the path, so it belongs to the same file
    // whose bytes are streamed below.
    if (::fstat(source.get(), &st) != 0) throw Error::os(errno);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw Error::os(ec.value(), fmt::format("create {}", target.parent_path().string()));
    storage::StorageWriter writer = stream_file(ledgers, source.get(), static_cast<std::uint64_t>(st.st_size), target, policy);
    const std::string digest = writer.sha256();
    // The digest comes from the writer after streaming, so it describes the copied data. This
    // catches edits that left the size unchanged, which planning cannot see. Case is ignored
    // because hex digits may be stored in either case.
    const bool same = sys::iequals_ascii(digest, *p.sha256);
    if (!same) {
      // Each writer ends in exactly one of two ways: discard_output on a mismatch, or
      // finish_output below once the digest is confirmed. No record is added for a discarded file.
      storage::discard_output(writer);
      plan.skip(p, "changed since capture (SHA-256 differs)");
      continue;
    }
    const std::uint64_t written = writer.written();
    storage::finish_output(writer);
    out.bytes += written;
    out.records.push_back(json::Value{{"table", p.table},
                                      {"id", static_cast<std::uint64_t>(p.id)},
                                      {"export_path", p.export_path},
                                      {"sha256", digest},
                                      {"bytes", written},
                                      {"group", p.group ? json::Value(*p.group) : json::Value(nullptr)}});
  }
  return out;
}

// Writes one line per copied file. The header text and kColumns must keep the same names and
// order, and the README's loading examples depend on the columns table and id. A record without a
// group ends in a comma, as its last field is empty.
std::string index_csv(const std::vector<json::Value>& records) {
  constexpr std::array<std::string_view, 6> kColumns = {"table", "id", "export_path", "sha256", "bytes", "group"};
  std::string out = "table,id,export_path,sha256,bytes,group\n";
  for (const auto& r : records) {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      if (i) out += ',';
      out += csv_field(member(r, kColumns[i]));
    }
    out += '\n';
  }
  return out;
}

// Call this after copy_planned, since copying can add skips to the plan. The copied count and
// bytes come from the caller; "skipped" can exceed the length of "skipped_files" because that list
// is capped.
json::Value section(const Plan& plan, const ExportRequest& request, std::uint64_t copied, std::uint64_t bytes) {
  json::Value skipped = json::Value::array();
  for (const auto& s : plan.skipped_files)
    skipped.push_back(json::Value{{"table", s.table}, {"id", s.id}, {"reason", s.reason}});
  return json::Value{{"mode", media_json(request.media)},
                     {"group_by", request.group_by ? json::Value(*request.group_by) : json::Value(nullptr)},
                     {"copied", copied},
                     {"bytes", bytes},
                     {"skipped", plan.skipped},
                     {"skipped_files", std::move(skipped)}};
}

}  // namespace media

// Decides which files to copy and under which names without opening or writing any. Each row
// either fails one of the checks and is skipped with a reason, or gets an export path that is
// unique within the plan.
media::Plan copy_media(const std::vector<media::Listed>& rows, const std::optional<std::string>& group_by,
                       std::span<const ExportFormat> formats) {
  media::Plan plan;
  // CSV always comes first, whatever was requested, because the README refers to media.csv.
  // Requested formats follow without a second csv: parquet and csv give csv, parquet.
  plan.index_formats.push_back("csv");
  for (ExportFormat f : formats)
    if (f != ExportFormat::csv) plan.index_formats.emplace_back(name_of(f));
  // Holds case-folded export paths, so Part.png and part.png clash even where the file system
  // could keep both apart.
  std::set<std::string> taken;
  for (const auto& row : rows) {
    // The emptiness test must come first, since front() on an empty string is undefined.
    if (row.path.empty() || row.path.front() != '/') {
      plan.skip(row, "not a local file path");
      continue;
    }
    // Only a digest proves the file is the one catalogued: without it a
    // crafted or foreign dataset could name any file the user can read.
    // The file is not even examined.
    if (!row.sha256) {
      plan.skip(row, "no recorded digest");
      continue;
    }
    struct stat st{};
    if (::stat(row.path.c_str(), &st) != 0) {
      plan.skip(row, "missing");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      plan.skip(row, "not a file");
      continue;
    }
    // A cheap early test that avoids streaming a file already known to differ. An edit that keeps
    // the size passes here and is caught by the digest in copy_planned.
    if (static_cast<std::uint64_t>(st.st_size) != static_cast<std::uint64_t>(row.bytes)) {
      plan.skip(row, "changed since capture (size differs)");
      continue;
    }
    std::string folder = row.table == "recordings" ? "videos" : "images";
    // Stays unset without group_by, which becomes null in the records. With group_by each planned
    // file has a group, "_unlabeled" if need be.
    std::optional<std::string> group;
    if (group_by) {
      std::optional<std::string> value;
      if (auto object = object_of(row.context)) {
        if (auto it = object->find(*group_by); it != object->end()) value = member_text(*it);
      }
      std::string label = "_unlabeled";
      // A missing tag, a blank value and one that cannot be made into a folder name all end up in
      // "_unlabeled", so the file is still exported.
      if (value && !is_blank(*value)) label = sanitized(*value).value_or("_unlabeled");
      group = label;
      folder += "/" + label;
    }
    const std::string base = sanitized(row.file_name).value_or(fmt::format("{}-{}", row.table, row.id));
    std::string candidate = folder + "/" + base;
    // Tries names until one is free. If part.png with id 17 is taken, it tries part-17.png, then
    // part-17-2.png, then part-17-3.png. Each try starts again from base, so suffixes do not pile
    // up.
    for (std::uint64_t attempt = 1; taken.count(fold_case(candidate)) != 0; ++attempt) {
      const std::string suffix = attempt == 1 ? fmt::format("{}", row.id) : fmt::format("{}-{}", row.id, attempt);
      // The suffix goes before the last dot to keep the extension. The dot > 0 test treats a
      // leading dot as part of the name, so ".raw" becomes ".raw-17".
      const auto dot = base.rfind('.');
      const std::string next = dot != std::string::npos && dot > 0
                                   ? fmt::format("{}-{}.{}", base.substr(0, dot), suffix, base.substr(dot + 1))
                                   : fmt::format("{}-{}", base, suffix);
      candidate = folder + "/" + next;
    }
    // Must use the same folding as the lookup above, and must run before candidate is moved from
    // below.
    taken.insert(fold_case(candidate));
    media::Planned planned;
    // Copies only the Listed part of planned; export_path and group are filled in separately.
    static_cast<media::Listed&>(planned) = row;
    planned.export_path = std::move(candidate);
    planned.group = std::move(group);
    plan.planned.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace rudivedava::dataset::export_
