/*
 * Turns a requested sensor region into one settings step of a plan. plan_region finds the camera's
 * four region features in its snapshot, settles the sensor maxima, fits the sizes and then the
 * offsets onto each feature's grid, and writes the fitted numbers back into the call. Sizes come
 * before offsets because the room for an offset is the maximum less the fitted size. Problems
 * become issues on the call, and the writes go to push_settings_step only if the call passes.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tools/arguments/control.hpp"

namespace rudivedava::tools::arguments {

namespace {

// The first feature named exactly so.
const genicam::FeatureInfo* exact(const session::CameraSnapshot& camera, std::string_view name) {
  for (const auto& f : *camera.features) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// An absent value and a value that is not a number both give nothing, so callers move on to their
// next source.
std::optional<double> number(const std::optional<json::Value>& value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// A sensor maximum: the "…Max" feature's value, else the feature's bound.
std::optional<double> sensor_max(const session::CameraSnapshot& camera, const genicam::FeatureInfo& side,
                                 std::string_view max_name) {
  if (const auto* f = exact(camera, max_name)) {
    if (auto v = number(f->value)) return v;
  }
  return side.max;
}

// R rounded onto the step grid from L, kept between L and the largest
// grid value not past U.
double round_to_grid(double requested, double low, double high, const genicam::FeatureInfo& feature) {
  // A missing, non-finite, zero or negative increment counts as 1, which also keeps the divisions
  // below from dividing by zero.
  const double step = feature.inc && std::isfinite(*feature.inc) && *feature.inc > 0 ? *feature.inc : 1.0;
  // With low 16, high 1000 and step 16, a request of 650 is 39.625 steps up, rounds to 40 and
  // gives 656. A request of 1000 rounds up to 1008, past the end, and the top of 992 below then
  // caps it.
  const double rounded = std::max(low, low + std::round((requested - low) / step) * step);
  const double top = low + std::floor((std::max(high, low) - low) / step) * step;
  return std::min(rounded, top);
}

// Casting a double outside the integer's range is undefined, so the ends are clamped first. The
// upper literal is rounded to 2^63 as a double, which no longer fits, hence >= and not >.
std::int64_t to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The full region wins over a given number, then comes the feature's present value, then its
// minimum, then 0. A side left out of the call therefore keeps its present size or offset, as far
// as the grid allows.
double requested(bool full, double full_value, const std::optional<std::int64_t>& given,
                 const genicam::FeatureInfo& feature) {
  if (full) return full_value;
  if (given) return static_cast<double>(*given);
  if (auto v = number(feature.value)) return *v;
  return feature.min.value_or(0);
}

}  // namespace

void plan_region(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const RoiArgs& args) {
  const auto camera = require_connected(ctx, state, checked, args.camera);
  if (!camera) return;
  if (camera->snapshot == nullptr) {
    usage_issue(checked, "camera", "Read this camera's features after connecting it, then add the region step.");
    return;
  }
  const session::CameraSnapshot& snapshot = *camera->snapshot;
  const genicam::FeatureInfo* width_f = exact(snapshot, "Width");
  const genicam::FeatureInfo* height_f = exact(snapshot, "Height");
  const genicam::FeatureInfo* x_f = exact(snapshot, "OffsetX");
  const genicam::FeatureInfo* y_f = exact(snapshot, "OffsetY");
  if (!width_f || !height_f || !x_f || !y_f) {
    checked.issue(issue_for_field(
        std::string("camera"),
        "This camera has no sensor ROI controls; use set_camera_features for its available size settings.",
        IssueCode::unsupported));
    return;
  }
  const auto width_max = sensor_max(snapshot, *width_f, "WidthMax");
  const auto height_max = sensor_max(snapshot, *height_f, "HeightMax");
  if (!width_max || !height_max) {
    usage_issue(checked, "camera", "Read the camera's maximum sensor dimensions before changing its region.");
    return;
  }
  const auto valid = [](double v) { return std::isfinite(v) && v >= 1; };
  if (!valid(*width_max) || !valid(*height_max)) {
    usage_issue(checked, "camera", "Read valid maximum sensor dimensions before changing its region.");
    return;
  }
  // The low end is held to the maximum, so a feature minimum above the sensor size cannot turn the
  // range around.
  const auto side = [&](const genicam::FeatureInfo& f, double max, const std::optional<std::int64_t>& given) {
    return round_to_grid(requested(args.full, max, given, f), std::min(f.min.value_or(0), max), max, f);
  };
  // With a maximum of 1000 and a fitted width of 656, OffsetX has 344 pixels of room.
  const auto offset = [&](const genicam::FeatureInfo& f, double room, const std::optional<std::int64_t>& given) {
    const double high = std::max(room, 0.0);
    return round_to_grid(requested(args.full, 0, given, f), std::min(f.min.value_or(0), high), high, f);
  };
  const double w = side(*width_f, *width_max, args.width);
  const double h = side(*height_f, *height_max, args.height);
  const std::int64_t width = to_i64(w);
  const std::int64_t height = to_i64(h);
  const std::int64_t x = to_i64(offset(*x_f, *width_max - w, args.x));
  const std::int64_t y = to_i64(offset(*y_f, *height_max - h, args.y));
  checked.call.args["x"] = x;
  checked.call.args["y"] = y;
  checked.call.args["width"] = width;
  checked.call.args["height"] = height;

  const auto live = state.streaming.find(camera->camera.id);
  const bool plan_on = live != state.streaming.end() && live->second;
  for (const auto* f : {width_f, height_f, x_f, y_f}) {
    // An unwritable feature is let through when the plan state or the snapshot has the camera
    // streaming.
    if (!f->writable && !plan_on && !snapshot.streaming) {
      usage_issue(checked, "camera", fmt::format("{} cannot be written in the camera's current state.", f->name));
    }
  }
  if (!checked.passes()) return;
  // The offsets go to 0 first so that the new size fits the sensor. With a maximum of 1000 and a
  // present OffsetX of 800, a width of 656 would reach past the edge. The wanted offsets can
  // follow only once the sizes are in place.
  push_settings_step(ctx, state, checked, camera->camera,
                     {{"OffsetX", "0"},
                      {"OffsetY", "0"},
                      {"Width", std::to_string(width)},
                      {"Height", std::to_string(height)},
                      {"OffsetX", std::to_string(x)},
                      {"OffsetY", std::to_string(y)}},
                     plan_on);
  // push_settings_step reports a refusal as an issue and returns nothing, so the call is asked
  // again before the plan state changes.
  if (!checked.passes()) return;
  state.changed_features[camera->camera.id].insert({"Width", "Height", "OffsetX", "OffsetY"});
  checked.facts.emplace_back("Region", fmt::format("{} x {} at {}, {} px", width, height, x, y));
}

}  // namespace rudivedava::tools::arguments
