#include "gui/style/shadow.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace rudivedava::gui::style {

namespace {

// Rings out to half the blur on every side, each faint enough that all of
// them laid over each other give the shadow's own alpha under the box; one
// ring per 4 pixels of blur keeps the steps between them out of sight.
int ring_count(float blur) { return std::clamp(static_cast<int>(std::ceil(blur / 4)), 1, 12); }

struct Key {
  float width = 0, height = 0, radius = 0, scale = 1;
  Shadow shadow;
  bool covered = false;
  friend bool operator==(const Key&, const Key&) = default;
};

struct Picture {
  Key key;
  std::vector<ShadowPiece> pieces;
};

// How much of a device pixel centred at `p` a rounded rectangle covers,
// from its signed distance to the edge (exact along straight edges);
// `rad` is at most half its width and height.
float coverage(Point p, const Rect& r, float rad, float scale) {
  const float hx = r.width / 2, hy = r.height / 2;
  const float qx = std::abs(p.x - (r.x + hx)) - (hx - rad);
  const float qy = std::abs(p.y - (r.y + hy)) - (hy - rad);
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  const float distance = outside + std::min(std::max(qx, qy), 0.0f) - rad;
  return std::clamp(0.5f - distance * scale, 0.0f, 1.0f);
}

Picture make_picture(const Key& key) {
  const Shadow& s = key.shadow;
  const float half = s.blur / 2;
  const float scale = key.scale;
  const int pw = static_cast<int>(std::ceil((key.width + s.blur) * scale));
  const int ph = static_cast<int>(std::ceil((key.height + s.blur) * scale));
  const int rings = ring_count(s.blur);
  const float ring_alpha = 1 - std::pow(1 - std::min(s.color.a, 1.0f), 1.0f / static_cast<float>(rings));
  struct Ring {
    Rect rect;
    float radius;
  };
  std::vector<Ring> ring_rects;
  for (int i = rings; i >= 1; --i) {
    const float grow = s.blur * static_cast<float>(i) / (2 * rings);
    const Rect rect{half - grow, half - grow, key.width + 2 * grow, key.height + 2 * grow};
    ring_rects.push_back({rect, std::min({key.radius + grow, rect.width / 2, rect.height / 2})});
  }
  // Along the straight stretch of every ring's edges a row (or a column) is
  // the one before it: only the corners are worked out pixel by pixel.
  const float reach = 0.5f / scale;
  const auto straight = [&](float v, bool across) {
    for (const Ring& ring : ring_rects) {
      const float in = std::max(ring.radius, reach);
      const float from = across ? ring.rect.x : ring.rect.y, to = across ? ring.rect.right() : ring.rect.bottom();
      if (v < from + in || v > to - in) return false;
    }
    return true;
  };
  const bool neutral = s.color.r == s.color.g && s.color.g == s.color.b;
  auto piece = [&](int x0, int y0, int x1, int y1) {
    const int w = x1 - x0, h = y1 - y0;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(std::max(w, 0)) *
                                                             std::max(h, 0) * 4);
    const std::size_t stride = static_cast<std::size_t>(std::max(w, 0)) * 4;
    bool row_before = false;
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = bytes->data() + static_cast<std::size_t>(y - y0) * stride;
      const float py = (static_cast<float>(y) + 0.5f) / scale;
      const bool row_straight = straight(py, false);
      if (row_straight && row_before) {
        std::copy_n(row - stride, stride, row);
        continue;
      }
      row_before = row_straight;
      bool column_before = false;
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* out = row + static_cast<std::size_t>(x - x0) * 4;
        const float px = (static_cast<float>(x) + 0.5f) / scale;
        const bool column_straight = straight(px, true);
        if (column_straight && column_before) {
          std::copy_n(out - 4, 4, out);
          continue;
        }
        column_before = column_straight;
        float clear = 1;
        for (const Ring& ring : ring_rects) clear *= 1 - ring_alpha * coverage({px, py}, ring.rect, ring.radius, scale);
        const float a = 1 - clear;
        out[0] = static_cast<std::uint8_t>(std::lround(std::clamp(s.color.r, 0.0f, 1.0f) * a * 255));
        out[1] = static_cast<std::uint8_t>(std::lround(std::clamp(s.color.g, 0.0f, 1.0f) * a * 255));
        out[2] = static_cast<std::uint8_t>(std::lround(std::clamp(s.color.b, 0.0f, 1.0f) * a * 255));
        out[3] = static_cast<std::uint8_t>(std::lround(a * 255));
      }
    }
    Image image{static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0)),
                std::move(bytes)};
    image.neutral = neutral;
    return ShadowPiece{std::move(image), {static_cast<float>(x0) / scale, static_cast<float>(y0) / scale,
                                          static_cast<float>(w) / scale, static_cast<float>(h) / scale}};
  };
  Picture picture{key, {}};
  if (pw <= 0 || ph <= 0) return picture;
  if (key.covered) {
    // Under the box, all but its corners lie beneath its fill: only the
    // bands around it are made, two pixels into the box on each side so
    // that its soft edge and a snapped origin still lie on shadow.
    const float bx = (half - s.offset.x) * scale, by = (half - s.offset.y) * scale;
    const float inset_y = (key.radius + 2) * scale, inset_x = 2 * scale;
    const int top = std::clamp(static_cast<int>(std::floor(by + inset_y)), 0, ph);
    const int bottom = std::clamp(static_cast<int>(std::ceil(by + key.height * scale - inset_y)), 0, ph);
    const int left = std::clamp(static_cast<int>(std::floor(bx + inset_x)), 0, pw);
    const int right = std::clamp(static_cast<int>(std::ceil(bx + key.width * scale - inset_x)), 0, pw);
    if (top < bottom && left < right) {
      picture.pieces.push_back(piece(0, 0, pw, top));
      picture.pieces.push_back(piece(0, bottom, pw, ph));
      picture.pieces.push_back(piece(0, top, left, bottom));
      picture.pieces.push_back(piece(right, top, pw, bottom));
      std::erase_if(picture.pieces, [](const ShadowPiece& p) { return p.image.empty(); });
      return picture;
    }
  }
  picture.pieces.push_back(piece(0, 0, pw, ph));
  return picture;
}

// The pictures of the boxes lately drawn: a window shows a few shadowed
// boxes at a time, each redrawn every frame at the same size.
constexpr std::size_t kKept = 16;

std::shared_ptr<const Picture> picture_for(const Key& key) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<const Picture>> kept;
  {
    std::lock_guard lock(mutex);
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& p) { return p->key == key; });
    if (it != kept.end()) {
      auto found = *it;
      kept.erase(it);
      kept.push_back(found);
      return found;
    }
  }
  auto made = std::make_shared<const Picture>(make_picture(key));
  std::lock_guard lock(mutex);
  if (kept.size() >= kKept) kept.erase(kept.begin());
  kept.push_back(made);
  return made;
}

}  // namespace

std::shared_ptr<const std::vector<ShadowPiece>> shadow_pieces(Size size, const Shadow& shadow, float radius,
                                                              float scale, bool covered) {
  auto picture = picture_for({size.width, size.height, radius, scale, shadow, covered});
  return {picture, &picture->pieces};
}

void draw_shadow(platform::Renderer& r, const Rect& box, const Shadow& shadow, float radius, bool covered) {
  if (shadow.color.a <= 0.001f || box.width <= 0 || box.height <= 0) return;
  const Rect at = box.translated(shadow.offset);
  if (shadow.blur <= 0) {
    r.fill_rect(at, shadow.color, radius);
    return;
  }
  const float scale = std::max(r.scale_factor(), 1.0f);
  const auto pieces = shadow_pieces({box.width, box.height}, shadow, radius, scale, covered);
  // On whole device pixels, where the painter copies a picture as it is.
  const auto snap = [scale](float v) { return std::round(v * scale) / scale; };
  const Point origin{snap(at.x - shadow.blur / 2), snap(at.y - shadow.blur / 2)};
  for (const ShadowPiece& p : *pieces) r.draw_image(p.image, p.target.translated(origin));
}

}  // namespace rudivedava::gui::style
