/*
 * Multiplies what goes out to the platform by a window's interface scale and divides what comes
 * back by it, so the program works in one set of units throughout. ScaledShell keeps the scale per
 * window: open_window records it, set_scale replaces it, and the size, minimum-size and
 * input-method calls look it up. ScaledRenderer copies each drawing argument that needs changing,
 * scales the copy and hands it to its target, so the caller's objects stay as they were. Events
 * take the opposite path through in_interface_units, which must be given the same scale as the
 * drawing or clicks would miss what is shown.
 */
#include "gui/runtime/scaled.hpp"

#include <cmath>
#include <type_traits>

namespace rudivedava::gui::runtime {

namespace {

// A scale that is not a positive finite number draws as the standard size.
float usable(float scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0f; }

// Serves both directions: callers pass the scale to get points and its reciprocal to get interface
// units.
Size times(Size s, float k) { return {s.width * k, s.height * k}; }

}  // namespace

// Works on its own copy. interface_scale is left in the result, so converting the same settings
// twice would enlarge them twice.
platform::WindowSettings in_points(platform::WindowSettings settings) {
  const float s = usable(settings.interface_scale);
  settings.size = times(settings.size, s);
  settings.min_size = times(settings.min_size, s);
  return settings;
}

// At scale 1.3 a Resized of 1300 by 650 points comes back as 1000 by 500, and a pointer at x 260
// as x 200. Event kinds without a branch below pass through unchanged.
platform::Event in_interface_units(platform::Event event, float scale) {
  const float s = usable(scale);
  if (s == 1.0f) return event;
  std::visit(
      [s](auto& e) {
        using T = std::decay_t<decltype(e)>;
        // The kind is chosen at compile time because the event alternatives have different fields;
        // a plain if would have to compile e.size for each of them.
        if constexpr (std::is_same_v<T, platform::Opened> || std::is_same_v<T, platform::Resized>) {
          e.size = times(e.size, 1 / s);
        } else if constexpr (std::is_same_v<T, platform::PointerMoved> || std::is_same_v<T, platform::ButtonPressed> ||
                             std::is_same_v<T, platform::ButtonReleased>) {
          e.x /= s;
          e.y /= s;
        } else if constexpr (std::is_same_v<T, platform::WheelScrolled>) {
          // A notched wheel scrolls by lines, whatever the scale.
          if (e.pixels) {
            e.dx /= s;
            e.dy /= s;
          }
        }
      },
      event.event);
  return event;
}

// The corner radius grows with the rectangle; left unscaled, corners would look sharper at larger
// scales.
void ScaledRenderer::fill_rect(const Rect& r, const Color& fill, float radius) {
  target_.fill_rect(rect(r), fill, radius * scale_);
}

void ScaledRenderer::stroke_rect(const Rect& r, const platform::Border& border) {
  platform::Border b = border;
  b.width *= scale_;
  b.radius *= scale_;
  target_.stroke_rect(rect(r), b);
}

void ScaledRenderer::draw_text(const platform::ShapedLine& line, Point origin, const Color& color) {
  // The glyphs are drawn from the face at the larger pixel size, not
  // magnified: they stay as sharp as text set at that size.
  platform::ShapedLine l = line;
  // The font size, the line's metrics and the glyph positions have to grow by the same factor.
  // Scaling the size alone would draw larger glyphs at the old spacing, so they would overlap.
  l.font.size *= scale_;
  l.width *= scale_;
  l.ascent *= scale_;
  l.descent *= scale_;
  l.line_height *= scale_;
  for (auto& run : l.runs) {
    run.pixel_size *= scale_;
    run.x *= scale_;
    run.width *= scale_;
    for (auto& g : run.glyphs) {
      g.x *= scale_;
      g.y *= scale_;
      g.advance *= scale_;
      g.offset_x *= scale_;
    }
  }
  target_.draw_text(l, point(origin), color);
}

void ScaledRenderer::draw_image(const Image& image, const Rect& target, float opacity) {
  target_.draw_image(image, rect(target), opacity);
}

void ScaledRenderer::draw_polyline(const std::vector<Point>& points, const Color& color, float width) {
  std::vector<Point> p;
  p.reserve(points.size());
  for (auto q : points) p.push_back(point(q));
  target_.draw_polyline(p, color, width * scale_);
}

// The contours and the optional circle, fill and stroke are scaled in one copy, so they stay
// aligned with each other.
void ScaledRenderer::draw_shape(const platform::Shape& shape) {
  platform::Shape s = shape;
  for (auto& c : s.contours)
    for (auto& p : c.points) p = point(p);
  if (s.circle) {
    s.circle->center = point(s.circle->center);
    s.circle->radius *= scale_;
  }
  // Only a linear gradient is adjusted here, since its end points are positions in the shape's
  // space; other fills go through as they are.
  if (s.fill)
    if (auto* g = std::get_if<platform::LinearGradient>(&*s.fill)) {
      g->from = point(g->from);
      g->to = point(g->to);
    }
  if (s.stroke) {
    s.stroke->width *= scale_;
    // Dash lengths and their offset scale along with the width, so the pattern keeps its
    // proportions and its starting phase.
    for (auto& d : s.stroke->dash) d *= scale_;
    s.stroke->dash_offset *= scale_;
  }
  target_.draw_shape(s);
}

// Only the rectangle the picture is placed in changes; the rest of the primitive is passed on as
// copied.
void ScaledRenderer::draw_gpu_picture(const gpu::Primitive& picture) {
  gpu::Primitive p = picture;
  p.image = {p.image.x * scale_, p.image.y * scale_, p.image.width * scale_, p.image.height * scale_};
  target_.draw_gpu_picture(p);
}

void ScaledRenderer::push_clip(const Rect& r) { target_.push_clip(rect(r)); }
void ScaledRenderer::pop_clip() { target_.pop_clip(); }
// Offsets are scaled like points, so nested translations still add up: at scale 1.3, pushes of 10
// and 20 move the target by 13 and 26, which is 30 times 1.3.
void ScaledRenderer::push_translate(Point offset) { target_.push_translate(point(offset)); }
void ScaledRenderer::pop_translate() { target_.pop_translate(); }

// Uses find rather than indexing, so asking about an unknown window adds no entry and knows()
// keeps its answer.
float ScaledShell::scale(platform::WindowId window) const {
  auto it = scales_.find(window);
  return it == scales_.end() ? 1.0f : it->second;
}

// Values are made usable before they are stored, here and in open_window, so the divisions by
// scale(window) below can't meet zero or NaN.
void ScaledShell::set_scale(platform::WindowId window, float scale) { scales_[window] = usable(scale); }

platform::WindowId ScaledShell::open_window(const platform::WindowSettings& settings) {
  // The window has to be opened first, since its id is the key the scale is stored under.
  const platform::WindowId id = shell_.open_window(in_points(settings));
  scales_[id] = usable(settings.interface_scale);
  return id;
}

void ScaledShell::resize(platform::WindowId window, Size size) { shell_.resize(window, times(size, scale(window))); }

// An empty answer from the shell is passed on as empty. Otherwise this undoes resize: 1000 wide at
// scale 1.3 is asked for as 1300 and read back as about 1000, within float rounding.
std::optional<Size> ScaledShell::size(platform::WindowId window) const {
  auto s = shell_.size(window);
  if (s) *s = times(*s, 1 / scale(window));
  return s;
}

std::optional<Size> ScaledShell::display_size(platform::WindowId window) const {
  auto s = shell_.display_size(window);
  if (s) *s = times(*s, 1 / scale(window));
  return s;
}

// An empty minimum reaches the shell still empty; only a given size is scaled.
void ScaledShell::set_min_size(platform::WindowId window, std::optional<Size> minimum) {
  if (minimum) *minimum = times(*minimum, scale(window));
  shell_.set_min_size(window, minimum);
}

void ScaledShell::set_ime_area(platform::WindowId window, std::optional<Rect> caret) {
  const float s = scale(window);
  if (caret) *caret = {caret->x * s, caret->y * s, caret->width * s, caret->height * s};
  shell_.set_ime_area(window, caret);
}

}  // namespace rudivedava::gui::runtime
