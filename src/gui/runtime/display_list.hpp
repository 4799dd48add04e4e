#pragma once
// What a window's frame draws, as a list: each command with the translation
// and clip it was drawn under and the window rectangle it can touch. The
// runtime records every frame, compares it with the one on screen to find
// the damage (the rectangles where something changed), and repaints only
// there by replaying the commands that touch it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "gui/platform/renderer.hpp"

namespace rudivedava::gui::runtime {

struct DrawItem {
  enum class Kind : std::uint8_t { fill, stroke, text, image, polyline, shape, gpu };
  Kind kind = Kind::fill;
  Rect rect;                // fill, stroke, image target (in drawing coordinates)
  Color color;              // fill, text, polyline
  float radius = 0;         // fill
  platform::Border border;  // stroke
  platform::ShapedLine line;  // text
  Point origin;             // text
  Image image;              // image
  float opacity = 1;        // image
  std::vector<Point> points;  // polyline
  float width = 0;          // polyline
  platform::Shape shape;    // shape
  std::optional<gpu::Primitive> picture;  // gpu
  Point offset;             // the translation in force
  std::optional<Rect> clip;  // the clip in force, window coordinates
  Rect bounds;              // window rectangle the command can touch
  std::uint64_t hash = 0;   // equal for commands that draw the same pixels
};

// Commands recorded once and shared, unchanged, by the frames that take
// them again, with the translation, clip and scale they were drawn under.
struct Segment final : platform::Recording {
  std::vector<DrawItem> items;
  Point offset;
  std::optional<Rect> clip;
  float scale = 1;
};

// A frame's commands in drawing order: those recorded for it and the
// shared runs it took again, read as one sequence.
class DrawItems {
 public:
  DrawItems() = default;
  DrawItems(DrawItems&&) noexcept = default;
  DrawItems& operator=(DrawItems&&) noexcept = default;
  // The order points into the commands held: a copy points into its own.
  DrawItems(const DrawItems& other) : own_(other.own_), pieces_(other.pieces_) { index(); }
  DrawItems& operator=(const DrawItems& other) {
    if (this != &other) *this = DrawItems(other);
    return *this;
  }

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const DrawItem& operator[](std::size_t i) const { return *order_[i]; }
  const DrawItem& back() const { return *order_.back(); }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = DrawItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const DrawItem*;
    using reference = const DrawItem&;
    const_iterator() = default;
    explicit const_iterator(std::vector<const DrawItem*>::const_iterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return *at_; }
    reference operator[](difference_type n) const { return *at_[n]; }
    const_iterator& operator++() { return ++at_, *this; }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() { return --at_, *this; }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
    friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

   private:
    std::vector<const DrawItem*>::const_iterator at_;
  };
  const_iterator begin() const { return const_iterator(order_.begin()); }
  const_iterator end() const { return const_iterator(order_.end()); }

  // The shared runs in order, each with the index of its first command.
  struct Shared {
    std::size_t at;
    const Segment* segment;
  };
  std::vector<Shared> shared() const;

 private:
  friend class Recorder;
  // A run of the commands recorded for this frame ([from, to) of `own_`),
  // or a shared run taken again.
  struct Piece {
    std::size_t from = 0, to = 0;
    std::shared_ptr<const Segment> segment;
  };
  void index();
  std::vector<DrawItem> own_;
  std::vector<Piece> pieces_;
  std::vector<const DrawItem*> order_;
};

struct DisplayList {
  DrawItems items;
};

// A renderer that records instead of drawing.
class Recorder final : public platform::Renderer {
 public:
  // Room for as many commands as the last list taken on this thread held,
  // so a frame like the one before grows its list only once.
  explicit Recorder(float scale = 1.0f) : scale_(scale) { list_.items.own_.reserve(last_size()); }
  void fill_rect(const Rect& rect, const Color& fill, float radius = 0) override;
  void stroke_rect(const Rect& rect, const platform::Border& border) override;
  void draw_text(const platform::ShapedLine& line, Point origin, const Color& color) override;
  void draw_image(const Image& image, const Rect& target, float opacity = 1.0f) override;
  void draw_polyline(const std::vector<Point>& points, const Color& color, float width) override;
  void draw_shape(const platform::Shape& shape) override;
  void draw_gpu_picture(const gpu::Primitive& picture) override;
  void push_clip(const Rect& rect) override;
  void pop_clip() override;
  void push_translate(Point offset) override;
  void pop_translate() override;
  float scale_factor() const override { return scale_; }
  // Runs are kept as segments; one is taken again only under the very
  // translation, clip and scale it was drawn under, so its commands are
  // those drawing the content again would record.
  std::optional<std::size_t> start_recording() override { return count_; }
  std::shared_ptr<const platform::Recording> recording_since(std::size_t start) override;
  bool append_recording(const std::shared_ptr<const platform::Recording>& run) override;

  DisplayList take() {
    last_size() = list_.items.own_.size();
    list_.items.index();
    count_ = 0;
    return std::move(list_);
  }

 private:
  static std::size_t& last_size() {
    thread_local std::size_t size = 0;
    return size;
  }
  // The next item, for a command that touches `local` under the translation
  // and clip in force; none when the clip leaves nothing of it, so a
  // command clipped away copies nothing.
  DrawItem* place(DrawItem::Kind kind, Rect local);
  float scale_;
  DisplayList list_;
  std::size_t count_ = 0;  // commands in the list, recorded and taken again
  std::vector<Point> offsets_{Point{0, 0}};
  std::vector<std::optional<Rect>> clips_{std::nullopt};
};

// The rectangles where `next` differs from `shown`, in whole pixels and
// merged; empty when the two draw the same.
std::vector<Rect> damage(const DisplayList& shown, const DisplayList& next);

// Draws the commands that touch `region` (everything when none), from the
// command at `from` on.
void replay(const DisplayList& list, platform::Renderer& renderer, const std::vector<Rect>* region = nullptr,
            std::size_t from = 0);

// Where `next` goes on over what `shown` drew in `rect`: when the commands
// of `shown` that touch it are, in order, the first of those of `next`
// (none a picture on the graphics card, which a window keeps only where
// it is drawn again), the index in `next` after the last of them, from
// which the rest draws over those pixels as they are; none otherwise.
std::optional<std::size_t> drawn_over(const DisplayList& shown, const DisplayList& next, const Rect& rect);

// Whether one opaque command of `list` covers every pixel of `rect` at
// `scale` device pixels a unit: whatever lay under it is painted over.
bool hides_under(const DisplayList& list, const Rect& rect, float scale);

// Merges rectangles that overlap or touch, and collapses many into their
// bounding box.
std::vector<Rect> merge_rects(std::vector<Rect> rects);

}  // namespace rudivedava::gui::runtime
