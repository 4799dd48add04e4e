#include "gui/platform/qt/text_map.hpp"

#include <algorithm>

namespace rudivedava::gui::platform::qt {
namespace {

// UTF-16 units of a stretch of valid UTF-8: one per code point, two for one
// outside the basic plane (a four-byte sequence).
int utf16_units(const std::string& text, std::size_t from, std::size_t to) {
  int units = 0;
  for (std::size_t i = from; i < to && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

TextMap::TextMap(const Node& field) : field_(field.id) {
  offsets_.push_back(0);
  bool measured = true;
  for (const auto& c : field.children)
    if (c.role == Role::text_run && !c.text_run) measured = false;
  for (const auto& c : field.children) {
    if (c.role != Role::text_run) continue;
    Run run{&c, offsets_.size() - 1, 0};
    if (measured) {
      std::size_t byte = 0;
      for (auto len : c.text_run->lengths) {
        offsets_.push_back(offsets_.back() + utf16_units(c.value, byte, byte + len));
        byte += len;
      }
      run.count = c.text_run->lengths.size();
    } else {
      // No character lengths: code points stand in for characters.
      for (std::size_t i = 0; i < c.value.size(); ++i) {
        const auto b = static_cast<unsigned char>(c.value[i]);
        if ((b & 0xC0) == 0x80) continue;
        offsets_.push_back(offsets_.back() + (b >= 0xF0 ? 2 : 1));
        ++run.count;
      }
    }
    runs_.push_back(run);
  }
  if (runs_.empty()) {
    // A field published without runs: its value alone.
    for (std::size_t i = 0; i < field.value.size(); ++i) {
      const auto b = static_cast<unsigned char>(field.value[i]);
      if ((b & 0xC0) != 0x80) offsets_.push_back(offsets_.back() + (b >= 0xF0 ? 2 : 1));
    }
  }
}

int TextMap::offset(std::size_t boundary) const { return offsets_[std::min(boundary, characters())]; }

std::size_t TextMap::boundary(int offset) const {
  if (offset <= 0) return 0;
  if (offset >= length()) return characters();
  // The last boundary at or before the offset.
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
  return static_cast<std::size_t>(it - offsets_.begin()) - 1;
}

std::optional<std::size_t> TextMap::boundary(const TextPosition& p) const {
  for (const auto& r : runs_)
    if (r.node->id == p.node) return r.start + std::min(p.character, r.count);
  if (runs_.empty() && p.node == field_) return std::min(p.character, characters());
  return std::nullopt;
}

std::optional<TextPosition> TextMap::position(std::size_t b) const {
  b = std::min(b, characters());
  // A boundary at the seam of two runs belongs to both; the first will do,
  // since either names the same place in the text.
  for (const auto& r : runs_)
    if (r.start <= b && b <= r.start + r.count) return TextPosition{r.node->id, b - r.start};
  if (runs_.empty()) return TextPosition{field_, b};
  return std::nullopt;
}

std::optional<Rect> TextMap::character_box(std::size_t index) const {
  for (const auto& r : runs_) {
    if (index < r.start || index >= r.start + r.count) continue;
    const auto& g = r.node->text_run;
    const std::size_t k = index - r.start;
    const Rect& b = r.node->bounds;
    if (!g || k >= g->positions.size() || k >= g->widths.size()) return std::nullopt;
    const float left = g->rtl ? b.right() - g->positions[k] - g->widths[k] : b.x + g->positions[k];
    return Rect{left, b.y, g->widths[k], b.height};
  }
  return std::nullopt;
}

std::optional<std::size_t> TextMap::character_at(Point p) const {
  for (std::size_t i = 0; i < characters(); ++i) {
    auto box = character_box(i);
    if (box && box->width > 0 && p.x >= box->x && p.x < box->right() && p.y >= box->y && p.y < box->bottom())
      return i;
  }
  return std::nullopt;
}

}  // namespace rudivedava::gui::platform::qt
