/*
 * Builds the exposure histogram and the focus history as lists of shapes, in painting order: later
 * shapes cover earlier ones. Both draws multiply their colours' alpha by the holder's opacity, so
 * a whole drawing fades together. Nothing is kept between calls, and draw_shapes moves the
 * finished list to the widget's place on the canvas.
 */
#include "gui/scopes/scope.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace rudivedava::gui::scopes {

using platform::Contour;
using platform::LinearGradient;
using platform::Shape;
using platform::Stroke;

namespace {

Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }
const Color kWhite{1, 1, 1, 1};

Shape filled_rect(const Rect& r, platform::Paint paint) {
  Shape s = Shape::rect(r);
  s.fill = std::move(paint);
  return s;
}

}  // namespace

ExposureScope ExposureScope::from(const frame::Exposure& e, float opacity) {
  ExposureScope s;
  s.luma = e.luma_histogram;
  // Without channel histograms the scope stays mono and its colour arrays stay zero; draw then
  // reads luma alone.
  if (e.channel_histograms) {
    s.channels = Channels::colour;
    s.red = (*e.channel_histograms)[0];
    s.green = (*e.channel_histograms)[1];
    s.blue = (*e.channel_histograms)[2];
  }
  s.mean = e.mean;
  s.shadows = e.shadows;
  s.highlights = e.highlights;
  s.opacity = opacity;
  return s;
}

std::vector<Shape> ExposureScope::draw(Size size) const {
  const float w = size.width, h = size.height, o = opacity;
  std::vector<Shape> out;
  // Quarter lines, then the baseline.
  for (int k = 1; k <= 3; ++k) {
    // The half pixel centres a 1 px line on one pixel column instead of spreading it over two.
    const float x = std::round(w * static_cast<float>(k) / 4) + 0.5f;
    Shape line;
    line.contours = {{{{x, 0}, {x, h}}, false}};
    line.stroke = Stroke{with_alpha(kWhite, 0.07f * o), 1};
    out.push_back(std::move(line));
  }
  out.push_back(filled_rect({0, h - 1, w, 1}, with_alpha(kWhite, 0.14f * o)));

  const bool colour = channels == Channels::colour;
  std::uint32_t top = 0;
  for (auto c : luma) top = std::max(top, c);
  if (colour)
    for (const auto* hist : {&red, &green, &blue})
      for (auto c : *hist) top = std::max(top, c);
  // All curves share one scale, so their heights can be compared. An empty histogram divides by 1
  // and lies flat on the baseline.
  const float m = top == 0 ? 1.0f : static_cast<float>(top);

  struct Curve {
    const frame::Histogram* counts;
    Color colour;
    float fill, stroke;
  };
  std::vector<Curve> curves;
  if (colour) {
    curves = {{&red, {1.0f, 0.33f, 0.31f, 1}, 0.22f, 0.75f},
              {&green, {0.25f, 0.85f, 0.42f, 1}, 0.22f, 0.75f},
              {&blue, {0.33f, 0.58f, 1.0f, 1}, 0.22f, 0.75f},
              {&luma, {1, 1, 1, 1}, 0.16f, 0.90f}};
  } else {
    curves = {{&luma, {1, 1, 1, 1}, 0.40f, 0.95f}};
  }
  // Square-root scaling keeps small counts visible.
  auto y = [&](std::uint32_t c) { return h - std::sqrt(static_cast<float>(c) / m) * h; };
  for (const auto& curve : curves) {
    const auto& c = *curve.counts;
    Contour path;
    path.closed = true;
    // 64 bins plus two points at each side. Bin points sit at the bin centres, so the extra ones
    // carry the first and last heights out to the borders and close the area along the baseline.
    path.points.reserve(68);
    path.points.push_back({0, h});
    path.points.push_back({0, y(c[0])});
    for (std::size_t i = 0; i < c.size(); ++i)
      path.points.push_back({(static_cast<float>(i) + 0.5f) * w / 64, y(c[i])});
    path.points.push_back({w, y(c[63])});
    path.points.push_back({w, h});
    Shape s;
    s.contours = {std::move(path)};
    s.fill = LinearGradient{{0, 0},
                            {0, h},
                            {{0, with_alpha(curve.colour, curve.fill * o)},
                             {1, with_alpha(curve.colour, 0.25f * curve.fill * o)}}};
    s.stroke = Stroke{with_alpha(curve.colour, curve.stroke * o), 1.2f, platform::LineCap::butt,
                      platform::LineJoin::round};
    out.push_back(std::move(s));
  }

  // Clipping: a band fading inwards from the edge and a bar on it.
  auto marks = [&](bool left) {
    // The gradient runs from the border inwards, so b lies left of a on the right side: with w =
    // 200 they are 184 and 200, and the rectangle has to start at the smaller.
    const float a = left ? 0 : w, b = left ? 16 : w - 16;
    out.push_back(filled_rect({std::min(a, b), 0, 16, h},
                              LinearGradient{{a, 0},
                                             {b, 0},
                                             {{0, with_alpha(warning, 0.55f * o)}, {1, with_alpha(warning, 0)}}}));
    out.push_back(filled_rect({left ? 0 : w - 2, 0, 2, h}, with_alpha(warning, 0.95f * o)));
  };
  if (shadows > kClipSignificant) marks(true);
  if (highlights > kClipSignificant) marks(false);
  return out;
}

std::vector<Shape> Trace::draw(Size size) const {
  const float w = size.width, h = size.height, o = opacity;
  std::vector<Shape> out;
  Shape reference;
  reference.contours = {{{{0, 4}, {w, 4}}, false}};
  reference.stroke = Stroke{with_alpha(kWhite, 0.28f * o), 1, platform::LineCap::butt, platform::LineJoin::miter,
                            {3, 3}, 0};
  out.push_back(std::move(reference));
  // The negated test also catches a NaN peak. Without samples or a usable peak only the dashed
  // line is drawn, and nothing is divided by zero.
  if (samples.empty() || !(peak > 0)) return out;

  const std::size_t n = samples.size();
  const float step = w / 119;
  // The newest sample sits at the right border and the history grows leftwards from it. With w =
  // 238 the step is 2, so 10 samples start at x = 220.
  auto x = [&](std::size_t i) { return (w - static_cast<float>(n - 1) * step) + static_cast<float>(i) * step; };
  // The peak maps to y = 4, on the dashed line, and zero to the bottom. With h = 64, half the peak
  // lies at 64 - 30 = 34.
  auto y = [&](float v) { return h - std::clamp(v / peak, 0.0f, 1.0f) * (h - 4); };

  Contour line, area;
  area.closed = true;
  area.points.push_back({x(0), h});
  for (std::size_t i = 0; i < n; ++i) {
    const Point p{x(i), y(samples[i])};
    line.points.push_back(p);
    area.points.push_back(p);
  }
  area.points.push_back({w, h});
  Shape fill;
  fill.contours = {std::move(area)};
  fill.fill = LinearGradient{{0, 4}, {0, h}, {{0, with_alpha(color, 0.35f * o)}, {1, with_alpha(color, 0)}}};
  out.push_back(std::move(fill));
  Shape stroke;
  stroke.contours = {std::move(line)};
  stroke.stroke = Stroke{with_alpha(color, o), 1.5f, platform::LineCap::butt, platform::LineJoin::round};
  out.push_back(std::move(stroke));

  const Point newest{w, y(samples.back())};
  Shape halo, dot;
  halo.circle = platform::Circle{newest, 4.5f};
  halo.fill = with_alpha(color, 0.3f * o);
  dot.circle = platform::Circle{newest, 2.5f};
  dot.fill = with_alpha(color, o);
  out.push_back(std::move(halo));
  out.push_back(std::move(dot));
  return out;
}

std::string clip_percent(float fraction) {
  const double p = 100.0 * static_cast<double>(fraction);
  // Written as a negation so that NaN and negative fractions also read "0%". Of the rest, 0.0005
  // is 0.05 percent and gives "<0.1%", while 0.126 gives "13%".
  if (!(p > 0)) return "0%";
  if (p < 0.1) return "<0.1%";
  if (p < 10) return fmt::format("{:.1f}%", p);
  return fmt::format("{}%", static_cast<long long>(std::round(p)));
}

// The translation must be popped again, or whatever is drawn next would be shifted too.
void draw_shapes(platform::Renderer& r, const std::vector<Shape>& shapes, Point at) {
  r.push_translate(at);
  for (const auto& s : shapes) r.draw_shape(s);
  r.pop_translate();
}

}  // namespace rudivedava::gui::scopes
