#include "gui/platform/qt/qt_renderer.hpp"

#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <type_traits>
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace rudivedava::gui::platform::qt {

QColor to_qcolor(const Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

QImage to_qimage(const Image& image) {
  if (image.empty()) return {};
  // Shares the pixels for the life of the returned image's use inside a frame.
  return QImage(image.pixels->data(), static_cast<int>(image.width), static_cast<int>(image.height),
                static_cast<qsizetype>(image.stride()), QImage::Format_RGBA8888_Premultiplied);
}

namespace {

// Premultiplied ARGB words (0xAARRGGBB, the window's own format) to RGBA
// bytes: red and blue change places. Four pixels at a time with one byte
// shuffle where the processor has SSSE3 (nearly every x86-64 has), as fast
// as a plain copy; one by one otherwise.
std::uint32_t argb_to_rgba(std::uint32_t v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16); }

void argb_to_rgba_tail(const std::uint8_t* in, std::uint8_t* out, int from, int to) {
  for (int x = from; x < to; ++x) {
    std::uint32_t v;
    std::memcpy(&v, in + x * 4, 4);
    v = argb_to_rgba(v);
    std::memcpy(out + x * 4, &v, 4);
  }
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void argb_to_rgba_rows(const QImage& source, std::uint8_t* out) {
  const int w = source.width(), h = source.height();
  // Bytes B G R A of each pixel to R G B A.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = source.constScanLine(y);
    std::uint8_t* row = out + static_cast<std::size_t>(y) * w * 4;
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x * 4), _mm_shuffle_epi8(v, order));
    }
    argb_to_rgba_tail(in, row, x, w);
  }
}
#endif

void argb_to_rgba(const QImage& source, std::uint8_t* out) {
#if defined(__x86_64__)
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle) return argb_to_rgba_rows(source, out);
#endif
  const int w = source.width(), h = source.height();
  for (int y = 0; y < h; ++y) argb_to_rgba_tail(source.constScanLine(y), out + static_cast<std::size_t>(y) * w * 4, 0, w);
}

void convert(const QImage& source, std::uint8_t* out) {
  const int w = source.width(), h = source.height();
  if (w <= 0 || h <= 0) return;
  if constexpr (std::endian::native == std::endian::little) {
    if (source.format() == QImage::Format_ARGB32_Premultiplied) return argb_to_rgba(source, out);
  }
  QImage rows(out, w, h, w * 4, QImage::Format_RGBA8888_Premultiplied);
  QPainter p(&rows);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  QImage plain = source;
  plain.setDevicePixelRatio(1);
  p.drawImage(0, 0, plain);
}

}  // namespace

Image from_qimage(const QImage& source) {
  std::shared_ptr<std::vector<std::uint8_t>> rows;
  return from_qimage(source, rows);
}

Image from_qimage(const QImage& source, std::shared_ptr<std::vector<std::uint8_t>>& rows) {
  const int w = source.width(), h = source.height();
  const std::size_t size = static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0) * 4;
  // Reused only once every earlier picture made from it was let go; the
  // fence pairs with the release of the last holder's count.
  if (rows && rows.use_count() == 1 && rows->size() == size) std::atomic_thread_fence(std::memory_order_acquire);
  else rows = std::make_shared<std::vector<std::uint8_t>>(size);
  convert(source, rows->data());
  return Image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), rows};
}

const QImage& EnlargedPictures::get(const Image& image) {
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  if (source == image.pixels && argb.width() == w && argb.height() == h) return argb;
  source = image.pixels;
  if (argb.width() != w || argb.height() != h) argb = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  if constexpr (std::endian::native == std::endian::little) {
    // The shuffle that makes RGBA bytes of ARGB words makes ARGB words of
    // RGBA bytes: both swap red and blue.
    const QImage rgba(image.pixels->data(), w, h, static_cast<qsizetype>(image.stride()),
                      QImage::Format_ARGB32_Premultiplied);
    argb_to_rgba(rgba, argb.bits());
  } else {
    argb = to_qimage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return argb;
}

PainterRenderer::PainterRenderer(QPainter& painter, HarfBuzzShaper& shaper, RawFonts& fonts, float scale,
                                 std::vector<GpuPicture>* pictures, EnlargedPictures* enlarged, RoundedFills* rounded,
                                 RunPictures* runs)
    : painter_(painter),
      shaper_(shaper),
      fonts_(fonts),
      scale_(scale),
      pictures_(pictures),
      enlarged_(enlarged),
      rounded_(rounded),
      runs_(runs) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

namespace {

// A hash of plain values taken a word at a time (a frame's texts are
// looked up on every draw, three words per glyph): each is mixed in with
// a multiply and the high half folded down.
struct Hash {
  std::uint64_t value = 14695981039346656037ull;
  template <class T>
  void add(const T& v) {
    static_assert(sizeof(T) <= sizeof(std::uint64_t) && std::is_trivially_copyable_v<T>);
    std::uint64_t word = 0;
    std::memcpy(&word, &v, sizeof(T));
    value = (value ^ word) * 0x9E3779B97F4A7C15ull;
    value ^= value >> 32;
  }
};

// A corner radius larger than half the shorter side makes a capsule, as
// the same radius on every corner does in a style sheet; Qt would clamp
// each axis alone and draw an ellipse.
float corner_radius(float radius, float width, float height) {
  return std::min(radius, std::min(width, height) / 2);
}

void fill_rounded(QPainter& painter, const QRectF& q, float radius, const QColor& color) {
  QPainterPath path;
  path.addRoundedRect(q, radius, radius);
  painter.fillPath(path, color);
}

// The stroke lies inside the rectangle, as a border does.
void stroke_path(QPainter& painter, const QRectF& r, const Border& b, const QColor& color) {
  const float h = b.width / 2;
  const QRectF q(r.x() + h, r.y() + h, std::max(0.0, r.width() - b.width), std::max(0.0, r.height() - b.width));
  QPen pen(color, b.width);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const float radius = corner_radius(std::max(0.0f, b.radius - h), static_cast<float>(q.width()), static_cast<float>(q.height()));
  if (radius > 0)
    painter.drawRoundedRect(q, radius, radius);
  else
    painter.drawRect(q);
  painter.restore();
}

// A rectangle on whole device pixels under a painter that only moves by
// whole pixels: its straight edges and inside are plain fills, and its
// rounded corners the same pixels wherever it stands. Null otherwise.
std::optional<QRectF> on_pixels(const QPainter& painter, const QRectF& q) {
  const QTransform& t = painter.deviceTransform();
  if (t.type() > QTransform::TxTranslate) return std::nullopt;
  const QRectF d = q.translated(t.dx(), t.dy());
  auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-4; };
  if (!whole(d.x()) || !whole(d.y()) || !whole(d.width()) || !whole(d.height())) return std::nullopt;
  return q;
}

// Small drawings of rounded shapes made once with the shape's own path
// and copied after (as a path over the whole rectangle they cost as much
// as a fill of all of it): a tile holds a shape placed at `x`, `y` with
// the given size, in a picture of `side_x` x `side_y` pixels. A border's
// four corners come from a square of side 2n+2 whose corner k holds the
// corner's n x n pixels; a fill's pieces from a model of the fill
// (RoundedPieces below).
class Corners {
 public:
  struct Tile {
    float x = 0, y = 0, width = 0, height = 0;
    int side_x = 0, side_y = 0;
    float radius = 0;
    float border = 0;  // 0: a fill
  };
  const QImage& get(const Tile& t, const QColor& color) {
    const Key key{t.x, t.y, t.width, t.height, t.side_x, t.side_y, t.radius, t.border, color.rgba64()};
    if (auto it = tiles_.find(key); it != tiles_.end()) return it->second;
    if (tiles_.size() >= 256) tiles_.clear();  // a window uses a few dozen
    QImage tile(t.side_x, t.side_y, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
      QPainter p(&tile);
      p.setRenderHint(QPainter::Antialiasing, true);
      const QRectF shape(t.x, t.y, t.width, t.height);
      if (t.border > 0)
        stroke_path(p, shape, Border{{}, t.border, t.radius}, color);
      else
        fill_rounded(p, shape, t.radius, color);
    }
    return tiles_.emplace(key, std::move(tile)).first->second;
  }
  const QImage& border(int n, float radius, float width, const QColor& color) {
    const int side = 2 * n + 2;
    const float whole = static_cast<float>(side);
    return get({0, 0, whole, whole, side, side, radius, width}, color);
  }
  static void draw(QPainter& painter, const QImage& tile, const QRectF& q, int n) {
    const int side = tile.width();
    const qreal right = q.right() - n, bottom = q.bottom() - n;
    painter.drawImage(QPointF(q.x(), q.y()), tile, QRectF(0, 0, n, n));
    painter.drawImage(QPointF(right, q.y()), tile, QRectF(side - n, 0, n, n));
    painter.drawImage(QPointF(q.x(), bottom), tile, QRectF(0, side - n, n, n));
    painter.drawImage(QPointF(right, bottom), tile, QRectF(side - n, side - n, n, n));
  }

 private:
  using Key = std::tuple<float, float, float, float, int, int, float, float, quint64>;
  std::map<Key, QImage> tiles_;
};

Corners& corners() {
  thread_local Corners c;  // painters draw on the thread that made them
  return c;
}

// One axis of a rounded fill in device pixels, cut at whole pixels: the
// pixel a fractional edge covers in part, the corner's pixels, the
// straight run between the corners (which may be empty) and the same on
// the far side. Every pixel of the straight run is covered as the first
// one is, so a model of the fill with a straight run of one pixel holds
// every pixel the fill has. Where the corners meet (a capsule whose
// middle falls inside a pixel) there is no straight run and the model
// holds the whole axis.
struct Cuts {
  int first = 0, inner_first = 0;  // floor and ceil of the near edge
  int straight_from = 0, straight_to = 0;
  int inner_last = 0, last = 0;  // floor and ceil of the far edge
  bool straight = false;
  int model = 0;  // the model's pixels along the axis
  float model_from = 0, model_length = 0;  // where the fill lies in it
  int middle() const { return straight_from - first; }  // the model's straight pixel
};

Cuts cut(double from, double to, double radius) {
  // An edge a rounding error off a pixel edge lies on it, so fills on
  // whole pixels share their models.
  auto snap = [](double v) { return std::abs(v - std::round(v)) < 1e-4 ? std::round(v) : v; };
  from = snap(from), to = snap(to);
  Cuts c;
  c.first = static_cast<int>(std::floor(from));
  c.inner_first = static_cast<int>(std::ceil(from));
  c.inner_last = static_cast<int>(std::floor(to));
  c.last = static_cast<int>(std::ceil(to));
  c.straight_from = static_cast<int>(std::ceil(snap(from + radius)));
  c.straight_to = static_cast<int>(std::floor(snap(to - radius)));
  c.straight = c.straight_from <= c.straight_to;
  c.model_from = static_cast<float>(from - c.first);
  if (c.straight) {
    c.model = c.middle() + 1 + (c.last - c.straight_to);
    c.model_length = static_cast<float>(to - from - (c.straight_to - c.straight_from) + 1);
  } else {
    c.model = c.last - c.first;
    c.model_length = static_cast<float>(to - from);
  }
  return c;
}

// A stretch of an axis and the model's pixels that fill it: as many, or
// the one straight pixel repeated.
struct Span {
  int from, to, model_from, model_to;
};

}  // namespace

namespace {

// Qt's raster engine hands a scaled picture or a translucent blend whose
// drawing takes 96 spans or more (about a row each, three where its edges
// are smoothed) to its thread pool in pieces and waits for them: for a live
// picture 25 times a second the waking and switching of those threads cost
// more than the drawing they share. Drawn in bands of fewer rows, each band
// is drawn on this thread, every device pixel as it was.
constexpr int kBandRows = 24;

// `draw` once, or once a band of rows under a clip of each band, for a
// drawing within `to`; `prepare` runs once before the first of the bands.
template <class Draw, class Prepare>
void in_bands(QPainter& painter, const QRectF& to, const Draw& draw, const Prepare& prepare) {
  const QTransform device = painter.deviceTransform();
  QRectF shown = device.mapRect(to);
  if (painter.hasClipping()) shown = shown.intersected(device.mapRect(painter.clipBoundingRect()));
  const int top = static_cast<int>(std::floor(shown.top())), bottom = static_cast<int>(std::ceil(shown.bottom()));
  if (device.type() > QTransform::TxScale || bottom - top <= kBandRows) {
    draw();
    return;
  }
  const int left = static_cast<int>(std::floor(shown.left())), right = static_cast<int>(std::ceil(shown.right()));
  prepare();
  // Each band on whole device rows, so that bands meet without a seam.
  const QTransform back = device.inverted();
  for (int y = top; y < bottom; y += kBandRows) {
    painter.save();
    painter.setClipRect(back.mapRect(QRectF(left, y, right - left, std::min(kBandRows, bottom - y))), Qt::IntersectClip);
    draw();
    painter.restore();
  }
}

template <class Draw>
void in_bands(QPainter& painter, const QRectF& to, const Draw& draw) {
  in_bands(painter, to, draw, [] {});
}

void draw_in_bands(QPainter& painter, const QRectF& to, const QImage& image) {
  // Qt prepares a picture in other than its own premultiplied words afresh
  // for every drawing of it: in bands it is prepared once, and each band
  // draws from that.
  QImage drawn = image;
  in_bands(
      painter, to, [&] { painter.drawImage(to, drawn); },
      [&] {
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
          drawn = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      });
}

}  // namespace

void PainterRenderer::fill_rect(const Rect& r, const Color& fill, float radius) {
  if (fill.a <= 0) return;
  QRectF q(r.x, r.y, r.width, r.height);
  radius = corner_radius(radius, r.width, r.height);
  const QColor color = to_qcolor(fill);
  if (radius <= 0) {
    painter_.fillRect(q, color);
    return;
  }
  if (fill_in_pieces(q, color, radius)) return;
  // Corners that meet both ways (a small round shape off whole pixels):
  // a small fill is copied from its own kept picture, a large one drawn
  // as a path.
  if (rounded_ && fill_from_picture(q, fill, radius)) return;
  fill_rounded(painter_, q, radius, color);
}

// The fill's model drawn once with its path, then copied piece by piece:
// corners as they are, partly covered edge pixels and a capsule's middle
// stretched from the model's straight pixel, and what the fill covers
// whole as plain fills. Qt hands a translucent fill or path of a hundred
// rows or more to its thread pool, whose hand-over costs more than
// blending a thin scroll thumb: small translucent bands are stretched
// from the model too.
bool PainterRenderer::fill_in_pieces(const QRectF& q, const QColor& color, float radius) {
  const QTransform& device = painter_.deviceTransform();
  if (device.type() > QTransform::TxTranslate) return false;
  const QRectF d = q.translated(device.dx(), device.dy());
  if (!std::isfinite(d.x()) || !std::isfinite(d.y()) || !std::isfinite(d.width()) || !std::isfinite(d.height()))
    return false;
  const Cuts x = cut(d.left(), d.right(), radius), y = cut(d.top(), d.bottom(), radius);
  if (!x.straight && !y.straight) return false;
  if (static_cast<double>(x.model) * y.model > RoundedFills::kLargestArea) return false;
  const QImage& model =
      corners().get({x.model_from, y.model_from, x.model_length, y.model_length, x.model, y.model, radius, 0}, color);
  const qreal dx = device.dx(), dy = device.dy();
  auto piece = [&](const Span& a, const Span& b) {
    if (a.from >= a.to || b.from >= b.to) return;
    const QRectF target(a.from - dx, b.from - dy, a.to - a.from, b.to - b.from);
    const QRectF source(a.model_from, b.model_from, a.model_to - a.model_from, b.model_to - b.model_from);
    if (target.size() == source.size()) painter_.drawImage(target.topLeft(), model, source);
    else painter_.drawImage(target, model, source);
  };
  const bool opaque = color.alpha() == 255;
  auto solid = [&](int x0, int x1, int y0, int y1) {
    if (x0 >= x1 || y0 >= y1) return;
    if (!opaque && static_cast<double>(x1 - x0) * (y1 - y0) <= RoundedFills::kLargestArea)
      return piece({x0, x1, x.middle(), x.middle() + 1}, {y0, y1, y.middle(), y.middle() + 1});
    // On whole device rows, so cut in bands as they are.
    for (int y = y0; y < y1; y += opaque ? y1 - y0 : kBandRows)
      painter_.fillRect(QRectF(x0 - dx, y - dy, x1 - x0, std::min(y1 - y, opaque ? y1 - y0 : kBandRows)), color);
  };
  auto spans = [](const Cuts& c) {
    std::vector<Span> out;
    if (!c.straight) {
      out.push_back({c.first, c.last, 0, c.model});
      return out;
    }
    const int m = c.middle();
    out.push_back({c.first, c.straight_from, 0, m});
    out.push_back({c.straight_from, c.straight_to, m, m + 1});
    out.push_back({c.straight_to, c.last, m + 1, c.model});
    return out;
  };
  const std::vector<Span> xs = spans(x), ys = spans(y);
  if (x.straight && y.straight) {
    // The four corners, the partly covered edge pixels between them, and
    // the cross the fill covers whole.
    for (std::size_t i : {0u, 2u})
      for (std::size_t j : {0u, 2u}) piece(xs[i], ys[j]);
    const Span& mx = xs[1];
    const Span& my = ys[1];
    piece(mx, {y.first, y.inner_first, 0, y.inner_first - y.first});
    piece(mx, {y.inner_last, y.last, y.model - (y.last - y.inner_last), y.model});
    piece({x.first, x.inner_first, 0, x.inner_first - x.first}, my);
    piece({x.inner_last, x.last, x.model - (x.last - x.inner_last), x.model}, my);
    solid(x.inner_first, x.inner_last, y.straight_from, y.straight_to);
    solid(x.straight_from, x.straight_to, y.inner_first, y.straight_from);
    solid(x.straight_from, x.straight_to, y.straight_to, y.inner_last);
    return true;
  }
  // A capsule: its two ends as they are and its middle stretched.
  for (const Span& a : xs)
    for (const Span& b : ys) piece(a, b);
  return true;
}

bool PainterRenderer::fill_from_picture(const QRectF& rect, const Color& fill, float radius) {
  // Copied pixels land on whole device pixels: under a translation only,
  // and blended as a fill is.
  const QTransform& device = painter_.deviceTransform();
  if (device.type() > QTransform::TxTranslate || painter_.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const QRectF on_device = device.mapRect(rect);
  if (on_device.width() * on_device.height() > RoundedFills::kLargestArea) return false;
  const double left = std::floor(on_device.x()), top = std::floor(on_device.y());
  const RoundedFills::Key key{static_cast<float>(on_device.x() - left), static_cast<float>(on_device.y() - top),
                              static_cast<float>(on_device.width()), static_cast<float>(on_device.height()),
                              radius, radius, fill};
  const QImage& picture = rounded_->get(key);
  painter_.drawImage(QPointF(left - device.dx(), top - device.dy()), picture);
  return true;
}

const QImage& RoundedFills::get(const Key& key) {
  Hash h;
  h.add(key.x), h.add(key.y), h.add(key.width), h.add(key.height), h.add(key.radius_x), h.add(key.radius_y);
  h.add(key.color.r), h.add(key.color.g), h.add(key.color.b), h.add(key.color.a);
  if (Picture* kept = pictures.find(h.value, [&](const Picture& p) { return p.key == key; })) return kept->image;
  QImage image(static_cast<int>(std::ceil(key.x + key.width)), static_cast<int>(std::ceil(key.y + key.height)),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(key.x, key.y, key.width, key.height), key.radius_x, key.radius_y);
    p.fillPath(path, to_qcolor(key.color));
  }
  return pictures.add(h.value, Picture{key, std::move(image)}).image;
}

void PainterRenderer::stroke_rect(const Rect& r, const Border& b) {
  if (b.width <= 0 || b.color.a <= 0) return;
  const QRectF q(r.x, r.y, r.width, r.height);
  const QColor color = to_qcolor(b.color);
  // The corners reach as far in as the radius or the width, whichever is more.
  const int n = static_cast<int>(std::ceil(std::max(b.radius, b.width)));
  if (!on_pixels(painter_, q) || q.width() < 2 * n + 2 || q.height() < 2 * n + 2)
    return stroke_path(painter_, q, b, color);
  // The four sides between the corners as fills, then the corners. A
  // translucent side as tall as a card would go to Qt's thread pool: on
  // whole pixels it is cut in bands of rows as they are.
  const qreal w = b.width;
  painter_.fillRect(QRectF(q.x() + n, q.y(), q.width() - 2 * n, w), color);
  painter_.fillRect(QRectF(q.x() + n, q.bottom() - w, q.width() - 2 * n, w), color);
  const qreal step = color.alpha() == 255 ? q.height() : kBandRows;
  for (qreal y = q.y() + n; y < q.bottom() - n; y += step) {
    const qreal rows = std::min(step, q.bottom() - n - y);
    painter_.fillRect(QRectF(q.x(), y, w, rows), color);
    painter_.fillRect(QRectF(q.right() - w, y, w, rows), color);
  }
  Corners::draw(painter_, corners().border(n, b.radius, b.width, color), q, n);
}

const QRawFont& RawFonts::get(HarfBuzzShaper& shaper, std::size_t face, float pixel_size) {
  auto key = std::make_pair(face, pixel_size);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const auto data = shaper.face_data(face);
  QRawFont raw(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())), pixel_size, hinting);
  return cache.emplace(key, raw).first->second;
}

void PainterRenderer::draw_text(const ShapedLine& line, Point origin, const Color& color) {
  if (draw_kept_line(line, origin, color)) return;
  // The pen is text's alone: every other command sets what it draws with.
  painter_.setPen(to_qcolor(color));
  // The baseline sits on a whole device pixel, where the vertical hinting
  // put the stems and the x-height; horizontally glyphs keep their place.
  const QTransform& device = painter_.deviceTransform();
  if (device.type() <= QTransform::TxScale) {
    QPointF at = device.map(QPointF(origin.x, origin.y));
    at.setY(std::round(at.y()));
    const QPointF back = device.inverted().map(at);
    origin.y = static_cast<float>(back.y());
  }
  for (const auto& run : line.runs) {
    if (run.glyphs.empty()) continue;
    painter_.drawGlyphRun(QPointF(origin.x + run.x, origin.y), fonts_.run(shaper_, run));
  }
}

// Copied on whole device pixels under a translation only, as glyphs blend.
bool PainterRenderer::draw_kept_line(const ShapedLine& line, Point origin, const Color& color) {
  const QTransform& device = painter_.deviceTransform();
  if (device.type() > QTransform::TxTranslate || painter_.opacity() != 1 ||
      painter_.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const double x = origin.x + device.dx(), start = std::floor(x);
  const auto fraction = static_cast<float>(x - start);
  const double baseline = std::round(origin.y + device.dy());  // as drawn directly
  Hash h;
  h.add(fraction), h.add(color.r), h.add(color.g), h.add(color.b), h.add(color.a);
  for (const auto& run : line.runs) {
    h.add(run.face), h.add(run.pixel_size), h.add(run.x);
    for (const auto& g : run.glyphs) h.add(g.id), h.add(g.x), h.add(g.y);
  }
  LinePictures& kept = fonts_.lines;
  const LinePictures::Picture* picture = kept.find(h.value, line.runs, color, fraction);
  if (!picture) {
    if (!kept.seen_before(h.value)) return false;
    // Where the glyphs' ink can reach, a pixel of antialiasing and hinting
    // around it.
    QRectF ink;
    for (const auto& run : line.runs)
      if (!run.glyphs.empty()) ink |= fonts_.run(shaper_, run).boundingRect().translated(fraction + run.x, 0);
    if (ink.isEmpty()) return false;
    const int left = static_cast<int>(std::floor(ink.left())) - 2, top = static_cast<int>(std::floor(ink.top())) - 2;
    const int width = static_cast<int>(std::ceil(ink.right())) + 2 - left;
    const int height = static_cast<int>(std::ceil(ink.bottom())) + 2 - top;
    if (static_cast<double>(width) * height > LinePictures::kLargest) return false;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      p.setPen(to_qcolor(color));
      for (const auto& run : line.runs)
        if (!run.glyphs.empty()) p.drawGlyphRun(QPointF(fraction + run.x - left, -top), fonts_.run(shaper_, run));
    }
    picture = &kept.add(h.value, {line.runs, color, fraction, std::move(image), QPoint(left, top)});
  }
  painter_.drawImage(QPointF(start + picture->offset.x() - device.dx(), baseline + picture->offset.y() - device.dy()),
                     picture->image);
  return true;
}

const LinePictures::Picture* LinePictures::find(std::uint64_t hash, const std::vector<GlyphRun>& runs,
                                                const Color& color, float fraction) {
  const auto same_glyphs = [](const Glyph& a, const Glyph& b) { return a.id == b.id && a.x == b.x && a.y == b.y; };
  const auto same_run = [&](const GlyphRun& a, const GlyphRun& b) {
    return a.face == b.face && a.pixel_size == b.pixel_size && a.x == b.x &&
           std::equal(a.glyphs.begin(), a.glyphs.end(), b.glyphs.begin(), b.glyphs.end(), same_glyphs);
  };
  return pictures_.find(hash, [&](const Picture& p) {
    return p.fraction == fraction && p.color == color &&
           std::equal(p.runs.begin(), p.runs.end(), runs.begin(), runs.end(), same_run);
  });
}

const QGlyphRun& RawFonts::run(HarfBuzzShaper& shaper, const GlyphRun& shaped) {
  // What the drawing depends on: the face, its size and each glyph and place.
  Hash h;
  h.add(shaped.face), h.add(shaped.pixel_size);
  for (const auto& g : shaped.glyphs) h.add(g.id), h.add(g.x), h.add(g.y);
  const auto same = [&](const Run& r) {
    return r.shaped.face == shaped.face && r.shaped.pixel_size == shaped.pixel_size &&
           std::equal(r.shaped.glyphs.begin(), r.shaped.glyphs.end(), shaped.glyphs.begin(), shaped.glyphs.end(),
                      [](const Glyph& a, const Glyph& b) { return a.id == b.id && a.x == b.x && a.y == b.y; });
  };
  if (Run* kept = runs.find(h.value, same)) return kept->qt;
  QGlyphRun g;
  g.setRawFont(get(shaper, shaped.face, shaped.pixel_size));
  QList<quint32> ids;
  QList<QPointF> positions;
  ids.reserve(static_cast<qsizetype>(shaped.glyphs.size()));
  positions.reserve(static_cast<qsizetype>(shaped.glyphs.size()));
  for (const auto& glyph : shaped.glyphs) {
    ids.push_back(glyph.id);
    positions.push_back(QPointF(glyph.x, glyph.y));
  }
  g.setGlyphIndexes(ids);
  g.setPositions(positions);
  return runs.add(h.value, Run{shaped, std::move(g)}).qt;
}

void PainterRenderer::draw_run(const CommandRun& run) {
  if (!runs_ || !draw_kept_run(run)) run.draw(*this);
}

namespace {
// Whether every pixel of the premultiplied picture's row is at full alpha.
bool opaque_row(const QImage& image, int y) {
  const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
  quint32 all = 0xff000000u;
  for (int x = 0; x < image.width(); ++x) all &= row[x];
  return (all & 0xff000000u) == 0xff000000u;
}
// The first band of rows at full alpha everywhere, [top, bottom): all of a
// run drawn over the window's ground, all but a rounded card's corner rows.
std::pair<int, int> opaque_rows(const QImage& image) {
  int top = 0;
  while (top < image.height() && !opaque_row(image, top)) ++top;
  int bottom = top;
  while (bottom < image.height() && opaque_row(image, bottom)) ++bottom;
  return {top, bottom};
}

}  // namespace

// Kept with nothing pushed, under a scale, at full opacity and ordinary
// blending, where the run's rectangle falls on whole device pixels: the
// picture is drawn under the very transform, moved by whole pixels, so
// every command lands within its pixels as it would on the window.
bool PainterRenderer::draw_kept_run(const CommandRun& run) {
  const QTransform& device = painter_.deviceTransform();
  if (offsets_.size() != 1 || clips_.size() != 1 || device.type() > QTransform::TxScale || painter_.opacity() != 1 ||
      painter_.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const Rect area = run.area();
  const QRectF on_device = device.mapRect(QRectF(area.x, area.y, area.width, area.height));
  const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-4; };
  if (!whole(on_device.left()) || !whole(on_device.top()) || !whole(on_device.right()) || !whole(on_device.bottom()))
    return false;
  const QRect at(QPoint(qRound(on_device.left()), qRound(on_device.top())),
                 QSize(qRound(on_device.width()), qRound(on_device.height())));
  if (at.isEmpty() || static_cast<double>(at.width()) * at.height() > RunPictures::kLargest) return false;
  Hash h;
  h.add(run.hash()), h.add(at.x()), h.add(at.y()), h.add(at.width()), h.add(at.height());
  h.add(device.m11()), h.add(device.m22()), h.add(device.dx()), h.add(device.dy());
  auto& kept = runs_->pictures;
  const RunPictures::Picture* picture = kept.find(h.value, [&](const RunPictures::Picture& p) {
    return p.device == at && p.transform == device && run.same(*p.commands);
  });
  if (!picture) {
    if (!kept.seen_before(h.value)) return false;
    QImage image(at.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setWorldTransform(device * QTransform::fromTranslate(-at.x(), -at.y()));
      PainterRenderer into(p, shaper_, fonts_, scale_, nullptr, enlarged_, rounded_);
      run.draw(into);
    }
    const auto [top, bottom] = opaque_rows(image);
    picture = &kept.add(h.value, {run.keep(), at, device, std::move(image), run.kept_bytes(), top, bottom});
  }
  // Laid on device pixels as they are.
  painter_.save();
  painter_.setWorldTransform(device.inverted() * painter_.worldTransform());
  // Where every pixel is at full alpha the blend is the picture itself: a
  // band of such rows is copied, the rest blended.
  const QImage& image = picture->image;
  const QPoint to = picture->device.topLeft();
  const int top = picture->opaque_top, bottom = picture->opaque_bottom;
  if (bottom > top) {
    if (top > 0) painter_.drawImage(to, image, QRect(0, 0, image.width(), top));
    painter_.drawImage(to + QPoint(0, top), QImage(image.constScanLine(top), image.width(), bottom - top,
                                                   image.bytesPerLine(), QImage::Format_RGB32));
    if (bottom < image.height())
      painter_.drawImage(to + QPoint(0, bottom), image, QRect(0, bottom, image.width(), image.height() - bottom));
  } else {
    painter_.drawImage(to, image);
  }
  painter_.restore();
  return true;
}

void PainterRenderer::draw_image(const Image& image, const Rect& target, float opacity) {
  if (image.empty()) return;
  painter_.save();
  painter_.setOpacity(opacity);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const QRectF to(target.x, target.y, target.width, target.height);
  if (image.grey) {
    // Qt scales its own 0xffRRGGBB words on a fast path and RGBA bytes on a
    // generic one at nearly twice the cost; a grey picture's bytes are both,
    // and draw the same pixels either way, with no copy.
    draw_in_bands(painter_, to,
                  QImage(image.pixels->data(), static_cast<int>(image.width), static_cast<int>(image.height),
                         static_cast<qsizetype>(image.stride()), QImage::Format_RGB32));
    painter_.restore();
    return;
  }
  if (image.neutral && std::endian::native == std::endian::little) {
    // Taken in the window's own ARGB words, with no copy; drawn at its own
    // size on whole pixels it is blended row by row as it is, which Qt does
    // only without smoothing.
    const QImage argb(image.pixels->data(), static_cast<int>(image.width), static_cast<int>(image.height),
                      static_cast<qsizetype>(image.stride()), QImage::Format_ARGB32_Premultiplied);
    const QTransform& device = painter_.deviceTransform();
    const QRectF on_device = device.mapRect(to);
    const auto near = [](qreal v, qreal w) { return std::abs(v - w) < 1e-3; };
    if (device.type() <= QTransform::TxTranslate && near(on_device.x(), std::round(on_device.x())) &&
        near(on_device.y(), std::round(on_device.y())) && near(on_device.width(), image.width) &&
        near(on_device.height(), image.height)) {
      painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter_.drawImage(to.topLeft(), argb);
    } else {
      draw_in_bands(painter_, to, argb);
    }
    painter_.restore();
    return;
  }
  const QTransform& device = painter_.deviceTransform();
  const QRectF on_device = device.mapRect(to);
  const bool enlarged = device.type() <= QTransform::TxScale && on_device.width() >= image.width &&
                        on_device.height() >= image.height;
  // Kept only where the copy costs less than the drawing saves: a picture
  // with more pixels than are shown of it (a full frame zoomed in) is
  // drawn as it comes, only its shown part read.
  QRectF shown = on_device.intersected(QRectF(0, 0, painter_.device()->width(), painter_.device()->height()));
  if (painter_.hasClipping()) shown = shown.intersected(device.mapRect(painter_.clipBoundingRect()));
  const bool worth = static_cast<double>(image.width) * image.height <= shown.width() * shown.height();
  if (enlarged && worth && enlarged_)
    draw_in_bands(painter_, to, enlarged_->get(image));
  else
    draw_in_bands(painter_, to, to_qimage(image));
  painter_.restore();
}

void PainterRenderer::draw_polyline(const std::vector<Point>& points, const Color& color, float width) {
  if (points.size() < 2) return;
  QPolygonF poly;
  for (auto p : points) poly << QPointF(p.x, p.y);
  painter_.save();
  QPen pen(to_qcolor(color), width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter_.setPen(pen);
  painter_.drawPolyline(poly);
  painter_.restore();
}

void PainterRenderer::draw_shape(const Shape& shape) {
  QPainterPath path;
  if (shape.circle) {
    const auto& c = *shape.circle;
    path.addEllipse(QPointF(c.center.x, c.center.y), c.radius, c.radius);
  } else {
    for (const auto& contour : shape.contours) {
      if (contour.points.empty()) continue;
      path.moveTo(contour.points[0].x, contour.points[0].y);
      for (std::size_t i = 1; i < contour.points.size(); ++i) path.lineTo(contour.points[i].x, contour.points[i].y);
      if (contour.closed) path.closeSubpath();
    }
  }
  if (path.isEmpty()) return;
  // A trace or a histogram as tall as its card, filled or stroked, would go
  // to Qt's thread pool: drawn in bands of rows here, each over all the
  // pixels the path can reach (a miter up to twice the pen's width).
  const QRectF extent = path.controlPointRect();
  if (shape.fill) {
    if (const auto* c = std::get_if<Color>(&*shape.fill)) {
      in_bands(painter_, extent.adjusted(-1, -1, 1, 1), [&] { painter_.fillPath(path, to_qcolor(*c)); });
    } else {
      const auto& g = std::get<LinearGradient>(*shape.fill);
      QLinearGradient q(QPointF(g.from.x, g.from.y), QPointF(g.to.x, g.to.y));
      for (const auto& stop : g.stops) q.setColorAt(std::clamp(stop.at, 0.0f, 1.0f), to_qcolor(stop.color));
      in_bands(painter_, extent.adjusted(-1, -1, 1, 1), [&] { painter_.fillPath(path, QBrush(q)); });
    }
  }
  if (shape.stroke && shape.stroke->width > 0) {
    const auto& st = *shape.stroke;
    QPen pen(to_qcolor(st.color), st.width);
    pen.setCapStyle(st.cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(st.join == LineJoin::round ? Qt::RoundJoin : Qt::MiterJoin);
    if (!st.dash.empty()) {
      // Qt measures dashes in pen widths.
      QList<qreal> pattern;
      for (float d : st.dash) pattern << d / st.width;
      pen.setDashPattern(pattern);
      pen.setDashOffset(st.dash_offset / st.width);
    }
    const qreal reach = 2 * st.width + 2;
    in_bands(painter_, extent.adjusted(-reach, -reach, reach, reach), [&] { painter_.strokePath(path, pen); });
  }
}

void PainterRenderer::draw_gpu_picture(const gpu::Primitive& picture) {
  if (!pictures_) return;
  const Point o = offsets_.back();
  const Rect local{picture.image.x, picture.image.y, picture.image.width, picture.image.height};
  const Rect image = local.translated(o);
  const Rect clip = clips_.back() ? image.intersected(*clips_.back()) : image;
  if (clip.empty()) return;
  GpuPicture p{picture, clip};
  p.primitive.image = {image.x, image.y, image.width, image.height};
  pictures_->push_back(std::move(p));
  // The window draws the picture under its image: here it stays clear.
  painter_.save();
  painter_.setCompositionMode(QPainter::CompositionMode_Clear);
  painter_.fillRect(QRectF(local.x, local.y, local.width, local.height), Qt::transparent);
  painter_.restore();
}

void PainterRenderer::push_clip(const Rect& r) {
  painter_.save();
  painter_.setClipRect(QRectF(r.x, r.y, r.width, r.height), Qt::IntersectClip);
  Rect abs = r.translated(offsets_.back());
  if (clips_.back()) abs = abs.intersected(*clips_.back());
  clips_.push_back(abs);
}
void PainterRenderer::pop_clip() {
  painter_.restore();
  if (clips_.size() > 1) clips_.pop_back();
}
void PainterRenderer::push_translate(Point d) {
  painter_.save();
  painter_.translate(d.x, d.y);
  const Point o = offsets_.back();
  offsets_.push_back({o.x + d.x, o.y + d.y});
}
void PainterRenderer::pop_translate() {
  painter_.restore();
  if (offsets_.size() > 1) offsets_.pop_back();
}

}  // namespace rudivedava::gui::platform::qt
