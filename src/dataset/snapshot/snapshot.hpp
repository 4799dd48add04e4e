#pragma once
// A sanitized copy of an open dataset's four tables in a private engine,
// and the watchdog that stops a dataset operation when its caller cancels,
// its open instance closes or its deadline passes.
//
// The copy checks the source's table definitions against the ones a new
// dataset gets before it reads any row, reads the source in one read-only
// transaction, stays within row and byte limits (failing, never cutting
// short), removes camera serial numbers and redacts locator texts as they
// are shown to AI models.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <duckdb.hpp>

#include "dataset/query/query.hpp"
#include "error/error.hpp"

namespace rudivedava::dataset::snapshot {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint64_t kMaxRows = 100'000'000;
inline constexpr std::uint64_t kMaxBatchBytes = 268'435'456;  // 256 MiB
inline constexpr std::uint64_t kMaxDeadlineMs = 300'000;

struct SnapshotLimits {
  std::uint64_t max_rows = 0;            // over the four tables together
  std::uint64_t max_transfer_bytes = 0;  // in-memory size of all batches together
  std::uint64_t max_batch_bytes = 0;     // in-memory size of any one batch
  std::uint64_t deadline_ms = 0;         // the budget of the whole operation that uses the copy
};

// The first limit outside its range, as a plain error.
void validate(const SnapshotLimits& limits);

// What the copy and the watchdog know of the open dataset.
struct SnapshotSource {
  duckdb::Connection* connection = nullptr;  // without one only the private connection is watched
  std::string dataset_id;
  std::optional<std::string> slot_id;
  query::ClosedFlag closed;  // consulted only together with a connection
  // The open dataset's staging folder, where work on its behalf may spill.
  std::shared_ptr<db::Staging> staging;
  // What the open instance's own connection has changed, when known: a
  // copy kept between operations tells by it whether it is still current.
  std::shared_ptr<const db::CatalogueRevision> revision;

  // The reader's connection, identity and closed flag; the reader must
  // outlive the source.
  static SnapshotSource of(query::Reader& reader);
  // The open instance has closed (only a source with a connection can tell).
  bool closed_now() const { return connection != nullptr && closed && closed->load(); }
};

// The copy reached one of its limits.
inline constexpr ErrorCode row_limit_code{"dataset.snapshot.row_limit"};
inline constexpr ErrorCode transfer_limit_code{"dataset.snapshot.transfer_limit"};
inline constexpr ErrorCode batch_limit_code{"dataset.snapshot.batch_limit"};

// In the order they are checked and copied.
inline constexpr std::array<std::string_view, 4> kApprovedTables = {"dataset_info", "captures", "recordings", "events"};

struct ColumnSchema {
  std::uint32_t column_index = 0;
  std::string column_name;
  std::string data_type;
  bool is_nullable = false;
  std::optional<std::string> column_default;
  bool operator==(const ColumnSchema&) const = default;
};

struct TableSchema {
  std::string sql;                   // the definition as the engine's catalogue renders it
  std::vector<ColumnSchema> columns;  // by column_index
  bool operator==(const TableSchema&) const = default;
};

struct SnapshotReceipt {
  std::string dataset_id;
  std::optional<std::string> slot_id;
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;
  std::vector<std::pair<std::string, std::uint64_t>> tables;  // rows copied, in copy order
  bool sanitized = false;
};

// The connection a copy began a transaction on, for its caller to end.
using Marker = duckdb::Connection*;
// Called with each table's name once its rows are in the private engine.
using Hook = std::function<void(std::string_view table)>;

enum class Stop : std::uint8_t { none, cancelled, closed, deadline };
// The first stop condition that holds, in the order cancellation flag,
// the source's closed flag, deadline; the clock is read only when both
// flags are clear.
Stop first_stop(const std::atomic<bool>& cancel, const SnapshotSource& source, Clock::time_point deadline);
// The same as the error of a dataset task.
void check_stop(const std::atomic<bool>& cancel, const SnapshotSource& source, Clock::time_point deadline);

// One waiting thread that watches the operations of its owner (an engine
// kept between calls), so that watching one costs no thread of its own.
// Each watch's check runs on that thread at the watch's deadline and every
// period after it began, until the check returns true or the watch ends.
// The thread starts with the first watch and is joined when the watchdog
// goes, which must be after its last watch has ended.
class Watchdog {
 public:
  Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog();

  class Watch {
   public:
    // Throws when the thread is not running and cannot start: nothing is
    // watched then.
    Watch(Watchdog& watchdog, Clock::time_point deadline, std::chrono::milliseconds period,
          std::function<bool()> check);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { end(); }
    // Once this returns the check is not running and never runs again.
    void end();
    // After end(): the check threw, so the rest went unwatched.
    bool failed() const { return failed_; }

   private:
    friend class Watchdog;
    Clock::time_point after(Clock::time_point now) const;

    Watchdog* watchdog_ = nullptr;  // none once ended
    Clock::time_point deadline_;
    std::chrono::milliseconds period_;
    std::function<bool()> check_;
    Clock::time_point next_;
    bool done_ = false;
    bool failed_ = false;
  };

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
void watched(Watchdog& watchdog, const SnapshotSource& source, duckdb::Connection& private_connection,
             const std::atomic<bool>& cancel, Clock::time_point deadline, const std::function<void()>& operation);
}  // namespace detail

// Runs `operation` on this thread while the watchdog's thread interrupts
// the source's and the private connection as soon as a stop condition
// holds. A condition that holds before it starts or after it ends is the
// result, whatever the operation gave; an operation never runs unwatched.
template <class Operation>
auto with_source_watchdog(Watchdog& watchdog, const SnapshotSource& source, duckdb::Connection& private_connection,
                          const std::atomic<bool>& cancel, Clock::time_point deadline, Operation&& operation)
    -> decltype(operation()) {
  using R = decltype(operation());
  if constexpr (std::is_void_v<R>) {
    detail::watched(watchdog, source, private_connection, cancel, deadline, [&] { operation(); });
  } else {
    std::optional<R> value;
    detail::watched(watchdog, source, private_connection, cancel, deadline, [&] { value.emplace(operation()); });
    return std::move(*value);
  }
}

// The same with a watchdog of its own for this one operation.
template <class Operation>
auto with_source_watchdog(const SnapshotSource& source, duckdb::Connection& private_connection,
                          const std::atomic<bool>& cancel, Clock::time_point deadline, Operation&& operation)
    -> decltype(operation()) {
  Watchdog watchdog;
  return with_source_watchdog(watchdog, source, private_connection, cancel, deadline,
                              std::forward<Operation>(operation));
}

// A table's definition text and columns from the connection's catalogue.
TableSchema table_schema(duckdb::Connection& connection, std::string_view table);

// Makes one column of a copied batch fit for a model, in place: the serial
// numbers of captures and recordings become NULL, locator texts and camera
// ids are redacted, every other column stays as it is, uncopied.
void sanitize_column(std::string_view table, std::string_view column, const duckdb::LogicalType& type,
                     duckdb::Vector& data, duckdb::idx_t count);

// Appends the rows that `select` (run on the source, as a stream) gives to
// the private connection's `table`, batch by batch, sanitized, within the
// limits counted from what the receipt already holds; the receipt then
// counts them too, and the number appended is returned. `stop` is run
// before each fetch and before each batch is appended.
std::uint64_t transfer_rows(duckdb::Connection& from, duckdb::Connection& private_connection, std::string_view table,
                            const std::string& select, const SnapshotLimits& limits, SnapshotReceipt& receipt,
                            const std::function<void()>& stop);

// Copies the four tables of the source into the private connection, which
// must have no open transaction, as is the source's. The markers name the
// connections the copy began a transaction on: the caller rolls back the
// source's (still open after a successful copy) and, after a failure, the
// private one.
SnapshotReceipt copy_source_into_with_hook(const SnapshotSource& source, duckdb::Connection& private_connection,
                                           const std::atomic<bool>& cancel, Clock::time_point deadline,
                                           const SnapshotLimits& limits, Marker& source_marker,
                                           Marker& private_marker, const Hook& hook);

}  // namespace rudivedava::dataset::snapshot
