// The Features column over a camera of 5,000 features with long names and
// help texts, every category expanded ("Expand all": 80 rows each, and once
// more with every row listed), and over 2,000 features every one listed,
// after one changed value:
// - index + rebuild + diff + layout: the index checked against the new
//   feature list (its fingerprint), the column's view made anew and laid out
//   in a 1920×1080 window;
// - drawing: the column recorded through the element tree (culled to the
//   window) and replayed with QPainter into a 1920×1080 image.
// The reference is QPainter drawing the same visible rows directly: each
// row's label, its value box and the value and range texts, shaped once
// beforehand. Building the index itself (once per camera and feature list)
// is timed on its own.

#include <benchmark/benchmark.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <fmt/format.h>
#include <utility>

#include "common/paired.hpp"
#include "shaped.hpp"
#include "inspector.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/qt_renderer.hpp"
#include "gui/runtime/display_list.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rdv_gui_bench {
rudivedava::gui::platform::qt::Shell* shell();
}

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

using rdv_gui_bench::inspector::Column;
using rdv_gui_bench::inspector::features;
using rdv_gui_bench::inspector::kKind;

struct Fixture {
  platform::TextShaper& shaper = rdv_gui_bench::shell()->shaper();
  platform::qt::HarfBuzzShaper& harfbuzz = static_cast<platform::qt::HarfBuzzShaper&>(shaper);
  platform::qt::RawFonts fonts;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::Node node;
  QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};
};

// The reference: the visible rows drawn straight with QPainter, each a
// label, a value box with its text, and a range caption, shaped once.
struct Direct {
  struct Row {
    QList<QGlyphRun> label, value, caption;
  };
  std::vector<Row> rows;
  static constexpr float kPitch = 50;  // a row with its caption, as the column lays it out

  QList<QGlyphRun> runs(Fixture& f, const std::string& text, float size) {
    return rdv_gui_bench::shaped_runs(f.shaper, f.harfbuzz, f.fonts, text, platform::Font{platform::FontFamily::sans, size});
  }

  Direct(Fixture& f, const Column& c) {
    const auto visible = static_cast<std::size_t>(1080 / kPitch) + 1;
    for (std::size_t i = 0; i < visible; ++i)
      rows.push_back({runs(f, c.index.labels[i], 13), runs(f, fmt::format("{}", i), 12), runs(f, "0 – 1,000,000 ms", 11)});
  }

  void draw(QImage& image) const {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::black);
    const float x = 1920 - 284 + 18;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const float y = static_cast<float>(i) * kPitch;
      for (const auto& g : rows[i].label) painter.drawGlyphRun(QPointF(x, y + 16), g);
      painter.setPen(QPen(QColor(200, 200, 205), 1));
      painter.setBrush(QColor(250, 250, 252));
      painter.drawRoundedRect(QRectF(x + 110, y + 2, 136, 24), 5, 5);
      painter.setPen(Qt::black);
      for (const auto& g : rows[i].value) painter.drawGlyphRun(QPointF(x + 118, y + 18), g);
      for (const auto& g : rows[i].caption) painter.drawGlyphRun(QPointF(x, y + 40), g);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FeatureIndexBuild_5000(benchmark::State& state) {
  const auto list = features(0);
  for (auto _ : state) {
    auto index = features::features_column::FeatureIndex::build(list, kKind);
    benchmark::DoNotOptimize(index.groups);
  }
}
BENCHMARK(BM_FeatureIndexBuild_5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// After one changed value (of the feature at `at`): the index checked
// against the new list, the column's view made anew and laid out, against
// the reference's drawing.
void index_rebuild_layout(benchmark::State& state, Column& c, std::size_t at = 10) {
  auto& f = fixture();
  const Direct direct(f, c);
  int changed = 0;
  auto first = c.view(c.list);
  f.node = ui::layout_root(*first, f.tree, {1920, 1080}, f.ctx);
  rdv_bench::paired_prepared(
      state, [&] { direct.draw(f.image); }, [&] { return features(++changed, at, c.count); },
      [&](std::vector<genicam::FeatureInfo> next) {
        if (!c.index.fits(next, kKind)) c.index = features::features_column::FeatureIndex::build(next, kKind);
        // The list before belongs to the session's previous snapshot: it is
        // released with the view, after the clock.
        auto before = std::exchange(c.list, std::move(next));
        auto v = c.view(c.list);
        f.node = ui::layout_root(*v, f.tree, {1920, 1080}, f.ctx);
        benchmark::DoNotOptimize(f.node.bounds);
        return std::pair{std::move(v), std::move(before)};
      });
  f.tree = {};  // the next case starts from a window of its own
}

void BM_FeaturesIndexRebuildLayout_vs_DirectDraw(benchmark::State& state) {
  Column c;
  c.full = state.range(0) != 0;
  index_rebuild_layout(state, c);
}
// 0: "Expand all", each category at its first 80 rows; 1: every row listed.
BENCHMARK(BM_FeaturesIndexRebuildLayout_vs_DirectDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The window's own column over 2,000 features, every one listed: the long
// list of 2,000 rows as the window builds it, the value changed in the
// first row in view.
void BM_FeaturesColumn2000IndexRebuildLayout_vs_DirectDraw(benchmark::State& state) {
  Column c{.full = true, .count = 2000};
  index_rebuild_layout(state, c, c.index.groups.front().second.front());
}
BENCHMARK(BM_FeaturesColumn2000IndexRebuildLayout_vs_DirectDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FeaturesDraw_vs_DirectDraw(benchmark::State& state) {
  auto& f = fixture();
  Column c;
  const Direct direct(f, c);
  auto v = c.view(c.list);
  f.node = ui::layout_root(*v, f.tree, {1920, 1080}, f.ctx);
  rdv_bench::paired(
      state, [&] { direct.draw(f.image); },
      [&] {
        rdv_gui_bench::paint_through_tree(*v, f.tree, f.node, f.ctx, Rect{0, 0, 1920, 1080}, f.image, f.harfbuzz,
                                          f.fonts);
      });
}
BENCHMARK(BM_FeaturesDraw_vs_DirectDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
