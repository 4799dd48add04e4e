#pragma once
// The chart history: the words that stand beside the analytics charts for
// anyone who cannot read a picture. A snapshot can be held fixed and read
// eight points a page while newer reports arrive; every group and row keeps
// its accessibility node id while the view is rebuilt. Also the two time
// texts every analytics view uses.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/snapshot.hpp"

namespace rudivedava::gui::analytics::history {

using Snapshot = rudivedava::analytics::AnalyticsSnapshot;
using SharedSnapshot = std::shared_ptr<const Snapshot>;

inline constexpr std::uint64_t kPageSize = 8;

// The widgets the inputs move keyboard focus to.
inline constexpr std::string_view kToggleId = "analytics-history-toggle";
inline constexpr std::string_view kPreviousId = "analytics-history-previous";
inline constexpr std::string_view kNextId = "analytics-history-next";
inline constexpr std::string_view kPageId = "analytics-history-page";

// One entry of the page pick list: "Page 1 of 3".
struct Page {
  std::uint64_t index = 0;
  std::uint64_t count = 0;
  friend bool operator==(const Page&, const Page&) = default;
  std::string text() const;
};
// The pick list's label of an entry.
inline std::string option_label(const Page& page) { return page.text(); }

struct Input {
  enum class Kind : std::uint8_t { toggle, previous, next, page, update };
  Kind kind = Kind::toggle;
  std::uint64_t index = 0;  // the page chosen, for `page` only
  friend bool operator==(const Input&, const Input&) = default;
};

struct State {
  SharedSnapshot snapshot;  // held while the data shows
  std::uint64_t page = 0;
  std::uint64_t measurements_id, axes_id, snapshot_id;
  // Built while the view is drawn from a shared state, so mutable.
  mutable std::map<std::uint64_t, std::uint64_t> point_ids;   // by point timestamp
  mutable std::map<std::string, std::uint64_t> camera_ids;    // by camera id
  State();
};

// (n + 7) / 8, and at least one for the view.
std::uint64_t page_count(std::uint64_t points);

// What the held snapshot shows now: the page clamped for display and the
// points [first, end).
struct Shown {
  std::uint64_t page = 0, pages = 1, first = 0, end = 0, points = 0;
};
Shown shown(const State& state);

// Hides the data: the snapshot released, page 0, row ids forgotten.
void hide(State& state);

// Applies an input with `source` the snapshot the charts show (or the
// latest, or none); returns the widget that takes focus.
std::string_view apply(State& state, const Input& input, const SharedSnapshot& source);

// The node id of a row or a camera entry, made when it has none.
std::uint64_t point_id(const State& state, std::uint64_t timestamp_ms);
std::uint64_t camera_id(const State& state, const std::string& camera);
// Forgets the ids of cameras not among `shown`.
void keep_cameras(const State& state, const std::vector<const rudivedava::analytics::CameraAnalytics*>& shown);

// "2025-03-07 14:05:09.042 UTC", or "{} milliseconds since Unix epoch"
// where the calendar cannot hold it.
std::string timestamp_text(std::uint64_t ms);
// "59.999 seconds", "1 minutes 0.000 seconds", "25 hours 1 minutes 1.001 seconds".
std::string duration_text(std::uint64_t ms);
// "12.50", "1.23e-3", "1.235e6", "NaN".
std::string number_text(double v);

// The paragraphs of "Chart measurements": the opening sentence and one per
// chart line, or the sentence that there are none.
std::vector<std::string> measurement_lines(const Snapshot& snapshot);
// The paragraphs of "Axes and aggregation" before the camera entries.
std::vector<std::string> axes_lines(const Snapshot& snapshot);
// The camera sentence, and one entry text per camera listed.
std::string cameras_line(const Snapshot& snapshot);
std::string camera_line(const rudivedava::analytics::CameraAnalytics& camera);
// The three texts of one row.
struct RowTexts {
  std::string title, rates, totals, label;
};
RowTexts row_texts(const Snapshot& snapshot, std::size_t index);
// "Measurements 1–8 of 17, oldest first. …"
std::string range_line(const Shown& shown);

}  // namespace rudivedava::gui::analytics::history
