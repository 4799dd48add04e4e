/*
 * Renders whole analytics reports from hand-made snapshots and searches the SVG text for titles,
 * sizes and labels. The snapshots go directly to render_svg_with_options, with no store involved.
 * Most pictures are also passed to rasterise, which converts them to PNG, so an SVG that the
 * converter rejects fails the test too. The cases cover the standalone page, empty and busy, and
 * the embedded form at several widths.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "analytics/report.hpp"
#include "analytics/rasterise.hpp"

namespace rudivedava::analytics {
namespace {

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Ten minutes of one-second points plus the given number of cameras. The totals are set by hand
// and don't follow from the cameras.
AnalyticsSnapshot busy_session(std::size_t cameras) {
  AnalyticsSnapshot s;
  s.started_at_ms = 1'700'000'000'000;
  for (std::uint64_t i = 0; i < 600; ++i) {
    AnalyticsPoint p;
    p.timestamp_ms = s.started_at_ms + i * 1000;
    p.frames = 30;
    p.fps = 29 + static_cast<double>(i % 7) / 3;
    p.bytes_per_second = 3.4 * 1048576 + static_cast<double>(i % 11) * 40000;
    // Every fiftieth point loses two frames: 12 of the 600 points, 24 frames in all, as in the
    // totals. The percentage is taken of sent frames, 2 of 32, or 6.25.
    p.lost = i % 50 == 0 ? 2 : 0;
    p.lost_percent = p.lost ? 2 * 100.0 / 32 : 0;
    s.points.push_back(p);
  }
  for (std::size_t i = 0; i < cameras; ++i) {
    CameraAnalytics c;
    c.id = "sim:" + std::to_string(i) + "-serial-" + std::to_string(100000 + i);
    c.name = i == 0 ? "Rudivedava Simulator with a long model name" : "Sim camera " + std::to_string(i);
    // Volume grows with the index except for the third camera: 2,100,000,000 / 7 = 300,000,000,
    // less than the first one's 700,000,000. With six cameras it is therefore the one to drop out.
    c.bytes = (i + 1) * 700'000'000ull / (i == 2 ? 7 : 1);
    c.streaming = i % 2 == 0;
    s.cameras.push_back(c);
  }
  s.totals = {18000, 3, 2'100'000'000, 24, 0};
  return s;
}

TEST(AnalyticsReport, EmptySessionShowsTheWelcome) {
  AnalyticsSnapshot s;
  const std::string svg = render_svg_with_options(s, SvgOptions::defaults()).value();
  EXPECT_TRUE(svg.starts_with(
      R"(<svg role="img" aria-labelledby="analytics-title analytics-description" width="1200" height="700")"));
  const auto open_end = svg.find('>');
  // The title must be the very first child of the svg element. The 41 characters are the 28 of its
  // opening tag and 13 of its text.
  EXPECT_EQ(svg.substr(open_end + 1, 41), R"(<title id="analytics-title">Current captu)");
  EXPECT_NE(svg.find("</title><desc id=\"analytics-description\">Frame rate, payload throughput"), std::string::npos);
  EXPECT_NE(svg.find(">Ready for your first frame<"), std::string::npos);
  EXPECT_NE(svg.find(">0 frames   ·   0 missed   ·   0.0 KiB captured   ·   session totals<"), std::string::npos);
  EXPECT_EQ(count(svg, "<circle"), 2u);
  EXPECT_EQ(count(svg, "<text"), 6u);
  EXPECT_EQ(svg.find("Frame rate"), svg.find("Frame rate, payload"));  // no panels
  rasterise(svg, "report-empty");
}

TEST(AnalyticsReport, BusySessionDrawsFourPanels) {
  AnalyticsSnapshot s = busy_session(6);
  s.truncated = true;
  const std::string svg = render_svg_with_options(s, SvgOptions::defaults()).value();
  for (const char* text : {">Frame rate<", ">Throughput<", ">Missed frame rate<", ">Camera data volume<",
                           ">History shortened by the memory row limit.", ">frames / s<", ">MiB / s<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  // 2,100,000,000 bytes divided by 1,073,741,824 is 1.956, shown as 1.96 GiB.
  EXPECT_NE(svg.find(">18.0k frames   ·   24 missed   ·   1.96 GiB captured   ·   session totals<"), std::string::npos);
  // Five cameras of six, the busiest first; the third (a seventh of its size) is left out.
  EXPECT_EQ(count(svg, "fill-opacity=\"0.08\""), 5u);
  EXPECT_EQ(svg.find("Sim camera 2"), std::string::npos);
  // A camera label joins the shortened name with the last six characters of the id.
  EXPECT_NE(svg.find(">Rudivedava Simula · 100000<"), std::string::npos);
  rasterise(svg, "report-busy");
}

TEST(AnalyticsReport, VolumeBarsScaleToTheLargestCamera) {
  AnalyticsSnapshot s;
  s.totals.frames = 1;
  // Half a MiB from a single camera. Its bar covers only half the track, so the scale here works
  // out to 1 MiB, not to the camera's own volume.
  s.cameras.push_back(CameraAnalytics{"cam-abcdef", "", 0, 0, 524'288});
  const std::string svg = render_svg_with_options(s, SvgOptions::defaults()).value();
  // Panel 4 is 578 wide: T = 303, half of it cut to 151; the value reads 512.0 KiB.
  EXPECT_NE(svg.find(R"(width="151" height="22" fill="#6FC7EF" fill-opacity="0.45")"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">512.0 KiB<"), std::string::npos);
  // Without a name the label is the end of the id alone, with no separator.
  EXPECT_NE(svg.find(">abcdef<"), std::string::npos);
  EXPECT_NE(svg.find(">Waiting for measurements<"), std::string::npos);
}

TEST(AnalyticsReport, EmbeddedFormFollowsTheWidth) {
  SvgOptions o;
  o.embedded = true;
  // 839 and 840 sit on either side of the layout switch, where the height halves from 1040 to 520.
  // The width of 360 comes last and stays in o for the empty session below.
  for (std::uint32_t width : {839u, 840u, 360u}) {
    o.width = width;
    const std::string svg = render_svg_with_options(busy_session(2), o).value();
    const std::string size = width >= 840 ? "height=\"520\"" : "height=\"1040\"";
    // Only the opening svg tag is searched, so the height of an inner element can't match.
    EXPECT_NE(svg.substr(0, svg.find('>')).find(size), std::string::npos) << width;
    EXPECT_EQ(svg.find("Your capture"), std::string::npos);
    EXPECT_NE(svg.find(std::string(CHART_FONT_FAMILIES)), std::string::npos);
    EXPECT_NE(svg.find(">Elapsed time<"), std::string::npos);
    rasterise(svg, "embedded-" + std::to_string(width));
  }
  // The embedded form draws its panels even for an empty session.
  const std::string empty = render_svg_with_options(AnalyticsSnapshot{}, o).value();
  EXPECT_NE(empty.find(">No retained cameras<"), std::string::npos);
  EXPECT_EQ(empty.find("Ready for your first frame"), std::string::npos);
}

}  // namespace
}  // namespace rudivedava::analytics
