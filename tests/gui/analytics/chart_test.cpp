// The charts' layout for a window's width and appearance, and the SVG text
// of the three charts: their size, tick labels and series.
#include "gui/analytics/chart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "gui/style/views.hpp"

namespace rudivedava::gui::analytics::chart {
namespace {

using rudivedava::analytics::AnalyticsPoint;
using rudivedava::analytics::AnalyticsSnapshot;

// The expected numbers follow from 96 taken off the window: 1100 leaves 1004, and two charts with
// 16 between them get (1004 - 16) / 2 = 494 each. Each row is 260 high, so three charts need two
// rows (520) in the wide grid and three (780) in a single column.
TEST(ChartLayout, FollowsTheWindowWidth) {
  struct Case {
    float window;
    std::uint32_t width, chart_width, height;
  };
  const Case cases[] = {
      {1100, 1004, 494, 520},  // wide: two charts a row
      {936, 840, 412, 520},    // the narrowest wide grid
      {1108, 1012, 498, 520},  // from here on the sheet stops growing
      {4000, 1012, 498, 520},
      {935, 839, 839, 780},    // one chart a row
      {900, 804, 804, 780},
      {800, 704, 704, 780},
      {275, 180, 180, 780},    // never narrower than 180
      {200, 180, 180, 780},
      {0, 180, 180, 780},
  };
  for (const auto& c : cases) {
    const Layout l = layout(c.window, false, false);
    EXPECT_EQ(l.width, c.width) << c.window;
    EXPECT_EQ(l.chart_width, c.chart_width) << c.window;
    EXPECT_EQ(l.height, c.height) << c.window;
    EXPECT_EQ(l.wide(), c.height == 520) << c.window;
  }
}

TEST(ChartLayout, AppearanceIsPartOfTheLayout) {
  const Layout light = layout(1100, false, false);
  EXPECT_EQ(light, layout(1100, false, false));
  EXPECT_NE(light, layout(1100, true, false));
  EXPECT_NE(light, layout(1100, false, true));
  // 1101 is still below 1108, where the sheet stops growing, so the extra point changes the width
  // and with it the equality.
  EXPECT_NE(light, layout(1101, false, false)) << "the grid is one point wider";
  // Increased contrast draws on pure white or black.
  EXPECT_FALSE(light.style.high_contrast);
  EXPECT_TRUE(layout(1100, false, true).style.high_contrast);
  EXPECT_TRUE(layout(1100, true, true).style.high_contrast);
}

AnalyticsSnapshot hour(std::size_t points) {
  AnalyticsSnapshot s;
  s.started_at_ms = 1'700'000'000'000;
  for (std::size_t i = 0; i < points; ++i) {
    AnalyticsPoint p;
    // Multiplying before dividing keeps the integer steps exact: 13 points lie 3,600,000 / 12 =
    // 300,000 ms apart, the last exactly one hour in. A single point would divide by zero, so it
    // sits at the start instead.
    p.timestamp_ms = s.started_at_ms + (points > 1 ? 3'600'000 * i / (points - 1) : 0);
    p.fps = 30;
    p.bytes_per_second = 1'048'576;
    // Only the middle point has losses: with 13 points that is index 6, half an hour in.
    p.lost_percent = i == points / 2 ? 2.5 : 0;
    p.lost = i == points / 2 ? 3 : 0;
    s.points.push_back(p);
  }
  return s;
}

std::size_t count(const std::string& text, const std::regex& pattern) {
  // The empty braces become a default-constructed iterator, which marks the end of the matches, so
  // the distance is the number of non-overlapping matches.
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), {}));
}

TEST(ChartSvg, XTickLabelsByCanvasWidth) {
  // The angle brackets make the time fill the whole text element, so titles and value labels such
  // as "1.0 MiB/s" are not counted.
  const std::regex tick(R"(>(\d+:\d\d|\d+h \d\dm)<)");
  const AnalyticsSnapshot s = hour(13);
  // The widths come in pairs on either side of a change: 271 to 272 goes from two labels to three,
  // 429 to 430 from three to five.
  for (const auto& [width, labels] : {std::pair{271u, 2u}, {272u, 3u}, {429u, 3u}, {430u, 5u}}) {
    Layout l = layout(800, false, false);
    // Setting the width by hand reaches canvas sizes directly; window 800 alone would give 704.
    l.chart_width = width;
    const auto pictures = render(s, l).value();
    for (const auto& svg : pictures) EXPECT_EQ(count(svg, tick), labels) << width;
  }
}

TEST(ChartSvg, EachChartIsOneCanvasWithItsSeries) {
  const Layout l = layout(1100, true, false);
  const auto pictures = render(hour(13), l).value();
  const std::regex svg_open(R"(<svg width="494" height="260")");
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& svg = pictures[i];
    EXPECT_EQ(count(svg, svg_open), 1u);
    EXPECT_NE(svg.find(">" + std::string(kTitles[i]) + "<"), std::string::npos);
    EXPECT_NE(svg.find(">Elapsed time<"), std::string::npos);
    EXPECT_EQ(count(svg, std::regex("<polyline")), 1u) << "one line";
    EXPECT_EQ(count(svg, std::regex("<polygon")), 1u) << "one area";
    EXPECT_EQ(count(svg, std::regex("<circle")), 2u) << "the latest point's marker";
    // The canvas is filled first, in the style's background.
    const std::string back = rudivedava::analytics::hex_colour(l.style.background);
    // A missing rectangle gives npos, the largest position, so the comparison fails then too, not
    // just when a text comes first.
    EXPECT_LT(svg.find("<rect width=\"494\" height=\"260\" fill=\"" + back), svg.find("<text"));
    EXPECT_TRUE(svg.ends_with("</svg>") || svg.ends_with("</svg>\n"));
  }
  EXPECT_NE(pictures[1].find(">1.0 MiB/s<"), std::string::npos) << "1,048,576 bytes a second plot as 1.0";
}

// Reads the line's coordinates back from the SVG text, in drawing order. It depends on the fill
// attribute standing right before the points, and returns an empty list when no polyline is
// written that way.
std::vector<std::pair<double, double>> polyline_points(const std::string& svg) {
  std::vector<std::pair<double, double>> out;
  const auto at = svg.find("<polyline fill=\"none\" points=\"");
  if (at == std::string::npos) return out;
  // The 8 is the length of the attribute name with its equals sign and opening quote, so reading
  // starts at the first digit and stops before the closing quote.
  const auto from = svg.find("points=\"", at) + 8;
  std::istringstream in(svg.substr(from, svg.find('"', from) - from));
  double x, y;
  // Takes up the separator between x and y; the loop ends when no further full pair can be read.
  char comma;
  while (in >> x >> comma >> y) out.emplace_back(x, y);
  return out;
}

// A day of one-second rows drawn 1004 wide: the line keeps no more points
// than the pixels can show, still rises to a single second's spike, and
// ends at the latest point, where the marker is.
TEST(ChartSvg, ALongSeriesKeepsWhatThePixelsShowAndItsSpikes) {
  AnalyticsSnapshot s;
  s.started_at_ms = 1'700'000'000'000;
  for (std::uint64_t i = 0; i <= 86'400; ++i) {
    AnalyticsPoint p;
    p.timestamp_ms = s.started_at_ms + i * 1000;
    // The rate climbs from 30 to just under 31 every 600 rows, and row 43,210 alone jumps to 240.
    // Thinning that averaged rows or took every n-th one could lose it.
    p.fps = i == 43'210 ? 240 : 30 + (i % 600) / 600.0;
    s.points.push_back(p);
  }
  Layout l = layout(1100, false, false);
  l.chart_width = 1004;
  const auto pictures = render(s, l).value();
  const auto line = polyline_points(pictures[0]);
  // Stops here on an empty line, since the smallest element and the last one are dereferenced
  // below.
  ASSERT_FALSE(line.empty());
  // At most three points a pixel column: under 3,012 in place of 86,401 rows.
  EXPECT_LT(line.size(), 3u * 1004);
  // SVG's y grows downwards, so the highest value has the smallest y.
  const auto top = std::min_element(line.begin(), line.end(), [](auto& a, auto& b) { return a.second < b.second; });
  EXPECT_LT(top->second, 100) << "the spike reaches near the plot's top";
  // Equal x values are allowed, because several kept points can share a pixel column; going
  // backwards is not.
  for (std::size_t i = 1; i < line.size(); ++i) EXPECT_LE(line[i - 1].first, line[i].first);
  const auto& last = line.back();
  // The parsed numbers go through the same formatter again, so the marker's text has to match the
  // line's end exactly.
  EXPECT_NE(pictures[0].find("<circle cx=\"" + rudivedava::analytics::svg_number(last.first) + "\" cy=\"" +
                             rudivedava::analytics::svg_number(last.second) + "\""),
            std::string::npos);
}

// The pictures take every colour from the view styles' chart colours of
// the palette in effect: the canvas, the grid, the texts and, in title
// order, the success, accent and danger series.
TEST(ChartSvg, DrawnInTheViewStylesChartColours) {
  using rudivedava::analytics::hex_colour;
  // Copies the three components across, as the style's colour and the one the SVG formatter takes
  // are separate types.
  const auto hex = [](style::Rgb c) { return hex_colour({c.r, c.g, c.b}); };
  for (const bool dark : {false, true})
    for (const bool contrast : {false, true}) {
      const Layout l = layout(1100, dark, contrast);
      // The expected colours are looked up from the palette, not from the layout, so a layout that
      // picked the wrong palette shows up.
      const style::ChartColors c = style::chart_colors(chart_palette(dark, contrast));
      EXPECT_EQ(l.style.high_contrast, c.high_contrast) << dark << contrast;
      const auto pictures = render(hour(13), l).value();
      const std::array<style::Rgb, 3> series{c.success, c.accent, c.danger};
      for (std::size_t i = 0; i < 3; ++i) {
        const std::string& svg = pictures[i];
        SCOPED_TRACE(std::string(kTitles[i]) + (dark ? " dark" : " light") + (contrast ? " contrast" : ""));
        EXPECT_NE(svg.find("<rect width=\"494\" height=\"260\" fill=\"" + hex(c.background) + "\""), std::string::npos);
        EXPECT_NE(svg.find(" stroke=\"" + hex(c.strong_border) + "\" stroke-opacity="), std::string::npos) << "grid";
        // The fill is looked for on the element that directly encloses a text, not on the text
        // itself.
        EXPECT_NE(svg.find("fill=\"" + hex(c.text) + "\"><text"), std::string::npos) << "title";
        EXPECT_NE(svg.find("fill=\"" + hex(c.secondary_text) + "\"><text"), std::string::npos) << "labels";
        const auto line = svg.find("<polyline");
        // Without a polyline both searches below would start at npos and agree on finding nothing,
        // so the test must stop here.
        ASSERT_NE(line, std::string::npos);
        // The positions agree when the first stroke from the polyline on has the series' colour;
        // the same colour on a later element would be found further along.
        EXPECT_EQ(svg.find("stroke=\"", line), svg.find("stroke=\"" + hex(series[i]) + "\"", line)) << "series";
      }
    }
}

TEST(ChartSvg, AnEmptySnapshotDrawsThreeWaitingCharts) {
  const auto pictures = render(AnalyticsSnapshot{}, layout(800, false, false)).value();
  for (const auto& svg : pictures) {
    EXPECT_EQ(svg.find("<polyline"), std::string::npos);
    EXPECT_EQ(svg.find("<circle"), std::string::npos);
    EXPECT_NE(svg.find(">Waiting for measurements<"), std::string::npos);
    // With nothing to plot the canvas keeps its full size: 800 - 96 = 704 wide and 260 high.
    EXPECT_NE(svg.find(R"(<svg width="704" height="260")"), std::string::npos);
  }
}

}  // namespace
}  // namespace rudivedava::gui::analytics::chart
