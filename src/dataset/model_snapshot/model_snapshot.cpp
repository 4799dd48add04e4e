#include "dataset/model_snapshot/model_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "dataset/command.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/query/query.hpp"
#include "error/error.hpp"
#include "runtime/threads.hpp"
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
// removed with what the engine left in it. The engine is given it through
// its open descriptor, so that its settings and file names, which the
// model can read, show no path of the person's home.
class SpillFolder {
 public:
  explicit SpillFolder(const db::Staging& staging) : path_(staging.path() / ("model-" + db::staging_name())) {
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
  SpillGuard(std::filesystem::path folder, std::uint64_t limit, duckdb::Connection& connection)
      : folder_(std::move(folder)), limit_(limit), interrupt_(connection.context) {
    threads_.start("rudivedava-model-spill-guard", [this](std::stop_token stop) { watch(stop); });
  }
  SpillGuard(const SpillGuard&) = delete;
  SpillGuard& operator=(const SpillGuard&) = delete;
  ~SpillGuard() { threads_.stop(); }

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

  void watch(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      wake.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
      if (!stop.stop_requested() && used() > limit_) {
        tripped_.store(true);
        interrupt_->Interrupt();
        return;
      }
    }
  }

  std::filesystem::path folder_;
  std::uint64_t limit_;
  query::Interrupt interrupt_;
  std::atomic<bool> tripped_{false};
  runtime::Threads threads_;  // last: stopped before the members it uses go
};

}  // namespace

PrivateEngine::PrivateEngine(const EngineHooks& hooks, std::optional<std::filesystem::path> spill)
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
  } catch (const std::exception& e) {
    throw Error(engine_text(e)).context("open private model snapshot engine");
  }
  if (hooks.opened) hooks.opened(*connection_);
}

PrivateEngine::~PrivateEngine() {
  connection_.reset();
  database_.reset();
}

void PrivateEngine::harden() {
  duckdb::Connection& connection = *connection_;
  try {
    auto batch = connection.Query(hardening_batch());
    if (batch->HasError()) throw Error(batch->GetError());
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

json::Value query_source(const snapshot::SnapshotSource& source, std::string_view sql, const ModelQueryLimits& limits,
                         const std::atomic<bool>& cancel, const EngineHooks& hooks) {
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

  // Both live for this call only and go on every path out of it, the
  // engine first.
  std::optional<SpillFolder> spill;
  if (source.staging) spill.emplace(*source.staging);
  PrivateEngine engine(hooks, spill ? std::optional(spill->engine_path()) : std::nullopt);
  model_stop(cancel, source, deadline);
  duckdb::Connection& connection = engine.connection();
  const std::uint64_t spill_bytes = hooks.spill_bytes.value_or(kSpillBytes);
  std::optional<SpillGuard> guard;
  if (spill) guard.emplace(spill->path(), spill_bytes, connection);
  const auto spilled_over = [&] { return guard && guard->tripped(); };
  snapshot::with_source_watchdog(source, connection, cancel, deadline, [&] { engine.harden(); });

  snapshot::Marker source_marker = nullptr;
  snapshot::Marker private_marker = nullptr;
  std::exception_ptr copy_failure;
  try {
    (void)snapshot::copy_source_into_with_hook(source, connection, cancel, deadline, copy_limits, source_marker,
                                               private_marker, [](std::string_view) {});
  } catch (...) {
    copy_failure = std::current_exception();
  }
  if (private_marker != nullptr) (void)private_marker->Query("ROLLBACK");
  if (source_marker != nullptr) (void)source_marker->Query("ROLLBACK");
  snapshot::check_stop(cancel, source, deadline);
  if (spilled_over()) throw Error(ran_out(spill_limit(spill_bytes), true));
  if (copy_failure) {
    try {
      std::rethrow_exception(copy_failure);
    } catch (const Error& e) {
      throw explained(e, limits, true);
    }
  }

  const Clock::time_point now = Clock::now();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  if (now >= deadline || left.count() <= 0) throw Error(std::string(kOverBudget));
  const auto budget = static_cast<std::uint64_t>(left.count());
  if (cancel.load()) throw Error(std::string(query::kCancelled));
  const Clock::time_point query_deadline = Clock::now() + left;

  // The cancellation flag stands where a dataset's closed flag would.
  const std::filesystem::path label(":memory:");
  const query::Context context{connection, label, cancel};
  std::optional<json::Value> value;
  std::optional<Error> failure;
  try {
    value = snapshot::with_source_watchdog(source, connection, cancel, deadline, [&] {
      query::check_statement(context, sql);
      auto begin = connection.Query("BEGIN TRANSACTION READ ONLY");
      if (begin->HasError()) throw db::describe_error(begin->GetError(), label, "query");
      return query::run_bounded(context, sql, limits.limit, limits.max_result_bytes);
    });
  } catch (const Error& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = Error(engine_text(e));
  }
  (void)connection.Query("ROLLBACK");

  if (cancel.load()) throw Error(std::string(query::kCancelled));
  if (spilled_over()) throw Error(ran_out(spill_limit(spill_bytes), false));
  if (Clock::now() >= query_deadline) throw timed_out(budget);
  if (failure && failure->has(db::interrupted_code)) throw timed_out(budget);
  if (failure) throw explained(*failure, limits, false);
  if (source.closed_now()) throw Error(std::string(query::kCancelled));
  if (Clock::now() >= deadline) throw Error(std::string(kOverBudget));
  return std::move(*value);
}

}  // namespace rudivedava::dataset::model_snapshot
