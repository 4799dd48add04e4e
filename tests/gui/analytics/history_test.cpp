// The chart history: paging and the focus each input leaves, the held
// snapshot against newer reports, stable row ids, and the time and number
// texts every analytics view uses.
#include "gui/analytics/history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rudivedava::gui::analytics::history {
namespace {

using Kind = Input::Kind;

// Builds rows one second apart whose frame rate equals their index, so expected values can be read
// off the row number. Two calls give the same row timestamps, and the report time tells an older
// snapshot from a newer one.
SharedSnapshot points(std::size_t n, std::uint64_t report = 1'700'000'100'000) {
  auto s = std::make_shared<Snapshot>();
  s->started_at_ms = 1'700'000'000'000;
  s->collected_at_ms = report;
  for (std::size_t i = 0; i < n; ++i) {
    rudivedava::analytics::AnalyticsPoint p;
    p.timestamp_ms = s->started_at_ms + 1000 * i;
    p.fps = static_cast<double>(i);
    s->points.push_back(p);
  }
  return s;
}

TEST(ChartHistory, PagesOfEightPoints) {
  struct Case {
    std::size_t points;
    // The end is one past the last row: 17 points fill rows 0 to 7 and 8 to 15, which leaves first
    // 16 and end 17 on the third page.
    std::uint64_t pages, last_first, last_end;
  };
  // No points still count as one page, with an empty range; 8 fill one page exactly and the ninth
  // opens a second.
  for (const auto& c : {Case{0, 1, 0, 0}, Case{8, 1, 0, 8}, Case{9, 2, 8, 9}, Case{17, 3, 16, 17}}) {
    State st;
    apply(st, {Kind::toggle}, points(c.points));
    // Page 99 is beyond every case and is clamped to the last page. Paging works on the held
    // snapshot, so it needs no source.
    apply(st, {Kind::page, 99}, nullptr);
    const Shown s = shown(st);
    EXPECT_EQ(s.pages, c.pages) << c.points;
    EXPECT_EQ(s.first, c.last_first) << c.points;
    EXPECT_EQ(s.end, c.last_end) << c.points;
  }
  State st;
  apply(st, {Kind::toggle}, points(17));
  apply(st, {Kind::page, 2}, nullptr);
  // The text counts from one: first 16 reads as 17, while end 17 is already the last row's number.
  EXPECT_TRUE(range_line(shown(st)).starts_with("Measurements 17–17 of 17, oldest first.")) << range_line(shown(st));
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ((Page{0, 3}.text()), "Page 1 of 3");
}

// The button that was pressed keeps the focus while it can still be used. Once it has reached its
// end of the pages the focus goes to the page text, as it does after a page jump or an update.
TEST(ChartHistory, EachInputMovesFocus) {
  struct Case {
    std::uint64_t from;
    Input input;
    std::uint64_t page;
    std::string_view focus;
  };
  // Three pages of 17 points.
  const Case cases[] = {
      {0, {Kind::previous}, 0, kPageId},  // on the first page already
      {2, {Kind::previous}, 1, kPreviousId},
      {1, {Kind::previous}, 0, kPageId},  // Previous turns disabled
      {0, {Kind::next}, 1, kNextId},
      {1, {Kind::next}, 2, kPageId},      // Next turns disabled
      {2, {Kind::next}, 2, kPageId},      // on the last page already
      {0, {Kind::page, 5}, 2, kPageId},   // clamped: Page 3 of 3
      {1, {Kind::update}, 1, kPageId},
  };
  for (const auto& c : cases) {
    State st;
    apply(st, {Kind::toggle}, points(17));
    st.page = c.from;
    // The source is a newer report of the same 17 points, so the update case swaps snapshots
    // without having to clamp the page.
    EXPECT_EQ(apply(st, c.input, points(17, 1'700'000'200'000)), c.focus) << c.from << " " << int(c.input.kind);
    EXPECT_EQ(st.page, c.page) << c.from << " " << int(c.input.kind);
  }
}

TEST(ChartHistory, ToggleHoldsAndReleases) {
  State st;
  EXPECT_EQ(apply(st, {Kind::toggle}, nullptr), kToggleId);
  EXPECT_FALSE(st.snapshot) << "nothing loaded yet: the data stays hidden";

  const auto first = points(17);
  apply(st, {Kind::toggle}, first);
  // Compares pointers: the state holds the very snapshot it was given, not a copy.
  EXPECT_EQ(st.snapshot, first);
  apply(st, {Kind::next}, nullptr);
  // Ids are kept by timestamp and made on first request. Row 8 is the first one on the page just
  // turned to.
  const std::uint64_t id = point_id(st, first->points[8].timestamp_ms);
  EXPECT_EQ(point_id(st, first->points[8].timestamp_ms), id) << "the same row keeps its id";

  EXPECT_EQ(apply(st, {Kind::toggle}, first), kToggleId);
  EXPECT_FALSE(st.snapshot);
  EXPECT_EQ(st.page, 0u);
  EXPECT_TRUE(st.point_ids.empty());
  apply(st, {Kind::toggle}, first);
  // The numbering must not start again when the ids are cleared, or the row would get its old
  // number back.
  EXPECT_NE(point_id(st, first->points[8].timestamp_ms), id) << "shown again, rows get new ids";

  // An empty snapshot shows, with its focus on the toggle.
  State empty;
  apply(empty, {Kind::toggle}, points(0));
  // On a last page with rows, Next would leave the focus on the page text; without rows it goes to
  // the toggle.
  EXPECT_EQ(apply(empty, {Kind::next}, nullptr), kToggleId);
  EXPECT_EQ(empty.page, 0u);
}

TEST(ChartHistory, UpdateReplacesTheHeldSnapshotKeepingRowIds) {
  State st;
  const auto old = points(17);
  apply(st, {Kind::toggle}, old);
  st.page = 2;
  const std::uint64_t kept = point_id(st, old->points[3].timestamp_ms);
  const std::uint64_t gone = old->points[16].timestamp_ms;
  // Called only to register an id for row 16, so that the update has one to drop.
  point_id(st, gone);

  // A newer, shorter report: the page is clamped, the row still present keeps its id.
  apply(st, {Kind::update}, points(10, 1'700'000'300'000));
  EXPECT_EQ(st.snapshot->collected_at_ms, 1'700'000'300'000u);
  // Ten points make two pages, so page index 2 falls back to 1.
  EXPECT_EQ(st.page, 1u);
  // Row 3 has the same timestamp in both reports, which is what carries its id over.
  EXPECT_EQ(point_id(st, old->points[3].timestamp_ms), kept);
  // The new report ends at row 9, so row 16's id is dropped and the map does not keep entries for
  // rows that are gone.
  EXPECT_FALSE(st.point_ids.contains(gone));

  // No source: the held snapshot stays; nothing held: Update does nothing.
  const auto held = st.snapshot;
  apply(st, {Kind::update}, nullptr);
  EXPECT_EQ(st.snapshot, held);
  State hidden;
  // An update with a source at hand must not open a history that is hidden.
  apply(hidden, {Kind::update}, points(3));
  EXPECT_FALSE(hidden.snapshot);
}

TEST(ChartHistory, GroupIdsAreFixedAndDistinct) {
  State a, b;
  EXPECT_NE(a.measurements_id, a.axes_id);
  EXPECT_NE(a.axes_id, a.snapshot_id);
  // Each state draws its own ids, so two histories do not share a group id.
  EXPECT_NE(a.snapshot_id, b.snapshot_id);
  hide(a);
  EXPECT_NE(a.measurements_id, 0u);
}

TEST(ChartHistoryText, Timestamps) {
  // Values from 2^63 up do not fit a signed 64-bit count, so they are given as plain milliseconds
  // and not as a wrong date. The year 2000 case is a leap day in a century year.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "1970-01-01 00:00:00.000 UTC"},
      {1'741'356'309'042, "2025-03-07 14:05:09.042 UTC"},
      {951'782'400'000, "2000-02-29 00:00:00.000 UTC"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615 milliseconds since Unix epoch"},
      {9'223'372'036'854'775'808u, "9223372036854775808 milliseconds since Unix epoch"},  // negative as signed
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(timestamp_text(ms), text) << ms;
}

TEST(ChartHistoryText, Durations) {
  // Larger units appear only once reached, but minutes are kept after hours even at zero. Hours do
  // not turn into days: 90,061,001 ms is 25 hours, 1 minute and 1,001 ms.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0.000 seconds"},
      {59'999, "59.999 seconds"},
      {60'000, "1 minutes 0.000 seconds"},
      {3'600'000, "1 hours 0 minutes 0.000 seconds"},
      {90'061'001, "25 hours 1 minutes 1.001 seconds"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(duration_text(ms), text) << ms;
}

TEST(ChartHistoryText, Numbers) {
  // Very small values and those from about a million up use an exponent with trailing zeros cut,
  // so 1,234,567 becomes 1.235e6. Zero and the range between keep two decimals, up to 999,999.994.
  const std::pair<double, std::string_view> cases[] = {
      {0.00123, "1.23e-3"},   {-0.00123, "-1.23e-3"}, {1'234'567, "1.235e6"}, {1.235e6, "1.235e6"},
      {0, "0.00"},            {12.5, "12.50"},        {0.005, "0.01"},        {999'999.994, "999999.99"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(number_text(v), text) << v;
}

TEST(ChartHistoryText, ChartLinesReadFirstLastMinimumAndPeak) {
  auto one = points(1);
  const auto single = measurement_lines(*one);
  ASSERT_EQ(single.size(), 4u);
  EXPECT_TRUE(single[0].ends_with(" Only one point is available; a change between measurements cannot be established."));
  EXPECT_EQ(single[1], "Frame rate: first 0.00 → last 0.00 frames per second; minimum 0.00; peak 0.00 at +0.000 seconds.");

  // Two equal peaks: the later one's time; a NaN is skipped for the minimum.
  auto s = std::make_shared<Snapshot>(*points(4));
  // The rates end up as 0, 7, NaN, 7. The peak is reported at row 3, hence +3.000 seconds, and the
  // minimum stays at row 0's zero.
  s->points[1].fps = 7;
  s->points[3].fps = 7;
  s->points[2].fps = std::nan("");
  s->points[2].fps = std::copysign(s->points[2].fps, -1.0);  // below every number in the total order
  const auto lines = measurement_lines(*s);
  EXPECT_EQ(lines[1], "Frame rate: first 0.00 → last 7.00 frames per second; minimum 0.00; peak 7.00 at +3.000 seconds.");

  EXPECT_EQ(measurement_lines(Snapshot{}),
            std::vector<std::string>{"No retained history points are available. The line charts have no measured "
                                     "rates to describe."});
}

TEST(ChartHistoryText, AxesDescribeTheScales) {
  auto s = std::make_shared<Snapshot>(*points(2));
  // The rows are only 400 ms apart, and the horizontal scale still reaches a full second, its
  // smallest length.
  s->points[1].timestamp_ms = s->points[0].timestamp_ms + 400;
  s->points[1].fps = 100;
  const auto lines = axes_lines(*s);
  EXPECT_TRUE(lines[0].starts_with("The three line charts share a horizontal scale from zero to 1.000 seconds."));
  // Each vertical scale is the peak, taken as at least 1, times 1.18: 100 gives 118.00, while
  // throughput and missed frames, both zero here, give 1.18.
  EXPECT_EQ(lines[1], "Vertical scales, rounded: frame rate zero to 118.00 frames per second; throughput zero to 1.18 "
                      "MiB per second; missed frames zero to 1.18 percent.");
  EXPECT_TRUE(axes_lines(Snapshot{})[0].starts_with("There is no retained measurement to define a time origin."));

  Snapshot cams;
  // The cameras carry 0 to 6,000 bytes in steps of 1,000, and the largest sets the end of the
  // scale.
  for (int i = 0; i < 7; ++i) cams.cameras.push_back({.id = "sim:" + std::to_string(i), .bytes = 1000u * i});
  EXPECT_NE(cameras_line(cams).find("from zero to 6,000 bytes."), std::string::npos);
  // With every camera at zero the scale ends at 1, so it still has a length.
  for (auto& c : cams.cameras) c.bytes = 0;
  EXPECT_NE(cameras_line(cams).find("from zero to 1 bytes."), std::string::npos);
}

}  // namespace
}  // namespace rudivedava::gui::analytics::history
