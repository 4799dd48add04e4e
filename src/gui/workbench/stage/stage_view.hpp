#pragma once
// The stage of a camera window, built anew on every view pass from what the
// window knows: the camera tile with the live picture once the selected
// camera has delivered one; before that the first-frame panel, whose text
// and actions follow the camera's transport and stream state. Its controls
// send other features' messages as the window's (the stage's zoom, the
// layout's panels, the picture tools, the Features column's Stop,
// discovery's network scan, the Settings window's performance, a camera
// problem dismissed), so only the window's own code includes it; what it is
// built from is stage_model.hpp's.

#include "gui/message/message.hpp"
#include "gui/stage/stage_model.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::stage {

// The stage element: the camera tile, or the first-frame panel. Without a
// connected camera it is `welcome` (the welcome view), laid over the stage.
ui::Element<Message> view(const Model& m, const Palette& palette, ui::Element<Message> welcome);

// The camera tile alone.
ui::Element<Message> camera_tile(const Model& m, const Palette& palette);

}  // namespace rudivedava::gui::stage
