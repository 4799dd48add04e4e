#pragma once
// What a task changed, and the calls that would put its setting changes
// back. Working out a restore touches no camera: the same inputs always
// give the same calls in the same order, so a reviewed restore can be
// worked out again just before it is applied and compared call for call.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/call.hpp"

namespace rudivedava::tools::context {
struct Context;
}

namespace rudivedava::assistant::run {

// One camera setting a task changed; values as value text.
struct SettingChange {
  std::string camera;
  std::string feature;
  std::string before;  // before the task first changed it
  std::string after;   // what the task's latest change left
  bool selector_dependent = false;
  bool operator==(const SettingChange&) const = default;
};

struct RunEffects {
  std::vector<SettingChange> changes;           // one per (camera, feature), first change first
  std::map<std::string, std::uint32_t> workers;  // camera id → worker pid when last recorded
};

struct RestoreSkipped {
  std::string camera;
  std::string feature;
  std::string reason;
  bool operator==(const RestoreSkipped&) const = default;
};

struct RestorePlan {
  std::vector<tools::ToolCall> calls;  // set_camera_features, cameras in id order, 16 values a call
  std::vector<RestoreSkipped> skipped;  // in change order
};

inline constexpr const char* kRestoreSelector = "Selector-dependent settings need review in the camera inspector.";
inline constexpr const char* kRestoreReconnected = "The camera was reconnected after this task.";
inline constexpr const char* kRestoreChanged = "Changed after the assistant; not restored.";

RestorePlan restore(const RunEffects& effects, const tools::context::Context& context);

}  // namespace rudivedava::assistant::run
