/*
 * Compares the view of the session a task last accepted with a newer one and words the differences
 * as people's changes. accept stores the baseline: the open dataset slot, the activity signatures,
 * and the setting values and worker pids of the cameras in scope. camera_changes and
 * dataset_changes hold a later view against it without touching it, so the same differences are
 * found again until the baseline is moved.
 */
#include "assistant/run/human.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "session_protocol/command.hpp"
#include "sys/text.hpp"
#include "tools/context/tool_context.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

using session::activity::ActivityState;
using session::activity::SessionActivity;

namespace {

std::string when(const std::optional<std::uint64_t>& ms) { return ms ? fmt::format("Some({})", *ms) : std::string("None"); }

std::string_view state_word(ActivityState state) {
  switch (state) {
    case ActivityState::queued: return "Queued";
    case ActivityState::running: return "Running";
    case ActivityState::succeeded: return "Succeeded";
    case ActivityState::failed: return "Failed";
  }
  // Reached only by a state the switch does not name.
  return "Queued";
}

// No dataset and a dataset without a slot id both give none, so going from one to the other does
// not count as a change.
std::optional<std::string> open_slot(const tools::context::Context& context) {
  if (!context.snapshot.dataset) return std::nullopt;
  return context.snapshot.dataset->slot_id;
}

const session::CameraSnapshot* find_camera(const tools::context::Context& context, const std::string& id) {
  for (const auto& camera : context.snapshot.cameras)
    if (camera.info.id == id) return &camera;
  return nullptr;
}

// The camera adjusts the value itself: its automatic controller manages the
// feature, or the feature's own automatic switch is on.
bool camera_adjusts(const session::CameraSnapshot& camera, const std::string& feature) {
  // Being unmanaged by the controller does not settle it: the feature can still be automatic
  // through its own switch, so the test goes on below.
  if (camera.auto_ && camera.auto_->state != "off") {
    for (const auto& managed : camera.auto_->managed)
      if (managed == feature) return true;
  }
  std::string_view automatic;
  if (feature == "Gain" || feature == "GainAbs") automatic = "GainAuto";
  else if (feature == "ExposureTime" || feature == "ExposureTimeAbs") automatic = "ExposureAuto";
  else if (feature == "BalanceRatio") automatic = "BalanceWhiteAuto";
  else return false;
  for (const auto& f : *camera.features) {
    if (f.name != automatic) continue;
    // A switch without a value is taken as off, so the change is still reported.
    if (!f.value) return false;
    // 0, false and off count as switched off in any letter case, and other texts as on: with
    // ExposureAuto at Once or Continuous, ExposureTime is the camera's own.
    const std::string text = sys::ascii_lower(value_text(*f.value));
    return text != "0" && text != "false" && text != "off";
  }
  return false;
}

}  // namespace

// A record that moves on gets another signature, such as Running:Some(5):None and then
// Succeeded:Some(5):Some(9), and so counts as fresh a second time. The id is not part of it, as
// the baseline is keyed by id.
std::string activity_signature(const SessionActivity& record) {
  return fmt::format("{}:{}:{}", state_word(record.state), when(record.started_at_ms), when(record.finished_at_ms));
}

bool camera_changing_operation(session::Op operation) {
  namespace s = session;
  // An operation missing here is not reported from the activity. The size must follow the list:
  // one entry too many does not compile, while a size set too high fills the rest with the enum's
  // zero value, which would then match.
  static constexpr std::array<s::Op, 17> kOperations = {s::op_of<s::Set>,
                                                        s::op_of<s::Auto>,
                                                        s::op_of<s::Stop>,
                                                        s::op_of<s::Undo>,
                                                        s::op_of<s::Redo>,
                                                        s::op_of<s::Start>,
                                                        s::op_of<s::Manual>,
                                                        s::op_of<s::Select>,
                                                        s::op_of<s::Execute>,
                                                        s::op_of<s::Forward>,
                                                        s::op_of<s::Connect>,
                                                        s::op_of<s::SetMany>,
                                                        s::op_of<s::CancelJob>,
                                                        s::op_of<s::Disconnect>,
                                                        s::op_of<s::ApplySetup>,
                                                        s::op_of<s::StopForward>,
                                                        s::op_of<s::ReplayCameraChange>};
  return std::find(kOperations.begin(), kOperations.end(), operation) != kOperations.end();
}

HumanTracker HumanTracker::make(const tools::context::Context& context, const std::set<std::string>& scope_cameras) {
  HumanTracker tracker;
  tracker.accept(context, scope_cameras);
  return tracker;
}

// Replaces the whole baseline, so differences that were not read before this call can no longer be
// found.
void HumanTracker::accept(const tools::context::Context& context, const std::set<std::string>& scope_cameras) {
  dataset_slot = open_slot(context);
  activity.clear();
  for (const auto& record : context.snapshot.activity) activity[record.id] = activity_signature(record);
  values = run::values(context.snapshot.cameras, scope_cameras);
  workers.clear();
  // A scope camera missing from the view gets no pid, which lets camera_changes report its later
  // arrival.
  for (const auto& camera : context.snapshot.cameras)
    if (scope_cameras.contains(camera.info.id)) workers[camera.info.id] = camera.worker_pid;
}

// Moves the dataset slot alone, so changes on cameras that were not yet reported stay visible.
void HumanTracker::accept_dataset(const tools::context::Context& context) { dataset_slot = open_slot(context); }

// The pointers lead into the given context and must not outlive it.
std::vector<const SessionActivity*> HumanTracker::fresh_activity(const tools::context::Context& context) const {
  std::vector<const SessionActivity*> out;
  for (const auto& record : context.snapshot.activity) {
    if (record.state == ActivityState::failed) continue;
    auto known = activity.find(record.id);
    if (known != activity.end() && known->second == activity_signature(record)) continue;
    out.push_back(&record);
  }
  return out;
}

std::vector<HumanChange> HumanTracker::camera_changes(const tools::context::Context& context,
                                                      const std::set<std::string>& scope_cameras,
                                                      const std::string& actor_id) const {
  using tools::redact::for_model_text;
  std::vector<HumanChange> out;
  for (const auto& entry : scope_cameras) {
    const auto* camera = find_camera(context, entry);
    auto known = workers.find(entry);
    // With pid 41 in the baseline, a missing camera or pid 57 is a change. Without a baseline pid,
    // the camera being present is one.
    const bool changed = known != workers.end() ? (!camera || camera->worker_pid != known->second) : camera != nullptr;
    if (changed)
      out.push_back({entry, std::nullopt, fmt::format("{} was connected, disconnected or reconnected.", for_model_text(entry))});
  }
  for (const auto* record : fresh_activity(context)) {
    // The actor's own records are skipped, and so are those that name no camera or one outside the
    // scope.
    if (!camera_changing_operation(record->operation) || record->actor.id == actor_id || !record->camera ||
        !scope_cameras.contains(*record->camera))
      continue;
    out.push_back({*record->camera, record->feature, for_model_text(record->label)});
  }
  for (const auto& [key, value] : run::values(context.snapshot.cameras, scope_cameras)) {
    auto before = values.find(key);
    // A value that is new to the view has nothing to differ from and is passed over.
    if (before == values.end() || before->second == value) continue;
    const auto& [camera_id, feature] = key;
    if (const auto* camera = find_camera(context, camera_id); camera && camera_adjusts(*camera, feature)) continue;
    // An entry for the same camera and feature already tells of the value. One without a feature,
    // such as a reconnect, does not match, so values that moved along with it are still listed.
    bool described = false;
    for (const auto& change : out)
      if (change.camera == camera_id && change.feature == feature) described = true;
    if (described) continue;
    out.push_back({camera_id, feature,
                   fmt::format("{} changed on {} to {}.", feature, for_model_text(camera_id), for_model_text(value))});
  }
  return out;
}

std::vector<DatasetChange> HumanTracker::dataset_changes(const tools::context::Context& context, bool has_bound_dataset) const {
  if (!has_bound_dataset) return {};
  const auto now = open_slot(context);
  if (now == dataset_slot) return {};
  // The resource names the slot open before, not the new one: going from slot a to slot b gives
  // dataset:a.
  return {{dataset_slot ? "dataset:" + *dataset_slot : std::string("dataset:empty"),
           "The shared dataset was opened, closed or replaced. Stop this task and start a new task to approve the current "
           "dataset."}};
}

}  // namespace rudivedava::assistant::run
