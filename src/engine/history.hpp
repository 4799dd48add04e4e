#pragma once
// The JSON form of a camera's undo and redo history: one record per
// recorded change and the status that names what undo and redo would do.
// The camera worker's journal produces it; snapshots and replies carry it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::engine::history {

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

const json::Record<CameraHistoryEntry>& record_of(const CameraHistoryEntry*);
const json::Record<CameraHistoryStatus>& record_of(const CameraHistoryStatus*);

// The status as a document object (keys in byte order). Cannot fail.
json::Value status_json(const CameraHistoryStatus& status);

}  // namespace rudivedava::engine::history
