#pragma once
// The text runs a text field publishes to the accessibility service: its
// text split into touching runs of one direction, each with the byte length,
// position and width of every character, linked to its neighbours on the
// line, and the selection as positions inside those runs.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/platform/accessibility.hpp"
#include "gui/toolkit/text_input/selection.hpp"

namespace rudivedava::gui::text_input::native_geometry {

struct Span {
  std::vector<float> stops;  // absolute leading edges, then the last trailing edge
  std::uint64_t node = 0;
  std::size_t start = 0, end = 0;  // graphemes, end exclusive
};

struct RunTable {
  std::vector<std::uint64_t> ids;  // kept across rebuilds
  std::vector<Span> spans;
  std::size_t count = 0;
};

// One text-run node with the properties the accessibility service reads.
struct TextRun {
  std::uint64_t node = 0;
  std::string text;
  std::optional<std::vector<std::uint8_t>> lengths;  // bytes per character
  std::vector<float> positions;  // from the run's start edge
  std::vector<float> widths;
  bool rtl = false;
  Rect bounds;
  std::optional<std::uint64_t> previous, next;
};

struct Published {
  std::optional<platform::TextSelection> selection;
  std::vector<TextRun> runs;
};

// Clamps a rectangle into bounds (an empty one on the nearest edge when outside).
Rect clip(const Rect& rect, const Rect& bounds);

// The runs of a field: `line` is what the paragraph shows, `published` the
// graphemes to publish (the value, or its mask), `origin_x` and `top` place
// the line in the window.
Published text_runs(RunTable& table, const platform::ShapedLine& line, const std::vector<std::string>& published,
                    float origin_x, float top, SelectionInput input, const Rect& visible,
                    std::uint64_t reserved_node);

// The run and character index of a boundary; with a caret x the nearer of
// two runs that share a seam.
std::pair<std::uint64_t, std::size_t> text_run_boundary(const RunTable& table, std::size_t boundary,
                                                         std::optional<float> caret_x);

}  // namespace rudivedava::gui::text_input::native_geometry
