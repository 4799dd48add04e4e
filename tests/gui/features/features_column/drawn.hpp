/*
 * Flattens a fake renderer's command list into lists a test can search by position. The walk keeps
 * a stack of offsets, pushed and popped along with the recorded translations, and shifts each kept
 * shape by the top of that stack. A test then passes one of the lists to the matching helper to
 * find what was drawn at a known rectangle.
 */
#pragma once
// What a fake renderer drew, in window coordinates: each fill, stroke, text
// and clip moved by the translations around it.

#include <cmath>
#include <variant>
#include <vector>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::features::fixtures {

struct Drawn {
  std::vector<platform::fake::draw::FillRect> fills;
  std::vector<platform::fake::draw::StrokeRect> strokes;
  std::vector<platform::fake::draw::Text> texts;
  std::vector<Rect> clips;

  // The fills and strokes laid over this rectangle (to half a pixel).
  template <class T>
  static std::vector<T> over(const std::vector<T>& drawn, const Rect& at) {
    // All four numbers have to agree, so a shape that merely overlaps or contains the rectangle is
    // not returned.
    const auto near = [](float a, float b) { return std::fabs(a - b) <= 0.5f; };
    std::vector<T> out;
    for (const auto& d : drawn)
      if (near(d.rect.x, at.x) && near(d.rect.y, at.y) && near(d.rect.width, at.width) &&
          near(d.rect.height, at.height))
        out.push_back(d);
    return out;
  }
};

inline Drawn drawn(const platform::fake::Renderer& r) {
  namespace draw = platform::fake::draw;
  Drawn out;
  // Starts with a zero offset, so back() is valid before the first translation.
  std::vector<Point> offsets{{0, 0}};
  const auto moved = [&](Rect rect) {
    rect.x += offsets.back().x;
    rect.y += offsets.back().y;
    return rect;
  };
  for (const auto& c : r.commands) {
    if (const auto* t = std::get_if<draw::PushTranslate>(&c)) {
      // Each entry is already a sum: pushing (10, 0) and then (5, 2) leaves (15, 2) on top.
      offsets.push_back({offsets.back().x + t->offset.x, offsets.back().y + t->offset.y});
    } else if (std::holds_alternative<draw::PopTranslate>(c)) {
      // The zero entry stays even if pops outnumber pushes; without it back() would read an empty
      // vector.
      if (offsets.size() > 1) offsets.pop_back();
    } else if (const auto* f = std::get_if<draw::FillRect>(&c)) {
      out.fills.push_back({moved(f->rect), f->color, f->radius});
    } else if (const auto* s = std::get_if<draw::StrokeRect>(&c)) {
      out.strokes.push_back({moved(s->rect), s->border});
    } else if (const auto* x = std::get_if<draw::Text>(&c)) {
      auto text = *x;
      text.origin = {text.origin.x + offsets.back().x, text.origin.y + offsets.back().y};
      out.texts.push_back(std::move(text));
    } else if (const auto* p = std::get_if<draw::PushClip>(&c)) {
      // Clips are listed but not applied: a fill outside its clip still appears whole in fills.
      out.clips.push_back(moved(p->rect));
    }
  }
  return out;
}

}  // namespace rudivedava::gui::features::fixtures
