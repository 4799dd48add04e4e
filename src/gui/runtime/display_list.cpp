#include "gui/runtime/display_list.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "sys/fingerprint.hpp"

namespace rudivedava::gui::runtime {

namespace {

struct Hasher {
  std::uint64_t h = sys::kFnv1aOffset;
  void bytes(const void* p, std::size_t n) { h = sys::fnv1a_64({static_cast<const char*>(p), n}, h); }
  void f(float v) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    bytes(&u, sizeof u);
  }
  void rect(const Rect& r) {
    f(r.x), f(r.y), f(r.width), f(r.height);
  }
  void color(const Color& c) { f(c.r), f(c.g), f(c.b), f(c.a); }
  void point(Point p) { f(p.x), f(p.y); }
  void u64(std::uint64_t v) { bytes(&v, sizeof v); }
};

std::uint64_t hash_of(const DrawItem& it) {
  Hasher h;
  h.u64(static_cast<std::uint64_t>(it.kind));
  h.point(it.offset);
  if (it.clip) h.rect(*it.clip);
  else h.u64(0xC11F);
  switch (it.kind) {
    case DrawItem::Kind::fill:
      h.rect(it.rect), h.color(it.color), h.f(it.radius);
      break;
    case DrawItem::Kind::stroke:
      h.rect(it.rect), h.color(it.border.color), h.f(it.border.width), h.f(it.border.radius);
      break;
    case DrawItem::Kind::text:
      h.bytes(it.line.text.data(), it.line.text.size());
      h.u64(static_cast<std::uint64_t>(it.line.font.family) << 32 | static_cast<std::uint64_t>(it.line.font.weight));
      h.f(it.line.font.size), h.point(it.origin), h.color(it.color);
      break;
    case DrawItem::Kind::image:
      h.u64(reinterpret_cast<std::uintptr_t>(it.image.pixels.get()));
      h.u64(std::uint64_t{it.image.width} << 32 | it.image.height);
      h.rect(it.rect), h.f(it.opacity);
      break;
    case DrawItem::Kind::polyline:
      for (auto p : it.points) h.point(p);
      h.color(it.color), h.f(it.width);
      break;
    case DrawItem::Kind::shape: {
      const auto& s = it.shape;
      for (const auto& c : s.contours) {
        h.u64(c.points.size() << 1 | (c.closed ? 1 : 0));
        for (auto p : c.points) h.point(p);
      }
      if (s.circle) h.point(s.circle->center), h.f(s.circle->radius);
      if (s.fill) {
        if (const auto* c = std::get_if<Color>(&*s.fill)) {
          h.color(*c);
        } else {
          const auto& g = std::get<platform::LinearGradient>(*s.fill);
          h.point(g.from), h.point(g.to);
          for (const auto& stop : g.stops) h.f(stop.at), h.color(stop.color);
        }
      } else {
        h.u64(0xF111);
      }
      if (s.stroke) {
        h.color(s.stroke->color), h.f(s.stroke->width);
        h.u64(static_cast<std::uint64_t>(s.stroke->cap) << 8 | static_cast<std::uint64_t>(s.stroke->join));
        for (float d : s.stroke->dash) h.f(d);
        h.f(s.stroke->dash_offset);
      }
      break;
    }
    case DrawItem::Kind::gpu:
      h.u64(it.picture->gpu.identity());
      h.bytes(it.picture->key.data(), it.picture->key.size());
      h.u64(it.picture->generation);
      h.rect({it.picture->image.x, it.picture->image.y, it.picture->image.width, it.picture->image.height});
      break;
  }
  return h.h;
}

// Outward to whole pixels: an antialiased edge at a fractional position
// stays inside the pixels it touches.
Rect pixel_cover(const Rect& r) {
  const float l = std::floor(r.x), t = std::floor(r.y);
  return {l, t, std::ceil(r.right()) - l, std::ceil(r.bottom()) - t};
}

bool touch(const Rect& a, const Rect& b) {
  return a.x <= b.right() && b.x <= a.right() && a.y <= b.bottom() && b.y <= a.bottom();
}

float area(const Rect& r) { return r.width * r.height; }

// Two touching rectangles become one unless their box would repaint much
// that neither covers (a menu's title strip across the window and its list
// below one title: the box is three times what changed).
bool worth_merging(const Rect& a, const Rect& b) {
  if (!touch(a, b)) return false;
  constexpr float kSmall = 64 * 64;  // below this the second paint costs more than the waste
  const float covered = area(a) + area(b) - area(a.intersected(b));
  const float box = area(a.united(b));
  return box <= kSmall || box <= covered * 1.25f;
}

// Whole pixels certainly painted over by `it`, an opaque fill or a grey
// picture (every pixel opaque) at full opacity (none when it may let
// anything through): within its clip, inset from antialiased edges by a
// pixel unless the scale puts its edges on pixel edges, and, for rounded
// corners, one of the two bands between the corners.
std::optional<Rect> opaque_cover(const DrawItem& it, bool across, bool whole_pixels, bool clipped = true) {
  const bool fill = it.kind == DrawItem::Kind::fill && it.color.a >= 1.0f;
  const bool picture = it.kind == DrawItem::Kind::image && it.opacity >= 1.0f && it.image.grey;
  if (!fill && !picture) return std::nullopt;
  Rect r = it.rect.translated(it.offset);
  if (it.radius > 0) {
    const float in = std::ceil(it.radius);
    r = across ? Rect{r.x, r.y + in, r.width, std::max(0.0f, r.height - 2 * in)}
               : Rect{r.x + in, r.y, std::max(0.0f, r.width - 2 * in), r.height};
  }
  if (it.clip && clipped) r = r.intersected(*it.clip);
  // At a whole device scale an edge on a whole unit is an exact pixel edge.
  const float edge = whole_pixels ? 0 : 1;
  const float l = std::ceil(r.x) + edge, t = std::ceil(r.y) + edge;
  const float rr = std::floor(r.right()) - edge, b = std::floor(r.bottom()) - edge;
  if (rr <= l || b <= t) return std::nullopt;
  return Rect{l, t, rr - l, b - t};
}

bool holds(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

// When the rounded opaque fill `it` covers all of `area` but its corners,
// the parts of `area` past them (the squares its two bands leave at its
// four corners; none when it covers all of `area`); nothing when it does
// not cover that much. Its clip is the caller's to check.
std::optional<std::vector<Rect>> past_corners(const DrawItem& it, const Rect& area, bool whole_pixels) {
  const auto down = opaque_cover(it, false, whole_pixels, false), across = opaque_cover(it, true, whole_pixels, false);
  if (!down || !across) return std::nullopt;
  const Rect box{across->x, down->y, across->width, down->height};
  if (!holds(box, area)) return std::nullopt;
  const float left = down->x - box.x, right = box.right() - down->right();
  const float top = across->y - box.y, bottom = box.bottom() - across->bottom();
  const Rect squares[] = {{box.x, box.y, left, top},
                          {down->right(), box.y, right, top},
                          {box.x, across->bottom(), left, bottom},
                          {down->right(), across->bottom(), right, bottom}};
  std::vector<Rect> out;
  for (const Rect& sq : squares)
    if (const Rect r = sq.intersected(area); !r.empty()) out.push_back(r);
  return out;
}

// The commands a replay drew for one rectangle, copied to tell a later
// replay's apart from them.
struct KeptCommands final : platform::Recording {
  std::vector<DrawItem> items;
};

bool same_glyphs(const platform::GlyphRun& a, const platform::GlyphRun& b) {
  return a.face == b.face && a.pixel_size == b.pixel_size && a.x == b.x &&
         std::equal(a.glyphs.begin(), a.glyphs.end(), b.glyphs.begin(), b.glyphs.end(),
                    [](const platform::Glyph& g, const platform::Glyph& h) {
                      return g.id == h.id && g.x == h.x && g.y == h.y;
                    });
}

// Whether two commands of a run draw the same pixels: all that drawing
// reads of them.
bool same_drawing(const DrawItem& a, const DrawItem& b) {
  if (a.hash != b.hash || a.kind != b.kind || !(a.offset == b.offset) || !(a.clip == b.clip)) return false;
  switch (a.kind) {
    case DrawItem::Kind::fill: return a.rect == b.rect && a.color == b.color && a.radius == b.radius;
    case DrawItem::Kind::stroke:
      return a.rect == b.rect && a.border.color == b.border.color && a.border.width == b.border.width &&
             a.border.radius == b.border.radius;
    case DrawItem::Kind::text:
      return a.origin == b.origin && a.color == b.color &&
             std::equal(a.line.runs.begin(), a.line.runs.end(), b.line.runs.begin(), b.line.runs.end(), same_glyphs);
    case DrawItem::Kind::polyline: return a.points == b.points && a.color == b.color && a.width == b.width;
    case DrawItem::Kind::shape: return a.shape == b.shape;
    case DrawItem::Kind::image:
    case DrawItem::Kind::gpu: return false;  // never in a run
  }
  return false;
}

// What a replay draws for one rectangle, as a run: the commands touching
// it, in order, decide it.
template <class Paint>
class ReplayedRun final : public platform::CommandRun {
 public:
  // None when fewer than two commands touch `area` (one is drawn at its
  // own cost, with the pictures kept of it), or a picture does: one on the
  // graphics card is drawn apart, under the window's picture, and another
  // is known by the address of its pixels, which a new picture (a camera's
  // next frame) takes again once the last is let go, so a run of it would
  // seem drawn again when it is not.
  static std::optional<ReplayedRun> of(const DisplayList& list, std::size_t from, const Rect& area,
                                       const Paint& paint) {
    ReplayedRun run(area, paint);
    Hasher h;
    for (std::size_t i = from; i < list.items.size(); ++i) {
      const DrawItem& it = list.items[i];
      if (!it.bounds.intersects(area)) continue;
      if (it.kind == DrawItem::Kind::gpu || it.kind == DrawItem::Kind::image) return std::nullopt;
      run.items_.push_back(&it);
      h.u64(it.hash);
      run.bytes_ += sizeof(DrawItem) + it.line.text.size() + it.points.size() * sizeof(Point);
      for (const auto& g : it.line.runs) run.bytes_ += sizeof g + g.glyphs.size() * sizeof(platform::Glyph);
    }
    if (run.items_.size() < 2) return std::nullopt;
    run.hash_ = h.h;
    return run;
  }
  std::uint64_t hash() const override { return hash_; }
  Rect area() const override { return area_; }
  bool same(const platform::Recording& kept) const override {
    const auto* k = dynamic_cast<const KeptCommands*>(&kept);
    if (!k || k->items.size() != items_.size()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (!same_drawing(*items_[i], k->items[i])) return false;
    return true;
  }
  std::shared_ptr<const platform::Recording> keep() const override {
    auto k = std::make_shared<KeptCommands>();
    k->items.reserve(items_.size());
    for (const DrawItem* it : items_) k->items.push_back(*it);
    return k;
  }
  std::size_t kept_bytes() const override { return bytes_; }
  void draw(platform::Renderer& renderer) const override { paint_(renderer); }

 private:
  ReplayedRun(const Rect& area, const Paint& paint) : area_(area), paint_(paint) {}
  Rect area_;
  const Paint& paint_;
  std::vector<const DrawItem*> items_;
  std::uint64_t hash_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace

DrawItem* Recorder::place(DrawItem::Kind kind, Rect local) {
  const Point offset = offsets_.back();
  const auto& clip = clips_.back();
  Rect b = local.translated(offset);
  if (clip) b = b.intersected(*clip);
  if (b.empty()) return nullptr;  // clipped away: draws nothing
  auto& items = list_.items;
  DrawItem& item = items.own_.emplace_back();
  if (items.pieces_.empty() || items.pieces_.back().segment)
    items.pieces_.push_back({items.own_.size() - 1, items.own_.size(), nullptr});
  else
    items.pieces_.back().to = items.own_.size();
  ++count_;
  item.kind = kind;
  item.offset = offset;
  item.clip = clip;
  item.bounds = b;
  return &item;
}

void Recorder::fill_rect(const Rect& rect, const Color& fill, float radius) {
  if (fill.a <= 0) return;
  DrawItem* it = place(DrawItem::Kind::fill, rect);
  if (!it) return;
  it->rect = rect;
  it->color = fill;
  it->radius = radius;
  it->hash = hash_of(*it);
}

void Recorder::stroke_rect(const Rect& rect, const platform::Border& border) {
  if (border.width <= 0 || border.color.a <= 0) return;
  DrawItem* it = place(DrawItem::Kind::stroke, rect);
  if (!it) return;
  it->rect = rect;
  it->border = border;
  it->hash = hash_of(*it);
}

void Recorder::draw_text(const platform::ShapedLine& line, Point origin, const Color& color) {
  if (color.a <= 0 || line.runs.empty()) return;
  // Glyphs stay within the line's ascent and descent; their antialiased
  // edges may reach a pixel past the advance.
  const Rect local{origin.x - 1, origin.y - line.ascent, line.width + 2, line.ascent + line.descent};
  DrawItem* it = place(DrawItem::Kind::text, local);
  if (!it) return;
  // What drawing reads of the line; its grapheme offsets are for carets
  // and hit tests, which never work on a record.
  auto& l = it->line;
  l.text = line.text;
  l.font = line.font;
  l.right_to_left = line.right_to_left;
  l.width = line.width;
  l.ascent = line.ascent;
  l.descent = line.descent;
  l.line_height = line.line_height;
  l.runs = line.runs;
  it->origin = origin;
  it->color = color;
  it->hash = hash_of(*it);
}

void Recorder::draw_image(const Image& image, const Rect& target, float opacity) {
  if (image.empty() || opacity <= 0) return;
  DrawItem* it = place(DrawItem::Kind::image, target);
  if (!it) return;
  it->image = image;
  it->rect = target;
  it->opacity = opacity;
  it->hash = hash_of(*it);
}

void Recorder::draw_polyline(const std::vector<Point>& points, const Color& color, float width) {
  if (points.size() < 2 || color.a <= 0) return;
  float l = points[0].x, t = points[0].y, r = l, b = t;
  for (auto p : points) {
    l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
  }
  const float pad = width / 2 + 1;
  DrawItem* it = place(DrawItem::Kind::polyline, {l - pad, t - pad, r - l + 2 * pad, b - t + 2 * pad});
  if (!it) return;
  it->points = points;
  it->color = color;
  it->width = width;
  it->hash = hash_of(*it);
}

void Recorder::draw_shape(const platform::Shape& shape) {
  const Rect extent = shape.extent();
  if (extent.width < 0 || extent.height < 0) return;
  DrawItem* it = place(DrawItem::Kind::shape, {extent.x - 1, extent.y - 1, extent.width + 2, extent.height + 2});
  if (!it) return;
  it->shape = shape;
  it->hash = hash_of(*it);
}

void Recorder::draw_gpu_picture(const gpu::Primitive& picture) {
  const Rect target{picture.image.x, picture.image.y, picture.image.width, picture.image.height};
  DrawItem* it = place(DrawItem::Kind::gpu, target);
  if (!it) return;
  it->picture = picture;
  it->rect = target;
  it->hash = hash_of(*it);
}

std::shared_ptr<const platform::Recording> Recorder::recording_since(std::size_t start) {
  auto& items = list_.items;
  if (start > count_) return nullptr;
  // The piece that holds the command at `start`, found from the back, and
  // where that piece begins.
  std::size_t k = items.pieces_.size(), at = count_;
  while (k > 0 && at > start) {
    --k;
    const auto& p = items.pieces_[k];
    at -= p.segment ? p.segment->items.size() : p.to - p.from;
  }
  // Within a shared run is no start of one.
  if (at < start && items.pieces_[k].segment) return nullptr;
  auto run = std::make_shared<Segment>();
  run->offset = offsets_.back();
  run->clip = clips_.back();
  run->scale = scale_;
  run->items.reserve(count_ - start);
  std::size_t cut = items.own_.size();  // the recorded commands from here on move into the run
  for (std::size_t i = k; i < items.pieces_.size(); ++i) {
    const auto& p = items.pieces_[i];
    if (p.segment) {
      // A run within the run: its commands are copied, once.
      run->items.insert(run->items.end(), p.segment->items.begin(), p.segment->items.end());
      continue;
    }
    const std::size_t from = i == k ? p.from + (start - at) : p.from;
    cut = std::min(cut, from);
    std::move(items.own_.begin() + static_cast<std::ptrdiff_t>(from),
              items.own_.begin() + static_cast<std::ptrdiff_t>(p.to), std::back_inserter(run->items));
  }
  items.own_.erase(items.own_.begin() + static_cast<std::ptrdiff_t>(cut), items.own_.end());
  if (at < start) {
    // The piece that began before `start` keeps its head.
    items.pieces_[k].to = items.pieces_[k].from + (start - at);
    ++k;
  }
  items.pieces_.resize(k);
  if (!run->items.empty()) items.pieces_.push_back({0, 0, run});
  return run;
}

bool Recorder::append_recording(const std::shared_ptr<const platform::Recording>& recording) {
  auto run = std::dynamic_pointer_cast<const Segment>(recording);
  if (!run || run->scale != scale_ || !(run->offset == offsets_.back()) || !(run->clip == clips_.back())) return false;
  if (run->items.empty()) return true;
  count_ += run->items.size();
  list_.items.pieces_.push_back({0, 0, std::move(run)});
  return true;
}

void DrawItems::index() {
  order_.clear();
  std::size_t n = 0;
  for (const auto& p : pieces_) n += p.segment ? p.segment->items.size() : p.to - p.from;
  order_.reserve(n);
  for (const auto& p : pieces_) {
    if (p.segment)
      for (const auto& it : p.segment->items) order_.push_back(&it);
    else
      for (std::size_t i = p.from; i < p.to; ++i) order_.push_back(&own_[i]);
  }
}

std::vector<DrawItems::Shared> DrawItems::shared() const {
  std::vector<Shared> out;
  std::size_t at = 0;
  for (const auto& p : pieces_) {
    if (p.segment) out.push_back({at, p.segment.get()});
    at += p.segment ? p.segment->items.size() : p.to - p.from;
  }
  return out;
}

void Recorder::push_clip(const Rect& rect) {
  Rect abs = rect.translated(offsets_.back());
  if (clips_.back()) abs = abs.intersected(*clips_.back());
  clips_.push_back(abs);
}
void Recorder::pop_clip() {
  if (clips_.size() > 1) clips_.pop_back();
}
void Recorder::push_translate(Point offset) {
  const Point o = offsets_.back();
  offsets_.push_back({o.x + offset.x, o.y + offset.y});
}
void Recorder::pop_translate() {
  if (offsets_.size() > 1) offsets_.pop_back();
}

std::vector<Rect> merge_rects(std::vector<Rect> rects) {
  std::erase_if(rects, [](const Rect& r) { return r.empty(); });
  if (rects.size() > 64) {
    Rect all = rects[0];
    for (const auto& r : rects) all = all.united(r);
    return {all};
  }
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j)
        if (worth_merging(rects[i], rects[j])) {
          rects[i] = rects[i].united(rects[j]);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
  }
  if (rects.size() > 16) {
    Rect all = rects[0];
    for (const auto& r : rects) all = all.united(r);
    return {all};
  }
  return rects;
}

std::vector<Rect> damage(const DisplayList& shown, const DisplayList& next) {
  const auto& a = shown.items;
  const auto& b = next.items;
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head].hash == b[head].hash) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail].hash == b[b.size() - 1 - tail].hash)
    ++tail;
  const std::size_t a_end = a.size() - tail, b_end = b.size() - tail;

  // Between the common ends: an item with no equal in the other frame
  // changed; items with equals keep their places only while their order is
  // kept too (the longest run in order stays, the rest moved in depth).
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> in_next;
  for (std::size_t j = b_end; j-- > head;) in_next[b[j].hash].push_back(j);  // popped from the back: ascending
  std::vector<bool> next_matched(b_end - head, false);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (old, new), old ascending
  std::vector<Rect> out;
  for (std::size_t i = head; i < a_end; ++i) {
    auto it = in_next.find(a[i].hash);
    if (it == in_next.end() || it->second.empty()) {
      out.push_back(a[i].bounds);
      continue;
    }
    const std::size_t j = it->second.back();
    it->second.pop_back();
    next_matched[j - head] = true;
    pairs.emplace_back(i, j);
  }
  for (std::size_t j = head; j < b_end; ++j)
    if (!next_matched[j - head]) out.push_back(b[j].bounds);

  // Longest increasing run of new positions (patience sorting).
  std::vector<std::size_t> tails, tail_at, parent(pairs.size(), SIZE_MAX);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const std::size_t j = pairs[k].second;
    auto pos = std::lower_bound(tails.begin(), tails.end(), j) - tails.begin();
    if (pos > 0) parent[k] = tail_at[static_cast<std::size_t>(pos - 1)];
    if (static_cast<std::size_t>(pos) == tails.size()) {
      tails.push_back(j);
      tail_at.push_back(k);
    } else {
      tails[static_cast<std::size_t>(pos)] = j;
      tail_at[static_cast<std::size_t>(pos)] = k;
    }
  }
  std::vector<bool> kept(pairs.size(), false);
  for (std::size_t k = tail_at.empty() ? SIZE_MAX : tail_at.back(); k != SIZE_MAX; k = parent[k]) kept[k] = true;
  for (std::size_t k = 0; k < pairs.size(); ++k)
    if (!kept[k]) {
      out.push_back(a[pairs[k].first].bounds);
      out.push_back(b[pairs[k].second].bounds);
    }

  for (auto& r : out) r = pixel_cover(r);
  return merge_rects(std::move(out));
}

std::optional<std::size_t> drawn_over(const DisplayList& shown, const DisplayList& next, const Rect& rect) {
  std::size_t j = 0;
  for (const auto& before : shown.items) {
    if (!before.bounds.intersects(rect)) continue;
    if (before.kind == DrawItem::Kind::gpu) return std::nullopt;
    while (j < next.items.size() && !next.items[j].bounds.intersects(rect)) ++j;
    if (j == next.items.size() || next.items[j].hash != before.hash) return std::nullopt;
    ++j;
  }
  return j;
}

bool hides_under(const DisplayList& list, const Rect& rect, float scale) {
  const Rect area = pixel_cover(rect);
  const bool whole_pixels = scale >= 1 && std::floor(scale) == scale;
  for (const auto& it : list.items) {
    if (!it.bounds.intersects(area)) continue;
    for (bool across : {false, true})
      if (const auto c = opaque_cover(it, across, whole_pixels); c && holds(*c, area)) return true;
  }
  return false;
}

void replay(const DisplayList& list, platform::Renderer& renderer, const std::vector<Rect>* region, std::size_t from) {
  auto wanted = [&](const DrawItem& it) {
    if (!region) return true;
    for (const auto& r : *region)
      if (it.bounds.intersects(r)) return true;
    return false;
  };
  // Within one damaged rectangle, what a later opaque fill paints over
  // entirely is not drawn: a menu over the window repaints the menu only.
  std::size_t first = 0;
  std::vector<Rect> covers;  // opaque fills after the item being looked at
  std::vector<std::size_t> cover_at;
  std::optional<Rect> only;
  // Under a rounded opaque fill over all the region, what lies beneath
  // shows only past its corners: drawn there alone.
  std::vector<Rect> corners;
  const float scale = renderer.scale_factor();
  const bool whole_pixels = scale >= 1 && std::floor(scale) == scale;
  if (region && region->size() == 1) {
    only = pixel_cover((*region)[0]);
    for (std::size_t i = list.items.size(); i-- > from;) {
      const auto& it = list.items[i];
      if (!it.bounds.intersects(*only)) continue;
      for (bool across : {false, true}) {
        const auto c = opaque_cover(it, across, whole_pixels);
        if (!c || !c->intersects(*only)) continue;
        if (holds(*c, *only)) {
          first = i;
          break;
        }
        covers.push_back(*c);
        cover_at.push_back(i);
        if (it.radius <= 0) break;
      }
      if (first) break;
      // (Not over a picture: those are drawn in their order with the rest.)
      auto picture_below = [&] {
        return std::any_of(list.items.begin() + static_cast<std::ptrdiff_t>(from),
                           list.items.begin() + static_cast<std::ptrdiff_t>(i), [&](const DrawItem& b) {
          return b.kind == DrawItem::Kind::gpu && b.bounds.intersects(*only);
        });
      };
      if (it.radius > 0 && (!it.clip || holds(*it.clip, *only)))
        if (auto past = past_corners(it, *only, whole_pixels); past && !picture_below()) {
          corners = std::move(*past);
          first = i;
          break;
        }
    }
  }
  // A picture on the graphics card is always drawn: the window keeps one
  // only where it is drawn again, and it may show outside the region.
  auto hidden = [&](std::size_t i, const DrawItem& it) {
    if (!only || it.kind == DrawItem::Kind::gpu) return false;
    const Rect shown = pixel_cover(it.bounds.intersected(*only));
    for (std::size_t k = 0; k < covers.size() && cover_at[k] > i; ++k)
      if (holds(covers[k], shown)) return true;
    return false;
  };
  // Drawn into `renderer`, or into a picture of the run it may keep.
  platform::Renderer* into = &renderer;
  const std::optional<Rect>* open_clip = nullptr;
  const Point* open_offset = nullptr;
  auto close = [&] {
    if (!open_offset) return;
    into->pop_translate();
    if (*open_clip) into->pop_clip();
    open_clip = nullptr;
    open_offset = nullptr;
  };
  auto draw = [&](const DrawItem& it) {
    if (!open_offset || !(*open_clip == it.clip) || !(*open_offset == it.offset)) {
      close();
      if (it.clip) into->push_clip(*it.clip);
      into->push_translate(it.offset);
      open_clip = &it.clip;
      open_offset = &it.offset;
    }
    switch (it.kind) {
      case DrawItem::Kind::fill: into->fill_rect(it.rect, it.color, it.radius); break;
      case DrawItem::Kind::stroke: into->stroke_rect(it.rect, it.border); break;
      case DrawItem::Kind::text: into->draw_text(it.line, it.origin, it.color); break;
      case DrawItem::Kind::image: into->draw_image(it.image, it.rect, it.opacity); break;
      case DrawItem::Kind::polyline: into->draw_polyline(it.points, it.color, it.width); break;
      case DrawItem::Kind::shape: into->draw_shape(it.shape); break;
      case DrawItem::Kind::gpu: into->draw_gpu_picture(*it.picture); break;
    }
  };
  auto paint = [&](platform::Renderer& target) {
    into = &target;
    for (const Rect& corner : corners) {
      into->push_clip(corner);
      for (std::size_t i = from; i < first; ++i) {
        const auto& it = list.items[i];
        // Pictures are drawn with the rest, below.
        if (it.kind != DrawItem::Kind::gpu && it.bounds.intersects(corner)) draw(it);
      }
      close();
      into->pop_clip();
    }
    for (std::size_t i = from; i < list.items.size(); ++i) {
      const auto& it = list.items[i];
      if (i < first && it.kind != DrawItem::Kind::gpu) continue;
      if (!wanted(it) || hidden(i, it)) continue;
      draw(it);
    }
    close();
  };
  // For one whole-pixel rectangle what is drawn follows from the commands
  // that touch it alone: offered as one run.
  if (only && *only == (*region)[0]) {
    if (const auto run = ReplayedRun<decltype(paint)>::of(list, from, *only, paint)) return renderer.draw_run(*run);
  }
  paint(renderer);
}

}  // namespace rudivedava::gui::runtime
