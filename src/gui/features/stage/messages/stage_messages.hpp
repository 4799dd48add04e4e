#pragma once
// What the stage hears: the frame watcher's news of a new frame, the
// redraw observer's wake for a refresh put off until the window drew, and
// the zoom controls of the stage, the keyboard and the menus.

#include <string_view>
#include <variant>

namespace rudivedava::gui::features::stage {

// The watched camera has a new frame: the picture is made of it.
struct FrameReady {
  static constexpr std::string_view name = "FrameReady";
};
// The window drew again after a refresh was put off.
struct PreviewWake {
  static constexpr std::string_view name = "PreviewWake";
};
// The picture fitted to the stage.
struct ZoomToFit {
  static constexpr std::string_view name = "ZoomToFit";
};
// One picture pixel to one logical pixel.
struct ActualPixels {
  static constexpr std::string_view name = "ActualPixels";
};
// The displayed zoom times `factor`, between 0.1 and 8.
struct ZoomBy {
  static constexpr std::string_view name = "ZoomBy";
  float factor = 1;
};

// The selected camera between its own display (recent lines, scalar
// colours, a heatmap) and its sensor pixels.
struct ToggleSensorPixels {
  static constexpr std::string_view name = "ToggleSensorPixels";
};

using Msg = std::variant<FrameReady, PreviewWake, ZoomToFit, ActualPixels, ZoomBy, ToggleSensorPixels>;

// The alternative's name ("ZoomBy"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::stage
