// The assistant task sheet of a running task whose activity is at its
// bound (256 entries) with a 1 MiB task log open, as a redraw makes it: the
// sheet's view made anew from its state, laid out 720 wide and 900 high,
// recorded through the element tree (culled to the window) and replayed
// with QPainter into a 720×900 image.
// The reference is QPainter drawing the rows that show directly: the
// visible activity rows and log lines, each shaped once beforehand.

#include <benchmark/benchmark.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <fmt/format.h>

#include "common/paired.hpp"
#include "gui/features/assistant/tasks_view/task_sheet.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "shaped.hpp"

namespace rdv_gui_bench {
rudivedava::gui::platform::qt::Shell* shell();
}

using namespace rudivedava;
using namespace rudivedava::gui;
namespace tasks = rudivedava::gui::features::assistant::tasks;

namespace {

constexpr float kWidth = 720, kHeight = 900;
constexpr std::uint64_t kStart = 1'792'344'960'000;

tasks::State running_task() {
  tasks::State s;
  s.scene_running = true;
  s.mode = tasks::TaskMode::RunOnItsOwn;
  s.goal = "Balance the exposure, then take a photo to verify the result.";
  s.cameras = {"sim:0"};
  s.status.run_id = "r-20261018-143200-abcd";
  s.status.phase = rudivedava::assistant::run::RunPhase::working;
  s.status.message = "Comparing the current frame with the previous exposure.";
  s.status.rounds = 12;
  s.status.elapsed_ms = 372'000;
  s.now_ms = kStart;
  for (std::size_t i = 0; i < tasks::kMaxActivity; ++i)
    s.activity.push_back({fmt::format("Changed ExposureTime from {} to {} µs after inspecting frame {}.", 5000 + i,
                                      5100 + i, i),
                          kStart - (tasks::kMaxActivity - i) * 1000, static_cast<std::uint32_t>(i % 3)});
  std::string log;
  for (std::size_t i = 0; log.size() < tasks::kLogTailBytes + 4096; ++i)
    log += fmt::format("{{\"at_ms\":{},\"kind\":\"observation\",\"round\":{},\"text\":\"mean brightness 0.{}\"}}\n",
                       kStart + i, i / 10, i % 100);
  s.log_text = std::make_shared<const std::string>(std::move(log));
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

// The reference: the activity rows that fit the 190-point list and the log
// lines that fit its 200-point block, each a clock and a text shaped once.
struct Direct {
  struct Row {
    QList<QGlyphRun> time, text;
  };
  std::vector<Row> activity;
  std::vector<QList<QGlyphRun>> log;

  QList<QGlyphRun> runs(Fixture& f, const std::string& text, platform::FontFamily family, float size) {
    return rdv_gui_bench::shaped_runs(f.shaper, f.harfbuzz, f.fonts, text, platform::Font{family, size});
  }

  Direct(Fixture& f, const tasks::State& s) {
    for (std::size_t i = 0; i < 12; ++i)
      activity.push_back({runs(f, tasks::clock_text(s, s.activity[i].at_ms), platform::FontFamily::sans, 11),
                          runs(f, s.activity[i].text, platform::FontFamily::sans, 12)});
    std::string_view text = *s.log_text;
    for (std::size_t i = 0; i < 13; ++i) {
      const auto end = text.find('\n');
      log.push_back(runs(f, std::string(text.substr(0, end)), platform::FontFamily::monospace, 12));
      text.remove_prefix(end + 1);
    }
  }

  void draw(QImage& image) const {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (std::size_t i = 0; i < activity.size(); ++i) {
      const float y = 300 + static_cast<float>(i) * 16;
      painter.setPen(QColor(110, 110, 115));
      for (const auto& g : activity[i].time) painter.drawGlyphRun(QPointF(20, y), g);
      painter.setPen(QColor(30, 140, 60));
      for (const auto& g : activity[i].text) painter.drawGlyphRun(QPointF(90, y), g);
    }
    painter.fillRect(QRectF(20, 560, 680, 200), QColor(245, 245, 247));
    painter.setPen(Qt::black);
    for (std::size_t i = 0; i < log.size(); ++i)
      for (const auto& g : log[i]) painter.drawGlyphRun(QPointF(28, 580 + static_cast<float>(i) * 15.6f), g);
  }
};

void BM_TaskSheetRebuildLayoutDraw_vs_DirectDraw(benchmark::State& state) {
  static Fixture f;
  const tasks::State s = running_task();
  const Direct direct(f, s);
  const Palette& palette = Palette::from(f.ctx.theme);
  rdv_bench::paired(
      state, [&] { direct.draw(f.image); },
      [&] {
        // Mapped into the window's message, as the window shows it.
        auto v = ui::map(tasks::sheet_view(s, palette, 0, kHeight), assistant_msg);
        f.node = ui::layout_root(*v, f.tree, {kWidth, kHeight}, f.ctx);
        rdv_gui_bench::paint_through_tree(*v, f.tree, f.node, f.ctx, Rect{0, 0, kWidth, kHeight}, f.image, f.harfbuzz,
                                          f.fonts);
      });
}
BENCHMARK(BM_TaskSheetRebuildLayoutDraw_vs_DirectDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
