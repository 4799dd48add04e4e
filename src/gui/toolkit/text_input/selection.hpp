#pragma once
// Per-grapheme geometry of a one-line text field: where each user-perceived
// character sits, with its bidi level, and the caret and selection drawn
// from it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gui/platform/text.hpp"

namespace rudivedava::gui::text_input {

struct GraphemeBox {
  std::size_t index = 0;
  std::uint32_t start = 0, end = 0;  // bytes
  float x = 0, width = 0;
  std::uint8_t level = 0;
  bool rtl = false;
  friend bool operator==(const GraphemeBox&, const GraphemeBox&) = default;
};

struct LineGeometry {
  std::vector<GraphemeBox> boxes;
  std::size_t count = 0;
  bool rtl = false;
};

// A caret at one boundary, or a selection anchored at `start` with the caret at `end`.
struct SelectionInput {
  std::size_t start = 0;
  std::size_t end = 0;
  static SelectionInput caret(std::size_t at) { return {at, at}; }
};

struct Span {
  float x = 0, width = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct VisualGeometry;

namespace selection {
// The boxes of the graphemes of a shaped line, in grapheme order.
std::vector<GraphemeBox> grapheme_boxes(const platform::ShapedLine& line);
// None when the glyphs do not account for every grapheme exactly once.
std::optional<LineGeometry> line_geometry(const platform::ShapedLine& line);
}  // namespace selection

// The selection's merged spans, the boxes, the caret x and the line direction;
// none when the line has no geometry or the input lies beyond the text.
std::optional<VisualGeometry> visual_geometry(const platform::ShapedLine& line, SelectionInput input);

}  // namespace rudivedava::gui::text_input
