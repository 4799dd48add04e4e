/*
 * Turns one shaped line into accessibility text runs and translates grapheme boundaries into
 * positions inside them. text_runs checks the line's geometry against the published graphemes,
 * then emits either one run without positions or a run per stretch of touching boxes in one
 * direction. It refills the caller's RunTable on the way, and text_run_boundary reads that table,
 * so its answers belong to the last layout. Node numbers carry over between layouts, while spans
 * and count are rebuilt.
 */
#include "gui/toolkit/text_input/native_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "gui/toolkit/text_input/visual_caret.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::text_input::native_geometry {

Rect clip(const Rect& rect, const Rect& bounds) {
  // A negative size counts as zero, because std::clamp needs its lower limit not to exceed the
  // upper one.
  const float bx2 = bounds.x + std::max(bounds.width, 0.0f);
  const float by2 = bounds.y + std::max(bounds.height, 0.0f);
  const float x1 = std::clamp(rect.x, bounds.x, bx2);
  const float y1 = std::clamp(rect.y, bounds.y, by2);
  const float x2 = std::clamp(rect.x + rect.width, bounds.x, bx2);
  const float y2 = std::clamp(rect.y + rect.height, bounds.y, by2);
  // With bounds spanning 0 to 100, a rectangle at 120 of width 30 has both edges clamped to 100
  // and comes out with width 0.
  return {x1, y1, std::max(x2 - x1, 0.0f), std::max(y2 - y1, 0.0f)};
}

namespace {

float leading(const GraphemeBox& b) { return b.rtl ? b.x + b.width : b.x; }
float trailing(const GraphemeBox& b) { return b.rtl ? b.x : b.x + b.width; }

// The reserved number goes into slot 0 only while the table is empty. Shrinking forgets the
// surplus numbers, so going from three runs to one and back gives the last two runs fresh nodes.
void ensure_ids(RunTable& table, std::size_t runs, std::uint64_t reserved) {
  if (table.ids.empty()) table.ids.push_back(reserved);
  while (table.ids.size() < runs) table.ids.push_back(accessibility::next_node_number());
  table.ids.resize(runs);
}

}  // namespace

std::pair<std::uint64_t, std::size_t> text_run_boundary(const RunTable& table, std::size_t boundary,
                                                         std::optional<float> caret_x) {
  boundary = std::min(boundary, table.count);
  const Span* best = nullptr;
  float best_distance = 0;
  for (const auto& span : table.spans) {
    // Both ends are inclusive, so a seam matches two spans: with spans 0–3 and 3–5, boundary 3 is
    // index 3 in the first and index 0 in the second.
    if (span.start > boundary || boundary > span.end) continue;
    float d = 0;
    if (caret_x && !span.stops.empty()) {
      const std::size_t k = std::min(boundary - span.start, span.stops.size() - 1);
      d = std::fabs(*caret_x - span.stops[k]);
    }
    // The strict comparison leaves a tie with the earlier span; without a caret x the first match
    // wins.
    if (!best || (caret_x && d < best_distance)) best = &span, best_distance = d;
    if (!caret_x) break;
  }
  if (!best) return {table.ids.empty() ? 0 : table.ids.front(), 0};
  return {best->node, boundary - best->start};
}

Published text_runs(RunTable& table, const platform::ShapedLine& line, const std::vector<std::string>& published,
                    float origin_x, float top, SelectionInput input, const Rect& visible,
                    std::uint64_t reserved_node) {
  std::string text;
  std::vector<std::size_t> bounds{0};
  std::optional<std::vector<std::uint8_t>> lengths = std::vector<std::uint8_t>{};
  for (const auto& g : published) {
    text += g;
    bounds.push_back(text.size());
    // A length must fit in one byte. A single longer grapheme drops the lengths of the whole text,
    // and later graphemes do not start the list again.
    if (g.size() > 255) lengths.reset();
    else if (lengths) lengths->push_back(static_cast<std::uint8_t>(g.size()));
  }
  const std::size_t count = published.size();
  table.count = count;
  table.spans.clear();
  Published out;
  auto geometry = line.text == text ? selection::line_geometry(line) : std::nullopt;
  // The geometry must count the same characters as the published text.
  if (geometry && geometry->count == count)
    for (std::size_t i = 0; i < count; ++i)
      if (geometry->boxes[i].start != bounds[i] || geometry->boxes[i].end != bounds[i + 1]) {
        geometry.reset();
        break;
      }
  // One run covers everything, without positions, widths or stops. Its selection is left unset
  // when the lengths are missing for non-empty text.
  if (!lengths || !geometry || geometry->count != count) {
    ensure_ids(table, 1, reserved_node);
    table.spans.push_back({{}, table.ids[0], 0, count});
    TextRun run;
    run.node = table.ids[0];
    run.text = text;
    run.lengths = lengths;
    out.runs.push_back(std::move(run));
    if (lengths || text.empty()) {
      out.selection = platform::TextSelection{{table.ids[0], std::min(input.start, count)},
                                              {table.ids[0], std::min(input.end, count)}};
    }
    return out;
  }
  // Split into runs of one direction whose edges touch.
  const auto& boxes = geometry->boxes;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Leading and trailing follow the reading direction, so in right-to-left text the previous
    // box's left edge must meet this box's right edge. Left-to-right boxes at 0–10 and 10–18 share
    // a run; a right-to-left box after them opens a new one.
    const bool continues = i > 0 && boxes[i].rtl == boxes[i - 1].rtl &&
                           std::fabs(trailing(boxes[i - 1]) - leading(boxes[i])) < 0.05f;
    if (continues) ranges.back().second = i + 1;
    else ranges.emplace_back(i, i + 1);
  }
  // An empty line still gets one run, so boundary 0 has a node to refer to.
  if (ranges.empty()) ranges.emplace_back(0, 0);
  ensure_ids(table, ranges.size(), reserved_node);
  const float line_height = line.ascent + line.descent > 0 ? line.ascent + line.descent : visible.height;
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    const auto [start, end] = ranges[r];
    TextRun run;
    run.node = table.ids[r];
    run.rtl = start < end && boxes[start].rtl;
    run.text = text.substr(bounds[start], bounds[end] - bounds[start]);
    run.lengths = std::vector<std::uint8_t>(lengths->begin() + static_cast<long>(start),
                                            lengths->begin() + static_cast<long>(end));
    Span span{{}, run.node, start, end};
    float left = INFINITY, right = -INFINITY;
    for (std::size_t i = start; i < end; ++i) {
      left = std::min(left, boxes[i].x);
      right = std::max(right, boxes[i].x + boxes[i].width);
    }
    // Without boxes the edges are still infinite and would spoil the rectangle.
    if (start == end) left = right = 0;
    const Rect rect = clip({origin_x + left, top, right - left, line_height}, visible);
    for (std::size_t i = start; i < end; ++i) {
      // Characters outside the visible part collapse to zero width on the nearest edge but keep
      // their entries, so positions and widths stay parallel to the lengths.
      const float l = std::clamp(origin_x + boxes[i].x, rect.x, rect.right());
      const float rr = std::clamp(origin_x + boxes[i].x + boxes[i].width, rect.x, rect.right());
      // Right-to-left offsets count from the right edge: with that edge at 100, a box at 80–90
      // gets position 10.
      run.positions.push_back(run.rtl ? rect.right() - rr : l - rect.x);
      run.widths.push_back(std::max(rr - l, 0.0f));
      // Stops stay unclipped, since they are compared with a caret x that may lie outside the
      // visible part. Three graphemes give four stops, indexed by boundary minus span start.
      span.stops.push_back(origin_x + leading(boxes[i]));
    }
    span.stops.push_back(start < end ? origin_x + trailing(boxes[end - 1]) : origin_x);
    run.bounds = rect;
    if (r > 0) run.previous = table.ids[r - 1];
    if (r + 1 < ranges.size()) run.next = table.ids[r + 1];
    table.spans.push_back(std::move(span));
    out.runs.push_back(std::move(run));
  }
  // The anchor is placed by the caret of the swapped selection, the focus by the real one.
  const auto forward = visual_geometry(line, input);
  // Exchanging the ends puts the computed caret at input.start, which picks the anchor's side
  // where two runs share a boundary.
  const auto swapped = visual_geometry(line, {input.end, input.start});
  auto at = [&](std::size_t b, const std::optional<VisualGeometry>& g) {
    // The caret is relative to the line and the stops are absolute, hence the added origin. The
    // spans must be filled before this lookup.
    auto [node, index] = text_run_boundary(table, b, g ? std::optional<float>(g->caret + origin_x) : std::nullopt);
    return platform::TextPosition{node, index};
  };
  out.selection = platform::TextSelection{at(input.start, swapped), at(input.end, forward)};
  return out;
}

}  // namespace rudivedava::gui::text_input::native_geometry
