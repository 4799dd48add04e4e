/*
 * Turns the session's camera snapshots into the facts the status strip shows. update_rates and
 * update_liveness keep one record per streaming camera in maps the caller owns, so both must be
 * fed the same snapshots tick by tick; the other functions keep no state. A Liveness record passes
 * through watch_of to frame_stall_age, whose answer becomes the stall_age that stream_health
 * weighs against the camera's phase and status. strip_layout works separately, from measured text
 * widths.
 */
#include "gui/stream_watch/stream_watch.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui::stream_watch {

namespace {

using namespace std::chrono_literals;

std::set<std::string> streaming_ids(const std::vector<session::CameraSnapshot>& cameras) {
  std::set<std::string> ids;
  for (const auto& c : cameras)
    if (c.streaming) ids.insert(c.info.id);
  return ids;
}

// Drops the records of cameras that stopped (none to drop while nothing streams).
template <class Map>
void keep_streaming(Map& m, const std::vector<session::CameraSnapshot>& cameras) {
  // Returning here saves building the id set on each tick while there is nothing to drop.
  if (m.empty()) return;
  const auto ids = streaming_ids(cameras);
  std::erase_if(m, [&](const auto& kv) { return !ids.contains(kv.first); });
}

// The negated test turns away NaN as well as zero and negative rates. The cap of an hour keeps a
// tiny rate from overflowing the nanosecond count in the cast. 25 fps gives 40 ms.
std::optional<Duration> interval_of(double fps) {
  if (!(fps > 0) || !std::isfinite(fps)) return std::nullopt;
  const double seconds = std::min(1.0 / fps, 3600.0);
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// ---- the frame-rate history ----

void update_rates(std::map<std::string, RateHistory>& rates, const std::vector<session::CameraSnapshot>& cameras,
                  Instant now) {
  // Dropping comes first, so a camera seen stopped for one tick starts again with an empty history
  // and no earlier lost count.
  keep_streaming(rates, cameras);
  for (const auto& c : cameras) {
    if (!c.streaming) continue;
    auto it = rates.find(c.info.id);
    if (it == rates.end()) {
      // Only the start of a history needs a rate above 0; once it exists, a rate of 0 is recorded
      // like any other.
      if (!(c.fps > 0)) continue;
      it = rates.emplace(c.info.id, RateHistory{}).first;
    }
    auto& r = it->second;
    // A tick that comes too early leaves previous_lost alone, so a loss between two samples still
    // marks the later one: 3 lost at one sample, 5 at a skipped tick, and the next sample is
    // marked.
    if (!r.history.samples.empty() && now - r.history.samples.back().first < r.history.interval) continue;
    // The first sample has nothing to compare with and is never marked. A count that fell is no
    // loss, but becomes the new value to compare with.
    const bool lost = r.previous_lost && c.lost > *r.previous_lost;
    r.previous_lost = c.lost;
    const float fps = std::isfinite(c.fps) ? static_cast<float>(std::max(c.fps, 0.0)) : 0.0f;
    r.history.record(now, {fps, lost ? 1.0f : 0.0f});
  }
}

bool lost_mark(const sparkline::Sample& s) { return s.other != 0; }

// The time span is tested besides the count because three samples 250 ms apart would cover just
// half a second.
bool shows_sparkline(const sparkline::History& h) {
  return h.samples.size() >= 3 && h.samples.back().first - h.samples.front().first >= 1750ms;
}

std::string rate_summary(const sparkline::History& h) {
  if (h.samples.empty()) return "Frame rate";
  // The cast cuts off fractions, so 12.9 s reads as 12 s; a span under a second is shown as 1 s
  // below.
  const auto span = std::chrono::duration_cast<std::chrono::seconds>(h.samples.back().first - h.samples.front().first);
  std::optional<float> lo, hi;
  std::size_t marked = 0;
  for (const auto& [at, s] : h.samples) {
    if (lost_mark(s)) ++marked;
    // A NaN value stays out of the range but its mark has been counted. With no usable value the
    // range is left out of the text.
    if (std::isnan(s.value)) continue;
    lo = lo ? std::min(*lo, s.value) : s.value;
    hi = hi ? std::max(*hi, s.value) : s.value;
  }
  std::string out = fmt::format("Frame rate, last {} s", std::max<std::int64_t>(span.count(), 1));
  if (lo && hi) out += fmt::format(": {:.1f} fps to {:.1f} fps", *lo, *hi);
  if (marked > 0) out += fmt::format("\nMarked: lost frames ({})", marked);
  return out;
}

// Dots are 1.5 wide and 4 apart, with 2 kept free at both ends. A width of 12 gives dots at 2 and
// 6, since one at 10 would pass the right limit of 10; a width below 5.5 gives none.
std::vector<float> placeholder_dots(float width) {
  std::vector<float> xs;
  const float right = width - 2;
  if (right < 3.5f) return xs;
  for (float x = 2; x + 1.5f <= right; x += 4) xs.push_back(x);
  return xs;
}

// ---- liveness ----

void update_liveness(std::map<std::string, Liveness>& records, const std::vector<session::CameraSnapshot>& cameras,
                     Instant now, const std::optional<std::string>& fixture) {
  keep_streaming(records, cameras);
  for (const auto& c : cameras) {
    if (!c.streaming) continue;
    auto it = records.find(c.info.id);
    if (it == records.end()) {
      // A new record takes the present counts as its baseline and the present time for its times,
      // so a stream that never delivers a frame ages from here.
      Liveness l;
      l.last_frame_at = l.streaming_since = l.previous_frame_at = l.updated_at = l.last_fresh_at = now;
      l.frames = c.frames;
      l.lost_base = c.lost;
      l.previews_skipped = c.preview_skipped;
      l.stale = c.carried_over;
      records.emplace(c.info.id, l);
      continue;
    }
    if (fixture && *fixture == c.info.id) continue;
    auto& l = it->second;
    // Staleness is noted before the skipped-preview test, so it stays current through ticks that
    // leave the rest alone.
    l.stale = c.carried_over;
    if (!c.carried_over) l.last_fresh_at = now;
    // The snapshot counts skipped previews; a count that rose means this
    // tick's preview was skipped (a lower one is a new worker's).
    const bool skipped_before = std::exchange(l.preview_skipped, c.preview_skipped > l.previews_skipped);
    l.previews_skipped = c.preview_skipped;
    // The frame and loss counts keep their old values here, so the next tick without a skip still
    // sees what changed meanwhile.
    if (l.preview_skipped) continue;
    l.updated_at = now;
    // A rate reported in the first second is not used; until then the interval stays unset.
    if (c.fps > 0 && now - l.streaming_since >= 1s) l.expected_interval = interval_of(c.fps);
    if (c.frames != l.frames) {
      // A gap needs a frame seen before, because previous_frame_at starts as the record's own
      // start and not as a frame's time.
      if (l.frame_seen && !skipped_before) l.last_gap = now - l.previous_frame_at;
      l.frame_seen = true;
      l.previous_frame_at = l.last_frame_at = now;
      l.frames = c.frames;
    }
    // A count below the base means the counter started over. Lowering the base first keeps the
    // unsigned subtraction below from wrapping: base 10 and a count of 2 give base 2 and 0 lost.
    if (c.lost < l.lost_base) l.lost_base = c.lost;
    if (c.lost - l.lost_base > l.lost_since_start) l.last_loss_at = now;
    l.lost_since_start = c.lost - l.lost_base;
  }
}

// ---- stalls ----

StreamWatch watch_of(const Liveness& l, const CameraTiming& timing) {
  return {.last_new_frame_at = l.last_frame_at,
          .stale = l.stale,
          .last_fresh_status_at = l.last_fresh_at,
          .reported_interval = l.expected_interval,
          .observed_interval = l.last_gap,
          .exposure_time = timing.exposure,
          .frame_period = timing.frame_period,
          .externally_triggered = timing.triggered,
          .started_at = l.streaming_since};
}

std::optional<Duration> frame_stall_age(const StreamWatch* w, Instant now, bool pending) {
  if (!w) return std::nullopt;
  if (w->stale && now - w->last_fresh_status_at >= 1s) return std::nullopt;
  if (w->externally_triggered || pending) return std::nullopt;
  // A frame time later than now counts as age 0 instead of a negative age.
  const Duration age = w->last_new_frame_at > now ? Duration{0} : Duration(now - w->last_new_frame_at);
  const Duration reported = w->reported_interval.value_or(Duration{0});
  // Three frame intervals must pass, but at least 2 s, or 5 s while no gap has been measured. At
  // 0.5 fps with a measured gap of 2 s the base is 6 s. A 10 s exposure then raises the threshold
  // to 20 s, so long exposures don't look like stalls.
  const Duration base = w->observed_interval ? std::max<Duration>(3 * std::max(reported, *w->observed_interval), 2s)
                                             : std::max<Duration>(3 * reported, 5s);
  const Duration threshold = std::max({base, 3 * w->frame_period.value_or(Duration{0}),
                                       2 * w->exposure_time.value_or(Duration{0})});
  if (age > threshold) return age;
  return std::nullopt;
}

// ---- the stream's health ----

std::string_view health_label(Health h) {
  switch (h) {
    case Health::ready: return "Ready";
    case Health::starting: return "Starting…";
    case Health::stopping: return "Stopping…";
    case Health::streaming: return "Streaming";
    case Health::waiting_for_frames: return "Waiting for frames";
    case Health::reconnecting: return "Reconnecting…";
  }
  // Reached only by a value outside the enumerators.
  return "Ready";
}

// The first test that holds decides: a phase in progress outranks the streaming flag, and a lost
// stream outranks a stall, so reconnecting is shown even when frames are overdue.
std::optional<StreamHealth> stream_health(const HealthFacts& f) {
  if (!f.camera_selected) return std::nullopt;
  if (!f.has_id) return StreamHealth{f.streaming ? Health::streaming : Health::ready};
  if (f.phase == Phase::starting) return StreamHealth{Health::starting};
  if (f.phase == Phase::stopping) return StreamHealth{Health::stopping};
  if (!f.streaming) return StreamHealth{Health::ready};
  if (f.stream_status && f.stream_status->starts_with("Stream lost; ")) return StreamHealth{Health::reconnecting};
  if (f.stall_age) return StreamHealth{Health::waiting_for_frames, *f.stall_age};
  return StreamHealth{Health::streaming};
}

std::optional<std::string> camera_name_hint(const std::vector<session::CameraSnapshot>& cameras,
                                            const session::CameraSnapshot* selected,
                                            const std::optional<std::string>& address_label) {
  if (!selected) return std::nullopt;
  // The count includes the selected camera itself when it is in the list, hence the test against
  // 2.
  const auto same = std::count_if(cameras.begin(), cameras.end(),
                                  [&](const session::CameraSnapshot& c) { return c.info.model == selected->info.model; });
  if (same < 2) return std::nullopt;
  if (address_label) return address_label;
  return fmt::format("S/N {}", selected->info.serial);
}

// ---- the strip's width plan ----

StripLayout strip_layout(const StripFacts& f) {
  const bool wide = f.window_width >= 1080;  // false for NaN
  // Docking follows the sidebar's target and not its animated width, so the reserve changes at
  // once while the panel widths below slide.
  const bool docked = wide && f.sidebar_target_open;
  float a = f.window_width;
  if (wide) a -= 284 * f.inspector_open + 284 * f.sidebar_open + 2;
  // 10 at each side: no room is kept for window buttons in the content.
  const float inset = 20;
  float reserve = docked ? 44 : 82;
  if (f.health_label) {
    reserve += 84;
    if (f.auto_busy) reserve += 18;
    else if (f.auto_status) reserve += 12;
  }
  if (f.picture) reserve += 36;
  // A 1280 window with both panels open leaves 710; with a docked sidebar, a health pill and a
  // picture the reserve is 164, so 516 remains.
  a = a - inset - reserve - 10;

  struct Parts {
    float h, m, p, n, u, t;
  };
  auto parts = [&](const StripLayout& c) {
    Parts s{};
    if (f.health_label) {
      s.h = text_width(*f.health_label, 12) + 32;
      s.m = c.rate_text && c.rate_meter ? 128 : c.rate_text ? 58 : c.rate_meter ? 76 : 0;
      s.u = text_width(c.long_auto_label ? "Auto exposure" : "Auto", 13) + 24;
    }
    if (c.pill_labels)
      for (const auto& b : f.badge_labels) s.p += text_width(b, 12) + 40;
    else s.p = f.badge_labels.empty() ? 0 : f.badge_labels.size() == 1 ? 34 : 68;
    if (c.camera_hint && f.hint) s.n = text_width(*f.hint, 13) + 10;
    if (f.model) s.t = text_width(*f.model, 15);
    return s;
  };
  // Fullest first, each dropping one more thing: the long auto label, the badge labels, the rate
  // meter, the rate text, the camera hint. The values are positional and must follow the order of
  // StripLayout's fields.
  const StripLayout candidates[] = {
      {true, true, true, true, true},   {false, true, true, true, true},  {false, false, true, true, true},
      {false, false, false, true, true}, {false, false, false, false, true}, {false, false, false, false, false},
  };
  // Stands when nothing fits, even the barest plan; the title is then cut to title_limit.
  StripLayout chosen = candidates[5];
  for (const auto& c : candidates) {
    const Parts s = parts(c);
    if (s.h + s.m + s.p + s.n + s.u + s.t <= a) {
      chosen = c;
      break;
    }
  }
  const Parts s = parts(chosen);
  chosen.available = a;
  // The name gets what the other parts leave: 300 available and 220 used give 80. Never negative,
  // even when the window is too narrow for the rest.
  chosen.title_limit = std::max(0.0f, a - (s.h + s.m + s.p + s.n + s.u));
  return chosen;
}

}  // namespace rudivedava::gui::stream_watch
