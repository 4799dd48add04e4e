#pragma once
// Small questions the task's round loop asks of the session state and of
// tool results many times a task. Each is a pure function of its inputs.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::assistant::run {

// The one text in which setting values are compared and stored: a string's
// contents, any other value's compact JSON.
std::string value_text(const json::Value& value);

// (camera id, feature name) → value text.
using ValueMap = std::map<std::pair<std::string, std::string>, std::string>;

// The scope's camera names, each with the id its connection got when the
// executor's alias table knows the name.
std::set<std::string> scope_camera_names(const std::vector<std::string>& scope_cameras,
                                         const std::map<std::string, std::string>& aliases);

// Every in-scope camera setting that a tool could change and that holds a
// value: managed names, commands and register nodes left out.
ValueMap values(const std::vector<session::CameraSnapshot>& cameras, const std::set<std::string>& in_scope);

// The "after" lists of a setting tool's result at any depth (never inside
// another "after" or "before"): feature name → value text, later wins.
void collect_after_values(const json::Value& result, std::map<std::string, std::string>& out);

// The last "forwarding_id" and every "job" id a tool result names, walked
// depth first with object members in key order.
void collect_started_effects(const json::Value& result, std::optional<std::string>& forwarding_id,
                             std::set<std::uint64_t>& job_ids);

// The in-scope cameras' status records redacted for the model, in snapshot
// order; a record that cannot be written stands as null.
std::vector<json::Value> camera_states_for_model(const std::vector<session::CameraSnapshot>& cameras,
                                                 const std::set<std::string>& in_scope);

}  // namespace rudivedava::assistant::run
