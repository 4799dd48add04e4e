#pragma once
// What a task last knew of its shared session, and the differences people
// made since: cameras that came, went or got a new worker, camera-changing
// operations by someone else, setting values that moved without the
// camera's automatic control, and the open dataset replaced.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assistant/run/support.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::tools::context {
struct Context;
}

namespace rudivedava::assistant::run {

enum class HumanChangePolicy : std::uint8_t { pause, inform, stop };

struct HumanChange {
  std::string camera;
  std::optional<std::string> feature;
  std::string message;  // redacted for the model
  bool operator==(const HumanChange&) const = default;
};

struct DatasetChange {
  std::string resource;  // "dataset:" and the slot id open before, or "dataset:empty"
  std::string message;
  bool operator==(const DatasetChange&) const = default;
};

// "Succeeded:Some(5):None" — state, start and finish of an activity record.
std::string activity_signature(const session::activity::SessionActivity& record);

// The operations that change a camera.
bool camera_changing_operation(session::Op operation);

struct HumanTracker {
  std::optional<std::string> dataset_slot;
  std::map<std::uint64_t, std::string> activity;  // record id → signature
  ValueMap values;
  std::map<std::string, std::uint32_t> workers;    // scope camera id → worker pid

  static HumanTracker make(const tools::context::Context& context, const std::set<std::string>& scope_cameras);
  void accept(const tools::context::Context& context, const std::set<std::string>& scope_cameras);
  void accept_dataset(const tools::context::Context& context);

  // Activity records that are new or changed since the baseline, not failed.
  std::vector<const session::activity::SessionActivity*> fresh_activity(const tools::context::Context& context) const;

  // Presence changes, then other actors' camera-changing activity, then
  // value changes no activity and no automatic control explains.
  std::vector<HumanChange> camera_changes(const tools::context::Context& context, const std::set<std::string>& scope_cameras,
                                          const std::string& actor_id) const;
  // At most one, and only for a task bound to a dataset.
  std::vector<DatasetChange> dataset_changes(const tools::context::Context& context, bool has_bound_dataset) const;
};

}  // namespace rudivedava::assistant::run
