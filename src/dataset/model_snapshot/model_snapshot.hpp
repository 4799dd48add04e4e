#pragma once
// A dataset query written by an AI model. It never runs on the dataset:
// the open dataset's four tables are copied, sanitized, into a private
// in-memory engine that can reach no file, extension, secret or network
// and whose configuration is locked and verified first; the statement then
// runs there, read-only, under the same check and limits as a person's
// query. Engine set-up, copy and statement share one time budget. Every
// failure ends the query; nothing falls back to the dataset.
//
// A SanitizedCopy keeps that engine and its copy between one open
// dataset's queries: before each it is brought up to date from what the
// dataset's own connection changed since (the rows added, when that is
// all; a fresh copy otherwise, or for another dataset or instance).
//
// The engine holds at most 32 MiB of memory. What does not fit goes to a
// spill folder of its own inside the dataset's staging folder, at most
// 1 GiB, removed with the engine; a statement that still needs more fails
// saying which limit it reached and how to narrow it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <duckdb.hpp>

#include "dataset/snapshot/snapshot.hpp"
#include "json/json.hpp"

namespace rudivedava::dataset::model_snapshot {

struct ModelQueryLimits {
  // The copy's limits; deadline_ms is the budget of the whole call.
  std::uint64_t max_rows = 0;
  std::uint64_t max_transfer_bytes = 0;
  std::uint64_t max_batch_bytes = 0;
  std::uint64_t deadline_ms = 0;
  // The result's limits, as for a person's query.
  std::uint64_t max_result_bytes = 0;
  std::uint32_t limit = 0;
};

// Where the private engine keeps what it would otherwise keep in the home
// folder: a relative name it is never allowed to reach.
inline constexpr std::string_view kPrivateDirectory = "__rudivedava_model_private__";

// The statements that lock the private engine down, and the one that
// checks they hold (its parameters: PrivateEngine::expected_settings).
const std::string& hardening_batch();
const std::string& verification_statement();

// For tests and benchmarks only: a change to the engine's configuration
// before it opens, a look at its connection before it is hardened, and a
// smaller limit on what it may spill.
struct EngineHooks {
  std::function<void(duckdb::DBConfig&)> configure;
  std::function<void(duckdb::Connection&)> opened;
  std::optional<std::uint64_t> spill_bytes;
};

// The engine's limits, as its options take them.
inline constexpr std::string_view kMemoryLimit = "32MiB";
inline constexpr std::string_view kSpillLimit = "1GiB";
inline constexpr std::uint64_t kSpillBytes = 1'073'741'824;

// The in-memory engine of model queries, opened with the private
// configuration (an option the engine refuses, or a failed open, throws);
// with a spill folder it may move what does not fit in memory there, and
// reach no other directory. Hardening runs the batch, then the
// verification; a setting that does not hold throws "private model
// snapshot configuration was not enforced". Besides its own connection it
// may open some for statements, hardened with it. A `compressed` engine
// keeps its tables in a compressed in-memory database that every one of
// its connections uses: DuckDB leaves an uncompressed one's tables of
// 100,000 captures as they were appended, at three times the memory and
// half the speed of their scans.
class PrivateEngine {
 public:
  explicit PrivateEngine(const EngineHooks& hooks = {}, std::optional<std::filesystem::path> spill = std::nullopt,
                         std::size_t statement_connections = 0, bool compressed = false);
  PrivateEngine(const PrivateEngine&) = delete;
  PrivateEngine& operator=(const PrivateEngine&) = delete;
  ~PrivateEngine();

  void harden();
  duckdb::Connection& connection() { return *connection_; }
  std::size_t statement_connections() const { return statements_.size(); }
  // The i-th of them, verified before it is first handed out; one caller
  // at a time for each.
  duckdb::Connection& statement_connection(std::size_t i);
  // The verification statement on `connection`, which must be one of the engine's.
  void verify(duckdb::Connection& connection) const;
  // The values the verification statement's parameters take for this
  // engine: its spill folder and limit, the one directory it may reach,
  // and the private directory three times.
  duckdb::vector<duckdb::Value> expected_settings() const;

 private:
  std::optional<std::filesystem::path> spill_;
  std::unique_ptr<duckdb::DuckDB> database_;
  std::unique_ptr<duckdb::Connection> connection_;
  struct Statement {
    std::unique_ptr<duckdb::Connection> connection;
    bool verified = false;
  };
  std::vector<Statement> statements_;
};

// The sanitized copy of an open dataset and its private engine, kept
// between model queries. Queries may run on several threads at once: one
// brings the copy up to date at a time, in one private transaction, while
// the others' statements go on seeing the copy as it was when theirs began.
// One waiting thread kept with it watches every query's budget,
// cancellation and spill folder. Dropping it removes the engine and its
// spill folder and joins that thread.
class SanitizedCopy {
 public:
  explicit SanitizedCopy(EngineHooks hooks = {});
  SanitizedCopy(const SanitizedCopy&) = delete;
  SanitizedCopy& operator=(const SanitizedCopy&) = delete;
  ~SanitizedCopy();

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The bounded runner's result object for the model's statement on a
// sanitized private copy of the source, made for this call alone.
// `cancel` belongs to the caller.
json::Value query_source(const snapshot::SnapshotSource& source, std::string_view sql, const ModelQueryLimits& limits,
                         const std::atomic<bool>& cancel, const EngineHooks& hooks = {});
// The same on `copy`, made or brought up to date for this source first.
json::Value query_source(const snapshot::SnapshotSource& source, std::string_view sql, const ModelQueryLimits& limits,
                         const std::atomic<bool>& cancel, SanitizedCopy& copy);

}  // namespace rudivedava::dataset::model_snapshot
