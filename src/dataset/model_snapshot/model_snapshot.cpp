#include "dataset/model_snapshot/model_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "dataset/command.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/query/query.hpp"
#include "error/error.hpp"
#include "sys/fd.hpp"

namespace rudivedava::dataset::model_snapshot {

namespace {

using snapshot::Clock;

constexpr std::string_view kOverBudget = "model dataset query exceeded its deadline";

std::string engine_text(const std::exception& e) { return duckdb::ErrorData(e).Message(); }

// The stop conditions as the model query words them, outside its watched phases.
void model_stop(const std::atomic<bool>& cancel, const snapshot::SnapshotSource& source, Clock::time_point deadline) {
  switch (snapshot::first_stop(cancel, source, deadline)) {
    case snapshot::Stop::none:
      return;
    case snapshot::Stop::cancelled:
      throw Error("model dataset query was cancelled");
    case snapshot::Stop::closed:
      throw Error(std::string(query::kCancelled));
    case snapshot::Stop::deadline:
      throw Error(std::string(kOverBudget));
  }
}

// The engine's options before it opens. DuckDB 1.4.4 takes the home folder
// only once a connection exists, and forgets a secret folder given here
// when it opens, so the hardening sets both again. The first two are the
// spill folder and its limit when the engine has one.
struct Option {
  const char* name;
  std::string_view value;
};
constexpr Option kOptions[] = {
    {"temp_directory", ""},
    {"max_temp_directory_size", "0B"},
    {"max_memory", kMemoryLimit},
    {"threads", "2"},
    {"autoinstall_known_extensions", "0"},
    {"autoload_known_extensions", "0"},
    {"allow_community_extensions", "false"},
    {"allow_unsigned_extensions", "false"},
    {"allow_persistent_secrets", "false"},
    {"allow_unredacted_secrets", "false"},
    {"secret_directory", kPrivateDirectory},
    {"extension_directory", kPrivateDirectory},
    {"http_proxy", "no-proxy.rudivedava.invalid"},
    {"http_proxy_username", ""},
    {"http_proxy_password", ""},
    {"username", ""},
    {"password", ""},
    {"enable_external_access", "true"},
};

Error timed_out(std::uint64_t ms) { return Error(fmt::format("dataset query timed out after {} ms", ms)); }

// The memory limit as people read it, and the spill limit as the engine
// reports it back.
constexpr std::string_view kMemoryShown = "32 MiB";
constexpr std::string_view kSpillReadBack = "1.0 GiB";

std::string shown_bytes(std::uint64_t bytes) {
  if (bytes >= 1'073'741'824 && bytes % 1'073'741'824 == 0) return fmt::format("{} GiB", bytes / 1'073'741'824);
  if (bytes >= 1'048'576 && bytes % 1'048'576 == 0) return fmt::format("{} MiB", bytes / 1'048'576);
  return fmt::format("{} bytes", bytes);
}

std::string ran_out(std::string_view limit, bool copying) {
  return copying ? fmt::format("model dataset query ran out of {} while copying the dataset; open a dataset with "
                               "fewer captures",
                               limit)
                 : fmt::format("model dataset query ran out of {}; {}", limit, db::kNarrowStatement);
}

std::string spill_limit(std::uint64_t bytes) {
  return fmt::format("its {} of temporary disk space", shown_bytes(bytes));
}

// What stopped the query, told with the limit's figure and what would fit;
// other errors pass unchanged. The copy takes the whole dataset, so only a
// smaller dataset narrows it; the statement can be narrowed itself.
Error explained(const Error& e, const ModelQueryLimits& limits, bool copying) {
  std::optional<db::OutOfMemory> exhausted = e.find<db::OutOfMemory>();
  if (!exhausted) exhausted = db::out_of_memory(e.message());
  if (exhausted) {
    return Error(ran_out(exhausted->temporary_space ? spill_limit(kSpillBytes)
                                                    : fmt::format("its {} memory limit", kMemoryShown),
                         copying));
  }
  if (e.has(snapshot::row_limit_code)) {
    return Error(fmt::format("the dataset's four tables hold more than the {} rows a model query copies; open a "
                             "dataset with fewer captures",
                             limits.max_rows))
        .context(snapshot::row_limit_code, e.message());
  }
  if (e.has(snapshot::transfer_limit_code)) {
    return Error(fmt::format("the dataset's rows take more than the {} a model query copies; open a dataset with "
                             "fewer captures",
                             shown_bytes(limits.max_transfer_bytes)))
        .context(snapshot::transfer_limit_code, e.message());
  }
  if (e.has(snapshot::batch_limit_code)) {
    return Error(fmt::format("one batch of the dataset's rows takes more than the {} a model query copies at once; "
                             "its notes, tags or paths are too long",
                             shown_bytes(limits.max_batch_bytes)))
        .context(snapshot::batch_limit_code, e.message());
  }
  return e;
}

// The engine's own folder inside the dataset's staging folder, private,
// removed with what the engine left in it; the staging folder stays while
// it does. The engine is given it through its open descriptor, so that its
// settings and file names, which the model can read, show no path of the
// person's home.
class SpillFolder {
 public:
  explicit SpillFolder(std::shared_ptr<db::Staging> staging)
      : staging_(std::move(staging)), path_(staging_->path() / ("model-" + db::staging_name())) {
    if (::mkdir(path_.c_str(), 0700) != 0) {
      throw Error::os(errno).context(fmt::format("create the model query's spill folder {}", path_.string()));
    }
    folder_ = sys::Fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string by_descriptor = fmt::format("/proc/self/fd/{}", folder_.get());
    engine_path_ = folder_ && ::access(by_descriptor.c_str(), W_OK) == 0 ? by_descriptor : path_.string();
  }
  SpillFolder(const SpillFolder&) = delete;
  SpillFolder& operator=(const SpillFolder&) = delete;
  ~SpillFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& engine_path() const { return engine_path_; }

 private:
  std::shared_ptr<db::Staging> staging_;
  std::filesystem::path path_;
  sys::Fd folder_;
  std::filesystem::path engine_path_;
};

// Keeps what the engine spills within its limit. DuckDB 1.4.4 lets spilled
// sorts and table data pass its own max_temp_directory_size, so the
// folder's disk use is measured every 20 ms and the engine is interrupted
// once it passes the limit; tripped() then tells the interrupt apart from
// the deadline's.
class SpillGuard {
 public:
  SpillGuard(snapshot::Watchdog& watchdog, std::filesystem::path folder, std::uint64_t limit,
             duckdb::Connection& connection)
      : folder_(std::move(folder)),
        limit_(limit),
        interrupt_(connection.context),
        watch_(watchdog, Clock::time_point::max(), std::chrono::milliseconds(20), [this] {
          if (used() <= limit_) return false;
          tripped_.store(true);
          interrupt_->Interrupt();
          return true;
        }) {}
  SpillGuard(const SpillGuard&) = delete;
  SpillGuard& operator=(const SpillGuard&) = delete;

  // Measured between polls too: what the copy left spilled stays there.
  bool tripped() {
    if (!tripped_.load() && used() > limit_) tripped_.store(true);
    return tripped_.load();
  }

 private:
  std::uint64_t used() const {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      struct stat st{};
      if (::lstat(entry.path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return total;
  }

  std::filesystem::path folder_;
  std::uint64_t limit_;
  query::Interrupt interrupt_;
  std::atomic<bool> tripped_{false};
  snapshot::Watchdog::Watch watch_;  // last: ended before the members it uses go
};

}  // namespace

namespace {

constexpr std::string_view kCompressedDatabase = "sanitized";

void use_compressed(duckdb::Connection& connection) {
  auto used = connection.Query(fmt::format("USE {}", kCompressedDatabase));
  if (used->HasError()) throw Error(used->GetError());
}

}  // namespace

PrivateEngine::PrivateEngine(const EngineHooks& hooks, std::optional<std::filesystem::path> spill,
                             std::size_t statement_connections, bool compressed)
    : spill_(std::move(spill)) {
  duckdb::DBConfig config;
  for (const Option& o : kOptions) {
    std::string value(o.value);
    if (spill_ && std::string_view(o.name) == "temp_directory") value = spill_->string();
    if (spill_ && std::string_view(o.name) == "max_temp_directory_size") value = std::string(kSpillLimit);
    try {
      config.SetOptionByName(o.name, duckdb::Value(value));
    } catch (const std::exception& e) {
      throw Error(engine_text(e));
    }
  }
  if (hooks.configure) hooks.configure(config);
  try {
    database_ = std::make_unique<duckdb::DuckDB>(":memory:", &config);
    connection_ = std::make_unique<duckdb::Connection>(*database_);
    statements_.resize(statement_connections);
    for (Statement& s : statements_) s.connection = std::make_unique<duckdb::Connection>(*database_);
    if (compressed) {
      auto made = connection_->Query(fmt::format("ATTACH ':memory:' AS {} (COMPRESS)", kCompressedDatabase));
      if (made->HasError()) throw Error(made->GetError());
      use_compressed(*connection_);
      for (Statement& s : statements_) use_compressed(*s.connection);
    }
  } catch (const Error& e) {
    throw Error(e).context("open private model snapshot engine");
  } catch (const std::exception& e) {
    throw Error(engine_text(e)).context("open private model snapshot engine");
  }
  if (hooks.opened) hooks.opened(*connection_);
}

PrivateEngine::~PrivateEngine() {
  statements_.clear();
  connection_.reset();
  database_.reset();
}

void PrivateEngine::harden() {
  try {
    // The home folder is each connection's own, and no connection can take
    // it once the configuration is locked.
    for (const Statement& s : statements_) {
      auto home = s.connection->Query(fmt::format("SET home_directory = '{}';", kPrivateDirectory));
      if (home->HasError()) throw Error(home->GetError());
    }
    auto batch = connection_->Query(hardening_batch());
    if (batch->HasError()) throw Error(batch->GetError());
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(engine_text(e));
  }
  verify(*connection_);
}

duckdb::Connection& PrivateEngine::statement_connection(std::size_t i) {
  Statement& s = statements_.at(i);
  if (!s.verified) {
    verify(*s.connection);
    s.verified = true;
  }
  return *s.connection;
}

void PrivateEngine::verify(duckdb::Connection& connection) const {
  try {
    auto check = connection.Prepare(verification_statement());
    if (check->HasError()) throw Error(check->GetError());
    duckdb::vector<duckdb::Value> expected = expected_settings();
    auto result = check->Execute(expected, false);
    if (result->HasError()) throw Error(result->GetError());
    auto& rows = result->Cast<duckdb::MaterializedQueryResult>();
    if (rows.RowCount() < 1) throw Error("the private engine's configuration check returned no row");
    const duckdb::Value held = rows.GetValue(0, 0);
    if (held.IsNull() || !held.GetValue<bool>()) throw Error("private model snapshot configuration was not enforced");
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(engine_text(e));
  }
}

duckdb::vector<duckdb::Value> PrivateEngine::expected_settings() const {
  // Switching external access off lets the engine reach its spill folder
  // only, which it then lists as its one allowed directory.
  duckdb::vector<duckdb::Value> reachable;
  if (spill_) reachable.push_back(duckdb::Value(spill_->string() + "/"));
  duckdb::vector<duckdb::Value> out{
      duckdb::Value(spill_ ? spill_->string() : std::string()),
      duckdb::Value(std::string(spill_ ? kSpillReadBack : "0 bytes")),
      duckdb::Value::LIST(duckdb::LogicalType::VARCHAR, std::move(reachable)),
  };
  for (int i = 0; i < 3; ++i) out.push_back(duckdb::Value(std::string(kPrivateDirectory)));
  return out;
}

const std::string& hardening_batch() {
  static const std::string text = [] {
    const std::string folder(kPrivateDirectory);
    const std::string statements[] = {
        "SET home_directory = '" + folder + "';",
        "SET secret_directory = '" + folder + "';",
        "SET allowed_paths = [];",
        "SET allowed_directories = [];",
        "SET http_proxy = '';",
        "SET http_proxy_username = '';",
        "SET http_proxy_password = '';",
        "SET username = '';",
        "SET password = '';",
        "SET enable_external_access = false;",
        "SET lock_configuration = true;",
    };
    std::string out;
    for (const auto& s : statements) out += "    " + s + "\n";
    return out;
  }();
  return text;
}

const std::string& verification_statement() {
  static const std::string text = [] {
    // DuckDB 1.4.4 reads username and password back as NULL.
    const char* conditions[] = {
        "current_setting('temp_directory') = ?",
        "current_setting('max_temp_directory_size') = ?",
        "current_setting('allowed_paths') = []::VARCHAR[]",
        "current_setting('allowed_directories') = ?",
        "NOT current_setting('enable_external_access')",
        "current_setting('lock_configuration')",
        "NOT current_setting('autoload_known_extensions')",
        "NOT current_setting('autoinstall_known_extensions')",
        "NOT current_setting('allow_community_extensions')",
        "NOT current_setting('allow_unsigned_extensions')",
        "NOT current_setting('allow_persistent_secrets')",
        "NOT current_setting('allow_unredacted_secrets')",
        "current_setting('http_proxy') = ''",
        "current_setting('http_proxy_username') = ''",
        "current_setting('http_proxy_password') = ''",
        "coalesce(current_setting('username'), '') = ''",
        "coalesce(current_setting('password'), '') = ''",
        "current_setting('secret_directory') = ?",
        "current_setting('home_directory') = ?",
        "current_setting('extension_directory') = ?",
    };
    std::string out = "SELECT ";
    bool first = true;
    for (const char* c : conditions) {
      if (!first) out += "\n            AND ";
      first = false;
      out += c;
    }
    return out;
  }();
  return text;
}

namespace {

// Statements run at once on one copy, as many as the engine's threads.
constexpr std::size_t kStatementConnections = 2;

// One private engine and the spill folder it may use; the engine goes
// first. Queries hold it while their statements run, so that a fresh copy
// made meanwhile never pulls it from under them. Its own connection
// brings the copy up to date; statements borrow one of the others.
struct Generation {
  // The transaction around a statement, prepared once for each statement
  // connection: parsed and planned for every query, it cost as much as the
  // checks of the statement itself. Used by the lease holder only.
  struct Transaction {
    duckdb::unique_ptr<duckdb::PreparedStatement> begin;
    duckdb::unique_ptr<duckdb::PreparedStatement> rollback;
  };
  std::optional<SpillFolder> spill;
  std::unique_ptr<PrivateEngine> engine;
  std::mutex lending;
  std::condition_variable returned;
  std::array<bool, kStatementConnections> lent{};
  std::array<Transaction, kStatementConnections> transactions;
  Generation() = default;
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;
  ~Generation() {
    transactions = {};
    engine.reset();
  }
};

constexpr std::string_view kBeginReadOnly = "BEGIN TRANSACTION READ ONLY";
constexpr std::string_view kRollback = "ROLLBACK";

// `sql` through the statement kept prepared in `kept`, prepared now when
// it is not yet; without a place to keep it, or when it cannot be
// prepared, run as it stands.
duckdb::unique_ptr<duckdb::QueryResult> run_kept(duckdb::Connection& connection,
                                                 duckdb::unique_ptr<duckdb::PreparedStatement>* kept,
                                                 std::string_view sql) {
  if (kept != nullptr && !*kept) {
    auto prepared = connection.Prepare(std::string(sql));
    if (!prepared->HasError()) *kept = std::move(prepared);
  }
  if (kept == nullptr || !*kept) return connection.Query(std::string(sql));
  duckdb::vector<duckdb::Value> none;
  return (*kept)->Execute(none, false);
}

// The tables rows are added to, with the key new rows take from their
// sequence, in copy order.
constexpr std::array<std::string_view, 3> kGrowingTables = {"captures", "recordings", "events"};

struct TableMark {
  std::uint64_t rows = 0;
  std::optional<std::uint64_t> max_id;  // none while the table is empty
};
using TableMarks = std::array<TableMark, kGrowingTables.size()>;

void execute(duckdb::Connection& connection, const std::string& sql) {
  auto result = connection.Query(sql);
  if (result->HasError()) throw Error(result->GetError());
}

// Each growing table's rows and highest key, as the connection sees them.
TableMarks marks_of(duckdb::Connection& connection) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kGrowingTables.size(); ++i) {
    sql += fmt::format("{}(SELECT count(*) FROM main.\"{}\"), (SELECT max(id) FROM main.\"{}\")", i ? ", " : "",
                       kGrowingTables[i], kGrowingTables[i]);
  }
  auto result = connection.Query(sql);
  if (result->HasError()) throw Error(result->GetError());
  TableMarks marks;
  for (std::size_t i = 0; i < kGrowingTables.size(); ++i) {
    marks[i].rows = result->GetValue(2 * i, 0).GetValue<std::uint64_t>();
    const duckdb::Value max = result->GetValue(2 * i + 1, 0);
    if (!max.IsNull()) marks[i].max_id = max.GetValue<std::uint64_t>();
  }
  return marks;
}

// The statement texts the engine's check has accepted. The check parses
// the text alone, with the locked configuration every engine of a copy
// shares, so a text it accepted once passes again: asking it again costs
// no second parse. At most 1 MiB of texts, all forgotten when the next
// would pass that.
class CheckedStatements {
 public:
  void check(const query::Context& context, std::string_view sql) {
    const std::string text(sql);
    {
      std::lock_guard lock(mutex_);
      if (accepted_.contains(text)) return;
    }
    query::check_statement(context, sql);
    std::lock_guard lock(mutex_);
    if (bytes_ + text.size() > kBytes) {
      accepted_.clear();
      bytes_ = 0;
    }
    if (accepted_.insert(text).second) bytes_ += text.size();
  }

 private:
  static constexpr std::size_t kBytes = 1'048'576;
  std::mutex mutex_;
  std::unordered_set<std::string> accepted_;
  std::size_t bytes_ = 0;
};

}  // namespace

struct SanitizedCopy::State {
  explicit State(EngineHooks h) : hooks(std::move(h)) {}

  // First: every call's watches have ended before it goes.
  snapshot::Watchdog watchdog;
  CheckedStatements checked;
  const EngineHooks hooks;
  // A copy made for one call alone runs that call's statement on the
  // engine's own connection, hardened and verified with it: no statement
  // runs beside it and no update follows, so it opens no others.
  bool one_call = false;
  std::timed_mutex mutex;

  // The rest is guarded by the mutex. The engine holding the copy, none
  // before the first copy and after a failed one.
  std::shared_ptr<Generation> generation;
  // What it was copied from and under which limits.
  std::shared_ptr<const db::CatalogueRevision> revision;
  std::string dataset_id;
  std::optional<std::string> slot_id;
  const db::Staging* staging = nullptr;
  snapshot::SnapshotLimits limits;
  snapshot::SnapshotReceipt receipt;
  // Read from the copy when first needed.
  std::optional<TableMarks> tables;
  // The copy holds the catalogue exactly as it was after this many
  // transactions of the dataset's connection, when that is known.
  std::optional<std::uint64_t> writes;
  // Every transaction begun before the rewrites counted this many is in the
  // copy, and any rewrite begun after counts beyond it: while the count
  // stays, rows were only added.
  std::optional<std::uint64_t> rewrites;

  bool made_from(const snapshot::SnapshotSource& source, const snapshot::SnapshotLimits& l) const {
    return generation && revision && revision == source.revision && dataset_id == source.dataset_id &&
           slot_id == source.slot_id && staging == source.staging.get() && limits.max_rows == l.max_rows &&
           limits.max_transfer_bytes == l.max_transfer_bytes && limits.max_batch_bytes == l.max_batch_bytes;
  }
  void forget() {
    generation.reset();
    revision.reset();
    writes.reset();
    rewrites.reset();
  }
};

SanitizedCopy::SanitizedCopy(EngineHooks hooks) : state_(std::make_unique<State>(std::move(hooks))) {}

SanitizedCopy::~SanitizedCopy() = default;

namespace {

using State = SanitizedCopy::State;

// What one call needs to bring the copy up to date and query it.
struct Call {
  const snapshot::SnapshotSource& source;
  const ModelQueryLimits& limits;
  snapshot::SnapshotLimits copy_limits;
  const std::atomic<bool>& cancel;
  Clock::time_point deadline;
  std::uint64_t spill_bytes;
  snapshot::Watchdog& watchdog;
};

// Ends the transactions a copy began, then gives its outcome as the model
// query words it: a stop condition first, then the spill limit, then the
// copy's own error.
void settle_copy(const Call& call, snapshot::Marker source_marker, snapshot::Marker private_marker,
                 const std::exception_ptr& failure, std::optional<SpillGuard>& guard) {
  if (private_marker != nullptr) (void)private_marker->Query("ROLLBACK");
  if (source_marker != nullptr) (void)source_marker->Query("ROLLBACK");
  snapshot::check_stop(call.cancel, call.source, call.deadline);
  if (guard && guard->tripped()) throw Error(ran_out(spill_limit(call.spill_bytes), true));
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const Error& e) {
      throw explained(e, call.limits, true);
    }
  }
}

// A fresh engine with a complete copy of the source.
void copy_afresh(State& state, const Call& call) {
  state.forget();
  const snapshot::SnapshotSource& source = call.source;
  auto generation = std::make_shared<Generation>();
  if (source.staging) generation->spill.emplace(source.staging);
  // A copy for one call is read once: compressing it would not pay.
  generation->engine = std::make_unique<PrivateEngine>(
      state.hooks, generation->spill ? std::optional(generation->spill->engine_path()) : std::nullopt,
      state.one_call ? 0 : kStatementConnections, !state.one_call);
  model_stop(call.cancel, source, call.deadline);
  duckdb::Connection& connection = generation->engine->connection();
  std::optional<SpillGuard> guard;
  if (generation->spill) guard.emplace(call.watchdog, generation->spill->path(), call.spill_bytes, connection);
  snapshot::with_source_watchdog(call.watchdog, source, connection, call.cancel, call.deadline,
                                 [&] { generation->engine->harden(); });

  // The copy takes its snapshot of the source after `before` and before
  // its first table is in; no transaction of the dataset's connection open
  // at `before` means every one begun earlier is in the snapshot.
  const db::CatalogueRevision* revision = source.revision.get();
  const std::optional<db::CatalogueRevision::Reading> before = revision ? revision->settled() : std::nullopt;
  bool exact = false;
  bool first = true;
  const snapshot::Hook taken = [&](std::string_view) {
    if (first && before) exact = revision->unchanged_since(*before);
    first = false;
  };
  snapshot::Marker source_marker = nullptr;
  snapshot::Marker private_marker = nullptr;
  std::exception_ptr failure;
  std::optional<snapshot::SnapshotReceipt> receipt;
  try {
    receipt = snapshot::copy_source_into_with_hook(source, connection, call.cancel, call.deadline, call.copy_limits,
                                                   source_marker, private_marker, taken);
  } catch (...) {
    failure = std::current_exception();
  }
  settle_copy(call, source_marker, private_marker, failure, guard);

  state.generation = std::move(generation);
  state.revision = source.revision;
  state.dataset_id = source.dataset_id;
  state.slot_id = source.slot_id;
  state.staging = source.staging.get();
  state.limits = call.copy_limits;
  state.receipt = std::move(*receipt);
  state.tables.reset();
  if (before) state.rewrites = before->counts.rewrites;
  if (exact) state.writes = before->counts.writes;
}

// Appends what the source gained since the copy, in one private
// transaction. False when rows may have changed or gone since, or a new
// row took a key below the copy's highest: only a fresh copy then tells.
bool append_since(State& state, const Call& call) {
  const snapshot::SnapshotSource& source = call.source;
  if (source.connection == nullptr) return false;
  const db::CatalogueRevision& revision = *source.revision;
  Generation& generation = *state.generation;
  duckdb::Connection& to = generation.engine->connection();
  std::optional<SpillGuard> guard;
  if (generation.spill) guard.emplace(call.watchdog, generation.spill->path(), call.spill_bytes, to);
  snapshot::Marker source_marker = nullptr;
  snapshot::Marker private_marker = nullptr;
  std::exception_ptr failure;
  bool current = false;
  try {
    current = snapshot::with_source_watchdog(call.watchdog, source, to, call.cancel, call.deadline, [&]() -> bool {
      duckdb::Connection& from = *source.connection;
      const auto stop = [&] { snapshot::check_stop(call.cancel, source, call.deadline); };
      try {
        const std::optional<db::CatalogueRevision::Reading> before = revision.settled();
        source_marker = &from;
        execute(from, "BEGIN TRANSACTION READ ONLY");
        // Taking the snapshot; the counts read after it include every
        // transaction it holds.
        const TableMarks now = marks_of(from);
        const db::RevisionCounts seen = revision.counts();
        const bool exact = before && revision.unchanged_since(*before);
        if (!state.rewrites || seen.rewrites != *state.rewrites) return false;

        if (!state.tables) state.tables = marks_of(to);
        snapshot::SnapshotReceipt receipt = state.receipt;
        TableMarks tables = *state.tables;
        for (std::size_t i = 0; i < kGrowingTables.size(); ++i) {
          if (now[i].rows < tables[i].rows) return false;
          if (now[i].rows == tables[i].rows) continue;
          if (private_marker == nullptr) {
            private_marker = &to;
            execute(to, "BEGIN TRANSACTION");
          }
          stop();
          const std::string_view table = kGrowingTables[i];
          const std::uint64_t cap = call.copy_limits.max_rows - receipt.rows + 1;
          const std::string above =
              tables[i].max_id ? fmt::format(" WHERE id > {}", *tables[i].max_id) : std::string();
          const std::uint64_t added = snapshot::transfer_rows(
              from, to, table, fmt::format("SELECT * FROM main.\"{}\"{} LIMIT {}", table, above, cap),
              call.copy_limits, receipt, stop);
          if (tables[i].rows + added != now[i].rows) return false;
          tables[i] = now[i];
          for (auto& [name, rows] : receipt.tables) {
            if (name == table) rows += added;
          }
        }
        stop();
        if (private_marker != nullptr) {
          execute(to, "COMMIT");
          private_marker = nullptr;
        }
        state.receipt = std::move(receipt);
        state.tables = tables;
        state.writes.reset();
        if (exact) state.writes = seen.writes;
        return true;
      } catch (const Error&) {
        throw;
      } catch (const std::exception& e) {
        throw Error(engine_text(e));
      }
    });
  } catch (...) {
    failure = std::current_exception();
  }
  settle_copy(call, source_marker, private_marker, failure, guard);
  return current;
}

// The engine holding a copy of the source as it is now.
std::shared_ptr<Generation> up_to_date(State& state, const Call& call) {
  if (state.made_from(call.source, call.copy_limits)) {
    const std::optional<db::CatalogueRevision::Reading> now = call.source.revision->settled();
    if (now && state.writes && state.rewrites && now->counts.writes == *state.writes &&
        now->counts.rewrites == *state.rewrites) {
      return state.generation;
    }
    if (state.rewrites && append_since(state, call)) return state.generation;
  }
  copy_afresh(state, call);
  return state.generation;
}

// A statement connection of the generation, waited for within the call's
// budget, given back when the lease goes.
class Lease {
 public:
  Lease(Generation& generation, const Call& call) : generation_(generation) {
    std::unique_lock lock(generation.lending);
    for (;;) {
      for (std::size_t i = 0; i < generation.lent.size(); ++i) {
        if (!generation.lent[i]) {
          generation.lent[i] = true;
          index_ = i;
          return;
        }
      }
      generation.returned.wait_for(lock, std::chrono::milliseconds(10));
      lock.unlock();
      model_stop(call.cancel, call.source, call.deadline);
      lock.lock();
    }
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() {
    {
      std::lock_guard lock(generation_.lending);
      generation_.lent[index_] = false;
    }
    generation_.returned.notify_one();
  }
  duckdb::Connection& connection() const { return generation_.engine->statement_connection(index_); }
  Generation::Transaction& transaction() const { return generation_.transactions[index_]; }

 private:
  Generation& generation_;
  std::size_t index_ = 0;
};

// The model's statement on the copy `generation` holds, through a
// connection no other call uses meanwhile.
json::Value answer(Generation& generation, const Call& call, std::string_view sql, bool one_call,
                   CheckedStatements& checked) {
  const snapshot::SnapshotSource& source = call.source;
  const std::atomic<bool>& cancel = call.cancel;
  // Verified once: the engine's configuration cannot change since.
  std::optional<Lease> lease;
  if (!one_call) lease.emplace(generation, call);
  duckdb::Connection& connection = lease ? lease->connection() : generation.engine->connection();
  std::optional<SpillGuard> guard;
  if (generation.spill) guard.emplace(call.watchdog, generation.spill->path(), call.spill_bytes, connection);
  const auto spilled_over = [&] { return guard && guard->tripped(); };

  const Clock::time_point now = Clock::now();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(call.deadline - now);
  if (now >= call.deadline || left.count() <= 0) throw Error(std::string(kOverBudget));
  const auto budget = static_cast<std::uint64_t>(left.count());
  if (cancel.load()) throw Error(std::string(query::kCancelled));
  const Clock::time_point query_deadline = Clock::now() + left;

  // The cancellation flag stands where a dataset's closed flag would.
  const std::filesystem::path label(":memory:");
  const query::Context context{connection, label, cancel};
  std::optional<json::Value> value;
  std::optional<Error> failure;
  try {
    value = snapshot::with_source_watchdog(call.watchdog, source, connection, cancel, call.deadline, [&] {
      checked.check(context, sql);
      auto begin = run_kept(connection, lease ? &lease->transaction().begin : nullptr, kBeginReadOnly);
      if (begin->HasError()) throw db::describe_error(begin->GetError(), label, db::Operation::querying);
      return query::run_bounded(context, sql, call.limits.limit, call.limits.max_result_bytes);
    });
  } catch (const Error& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = Error(engine_text(e));
  }
  if (run_kept(connection, lease ? &lease->transaction().rollback : nullptr, kRollback)->HasError()) {
    (void)connection.Query(std::string(kRollback));
  }

  if (cancel.load()) throw Error(std::string(query::kCancelled));
  if (spilled_over()) throw Error(ran_out(spill_limit(call.spill_bytes), false));
  if (Clock::now() >= query_deadline) throw timed_out(budget);
  if (failure && failure->has(db::interrupted_code)) throw timed_out(budget);
  if (failure) throw explained(*failure, call.limits, false);
  if (source.closed_now()) throw Error(std::string(query::kCancelled));
  if (Clock::now() >= call.deadline) throw Error(std::string(kOverBudget));
  return std::move(*value);
}

}  // namespace

json::Value query_source(const snapshot::SnapshotSource& source, std::string_view sql, const ModelQueryLimits& limits,
                         const std::atomic<bool>& cancel, const EngineHooks& hooks) {
  SanitizedCopy copy(hooks);
  copy.state().one_call = true;
  return query_source(source, sql, limits, cancel, copy);
}

json::Value query_source(const snapshot::SnapshotSource& source, std::string_view sql, const ModelQueryLimits& limits,
                         const std::atomic<bool>& cancel, SanitizedCopy& copy) {
  const Clock::time_point start = Clock::now();
  const snapshot::SnapshotLimits copy_limits{limits.max_rows, limits.max_transfer_bytes, limits.max_batch_bytes,
                                             limits.deadline_ms};
  snapshot::validate(copy_limits);
  if (sql.empty() || sql.size() > 65'536 || is_blank(sql)) throw Error("dataset query must be 1 byte to 64 KiB of SQL");
  if (limits.limit < 1 || limits.limit > 10'000) throw Error("dataset query limit must be 1..10000");
  if (limits.max_result_bytes < 256 || limits.max_result_bytes > query::kMaxResultBytes) {
    throw Error("dataset query result limit must be 256..8388608 bytes");
  }
  const Clock::time_point deadline = start + std::chrono::milliseconds(limits.deadline_ms);
  model_stop(cancel, source, deadline);

  State& state = copy.state();
  const Call call{source, limits, copy_limits, cancel, deadline, state.hooks.spill_bytes.value_or(kSpillBytes),
                  state.watchdog};
  std::shared_ptr<Generation> generation;
  {
    // One call brings the copy up to date at a time; the others wait
    // within their own budget.
    std::unique_lock lock(state.mutex, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(10))) model_stop(cancel, source, deadline);
    // A failed fresh copy leaves none; a failed update leaves the copy as
    // it was, its transaction rolled back.
    generation = up_to_date(state, call);
  }
  return answer(*generation, call, sql, state.one_call, state.checked);
}

}  // namespace rudivedava::dataset::model_snapshot
