#include "gui/scopes/tools.hpp"

#include <cmath>

#include <fmt/format.h>

#include "gui/scopes/scope.hpp"

namespace rudivedava::gui::scopes {

namespace {

Color faded(Color c, float fade) { return {c.r, c.g, c.b, c.a * fade}; }

}  // namespace

style::PickStyle metric_picker_style(const Theme&, style::PickStatus status, float a) {
  style::PickStyle s;
  s.text = faded(kOverlay.text, a);
  s.placeholder = faded(kOverlay.secondary_text, a);
  s.handle = faded(kOverlay.secondary_text, 0.55f * a);
  s.background = Color{1, 1, 1, (status == style::PickStatus::open ? 0.06f : 0.14f) * a};
  s.border = {Color{1, 1, 1, 0.16f * a}, 1, 6};
  return s;
}

bool compact(Size a) { return a.width < 700 || a.height < 560; }

std::string clip_text(std::string_view label, float fraction) { return fmt::format("{} {}", label, clip_percent(fraction)); }

std::string focus_status(const FocusTrack& t) {
  if (t.at_peak) return "In focus";
  if (t.count() == 0) return "Waiting for a frame";
  if (t.count() < FocusTrack::kWarmUp) return "Measuring\u2026";
  return "Adjust to raise the score";
}

std::string peak_percent(const FocusTrack& t) {
  const auto latest = t.latest();
  if (!latest) return "";
  const float peak = t.selected_peak();
  const long long p = peak > 0 ? static_cast<long long>(std::round(100 * *latest / peak)) : 0;
  return fmt::format("{}% of peak", p);
}

std::string format_score(float v) {
  // Three significant digits read at a glance; large scores as whole numbers.
  if (!std::isfinite(v)) return "\u2013";
  if (std::fabs(v) >= 100) return fmt::format("{:.0f}", v);
  return fmt::format("{:.3g}", v);
}

}  // namespace rudivedava::gui::scopes
