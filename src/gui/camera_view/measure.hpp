#pragma once
// What the raw samples of a depth or thermal camera measure, as the camera
// states it in its features: a depth sample times Scan3dCoordinateScale plus
// Scan3dCoordinateOffset in its distance unit, a thermal sample times
// TemperatureLinearResolution in its temperature unit. The window shows
// such values under the pointer and at the ends of the colour legend.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera_profile/profile.hpp"
#include "genicam/feature_info.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::camera_view {

struct Measure {
  double scale = 1, offset = 0;
  std::string unit;  // "mm", "K", … as shown after a value
  int decimals = 0;  // the digits the scale's step has after the point
  friend bool operator==(const Measure&, const Measure&) = default;
};

// The camera's measure of its samples; none for other kinds, or when the
// camera states no unit.
std::optional<Measure> sample_measure(camera_profile::CameraKind kind, const std::vector<genicam::FeatureInfo>& features);

// A raw sample as the measure reads it: "1,234 mm", "296.15 K".
std::string measured_text(double raw, const Measure& measure);

// The raw sample at (x, y) of a single-channel frame; none outside the
// frame, for another pixel format or a truncated frame.
std::optional<double> sample_at(const types::Frame& frame, std::uint32_t x, std::uint32_t y);

}  // namespace rudivedava::gui::camera_view
