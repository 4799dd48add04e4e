#pragma once
// QPainter drawing of the platform's Renderer (private to this module).

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <array>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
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

// A bounded cache that lets its least recently used entry go when full.
// Entries are found by a hash and the caller's test of equality, so two
// keys with one hash are still told apart.
template <class Entry>
class RecentlyUsed {
 public:
  explicit RecentlyUsed(std::size_t capacity) : capacity_(capacity) {}
  template <class Same>
  Entry* find(std::uint64_t hash, Same&& same) {
    const auto [from, to] = index_.equal_range(hash);
    for (auto it = from; it != to; ++it) {
      if (!same(it->second->second)) continue;
      entries_.splice(entries_.begin(), entries_, it->second);
      return &entries_.front().second;
    }
    return nullptr;
  }
  Entry& add(std::uint64_t hash, Entry entry) {
    if (entries_.size() >= capacity_) drop_oldest();
    entries_.emplace_front(hash, std::move(entry));
    index_.emplace(hash, entries_.begin());
    return entries_.front().second;
  }
  std::size_t size() const { return entries_.size(); }
  // The least recently used entry, none when empty; and letting it go.
  const Entry* oldest() const { return entries_.empty() ? nullptr : &entries_.back().second; }
  void drop_oldest() {
    if (entries_.empty()) return;
    const auto last = std::prev(entries_.end());
    const auto [from, to] = index_.equal_range(last->first);
    for (auto it = from; it != to; ++it)
      if (it->second == last) {
        index_.erase(it);
        break;
      }
    entries_.pop_back();
  }

 private:
  using Entries = std::list<std::pair<std::uint64_t, Entry>>;
  std::size_t capacity_;
  Entries entries_;  // most recently used first
  std::unordered_multimap<std::uint64_t, typename Entries::iterator> index_;
};

// Pictures kept while they hold no more than a budget of bytes, the least
// recently drawn going first. A picture is made the second time what it
// shows is drawn alike, so what is drawn once costs none. `Picture` gives
// the bytes it holds.
template <class Picture>
class KeptPictures {
 public:
  explicit KeptPictures(std::size_t budget) : budget_(budget) {}
  template <class Same>
  const Picture* find(std::uint64_t hash, Same&& same) {
    return pictures_.find(hash, std::forward<Same>(same));
  }
  // Whether something of this hash was drawn before; notes it.
  bool seen_before(std::uint64_t hash) {
    std::uint64_t& slot = seen_[hash % seen_.size()];
    const bool seen = slot == hash;
    slot = hash;
    return seen;
  }
  const Picture& add(std::uint64_t hash, Picture picture) {
    bytes_ += picture.bytes();
    const Picture& added = pictures_.add(hash, std::move(picture));
    while (bytes_ > budget_ && pictures_.size() > 1) {
      bytes_ -= pictures_.oldest()->bytes();
      pictures_.drop_oldest();
    }
    return added;
  }
  std::size_t size() const { return pictures_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t budget_;
  RecentlyUsed<Picture> pictures_{std::numeric_limits<std::size_t>::max()};  // bounded by the budget
  std::size_t bytes_ = 0;
  std::array<std::uint64_t, 4096> seen_{};  // hashes of what was drawn, one per slot
};

// Lines of text a window draws frame after frame, each kept as a picture of
// its glyphs laid on transparent pixels where the line starts within a
// device pixel. Copied onto the window, the picture blends each pixel as
// drawing the glyphs there does (to a unit of rounding), for a fraction of
// the cost: Qt finds, places and blends every glyph of a line anew on each
// draw. A line is kept the second time it is drawn alike, so a ticking
// clock or a log scrolled past is not drawn twice over; the least recently
// drawn go once the pictures hold more than kBytes.
struct LinePictures {
  struct Picture {
    std::vector<GlyphRun> runs;  // the glyphs shown, placed within the line
    Color color;
    float fraction = 0;  // of a device pixel, where the line starts
    QImage image;
    QPoint offset;  // of its top-left corner from the line's start pixel on the baseline
    std::size_t bytes() const { return static_cast<std::size_t>(image.sizeInBytes()); }
  };
  static constexpr std::size_t kBytes = 8u << 20;
  static constexpr int kLargest = 1 << 18;  // pixels of one picture; a longer line is drawn directly
  // The picture kept for the line drawn so, if any.
  const Picture* find(std::uint64_t hash, const std::vector<GlyphRun>& runs, const Color& color, float fraction);
  bool seen_before(std::uint64_t hash) { return pictures_.seen_before(hash); }
  const Picture& add(std::uint64_t hash, Picture picture) { return pictures_.add(hash, std::move(picture)); }
  std::size_t size() const { return pictures_.size(); }
  std::size_t bytes() const { return pictures_.bytes(); }

 private:
  KeptPictures<Picture> pictures_{kBytes};
};

// Runs of commands drawn again alike for one rectangle (a menu opened
// again, what lies under it when it closes), each kept as a picture of what
// they draw there on transparent pixels and copied over what the window
// shows. Every command blends over what is under it and blends compose, so
// the copy gives the pixels the commands give there, to a unit of
// rounding, for the cost of one blend of the rectangle. Kept the second
// time a run is drawn, with the run's commands to tell it from others;
// the least recently drawn go once the pictures and commands hold more
// than kBytes.
struct RunPictures {
  struct Picture {
    std::shared_ptr<const Recording> commands;
    QRect device;          // where it lies, in device pixels
    QTransform transform;  // the painter's, to device pixels
    QImage image;
    std::size_t held = 0;  // by the commands
    // The band of rows at full alpha everywhere, copied rather than blended.
    int opaque_top = 0;
    int opaque_bottom = 0;
    std::size_t bytes() const { return static_cast<std::size_t>(image.sizeInBytes()) + held; }
  };
  static constexpr std::size_t kBytes = 16u << 20;
  static constexpr int kLargest = 1 << 20;  // device pixels of one picture; a larger run is drawn directly
  KeptPictures<Picture> pictures{kBytes};
};

// Raw fonts per face and pixel size, built from the shaper's font bytes so
// glyph ids agree with HarfBuzz's. Glyphs are hinted vertically only: their
// shapes keep the advances the shaper laid them out with, so they can be
// drawn at the shaper's fractional positions and stay evenly spaced, while
// stems and the x-height still snap to whole pixels vertically.
struct RawFonts {
  QFont::HintingPreference hinting = QFont::PreferVerticalHinting;
  const QRawFont& get(HarfBuzzShaper& shaper, std::size_t face, float pixel_size);
  // A shaped run as Qt draws it. A window draws the same few hundred runs
  // frame after frame, and building Qt's run (two lists and the run itself)
  // anew for every draw added to each text's cost; a run with other
  // glyphs, face or size is another entry, so a changed text gets its own.
  const QGlyphRun& run(HarfBuzzShaper& shaper, const GlyphRun& shaped);
  std::map<std::pair<std::size_t, float>, QRawFont> cache;

  // The least recently drawn go once more than this many are kept.
  static constexpr std::size_t kRuns = 1024;
  struct Run {
    GlyphRun shaped;
    QGlyphRun qt;
  };
  RecentlyUsed<Run> runs{kRuns};
  LinePictures lines;
};

// Rounded fills drawn once into small pictures that are copied after. Qt
// rasterises a rounded outline anew on every fill, its curves flattened,
// and hands a translucent one's spans to its thread pool once there are a
// hundred of them (a 20-pixel capsule at a fractional place): tens of
// microseconds, where copying the same pixels takes one. A picture is
// keyed by all that makes its pixels (size, radius, colour and where the
// shape falls within a pixel); large fills, and fills under a scale (a
// window on a high-density screen), are drawn directly, and the least
// recently used pictures go once more than kPictures are kept (at most
// 16 MB of them).
struct RoundedFills {
  static constexpr std::size_t kPictures = 256;
  static constexpr double kLargestArea = 128.0 * 128.0;  // device pixels
  struct Key {
    float x, y, width, height, radius_x, radius_y;  // x, y: within the first pixel
    Color color;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // The picture of the fill, its top-left corner at a whole device pixel.
  const QImage& get(const Key& key);
  struct Picture {
    Key key;
    QImage image;
  };
  RecentlyUsed<Picture> pictures{kPictures};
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
  // With `rounded`, rounded fills are drawn from the pictures kept there.
  // With `runs`, runs of commands drawn again alike are copied from the
  // pictures kept there.
  PainterRenderer(QPainter& painter, HarfBuzzShaper& shaper, RawFonts& fonts, float scale,
                  std::vector<GpuPicture>* pictures = nullptr, EnlargedPictures* enlarged = nullptr,
                  RoundedFills* rounded = nullptr, RunPictures* runs = nullptr);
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
  void draw_run(const CommandRun& run) override;

 private:
  bool draw_kept_run(const CommandRun& run);
  bool fill_in_pieces(const QRectF& rect, const QColor& color, float radius);
  bool fill_from_picture(const QRectF& rect, const Color& fill, float radius);
  bool draw_kept_line(const ShapedLine& line, Point origin, const Color& color);
  QPainter& painter_;
  HarfBuzzShaper& shaper_;
  RawFonts& fonts_;
  float scale_;
  std::vector<GpuPicture>* pictures_;
  EnlargedPictures* enlarged_;
  RoundedFills* rounded_;
  RunPictures* runs_;
  // The translation and clip in force, in window coordinates, apart from
  // the painter's own clip to the damaged region.
  std::vector<Point> offsets_{Point{0, 0}};
  std::vector<std::optional<Rect>> clips_{std::nullopt};
};

}  // namespace rudivedava::gui::platform::qt
