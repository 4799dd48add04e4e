#include "assistant/run/scope.hpp"

#include <set>

#include <fmt/format.h>

#include "hint/unicode.hpp"
#include "sys/text.hpp"
#include "tools/camera.hpp"
#include "tools/context/tool_context.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

namespace {

bool blank(const std::string& text) { return hint::trim_white_space(text).empty(); }

Unexpected<Error> refuse(std::string message) { return unexpected(Error(std::move(message))); }

}  // namespace

Result<std::monostate> RunScope::validate() const {
  if (cameras.size() > 8) return refuse("Choose up to eight cameras for this task.");
  const std::set<std::string> distinct(cameras.begin(), cameras.end());
  if (distinct.size() < cameras.size()) return refuse("Choose each camera only once.");
  for (const auto& camera : cameras)
    if (blank(camera)) return refuse("Choose each camera only once.");
  for (const auto& destination : destinations)
    if (blank(destination)) return refuse("Choose saved destinations by name.");
  if (cameras.empty() && !dataset) return refuse("Choose a camera or open capture catalog for this task.");
  if (dataset && blank(*dataset)) return refuse("Choose the current open dataset.");
  if (dataset && !allow_data)
    return refuse("Allow capture catalog rows, tags and annotations to reach the AI provider before starting a data task.");
  return std::monostate{};
}

json::Value RunScope::to_json() const {
  json::Value out = json::Value::object();
  out["cameras"] = cameras;
  out["destinations"] = destinations;
  out["dataset"] = dataset ? json::Value(*dataset) : json::Value(nullptr);
  out["allow_images"] = allow_images;
  out["allow_data"] = allow_data;
  out["allow_recordings"] = allow_recordings;
  out["allow_schedules"] = allow_schedules;
  out["effects_may_outlive_run"] = effects_may_outlive_run;
  return out;
}

Result<RunScope> bind_scope(const RunScope& scope, const tools::context::Context& context) {
  RunScope bound = scope;
  for (auto& camera : bound.cameras) {
    auto resolved = tools::resolve_camera(context.families, context.snapshot, "camera", camera, true);
    if (!resolved) return refuse(resolved.error().message);
    camera = resolved->camera;
  }
  for (auto& name : bound.destinations) {
    const tools::context::DestinationInfo* match = nullptr;
    for (const auto& saved : context.destinations)
      if (sys::iequals_ascii(saved.name, name)) {
        match = &saved;
        break;
      }
    if (!match) return refuse(fmt::format("{} is not an available destination.", tools::redact::for_output_text(name)));
    name = match->name;
  }
  if (scope.dataset) {
    const auto& open = context.snapshot.dataset;
    if (!open || !open->slot_id || *open->slot_id != *scope.dataset)
      return refuse("The approved dataset was closed or replaced. Choose the current open dataset before starting.");
  }
  if (auto valid = bound.validate(); !valid) return unexpected(std::move(valid).error());
  return bound;
}

void apply_scope(tools::context::Context& context, const RunScope& scope) {
  context.approved_dataset = scope.dataset;
  context.data_permission = scope.allow_data;
}

}  // namespace rudivedava::assistant::run
