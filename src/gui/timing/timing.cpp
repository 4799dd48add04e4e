/*
 * Works out from a camera's feature list how long an exposure and a frame take and whether a
 * trigger is awaited, and decides how a source address is displayed. The list is walked once, and
 * since features may come in any order, the facts that depend on each other are combined after the
 * loop. Values that are missing, of another type or not positive fill no field.
 * local_recording_count relies on source_display_text and counts the targets it tags plain.
 */
#include "gui/timing/timing.hpp"

#include <cmath>

#include "gui/format/format.hpp"
#include "media/url.hpp"

namespace rudivedava::gui {

namespace {

std::optional<double> number(const rudivedava::genicam::FeatureInfo& f) {
  if (!f.value || !f.value->is_number()) return std::nullopt;
  return f.value->get<double>();
}

std::optional<std::string> text(const rudivedava::genicam::FeatureInfo& f) {
  if (!f.value || !f.value->is_string()) return std::nullopt;
  return f.value->get<std::string>();
}

// Seconds to a duration, capped; none for a value that is no positive time.
std::optional<std::chrono::nanoseconds> seconds(double s) {
  if (!std::isfinite(s) || s <= 0) return std::nullopt;
  s = std::min(s, 3600.0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
}

}  // namespace

std::size_t local_recording_count(const std::vector<std::optional<std::string>>& forwarding_targets) {
  std::size_t n = 0;
  for (const auto& target : forwarding_targets)
    if (target && source_display_text(*target).tag == SourceDisplayText::Tag::plain) ++n;
  return n;
}

SourceDisplayText source_display_text(std::string_view source) {
  const auto scheme = rudivedava::media::url_scheme(source);
  if (!scheme || *scheme == "file") return {SourceDisplayText::Tag::plain, std::string(source)};
  return {SourceDisplayText::Tag::redacted, format::redacted_url(source)};
}

CameraTiming camera_timing(const std::vector<rudivedava::genicam::FeatureInfo>& features) {
  CameraTiming t;
  bool rate_disabled = false, trigger_on = false, free_running = false;
  for (const auto& f : features) {
    if (f.name == "ExposureTime" || f.name == "ExposureTimeAbs") {
      // The first usable value wins; an entry without one leaves the field open for the other
      // name.
      if (t.exposure) continue;
      auto v = number(f);
      if (!v) continue;
      // A unit other than "ms" or "s" counts as microseconds: 20,000 becomes 0.02 s, or 20,000,000
      // ns.
      double factor = f.unit == "ms" ? 0.001 : f.unit == "s" ? 1.0 : 0.000001;
      t.exposure = seconds(*v * factor);
    } else if (f.name == "AcquisitionFrameRate" || f.name == "AcquisitionFrameRateAbs") {
      if (t.frame_period) continue;
      auto v = number(f);
      if (v && std::isfinite(*v) && *v > 0) t.frame_period = seconds(1.0 / *v);
    } else if (f.name == "AcquisitionFrameRateEnable") {
      if (f.value && f.value->is_boolean() && !f.value->get<bool>()) rate_disabled = true;
    } else if (f.name == "TriggerMode") {
      trigger_on = text(f) == "On";
    } else if (f.name == "TriggerSource") {
      auto s = text(f);
      free_running = s == "FixedRate" || s == "Freerun";
    }
  }
  if (rate_disabled) t.frame_period.reset();
  // With the source "FixedRate" or "Freerun" the camera does not count as waiting, even with the
  // trigger mode on.
  t.triggered = trigger_on && !free_running;
  return t;
}

}  // namespace rudivedava::gui
