#pragma once
// The JSON form of a camera's undo and redo history: one record per
// recorded change, the status that names what undo and redo would do, and
// the change a recorded operation adds to its reply. The camera worker's
// journal produces them; snapshots and replies carry them.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::replies {

struct CameraHistoryEntry {
  std::string token;
  std::string label;
  bool applied = false;
  std::uint64_t created_at_ms = 0;
  std::uint64_t last_changed_at_us = 0;
  std::optional<std::string> feature;
  std::string kind;
  std::uint32_t setting_changes = 0;
  bool operator==(const CameraHistoryEntry&) const = default;
};

struct CameraHistoryStatus {
  std::optional<std::string> undo;
  std::optional<std::string> redo;
  std::vector<CameraHistoryEntry> entries;
  bool operator==(const CameraHistoryStatus&) const = default;

  // From a document value or from a value of a text being read.
  static CameraHistoryStatus read(const json::In& in);
  // JSON text, with positions in its messages.
  static CameraHistoryStatus from_text(std::string_view text);
  // Compact text, keys in declaration order.
  void write(json::Writer& w) const;
};

// The change a recorded operation made, as its reply names it
// ("camera_change"): undo and redo refer to it by its token.
struct ChangeSummary {
  std::string camera;
  std::string label;
  std::uint64_t last_changed_at_us = 0;
  std::string token;
  bool operator==(const ChangeSummary&) const = default;
};

const json::Record<CameraHistoryEntry>& record_of(const CameraHistoryEntry*);
const json::Record<CameraHistoryStatus>& record_of(const CameraHistoryStatus*);
const json::Record<ChangeSummary>& record_of(const ChangeSummary*);

// The status as a document object (keys in byte order). Cannot fail.
json::Value status_json(const CameraHistoryStatus& status);

enum class Move { undo, redo };

// The entry an undo (of the applied entries) or a redo (of the undone ones)
// without a token takes: of the entries in that state, the one changed
// last, the later one in journal order on a tie; none when no entry is in
// that state. Serves journal entries and their summaries alike.
template <class Entries>
auto latest_change(Entries& entries, Move move) -> decltype(&*std::begin(entries)) {
  const bool applied = move == Move::undo;
  decltype(&*std::begin(entries)) best = nullptr;
  for (auto& e : entries) {
    if (e.applied != applied) continue;
    if (!best || e.last_changed_at_us >= best->last_changed_at_us) best = &e;
  }
  return best;
}

// 0 for a change that lists no setting changes (a stream start or stop);
// otherwise their number, raised to 1 and capped at 4,294,967,295.
std::uint32_t setting_changes(std::optional<std::size_t> listed);

// The status of a journal's entries, in journal order: undo and redo name
// what latest_change takes. Cannot fail.
CameraHistoryStatus status_of(std::vector<CameraHistoryEntry> entries);

}  // namespace rudivedava::replies
