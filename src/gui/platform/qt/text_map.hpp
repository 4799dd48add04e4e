#pragma once
// A text field's text as the screen reader counts it against the field's
// own counting. AT-SPI, through Qt, speaks of offsets in UTF-16 code units
// of the whole text; the field knows characters (grapheme clusters), and
// its caret and selection are positions inside its text runs, which lie in
// logical order. Every question the screen reader asks about a field's
// text (caret, selection, set caret, character extents, offset at a point)
// goes through this map. Free of Qt, so it is tested on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/platform/accessibility.hpp"

namespace rudivedava::gui::platform::qt {

class TextMap {
 public:
  // A field node with its text-run children (a field without runs, or whose
  // runs carry no character lengths, counts code points as characters).
  explicit TextMap(const Node& field);

  std::size_t characters() const { return offsets_.size() - 1; }
  int length() const { return offsets_.back(); }

  // Character boundary to UTF-16 offset, and back (an offset inside a
  // character, such as between the halves of a surrogate pair or before a
  // combining mark, belongs to the boundary that starts that character).
  int offset(std::size_t boundary) const;
  std::size_t boundary(int offset) const;

  // A position inside a run to a boundary of the field, and back; none for
  // a run the field does not have.
  std::optional<std::size_t> boundary(const TextPosition& position) const;
  std::optional<TextPosition> position(std::size_t boundary) const;

  // The box of one character in window coordinates, from its run's geometry.
  std::optional<Rect> character_box(std::size_t index) const;
  // The character under a point in window coordinates.
  std::optional<std::size_t> character_at(Point point) const;

 private:
  struct Run {
    const Node* node = nullptr;
    std::size_t start = 0;  // first character
    std::size_t count = 0;
  };
  std::uint64_t field_ = 0;   // a field without runs: positions name the field itself
  std::vector<int> offsets_;  // UTF-16 offset of every boundary
  std::vector<Run> runs_;
};

}  // namespace rudivedava::gui::platform::qt
