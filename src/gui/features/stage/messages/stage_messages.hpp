#pragma once
// What the stage hears: the frame watcher's news of a new frame, the
// redraw observer's wake for a refresh put off until the window drew, and
// the zoom controls of the stage, the keyboard and the menus.

#include <string_view>
#include <variant>

#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::stage {

// The watched camera has a new frame: the picture is made of it.
struct FrameReady {};
// The window drew again after a refresh was put off.
struct PreviewWake {};
// The picture fitted to the stage.
struct ZoomToFit {};
// One picture pixel to one logical pixel.
struct ActualPixels {};
// The displayed zoom times `factor`, between 0.1 and 8.
struct ZoomBy {
  float factor = 1;
};

// The selected camera between its own display (recent lines, scalar
// colours, a heatmap) and its sensor pixels.
struct ToggleSensorPixels {};

RDV_MESSAGE_LIST(Msg, FrameReady, PreviewWake, ZoomToFit, ActualPixels, ZoomBy, ToggleSensorPixels);

}  // namespace rudivedava::gui::features::stage
