#pragma once
// What an assistant task changed and started, booked after each executed
// step: setting changes with their first value, the recordings, streams,
// schedules and automatic exposure it started, the dataset it opened; and
// what of that outlives the task.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assistant/approval/policy.hpp"
#include "assistant/run/human.hpp"
#include "assistant/run/restore.hpp"
#include "assistant/run/scope.hpp"
#include "assistant/run/state.hpp"
#include "json/json.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::assistant::run {

struct EffectBooks {
  std::vector<SettingChange> setting_changes;  // in the order of their first change
  std::vector<std::string> experiments;        // "{camera} {feature}: {before} → {after}"
  std::vector<std::pair<std::string, std::string>> undo_tokens;
  std::set<std::string> accepted_forwarding;  // reported, not yet confirmed
  std::map<std::string, std::string> accepted_ids;
  std::map<std::string, std::uint32_t> accepted_workers;
  std::set<std::string> forwarding_cameras;  // confirmed
  std::map<std::string, std::string> forwarding_ids;
  std::map<std::string, std::uint32_t> task_workers;
  std::set<std::pair<std::string, std::uint64_t>> task_schedules;
  std::set<std::string> auto_cameras;
  std::optional<std::string> opened_dataset;

  // The changes and the workers they were made under, for a restore.
  RunEffects run_effects() const;
  // The confirmed recordings: camera id → forwarding id.
  std::map<std::string, std::string> owned_recordings() const;

  // Confirms or drops the recordings and streams reported as accepted,
  // against the camera records of a session snapshot (an empty list
  // changes nothing).
  void settle_forwarding(const std::vector<session::CameraSnapshot>& cameras);

  // The effects that outlive the task, camera by camera in snapshot order,
  // then the accepted but unconfirmed recordings.
  std::vector<Leftover> leftovers(const std::vector<session::CameraSnapshot>& cameras) const;
};

// The "settings" item of a camera: the task's changes on it whose latest
// value still differs from the one before; none once all are back.
std::optional<Leftover> settings_leftover(const std::vector<SettingChange>& changes, const std::string& camera);

// The task state a booked step moves besides the books.
struct BookingState {
  RunScope& scope;
  std::optional<std::string>& bound_dataset;
  bool& dataset_changed;
  HumanTracker& tracker;
  approval::ApprovalPolicy& approvals;
  std::set<std::string>& scope_cameras;
};

// The executor state a booked step reads and edits.
struct ExecutorBooks {
  const std::map<std::string, std::string>& aliases;         // camera text → id
  std::vector<std::pair<std::string, std::string>>& changes;  // (camera, undo token)
};

// Books one executed step: `before` is the view the step was checked
// against, `fresh` the view gathered after it (the task's scope already
// applied), whose dataset slot is moved when the task's own dataset
// operation took effect.
void book_step_effects(EffectBooks& books, BookingState state, const tools::exec::Checked& checked,
                       const tools::context::Context& before, const std::vector<json::Value>& replies,
                       tools::context::Context& fresh, ExecutorBooks executor);

}  // namespace rudivedava::assistant::run
