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
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::picture_tools {

// The histogram and exposure readout, on or off.
struct ToggleHistogram {};
// The focus region and its scores, on or off.
struct ToggleFocusRegion {};
// The focus region moved or resized, in fractions of the picture.
struct RegionDragged {
  Rect region;
};
// A drag of the region began.
struct RegionCleared {};
// A drag of the region ended.
struct RegionDone {};
// The exposure readout's feature link: the camera's exposure feature shown.
struct ExposureFeature {};
// The focus score chosen, by its place in the metrics list.
struct FocusMetric {
  std::uint8_t metric = 0;
};
// The focus scores start again.
struct ResetFocusTrack {};
// The window shows another camera (none: no camera); a microscope opens its
// focus region the first time it is shown.
struct CameraShown {
  std::optional<std::string> camera;
  bool microscope = false;
};
// A capture saved files: its camera's picture flashes (none: every camera's).
struct CaptureSaved {
  std::optional<std::string> camera;
};

RDV_MESSAGE_LIST(Msg, ToggleHistogram, ToggleFocusRegion, RegionDragged, RegionCleared, RegionDone, ExposureFeature,
                 FocusMetric, ResetFocusTrack, CameraShown, CaptureSaved);

}  // namespace rudivedava::gui::features::picture_tools
