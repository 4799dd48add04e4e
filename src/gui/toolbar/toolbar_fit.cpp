/*
 * Decides which parts of the toolbar stay at a given width, first on assumed widths and then on
 * measured ones, and forms the short texts of the capture group. fit_toolbar sets flags from width
 * thresholds and lets give_way clear them one at a time until the slot has its minimum.
 * fit_measured starts from that result and repeats the walk with real group widths. After the
 * thresholds, flags are only cleared and not set again, so a walk ends after at most seven steps.
 */
#include "gui/toolbar/toolbar_fit.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <vector>

#include <fmt/format.h>

namespace rudivedava::gui::toolbar {

namespace {

constexpr float kSidePanel = 284;
constexpr float kPadding = 24;
constexpr float kNoticeRoom = 128;
constexpr float kSpacing = 10;  // between the groups and the slot

struct Estimate {
  const FitInput& in;
  float width;
  const ToolbarFit& fit;

  float right() const {
    return (fit.activity_label ? 80.f : 28.f) + (fit.analytics_label ? 76.f : 28.f) + 36.f +
           (fit.resources_label ? 108.f : 40.f) + (fit.show_history ? 104.f : 0.f);
  }
  float gap() const { return fit.show_history ? 50.f : 40.f; }
  float left() const {
    if (!in.camera) return 0;
    float w = (fit.capture_all_label ? 250.f : 166.f) + (fit.saves_to ? (fit.saves_to_label ? 128.f : 36.f) : 0.f);
    if (!in.scanner) {
      w += fit.record_label ? 96.f : 44.f;
      if (in.records_to_file) w += in.stop_time ? 112.f : 60.f;
    }
    return w;
  }
  float available() const { return (width - kPadding) - gap() - right() - left(); }
};

using Step = bool ToolbarFit::*;

// The room of a notice in the slot, whether or not one shows; a longer
// notice is cut with "…" and read whole in its tip and in the drawer.
float least_room() { return kNoticeRoom; }

float slot_for(const ToolbarFit& fit, float least, float available) {
  return std::min(420.f, std::max(fit.saves_to_label ? 128.f : least, available));
}

// Labels, then the Saves-to button, give way in a fixed order while the
// slot has less than its room; `available` tells that room for the flags
// as they stand.
template <class Available>
void give_way(float least, ToolbarFit& fit, Available available) {
  constexpr std::array<Step, 7> second = {&ToolbarFit::resources_label, &ToolbarFit::saves_to_label,
                                          &ToolbarFit::activity_label,  &ToolbarFit::analytics_label,
                                          &ToolbarFit::record_label,    &ToolbarFit::saves_to,
                                          &ToolbarFit::capture_all_label};
  for (const Step step : second) {
    // The room is asked for again before each step, as the flag just cleared may have changed it.
    // Clearing a flag that is already off gains nothing and the walk goes on.
    if (available(fit) >= least) break;
    fit.*step = false;
  }
}

}  // namespace

Fitted fit_toolbar(const FitInput& in) {
  Fitted out;
  const float w = in.window_width;
  // Panels are subtracted by their open fraction only from 1080 up; below that the bar keeps the
  // full window width. A window of 1200 with the left panel fully open gives 1200 - 284 - 2 = 914.
  out.width = w >= 1080 ? w - kSidePanel * in.left_open - kSidePanel * in.right_open - 2 : w;
  const float t = out.width;
  ToolbarFit& fit = out.fit;
  fit.show_history = t >= 900 && (in.camera || in.history);
  fit.activity_label = t >= 620;
  fit.analytics_label = t >= 520;
  fit.resources_label = t >= 740;
  fit.saves_to_label = t >= 700;
  const auto estimate = [&](const ToolbarFit& f) { return Estimate{in, t, f}.available(); };
  const float least = least_room();
  // A bar 1000 wide with an idle camera starts at 976 - 50 - 404 - 474 = 48. Dropping the
  // Resources label gives 116, dropping the Saves-to label gives 208, and there the walk stops
  // with a slot of 208.
  give_way(least, fit, estimate);
  out.slot_width = slot_for(fit, least, estimate(fit));
  return out;
}

Fitted fit_measured(const FitInput& in, const std::function<Groups(const Fitted&)>& measure) {
  Fitted out = fit_toolbar(in);
  const float t = out.width;
  const float least = least_room();
  // The bar as it would be drawn with these flags, its groups measured;
  // the estimate's gap between them stays, only the widths are real.
  const auto measured = [&](const ToolbarFit& f) {
    out.fit = f;
    out.slot_width = slot_for(f, least, Estimate{in, t, f}.available());
    const Groups g = measure(out);
    // The first figure decides whether labels give way, the second caps the slot. They differ
    // because the estimate's gap is 40 or 50, while the two spacings take 20.
    return std::pair{(t - kPadding) - Estimate{in, t, f}.gap() - g.left - g.right,
                     (t - kPadding) - 2 * kSpacing - g.left - g.right};
  };
  ToolbarFit fit = out.fit;
  give_way(least, fit, [&](const ToolbarFit& f) { return measured(f).first; });
  // The slot as estimated, but never more than the groups really leave:
  // its least width yields before a button is covered.
  const float room = measured(fit).second;
  // The call to measured just above also brings out up to the final flags, since give_way does not
  // measure again after its seventh step.
  out.slot_width = std::max(0.f, std::min(out.slot_width, room));
  return out;
}

std::string recording_timer(std::uint64_t now_ms, std::uint64_t start_ms, std::optional<std::int64_t> stop_ms) {
  const auto clock = [](std::uint64_t seconds, bool hours) {
    return hours ? fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60)
                 : fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
  };
  if (stop_ms) {
    const std::int64_t stop = *stop_ms;
    // The sign and the order are checked before subtracting in unsigned numbers, where a stop
    // already passed would wrap to a huge time left.
    const std::uint64_t remaining =
        stop > 0 && static_cast<std::uint64_t>(stop) > now_ms ? static_cast<std::uint64_t>(stop) - now_ms : 0;
    // Rounds up, so 244,001 ms left shows "04:05 left" and zero appears only when nothing remains.
    const std::uint64_t seconds = (remaining + 999) / 1000;
    return clock(seconds, seconds > 3599) + " left";
  }
  const std::uint64_t elapsed = now_ms > start_ms ? now_ms - start_ms : 0;
  return clock(elapsed / 1000, elapsed >= 3'600'000);
}

bool shows_saved(std::chrono::steady_clock::time_point saved_at, std::chrono::steady_clock::time_point now) {
  if (saved_at > now) return true;
  return now - saved_at <= std::chrono::milliseconds(1600);
}

std::string saves_to_text(std::string_view preview, const std::optional<std::string>& destination,
                          std::string_view base) {
  // Drops everything from the first "{tag:" on. "captures/2026/img_{tag:lot}" leaves the folder
  // "captures/2026": with base "~" the line is "Saves to ~/captures/2026", with a destination
  // "Lab" it is "Saves to Lab · captures".
  const std::string_view cut = preview.substr(0, preview.find("{tag:"));
  const auto sep = cut.find_last_of("/\\");
  const std::optional<std::string_view> folder =
      sep == std::string_view::npos || sep == 0 ? std::nullopt : std::optional(cut.substr(0, sep));
  if (destination) {
    if (folder) {
      std::size_t at = 0;
      while (at < folder->size()) {
        // Leading or doubled separators give empty pieces, which are skipped.
        const auto end = std::min(folder->find_first_of("/\\", at), folder->size());
        if (end > at) return fmt::format("Saves to {} · {}", *destination, folder->substr(at, end - at));
        at = end + 1;
      }
    }
    return fmt::format("Saves to {}", *destination);
  }
  const bool absolute = cut.starts_with('/') || cut.starts_with('\\') || cut.starts_with('~') ||
                        (cut.size() > 1 && std::isalpha(static_cast<unsigned char>(cut[0])) && cut[1] == ':');
  if (absolute) return fmt::format("Saves to {}", folder ? *folder : base);
  if (!folder) return fmt::format("Saves to {}", base);
  // Trailing separators come off so that the join has just one; a base of "/" becomes empty and
  // still yields "/captures".
  std::string_view root = base;
  while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.remove_suffix(1);
  return fmt::format("Saves to {}/{}", root, *folder);
}

std::string tag_note(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> words = {
      {{"lot", "Lot"}, {"line", "Line"}, {"part", "Part"}, {"note", "Note"}, {"label", "Label"}, {"station", "Station"}}};
  for (const auto& [k, word] : words)
    if (k == key) return fmt::format("needs a {}", word);
  return fmt::format("needs the {} tag", key);
}

}  // namespace rudivedava::gui::toolbar
