/*
 * Turns an analytics snapshot into the sentences that stand beside the charts, and keeps the state
 * for paging through its points. apply changes that state for one input and names the widget to
 * focus; shown then works out the visible range without changing anything. Row and camera ids are
 * made on first request and kept in the state's maps, so a rebuilt view gets the same numbers. A
 * row's id lasts until hide or an update drops it, a camera's until keep_cameras does. The text
 * functions hold no state and share the same number, time and duration formatters, so rounding
 * agrees between paragraphs.
 */
#include "gui/analytics/history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "analytics/report.hpp"
#include "gui/format/format.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::analytics::history {

namespace an = rudivedava::analytics;

namespace {

constexpr double kMiB = 1'048'576.0;

// Clamped at zero because the subtraction is unsigned: a point at 4000 against an origin of 5000
// would otherwise wrap to a value near 2^64.
std::uint64_t since(std::uint64_t t, std::uint64_t origin) { return t > origin ? t - origin : 0; }

template <class Key>
std::uint64_t id_in(std::map<Key, std::uint64_t>& ids, const Key& key) {
  // The zero is only a placeholder. A node number is drawn only when the key is new, so looking up
  // a known key uses none up. Points with equal timestamps share one id.
  auto [at, added] = ids.try_emplace(key, 0);
  if (added) at->second = accessibility::next_node_number();
  return at->second;
}

// The order in which a NaN with its sign bit clear is above +infinity.
std::int64_t total_order_key(double v) {
  // Read as integers, the bits of non-negative doubles already sort by value. Negative ones sort
  // backwards by magnitude, so all bits but the sign are flipped for them; -0.0 becomes -1, just
  // below the 0 of +0.0.
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

struct Line {
  std::string_view label, unit;
  double (*value)(const an::AnalyticsPoint&);
};
// The order matters: axes_lines picks entries 0, 1 and 2 by index for the frame rate, throughput
// and missed frames scales.
constexpr Line kLines[] = {
    {"Frame rate", "frames per second", [](const an::AnalyticsPoint& p) { return p.fps; }},
    {"Throughput", "MiB per second", [](const an::AnalyticsPoint& p) { return p.bytes_per_second / kMiB; }},
    {"Missed frames", "percent", [](const an::AnalyticsPoint& p) { return p.lost_percent; }},
};

// A vertical scale's top: the greatest number, at least 1, times 1.18.
double display_top(const Snapshot& s, const Line& line) {
  // Starting at 1 keeps the scale from collapsing when every rate is zero or there are no points,
  // which gives 1.18. A peak of 50 gives 59.
  double top = 1;
  for (const auto& p : s.points)
    if (const double v = line.value(p); !std::isnan(v)) top = std::max(top, v);
  return top * 1.18;
}

// Scientific notation with a bare exponent: 1.23e-3, 1.235e6.
std::string scientific(double v, int decimals) {
  std::string s = fmt::format("{:.{}e}", v, decimals);
  const auto e = s.find('e');
  // Infinity is formatted without an exponent and passes through as it is.
  if (e == std::string::npos) return s;
  std::string exponent = s.substr(e + 1);
  const bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return s.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

std::string Page::text() const { return fmt::format("Page {} of {}", index + 1, count); }

// Drawn once here and left alone by hide, so the groups keep their ids when the data is closed and
// opened again.
State::State()
    : measurements_id(accessibility::next_node_number()),
      axes_id(accessibility::next_node_number()),
      snapshot_id(accessibility::next_node_number()) {}

// Written as quotient plus remainder test because adding 7 first could overflow. 17 points give 2
// + 1 = 3 pages.
std::uint64_t page_count(std::uint64_t points) { return std::max<std::uint64_t>(1, points / kPageSize + (points % kPageSize != 0)); }

Shown shown(const State& state) {
  Shown s;
  if (!state.snapshot) return s;
  s.points = state.snapshot->points.size();
  s.pages = page_count(s.points);
  // page_count is at least 1, so the subtraction cannot wrap. With 17 points, page 2 covers the
  // range 16 to 17, and any higher page is shown as page 2.
  s.page = std::min(state.page, s.pages - 1);
  s.first = s.page * kPageSize;
  s.end = std::min(s.points, s.first + kPageSize);
  return s;
}

void hide(State& state) {
  state.snapshot.reset();
  state.page = 0;
  // Camera ids stay; they are pruned by keep_cameras alone.
  state.point_ids.clear();
}

std::string_view apply(State& state, const Input& input, const SharedSnapshot& source) {
  using Kind = Input::Kind;
  switch (input.kind) {
    case Kind::toggle:
      if (state.snapshot) {
        hide(state);
      } else {
        // The source may be null, in which case nothing is held and the data stays hidden.
        state.snapshot = source;
        state.page = 0;
      }
      return kToggleId;
    case Kind::previous:
      if (state.page > 0) --state.page;
      break;
    case Kind::next:
      // Stops at the largest value so that it cannot wrap to page 0; the clamp further down brings
      // it back to the last page.
      if (state.page < std::numeric_limits<std::uint64_t>::max()) ++state.page;
      break;
    case Kind::page: state.page = input.index; break;
    case Kind::update:
      // An update replaces only a snapshot that is already held, so it never opens hidden data,
      // and a missing source leaves the held one in place.
      if (state.snapshot && source) {
        state.snapshot = source;
        std::set<std::uint64_t> present;
        for (const auto& p : source->points) present.insert(p.timestamp_ms);
        // Points that are also in the new snapshot keep their row ids; the others are dropped so
        // that the map does not grow with every update.
        std::erase_if(state.point_ids, [&](const auto& entry) { return !present.contains(entry.first); });
      }
      break;
  }
  if (!state.snapshot) return kToggleId;
  const std::uint64_t n = state.snapshot->points.size();
  if (n == 0) {
    state.page = 0;
    return kToggleId;
  }
  const std::uint64_t last = page_count(n) - 1;
  // Already stepped by next but not yet clamped. With three pages, next from page 0 gives 1, below
  // the last page 2, so focus stays on the button; from page 1 it gives 2 and focus moves to the
  // page list. Previous likewise gives up focus on reaching page 0.
  const std::uint64_t before = state.page;
  state.page = std::min(state.page, last);
  if (input.kind == Kind::previous) return state.page != 0 ? kPreviousId : kPageId;
  if (input.kind == Kind::next) return before < last ? kNextId : kPageId;
  return kPageId;
}

std::uint64_t point_id(const State& state, std::uint64_t timestamp_ms) { return id_in(state.point_ids, timestamp_ms); }
std::uint64_t camera_id(const State& state, const std::string& camera) { return id_in(state.camera_ids, camera); }

void keep_cameras(const State& state, const std::vector<const an::CameraAnalytics*>& shown) {
  // Any id whose camera is not listed goes, so an empty list forgets them all and a camera that
  // returns gets a new number.
  std::erase_if(state.camera_ids, [&](const auto& entry) {
    return std::none_of(shown.begin(), shown.end(), [&](const auto* c) { return c->id == entry.first; });
  });
}

std::string timestamp_text(std::uint64_t ms) {
  const std::uint64_t days = ms / 86'400'000;
  // Both limits are tested before the signed arithmetic below; a time beyond either gets the plain
  // millisecond text.
  if (ms <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
      days + 719'163 <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const std::int64_t z = static_cast<std::int64_t>(days) + 719'468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or
    // 146,097 days. Day 20,154 gives z 739,622, era 5, day 9,137 of the era, year 25 and day 6 of
    // that year, which is 7 March 2025.
    const std::int64_t era = z / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March, so 10 and 11 are January and February. They belong to the next calendar
    // year, hence the 1 added to the year below.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year <= 262'143) {
      const std::uint64_t in_day = ms % 86'400'000;
      return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} UTC", year, month, day, in_day / 3'600'000,
                         in_day / 60'000 % 60, in_day / 1000 % 60, in_day % 1000);
    }
  }
  return fmt::format("{} milliseconds since Unix epoch", ms);
}

std::string duration_text(std::uint64_t ms) {
  // Only the part within the minute; the larger units come from integer division. 90,061,001 ms
  // splits into 25 hours, 1 minute and 1.001 seconds, as hours are not folded into days.
  const double seconds = std::fmod(static_cast<double>(ms) / 1000.0, 60.0);
  if (ms >= 3'600'000) return fmt::format("{} hours {} minutes {:.3f} seconds", ms / 3'600'000, ms / 60'000 % 60, seconds);
  if (ms >= 60'000) return fmt::format("{} minutes {:.3f} seconds", ms / 60'000, seconds);
  return fmt::format("{:.3f} seconds", static_cast<double>(ms) / 1000.0);
}

std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  const double a = std::abs(v);
  // Two fixed decimals would show such a small value as 0.00, the same as a true zero, which does
  // keep that form.
  if (v != 0 && a < 0.005) return scientific(v, 2);
  if (a >= 1'000'000) return scientific(v, 3);
  return fmt::format("{:.2f}", v);
}

std::vector<std::string> measurement_lines(const Snapshot& s) {
  std::vector<std::string> out;
  if (s.points.empty()) {
    out.emplace_back("No retained history points are available. The line charts have no measured rates to describe.");
    return out;
  }
  const auto& first = s.points.front();
  out.push_back(fmt::format(
      "Three line charts describe retained measurements beginning {}. Elapsed chart time starts here, separately from "
      "session start.{}",
      timestamp_text(first.timestamp_ms),
      s.points.size() == 1
          ? " Only one point is available; a change between measurements cannot be established."
          : ""));
  for (const Line& line : kLines) {
    double minimum = std::numeric_limits<double>::infinity();
    const an::AnalyticsPoint* peak = &first;
    // The peak's key is carried along: a day holds thousands of points.
    std::int64_t peak_key = total_order_key(line.value(first));
    for (const auto& p : s.points) {
      const double v = line.value(p);
      if (!std::isnan(v)) minimum = std::min(minimum, v);
      // Using >= lets the latest of equal peaks win: 30 at the start and again at +5 seconds is
      // reported at +5. The minimum skips NaN, but here a NaN with its sign bit clear outranks
      // every number and becomes the peak.
      if (const std::int64_t key = total_order_key(v); key >= peak_key) {
        peak = &p;
        peak_key = key;
      }
    }
    out.push_back(fmt::format("{}: first {} → last {} {}; minimum {}; peak {} at +{}.", line.label,
                              number_text(line.value(first)), number_text(line.value(s.points.back())), line.unit,
                              number_text(minimum), number_text(line.value(*peak)),
                              duration_text(since(peak->timestamp_ms, first.timestamp_ms))));
  }
  return out;
}

std::vector<std::string> axes_lines(const Snapshot& s) {
  std::vector<std::string> out;
  if (s.points.empty()) {
    out.push_back(fmt::format(
        "There is no retained measurement to define a time origin. The empty line charts use a one-second placeholder "
        "horizontal scale; session start is {}.",
        timestamp_text(s.started_at_ms)));
  } else {
    std::uint64_t span = since(s.points.back().timestamp_ms, s.points.front().timestamp_ms);
    // A single point has a span of zero, which is raised to the one-second display span that the
    // last paragraph describes.
    if (span <= 1000) span = 1000;
    out.push_back(fmt::format(
        "The three line charts share a horizontal scale from zero to {}. Zero is the first retained measurement at {}, "
        "not session start ({}).",
        duration_text(span), timestamp_text(s.points.front().timestamp_ms), timestamp_text(s.started_at_ms)));
  }
  out.push_back(fmt::format(
      "Vertical scales, rounded: frame rate zero to {} frames per second; throughput zero to {} MiB per second; missed "
      "frames zero to {} percent.",
      number_text(display_top(s, kLines[0])), number_text(display_top(s, kLines[1])),
      number_text(display_top(s, kLines[2]))));
  out.emplace_back(
      "Each point combines retained samples in one time bucket. Its timestamp is the last sample in that bucket. "
      "Frame/byte rates are bucket averages; missed percentage uses usable rate deltas; counts are observed bucket "
      "totals. Counts may include an initial counter baseline, so missed percentage can differ from a ratio of the "
      "displayed counts. A bucket can cover several sampling intervals. Lines connect measurements; they do not "
      "supply values for missing samples.");
  out.emplace_back(
      "With fewer than two points, the horizontal axis uses a one-second display span. A vertical scale has at least "
      "1.18 units of display range; the scale itself does not imply a measured value.");
  return out;
}

std::string cameras_line(const Snapshot& s) {
  const auto shown = an::chart_cameras(s);
  if (shown.empty())
    return "No retained camera data-volume measurements are available. There are no camera bars to compare.";
  // Starts at 1 so that the scale has a length even when every listed total is zero.
  std::uint64_t top = 1;
  for (const auto* c : shown) top = std::max(top, c->bytes);
  return fmt::format(
      "Camera data-volume bars compare up to five of the largest session payload totals, from zero to {} bytes. These "
      "are cumulative totals, separate from the time-bucket rates.",
      format::thousands(top));
}

std::string camera_line(const an::CameraAnalytics& c) {
  return fmt::format("{} ({}) · {} session payload bytes", c.name, c.id, format::thousands(c.bytes));
}

RowTexts row_texts(const Snapshot& s, std::size_t i) {
  // The index is not checked: it must be below the number of points in this same snapshot.
  const auto& p = s.points[i];
  const std::string when = timestamp_text(p.timestamp_ms);
  RowTexts t;
  t.title = fmt::format("{} · +{} from retained start", when,
                        duration_text(since(p.timestamp_ms, s.points.front().timestamp_ms)));
  t.rates = fmt::format("Frame rate {} frames per second · throughput {} MiB per second · missed frames {} percent",
                        number_text(p.fps), number_text(p.bytes_per_second / kMiB), number_text(p.lost_percent));
  t.totals = fmt::format("Bucket totals: {} acquired frames · {} missed frames · {} payload bytes",
                         format::thousands(p.frames), format::thousands(p.lost), format::thousands(p.bytes));
  t.label = fmt::format("History point {}", when);
  return t;
}

std::string range_line(const Shown& s) {
  // first counts from zero and end is exclusive, so only first needs the 1 added: the second page
  // of 17 points holds 8 to 16 and reads as 9–16.
  return fmt::format(
      "Measurements {}–{} of {}, oldest first. Frame/byte rates are bucket averages; missed percentage uses usable rate "
      "deltas; counts are observed bucket totals.",
      s.first + 1, s.end, s.points);
}

}  // namespace rudivedava::gui::analytics::history
