/*
 * Looks up camera features through the node map and changes them through the camera, keeping
 * library errors away from callers that only want an answer. The small reads test that the feature
 * exists, ask the node map, and turn an Error into false, nothing or an empty list. The two
 * functions that write build on them: hold switches automatic functions off and reports a failure
 * at the end, while frame_start_trigger may move the trigger selector and so has to put it back.
 */
#include "auto/features.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace rudivedava::auto_ {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

std::string value_text(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return json::plain_decimal(v.get<double>());
  return json::dump(v);
}

bool has(const camera::Camera& camera, std::string_view feature) { return camera.nodes().contains(feature); }

bool writable(camera::Camera& camera, std::string_view feature) {
  if (!has(camera, feature)) return false;
  try {
    camera.nodes().check_writable(camera.backend(), feature);
    return true;
  } catch (const Error&) {
    return false;
  }
}

std::optional<json::Value> read(camera::Camera& camera, std::string_view feature) {
  if (!has(camera, feature)) return std::nullopt;
  try {
    return camera.nodes().value(camera.backend(), feature);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<double> read_number(camera::Camera& camera, std::string_view feature) {
  auto v = read(camera, feature);
  // Text and boolean values give nothing here; they are not converted.
  if (!v || !v->is_number()) return std::nullopt;
  const double x = v->get<double>();
  return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

std::vector<std::string> choices(camera::Camera& camera, std::string_view feature) {
  if (!has(camera, feature)) return {};
  try {
    return camera.nodes().choices(camera.backend(), feature);
  } catch (const Error&) {
    return {};
  }
}

void hold(camera::Camera& camera) {
  std::exception_ptr first;
  for (std::string_view name : kCameraAutos) {
    if (!writable(camera, name)) continue;
    try {
      // Read directly, not through read(), so that a failed read is kept as a failure instead of
      // passing for a missing value.
      const std::string now = value_text(camera.nodes().value(camera.backend(), name));
      if (now == "Off") continue;
      const std::vector<std::string> offered = choices(camera, name);
      // Entries {"OffBoth", "Continuous"} give "OffBoth". An empty list, as after a failed lookup,
      // gives "Off".
      const bool off_both = !contains(offered, "Off") && contains(offered, "OffBoth");
      if (off_both && now == "OffBoth") continue;
      camera.set(name, off_both ? "OffBoth" : "Off");
    } catch (const Error&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

bool feature_locked(camera::Camera& camera, std::string_view feature) {
  return camera.nodes().locked(camera.backend(), feature);
}

bool lock_controlled_by(const genicam::NodeMap& nodes, std::string_view feature,
                        std::span<const std::string> features) {
  return nodes.lock_depends_on(feature, features);
}

bool frame_start_trigger(camera::Camera& camera) {
  auto mode_on = [&] {
    auto v = read(camera, "TriggerMode");
    return v && value_text(*v) == "On";
  };
  if (!has(camera, "TriggerMode")) return false;
  if (!has(camera, "TriggerSelector")) return mode_on();
  auto selected = read(camera, "TriggerSelector");
  if (!selected) return false;
  const std::string original = value_text(*selected);
  // Already on the wanted trigger, so the selector needs no write and no restoring.
  if (original == "FrameStart") return mode_on();
  try {
    camera.set("TriggerSelector", "FrameStart");
  } catch (const Error&) {
    return false;
  }
  // Must come before the selector is put back, since TriggerMode is read for the trigger selected
  // at that moment.
  const bool on = mode_on();
  try {
    camera.set("TriggerSelector", original);
  } catch (const Error&) {
    // The answer stands; the selector stays at FrameStart.
  }
  return on;
}

}  // namespace rudivedava::auto_
