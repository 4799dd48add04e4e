/*
 * Copies a dataset's tables from one DuckDB connection into another under row, byte and time
 * limits, and supplies the watchdog that interrupts both connections when the work must stop. The
 * copy runs as a watched operation: it opens a transaction on each side, builds the approved
 * tables privately, compares definitions, then streams each table through sanitizing into an
 * appender. One receipt runs through all tables, so the limits apply to their sum. Stop conditions
 * act twice, as explicit checks between steps and as interrupts from the watchdog's thread while
 * an engine call blocks. Transactions left open are recorded in the caller's markers.
 */
#include "dataset/snapshot/snapshot.hpp"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stop_token>

#include <fmt/format.h>

#include "dataset/db/dataset.hpp"
#include "runtime/threads.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::dataset::snapshot {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCancelledMessage = "task dataset operation was cancelled";
constexpr std::string_view kDeadlineMessage = "task dataset operation exceeded its deadline";
constexpr std::string_view kWorkerFailed = "task dataset deadline worker failed";
constexpr std::string_view kSchemaDiffers = "source catalog has an unsupported table or column schema";
constexpr std::string_view kBadColumns = "source catalog has an unsupported column schema";
constexpr std::string_view kBatchTooBig = "source snapshot batch exceeds its transfer byte limit";
constexpr std::string_view kTooManyRows = "source snapshot exceeds its row limit";
constexpr std::string_view kTooManyBytes = "source snapshot exceeds its transfer byte limit";

// Bounds a table's definition text and also each column default; exactly 65536 bytes still passes.
constexpr std::size_t kMaxDefinitionBytes = 65'536;
constexpr std::size_t kMaxNameBytes = 1024;
// Tied to the literal LIMIT 129 in table_schema, which must stay one above this for an excess
// column to be noticed.
constexpr std::size_t kMaxColumns = 128;

// An engine exception's what() may hold a serialized form; ErrorData unpacks the readable message
// from it.
std::string engine_text(const std::exception& e) { return duckdb::ErrorData(e).Message(); }

// The locator texts of every table, and camera ids, which for a media
// camera are addresses that may carry a password.
bool redacted(std::string_view column) {
  for (std::string_view name : {"uri", "path", "source", "remote_url", "object_key", "camera_id"}) {
    if (column == name) return true;
  }
  return false;
}

// Query reports failure in its result instead of throwing, so the error is turned into an
// exception here.
void execute(duckdb::Connection& connection, const std::string& sql) {
  auto result = connection.Query(sql);
  if (result->HasError()) throw Error(result->GetError());
}

duckdb::unique_ptr<duckdb::QueryResult> run_prepared(duckdb::Connection& connection, const std::string& sql,
                                                      std::string_view table) {
  auto statement = connection.Prepare(sql);
  if (statement->HasError()) throw Error(statement->GetError());
  duckdb::vector<duckdb::Value> values{duckdb::Value(std::string(table))};
  // The false asks for a complete result rather than a stream; table_schema relies on this when it
  // casts to MaterializedQueryResult.
  auto result = statement->Execute(values, false);
  if (result->HasError()) throw Error(result->GetError());
  return result;
}

// Equality covers the definition text and every column field in order, so a differing default or
// nullability alone is enough to refuse the source.
void compare(const TableSchema& source, const TableSchema& approved) {
  if (source != approved) throw Error(std::string(kSchemaDiffers));
}

}  // namespace

// Default-constructed limits are all zero and therefore refused. The upper bound on rows also
// keeps the "one more row" arithmetic of the copy from overflowing. The range of deadline_ms is
// checked here, but the copy itself obeys the time point it is passed.
void validate(const SnapshotLimits& limits) {
  if (limits.max_rows < 1 || limits.max_rows > kMaxRows) throw Error("snapshot row limit must be 1..100000000");
  if (limits.max_transfer_bytes < 1) throw Error("snapshot transfer byte limit must be positive");
  if (limits.max_batch_bytes < 1 || limits.max_batch_bytes > kMaxBatchBytes) {
    throw Error("snapshot batch limit must be 1 byte to 256 MiB");
  }
  if (limits.deadline_ms < 1 || limits.deadline_ms > kMaxDeadlineMs) {
    throw Error("snapshot deadline must be 1..300000 milliseconds");
  }
}

SnapshotSource SnapshotSource::of(query::Reader& reader) {
  // Positional initialization: the order must match the fields of SnapshotSource.
  return {&reader.connection(), reader.identity().dataset_id, reader.identity().slot_id, reader.closed_flag(),
          reader.staging(), reader.revision()};
}

Stop first_stop(const std::atomic<bool>& cancel, const SnapshotSource& source, Clock::time_point deadline) {
  if (cancel.load()) return Stop::cancelled;
  if (source.closed_now()) return Stop::closed;
  // The deadline instant itself already counts as passed.
  if (Clock::now() >= deadline) return Stop::deadline;
  return Stop::none;
}

void check_stop(const std::atomic<bool>& cancel, const SnapshotSource& source, Clock::time_point deadline) {
  switch (first_stop(cancel, source, deadline)) {
    case Stop::none:
      return;
    case Stop::cancelled:
      throw Error(std::string(kCancelledMessage));
    case Stop::closed:
      throw Error(std::string(query::kCancelled));
    case Stop::deadline:
      throw Error(std::string(kDeadlineMessage));
  }
}

// The mutex guards the list and the scheduling fields here, and also next_, done_ and failed_ of
// each registered watch, which the thread changes while holding it.
struct Watchdog::Impl {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::list<Watch*> watches;
  // When the thread next looks at its watches; the latest time while none is due.
  Clock::time_point planned = Clock::time_point::max();
  // The wait predicate: set under the mutex by a new watch that is due before `planned`, so the
  // wake-up is not lost if it comes before the thread sleeps.
  bool woken = false;
  bool started = false;
  runtime::Threads threads;  // last: joined before the members it uses go

  // Each round runs the due checks, finds the earliest next time and sleeps until then. Checks run
  // with the mutex held, which is what lets end() promise that none is still running; a check must
  // therefore be short and must not create or end a watch on the same watchdog, or it would
  // deadlock. The mutex is released only while waiting.
  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      const Clock::time_point now = Clock::now();
      Clock::time_point next = Clock::time_point::max();
      for (Watch* w : watches) {
        if (w->done_) continue;
        if (w->next_ <= now) {
          try {
            w->done_ = w->check_();
          } catch (...) {
            // An exception leaving the thread would terminate the process, so it is recorded for
            // the watch's owner, and the check is not tried again.
            w->failed_ = true;
            w->done_ = true;
          }
          if (w->done_) continue;
          w->next_ = w->after(now);
        }
        next = std::min(next, w->next_);
      }
      planned = next;
      woken = false;
      // With no check due there is no time to wait for; only a new watch or the stop request ends
      // this sleep.
      if (next == Clock::time_point::max()) {
        wake.wait(lock, stop, [&] { return woken; });
      } else {
        wake.wait_until(lock, stop, next, [&] { return woken; });
      }
    }
  }
};

Watchdog::Watchdog() : impl_(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
Watchdog::~Watchdog() = default;

// One period ahead, but never stepping over a deadline still to come. With a 10 ms period and a
// deadline 4 ms away the next check is in 4 ms; at the deadline itself it is 10 ms later, so
// checks go on until one returns true.
Clock::time_point Watchdog::Watch::after(Clock::time_point now) const {
  const Clock::time_point step = now + period_;
  return deadline_ > now ? std::min(step, deadline_) : step;
}

Watchdog::Watch::Watch(Watchdog& watchdog, Clock::time_point deadline, std::chrono::milliseconds period,
                       std::function<bool()> check)
    : deadline_(deadline), period_(period), check_(std::move(check)) {
  next_ = after(Clock::now());
  Impl& impl = *watchdog.impl_;
  bool sooner = false;
  {
    std::lock_guard lock(impl.mutex);
    // The thread starts before this watch is listed. If starting throws, the destructor of the
    // half-built watch does not run, and a pointer already in the list would dangle. The new
    // thread blocks on the mutex until registration is complete.
    if (!impl.started) {
      impl.threads.start("rudivedava-dataset-watchdog", [&impl](std::stop_token stop) { impl.run(stop); });
      impl.started = true;
    }
    impl.watches.push_back(this);
    watchdog_ = &watchdog;
    // If the thread plans to wake in 8 ms, a watch due in 3 ms must wake it, while one due in 12
    // ms is found in the next round anyway. For the first watch `planned` is still the maximum, so
    // this holds.
    if (next_ < impl.planned) {
      impl.woken = true;
      sooner = true;
    }
  }
  if (sooner) impl.wake.notify_one();
}

void Watchdog::Watch::end() {
  // Makes a second call harmless: the destructor calls end() again after an explicit one.
  if (watchdog_ == nullptr) return;
  Impl& impl = *watchdog_->impl_;
  // Taking the mutex waits out a check in progress; once the watch is off the list the thread
  // cannot reach it.
  std::lock_guard lock(impl.mutex);
  impl.watches.remove(this);
  watchdog_ = nullptr;
}

namespace detail {

void watched(Watchdog& watchdog, const SnapshotSource& source, duckdb::Connection& private_connection,
             const std::atomic<bool>& cancel, Clock::time_point deadline, const std::function<void()>& operation) {
  // The watch's first check comes only after a period or at the deadline, so a condition that
  // already holds is caught here before any work starts.
  check_stop(cancel, source, deadline);
  const query::Interrupt source_interrupt = source.connection != nullptr ? source.connection->context : nullptr;
  const query::Interrupt private_interrupt = private_connection.context;
  std::exception_ptr outcome;
  // A raised flag is noticed within about 10 ms, the deadline at its own time. Returning true
  // retires the check, so the interrupts are sent once.
  Watchdog::Watch watch(watchdog, deadline, 10ms, [&] {
    if (first_stop(cancel, source, deadline) == Stop::none) return false;
    if (source_interrupt) source_interrupt->Interrupt();
    private_interrupt->Interrupt();
    return true;
  });
  try {
    operation();
  } catch (...) {
    // Held back instead of propagating, because an interrupted query fails with an engine error
    // that would hide the reason. If cancelling broke the query, the check_stop below reports the
    // cancellation; only without a stop condition does the original exception go on.
    outcome = std::current_exception();
  }
  // Must precede failed(), which reads a field the thread writes, and ensures that no late
  // interrupt hits whatever the connections do next.
  watch.end();
  if (watch.failed()) throw Error(std::string(kWorkerFailed));
  check_stop(cancel, source, deadline);
  if (outcome) std::rethrow_exception(outcome);
}

}  // namespace detail

// Reads the definition in two catalogue queries, one for the table and one for its columns, both
// confined to the current database's main schema. Errors raised here pass unchanged, while other
// exceptions are converted to Error with the engine's text.
TableSchema table_schema(duckdb::Connection& connection, std::string_view table) {
  try {
    auto found = run_prepared(connection,
                               "SELECT sql FROM system.main.duckdb_tables() WHERE "
                               "database_name=system.main.current_database() AND schema_name='main' AND table_name=? "
                               "AND NOT internal LIMIT 2",
                               table);
    auto& tables = found->Cast<duckdb::MaterializedQueryResult>();
    // LIMIT 2 is enough to tell the three cases apart: none is missing, one is expected, two is
    // ambiguous and refused.
    if (tables.RowCount() == 0) throw Error("source catalog is missing an approved base table");
    const duckdb::Value sql = tables.GetValue(0, 0);
    if (tables.RowCount() > 1 || sql.IsNull()) throw Error("source catalog has an unsupported table schema");
    TableSchema schema;
    schema.sql = sql.GetValue<std::string>();
    if (schema.sql.size() > kMaxDefinitionBytes) throw Error("source catalog has an unsupported table schema");

    auto listed = run_prepared(connection,
                                "SELECT column_index,column_name,data_type,is_nullable,column_default FROM "
                                "system.main.duckdb_columns() WHERE database_name=system.main.current_database() AND "
                                "schema_name='main' AND table_name=? AND NOT internal LIMIT 129",
                                table);
    auto& columns = listed->Cast<duckdb::MaterializedQueryResult>();
    for (duckdb::idx_t r = 0; r < columns.RowCount(); ++r) {
      // Row index 128 is the 129th column, so a table of exactly 128 columns passes.
      if (r == kMaxColumns) throw Error(std::string(kBadColumns));
      ColumnSchema c;
      c.column_index = columns.GetValue(0, r).GetValue<std::uint32_t>();
      c.column_name = columns.GetValue(1, r).GetValue<std::string>();
      c.data_type = columns.GetValue(2, r).GetValue<std::string>();
      c.is_nullable = columns.GetValue(3, r).GetValue<bool>();
      const duckdb::Value fallback = columns.GetValue(4, r);
      // A NULL stays an empty optional, which keeps "no default" distinct from a default with
      // empty text.
      if (!fallback.IsNull()) c.column_default = fallback.GetValue<std::string>();
      if (c.column_name.size() > kMaxNameBytes || c.data_type.size() > kMaxNameBytes ||
          (c.column_default && c.column_default->size() > kMaxDefinitionBytes)) {
        throw Error(std::string(kBadColumns));
      }
      schema.columns.push_back(std::move(c));
    }
    // The query promises no order, and TableSchema equality compares columns by position.
    std::sort(schema.columns.begin(), schema.columns.end(),
              [](const ColumnSchema& a, const ColumnSchema& b) { return a.column_index < b.column_index; });
    return schema;
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(engine_text(e));
  }
}

// Works in three ways: serials are replaced by a constant NULL, locator columns are rebuilt row by
// row in a new vector, and other columns return early untouched.
void sanitize_column(std::string_view table, std::string_view column, const duckdb::LogicalType& type,
                     duckdb::Vector& data, duckdb::idx_t count) {
  if ((table == "captures" || table == "recordings") && column == "serial") {
    data.Reference(duckdb::Value(type));  // a constant NULL of the column's type
    return;
  }
  if (!redacted(column)) return;
  // Redaction works on text only, so another type stops the copy rather than letting the values
  // through unredacted.
  if (type.id() != duckdb::LogicalTypeId::VARCHAR) throw Error("source metadata column has an unsupported type");
  duckdb::UnifiedVectorFormat in;
  // The batch may hold constant or dictionary vectors; this view reads them all alike. For a
  // constant vector every row r maps to stored index 0, so values and validity are read at `at`,
  // while the output is written at r.
  data.ToUnifiedFormat(count, in);
  const auto* texts = duckdb::UnifiedVectorFormat::GetData<duckdb::string_t>(in);
  duckdb::Vector out(duckdb::LogicalType::VARCHAR, count);
  auto* written = duckdb::FlatVector::GetData<duckdb::string_t>(out);
  auto& valid = duckdb::FlatVector::Validity(out);
  for (duckdb::idx_t r = 0; r < count; ++r) {
    const duckdb::idx_t at = in.sel->get_index(r);
    if (!in.validity.RowIsValid(at)) {
      valid.SetInvalid(r);
      continue;
    }
    const std::string shown = tools::redact::for_model_text(std::string_view(texts[at].GetData(), texts[at].GetSize()));
    // AddString copies the text into memory owned by `out`; `shown` is gone at the end of the
    // iteration.
    written[r] = duckdb::StringVector::AddString(out, shown);
  }
  // The reference shares ownership of the buffers, so the texts outlive the local `out`.
  data.Reference(out);
}

std::uint64_t transfer_rows(duckdb::Connection& from, duckdb::Connection& private_connection, std::string_view table,
                            const std::string& select, const SnapshotLimits& limits, SnapshotReceipt& receipt,
                            const std::function<void()>& stop) {
  try {
    auto statement = from.Prepare(select);
    if (statement->HasError()) throw Error(statement->GetError());
    duckdb::vector<duckdb::Value> none;
    // The true allows a streaming result, so the source table is not materialized whole before the
    // first fetch.
    auto result = statement->Execute(none, true);
    if (result->HasError()) throw Error(result->GetError());
    duckdb::Appender appender(private_connection, "main", std::string(table));
    std::uint64_t copied = 0;
    for (;;) {
      stop();
      duckdb::unique_ptr<duckdb::DataChunk> batch;
      try {
        batch = result->Fetch();
        if (result->HasError()) throw Error(result->GetError());
      } catch (const Error& e) {
        throw e.context(fmt::format("failed to fetch source table {}", table));
      } catch (const std::exception& e) {
        throw Error(engine_text(e)).context(fmt::format("failed to fetch source table {}", table));
      }
      // A missing or empty batch marks the end of the stream.
      if (!batch || batch->size() == 0) break;
      // Measured before sanitizing, so the byte limits count what was fetched, not what is stored.
      const std::uint64_t size = batch->ColumnCount() == 0 ? 0 : batch->GetAllocationSize();
      if (size > limits.max_batch_bytes) throw Error(batch_limit_code, std::string(kBatchTooBig));
      // Subtracting from the limit avoids overflow and relies on the receipt never exceeding it,
      // which these checks maintain. With a limit of 100 and 40 rows counted, a batch of 60 passes
      // and one of 61 fails before any of it is appended.
      if (batch->size() > limits.max_rows - receipt.rows) throw Error(row_limit_code, std::string(kTooManyRows));
      if (size > limits.max_transfer_bytes - receipt.bytes) {
        throw Error(transfer_limit_code, std::string(kTooManyBytes));
      }
      stop();
      // Has to happen before the append, so that raw serials and locators never reach the private
      // tables.
      for (duckdb::idx_t c = 0; c < batch->ColumnCount(); ++c) {
        sanitize_column(table, result->names[c], result->types[c], batch->data[c], batch->size());
      }
      // Fetched batches hold at most the engine's vector size of rows;
      // handing each over at once keeps one batch in memory at a time.
      appender.AppendDataChunk(*batch);
      appender.Flush();
      // Counted only after the flush succeeded; a batch that fails leaves the receipt as it was.
      receipt.rows += batch->size();
      copied += batch->size();
      receipt.bytes += size;
    }
    appender.Close();
    return copied;
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(engine_text(e));
  }
}

SnapshotReceipt copy_source_into_with_hook(const SnapshotSource& source, duckdb::Connection& private_connection,
                                           const std::atomic<bool>& cancel, Clock::time_point deadline,
                                           const SnapshotLimits& limits, Marker& source_marker,
                                           Marker& private_marker, const Hook& hook) {
  // Comes before any transaction, so invalid limits leave both connections and markers untouched.
  validate(limits);
  return with_source_watchdog(source, private_connection, cancel, deadline, [&]() -> SnapshotReceipt {
    if (source.connection == nullptr) throw Error("a source snapshot needs the dataset's connection");
    duckdb::Connection& from = *source.connection;
    auto stop = [&] { check_stop(cancel, source, deadline); };
    try {
      // A marker that is already set names a connection with a transaction from earlier work; the
      // result is ignored because there may be nothing left to roll back.
      if (source_marker != nullptr) (void)source_marker->Query("ROLLBACK");
      // Set before BEGIN, so the caller knows which connection to roll back whichever later step
      // fails.
      source_marker = &from;
      // A single transaction makes all four tables come from the same state of the source, even if
      // it is written to meanwhile.
      execute(from, "BEGIN TRANSACTION READ ONLY");
      if (private_marker != nullptr) (void)private_marker->Query("ROLLBACK");
      private_marker = &private_connection;
      execute(private_connection, "BEGIN TRANSACTION");
      // Creates the tables that serve both as the reference for the comparison and as the target
      // of the copy.
      execute(private_connection, std::string(db::schema_statements()));

      // Every definition is checked before any row is read.
      for (std::string_view table : kApprovedTables) {
        stop();
        const TableSchema theirs = table_schema(from, table);
        compare(theirs, table_schema(private_connection, table));
      }

      SnapshotReceipt receipt{source.dataset_id, source.slot_id, 0, 0, {}, true};
      for (std::string_view table : kApprovedTables) {
        stop();
        // One row beyond what is still allowed, so that too many rows fail
        // instead of being cut short.
        const std::uint64_t cap = limits.max_rows - receipt.rows + 1;
        const std::uint64_t copied = transfer_rows(
            from, private_connection, table, fmt::format("SELECT * FROM main.\"{}\" LIMIT {}", table, cap), limits,
            receipt, stop);
        receipt.tables.emplace_back(table, copied);
        // Runs inside the watched operation with both transactions open; an exception from it
        // aborts the copy before the commit.
        hook(table);
      }
      stop();
      // Only the private side is committed; its tables and rows become permanent together.
      execute(private_connection, "COMMIT");
      stop();
      return receipt;
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(engine_text(e));
    }
  });
}

}  // namespace rudivedava::dataset::snapshot
