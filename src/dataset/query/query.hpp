#pragma once
// Bounded read-only queries of an open dataset: one SELECT/WITH statement
// in a read-only transaction, its rows as JSON within row, byte and time
// limits, cancellable when the dataset closes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <duckdb.hpp>

#include "dataset/db/dataset.hpp"
#include "json/json.hpp"

namespace rudivedava::dataset::query {

inline constexpr std::uint64_t kDefaultTimeoutMs = 30'000;
inline constexpr std::uint64_t kMaxTimeoutMs = 300'000;
inline constexpr std::uint64_t kMaxResultBytes = 8'388'608;
inline constexpr std::string_view kCancelled = "dataset operation cancelled because its open instance was closed";

using Interrupt = duckdb::shared_ptr<duckdb::ClientContext>;
using ClosedFlag = std::shared_ptr<std::atomic<bool>>;

// The live readers of one open dataset, so that closing it can cancel them.
class Readers {
 public:
  std::uint64_t add(Interrupt interrupt, ClosedFlag closed);
  void remove(std::uint64_t id);
  // Marks every reader closed and interrupts it, again after each wake-up,
  // until all have let go or `wait` has passed; true when none is left.
  bool close_all(std::chrono::milliseconds wait);
  std::size_t size();

 private:
  std::mutex mutex_;
  std::condition_variable gone_;
  std::map<std::uint64_t, std::pair<Interrupt, ClosedFlag>> live_;
  std::uint64_t next_ = 1;
};

class ReaderGuard {
 public:
  ReaderGuard(std::shared_ptr<Readers> readers, std::uint64_t id) : readers_(std::move(readers)), id_(id) {}
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;
  ~ReaderGuard() {
    if (readers_) readers_->remove(id_);
  }

 private:
  std::shared_ptr<Readers> readers_;
  std::uint64_t id_;
};

// What the statement check and the bounded run need of a reader.
struct Context {
  duckdb::Connection& connection;
  const std::filesystem::path& path;
  const std::atomic<bool>& closed;
};

struct Identity {
  std::string dataset_id;
  std::string name;
  std::optional<std::string> slot_id;
};

// The read side of an open dataset for one operation: a second connection
// to the same engine, registered with the dataset's readers when given.
class Reader {
 public:
  static std::unique_ptr<Reader> open(const db::Dataset& dataset, const std::shared_ptr<Readers>& readers,
                                      std::optional<std::string> slot_id);
  ~Reader();

  json::Value query_bounded(std::string_view sql, std::uint32_t limit, std::uint64_t timeout_ms,
                            std::uint64_t max_result_bytes);
  // The plain export into a new folder; holds the connection for the whole call.
  json::Value export_to(const Export& request);
  // The export bounded by a byte limit and a deadline, staged whole, then
  // published into a new folder inside the approved root.
  json::Value export_bounded_in(const Export& request, std::uint64_t max_bytes, std::uint64_t timeout_ms,
                                const std::optional<std::filesystem::path>& approved_root);

  const Identity& identity() const { return identity_; }
  const std::shared_ptr<db::Staging>& staging() const { return engine_->staging; }
  // What the dataset's own connection has changed since the file opened.
  const std::shared_ptr<db::CatalogueRevision>& revision() const { return engine_->revision; }
  duckdb::Connection& connection() { return *connection_; }
  bool closed() const { return closed_->load(); }
  // Raised when the open instance closes; shared with the slot's registry.
  const ClosedFlag& closed_flag() const { return closed_; }
  const std::filesystem::path& path() const { return path_; }
  bool read_only() const { return read_only_; }
  // The ledgers of the dataset's owner, which exports are admitted through.
  storage::Ledgers& ledgers() const { return *ledgers_; }

 private:
  Reader() = default;
  std::filesystem::path path_;
  Identity identity_;
  bool read_only_ = false;
  storage::Ledgers* ledgers_ = nullptr;  // set by open, never null after
  std::shared_ptr<db::Engine> engine_;  // keeps the file and its claim while the reader lives
  std::unique_ptr<duckdb::Connection> connection_;
  Interrupt interrupt_;
  ClosedFlag closed_;
  std::unique_ptr<ReaderGuard> guard_;
};

// Refuses anything but exactly one query statement.
void check_statement(const Context& context, std::string_view sql);
// Runs a checked statement inside the caller's transaction under the limits.
json::Value run_bounded(const Context& context, std::string_view sql, std::uint32_t limit,
                        std::uint64_t max_result_bytes);

// The outcome of a job run under a watchdog.
template <class R>
struct Timed {
  std::optional<R> value;   // the job's result when it returned
  std::exception_ptr error;  // what it threw otherwise
  bool fired = false;        // the watchdog interrupted the connection
};

// Runs the job on this thread with a watchdog that interrupts the
// connection after `timeout`. A watchdog that cannot start throws before
// the job begins, so no job runs without its deadline.
template <class Job>
auto with_timeout(const Interrupt& interrupt, std::chrono::milliseconds timeout, Job&& job) {
  using R = decltype(job());
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> fired{false};
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, timeout, [&] { return done; })) {
      fired = true;
      interrupt->Interrupt();
    }
  });
  Timed<R> out;
  try {
    out.value.emplace(job());
  } catch (...) {
    out.error = std::current_exception();
  }
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  out.fired = fired.load();
  return out;
}

// One engine value as JSON; never fails.
json::Value to_json(const duckdb::Value& value);
// The Arrow name of a result column's type: Int64, Utf8, Timestamp(µs), ...
std::string arrow_type(const duckdb::LogicalType& type);
using db::escape_path;

}  // namespace rudivedava::dataset::query
