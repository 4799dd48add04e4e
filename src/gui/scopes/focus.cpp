/*
 * Places and grabs a focus region, and follows sharpness samples to tell when the chosen metric is
 * at its peak. Regions are held as fractions of the picture, which grab_at scales to the pointer's
 * coordinates. FocusTrack keeps a bounded history and a running peak per metric, so select_metric
 * can judge the newest sample without waiting for another.
 */
#include "gui/scopes/focus.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui::scopes {

namespace {
struct MetricText {
  std::string_view word, label, name, description;
};
// Indexed by the Metric value, so the rows must stay in the order of the enumerators.
constexpr std::array<MetricText, 4> kTexts{{
    {"laplacian", "Edges", "Laplacian", "Variance of the Laplacian: responds to fine edges"},
    {"tenengrad", "Strong edges", "Tenengrad", "Squared Sobel gradient: steady on strong edges and in noise"},
    {"brenner", "Texture", "Brenner", "Squared difference two pixels apart: favors fine texture"},
    {"variance", "Contrast", "Variance", "Normalized intensity variance: contrast based, gentle on noise"},
}};
const MetricText& text(Metric m) { return kTexts[static_cast<std::size_t>(m)]; }

// When hi is below lo, lo wins: a region wider than 1 is placed at 0.
float clamp_between(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

std::string_view metric_word(Metric m) { return text(m).word; }
std::string_view metric_label(Metric m) { return text(m).label; }
std::string_view metric_name(Metric m) { return text(m).name; }
std::string_view metric_description(Metric m) { return text(m).description; }

std::optional<Metric> metric_from_word(std::string_view word) {
  for (auto m : kMetrics)
    if (text(m).word == word) return m;
  return std::nullopt;
}

float score(const frame::Sharpness& s, Metric m) {
  switch (m) {
    case Metric::laplacian: return s.laplacian;
    case Metric::tenengrad: return s.tenengrad;
    case Metric::brenner: return s.brenner;
    case Metric::variance: return s.variance;
  }
  return 0;
}

Region Region::centred_at(Point c) const { return place_region(width, height, c.x, c.y); }

Region place_region(float w, float h, float cx, float cy) {
  // A width of 0.2 centred at 0.95 would start at 0.85 and is moved back to 0.8, so that it ends
  // at 1.
  return {clamp_between(cx - w / 2, 0, 1 - w), clamp_between(cy - h / 2, 0, 1 - h), w, h};
}

std::optional<Grab> grab_at(const Region& region, Point origin, Size size, Point p) {
  const float x0 = origin.x + region.x * size.width, y0 = origin.y + region.y * size.height;
  const float x1 = origin.x + (region.x + region.width) * size.width;
  const float y1 = origin.y + (region.y + region.height) * size.height;
  const float m = kGrabMargin;
  const bool in_rows = p.y >= y0 - m && p.y <= y1 + m;
  const bool in_columns = p.x >= x0 - m && p.x <= x1 + m;
  if (!in_rows || !in_columns) return std::nullopt;
  Grab g = Grab::edges(false, false, false, false);
  const float dl = std::fabs(p.x - x0), dr = std::fabs(p.x - x1);
  const float dt = std::fabs(p.y - y0), db = std::fabs(p.y - y1);
  // In a narrow region both sides can be within the margin: the nearer is taken, and left wins a
  // tie. A side from each axis together makes a corner.
  if (dl < m && dl <= dr) g.left = true;
  else if (dr < m) g.right = true;
  if (dt < m && dt <= db) g.top = true;
  else if (db < m) g.bottom = true;
  if (g.left || g.right || g.top || g.bottom) return g;
  // No edge is near enough: a point inside moves the region, and one exactly a margin outside gets
  // nothing.
  if (x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1) return Grab{Grab::Kind::move};
  return std::nullopt;
}

void FocusTrack::push(const frame::Sharpness& sample) {
  bool short_history;
  if (reset_pending) {
    samples.clear();
    peak = {};
    at_peak = false;
    reset_pending = false;
    short_history = true;
  } else {
    if (samples.size() >= kCapacity) samples.pop_front();
    // Taken before the sample goes in, so the one that completes the warm-up can set at_peak but
    // is not counted in peaks_reached.
    short_history = samples.size() < kWarmUp;
  }
  samples.push_back(sample);
  for (auto m : kMetrics) {
    const float v = score(sample, m);
    auto& p = peak[static_cast<std::size_t>(m)];
    // The peak outlives samples dropped from the front; a NaN score leaves it alone.
    if (!std::isnan(v)) p = std::max(p, v);
  }
  if (samples.size() < kWarmUp) {
    at_peak = false;
    return;
  }
  const float top = selected_peak();
  const float ratio = top > 0 ? score(samples.back(), metric) / top : 0;
  const bool was = at_peak;
  // Reaching the peak is judged by kEnter and staying there by kHold; a NaN ratio fails either
  // test.
  at_peak = ratio >= (was ? kHold : kEnter);
  if (!was && at_peak && !short_history) ++peaks_reached;
}

void FocusTrack::select_metric(Metric m) {
  metric = m;
  if (samples.size() < kWarmUp) {
    at_peak = false;
    return;
  }
  const float top = selected_peak();
  // Judged by kEnter whatever the state before, and a switch does not raise peaks_reached.
  at_peak = top > 0 && score(samples.back(), metric) >= kEnter * top;
}

// Takes effect at once, where reset_pending waits for the next push; the metric and peaks_reached
// are kept.
void FocusTrack::clear() {
  samples.clear();
  peak = {};
  at_peak = false;
  reset_pending = false;
}

std::optional<float> FocusTrack::latest() const {
  if (samples.empty()) return std::nullopt;
  return score(samples.back(), metric);
}

std::vector<float> FocusTrack::scores() const {
  std::vector<float> out;
  out.reserve(samples.size());
  for (const auto& s : samples) out.push_back(score(s, metric));
  return out;
}

}  // namespace rudivedava::gui::scopes
