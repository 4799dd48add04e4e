#pragma once
// Soft shadows under boxes: the raster renderer has no blur, so a shadow is
// a picture of a few widening, faint rounded rectangles that add up to its
// colour under the box and fade out over the blur radius. The picture is
// made once per box size and look and kept, so a frame only lays it down.

#include <memory>
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/style/style.hpp"

namespace rudivedava::gui::style {

// The shadow of a box with corner `radius`; nothing when it is transparent.
// `covered`: the box is filled opaque over it, so only what shows around
// the box is drawn.
void draw_shadow(platform::Renderer& r, const Rect& box, const Shadow& shadow, float radius, bool covered = false);

// The pictures (premultiplied RGBA) a blurred shadow of a box of `size` is
// drawn as at `scale` device pixels per point, each with where it goes from
// the corner of the moved box grown by half the blur: the whole shadow, or
// with `covered` the bands around the box. Kept, and handed out again for
// the same size, look and scale.
struct ShadowPiece {
  Image image;
  Rect target;
};
std::shared_ptr<const std::vector<ShadowPiece>> shadow_pieces(Size size, const Shadow& shadow, float radius,
                                                              float scale, bool covered);

}  // namespace rudivedava::gui::style
