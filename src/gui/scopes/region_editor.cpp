/*
 * Turns pointer events on the picture into region changes, and the current region into shapes to
 * paint. The functions that work in pixels each derive the picture's placement afresh from zoom,
 * image size and widget size, so hit testing, dragging and painting agree on where it lies. A
 * press fills the RegionDrag with the grab, the anchor and the region of that moment; moves
 * compute from that stored start, and release empties it. The editor stays const throughout, so
 * the caller must put each replied region into it before the next event: release reports whatever
 * region the editor then holds.
 */
#include "gui/scopes/region_editor.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "utf8/utf8.hpp"

namespace rudivedava::gui::scopes {

using platform::CursorShape;
using platform::Shape;
using platform::Stroke;

namespace {

// If the bounds cross, the lower one wins, where std::clamp would be undefined. In region_move a
// rounding error can push an upper bound such as right0 - min_w just below 0, and the result is
// then still 0.
float clamp_between(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }
// A picture without size makes fraction_at divide 0 by 0; the NaN becomes 0 here instead of
// spreading into the region.
float unit(float v) { return std::isnan(v) ? 0 : clamp_between(v, 0, 1); }
Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

// A pointer beyond the picture sticks to its nearest border. With the picture at x = 100 and 400
// wide, a pointer at 300 gives 0.5 and one at 600 gives 1.
Point fraction_at(const Placement& pic, Point local) {
  return {unit((local.x - pic.origin.x) / pic.size.width), unit((local.y - pic.origin.y) / pic.size.height)};
}

bool inside(Point p, Size s) { return p.x >= 0 && p.x < s.width && p.y >= 0 && p.y < s.height; }

CursorShape edge_cursor(const Grab& g) {
  if ((g.left && g.top) || (g.right && g.bottom)) return CursorShape::resize_falling;
  if ((g.left && g.bottom) || (g.right && g.top)) return CursorShape::resize_rising;
  if (g.left || g.right) return CursorShape::resize_horizontal;
  return CursorShape::resize_vertical;
}

// 16 picture pixels, never more than the picture nor than the region had.
float minimum(float image_extent, float start_extent) {
  // An image 640 pixels wide gives 16 / 640 = 0.025 of its width; one 10 pixels wide would give
  // 1.6 and is held to 1.
  const float m = std::min(16 / std::max(image_extent, 1.0f), 1.0f);
  // A region that starts out smaller than the limit keeps its own size as the limit, so it doesn't
  // jump larger when grabbed.
  return std::isnan(start_extent) ? m : std::min(m, start_extent);
}

// Counts code points, not bytes, since the "×" of the size label takes two bytes in UTF-8. The
// loop has no step of its own: next_code_point moves i on.
float characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    rudivedava::utf8::next_code_point(text, i);
    ++n;
  }
  return static_cast<float>(n);
}

std::string rounded(float v) { return fmt::format("{}", static_cast<long long>(std::round(v))); }

}  // namespace

Placement place_picture(std::optional<float> zoom, Size image, Size widget) {
  float s;
  if (zoom) {
    s = *zoom;
  } else if (!(image.width > 0) || !(image.height > 0)) {
    s = 1;
  } else {
    const float wr = widget.width / image.width, hr = widget.height / image.height;
    // The smaller ratio lets the whole picture fit: 1920 × 1080 in 960 × 600 gives 0.5 and 0.556,
    // so it becomes 960 × 540 at (0, 30). The floor keeps the scale above zero in a collapsed
    // widget.
    s = std::max(std::isnan(hr) ? wr : std::min(wr, hr), 0.01f);
  }
  const Size d{image.width * s, image.height * s};
  return {{(widget.width - d.width) / 2, (widget.height - d.height) / 2}, d};
}

std::optional<RegionReply> region_press(const RegionEditor& e, RegionDrag& drag, Size widget,
                                        std::optional<Point> local) {
  if (!local || !inside(*local, widget)) return std::nullopt;
  const Placement pic = place_picture(e.zoom, e.image_size, widget);
  // Handles and interior are tried first, so a new region is begun only where the present one
  // can't be grabbed.
  auto grab = grab_at(e.region, pic.origin, pic.size, *local);
  if (!grab) {
    const Point p = *local;
    const bool on_picture = pic.origin.x <= p.x && p.x < pic.origin.x + pic.size.width && pic.origin.y <= p.y &&
                            p.y < pic.origin.y + pic.size.height;
    if (!on_picture) return std::nullopt;
    grab = Grab{Grab::Kind::create};
  }
  drag = {grab, fraction_at(pic, *local), e.region, false};
  return RegionReply{RegionReply::Kind::started, e.region};
}

std::optional<RegionReply> region_move(const RegionEditor& e, RegionDrag& drag, Size widget,
                                       std::optional<Point> local) {
  if (!drag.grab || !local) return std::nullopt;
  const Placement pic = place_picture(e.zoom, e.image_size, widget);
  const Point q = fraction_at(pic, *local);
  // Offsets count from the anchor, not from the previous event, so moving the pointer back after
  // hitting a border also brings the region back.
  const float dx = q.x - drag.anchor.x, dy = q.y - drag.anchor.y;
  // The threshold is in widget pixels, across plus down: 2 and 2 make 4 and start the drag. Once
  // set, the flag stays set even if the pointer returns to the anchor.
  if (!drag.moved && std::fabs(dx) * pic.size.width + std::fabs(dy) * pic.size.height > 3) drag.moved = true;
  if (!drag.moved) return RegionReply{RegionReply::Kind::captured, e.region};

  const Region& s = drag.start;
  const float min_w = minimum(e.image_size.width, s.width), min_h = minimum(e.image_size.height, s.height);
  Region r;
  switch (drag.grab->kind) {
    case Grab::Kind::edges: {
      const auto& g = *drag.grab;
      const float left0 = s.x, right0 = s.x + s.width, top0 = s.y, bottom0 = s.y + s.height;
      // Each dragged edge stops one minimum size short of the opposite one, so the region can't
      // flip over. With x 0.4, width 0.2, a minimum of 0.025 and dx 0.3, the left edge stops at
      // 0.575 instead of 0.7.
      const float left = g.left ? clamp_between(left0 + dx, 0, right0 - min_w) : left0;
      const float right = g.right ? clamp_between(right0 + dx, left + min_w, 1) : right0;
      const float top = g.top ? clamp_between(top0 + dy, 0, bottom0 - min_h) : top0;
      const float bottom = g.bottom ? clamp_between(bottom0 + dy, top + min_h, 1) : bottom0;
      r = {left, top, right - left, bottom - top};
      break;
    }
    case Grab::Kind::move:
      r = {clamp_between(s.x + dx, 0, 1 - s.width), clamp_between(s.y + dy, 0, 1 - s.height), s.width, s.height};
      break;
    case Grab::Kind::create: {
      const float w = std::max(std::fabs(dx), min_w), h = std::max(std::fabs(dy), min_h);
      const float x = q.x < drag.anchor.x ? drag.anchor.x - w : drag.anchor.x;
      const float y = q.y < drag.anchor.y ? drag.anchor.y - h : drag.anchor.y;
      // The minimum size may reach past the border, so the region is pushed back inside: anchored
      // at 0.99 with width 0.025, it starts at 0.975.
      r = {clamp_between(x, 0, 1 - w), clamp_between(y, 0, 1 - h), w, h};
      break;
    }
  }
  return RegionReply{RegionReply::Kind::changed, r};
}

// The drag is emptied before any return, so each outcome leaves it idle. A click that began a new
// region but never moved centres the existing one on the anchor; a click on the region itself is
// only captured.
std::optional<RegionReply> region_release(const RegionEditor& e, RegionDrag& drag) {
  const RegionDrag was = std::exchange(drag, RegionDrag{});
  if (!was.grab) return std::nullopt;
  if (was.grab->kind == Grab::Kind::create && !was.moved)
    return RegionReply{RegionReply::Kind::changed, e.region.centred_at(was.anchor)};
  if (was.moved) return RegionReply{RegionReply::Kind::finished, e.region};
  return RegionReply{RegionReply::Kind::captured, e.region};
}

std::optional<CursorShape> region_cursor(const RegionEditor& e, const RegionDrag& drag, Size widget,
                                         std::optional<Point> local) {
  // While a drag runs its cursor stays, even when the pointer has left the widget.
  if (drag.grab) {
    switch (drag.grab->kind) {
      case Grab::Kind::move: return CursorShape::grabbing;
      case Grab::Kind::create: return CursorShape::crosshair;
      case Grab::Kind::edges: return edge_cursor(*drag.grab);
    }
  }
  if (!local || !inside(*local, widget)) return std::nullopt;
  const Placement pic = place_picture(e.zoom, e.image_size, widget);
  if (auto g = grab_at(e.region, pic.origin, pic.size, *local))
    return g->kind == Grab::Kind::move ? CursorShape::grab : edge_cursor(*g);
  const Point p = *local;
  if (pic.origin.x <= p.x && p.x < pic.origin.x + pic.size.width && pic.origin.y <= p.y &&
      p.y < pic.origin.y + pic.size.height)
    return CursorShape::crosshair;
  return std::nullopt;
}

RegionDrawing region_drawing(const RegionEditor& e, const RegionDrag& drag, Size widget, bool reduce_motion) {
  const Placement pic = place_picture(e.zoom, e.image_size, widget);
  const Point O = pic.origin;
  const Size D = pic.size;
  const Region& g = e.region;
  const float L = O.x + g.x * D.width, T = O.y + g.y * D.height;
  const float RW = g.width * D.width, RH = g.height * D.height;
  const float R = L + RW, B = T + RH;
  const float o = e.opacity;
  RegionDrawing out;
  auto shade = [&](Rect r) {
    Shape s = Shape::rect(r);
    s.fill = Color{0, 0, 0, 0.4f * o};
    out.shapes.push_back(std::move(s));
  };
  // The upper and lower bands take the full width and the side ones only the region's height.
  // Overlapping translucent bands would darken the corners twice.
  if (D.width > 0 && T - O.y > 0) shade({O.x, O.y, D.width, T - O.y});
  if (D.width > 0 && O.y + D.height - B > 0) shade({O.x, B, D.width, O.y + D.height - B});
  if (L - O.x > 0 && RH > 0) shade({O.x, T, L - O.x, RH});
  if (RH > 0 && O.x + D.width - R > 0) shade({R, T, O.x + D.width - R, RH});

  auto outline = [&](Rect r, Color c, float width) {
    Shape s = Shape::rect(r);
    s.stroke = Stroke{c, width};
    out.shapes.push_back(std::move(s));
  };
  // The wider dark line goes first and shows on both sides of the white one, which keeps the
  // outline visible on bright and dark pictures.
  outline({L, T, RW, RH}, {0, 0, 0, 0.85f * o}, 3);
  outline({L, T, RW, RH}, {1, 1, 1, 0.9f * o}, 1);

  // Half a sine wave: the ring is absent at pulse 0 and 1 and strongest at 0.5.
  const float p = std::sin(std::clamp(e.pulse, 0.0f, 1.0f) * std::numbers::pi_v<float>);
  if (p > 0.01f) outline({L - 3, T - 3, RW + 6, RH + 6}, with_alpha(e.accent, 0.5f * p * o), 1);

  const float pm = reduce_motion ? 0 : p;
  // An arm takes at most a third of a side, so two arms never meet: a region 30 px wide gets arms
  // of at most 10 px.
  const float c = std::min({14 + 6 * pm, RW / 3, RH / 3});
  Shape marks;
  marks.contours = {{{{L + c, T}, {L, T}, {L, T + c}}, false},
                    {{{R - c, T}, {R, T}, {R, T + c}}, false},
                    {{{L + c, B}, {L, B}, {L, B - c}}, false},
                    {{{R - c, B}, {R, B}, {R, B - c}}, false}};
  Shape under = marks;
  under.stroke = Stroke{{0, 0, 0, 0.85f * o}, 5 + pm, platform::LineCap::round, platform::LineJoin::miter};
  marks.stroke = Stroke{with_alpha(e.accent, o), 3 + pm, platform::LineCap::round, platform::LineJoin::miter};
  out.shapes.push_back(std::move(under));
  out.shapes.push_back(std::move(marks));

  out.label = drag.grab && drag.moved
                  ? rounded(e.image_size.width * g.width) + " × " + rounded(e.image_size.height * g.height)
                  : e.label;
  const float chars = characters(out.label);
  const float bw = chars * 11 * 0.62f + 14;
  const float x = std::min(std::max(widget.width - bw, 0.0f), std::max(L, 0.0f));
  // The 20 px label leaves a 6 px gap above the region; with less than 26 px of room it moves
  // inside, below the top edge.
  const float y = T - 26 >= 0 ? T - 26 : T + 6;
  out.label_box = {x, y, bw, 20};
  out.label_fill = {28 / 255.0f, 28 / 255.0f, 30 / 255.0f, 0.82f * o};
  out.label_color = {245 / 255.0f, 245 / 255.0f, 247 / 255.0f, o};
  return out;
}

}  // namespace rudivedava::gui::scopes
