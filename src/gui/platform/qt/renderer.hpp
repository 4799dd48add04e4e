#pragma once
// QPainter drawing of the platform's Renderer (private to this module).

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <map>
#include <memory>
#include <vector>

#include "gui/platform/qt/qt.hpp"

namespace rudivedava::gui::platform::qt {

QColor to_qcolor(const Color& c);
QImage to_qimage(const Image& image);
Image from_qimage(const QImage& image);
// The same into `rows` when no one else holds it any more and it has the
// size (a window's pictures follow one another); a new buffer otherwise,
// which `rows` then keeps for the next.
Image from_qimage(const QImage& image, std::shared_ptr<std::vector<std::uint8_t>>& rows);

// Raw fonts per face and pixel size, built from the shaper's font bytes so
// glyph ids agree with HarfBuzz's. Glyphs are hinted vertically only: their
// shapes keep the advances the shaper laid them out with, so they can be
// drawn at the shaper's fractional positions and stay evenly spaced, while
// stems and the x-height still snap to whole pixels vertically.
struct RawFonts {
  QFont::HintingPreference hinting = QFont::PreferVerticalHinting;
  const QRawFont& get(HarfBuzzShaper& shaper, std::size_t face, float pixel_size);
  std::map<std::pair<std::size_t, float>, QRawFont> cache;
};

class PainterRenderer final : public Renderer {
 public:
  PainterRenderer(QPainter& painter, HarfBuzzShaper& shaper, RawFonts& fonts, float scale);
  void fill_rect(const Rect& rect, const Color& fill, float radius) override;
  void stroke_rect(const Rect& rect, const Border& border) override;
  void draw_text(const ShapedLine& line, Point origin, const Color& color) override;
  void draw_image(const Image& image, const Rect& target, float opacity) override;
  void draw_polyline(const std::vector<Point>& points, const Color& color, float width) override;
  void draw_shape(const Shape& shape) override;
  void push_clip(const Rect& rect) override;
  void pop_clip() override;
  void push_translate(Point offset) override;
  void pop_translate() override;
  float scale_factor() const override { return scale_; }

 private:
  QPainter& painter_;
  HarfBuzzShaper& shaper_;
  RawFonts& fonts_;
  float scale_;
};

}  // namespace rudivedava::gui::platform::qt
