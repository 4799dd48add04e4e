#pragma once
// What the picture tools hear: the exposure tools and the focus region
// switched on the stage, the Features column's exposure card or the keys,
// the region edited over the picture, the tools' own controls, and what the
// window tells them (the camera shown, a capture that saved files).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/platform/geometry.hpp"

namespace rudivedava::gui::features::picture_tools {

// The histogram and exposure readout, on or off.
struct ToggleHistogram {
  static constexpr std::string_view name = "ToggleHistogram";
};
// The focus region and its scores, on or off.
struct ToggleFocusRegion {
  static constexpr std::string_view name = "ToggleFocusRegion";
};
// The focus region moved or resized, in fractions of the picture.
struct RegionDragged {
  static constexpr std::string_view name = "RegionDragged";
  Rect region;
};
// A drag of the region began.
struct RegionCleared {
  static constexpr std::string_view name = "RegionCleared";
};
// A drag of the region ended.
struct RegionDone {
  static constexpr std::string_view name = "RegionDone";
};
// The exposure readout's feature link: the camera's exposure feature shown.
struct ExposureFeature {
  static constexpr std::string_view name = "ExposureFeature";
};
// The focus score chosen, by its place in the metrics list.
struct FocusMetric {
  static constexpr std::string_view name = "FocusMetric";
  std::uint8_t metric = 0;
};
// The focus scores start again.
struct ResetFocusTrack {
  static constexpr std::string_view name = "ResetFocusTrack";
};
// The window shows another camera (none: no camera); a microscope opens its
// focus region the first time it is shown.
struct CameraShown {
  static constexpr std::string_view name = "CameraShown";
  std::optional<std::string> camera;
  bool microscope = false;
};
// A capture saved files: its camera's picture flashes (none: every camera's).
struct CaptureSaved {
  static constexpr std::string_view name = "CaptureSaved";
  std::optional<std::string> camera;
};

using Msg = std::variant<ToggleHistogram, ToggleFocusRegion, RegionDragged, RegionCleared, RegionDone, ExposureFeature,
                         FocusMetric, ResetFocusTrack, CameraShown, CaptureSaved>;

// The alternative's name ("RegionDragged"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::picture_tools
