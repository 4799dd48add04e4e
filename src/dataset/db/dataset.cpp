/*
 * Creates, opens and writes DuckDB dataset files. An open checks the path, claims it for this
 * process, starts an engine on the EngineFiles file system, applies the sandbox and loads the
 * counters that status() reports. Events and saved files go through one connection and raise the
 * counters only after the engine has accepted them; there is no lock here, so the owner must run
 * one write at a time. The schema and the inserts of both catalogue tables are built from the same
 * column lists. RoutedFile sends what the engine writes to one path into a sink.
 */
#include "dataset/db/dataset.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include "duckdb/common/exception.hpp"
#include "duckdb/common/virtual_file_system.hpp"
#include "duckdb/main/config.hpp"

#include "frame/pixel_format.hpp"
#include "json/json.hpp"
#include "setup/setup.hpp"
#include "storage/free_space/free_space.hpp"
#include "storage/manager.hpp"
#include "sys/random.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"
#include "volumes/volumes.hpp"

namespace fs = std::filesystem;

namespace rudivedava::dataset::db {

namespace {

// Process-wide, not the owner's: the database file's lock excludes other
// processes only, so two owners in one process must see each other's claim
// or they would open one file twice.
std::mutex claims_mutex;
std::set<fs::path> claims;  // fs::path compares component by component

std::string file_of(const fs::path& path) { return setup::file_name(path); }

std::string locked_message(const fs::path& path) {
  return fmt::format("dataset {} is locked by another process; reach it with --session NAME", file_of(path));
}

std::string not_dataset(const fs::path& path) { return fmt::format("{} is not a Rudivedava dataset", file_of(path)); }

// DuckDB's exceptions don't hold plain text in what(). ErrorData gives the readable message with
// its category in front, such as "Binder Error", which describe_error looks for.
std::string engine_text(const std::exception& e) { return duckdb::ErrorData(e).Message(); }

// Runs one or more statements; an engine error comes back as its text.
std::optional<std::string> run(duckdb::Connection& con, const std::string& sql) {
  auto result = con.Query(sql);
  if (result->HasError()) return result->GetError();
  return std::nullopt;
}

duckdb::Value text_or_null(const std::optional<std::string>& text) {
  // A missing text becomes a NULL of the column's type, not an empty string.
  return text ? duckdb::Value(*text) : duckdb::Value(duckdb::LogicalType::VARCHAR);
}

// The dataset's tables before and after the two catalogue tables, which
// are made from their column lists below.
constexpr std::string_view kInfoSchema = R"(
CREATE TABLE dataset_info (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  schema_version UINTEGER NOT NULL,
  dataset_id VARCHAR NOT NULL,
  name VARCHAR NOT NULL,
  created_ms UBIGINT NOT NULL,
  generator VARCHAR NOT NULL,
  time_base VARCHAR NOT NULL DEFAULT 'UTC Unix milliseconds, host clock',
  max_bytes UBIGINT NOT NULL);
CREATE SEQUENCE capture_ids;
CREATE SEQUENCE recording_ids;
CREATE SEQUENCE event_ids;
)";
// The default uses the sequence event_ids, which kInfoSchema creates, so that text has to run
// before this one.
constexpr std::string_view kEventsSchema = R"(CREATE TABLE events (
  id UBIGINT PRIMARY KEY DEFAULT nextval('event_ids'),
  wall_ms UBIGINT NOT NULL, kind VARCHAR NOT NULL, camera_id VARCHAR, source_id VARCHAR, text VARCHAR NOT NULL,
  context VARCHAR);
)";

// The most rows one INSERT takes. A batch of 300 rows goes in as 128, 128 and 44, which needs two
// different prepared statements.
constexpr std::size_t kRowsPerStatement = 128;

// One catalogued file as a row of its table: the record, the camera of its
// batch, and the fields of its kind.
struct Row {
  // The three references point at the batch and at locals of record_saved, so a Row must not
  // outlive that call.
  const SavedFile& file;
  const SavedCamera& camera;
  const std::string& transport;
  // Only the pointer for the file's own kind is set. The columns of each table follow theirs
  // without a null test, so a row must go to the table of its kind.
  const SavedCapture* capture = nullptr;
  const SavedRecording* recording = nullptr;
};

// A column of a catalogue table: its name and type as the table declares
// them, and the value a new row takes from its record. A column without one
// is filled by the engine (the key) or kept for files that older versions
// wrote.
struct Column {
  std::string_view name;
  std::string_view type;
  // set_columns and add_values both test this pointer, which keeps the column names and the values
  // of an insert in step.
  duckdb::Value (*value)(const Row&) = nullptr;
};

// A catalogue table; its columns in the file's order, which existing
// datasets rely on.
struct CatalogueTable {
  std::string_view name;
  std::span<const Column> columns;
  std::string_view key;  // the columns that identify a file
};

// Columns both catalogue tables share.
constexpr Column kCameraId{"camera_id", "VARCHAR NOT NULL", [](const Row& r) { return duckdb::Value(r.camera.id); }};
constexpr Column kVendor{"vendor", "VARCHAR", [](const Row& r) { return duckdb::Value(r.camera.vendor); }};
constexpr Column kModel{"model", "VARCHAR", [](const Row& r) { return duckdb::Value(r.camera.model); }};
constexpr Column kSerial{"serial", "VARCHAR", [](const Row& r) { return duckdb::Value(r.camera.serial); }};
constexpr Column kTransport{"transport", "VARCHAR", [](const Row& r) { return duckdb::Value(r.transport); }};
constexpr Column kSource{"source", "VARCHAR", [](const Row& r) { return text_or_null(r.camera.source); }};
constexpr Column kBytes{"bytes", "UBIGINT NOT NULL", [](const Row& r) { return duckdb::Value::UBIGINT(r.file.bytes); }};
constexpr Column kPath{"path", "VARCHAR NOT NULL", [](const Row& r) { return duckdb::Value(r.file.path); }};
constexpr Column kFileName{"file_name", "VARCHAR NOT NULL",
                           [](const Row& r) { return duckdb::Value(file_of(r.file.path)); }};
// NULL when the file has no recorded digest.
constexpr Column kSha256{"sha256", "VARCHAR", [](const Row& r) { return text_or_null(r.file.sha256); }};
constexpr Column kDestination{"destination", "VARCHAR", [](const Row& r) { return text_or_null(r.file.destination); }};
constexpr Column kContext{"context", "VARCHAR",
                          [](const Row& r) { return text_or_null(context_text(r.file.context)); }};
// Transfer fields of older catalogues, never set for new rows.
constexpr Column kObjectKey{"object_key", "VARCHAR"};
constexpr Column kUploadId{"upload_id", "VARCHAR"};
constexpr Column kRemoteUrl{"remote_url", "VARCHAR"};
constexpr Column kUploadedMs{"uploaded_ms", "UBIGINT"};

// Of these 27 columns 22 carry a value function; the id and the four transfer fields do not. A
// full statement of 128 rows therefore binds 2816 values.
constexpr Column kCaptureColumns[] = {
    {"id", "UBIGINT PRIMARY KEY DEFAULT nextval('capture_ids')"},
    {"wall_ms", "UBIGINT NOT NULL", [](const Row& r) { return duckdb::Value::UBIGINT(r.file.wall_ms); }},
    kCameraId,
    kVendor,
    kModel,
    kSerial,
    kTransport,
    kSource,
    {"frame_id", "UBIGINT", [](const Row& r) { return duckdb::Value::UBIGINT(r.capture->frame_id); }},
    {"timestamp_ns", "UBIGINT", [](const Row& r) { return duckdb::Value::UBIGINT(r.capture->timestamp_ns); }},
    {"width", "UINTEGER", [](const Row& r) { return duckdb::Value::UINTEGER(r.capture->width); }},
    {"height", "UINTEGER", [](const Row& r) { return duckdb::Value::UINTEGER(r.capture->height); }},
    {"pixel_format", "VARCHAR",
     [](const Row& r) { return duckdb::Value(std::string(frame::pixel_format_name(r.capture->pixel_format))); }},
    {"pixel_format_code", "UINTEGER", [](const Row& r) { return duckdb::Value::UINTEGER(r.capture->pixel_format); }},
    {"format", "VARCHAR NOT NULL", [](const Row& r) { return duckdb::Value(r.capture->format); }},
    kBytes,
    kPath,
    kFileName,
    kSha256,
    {"origin", "VARCHAR NOT NULL", [](const Row& r) { return duckdb::Value(r.capture->origin); }},
    {"job_id", "UBIGINT",
     [](const Row& r) {
       // A capture without a job stores NULL rather than 0, so it can't be mistaken for a job with
       // the number 0.
       return r.capture->job_id ? duckdb::Value::UBIGINT(*r.capture->job_id)
                                : duckdb::Value(duckdb::LogicalType::UBIGINT);
     }},
    kDestination,
    kObjectKey,
    kUploadId,
    kRemoteUrl,
    kUploadedMs,
    kContext,
};
// 17 of these 22 columns are set by an insert. A recording is identified by its start and not its
// end, as the key of kRecordings below shows.
constexpr Column kRecordingColumns[] = {
    {"id", "UBIGINT PRIMARY KEY DEFAULT nextval('recording_ids')"},
    {"start_ms", "UBIGINT NOT NULL", [](const Row& r) { return duckdb::Value::UBIGINT(r.recording->started_ms); }},
    {"end_ms", "UBIGINT NOT NULL", [](const Row& r) { return duckdb::Value::UBIGINT(r.recording->ended_ms); }},
    kCameraId,
    kVendor,
    kModel,
    kSerial,
    kTransport,
    kSource,
    kPath,
    kFileName,
    kBytes,
    kSha256,
    {"codec", "VARCHAR", [](const Row& r) { return duckdb::Value(r.recording->codec); }},
    {"encoder", "VARCHAR", [](const Row& r) { return duckdb::Value(r.recording->encoder); }},
    {"fps", "DOUBLE", [](const Row& r) { return duckdb::Value::DOUBLE(r.recording->fps); }},
    kDestination,
    kObjectKey,
    kUploadId,
    kRemoteUrl,
    kUploadedMs,
    kContext,
};
// The key text is both the UNIQUE constraint and the RETURNING list. record_saved reads returned
// column 0 as the path and column 1 as the time, so the order must stay path first.
constexpr CatalogueTable kCaptures{"captures", kCaptureColumns, "path, wall_ms"};
constexpr CatalogueTable kRecordings{"recordings", kRecordingColumns, "path, start_ms"};

// Each column line ends in a comma because the UNIQUE clause follows the last one. That constraint
// is what lets both insert routes of record_saved notice a file that is already catalogued.
std::string create_table(const CatalogueTable& table) {
  std::string sql = fmt::format("CREATE TABLE {} (\n", table.name);
  for (const Column& c : table.columns) sql += fmt::format("  {} {},\n", c.name, c.type);
  return sql + fmt::format("  UNIQUE ({}));\n", table.key);
}

// The columns a new row sets, in the table's order.
std::vector<std::string_view> set_columns(const CatalogueTable& table) {
  std::vector<std::string_view> names;
  for (const Column& c : table.columns) {
    if (c.value) names.push_back(c.name);
  }
  return names;
}

// Adds one row's values in the order of set_columns. The list is not cleared, so several rows can
// be gathered for one statement; a caller that wants a single row clears it first.
void add_values(const CatalogueTable& table, const Row& row, duckdb::vector<duckdb::Value>& values) {
  for (const Column& c : table.columns) {
    if (c.value) values.push_back(c.value(row));
  }
}

// One INSERT of n rows that skips files already catalogued and returns the
// keys of the rows it added.
std::string insert_statement(const CatalogueTable& table, std::size_t n) {
  const std::vector<std::string_view> columns = set_columns(table);
  std::string row = "(";
  // For two columns a and b and n = 2 the result reads INSERT INTO t (a, b) VALUES (?, ?), (?, ?)
  // ON CONFLICT DO NOTHING RETURNING and the key. The caller must bind exactly n times the number
  // of set columns.
  for (std::size_t c = 0; c < columns.size(); ++c) row += c ? ", ?" : "?";
  row += ")";
  std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ", table.name, fmt::join(columns, ", "));
  for (std::size_t i = 0; i < n; ++i) {
    if (i) sql += ", ";
    sql += row;
  }
  return sql + fmt::format(" ON CONFLICT DO NOTHING RETURNING {}", table.key);
}

// A file that can't be examined counts as 0 bytes, which lets Dataset::size add a write-ahead log
// that may not exist.
std::uint64_t size_of(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// min and max over no rows are NULL, so an empty dataset ends up without a first or last time.
std::optional<std::uint64_t> optional_u64(const duckdb::Value& v) {
  if (v.IsNull()) return std::nullopt;
  return v.GetValue<std::uint64_t>();
}

}  // namespace

// Rounds down to whole milliseconds: 1,999,999 ns gives 1. A clock set before 1970 gives 0, as the
// cast of a negative number would give a huge one.
std::uint64_t wall_ms_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  if (ns < 0) return 0;
  return static_cast<std::uint64_t>(ns) / 1'000'000;
}

// The path must be the canonical one from check_path; two spellings of one file would otherwise
// make two claims. A second claim gets the same message as a lock held by another process.
PathClaim PathClaim::claim(const fs::path& path) {
  std::lock_guard lock(claims_mutex);
  if (!claims.insert(path).second) throw Error(locked_message(path));
  return PathClaim(path);
}

PathClaim::~PathClaim() {
  // An object that holds no claim must not erase the entry, since the path may belong to another
  // owner.
  if (!held_) return;
  std::lock_guard lock(claims_mutex);
  claims.erase(path_);
}

// Checks run from the text alone to the disk, so a wrong name is refused before any folder is
// made. The result is the resolved folder joined with the name as given; the name is not resolved
// because the file may not exist yet.
fs::path check_path(const fs::path& path, Folder create) {
  const std::string& text = path.native();
  if (text.empty() || text.front() != '/') throw Error("dataset path must be absolute");
  const fs::path name = path.filename();
  const std::string n = name.string();
  const auto dot = n.rfind('.');
  auto is_ext = [&] {
    // "run.duckdb" passes. ".duckdb" has its only dot at position 0 and is refused, and
    // "run.duckdb.bak" fails because the part after the last dot is "bak".
    if (n.empty() || n == "." || n == ".." || dot == std::string::npos || dot == 0) return false;
    return sys::iequals_ascii(std::string_view(n).substr(dot + 1), "duckdb");
  };
  if (!is_ext()) throw Error("dataset files use the .duckdb extension");
  if (!path.has_filename()) throw Error("dataset path needs a file name");
  const fs::path folder = path.parent_path();
  if (folder.empty()) throw Error("dataset path needs a folder");
  // Runs before any folder is created, so a refusal here leaves the disk as it was.
  volumes::ensure_present(folder);
  struct stat st{};
  // With must_exist a missing folder is not created; it fails in the canonical step below.
  if (create == Folder::create && ::stat(folder.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error::os(ec.value()).context(fmt::format("create dataset folder {}", folder.string()));
  }
  std::error_code ec;
  // Resolving links and dots gives the folder one spelling, which the process-wide claims and the
  // slot's comparison with its open path depend on.
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) throw Error::os(ec.value()).context(fmt::format("dataset folder {} is not available", folder.string()));
  return canonical / name;
}

// For text placed between single quotes in SQL. A quote is doubled, so /data/it's becomes
// /data/it''s and does not end the literal early; a backslash becomes a slash.
std::string escape_path(const fs::path& path) {
  std::string out;
  for (char c : utf8::lossy(path.string())) {
    if (c == '\\') out.push_back('/');
    else if (c == '\'') out += "''";
    else out.push_back(c);
  }
  return out;
}

std::optional<OutOfMemory> out_of_memory(std::string_view text) {
  // The engine's own category, or its buffer manager's words where another
  // error (a failed commit) carries them.
  bool found = false;
  // The match is on the engine's exact wording, including case, so these texts need checking when
  // DuckDB is upgraded. An error with none of them is reported as something other than memory.
  for (std::string_view words : {"Out of Memory", "could not allocate block of size", "failed to pin block of size",
                                 "failed to allocate data of size", "failed to offload data block of size"}) {
    found = found || text.find(words) != std::string_view::npos;
  }
  if (!found) return std::nullopt;
  // The engine names the setting whose limit the spill space reached.
  return OutOfMemory{text.find("max_temp_directory_size") != std::string_view::npos};
}

std::string_view word(Operation operation) {
  switch (operation) {
    case Operation::opening: return "open";
    case Operation::inserting: return "insert";
    case Operation::reading: return "read";
    case Operation::checkpointing: return "checkpoint";
    case Operation::querying: return "query";
    case Operation::exporting: return "export";
  }
  // Reached only by a value without a case, which is undefined behavior, so a new Operation needs
  // its word added above.
  std::unreachable();
}

namespace {

std::string memory_advice(Operation operation) {
  switch (operation) {
    case Operation::exporting: return "narrow --since/--until or --tables";
    case Operation::querying: return std::string(kNarrowStatement);
    // Listed by name instead of under a default, so a compiler that checks switches over enums can
    // point here when an operation is added.
    case Operation::opening:
    case Operation::inserting:
    case Operation::reading:
    case Operation::checkpointing: break;
  }
  // Opening, writing and reading hold the dataset itself, not a selection of it.
  return fmt::format("the dataset is larger than its engine's {} can work with: open a new dataset for later captures",
                     kEngineMemoryShown);
}

}  // namespace

// The order of the tests decides the result. Lock texts come first for any operation, then the
// refusals that apply to queries alone, then interruption, then memory, and the general message
// takes the rest. "Binder Error" during a query is a usage error, while during an insert it ends
// in "dataset insert failed for" with the file name and the engine's text.
Error describe_error(std::string_view text, const fs::path& path, Operation operation) {
  const std::string_view doing = word(operation);
  for (std::string_view needle :
       {"Could not set lock", "Conflicting lock", "being used by another process", "locked a portion of the file"}) {
    // The engine's own text is dropped here and replaced by the advice to reach the owning
    // session.
    if (text.find(needle) != std::string_view::npos) return Error(locked_message(path));
  }
  // In a query the SQL is the caller's, so a statement that can't be parsed or bound counts as
  // wrong input and not as a failed operation.
  if (operation == Operation::querying) {
    auto starts = [&](std::string_view p) { return text.substr(0, p.size()) == p; };
    if (starts("Binder Error") || starts("Parser Error") || starts("Catalog Error")) {
      std::string t(text);
      // "Table x not found" becomes "Table x missing". The replacement is 7 characters long, so
      // the search goes on right behind it.
      for (std::size_t at = t.find("not found"); at != std::string::npos; at = t.find("not found", at + 7)) {
        t.replace(at, 9, "missing");
      }
      return Error::usage("dataset query is invalid: " + t);
    }
    if (starts("Permission Error")) {
      return Error::usage(
          "dataset query is invalid: it may read only the dataset's own tables and views, not files or other "
          "databases");
    }
  }
  if (text.starts_with("INTERRUPT Error")) {
    // The code lets a caller tell an interruption from a failure without reading the message.
    return Error(interrupted_code, fmt::format("dataset {} failed for {}: {}", doing, file_of(path), text));
  }
  if (const auto exhausted = out_of_memory(text)) {
    return Error(*exhausted, fmt::format("dataset {} ran out of memory; {}", doing, memory_advice(operation)));
  }
  return Error(fmt::format("dataset {} failed for {}: {}", doing, file_of(path), text));
}

// Tags such as lens = 35 and site = a become {"lens":"35","site":"a"}. The map's order makes equal
// contexts give equal text, and an empty context gives no text, so the column is NULL.
std::optional<std::string> context_text(const context::Context& context) {
  if (context.empty()) return std::nullopt;
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : context) {  // std::map: ascending byte order
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, key);
    out.push_back(':');
    json::write_string(out, value);
  }
  out.push_back('}');
  return out;
}

// One routed path: its sink, until the route ends.
struct Route {
  // Guards the two fields below. The route is shared by the RoutedFile and the engine's handle, so
  // a handle that lives longer finds a null sink instead of a dangling one.
  std::mutex mutex;
  WriteSink* sink = nullptr;
  bool opened = false;  // one writer per route: a second would write over the first
};

namespace {

// A routed file as the engine holds it: its writes go to the route's sink
// in order, and it keeps count of them for the engine's size questions.
class RoutedHandle final : public duckdb::FileHandle {
 public:
  RoutedHandle(duckdb::FileSystem& fs, std::string path, duckdb::FileOpenFlags flags, std::shared_ptr<Route> route)
      : duckdb::FileHandle(fs, std::move(path), flags), route_(std::move(route)) {}

  void Close() override {
    if (closed_) return;
    // Set before the flush, so a second Close does nothing even when the first flush failed.
    closed_ = true;
    pass([](WriteSink& sink) { sink.flush(); });
  }

  void write(const void* buffer, std::int64_t count, duckdb::idx_t location) {
    // After 100 bytes the next write must be at location 100. The sink only takes bytes in
    // sequence, so a write elsewhere is refused before anything reaches it.
    if (count < 0 || location != written_) {
      throw duckdb::IOException("routed file %s is written in order only", path);
    }
    pass([&](WriteSink& sink) { sink.write(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(count))); });
    // Counted only after the sink took the bytes; a failed write leaves the position unchanged.
    written_ += static_cast<duckdb::idx_t>(count);
  }
  void flush() {
    pass([](WriteSink& sink) { sink.flush(); });
  }
  duckdb::idx_t written() const { return written_; }

 private:
  // The sink's own failure reaches the engine as an I/O error with its text;
  // the sink keeps the original for its owner.
  template <class F>
  void pass(F&& f) {
    // Held while the sink works, so the RoutedFile destructor waits for a running write before it
    // lets the sink go.
    std::lock_guard lock(route_->mutex);
    if (route_->sink == nullptr) throw duckdb::IOException("routed file %s is no longer open", path);
    try {
      f(*route_->sink);
    } catch (const duckdb::Exception&) {
      throw;
    } catch (const std::exception& e) {
      throw duckdb::IOException(std::string(e.what()));
    }
  }

  std::shared_ptr<Route> route_;
  duckdb::idx_t written_ = 0;
  bool closed_ = false;
};

// The file system of routed handles: appends and their count, nothing else.
class RoutedFiles final : public duckdb::FileSystem {
 public:
  void Write(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes, duckdb::idx_t location) override {
    handle.Cast<RoutedHandle>().write(buffer, nr_bytes, location);
  }
  int64_t Write(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes) override {
    auto& routed = handle.Cast<RoutedHandle>();
    // A write without a position goes to the end, which is the count of bytes passed so far.
    routed.write(buffer, nr_bytes, routed.written());
    return nr_bytes;
  }
  void Read(duckdb::FileHandle& handle, void*, int64_t, duckdb::idx_t) override { refuse_read(handle); }
  int64_t Read(duckdb::FileHandle& handle, void*, int64_t) override { refuse_read(handle); }
  int64_t GetFileSize(duckdb::FileHandle& handle) override {
    // The size is the number of bytes handed to the sink, not the length of a file on disk.
    return static_cast<int64_t>(handle.Cast<RoutedHandle>().written());
  }
  duckdb::idx_t SeekPosition(duckdb::FileHandle& handle) override { return handle.Cast<RoutedHandle>().written(); }
  duckdb::FileType GetFileType(duckdb::FileHandle&) override { return duckdb::FileType::FILE_TYPE_REGULAR; }
  void FileSync(duckdb::FileHandle& handle) override { handle.Cast<RoutedHandle>().flush(); }
  void Truncate(duckdb::FileHandle& handle, int64_t new_size) override {
    // A cut to the present length changes nothing and is accepted. After 100 bytes a new size of
    // 100 passes and 0 is refused, since bytes given to the sink can't be taken back.
    if (new_size < 0 || static_cast<duckdb::idx_t>(new_size) != handle.Cast<RoutedHandle>().written()) {
      throw duckdb::IOException("routed file %s cannot be truncated", handle.path);
    }
  }
  // Tells the engine that it can't go back in the file to patch earlier bytes.
  bool CanSeek() override { return false; }
  bool OnDiskFile(duckdb::FileHandle&) override { return false; }
  std::string GetName() const override { return "RudivedavaRoutedFiles"; }

 private:
  [[noreturn]] static void refuse_read(duckdb::FileHandle& handle) {
    throw duckdb::IOException("routed file %s is write-only", handle.path);
  }
};

}  // namespace

// The engine's file system for datasets: a file it creates (the dataset,
// its write-ahead file, spill files) is readable by its owner only, like
// the captures the dataset catalogues, whatever the creation mask. A file
// that exists is opened as it is and keeps its mode. A routed path opened
// for writing is its route's sink instead of a file.
class EngineFiles final : public duckdb::VirtualFileSystem {
 public:
  void route(const std::string& path, std::shared_ptr<Route> route) {
    std::lock_guard lock(mutex_);
    // One path has one route at a time; a second would leave it unclear which sink gets the bytes.
    if (!routes_.emplace(path, std::move(route)).second) throw Error(fmt::format("dataset file {} is already routed", path));
  }
  void unroute(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A handle that is already open keeps its share of the route, so this only stops new opens
    // from finding it.
    routes_.erase(path);
  }

 protected:
  duckdb::unique_ptr<duckdb::FileHandle> OpenFileExtended(const duckdb::OpenFileInfo& file,
                                                          duckdb::FileOpenFlags flags,
                                                          duckdb::optional_ptr<duckdb::FileOpener> opener) override {
    // Routes apply to writing only, and the lookup compares the path text exactly. The path given
    // to RoutedFile must therefore be spelled as the engine will spell it.
    if (flags.OpenForWriting()) {
      std::shared_ptr<Route> route;
      {
        // Held for the lookup alone; what follows uses the route's own mutex, so the two are not
        // held together here.
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(file.path); it != routes_.end()) route = it->second;
      }
      if (route) {
        {
          std::lock_guard lock(route->mutex);
          // The exchange tests and sets the mark in one step, so of two opens only the first gets
          // a handle.
          if (std::exchange(route->opened, true)) throw duckdb::IOException("routed file %s is already open", file.path);
        }
        // The handle names routed_ as its file system, so its later writes, size questions and
        // flushes go to RoutedFiles.
        return duckdb::make_uniq<RoutedHandle>(routed_, file.path, flags, std::move(route));
      }
    }
    const bool creates = flags.CreateFileIfNotExists() || flags.OverwriteExistingFile();
    struct stat st{};
    // lstat looks at the name itself, so a link that points nowhere counts as present and gets the
    // plain open. Only a name that is really absent takes the owner-only route, and an open that
    // already asks for a private file needs no help.
    if (creates && !flags.CreatePrivateFile() && ::lstat(file.path.c_str(), &st) != 0 && errno == ENOENT) {
      try {
        // Refused when the file appeared meanwhile; then it is opened as it is.
        return VirtualFileSystem::OpenFileExtended(file, flags | duckdb::FileFlags::FILE_FLAGS_PRIVATE, opener);
      } catch (const std::exception&) {
        // If the name is still missing, the failure had another cause and is passed on. If it
        // exists by now, control falls through to the plain open below.
        if (::lstat(file.path.c_str(), &st) != 0) throw;
      }
    }
    return VirtualFileSystem::OpenFileExtended(file, flags, opener);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Route>> routes_;
  // Open handles refer to this object as their file system, so it must last as long as they do.
  RoutedFiles routed_;
};

RoutedFile::RoutedFile(duckdb::Connection& connection, const fs::path& path, WriteSink& sink)
    : files_(dynamic_cast<EngineFiles*>(duckdb::DBConfig::GetConfig(*connection.context).file_system.get())),
      path_(path.string()),
      route_(std::make_shared<Route>()) {
  // The cast gives null for an engine that was not set up by configure, and such an engine would
  // write a real file instead.
  if (files_ == nullptr) throw Error(fmt::format("dataset engine cannot route {}; it is not a dataset connection", path_));
  // Set before the route is registered, so an open by the engine can't find a route without a
  // sink.
  route_->sink = &sink;
  files_->route(path_, route_);
}

// Stays true after the handle is closed, so the owner can tell whether the engine came to the path
// at all.
bool RoutedFile::opened() const {
  std::lock_guard lock(route_->mutex);
  return route_->opened;
}

RoutedFile::~RoutedFile() {
  // New opens are stopped first, then the sink is taken away under the route's mutex, which waits
  // for a running write. A handle still left gets an I/O error on its next write. The sink must
  // live until this destructor ends.
  files_->unroute(path_);
  std::lock_guard lock(route_->mutex);
  route_->sink = nullptr;
}

std::unique_ptr<duckdb::DBConfig> configure(Access access) {
  auto config = std::make_unique<duckdb::DBConfig>();
  // The file system has to be in the configuration before the database is opened, as the dataset's
  // file and its log are created through it.
  config->file_system = duckdb::make_uniq<EngineFiles>();
  try {
    config->SetOptionByName("max_memory", duckdb::Value(std::string(kEngineMemory)));
    config->SetOptionByName("threads", duckdb::Value::BIGINT(2));
    // With this and the next option off, a statement that needs an extension fails instead of
    // fetching or loading one.
    config->SetOptionByName("autoinstall_known_extensions", duckdb::Value::BOOLEAN(false));
    config->SetOptionByName("autoload_known_extensions", duckdb::Value::BOOLEAN(false));
    if (access == Access::read_only) config->options.access_mode = duckdb::AccessMode::READ_ONLY;
  } catch (const std::exception& e) {
    throw Error(engine_text(e));
  }
  return config;
}

// The order of the settings matters. The spill folder and the allowed folders are set while
// external access is still on, because DuckDB refuses to change them afterwards, and
// lock_configuration comes last because it freezes the rest. The settings belong to the whole
// engine, so one connection makes them for all its connections.
void apply_sandbox(duckdb::Connection& connection, const Staging& staging) {
  const std::string s = escape_path(staging.path());
  // With a staging folder /s/a the spill goes to /s/a/spill and file access is allowed below
  // /s/a/. The path stands inside quotes, hence the escaping above.
  const std::string sql = fmt::format(
      "SET temp_directory = '{0}/spill'; SET max_temp_directory_size = '1GiB'; "
      "SET allowed_directories = ['{0}/']; SET enable_external_access = false; SET lock_configuration = true;",
      s);
  if (auto err = run(connection, sql)) throw Error(*err).context("configure dataset sandbox");
}

std::string_view schema_statements() {
  // Built once and kept for the life of the program, so the returned view stays valid. The
  // sequences come first since the id defaults of the tables use them.
  static const std::string schema =
      fmt::format("{}{}{}{}", kInfoSchema, create_table(kCaptures), create_table(kRecordings), kEventsSchema);
  return schema;
}

void create_schema(const fs::path& path, duckdb::Connection& con, std::optional<std::uint64_t> max_bytes) {
  std::string id;
  try {
    id = sys::random_hex(16);
  } catch (const Error& e) {
    throw e.context("dataset id");
  }
  // The name is the file name without its extension: run1.duckdb is called run1.
  const std::string name = utf8::lossy(path.stem().string());
  // One transaction holds the tables and the info row, so a file can't be left with tables but no
  // row. On an error it is not rolled back here; the caller drops the connection and removes the
  // file.
  if (auto err = run(con, "BEGIN TRANSACTION")) throw Error(*err);
  const std::uint64_t created = wall_ms_now();
  if (auto err = run(con, std::string(schema_statements()))) throw Error(*err);
  auto insert = con.Prepare(
      "INSERT INTO dataset_info (singleton, schema_version, dataset_id, name, created_ms, generator, max_bytes) "
      "VALUES (1, ?, ?, ?, ?, ?, ?)");
  if (insert->HasError()) throw Error(insert->GetError());
  duckdb::vector<duckdb::Value> values{duckdb::Value::UINTEGER(kSchemaVersion), duckdb::Value(id),
                                       duckdb::Value(name), duckdb::Value::UBIGINT(created),
                                       duckdb::Value(std::string(kGenerator)),
                                       duckdb::Value::UBIGINT(max_bytes.value_or(kDefaultMaxBytes))};
  // The false asks for the complete result instead of a stream, so an error is known as soon as
  // the call returns.
  auto result = insert->Execute(values, false);
  if (result->HasError()) throw Error(result->GetError());
  // The checkpoint follows the commit because it can't run with uncommitted changes. It moves the
  // new schema from the write-ahead log into the file.
  if (auto err = run(con, "COMMIT; CHECKPOINT;")) throw Error(*err);
}

// A dataset written by a newer version keeps its own refusal through the
// opens, which call anything else "not a dataset".
inline constexpr ErrorCode newer_schema_code{"dataset.newer_schema"};

DatasetInfo read_info(duckdb::Connection& con) {
  auto result = con.Query("SELECT schema_version, dataset_id, name, created_ms, max_bytes FROM dataset_info WHERE singleton = 1");
  if (result->HasError()) throw Error(result->GetError());
  if (result->RowCount() != 1) throw Error("dataset_info has no row");
  const auto& types = result->types;
  using duckdb::LogicalTypeId;
  // Checked before any value is read, so a table from another program that happens to have this
  // name is refused instead of being converted.
  if (types[0].id() != LogicalTypeId::UINTEGER || types[1].id() != LogicalTypeId::VARCHAR ||
      types[2].id() != LogicalTypeId::VARCHAR || types[3].id() != LogicalTypeId::UBIGINT ||
      types[4].id() != LogicalTypeId::UBIGINT) {
    throw Error("dataset_info has columns of other types");
  }
  for (duckdb::idx_t c = 0; c < 5; ++c) {
    if (result->GetValue(c, 0).IsNull()) throw Error("dataset_info has an empty column");
  }
  DatasetInfo info;
  info.schema_version = result->GetValue(0, 0).GetValue<std::uint32_t>();
  info.dataset_id = result->GetValue(1, 0).GetValue<std::string>();
  info.name = result->GetValue(2, 0).GetValue<std::string>();
  info.created_ms = result->GetValue(3, 0).GetValue<std::uint64_t>();
  info.max_bytes = result->GetValue(4, 0).GetValue<std::uint64_t>();
  // Only a higher version is refused; the same or an older one is accepted. The special code lets
  // read_info_checked pass this message on unchanged.
  if (info.schema_version > kSchemaVersion) {
    throw Error(newer_schema_code, fmt::format("dataset schema version {} is newer than this Rudivedava", info.schema_version));
  }
  return info;
}

std::uint64_t count_rows(duckdb::Connection& con, std::string_view table) {
  // The name goes into the statement without quotes or escaping, so it must be a fixed table name
  // and not text from a request.
  auto result = con.Query(fmt::format("SELECT count(*) FROM {}", table));
  if (result->HasError()) throw Error(result->GetError());
  return result->GetValue(0, 0).GetValue<std::uint64_t>();
}

namespace {

// Reads the info as the opens do: a newer schema keeps its own message,
// anything else means the file is not a dataset.
DatasetInfo read_info_checked(duckdb::Connection& con, const fs::path& path) {
  try {
    return read_info(con);
  } catch (const Error& e) {
    if (e.has(newer_schema_code)) throw;
    throw Error(not_dataset(path));
  }
}

// A file locked by another process fails in the constructor, and describe_error turns that into
// the hint about --session.
std::unique_ptr<duckdb::DuckDB> open_engine(const fs::path& path, Access access) {
  auto config = configure(access);
  try {
    return std::make_unique<duckdb::DuckDB>(path.string(), config.get());
  } catch (const std::exception& e) {
    throw describe_error(engine_text(e), path, Operation::opening);
  }
}

}  // namespace

Dataset::Dataset(storage::Ledgers& ledgers, fs::path path, std::shared_ptr<Engine> engine, Access access)
    : ledgers_(ledgers),
      path_(std::move(path)),
      path_text_(utf8::lossy(path_.string())),
      read_only_(access == Access::read_only),
      engine_(std::move(engine)) {
  connection_ = std::make_unique<duckdb::Connection>(*engine_->database);
  track_writes(*connection_, engine_->revision);
}

Dataset::~Dataset() {
  // Prepared statements go before the connection they were made on, and the connection before this
  // object's share of the engine. The engine itself ends with its last holder.
  capture_inserts_.clear();
  recording_inserts_.clear();
  connection_.reset();
}

std::unique_ptr<Dataset> Dataset::open(storage::Ledgers& ledgers, const fs::path& requested, OpenMode mode, std::optional<std::uint64_t> max_bytes) {
  {
    // The ledger is open only within this block and is released before the slower work below. A
    // refused path leaves nothing created.
    storage::Locked ledger = storage::open_ledger(ledgers, private_state_dir());
    storage::namespace_::guard_output(ledger.entries(), requested);
  }
  const fs::path path = check_path(requested, mode == OpenMode::open ? Folder::must_exist : Folder::create);
  // Claimed before the file is looked at, so no other owner in this process can come between the
  // look and the open. The claim's destructor gives it back if a later step throws.
  PathClaim claim = PathClaim::claim(path);
  struct stat st{};
  bool exists = true;
  if (::stat(path.c_str(), &st) != 0) {
    // Only "no such file" counts as absent. Treating another error, such as a denied folder, as
    // absent would lead to an attempt to create the file.
    if (errno != ENOENT) {
      throw Error::os(errno).context(fmt::format("dataset file {} cannot be inspected", path.string()));
    }
    exists = false;
  }
  if (mode == OpenMode::open && !exists) throw Error(fmt::format("dataset file {} does not exist", file_of(path)));
  const std::string exists_message =
      fmt::format("dataset {} already exists; use --existing or choose a new name", file_of(path));
  if (mode == OpenMode::create && exists) throw Error(exists_message);
  if (exists) {
    if (::stat(path.c_str(), &st) != 0) throw Error::os(errno);
    if (st.st_size == 0) throw Error(not_dataset(path));
    // A first look in read-only mode, so a DuckDB file of another program is refused without being
    // written. This engine and its connection end with the block, before the file is opened for
    // writing.
    auto check = open_engine(path, Access::read_only);
    duckdb::Connection con(*check);
    read_info_checked(con, path);
  } else {
    // A trial creation: it reports an unwritable folder plainly, and O_EXCL catches a file that
    // appeared since the check. The empty file is then removed so that the engine creates its own,
    // which EngineFiles makes private; an existing file would keep its mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) throw Error(exists_message);
      throw Error(fmt::format("cannot create dataset {}: {}", path.string(), std::strerror(errno)));
    }
    ::close(fd);
    if (::unlink(path.c_str()) != 0) throw Error::os(errno);
  }
  // The claim moves into the engine, so the path stays claimed for as long as anyone holds the
  // engine and not merely until this function returns.
  auto engine = std::make_shared<Engine>(std::move(claim), open_staging());
  engine->database = open_engine(path, Access::read_write);
  std::unique_ptr<Dataset> dataset(new Dataset(ledgers, path, engine, Access::read_write));
  // Gives up the local share, so the dataset alone decides how long the engine lives.
  engine.reset();
  // Applied before any dataset statement runs on this engine, schema creation included.
  apply_sandbox(*dataset->connection_, *dataset->engine_->staging);
  if (!exists) {
    try {
      create_schema(path, *dataset->connection_, max_bytes);
    } catch (const Error& e) {
      // Nothing half-made stays: the file and its log go with the connection.
      Engine* held = dataset->engine_.get();
      // The connection and the database close before the files are removed, so the engine can't
      // write to them again. The Engine object and its claim stay until the dataset goes, so no
      // other owner in this process can open the path during the removal.
      dataset->connection_.reset();
      held->database.reset();
      ::unlink(path.c_str());
      ::unlink((path.string() + ".wal").c_str());
      throw Error(e).context(fmt::format("create dataset {}", file_of(path)));
    }
  } else if (max_bytes) {
    // A limit given for an existing dataset is stored in the file and applies to later opens too;
    // without one the stored limit stays.
    auto update = dataset->connection_->Prepare("UPDATE dataset_info SET max_bytes = ? WHERE singleton = 1");
    if (update->HasError()) throw describe_error(update->GetError(), path, Operation::opening);
    duckdb::vector<duckdb::Value> values{duckdb::Value::UBIGINT(*max_bytes)};
    auto result = update->Execute(values, false);
    if (result->HasError()) throw describe_error(result->GetError(), path, Operation::opening);
  }
  // Comes after the limit is written, because it reads the info row that record_saved later checks
  // against.
  dataset->load_state();
  // load_state counted the events without this one; record_event adds it to the counter.
  dataset->record_event("dataset_opened", std::nullopt, std::nullopt, file_of(path), {});
  return dataset;
}

// Unlike open(), it creates no folder or file and records no opening event, so the catalogue is
// only read. The path is still claimed, so the same process can't also hold it for writing.
std::unique_ptr<Dataset> Dataset::open_read_only(storage::Ledgers& ledgers, const fs::path& requested) {
  const fs::path path = check_path(requested, Folder::must_exist);
  PathClaim claim = PathClaim::claim(path);
  struct stat st{};
  // A folder or a device under this name gets the same answer as a missing file.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw Error(fmt::format("dataset file {} does not exist", file_of(path)));
  }
  if (::stat(path.c_str(), &st) != 0) throw Error::os(errno);
  if (st.st_size == 0) throw Error(not_dataset(path));
  auto engine = std::make_shared<Engine>(std::move(claim), open_staging());
  engine->database = open_engine(path, Access::read_only);
  std::unique_ptr<Dataset> dataset(new Dataset(ledgers, path, engine, Access::read_only));
  engine.reset();
  apply_sandbox(*dataset->connection_, *dataset->engine_->staging);
  dataset->load_state();
  return dataset;
}

// The one place where the counters are read from the tables. Later writes adjust them in memory,
// so status() needs no query.
void Dataset::load_state() {
  info_ = read_info_checked(*connection_, path_);
  auto fail = [](const std::string& text) { throw Error(text); };
  captures_ = count_rows(*connection_, "captures");
  recordings_ = count_rows(*connection_, "recordings");
  events_ = count_rows(*connection_, "events");
  // A recording counts with both its start and its end. A capture at 500 and a recording from 100
  // to 900 give a range of 100 to 900.
  auto range = connection_->Query(
      "SELECT min(t), max(t) FROM (SELECT wall_ms AS t FROM captures UNION ALL SELECT start_ms FROM recordings "
      "UNION ALL SELECT end_ms FROM recordings)");
  if (range->HasError()) fail(range->GetError());
  first_ms_ = optional_u64(range->GetValue(0, 0));
  last_ms_ = optional_u64(range->GetValue(1, 0));
  // Captures are ranked by wall_ms and recordings by end_ms, the moment a recording was finished.
  auto newest = connection_->Query(
      "SELECT path FROM (SELECT path, wall_ms AS t FROM captures UNION ALL SELECT path, end_ms FROM recordings) "
      "ORDER BY t DESC LIMIT 1");
  if (newest->HasError()) fail(newest->GetError());
  // Cleared first, so a dataset without files reports no last path.
  last_saved_.reset();
  if (newest->RowCount() == 1) last_saved_ = newest->GetValue(0, 0).GetValue<std::string>();
  bytes_ = size();
}

// Copies counters kept in memory and asks the engine nothing. The slot adds its token, missed
// files and last error afterwards.
DatasetStatus Dataset::status() const {
  DatasetStatus s;
  s.path = path_text();
  s.dataset_id = dataset_id();
  s.name = name();
  s.created_ms = created_ms();
  s.captures = captures_;
  s.recordings = recordings_;
  s.events = events_;
  s.bytes = bytes_;
  s.max_bytes = max_bytes();
  s.first_ms = first_ms_;
  s.last_ms = last_ms_;
  s.last_saved = last_saved_;
  return s;
}

// Recent writes stay in the .wal file until a checkpoint, so the main file alone would show too
// little.
std::uint64_t Dataset::size() const { return size_of(path_) + size_of(path_.string() + ".wal"); }

std::uint64_t Dataset::record_event(std::string_view kind, const std::optional<std::string>& camera_id,
                                    const std::optional<std::string>& source_id, std::string_view text,
                                    const context::Context& context) {
  const CatalogueRevision::Appending appending(*engine_->revision);
  auto statement = connection_->Prepare(
      "INSERT INTO events (wall_ms, kind, camera_id, source_id, text, context) VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
  if (statement->HasError()) throw describe_error(statement->GetError(), path_, Operation::inserting);
  duckdb::vector<duckdb::Value> values{duckdb::Value::UBIGINT(wall_ms_now()), duckdb::Value(std::string(kind)),
                                       text_or_null(camera_id), text_or_null(source_id),
                                       duckdb::Value(std::string(text)), text_or_null(context_text(context))};
  auto result = statement->Execute(values, false);
  if (result->HasError()) throw describe_error(result->GetError(), path_, Operation::inserting);
  // The cast holds because the statement was executed without streaming, so the result is
  // materialized.
  auto& rows = result->Cast<duckdb::MaterializedQueryResult>();
  if (rows.RowCount() != 1) throw describe_error("the insert returned no row", path_, Operation::inserting);
  const std::uint64_t id = rows.GetValue(0, 0).GetValue<std::uint64_t>();
  // Raised only once the engine has returned the new id, so a failed insert leaves the counter
  // alone.
  ++events_;
  return id;
}

// A range of 100 to 200 and a time of 250 give 100 to 250. With no range yet, both ends become the
// given time.
void Dataset::widen(std::uint64_t ms) {
  first_ms_ = first_ms_ ? std::min(*first_ms_, ms) : ms;
  last_ms_ = last_ms_ ? std::max(*last_ms_, ms) : ms;
}

// Adds a batch completely or not at all and returns how many rows are new. The size limit and the
// free-space floor are checked before the transaction starts, so a refusal there writes nothing.
std::uint64_t Dataset::record_saved(const std::optional<SavedCamera>& given, const std::vector<SavedFile>& files) {
  if (files.empty()) return 0;
  bytes_ = size();
  const std::string file = file_of(path_);
  // The limit is compared with the size before the batch, so the batch that crosses it is still
  // written and the next one is refused.
  if (bytes_ >= info_.max_bytes) {
    throw Error(fmt::format(
        "Storage full: dataset {} reached its {} byte limit; open a new dataset or raise --max-bytes", file,
        info_.max_bytes));
  }
  std::optional<std::uint64_t> available;
  // A disk_ function, when set, answers in place of statvfs. If neither gives an answer, available
  // stays empty and the floor check is skipped.
  if (disk_) {
    if (auto space = disk_(path_.parent_path())) available = space->available;
  } else {
    struct statvfs vfs{};
    if (::statvfs(path_.parent_path().c_str(), &vfs) == 0) {
      // Blocks open to ordinary users times the block size: 1000 blocks of 4096 bytes are
      // 4,096,000 bytes. Both are widened first so the product is computed in 64 bits.
      available = static_cast<std::uint64_t>(vfs.f_frsize) * static_cast<std::uint64_t>(vfs.f_bavail);
    }
  }
  if (available && *available < storage::free_space::kFloor) {
    throw Error(storage::free_space::refusal(storage::free_space::DatasetWrite{file}));
  }
  SavedCamera camera = given.value_or(SavedCamera{});
  if (!given) {
    // The camera_id column is NOT NULL, so a batch without a camera needs some id.
    camera.id = "unknown";
    camera.source.reset();
  }
  const std::string transport = given ? std::string(camera.transport.word()) : std::string();
  // Files already catalogued are skipped, never changed: the batch only adds rows.
  const CatalogueRevision::Appending appending(*engine_->revision);
  if (auto err = run(*connection_, "BEGIN TRANSACTION")) throw describe_error(*err, path_, Operation::inserting);
  std::uint64_t added_captures = 0;
  std::uint64_t added_recordings = 0;
  std::optional<std::pair<std::string, std::uint64_t>> newest;
  // Rolls back before it throws, so the connection is ready for the next write. It does not
  // return, which the code after each call relies on.
  auto fail = [&](const std::string& text) {
    run(*connection_, "ROLLBACK");
    throw Error(text).context(fmt::format("catalog saved files in {}", file));
  };
  auto row_of = [&](const SavedFile& f) {
    return Row{.file = f,
               .camera = camera,
               .transport = transport,
               .capture = std::get_if<SavedCapture>(&f.kind),
               .recording = std::get_if<SavedRecording>(&f.kind)};
  };
  // A file repeated in the batch counts once, as its first occurrence; one
  // already in the dataset adds nothing.
  using Key = std::pair<std::string, std::uint64_t>;
  // Each key maps to the index of its first file, with the same two parts as the table's UNIQUE
  // key. Files a at 10, b at 11 and a at 10 again leave rows 0 and 1. Without this step a repeat
  // within the batch would break the constraint.
  std::map<Key, std::size_t> capture_keys, recording_keys;
  std::vector<std::size_t> capture_rows, recording_rows;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SavedFile& f = files[i];
    if (const auto* r = std::get_if<SavedRecording>(&f.kind)) {
      if (recording_keys.emplace(Key{f.path, r->started_ms}, i).second) recording_rows.push_back(i);
    } else if (capture_keys.emplace(Key{f.path, f.wall_ms}, i).second) {
      capture_rows.push_back(i);
    }
  }
  // Marks by position which files became new rows; the last saved path is chosen from these.
  std::vector<bool> added(files.size(), false);
  // The common batch holds only new files: it goes straight through the
  // appender, whose unique index refuses a file already catalogued.
  auto append = [&](const std::vector<std::size_t>& rows, const CatalogueTable& table) {
    if (rows.empty()) return;
    duckdb::Appender appender(*connection_, std::string(table.name));
    // Naming the columns lets the engine fill the others from their defaults: the id from its
    // sequence and the older transfer fields with NULL.
    appender.ClearColumns();
    const std::vector<std::string_view> columns = set_columns(table);
    for (std::string_view name : columns) appender.AddColumn(std::string(name));
    duckdb::vector<duckdb::Value> values;
    values.reserve(columns.size());
    for (std::size_t k : rows) {
      // The whole row is built first: a value the engine refuses leaves no
      // half row behind.
      values.clear();
      add_values(table, row_of(files[k]), values);
      appender.BeginRow();
      for (const duckdb::Value& v : values) appender.Append(v);
      appender.EndRow();
    }
    // Close sends the buffered rows, so a file already catalogued may be noticed only here. For
    // that reason the flags and the count are set afterwards.
    appender.Close();
    for (std::size_t k : rows) added[k] = true;
    (&table == &kCaptures ? added_captures : added_recordings) += rows.size();
  };
  // A batch that repeats a catalogued file goes in again through INSERT
  // statements that skip it.
  auto insert = [&](const std::vector<std::size_t>& rows, const CatalogueTable& table) {
    const bool captures = &table == &kCaptures;
    const std::map<Key, std::size_t>& keys = captures ? capture_keys : recording_keys;
    const std::size_t width = set_columns(table).size();
    for (std::size_t at = 0; at < rows.size(); at += kRowsPerStatement) {
      const std::size_t n = std::min(kRowsPerStatement, rows.size() - at);
      // Statements are kept by row count, because the number of placeholders is part of the text.
      // The destructor frees them before the connection.
      auto& cache = captures ? capture_inserts_ : recording_inserts_;
      auto& statement = cache[n];
      if (!statement) {
        statement = connection_->Prepare(insert_statement(table, n));
        if (statement->HasError()) {
          std::string text = statement->GetError();
          // An entry that failed to prepare is emptied, or the next batch of this size would find
          // it and try to run it. The text is copied out first because the statement owns it.
          statement.reset();
          fail(text);
        }
      }
      duckdb::vector<duckdb::Value> values;
      values.reserve(n * width);
      for (std::size_t k = at; k < at + n; ++k) add_values(table, row_of(files[rows[k]]), values);
      auto result = statement->Execute(values, false);
      if (result->HasError()) fail(result->GetError());
      auto& returned = result->Cast<duckdb::MaterializedQueryResult>();
      // RETURNING lists only rows that were really inserted. Their keys lead back to the files,
      // and a skipped file simply does not appear.
      for (duckdb::idx_t r = 0; r < returned.RowCount(); ++r) {
        auto it = keys.find(Key{returned.GetValue(0, r).GetValue<std::string>(),
                                returned.GetValue(1, r).GetValue<std::uint64_t>()});
        if (it == keys.end()) continue;
        added[it->second] = true;
        ++(captures ? added_captures : added_recordings);
      }
    }
  };
  try {
    bool appended = false;
    try {
      append(capture_rows, kCaptures);
      append(recording_rows, kRecordings);
      appended = true;
    } catch (const std::exception& e) {
      // Only a broken constraint leads to the slower second route, since it can mean a file that
      // is already catalogued. Any other failure goes to the outer handler and ends the batch.
      if (duckdb::ErrorData(e).Type() != duckdb::ExceptionType::CONSTRAINT) throw;
    }
    if (!appended) {
      // The failed append has spoiled the transaction, and the captures may have gone in before
      // the recordings failed. Everything is undone and the flags and counts start again from
      // zero; otherwise those captures would be counted twice.
      run(*connection_, "ROLLBACK");
      std::fill(added.begin(), added.end(), false);
      added_captures = added_recordings = 0;
      if (auto err = run(*connection_, "BEGIN TRANSACTION")) throw describe_error(*err, path_, Operation::inserting);
      insert(capture_rows, kCaptures);
      insert(recording_rows, kRecordings);
    }
  } catch (const Error&) {
    // The fail helper has already rolled back, so its error is only passed on.
    throw;
  } catch (const std::exception& e) {
    // Values the engine refuses while they are built (text that is not
    // UTF-8) fail the batch like a failed insert.
    fail(engine_text(e));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The last new file in batch order wins, not the one with the latest time. With flags true,
    // true, false the second file is taken.
    if (added[i]) newest = {files[i].path, files[i].wall_ms};
  }
  // Nothing of the batch shows in the counters until this succeeds, so a failed commit leaves
  // status() as it was.
  if (auto err = run(*connection_, "COMMIT")) {
    run(*connection_, "ROLLBACK");
    throw describe_error(*err, path_, Operation::inserting);
  }
  captures_ += added_captures;
  recordings_ += added_recordings;
  if (newest) {
    last_saved_ = newest->first;
    widen(newest->second);
  }
  // Recordings also widen the range by their start, as load_state does. One that was already
  // catalogued changes nothing, since its start lies in the range already.
  for (const SavedFile& f : files) {
    if (const auto* r = std::get_if<SavedRecording>(&f.kind)) widen(r->started_ms);
  }
  // Measured again so that status() includes what this batch added.
  bytes_ = size();
  // Files that were repeated or already catalogued are not counted: a batch of three with one
  // known file gives 2.
  return added_captures + added_recordings;
}

}  // namespace rudivedava::dataset::db
