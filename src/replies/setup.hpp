#pragma once
// What the capture engine answers through a session for a setup preview
// (`setup_diff`) or restore (`apply_setup`), as records with field tables.
// Reading skips keys the record does not know.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auto/status.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "replies/history.hpp"
#include "setup/setup.hpp"

namespace rudivedava::replies {

// One feature of a setup preview. Which members are present says which
// list it is in: "value" for unchanged rows; "saved", "current", "risk",
// "stream_locked", "deferred"? and "warning"? for changes; "status",
// "saved" and "reason" for rows that cannot be applied.
struct SetupRow {
  std::string feature;
  std::vector<setup::Bank> at;  // the selector settings it applies under
  std::optional<std::string> status;
  std::optional<json::Value> saved;
  std::optional<json::Value> value;
  std::optional<json::Value> current;  // null when the camera's value is unknown
  std::optional<std::string> risk;
  std::optional<bool> stream_locked;
  bool deferred = false;
  std::optional<std::string> warning;
  std::optional<std::string> reason;
  bool operator==(const SetupRow&) const = default;
};

struct SetupCamera {
  std::string id;
  std::string vendor;
  std::string model;
  std::string serial;
  bool operator==(const SetupCamera&) const = default;
};

// What restoring does to automatic control: the balance now and in the
// setup (none when off), and the action it takes.
struct SetupAutoChange {
  std::optional<double> current;
  std::optional<double> saved;
  std::string action;  // "none", "enter", "release", "balance"
  std::string risk;
  bool operator==(const SetupAutoChange&) const = default;
};

// `setup_diff`, and `apply_setup` with the members of a restore: the
// automatic control after it ("auto", null when off), the values it
// changed, whether it changed automatic control, and the change recorded
// for undo.
struct SetupReply {
  std::string setup;
  std::string digest;
  SetupCamera camera;
  std::string match;
  std::vector<std::string> warnings;
  std::uint64_t unchanged = 0;
  std::vector<SetupRow> changes;
  std::vector<SetupRow> matched;
  std::vector<SetupRow> not_applied;
  std::string risk;  // "disruptive" or "reversible"
  bool restarts_stream = false;
  std::optional<std::string> blocked;  // what must stop first
  SetupAutoChange auto_change;
  // apply_setup only:
  std::optional<std::optional<auto_::AutoStatus>> auto_;
  std::optional<std::uint64_t> applied;
  std::optional<bool> auto_changed;
  std::optional<bool> restarted_stream;
  std::optional<ChangeSummary> camera_change;
  std::optional<CameraHistoryStatus> history;
  bool operator==(const SetupReply&) const = default;
};

const json::Record<SetupRow>& record_of(const SetupRow*);
const json::Record<SetupCamera>& record_of(const SetupCamera*);
const json::Record<SetupAutoChange>& record_of(const SetupAutoChange*);
const json::Record<SetupReply>& record_of(const SetupReply*);

}  // namespace rudivedava::replies
