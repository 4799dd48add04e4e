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

// The last picture drawn at its size or larger, kept in the window's own
// pixel order (premultiplied ARGB): Qt enlarges from that order a third
// faster than from RGBA, to the same pixels (it makes smaller pictures
// otherwise, so those are drawn as they come). A zoom or a repaint over a
// still picture draws the same one again. One is kept (the stage's), no
// larger than what is shown of it; it holds its source, so the rows are
// not reused for another picture while it is kept.
struct EnlargedPictures {
  const QImage& get(const Image& image);
  std::shared_ptr<const std::vector<std::uint8_t>> source;
  QImage argb;
};

// A GPU picture met while drawing a window's image: its rectangle and the
// clip it was drawn under, both in window coordinates.
struct GpuPicture {
  gpu::Primitive primitive;
  Rect clip;
};

class PainterRenderer final : public Renderer {
 public:
  // With `pictures`, GPU pictures are collected there and their rectangles
  // left transparent for the window to draw them under its image; with
  // `enlarged`, pictures drawn enlarged are kept there.
  PainterRenderer(QPainter& painter, HarfBuzzShaper& shaper, RawFonts& fonts, float scale,
                  std::vector<GpuPicture>* pictures = nullptr, EnlargedPictures* enlarged = nullptr);
  void fill_rect(const Rect& rect, const Color& fill, float radius) override;
  void stroke_rect(const Rect& rect, const Border& border) override;
  void draw_text(const ShapedLine& line, Point origin, const Color& color) override;
  void draw_image(const Image& image, const Rect& target, float opacity) override;
  void draw_polyline(const std::vector<Point>& points, const Color& color, float width) override;
  void draw_shape(const Shape& shape) override;
  void draw_gpu_picture(const gpu::Primitive& picture) override;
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
  std::vector<GpuPicture>* pictures_;
  EnlargedPictures* enlarged_;
  // The translation and clip in force, in window coordinates, apart from
  // the painter's own clip to the damaged region.
  std::vector<Point> offsets_{Point{0, 0}};
  std::vector<std::optional<Rect>> clips_{std::nullopt};
};

}  // namespace rudivedava::gui::platform::qt
