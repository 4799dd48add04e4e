/*
 * Words the strip's badges and tooltips from a StripModel, without keeping or changing any state.
 * badge_labels gives the texts that the width plan measures, so a badge's wording also decides
 * what fits; the tooltips carry the detail the short labels leave out.
 */
#include "gui/stream_watch/strip.hpp"

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui::stream_watch {

std::vector<std::string> badge_labels(const StripModel& m) {
  std::vector<std::string> out;
  // At most two labels come out, the output before the schedule; strip_layout's width for badges
  // without labels allows for no more than two.
  if (m.forward_output) out.emplace_back(m.forward_is_url ? "Forwarding" : "Recording");
  if (!m.scheduled.empty()) out.push_back(schedule_label(m.scheduled.size()));
  return out;
}

std::optional<std::string> health_tooltip(const StripModel& m) {
  if (!m.health) return std::nullopt;
  if (m.health->state == Health::streaming) return m.preview_behind;
  if (m.health->state == Health::waiting_for_frames) return format::no_new_frame(m.health->age);
  // Without a message, reconnecting falls through to no tooltip.
  if (m.health->state == Health::reconnecting && m.reconnect_message)
    return fmt::format("{}. Frames resume on their own once the stream is back.", *m.reconnect_message);
  return std::nullopt;
}

std::string forward_tooltip(const StripModel& m) {
  return fmt::format("{} to {}\nClick for Forward settings", m.forward_is_url ? "Forwarding" : "Recording",
                     m.forward_output.value_or(""));
}

std::string schedule_label(std::size_t n) { return n == 1 ? "Scheduled" : fmt::format("{} scheduled", n); }

std::string schedule_tooltip(const std::vector<Scheduled>& jobs) {
  // Only a single job is described in full; other counts, zero included, get the plural text.
  if (jobs.size() == 1)
    return fmt::format("Capture job {} to {} · {} taken\nClick for Capture settings", jobs[0].id, jobs[0].output,
                       format::thousands(jobs[0].captured));
  return fmt::format("{} capture jobs scheduled\nClick for Capture settings", jobs.size());
}

std::string auto_tooltip(const StripModel& m) {
  // A mode switch under way hides the state, the notes and the key hint.
  if (m.auto_busy) return *m.auto_busy;
  const auto hint = [](std::string_view text) {
    return keys::hint(keys::Action::toggle_auto, text, keys::linux_platform);
  };
  if (!m.auto_on) return hint("Tune exposure, gain and frame rate");
  // A state not listed here reads as plain "Auto is on".
  std::string t = hint(m.auto_state == "stable"       ? "Auto has settled"
                       : m.auto_state == "limited"    ? "Auto is at its limits"
                       : m.auto_state == "waiting"    ? "Auto is waiting for frames"
                       : m.auto_state == "converging" ? "Auto is adjusting exposure"
                                                      : "Auto is on");
  for (const auto& n : m.auto_notes) t += "\n" + capitalize(n);
  return t + "\nClick for manual";
}

}  // namespace rudivedava::gui::stream_watch
