#pragma once
// The timing the workbench expects from a camera, read from its features:
// exposure, frame period and whether it waits for a trigger.

#include <chrono>
#include <optional>
#include <vector>

#include "genicam/feature_info.hpp"

namespace gui {

struct CameraTiming {
  std::optional<std::chrono::nanoseconds> exposure;
  std::optional<std::chrono::nanoseconds> frame_period;
  bool triggered = false;
  friend bool operator==(const CameraTiming&, const CameraTiming&) = default;
};

// Durations are capped at 3,600 s.
CameraTiming camera_timing(const std::vector<rudivedava::genicam::FeatureInfo>& features);

}  // namespace gui
