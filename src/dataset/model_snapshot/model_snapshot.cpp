#include "dataset/model_snapshot/model_snapshot.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "dataset/command.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/query/query.hpp"
#include "error/error.hpp"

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
// when it opens, so the hardening sets both again.
struct Option {
  const char* name;
  std::string_view value;
};
constexpr Option kOptions[] = {
    {"temp_directory", ""},
    {"max_temp_directory_size", "0B"},
    {"max_memory", "32MiB"},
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

}  // namespace

PrivateEngine::PrivateEngine(const EngineHooks& hooks) {
  duckdb::DBConfig config;
  for (const Option& o : kOptions) {
    try {
      config.SetOptionByName(o.name, duckdb::Value(std::string(o.value)));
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
    duckdb::vector<duckdb::Value> folders(3, duckdb::Value(std::string(kPrivateDirectory)));
    auto result = check->Execute(folders, false);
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
        "current_setting('temp_directory') = ''",
        "current_setting('max_temp_directory_size') = '0 bytes'",
        "current_setting('allowed_paths') = []::VARCHAR[]",
        "current_setting('allowed_directories') = []::VARCHAR[]",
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

  // Lives for this call only, and goes on every path out of it.
  PrivateEngine engine(hooks);
  model_stop(cancel, source, deadline);
  duckdb::Connection& connection = engine.connection();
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
  if (copy_failure) std::rethrow_exception(copy_failure);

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
  if (Clock::now() >= query_deadline) throw timed_out(budget);
  if (failure && failure->has(db::interrupted_code)) throw timed_out(budget);
  if (failure) throw *failure;
  if (source.closed_now()) throw Error(std::string(query::kCancelled));
  if (Clock::now() >= deadline) throw Error(std::string(kOverBudget));
  return std::move(*value);
}

}  // namespace rudivedava::dataset::model_snapshot
