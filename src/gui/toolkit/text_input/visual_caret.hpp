#pragma once
// Caret motion in screen order for mixed-direction lines: one boundary may
// sit at two places on screen, and the caret remembers which one it is on.

#include <optional>
#include <vector>

#include "gui/toolkit/text_input/selection.hpp"

namespace rudivedava::gui::text_input {

struct Edge {
  float x = 0;
  bool rtl = false;
  std::uint8_t level = 0;
};

struct CaretPositions {
  float primary = 0;
  float secondary = 0;
};

// A boundary and which of its two screen positions the caret stands on.
struct VisualCaret {
  std::size_t boundary = 0;
  bool secondary = false;
  friend bool operator==(const VisualCaret&, const VisualCaret&) = default;
};

enum class Toward { left, right };

struct VisualGeometry {
  std::vector<Span> spans;
  std::vector<GraphemeBox> boxes;
  float caret = 0;
  bool rtl = false;

  std::optional<CaretPositions> caret_positions(std::size_t boundary) const;
  std::optional<VisualCaret> adjacent_caret(VisualCaret from, Toward toward) const;
  std::optional<VisualCaret> hit_test_caret(float x) const;
  std::optional<VisualCaret> selection_edge(std::size_t a, std::size_t b, Toward side) const;
  // The x at which a visual caret is drawn.
  std::optional<float> caret_x(VisualCaret caret) const;

  // The caret of a collapsed boundary: the primary position.
  Edge edge_before(std::size_t boundary) const;
  Edge edge_after(std::size_t boundary) const;
};

}  // namespace rudivedava::gui::text_input
