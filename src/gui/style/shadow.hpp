#pragma once
// Soft shadows under boxes: the raster renderer has no blur, so a shadow is
// drawn as a few widening, faint rounded rectangles that add up to its colour
// under the box and fade out over the blur radius.

#include "gui/platform/renderer.hpp"
#include "gui/style/style.hpp"

namespace rudivedava::gui::style {

// The shadow of a box with corner `radius`; nothing when it is transparent.
void draw_shadow(platform::Renderer& r, const Rect& box, const Shadow& shadow, float radius);

}  // namespace rudivedava::gui::style
