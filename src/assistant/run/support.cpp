/*
 * Reads camera snapshots and tool results for the round loop without keeping state between calls.
 * The snapshot readers pass over cameras outside the scope set, and the two collectors walk a
 * result recursively and add to containers the caller owns. values and collect_after_values both
 * store through value_text, so their entries can be compared as plain strings.
 */
#include "assistant/run/support.hpp"

#include "setup/feature_names.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

std::string value_text(const json::Value& value) {
  // The string "5" and the number 5 both give the text 5, so a difference in JSON type alone does
  // not count as a changed value.
  if (value.is_string()) return value.get<std::string>();
  return json::dump(value);
}

std::set<std::string> scope_camera_names(const std::vector<std::string>& scope_cameras,
                                         const std::map<std::string, std::string>& aliases) {
  std::set<std::string> names;
  for (const auto& name : scope_cameras) {
    names.insert(name);
    // The original name stays in the set beside its alias, and an alias is looked up once, not
    // followed further.
    if (auto alias = aliases.find(name); alias != aliases.end()) names.insert(alias->second);
  }
  return names;
}

ValueMap values(const std::vector<session::CameraSnapshot>& cameras, const std::set<std::string>& in_scope) {
  ValueMap out;
  for (const auto& camera : cameras) {
    if (!in_scope.contains(camera.info.id)) continue;
    for (const auto& feature : *camera.features) {
      if (setup::managed_name(feature.name) || !feature.is_value() || !feature.value) continue;
      out[{camera.info.id, feature.name}] = value_text(*feature.value);
    }
  }
  return out;
}

void collect_after_values(const json::Value& result, std::map<std::string, std::string>& out) {
  if (result.is_array()) {
    for (const auto& item : result) collect_after_values(item, out);
    return;
  }
  if (!result.is_object()) return;
  if (auto after = result.find("after"); after != result.end() && after->is_array()) {
    for (const auto& entry : *after) {
      if (!entry.is_object()) continue;
      auto name = entry.find("name");
      auto value = entry.find("value");
      if (name == entry.end() || !name->is_string() || value == entry.end()) continue;
      out[name->get<std::string>()] = value_text(*value);
    }
  }
  // Nested results are walked after this object's own list, so a deeper "after" overwrites the
  // same name. Skipping "before" keeps old values from being taken for new ones.
  for (const auto& [key, member] : result.items())
    if (key != "after" && key != "before") collect_after_values(member, out);
}

void collect_started_effects(const json::Value& result, std::optional<std::string>& forwarding_id,
                             std::set<std::uint64_t>& job_ids) {
  if (result.is_array()) {
    for (const auto& item : result) collect_started_effects(item, forwarding_id, job_ids);
    return;
  }
  if (!result.is_object()) return;
  // Without an id in the result the caller's earlier value stays. An id nested deeper is visited
  // later and replaces this one.
  if (auto id = result.find("forwarding_id"); id != result.end() && id->is_string()) forwarding_id = id->get<std::string>();
  if (auto job = result.find("job"); job != result.end() && job->is_object()) {
    // Only a whole non-negative number names a job; -1, 7.5 and "7" do not.
    if (auto id = job->find("id"); id != job->end()) {
      // A 7 built from a signed integer is not stored as unsigned, so the second test accepts it
      // once it is known not to be negative.
      if (id->is_number_unsigned()) job_ids.insert(id->get<std::uint64_t>());
      else if (id->is_number_integer() && id->get<std::int64_t>() >= 0) job_ids.insert(static_cast<std::uint64_t>(id->get<std::int64_t>()));
    }
  }
  for (const auto& [key, member] : result.items()) collect_started_effects(member, forwarding_id, job_ids);
}

std::vector<json::Value> camera_states_for_model(const std::vector<session::CameraSnapshot>& cameras,
                                                 const std::set<std::string>& in_scope) {
  std::vector<json::Value> out;
  for (const auto& camera : cameras) {
    if (!in_scope.contains(camera.info.id)) continue;
    json::Value status = nullptr;
    try {
      status = camera.to_value();
    } catch (const std::exception&) {
      // The failed camera keeps its place as null, so the list still has one entry per in-scope
      // camera.
      status = nullptr;
    }
    out.push_back(tools::redact::for_model(std::move(status)));
  }
  return out;
}

}  // namespace rudivedava::assistant::run
