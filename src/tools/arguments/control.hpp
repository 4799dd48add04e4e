#pragma once
// The checks of the eight camera-control tools: connect_camera, start and
// stop of live view, set_camera_features, set_camera_roi,
// set_auto_exposure, run_camera_command and undo_camera_change. Each turns
// one call into a reviewed plan step against the planning context and
// what earlier steps of the plan will have done, raising the step's risk
// where it needs a person's approval. Nothing is touched while checking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session_protocol/activity.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/snapshot.hpp"
#include "tools/arguments/reader.hpp"
#include "tools/arguments/records.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::tools::arguments {

struct ConnectArgs {
  std::string camera;
  std::optional<std::string> size;  // "WxH" for a host webcam
  std::optional<double> fps;
};

// set_camera_features (not the record of get_camera_features).
struct SettingsArgs {
  std::string camera;
  std::vector<control::Setting> values;
  bool restart_stream = false;
};

struct RoiArgs {
  std::string camera;
  bool full = false;
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
};

struct AutoArgs {
  std::string camera;
  std::string mode;  // auto, hold or revert
  std::optional<double> balance;
};

struct CommandArgs {
  std::string camera;
  std::string command;
};

struct UndoArgs {
  std::string camera;
  std::optional<std::string> token;  // none: this caller's latest change
};

const Record<ConnectArgs>& argument_record(const ConnectArgs*);
const Record<SettingsArgs>& argument_record(const SettingsArgs*);
const Record<RoiArgs>& argument_record(const RoiArgs*);
const Record<AutoArgs>& argument_record(const AutoArgs*);
const Record<CommandArgs>& argument_record(const CommandArgs*);
const Record<UndoArgs>& argument_record(const UndoArgs*);

// The call's arguments read as R under the tool's entry, or nothing after
// the conformance or reading issues were added to the call.
template <class R>
std::optional<R> read_arguments(const ToolEntry& tool, exec::Checked& checked) {
  auto parsed = parse<R>(tool, checked.call.args);
  if (!parsed) {
    for (auto& i : parsed.error()) checked.issue(std::move(i));
    return std::nullopt;
  }
  return std::move(*parsed);
}

// The check of a control tool's call; a call of any other tool is left
// untouched.
void check_control_tools(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked);

// A resolved camera argument, written back under "camera".
struct CameraRef {
  std::string id;
  bool needs_connection = false;
  exec::CameraTarget target;
};

// Nothing when the text names no camera (its issue is on the call).
std::optional<CameraRef> resolve_camera_argument(const context::Context& ctx, const exec::PlanState& state,
                                                 exec::Checked& checked, std::string_view text);

// A camera that will be connected when the step runs, with its snapshot
// unless only an earlier step of the plan connects it.
struct ConnectedCamera {
  CameraRef camera;
  const session::CameraSnapshot* snapshot = nullptr;
};
std::optional<ConnectedCamera> require_connected(const context::Context& ctx, const exec::PlanState& state,
                                                 exec::Checked& checked, std::string_view text);

// Validates the operation and plans it on the camera, or adds its refusal.
void push_camera_command(const context::Context& ctx, exec::Checked& checked, const CameraRef& camera,
                         session::SessionCommand command);

// Raises the step's risk to at least disruptive.
void raise_to_disruptive(exec::Checked& checked);

// A plain usage error on a field.
void usage_issue(exec::Checked& checked, std::string field, std::string message);

// start_live_view (start) and stop_live_view, also run_camera_command with
// AcquisitionStart or AcquisitionStop.
void check_live_view(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                     std::string_view camera, bool start);

// One atomic settings write, restarting live view around it when asked.
void push_settings_step(const context::Context& ctx, const exec::PlanState& state, exec::Checked& checked,
                        const CameraRef& camera, std::vector<session::FeatureValue> settings, bool restart);

// A succeeded setting change on the camera that covers the feature.
bool activity_touches_feature(std::string_view camera, std::string_view feature,
                              const session::activity::SessionActivity& record);

void check_settings(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                    const SettingsArgs& args);
void plan_region(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const RoiArgs& args);

}  // namespace rudivedava::tools::arguments
