// The analytics sheet's three charts of a day's snapshot (86,400 one-second
// rows of 4 cameras, bucketed as the store does to one point a minute) as
// the sheet draws them: SVG written and rasterised by QtSvg at 1004 pixels
// wide, against QPainter drawing the same polylines, ticks and texts
// straight into pictures of that size. Target: at most twice the reference.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdlib>

#include "common/ratio_reporter.hpp"
#include "analytics/format.hpp"
#include "gui/analytics/chart.hpp"
#include "gui/platform/qt/qt.hpp"

namespace {

using namespace rudivedava;
namespace an = rudivedava::analytics;
namespace chart = gui::analytics::chart;

constexpr std::uint64_t kDayMs = 86'400'000;
// A whole minute, 60,000 ms, would give 1,441 samples, since both ends of the day count. With the
// extra millisecond the step is 60,001 ms, the last sample falls at 86,341,439 ms, and there are
// 1,440.
constexpr std::uint64_t kBucketMs = kDayMs / 1440 + 1;  // the store's bucket over a day
constexpr std::uint32_t kWidth = 1004;

const an::AnalyticsSnapshot& day() {
  // Built on the first call and shared from then on. The benchmarks call this ahead of their
  // timing loops, so making the points is never timed.
  static const an::AnalyticsSnapshot s = [] {
    an::AnalyticsSnapshot out;
    out.started_at_ms = 1'700'000'000'000;
    out.collected_at_ms = out.started_at_ms + kDayMs;
    for (std::uint64_t t = 0; t <= kDayMs; t += kBucketMs) {
      an::AnalyticsPoint p;
      p.timestamp_ms = out.started_at_ms + t;
      // Hours since the start. The rate swings between 114 and 122 fps with a period of about 6.3
      // hours, and losses of 1.5 % fill the first six minutes of every seven hours.
      const double phase = static_cast<double>(t) / 3'600'000.0;
      p.fps = 4 * (29.5 + std::sin(phase));
      p.bytes_per_second = p.fps * 1'228'800;
      p.lost_percent = std::fmod(phase, 7.0) < 0.1 ? 1.5 : 0;
      p.lost = p.lost_percent > 0 ? 40 : 0;
      out.points.push_back(p);
    }
    for (int c = 0; c < 4; ++c)
      out.cameras.push_back({.id = "sim:" + std::to_string(c), .name = "Camera " + std::to_string(c)});
    return out;
  }();
  return s;
}

// The layout is worked out for 1100 and its chart width then replaced, so that the SVG is written
// at the same width as the pictures it is compared with.
chart::Layout wide_charts() {
  chart::Layout l = chart::layout(1100, false, false);
  l.chart_width = kWidth;
  return l;
}

void BM_AnalyticsCharts_SvgThroughQtSvg(benchmark::State& state) {
  const auto& s = day();
  const chart::Layout l = wide_charts();
  for (auto _ : state) {
    auto pictures = chart::render(s, l);
    for (const auto& svg : *pictures) {
      auto image = gui::platform::qt::rasterise_svg(svg, kWidth, chart::kChartHeight);
      benchmark::DoNotOptimize(image);
    }
  }
}
BENCHMARK(BM_AnalyticsCharts_SvgThroughQtSvg)->Unit(benchmark::kMillisecond);

// The SVG writing alone, to tell it from the rasterising.
void BM_AnalyticsCharts_SvgWritingOnly(benchmark::State& state) {
  const auto& s = day();
  const chart::Layout l = wide_charts();
  for (auto _ : state) benchmark::DoNotOptimize(chart::render(s, l));
}
BENCHMARK(BM_AnalyticsCharts_SvgWritingOnly)->Unit(benchmark::kMillisecond);

// The alpha is truncated to a whole number: 0.5 gives 127 and 0.1 gives 25.
QColor colour(an::Rgb c, double opacity = 1) { return QColor(c.r, c.g, c.b, static_cast<int>(opacity * 255)); }

// The same chart drawn with QPainter: background, header texts, four grid
// lines with labels, five x ticks with labels, axes, area, line and marker.
void paint_chart(QImage& image, const an::AnalyticsSnapshot& s, int which, const chart::Style& st) {
  const double w = kWidth, h = chart::kChartHeight, header = 60;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A QImage made from a size alone starts with undefined pixels, so the whole picture is filled
  // before anything else is drawn.
  p.fillRect(image.rect(), colour(st.background));
  QFont title("DejaVu Sans");
  title.setPixelSize(20);
  QFont small("DejaVu Sans");
  small.setPixelSize(15);
  p.setFont(title);
  p.setPen(colour(st.text));
  p.drawText(QPointF(14, 34), QString::fromUtf8(std::string(chart::kTitles[static_cast<std::size_t>(which)]).c_str()));
  // The header's figures are literal texts, the same on all three charts, so no averaging is timed
  // here.
  p.drawText(QPointF(w - 120, 34), QStringLiteral("119.5 fps"));
  p.setFont(small);
  p.setPen(colour(st.secondary));
  p.drawText(QPointF(14, header - 8), QStringLiteral("Average 118.0 · peak 122.0"));
  // The plot area: x runs from 52 to 992, and y from 72 down to 54 pixels above the bottom edge,
  // which leaves room for the tick labels and the axis title.
  const double x0 = 12 + 40, x1 = w - 12, y0 = header + 12, y1 = h - 12 - 42;
  std::vector<double> values;
  values.reserve(s.points.size());
  // Starting at 1 keeps the scale above zero when every value is 0, as the division by it further
  // down needs.
  double top = 1;
  for (const auto& pt : s.points) {
    const double v = which == 0 ? pt.fps : which == 1 ? pt.bytes_per_second / 1'048'576.0 : pt.lost_percent;
    values.push_back(v);
    if (std::isfinite(v)) top = std::max(top, v);
  }
  // Headroom above the peak: a rate peaking at 122 gets a scale of about 144, so the line reaches
  // roughly 85 % of the height.
  top *= 1.18;
  // Counted from the bottom: i = 0 lies on the x axis with the label for 0, i = 3 on the top edge
  // with the full scale. The pen is set twice a turn because drawText takes its colour from the
  // pen too.
  for (int i = 0; i < 4; ++i) {
    const double y = y1 - (y1 - y0) * i / 3;
    p.setPen(QPen(colour(st.grid, 0.2), 1));
    p.drawLine(QPointF(x0, y), QPointF(x1, y));
    p.setPen(colour(st.secondary));
    p.drawText(QPointF(14, y + 5), QString::fromStdString(an::format_axis_number(top * i / 3)));
  }
  // Seconds, the unit of the ticks and of each point's time. The five ticks fall at 0, 21,600,
  // 43,200, 64,800 and 86,400 s.
  const double span = static_cast<double>(kDayMs) / 1000;
  for (int i = 0; i < 5; ++i) {
    const double x = x0 + (x1 - x0) * i / 4;
    p.setPen(QPen(colour(st.grid, 0.5), 1));
    p.drawLine(QPointF(x, y1), QPointF(x, y1 + 4));
    p.setPen(colour(st.secondary));
    p.drawText(QPointF(x - 20, y1 + 20), QString::fromStdString(an::format_elapsed(span * i / 4)));
  }
  p.drawText(QPointF((x0 + x1) / 2 - 40, y1 + 38), QStringLiteral("Elapsed time"));
  p.setPen(QPen(colour(st.grid, 0.5), 1));
  p.drawLine(QPointF(x0, y0), QPointF(x0, y1));
  p.drawLine(QPointF(x0, y1), QPointF(x1, y1));
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(values.size()));
  // Needs at least one point, as do the uses of the line's ends below.
  const double first = static_cast<double>(s.points.front().timestamp_ms);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double t = (static_cast<double>(s.points[i].timestamp_ms) - first) / 1000;
    // Placed by time, not by index: the last point, at 86,341 s, lands at x = 991.4, just short of
    // the axis end.
    line << QPointF(x0 + (x1 - x0) * t / span, y1 - (y1 - y0) * std::clamp(values[i] / top, 0.0, 1.0));
  }
  const an::Rgb series = which == 0 ? st.rate : which == 1 ? st.throughput : st.missed;
  // A copy, closed down to the x axis for the fill. The line itself stays open, or its stroke
  // would run along the sides and the axis as well.
  QPolygonF area = line;
  area << QPointF(line.back().x(), y1) << QPointF(line.front().x(), y1);
  p.setPen(Qt::NoPen);
  p.setBrush(colour(series, 0.1));
  p.drawPolygon(area);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour(series), 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p.drawPolyline(line);
  p.setPen(Qt::NoPen);
  // A disc of the background colour under a smaller one leaves a ring two pixels wide that sets
  // the marker off from the line.
  p.setBrush(colour(st.background));
  p.drawEllipse(line.back(), 6, 6);
  p.setBrush(colour(series));
  p.drawEllipse(line.back(), 4, 4);
}

void BM_AnalyticsCharts_QPainterReference(benchmark::State& state) {
  const auto& s = day();
  const chart::Layout l = wide_charts();
  for (auto _ : state) {
    for (int which = 0; which < 3; ++which) {
      // Made anew for each chart inside the timed loop, so the reference pays for its pictures'
      // memory too.
      QImage image(static_cast<int>(kWidth), static_cast<int>(chart::kChartHeight),
                   QImage::Format_RGBA8888_Premultiplied);
      paint_chart(image, s, which, l.style);
      benchmark::DoNotOptimize(image);
    }
  }
}
BENCHMARK(BM_AnalyticsCharts_QPainterReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Fonts need the application; no window opens.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt picks its platform when the application is constructed, so the variable has to be set by
  // then. A value already in the environment is kept.
  QGuiApplication app(argc, argv);
  gui::platform::qt::register_svg_fonts(gui::platform::qt::FontFiles::bundled());
  auto& r = rdv_bench::run_all(argc, argv);
  // The benchmarks are named here as strings, so renaming one means changing it here too.
  r.print_ratio("a day's snapshot as three charts through QtSvg / QPainter drawing the same into pictures",
                "BM_AnalyticsCharts_SvgThroughQtSvg", "BM_AnalyticsCharts_QPainterReference", "target <= 2");
  r.print_ratio("the charts' SVG written alone / QPainter drawing the same into pictures",
                "BM_AnalyticsCharts_SvgWritingOnly", "BM_AnalyticsCharts_QPainterReference", "for reference");
  // This benchmark is registered in analytics_frames_bench.cpp. The suffix comes from its
  // Iterations(24) and UseRealTime(), so changing either there changes the name needed here.
  r.print_measured_ratio("interface-thread time per frame, analytics sheet open and reloading / closed",
                         "BM_FramesAnalyticsSheetReloading_vs_Closed/iterations:24/real_time", "target <= 1.05");
  benchmark::Shutdown();
  return 0;
}
