/*
 * Draws a session snapshot as one SVG text, either as the full report with fixed positions or as
 * bare panels that follow the width and colours of the options. render_svg_with_options opens an
 * Svg over a single string, paints the background and lets draw_panels fill four areas: three time
 * series prepared by series_panel, then the bars per camera. Shapes are appended in drawing order,
 * so later ones cover earlier ones. The accessible name is put in last, when the root element is
 * already in the string.
 */
#include "analytics/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "analytics/format.hpp"

namespace rudivedava::analytics {

namespace {

// Colours of the full report's own texts and bars. They equal the defaults of ink, muted, rate and
// throughput in SvgOptions, but changed options do not reach what is drawn with them.
constexpr Rgb kPageInk{0xE4, 0xEC, 0xE7};
constexpr Rgb kPageMuted{0x9C, 0xA9, 0xA3};
constexpr Rgb kWelcome{0xB6, 0xEF, 0x70};
constexpr Rgb kBars{0x6F, 0xC7, 0xEF};
constexpr double kMiB = 1'048'576.0;

// The test subtracts instead of adding, so it cannot overflow itself; a sum past the limit stays
// at UINT64_MAX.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

// The pointers lead into snapshot.cameras, so the snapshot must outlive the result and its camera
// list must not change meanwhile.
std::vector<const CameraAnalytics*> chart_cameras(const AnalyticsSnapshot& snapshot) {
  std::vector<const CameraAnalytics*> out;
  for (const auto& c : snapshot.cameras) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->bytes > b->bytes; });
  if (out.size() > 5) out.resize(5);
  return out;
}

void draw_camera_volume(Svg& svg, const Area& a, const AnalyticsSnapshot& snapshot, const SvgOptions& o) {
  const auto cameras = chart_cameras(snapshot);
  const double x = a.x;
  const double y = a.y;
  if (!o.embedded) {
    const Font title{"sans-serif", 19};
    const Font label{"sans-serif", 12};
    const Font value{"sans-serif", 11};
    // The bar starts 201 from the panel's left edge, and the other 74 of the 275 hold the byte
    // text to its right. A panel 578 wide leaves a track of 303.
    const double track = std::max(a.width - 275, 20.0);
    svg.text("Camera data volume", x + 14, y + 17, title, kPageInk);
    // The scale never falls below 1 MiB, which rules out a division by zero and keeps a session of
    // a few kilobytes from showing full bars. With 4 MiB as the largest, a camera with 1 MiB on a
    // track of 303 gets floor(75.75) = 75.
    double scale = 1.0;
    for (const auto* c : cameras) scale = std::max(scale, static_cast<double>(c->bytes) / kMiB);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
      const CameraAnalytics& c = *cameras[i];
      const double row = 34.0 * static_cast<double>(i);
      // The end of the id keeps cameras with equal or equally shortened names apart.
      const std::string tail = last_chars(c.id, 6);
      const std::string text = c.name.empty() ? tail : fmt::format("{} · {}", first_chars(c.name, 17), tail);
      svg.text(text, x + 18, y + 84 + row, label, kPageMuted);
      svg.rect(x + 201, y + 68 + row, x + 201 + track, y + 90 + row, kPageMuted, 0.08);
      double length = std::floor(static_cast<double>(c.bytes) / kMiB / scale * track);
      if (std::isnan(length)) length = 0;
      svg.rect(x + 201, y + 68 + row, x + 201 + length, y + 90 + row, kBars, c.streaming ? 0.9 : 0.45);
      svg.text(human_bytes(c.bytes), x + 210 + track, y + 84 + row, value, kPageInk);
    }
    svg.text("Session payload by camera · brightest bars are streaming", x + 18, y + a.height - 14, label, kPageMuted);
    if (cameras.empty()) svg.text("No retained cameras", x + 175, y + 133, Font{"sans-serif", 15}, kPageMuted);
    return;
  }
  const Font title{CHART_FONT_FAMILIES, 19.84};
  const Font label{CHART_FONT_FAMILIES, 14.88};
  // Leaves a margin of 14 on both sides; the clamp keeps a very narrow panel from giving a
  // negative bar length.
  const double available = std::max(a.width - 28, 0.0);
  svg.text("Camera data volume", x + 14, y + 17, title, o.ink);
  // Counted in bytes and starting at 1, so cameras without data divide 0 by 1. Unlike in the full
  // report, the largest camera fills the whole track however little it sent.
  std::uint64_t scale = 1;
  for (const auto* c : cameras) scale = std::max(scale, c->bytes);
  // Allows 12 canvas units per character: a panel 600 wide has 572 available and room for 47
  // characters. A budget of 0 is handled by ellipsize_label.
  const auto budget = static_cast<std::uint32_t>(static_cast<std::uint64_t>(available) / 12);
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const CameraAnalytics& c = *cameras[i];
    const double row = y + 40 + 42.0 * static_cast<double>(i);
    svg.text(ellipsize_label(c.name.empty() ? c.id : c.name, budget), x + 14, row, label, o.muted);
    svg.text(human_bytes(c.bytes), x + a.width - 14, row + 15, label, o.ink, HAlign::right);
    svg.rect(x + 14, row + 30, x + a.width - 14, row + 38, o.grid, 0.12);
    double length = std::round(static_cast<double>(c.bytes) / static_cast<double>(scale) * available);
    if (std::isnan(length)) length = 0;
    svg.rect(x + 14, row + 30, x + 14 + length, row + 38, c.streaming ? o.throughput : o.muted, 1);
  }
  if (cameras.empty())
    svg.text("No retained cameras", x + a.width / 2, y + a.height / 2, label, o.muted, HAlign::centre, VAlign::centre);
}

// The returned panel refers to `points` and `values` instead of owning them, so the caller must
// keep both alive and unchanged until it is drawn.
SeriesPanel series_panel(const AnalyticsSnapshot& s, const SvgOptions& o, SeriesKind which, Points& points,
                         std::vector<double>& values) {
  // Sums the losses of the points in the snapshot, not totals.lost, and passes the same sum
  // whichever series is chosen.
  std::uint64_t lost = 0;
  for (const auto& p : s.points) lost = add_saturating(lost, p.lost);
  const std::uint64_t first = s.points.empty() ? s.started_at_ms : s.points.front().timestamp_ms;
  const std::uint64_t last = s.points.empty() ? first : s.points.back().timestamp_ms;
  // A single point, or a last timestamp before the first, gives a difference of 0 without unsigned
  // wrap and is raised to the 1000 ms that the panel requires.
  const std::uint64_t span = s.points.empty() ? 1000 : std::max<std::uint64_t>(last > first ? last - first : 0, 1000);

  struct Series {
    std::string_view title;
    double (*value)(const AnalyticsPoint&);
    std::string_view y_description;
    Rgb colour;
  };
  // The order must match the values of SeriesKind, which index this array directly.
  const Series series[] = {
      {"Frame rate", [](const AnalyticsPoint& p) { return p.fps; }, "frames / s", o.rate},
      {"Throughput", [](const AnalyticsPoint& p) { return p.bytes_per_second / kMiB; }, "MiB / s", o.throughput},
      {"Missed frame rate", [](const AnalyticsPoint& p) { return p.lost_percent; }, "% of observed frames", o.missed},
  };
  const Series& chosen = series[static_cast<std::size_t>(which)];
  points.clear();
  values.clear();
  points.reserve(s.points.size());
  values.reserve(s.points.size());
  for (const auto& p : s.points) {
    const double v = chosen.value(p);
    values.push_back(v);
    // Seconds since the first point: 2500 ms later gives 2.5. A timestamp before the first is
    // placed at 0.
    const double t = p.timestamp_ms > first ? static_cast<double>(p.timestamp_ms - first) / 1000.0 : 0.0;
    points.emplace_back(t, v);
  }
  return SeriesPanel{chosen.title, points, values, lost, span, chosen.y_description, chosen.colour};
}

void draw_series_chart(Svg& svg, const Area& area, const AnalyticsSnapshot& s, const SvgOptions& o,
                       SeriesKind which) {
  Points points;
  std::vector<double> values;
  draw_series_panel(svg, area, series_panel(s, o, which, points, values), o);
}

// `areas` must hold at least four entries: the first three go to the series in SeriesKind order,
// the fourth to the cameras.
void draw_panels(Svg& svg, const std::vector<Area>& areas, const AnalyticsSnapshot& s, const SvgOptions& o) {
  for (std::size_t i = 0; i < 3; ++i) draw_series_chart(svg, areas[i], s, o, static_cast<SeriesKind>(i));
  draw_camera_volume(svg, areas[3], s, o);
}

void label_svg(std::string& svg, std::string_view labelledby, std::string_view inserted, ByteSearch find_close) {
  if (const auto at = svg.find("<svg "); at != std::string::npos)
    svg.replace(at, 5, fmt::format(R"(<svg role="img" aria-labelledby="{}" )", labelledby));
  // The search runs after the attributes are in, so the offset fits the changed text. `inserted`
  // is markup and goes in unescaped.
  if (const auto close = find_close(svg, '>')) svg.insert(*close + 1, inserted);
}

Result<std::string> render_svg_with_options(const AnalyticsSnapshot& s, SvgOptions o) {
  try {
    std::string out;
    out.reserve(50'000);
    const bool embedded = o.embedded;
    const std::uint32_t width = embedded ? o.width : 1200;
    // Both layouts give each panel a height of 260: 520 over two rows, or 1040 over four. The
    // limit of 840 must stay the same as in the split below.
    const std::uint32_t height = embedded ? (o.width >= 840 ? 520 : 1040) : 700;
    Svg svg(out, width, height);
    svg.rect(0, 0, width, height, o.background, 1);
    if (!embedded) {
      svg.text("Your capture, at a glance", 32, 39, Font{"sans-serif", 26}, kPageInk);
      svg.text(fmt::format("{} frames   ·   {} missed   ·   {} captured   ·   session totals",
                           format_count(s.totals.frames), format_count(s.totals.lost), human_bytes(s.totals.bytes)),
               32, 69, Font{"sans-serif", 16}, kPageMuted);
      // The welcome screen replaces the panels only while both frames and bytes are zero; one
      // received byte is enough to show the charts.
      if (s.totals.frames == 0 && s.totals.bytes == 0) {
        svg.circle(600, 275, 58, kWelcome, 0.08);
        svg.circle(600, 275, 24, kWelcome, 0.25);
        svg.text("Ready for your first frame", 417, 390, Font{"sans-serif", 28}, kPageInk);
        svg.text("Start a camera to see frame rate, throughput and missed-frame trends.", 306, 428,
                 Font{"sans-serif", 17}, kPageMuted);
        svg.text("Analytics lives in memory for this capture session.", 380, 459, Font{"sans-serif", 16}, kPageMuted);
      } else {
        // Leaves 22 on either side of the 1200 and ends at 667, above the footnote at 679. Each
        // panel is 578 × 284.
        draw_panels(svg, split(Area{22, 99, 1156, 568}, 2, 2), s, o);
      }
      svg.text(s.truncated ? "History shortened by the memory row limit. Missed frames were lost on the camera link "
                             "or in the worker."
                           : "Missed frames were lost on the camera link or in the worker. Rates are sampled every "
                             "second.",
               32, 679, Font{"sans-serif", 12}, kPageMuted);
    } else {
      const Area whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
      draw_panels(svg, width >= 840 ? split(whole, 2, 2) : split(whole, 4, 1), s, o);
    }
    svg.finish();
    // The ids named here must match those of the title and desc elements, or the picture loses its
    // accessible name.
    label_svg(out, "analytics-title analytics-description",
              "<title id=\"analytics-title\">Current capture session analytics</title>"
              "<desc id=\"analytics-description\">Frame rate, payload throughput, missed-frame trends and camera data "
              "volume. History is retained in memory for at most twenty-four hours.</desc>",
              [](std::string_view text, unsigned char byte) -> std::optional<std::size_t> {
                const auto at = text.find(static_cast<char>(byte));
                return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
              });
    return out;
  } catch (const std::exception& e) {
    return unexpected(render_error(e));
  }
}

}  // namespace rudivedava::analytics
