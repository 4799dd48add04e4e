/*
 * Compares each recorded setting change with the camera's present state and turns those still as
 * the task left them into calls that write the old values back. A change that fails a check goes
 * to the skipped list with the first reason that applies. Survivors are grouped by camera and then
 * cut into calls of limited size.
 */
#include "assistant/run/restore.hpp"

#include <optional>

#include "assistant/run/support.hpp"
#include "tools/context/tool_context.hpp"

namespace rudivedava::assistant::run {

RestorePlan restore(const RunEffects& effects, const tools::context::Context& context) {
  RestorePlan plan;
  std::map<std::string, std::vector<json::Value>> entries;
  const auto& cameras = context.snapshot.cameras;
  for (const auto& change : effects.changes) {
    const session::CameraSnapshot* camera = nullptr;
    for (const auto& candidate : cameras)
      if (candidate.info.id == change.camera) {
        camera = &candidate;
        break;
      }
    // Stays empty when the camera or feature is absent or the feature has no value; with the
    // camera present and its worker unchanged, that counts as changed.
    std::optional<std::string> current;
    if (camera)
      for (const auto& feature : *camera->features)
        if (feature.name == change.feature) {
          if (feature.value) current = value_text(*feature.value);
          break;
        }
    auto skip = [&](const char* reason) { plan.skipped.push_back({change.camera, change.feature, reason}); };
    const auto worker = effects.workers.find(change.camera);
    if (change.selector_dependent) {
      skip(kRestoreSelector);
    } else if (!camera || worker == effects.workers.end() || worker->second != camera->worker_pid) {
      skip(kRestoreReconnected);
    } else if (!current || *current != change.after) {
      skip(kRestoreChanged);
    } else if (change.before != change.after) {
      // A setting whose before and after are equal gets neither a call nor a skip entry.
      entries[change.camera].push_back({{"feature", change.feature}, {"value", change.before}, {"expect", change.after}});
    }
  }
  constexpr std::size_t kMaxValues = 16;
  for (auto& [camera, list] : entries) {
    // With 35 values for one camera, this yields calls of 16, 16 and 3, in change order.
    for (std::size_t start = 0; start < list.size(); start += kMaxValues) {
      json::Value values = json::Value::array();
      for (std::size_t i = start; i < list.size() && i < start + kMaxValues; ++i) values.push_back(std::move(list[i]));
      plan.calls.push_back({"set_camera_features", {{"camera", camera}, {"values", std::move(values)}, {"restart_stream", false}}});
    }
  }
  return plan;
}

}  // namespace rudivedava::assistant::run
