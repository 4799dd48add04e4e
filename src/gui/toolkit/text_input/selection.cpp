#include "gui/toolkit/text_input/selection.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "gui/toolkit/text_input/visual_caret.hpp"

namespace rudivedava::gui::text_input {
namespace selection {

std::vector<GraphemeBox> grapheme_boxes(const platform::ShapedLine& line) {
  const auto& bounds = line.graphemes;  // starts, then text.size()
  const std::size_t count = bounds.empty() ? 0 : bounds.size() - 1;
  // Cluster extents by (start, end, level): each glyph's extent listed, then
  // sorted and those of one cluster joined. A field lays its line out
  // several times a key; a map node per glyph made this its costliest step.
  struct Cluster {
    std::uint32_t start, end;
    std::uint8_t level;
    float left, right;
    auto key() const { return std::tie(start, end, level); }
  };
  std::vector<Cluster> extents;
  std::vector<std::uint32_t> starts;
  for (const auto& run : line.runs) {
    const std::uint8_t level = run.level;
    // A cluster ends where the run's next cluster starts: looked up among
    // the run's sorted starts, so a long line is not walked per glyph.
    starts.clear();
    for (const auto& g : run.glyphs) starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    for (const auto& g : run.glyphs) {
      const std::uint32_t start = g.cluster;
      const auto next = std::upper_bound(starts.begin(), starts.end(), start);
      const std::uint32_t end = next != starts.end() && *next < run.end ? *next : run.end;
      // A character's box is its advance from the pen position: boxes of
      // neighbours touch even where a glyph is drawn shifted (kerning in
      // right-to-left text moves the glyph, not its cell).
      const float x = run.x + g.x - g.offset_x;
      if (!std::isfinite(x) || !std::isfinite(g.advance) || start >= end) continue;
      const float left = std::min(x, x + g.advance);
      const float right = std::max(x, x + g.advance);
      extents.push_back({start, end, level, left, right});
    }
  }
  std::sort(extents.begin(), extents.end(), [](const Cluster& a, const Cluster& b) { return a.key() < b.key(); });
  std::size_t clusters = 0;  // joined at the front
  for (const auto& e : extents) {
    if (clusters > 0 && extents[clusters - 1].key() == e.key()) {
      auto& last = extents[clusters - 1];
      last.left = std::min(last.left, e.left);
      last.right = std::max(last.right, e.right);
    } else {
      extents[clusters++] = e;
    }
  }
  extents.resize(clusters);
  std::vector<std::optional<GraphemeBox>> boxes(count);
  for (const auto& c : extents) {
    const auto [start, end, level] = c.key();
    const std::pair<float, float> extent{c.left, c.right};
    // First covered grapheme: the last boundary at or before the start.
    auto first_it = std::upper_bound(bounds.begin(), bounds.end(), start);
    std::size_t first = first_it == bounds.begin() ? 0 : static_cast<std::size_t>(first_it - bounds.begin() - 1);
    std::size_t last = static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), end) - bounds.begin());
    first = std::min(first, count);
    last = std::min(last, count);
    if (last <= first) continue;
    const std::size_t parts = last - first;
    const float part = (extent.second - extent.first) / static_cast<float>(parts);
    for (std::size_t k = 0; k < parts; ++k) {
      const std::size_t g = first + k;
      const std::size_t slot = level % 2 ? parts - 1 - k : k;  // odd levels fill from the right
      const float x = extent.first + part * static_cast<float>(slot);
      if (!boxes[g]) {
        boxes[g] = GraphemeBox{g, bounds[g], bounds[g + 1], x, part, level, level % 2 == 1};
      } else {
        const float left = std::min(boxes[g]->x, x);
        const float right = std::max(boxes[g]->x + boxes[g]->width, x + part);
        boxes[g]->x = left;
        boxes[g]->width = right - left;
      }
    }
  }
  std::vector<GraphemeBox> out;
  for (auto& b : boxes)
    if (b) out.push_back(*b);
  return out;
}

std::optional<LineGeometry> line_geometry(const platform::ShapedLine& line) {
  if (line.graphemes.empty()) return std::nullopt;
  LineGeometry geo;
  geo.count = line.graphemes.size() - 1;
  geo.boxes = grapheme_boxes(line);
  geo.rtl = line.right_to_left;
  if (geo.boxes.size() != geo.count) return std::nullopt;
  for (std::size_t i = 0; i < geo.count; ++i) {
    const auto& b = geo.boxes[i];
    if (b.index != i || b.start != line.graphemes[i] || b.end != line.graphemes[i + 1] || !std::isfinite(b.x) ||
        !std::isfinite(b.width) || b.width < 0)
      return std::nullopt;
  }
  return geo;
}

}  // namespace selection

std::optional<VisualGeometry> visual_geometry(const platform::ShapedLine& line, SelectionInput input) {
  auto geo = selection::line_geometry(line);
  if (!geo || input.start > geo->count || input.end > geo->count) return std::nullopt;
  VisualGeometry out;
  out.boxes = geo->boxes;
  out.rtl = geo->rtl;
  const auto& boxes = out.boxes;
  auto leading = [](const GraphemeBox& b) { return b.rtl ? b.x + b.width : b.x; };
  auto trailing = [](const GraphemeBox& b) { return b.rtl ? b.x : b.x + b.width; };
  if (input.start == input.end) {
    out.caret = out.caret_positions(input.end)->primary;
    return out;
  }
  if (boxes.empty()) {
    out.caret = 0;
  } else if (input.start < input.end) {
    out.caret = trailing(boxes[input.end - 1]);
  } else {
    out.caret = input.end < boxes.size() ? leading(boxes[input.end]) : trailing(boxes.back());
  }
  const std::size_t lo = std::min(input.start, input.end);
  const std::size_t hi = std::max(input.start, input.end);
  std::vector<Span> pairs;
  for (const auto& b : boxes)
    if (b.index >= lo && b.index < hi && b.width > 0) pairs.push_back({b.x, b.width});
  std::stable_sort(pairs.begin(), pairs.end(), [](const Span& a, const Span& b) { return a.x < b.x; });
  for (const auto& p : pairs) {
    if (!out.spans.empty() && out.spans.back().x + out.spans.back().width + 0.001f >= p.x) {
      auto& last = out.spans.back();
      last.width = std::max(last.x + last.width, p.x + p.width) - last.x;
    } else {
      out.spans.push_back(p);
    }
  }
  return out;
}

}  // namespace rudivedava::gui::text_input
