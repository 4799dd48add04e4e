#pragma once
// How far an open dataset's catalogue has changed, as its one writing
// connection counts it, so that a copy made of it can tell whether it is
// still current and whether rows added since are all that changed.
//
// Every transaction of the writer is counted when it begins, before any of
// its writes can be seen; one begun outside an Appending scope may change
// or remove rows, and is counted as a rewrite too. The sequence is odd
// while a transaction of the writer is open. Readers' connections only
// read, so they are not counted.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <duckdb.hpp>

namespace rudivedava::dataset::db {

struct RevisionCounts {
  std::uint64_t writes = 0;    // transactions of the writer begun
  std::uint64_t rewrites = 0;  // of those, the ones that may have done more than add rows
  bool operator==(const RevisionCounts&) const = default;
};

class CatalogueRevision {
 public:
  struct Reading {
    RevisionCounts counts;
    std::uint64_t sequence = 0;
  };
  // The counts while no transaction of the writer is open, none while one
  // is or when one began or ended during the read.
  std::optional<Reading> settled() const;
  // No transaction of the writer has begun or ended since `reading`.
  bool unchanged_since(const Reading& reading) const { return sequence() == reading.sequence; }
  // Odd while a transaction of the writer is open.
  std::uint64_t sequence() const { return sequence_.load(); }
  RevisionCounts counts() const;

  // While one lives, the writer's transactions only add rows. Only the
  // writer's own thread makes one.
  class Appending {
   public:
    explicit Appending(CatalogueRevision& revision) : revision_(revision) { revision_.appending_.store(true); }
    Appending(const Appending&) = delete;
    Appending& operator=(const Appending&) = delete;
    ~Appending() { revision_.appending_.store(false); }

   private:
    CatalogueRevision& revision_;
  };

  // Called by the writer's connection as its transactions begin and end.
  void began();
  void ended();

 private:
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::uint64_t> writes_{0};
  std::atomic<std::uint64_t> rewrites_{0};
  std::atomic<bool> appending_{false};
  std::atomic<bool> open_{false};
};

// Counts the transactions of `writer`, the dataset's own connection, in
// `revision` from now on.
void track_writes(duckdb::Connection& writer, const std::shared_ptr<CatalogueRevision>& revision);

}  // namespace rudivedava::dataset::db
