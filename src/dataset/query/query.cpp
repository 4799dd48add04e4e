/*
 * Runs one caller-supplied SELECT against an open dataset and returns its columns and rows as a
 * JSON object, cut off at row, byte and time limits. A reader opens its own connection on the
 * dataset's engine and puts its context and closed flag into a mutex-guarded registry, through
 * which closing the dataset cancels it. A query validates its arguments, then under a watchdog
 * checks the statement, begins a transaction and streams rows; the rollback follows once that job
 * has ended, however it ended. Cancellation is reported ahead of a timeout, and a timeout ahead of
 * an engine error.
 */
#include "dataset/query/query.hpp"

#include <fmt/format.h>

#include "utf8/utf8.hpp"

namespace fs = std::filesystem;

namespace rudivedava::dataset::query {

namespace {

Error timed_out(std::uint64_t ms) { return Error(fmt::format("dataset query timed out after {} ms", ms)); }

}  // namespace

// Ids count up from 1 and are not reused, so a late remove cannot hit another reader's entry.
std::uint64_t Readers::add(Interrupt interrupt, ClosedFlag closed) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_++;
  live_.emplace(id, std::make_pair(std::move(interrupt), std::move(closed)));
  return id;
}

void Readers::remove(std::uint64_t id) {
  // The entry is moved out here so that its references are dropped after the mutex is released; if
  // one is the last, the context is destroyed outside the lock. An unknown id changes nothing.
  std::pair<Interrupt, ClosedFlag> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = live_.find(id);
    if (it != live_.end()) {
      gone = std::move(it->second);
      live_.erase(it);
    }
  }
  gone_.notify_all();
}

// The readers are flagged and interrupted once even when `wait` is zero. A reader that registers
// during the wait is caught by the next pass.
bool Readers::close_all(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mutex_);
  auto interrupt_all = [&] {
    for (auto& [id, entry] : live_) {
      // The flag goes up before the interrupt, so a query that fails because of the interrupt
      // already finds it set and reports cancellation, not a timeout.
      entry.second->store(true);
      entry.first->Interrupt();
    }
  };
  interrupt_all();
  while (!live_.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waiting releases the mutex, which lets remove take readers out of the map.
    gone_.wait_until(lock, deadline);
    // A reader between statements when first interrupted gets another.
    interrupt_all();
  }
  return true;
}

std::size_t Readers::size() {
  std::lock_guard lock(mutex_);
  return live_.size();
}

// Without `readers` the reader works the same but close_all cannot reach it. The ledgers are kept
// as a plain pointer into the dataset's owner, which must outlive the reader.
std::unique_ptr<Reader> Reader::open(const db::Dataset& dataset, const std::shared_ptr<Readers>& readers,
                                     std::optional<std::string> slot_id) {
  std::unique_ptr<Reader> r(new Reader());
  r->path_ = dataset.path();
  r->identity_ = {dataset.dataset_id(), dataset.name(), std::move(slot_id)};
  r->engine_ = dataset.engine();
  r->read_only_ = dataset.read_only();
  r->ledgers_ = &dataset.ledgers();
  try {
    r->connection_ = std::make_unique<duckdb::Connection>(*r->engine_->database);
  } catch (const std::exception& e) {
    throw db::describe_error(duckdb::ErrorData(e).Message(), r->path_, db::Operation::reading);
  }
  r->interrupt_ = r->connection_->context;
  r->closed_ = std::make_shared<std::atomic<bool>>(false);
  // Registration comes last, when the context and flag exist, because close_all may use both from
  // another thread at once.
  if (readers) r->guard_ = std::make_unique<ReaderGuard>(readers, readers->add(r->interrupt_, r->closed_));
  return r;
}

// Deregisters first, so the registry has let go of the context before the connection is torn down.
Reader::~Reader() {
  guard_.reset();
  connection_.reset();
}

void check_statement(const Context& context, std::string_view sql) {
  // The SQL is bound as a parameter, so it is parsed as data and not run here. DuckDB's
  // json_serialize_sql serializes SELECT statements only and reports other input as an error
  // inside the JSON.
  auto statement = context.connection.Prepare("SELECT json_serialize_sql(CAST(? AS VARCHAR))");
  if (statement->HasError()) throw db::describe_error(statement->GetError(), context.path, db::Operation::querying);
  std::string text;
  try {
    duckdb::vector<duckdb::Value> values{duckdb::Value(std::string(sql))};
    auto result = statement->Execute(values, false);
    if (result->HasError()) throw db::describe_error(result->GetError(), context.path, db::Operation::querying);
    auto& rows = result->Cast<duckdb::MaterializedQueryResult>();
    if (rows.RowCount() < 1) {
      throw db::describe_error("the statement check returned no row", context.path, db::Operation::querying);
    }
    text = rows.GetValue(0, 0).ToString();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw db::describe_error(duckdb::ErrorData(e).Message(), context.path, db::Operation::querying);
  }
  const json::Value doc = json::parse(text);
  // Two statements such as "SELECT 1; SELECT 2" give a `statements` array of size 2 and are
  // refused, as is a reply with `error` set.
  const bool one = doc.is_object() && doc.contains("error") && doc["error"].is_boolean() &&
                   !doc["error"].get<bool>() && doc.contains("statements") && doc["statements"].is_array() &&
                   doc["statements"].size() == 1;
  if (!one) throw Error("dataset query accepts one SELECT/WITH statement");
}

json::Value run_bounded(const Context& context, std::string_view sql, std::uint32_t limit,
                        std::uint64_t max_result_bytes) {
  auto fail = [&](const std::string& text) { return db::describe_error(text, context.path, db::Operation::querying); };
  try {
    auto statement = context.connection.Prepare(std::string(sql));
    if (statement->HasError()) throw fail(statement->GetError());
    duckdb::vector<duckdb::Value> none;
    // Passing true allows a streaming result, so rows are produced as they are fetched and
    // stopping early spares the rest.
    auto result = statement->Execute(none, true);
    if (result->HasError()) throw fail(result->GetError());
    json::Value columns = json::Value::array();
    for (std::size_t c = 0; c < result->ColumnCount(); ++c) {
      columns.push_back({{"name", result->names[c]}, {"type", arrow_type(result->types[c])}});
    }
    json::Value meta = {{"columns", columns},       {"row_count", limit},
                        {"rows", json::Value::array()}, {"truncated", false},
                        {"truncation_reason", "bytes"}, {"max_result_bytes", max_result_bytes}};
    const std::uint64_t m = json::dump(meta).size();
    if (m > max_result_bytes) {
      throw Error(fmt::format(
          "dataset query column metadata exceeds the {}-byte result limit; select fewer or shorter columns",
          max_result_bytes));
    }
    std::uint64_t used = m;
    json::Value rows = json::Value::array();
    json::Value reason = nullptr;
    bool truncated = false;
    std::string scratch;
    bool stop = false;
    while (!stop) {
      auto chunk = result->Fetch();
      // With a streamed result, errors and interrupts during execution surface here and not at
      // Execute.
      if (result->HasError()) throw fail(result->GetError());
      if (!chunk || chunk->size() == 0) break;
      for (duckdb::idx_t r = 0; r < chunk->size(); ++r) {
        // Converting a fetched chunk makes no engine progress that an interrupt could stop, so the
        // flag is checked for each row.
        if (context.closed.load()) throw Error(std::string(kCancelled));
        // Tested only when a further row exists: with a limit of 2, a two-row result is not
        // truncated, while a third row sets the reason to "rows".
        if (rows.size() == limit) {
          truncated = true;
          reason = "rows";
          stop = true;
          break;
        }
        json::Value row = json::Value::array();
        for (duckdb::idx_t c = 0; c < chunk->ColumnCount(); ++c) row.push_back(to_json(chunk->GetValue(c, r)));
        scratch.clear();
        json::write(scratch, row);
        // A row costs its JSON length plus a comma after the first. From 200 bytes used, "[1,2]"
        // as first row gives 205, and the same row again gives 211.
        std::uint64_t add = scratch.size() + (rows.empty() ? 0 : 1);
        // Saturates so that a wrapped sum cannot pass the limit test.
        std::uint64_t candidate = used > UINT64_MAX - add ? UINT64_MAX : used + add;
        if (candidate > max_result_bytes) {
          truncated = true;
          reason = "bytes";
          stop = true;
          break;
        }
        rows.push_back(std::move(row));
        used = candidate;
      }
    }
    const std::size_t count = rows.size();
    return {{"columns", std::move(columns)}, {"row_count", count},     {"rows", std::move(rows)},
            {"truncated", truncated},        {"truncation_reason", reason}, {"max_result_bytes", max_result_bytes}};
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw fail(duckdb::ErrorData(e).Message());
  }
}

json::Value Reader::query_bounded(std::string_view sql, std::uint32_t limit, std::uint64_t timeout_ms,
                                  std::uint64_t max_result_bytes) {
  if (closed_->load()) throw Error(std::string(kCancelled));
  if (sql.empty() || sql.size() > 65'536 || is_blank(sql)) throw Error("dataset query must be 1 byte to 64 KiB of SQL");
  if (limit < 1 || limit > 10'000) throw Error("dataset query limit must be 1..10000");
  if (timeout_ms > kMaxTimeoutMs) throw Error("dataset query timeout must be at most 300000 milliseconds");
  if (max_result_bytes < 256 || max_result_bytes > kMaxResultBytes) {
    throw Error("dataset query result limit must be 256..8388608 bytes");
  }
  // Zero selects the default, and the timeout message names this effective value.
  const std::uint64_t t = timeout_ms == 0 ? kDefaultTimeoutMs : timeout_ms;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(t);
  const Context context{*connection_, path_, *closed_};
  auto timed = with_timeout(interrupt_, std::chrono::milliseconds(t), [&] {
    check_statement(context, sql);
    auto begin = connection_->Query("BEGIN TRANSACTION READ ONLY");
    if (begin->HasError()) throw db::describe_error(begin->GetError(), path_, db::Operation::querying);
    return run_bounded(context, sql, limit, max_result_bytes);
  });
  (void)connection_->Query("ROLLBACK");
  if (closed_->load()) throw Error(std::string(kCancelled));
  // A result that arrives after the deadline is discarded too.
  if (timed.fired || std::chrono::steady_clock::now() >= deadline) throw timed_out(t);
  if (timed.error) {
    try {
      std::rethrow_exception(timed.error);
    } catch (const Error& e) {
      // An interrupted query that is not closed counts as timed out.
      if (e.has(db::interrupted_code)) throw timed_out(t);
      throw;
    }
  }
  return std::move(*timed.value);
}

}  // namespace rudivedava::dataset::query
