#pragma once
// Drawing. Widgets draw into a Renderer for one frame; the Qt implementation
// paints with QPainter on the raster backend, the recording one keeps the
// commands so tests can check what a widget drew without pixels.

#include <string>
#include <vector>

#include "gui/platform/geometry.hpp"
#include "gui/platform/image.hpp"
#include "gui/platform/text.hpp"

namespace rudivedava::gui::platform {

struct Border {
  Color color;
  float width = 0;
  float radius = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // A filled rectangle, optionally rounded; a border of width 0 draws none.
  virtual void fill_rect(const Rect& rect, const Color& fill, float radius = 0) = 0;
  virtual void stroke_rect(const Rect& rect, const Border& border) = 0;
  // One shaped line with its baseline's left end at `origin`.
  virtual void draw_text(const ShapedLine& line, Point origin, const Color& color) = 0;
  virtual void draw_image(const Image& image, const Rect& target, float opacity = 1.0f) = 0;
  // A polyline (sparklines, graphs), width in logical pixels.
  virtual void draw_polyline(const std::vector<Point>& points, const Color& color, float width) = 0;

  // Clip and translation stack; every push has its pop.
  virtual void push_clip(const Rect& rect) = 0;
  virtual void pop_clip() = 0;
  virtual void push_translate(Point offset) = 0;
  virtual void pop_translate() = 0;

  // Device pixels per logical pixel of the target.
  virtual float scale_factor() const = 0;
};

}  // namespace rudivedava::gui::platform
