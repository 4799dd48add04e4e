#pragma once
// The open menu's scroll position, learnt by drawing the menu into a
// renderer that draws nothing and only notes the translation its scroll
// area applies to the rows.

#include <algorithm>
#include <cmath>

#include "gui/platform/renderer.hpp"

namespace rudivedava::gui::pick_list::scroll_probe {

class Probe final : public platform::Renderer {
 public:
  explicit Probe(float scale = 1.0f) : scale_(scale) {}
  void fill_rect(const Rect&, const Color&, float) override {}
  void stroke_rect(const Rect&, const platform::Border&) override {}
  void draw_text(const platform::ShapedLine&, Point, const Color&) override {}
  void draw_image(const Image&, const Rect&, float) override {}
  void draw_polyline(const std::vector<Point>&, const Color&, float) override {}
  void draw_shape(const platform::Shape&) override {}
  void push_clip(const Rect&) override {}
  void pop_clip() override {}
  // A scroll area moves its content up by its offset: that offset, rounded
  // to a whole pixel (halves away from zero), never negative.
  void push_translate(Point offset) override {
    if (offset.y != 0) offset_y = std::max(0.0f, std::round(-offset.y));
  }
  void pop_translate() override {}
  float scale_factor() const override { return scale_; }

  float offset_y = 0;

 private:
  float scale_;
};

// Draws the menu through a probe and stores its scroll offset in the
// state's scroll_offset.
template <class State, class DrawMenu>
void probe(State& state, DrawMenu&& draw_menu) {
  Probe p;
  draw_menu(static_cast<platform::Renderer&>(p));
  state.scroll_offset = p.offset_y;
}

}  // namespace rudivedava::gui::pick_list::scroll_probe
