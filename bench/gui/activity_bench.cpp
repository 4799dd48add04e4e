// The activity panel over a session of 10,000 log lines and 200 command
// rows, as a redraw makes it: the rows worked out from the snapshot, the
// panel's view made anew, laid out in a 1280-wide window, recorded through
// the element tree (culled to the panel) and replayed with QPainter into a
// 1280×171 image.
// The reference is QPainter drawing the rows that are visible directly:
// each row's time and text, shaped once beforehand, and its mark.

#include <benchmark/benchmark.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <fmt/format.h>

#include "common/paired.hpp"
#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/layout/layout_view.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/qt_renderer.hpp"
#include "gui/runtime/display_list.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "session_protocol/command.hpp"
#include "shaped.hpp"

namespace rdv_gui_bench {
rudivedava::gui::platform::qt::Shell* shell();
}

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

constexpr float kWidth = 1280, kHeight = 171;

session::SessionSnapshot session_of(std::size_t logs, std::size_t commands) {
  session::SessionSnapshot s;
  constexpr std::int64_t start = 1'798'535'645'000;  // 2026-12-29
  std::vector<session::log::LogEntry> lines;
  lines.reserve(logs);
  static constexpr const char* kLevels[] = {"info", "info", "info", "warn", "error"};
  for (std::size_t i = 0; i < logs; ++i)
    lines.push_back({{start + static_cast<std::int64_t>(i) * 26'000, 3600}, kLevels[i % 5],
                     fmt::format("sim:{} frame {} delivered after {} resends", i % 4, i, i % 7)});
  s.logs = session::log::LogList(std::move(lines));
  for (std::size_t i = 0; i < commands; ++i) {
    session::activity::SessionActivity a;
    a.id = i + 1;
    a.actor = i % 3 == 0 ? session::SessionActor{"cli:5120", "CLI 5120", session::ActorKind::human}
                         : session::SessionActor{"desktop:4182", "Desktop 4182", session::ActorKind::human};
    a.operation = i % 2 ? session::op_of<session::Set> : session::op_of<session::Capture>;
    a.label = i % 2 ? fmt::format("Set ExposureTime to {} on sim:{}", 1000 + i, i % 4) : "Capture 3 frames";
    a.camera = fmt::format("sim:{}", i % 4);
    a.state = i % 11 == 0 ? session::activity::ActivityState::failed : session::activity::ActivityState::succeeded;
    a.submitted_at_ms = static_cast<std::uint64_t>(start) + i * 1'300'000;
    a.finished_at_ms = a.submitted_at_ms + 300;
    if (a.state == session::activity::ActivityState::failed) a.detail = "the camera refused the value";
    s.activity.push_back(std::move(a));
  }
  return s;
}

struct Fixture {
  platform::TextShaper& shaper = rdv_gui_bench::shell()->shaper();
  platform::qt::HarfBuzzShaper& harfbuzz = static_cast<platform::qt::HarfBuzzShaper&>(shaper);
  platform::qt::RawFonts fonts;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::Node node;
  QImage image{static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32_Premultiplied};
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The reference: the header and the visible rows drawn straight with
// QPainter, each a time, a mark and a message shaped once.
struct Direct {
  struct Row {
    QList<QGlyphRun> time, text;
  };
  QList<QGlyphRun> title;
  std::vector<Row> rows;
  static constexpr float kPitch = 17.3f;  // a row and the gap to the next, as the panel lays it out

  QList<QGlyphRun> runs(Fixture& f, const std::string& text, platform::FontFamily family, float size) {
    return rdv_gui_bench::shaped_runs(f.shaper, f.harfbuzz, f.fonts, text, platform::Font{family, size});
  }

  Direct(Fixture& f, const session::SessionSnapshot& s) {
    title = runs(f, "Activity", platform::FontFamily::sans, 13);
    const auto visible = static_cast<std::size_t>((kHeight - 50) / kPitch) + 1;
    for (std::size_t i = 0; i < visible; ++i)
      rows.push_back({runs(f, "10:14:05", platform::FontFamily::monospace, 11),
                      runs(f, s.logs.entries()[i].message, platform::FontFamily::monospace, 11)});
  }

  void draw(QImage& image) const {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(QColor(220, 220, 224));
    painter.drawLine(QPointF(0, 0.5), QPointF(kWidth, 0.5));
    painter.setPen(Qt::black);
    for (const auto& g : title) painter.drawGlyphRun(QPointF(18, 26), g);
    painter.setBrush(QColor(0, 110, 230));
    painter.drawRoundedRect(QRectF(kWidth - 110, 10, 72, 26), 2, 2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const float y = 48 + static_cast<float>(i) * kPitch;
      painter.setPen(QColor(110, 110, 115));
      for (const auto& g : rows[i].time) painter.drawGlyphRun(QPointF(18, y + 11), g);
      painter.setPen(Qt::black);
      painter.drawEllipse(QRectF(110, y + 2, 10, 10));
      for (const auto& g : rows[i].text) painter.drawGlyphRun(QPointF(127, y + 11), g);
    }
  }
};

void BM_ActivityPanelRebuildLayoutDraw_vs_DirectDraw(benchmark::State& state) {
  auto& f = fixture();
  const auto s = session_of(10'000, 200);
  const Direct direct(f, s);
  const features::activity_log::Own own{"desktop:4182", nullptr};
  const Palette& palette = Palette::from(f.ctx.theme);
  // As the window keeps them while the session's lists stay the same.
  const auto keys = std::make_shared<const std::vector<std::uint64_t>>(features::activity_log::line_keys(s.logs));
  const auto commands = std::make_shared<const std::vector<session::activity::SessionActivity>>(s.activity);
  rdv_bench::paired(
      state, [&] { direct.draw(f.image); },
      [&] {
        const auto m = features::layout::activity_model(s.logs, keys, commands, {{"sim:0", "Pattern S/N SIM0"}}, own,
                                                        std::nullopt);
        auto v = features::layout::activity_panel(m, palette);
        f.node = ui::layout_root(*v, f.tree, {kWidth, kHeight}, f.ctx);
        rdv_gui_bench::paint_through_tree(*v, f.tree, f.node, f.ctx, Rect{0, 0, kWidth, kHeight}, f.image, f.harfbuzz,
                                          f.fonts);
      });
}
BENCHMARK(BM_ActivityPanelRebuildLayoutDraw_vs_DirectDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
