/*
 * Turns grapheme boxes into caret positions on screen. Each boundary gets one x from the grapheme
 * before it and one from the grapheme after it; caret_positions ranks the two, and stepping, hit
 * testing and selection edges all build on that ranking. The boxes must stand in grapheme order
 * with index equal to their place in the vector, because a boundary is used as a subscript here
 * and is also derived from index.
 */
#include "gui/toolkit/text_input/visual_caret.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui::text_input {
namespace {

struct Extent {
  float left = 0, right = 0;
};

// NaN edges are skipped, and a side left infinite becomes 0, so the result is always finite.
Extent extent_of(const std::vector<GraphemeBox>& boxes) {
  if (boxes.empty()) return {};
  float left = INFINITY, right = -INFINITY;
  for (const auto& b : boxes) {
    if (!std::isnan(b.x)) left = std::min(left, b.x);
    if (!std::isnan(b.x + b.width)) right = std::max(right, b.x + b.width);
  }
  if (!std::isfinite(left)) left = 0;
  if (!std::isfinite(right)) right = 0;
  return {left, right};
}

// The side of a boundary whose position is nearer to a clicked edge.
std::optional<VisualCaret> nearer_side(const VisualGeometry& g, std::size_t boundary, float edge) {
  auto pos = g.caret_positions(boundary);
  if (!pos) return std::nullopt;
  // The margin lets the primary side win when both positions coincide, as between two abutting
  // boxes of one direction.
  const bool secondary = std::fabs(pos->primary - edge) > std::fabs(pos->secondary - edge) + 0.001f;
  return VisualCaret{boundary, secondary};
}

}  // namespace

Edge VisualGeometry::edge_before(std::size_t a) const {
  // With no grapheme before the boundary, the line's leading edge stands in: the right end when
  // the line is right-to-left.
  if (a == 0 || boxes.empty()) {
    const Extent e = extent_of(boxes);
    return {rtl ? e.right : e.left, rtl, static_cast<std::uint8_t>(rtl ? 1 : 0)};
  }
  const auto& b = boxes[std::min(a, boxes.size()) - 1];
  return {b.rtl ? b.x : b.x + b.width, b.rtl, b.level};
}

Edge VisualGeometry::edge_after(std::size_t a) const {
  if (a >= boxes.size()) {
    const Extent e = extent_of(boxes);
    return {rtl ? e.left : e.right, rtl, static_cast<std::uint8_t>(rtl ? 1 : 0)};
  }
  const auto& b = boxes[a];
  return {b.rtl ? b.x + b.width : b.x, b.rtl, b.level};
}

std::optional<CaretPositions> VisualGeometry::caret_positions(std::size_t a) const {
  if (a > boxes.size()) return std::nullopt;
  const Edge before = edge_before(a);
  const Edge after = edge_after(a);
  // The following grapheme's edge is primary when the preceding one runs against the line. Take a
  // left-to-right line with boxes 10 wide: index 0 at x 0, then right-to-left 1 at x 20 and 2 at x
  // 10. Boundary 1 gives primary 10, secondary 30; boundary 3 gives primary 30, secondary 10.
  const bool after_first = before.rtl != rtl || (before.rtl == after.rtl && before.level >= after.level);
  return after_first ? CaretPositions{after.x, before.x} : CaretPositions{before.x, after.x};
}

std::optional<float> VisualGeometry::caret_x(VisualCaret c) const {
  auto pos = caret_positions(c.boundary);
  if (!pos) return std::nullopt;
  return c.secondary ? pos->secondary : pos->primary;
}

std::optional<VisualCaret> VisualGeometry::adjacent_caret(VisualCaret from, Toward toward) const {
  auto current = caret_x(from);
  if (!current) return std::nullopt;
  // Every screen position of every boundary is a stop, on either side: a
  // boundary's other side can hold the only stop at a place (right after a
  // run of digits inside right-to-left text, where no boundary's own side
  // lies). Among stops at one x, the caret's own side wins, then the lowest
  // boundary moving right and the highest moving left.
  std::optional<VisualCaret> best;
  float best_x = 0;
  for (std::size_t k = 0; k <= boxes.size(); ++k) {
    for (bool secondary : {from.secondary, !from.secondary}) {
      // Cannot be empty: k never exceeds boxes.size().
      const float x = *caret_x({k, secondary});
      const bool ahead = toward == Toward::right ? x > *current + 0.001f : x < *current - 0.001f;
      if (!ahead) continue;
      // Positions closer than a thousandth of a pixel are one place.
      const bool nearer = !best || (toward == Toward::right ? x < best_x - 0.001f : x > best_x + 0.001f);
      const bool tie = best && std::fabs(x - best_x) <= 0.001f;
      // In that line, moving right from boundary 2 at x 20, boundary 1's secondary is found first
      // at 30, then replaced by boundary 3's primary.
      const bool same_side_over_other = tie && secondary == from.secondary && best->secondary != from.secondary;
      const bool later_on_left = tie && toward == Toward::left && (secondary == from.secondary) == (best->secondary == from.secondary);
      if (nearer || same_side_over_other || later_on_left) best = VisualCaret{k, secondary}, best_x = x;
    }
  }
  // Nothing lies further that way, so the caret stays; none is kept for a boundary beyond the
  // text.
  if (!best) return from;
  return best;
}

std::optional<VisualCaret> VisualGeometry::hit_test_caret(float x) const {
  if (!std::isfinite(x)) return std::nullopt;
  const GraphemeBox* hit = nullptr;
  float nearest = 0;
  for (const auto& b : boxes) {
    if (!std::isfinite(b.x) || !std::isfinite(b.width) || b.width <= 0) continue;
    // Distance to the box, 0 inside it; on a tie the earlier box stays.
    const float d = std::max(x - (b.x + b.width), 0.0f) + std::max(b.x - x, 0.0f);
    if (!hit || d < nearest) hit = &b, nearest = d;
  }
  if (!hit) return std::nullopt;
  const bool after_half = x >= hit->x + 0.5f * hit->width;
  // The right half of a right-to-left box is its logical start: a click at 27 on box 1 above gives
  // boundary 1, on its secondary side at 30.
  const std::size_t boundary = after_half != hit->rtl ? hit->index + 1 : hit->index;
  return nearer_side(*this, boundary, after_half ? hit->x + hit->width : hit->x);
}

std::optional<VisualCaret> VisualGeometry::selection_edge(std::size_t a, std::size_t b, Toward side) const {
  if (boxes.empty()) return std::nullopt;
  const std::size_t lo = std::min(a, b), hi = std::max(a, b);
  const GraphemeBox* pick = nullptr;
  for (const auto& box : boxes) {
    // The range is half-open, so equal ends pick no box and return none.
    if (box.index < lo || box.index >= hi) continue;
    if (!pick) {
      pick = &box;
    } else if (side == Toward::left ? box.x < pick->x : box.x + box.width > pick->x + pick->width) {
      pick = &box;
    }
  }
  if (!pick) return std::nullopt;
  const bool outer_after = (side == Toward::right) != pick->rtl;
  const std::size_t boundary = outer_after ? pick->index + 1 : pick->index;
  return nearer_side(*this, boundary, side == Toward::left ? pick->x : pick->x + pick->width);
}

}  // namespace rudivedava::gui::text_input
