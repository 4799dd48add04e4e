/*
 * Supplies the look of the measure list and the short texts shown beside the scopes. The focus
 * texts are worked out from the FocusTrack on each call, so they follow its samples, peak and
 * selected measure without state of their own.
 */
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
  // Tested first, so the peak state outranks the sample count.
  if (t.at_peak) return "In focus";
  if (t.count() == 0) return "Waiting for a frame";
  if (t.count() < FocusTrack::kWarmUp) return "Measuring\u2026";
  return "Adjust to raise the score";
}

// A score of 45 against a peak of 50 gives 90. A peak that is zero, negative or NaN gives 0
// without dividing.
long long peak_share(float score, float peak) {
  if (!(peak > 0)) return 0;
  const double share = std::round(100.0 * score / peak);
  // NaN, or a share past what a whole number holds, has no percentage.
  return std::isfinite(share) && std::fabs(share) < 1e15 ? static_cast<long long>(share) : 0;
}

std::string peak_percent(const FocusTrack& t) {
  const auto latest = t.latest();
  // No sample gives an empty text, distinct from "0% of peak".
  if (!latest) return "";
  return fmt::format("{}% of peak", peak_share(*latest, t.selected_peak()));
}

}  // namespace rudivedava::gui::scopes
