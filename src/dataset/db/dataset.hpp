#pragma once
// One open dataset: a DuckDB file cataloguing a session's saved captures,
// recordings and events, opened under fixed engine limits and a sandbox
// that reaches no file but its own staging folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <duckdb.hpp>

#include "context/context.hpp"
#include "dataset/command.hpp"
#include "dataset/db/revision.hpp"
#include "dataset/db/staging.hpp"
#include "dataset/saved.hpp"
#include "dataset/status.hpp"
#include "error/error.hpp"
#include "storage/host.hpp"
#include "storage/manager.hpp"
#include "storage/namespaces.hpp"

namespace rudivedava::dataset::db {

inline constexpr std::uint32_t kSchemaVersion = 1;
inline constexpr std::uint64_t kDefaultMaxBytes = 8'589'934'592ULL;  // 8 GiB
inline constexpr std::string_view kGenerator = "rudivedava 0.5.0";

struct DatasetInfo {
  std::uint32_t schema_version = 0;
  std::string dataset_id;
  std::string name;
  std::uint64_t created_ms = 0;
  std::uint64_t max_bytes = 0;
};

// A path in the process-wide set of open dataset paths; one file is open at
// most once per process. Move-only; dropping it frees the path.
class PathClaim {
 public:
  static PathClaim claim(const std::filesystem::path& path);
  PathClaim(PathClaim&& other) noexcept : path_(std::move(other.path_)), held_(other.held_) { other.held_ = false; }
  PathClaim& operator=(PathClaim&&) = delete;
  PathClaim(const PathClaim&) = delete;
  ~PathClaim();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PathClaim(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
  std::filesystem::path path_;
  bool held_ = false;
};

// Whether a missing dataset folder is created (with its parents) or refused.
enum class Folder : std::uint8_t { must_exist, create };

// The canonical path of a dataset file: absolute, ".duckdb" in any case,
// its folder present (created with its parents when allowed).
std::filesystem::path check_path(const std::filesystem::path& path, Folder folder);

// A statement the engine stopped on an interrupt: the query's watchdog or
// a closing dataset.
inline constexpr ErrorCode interrupted_code{"dataset.interrupted"};

// The engine ran out of a limit it was given: its memory, or the spill
// space of its temporary folder.
struct OutOfMemory {
  static constexpr ErrorCode code{"dataset.out_of_memory"};
  bool temporary_space = false;
};
// Which limit an engine error says was reached; none for any other error.
std::optional<OutOfMemory> out_of_memory(std::string_view engine_text);

// What a dataset's engine may hold in memory, as set and as people read it.
inline constexpr std::string_view kEngineMemory = "256MB";
inline constexpr std::string_view kEngineMemoryShown = "256 MB";
// What narrows a query that ran out of memory.
inline constexpr std::string_view kNarrowStatement =
    "narrow the statement: fewer columns, a WHERE filter, or an aggregate instead of every row";

// What the dataset was doing when its engine failed: it chooses what the
// message advises, and its word names it ("open", "insert", "read",
// "checkpoint", "query", "export").
enum class Operation : std::uint8_t { opening, inserting, reading, checkpointing, querying, exporting };
std::string_view word(Operation operation);

// An engine error met during `operation` as the dataset's message; the
// engine's interrupt carries interrupted_code, running out of memory
// OutOfMemory.
Error describe_error(std::string_view engine_text, const std::filesystem::path& path, Operation operation);

// Text for the inside of a single-quoted SQL literal: invalid UTF-8
// replaced, "\\" as "/", "'" doubled.
std::string escape_path(const std::filesystem::path& path);

// A context as stored: compact JSON, keys in byte order; none when empty.
std::optional<std::string> context_text(const context::Context& context);

enum class Access : std::uint8_t { read_write, read_only };

// The engine configuration of every dataset connection.
std::unique_ptr<duckdb::DBConfig> configure(Access access);

// Where the engine's writes to one file go instead of a plain file, so that
// each byte can be charged as it is written. Called from the engine's
// threads, one call at a time.
class WriteSink {
 public:
  virtual ~WriteSink() = default;
  // Takes all of `data` or throws; a throw fails the engine's statement.
  virtual void write(std::string_view data) = 0;
  // The engine synced or closed the file: nothing may stay held back.
  virtual void flush() = 0;
};

class EngineFiles;
struct Route;

// While it lives, the engine behind `connection` (a dataset connection)
// opens `path` for writing as `sink`, and nothing is created at the path.
// A handle the engine still holds afterwards refuses its writes.
class RoutedFile {
 public:
  RoutedFile(duckdb::Connection& connection, const std::filesystem::path& path, WriteSink& sink);
  ~RoutedFile();
  RoutedFile(const RoutedFile&) = delete;
  RoutedFile& operator=(const RoutedFile&) = delete;
  // Whether the engine opened the path through the route.
  bool opened() const;

 private:
  EngineFiles* files_;
  std::string path_;
  std::shared_ptr<Route> route_;
};

// Spill folder, allowed directory, no external access, locked settings.
void apply_sandbox(duckdb::Connection& connection, const Staging& staging);
// The statements that create a new dataset's tables and sequences, as one
// batch; the model snapshot makes its approved copy of the tables with them.
std::string_view schema_statements();
void create_schema(const std::filesystem::path& path, duckdb::Connection& connection,
                   std::optional<std::uint64_t> max_bytes);
DatasetInfo read_info(duckdb::Connection& connection);
std::uint64_t count_rows(duckdb::Connection& connection, std::string_view table);

// The engine handle and what must outlive it. Readers on other threads hold
// it too, so the path stays claimed until the last of them lets go.
struct Engine {
  Engine(PathClaim c, std::shared_ptr<Staging> s) : claim(std::move(c)), staging(std::move(s)) {}
  PathClaim claim;
  std::shared_ptr<Staging> staging;
  // What the dataset's own connection has changed since the file opened.
  std::shared_ptr<CatalogueRevision> revision = std::make_shared<CatalogueRevision>();
  std::unique_ptr<duckdb::DuckDB> database;
  ~Engine() { database.reset(); }  // the file closes before the claim goes
};

class Dataset {
 public:
  // Both check and admit the file through the `ledgers` of the process
  // that opens it, which outlive the dataset and its readers.
  static std::unique_ptr<Dataset> open(storage::Ledgers& ledgers, const std::filesystem::path& path, OpenMode mode,
                                       std::optional<std::uint64_t> max_bytes);
  static std::unique_ptr<Dataset> open_read_only(storage::Ledgers& ledgers, const std::filesystem::path& path);
  ~Dataset();
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  // The database file plus its ".wal"; a file that cannot be examined counts 0.
  std::uint64_t size() const;
  std::uint64_t record_event(std::string_view kind, const std::optional<std::string>& camera_id,
                             const std::optional<std::string>& source_id, std::string_view text,
                             const context::Context& context);
  // One transaction for the batch; files already catalogued add nothing.
  std::uint64_t record_saved(const std::optional<SavedCamera>& camera, const std::vector<SavedFile>& files);

  // Replaces statvfs for the free-space check (tests give a fake disk).
  void set_disk_probe(storage::DiskProbe probe) { disk_ = std::move(probe); }

  duckdb::Connection& connection() { return *connection_; }
  const std::shared_ptr<Engine>& engine() const { return engine_; }
  const std::filesystem::path& path() const { return path_; }
  storage::Ledgers& ledgers() const { return ledgers_; }
  const std::string& path_text() const { return path_text_; }
  bool read_only() const { return read_only_; }
  const std::string& dataset_id() const { return info_.dataset_id; }
  const std::string& name() const { return info_.name; }
  std::uint64_t created_ms() const { return info_.created_ms; }
  std::uint64_t max_bytes() const { return info_.max_bytes; }
  // The file's own status fields; the slot adds its token and counters.
  DatasetStatus status() const;
  std::uint64_t captures() const { return captures_; }
  std::uint64_t recordings() const { return recordings_; }
  std::uint64_t events() const { return events_; }
  std::optional<std::uint64_t> first_ms() const { return first_ms_; }
  std::optional<std::uint64_t> last_ms() const { return last_ms_; }
  const std::optional<std::string>& last_saved() const { return last_saved_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  Dataset(storage::Ledgers& ledgers, std::filesystem::path path, std::shared_ptr<Engine> engine, Access access);
  void load_state();
  void widen(std::uint64_t ms);

  storage::Ledgers& ledgers_;
  std::filesystem::path path_;
  std::string path_text_;
  bool read_only_ = false;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<duckdb::Connection> connection_;
  // Catalogue inserts by their number of rows.
  std::map<std::size_t, std::unique_ptr<duckdb::PreparedStatement>> capture_inserts_;
  std::map<std::size_t, std::unique_ptr<duckdb::PreparedStatement>> recording_inserts_;
  storage::DiskProbe disk_;
  DatasetInfo info_;
  std::uint64_t captures_ = 0;
  std::uint64_t recordings_ = 0;
  std::uint64_t events_ = 0;
  std::optional<std::uint64_t> first_ms_;
  std::optional<std::uint64_t> last_ms_;
  std::optional<std::string> last_saved_;
  std::uint64_t bytes_ = 0;
};

// Milliseconds since the Unix epoch: 0 before it, the largest value on overflow.
std::uint64_t wall_ms_now();

}  // namespace rudivedava::dataset::db
