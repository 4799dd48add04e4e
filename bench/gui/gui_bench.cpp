// A feature list of 2,000 rows (a box and a label each) through the widget
// toolkit: rebuilding the elements after one changed value, diffing them
// against the kept states and laying them out; then drawing the laid-out
// tree into a 1920×1080 image. The reference is QPainter drawing the same
// labels and boxes directly, with no widget tree. The tree should never cost
// more than the pixels.

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/renderer.hpp"
#include "gui/ui/widgets.hpp"

using namespace rudivedava::gui;

namespace {

constexpr int kRows = 2000;
using Msg = int;

struct Fixture {
  platform::qt::HarfBuzzShaper shaper{platform::qt::FontFiles::bundled()};
  platform::qt::RawFonts fonts;
  ui::Context ctx{shaper, style::themes()[0]};
  ui::Tree tree;
  ui::Node node;
  QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};
};

std::string label(int row, int changed) {
  return fmt::format("Feature{} = {}", row, row == changed % kRows ? changed : row * 3);
}

ui::Element<Msg> view(int changed) {
  auto list = ui::column<Msg>();
  list->spacing = 2;
  for (int i = 0; i < kRows; ++i) {
    auto line = ui::row<Msg>();
    line->spacing = 6;
    auto box = std::make_unique<ui::Container<Msg>>(
        std::make_unique<ui::Space<Msg>>(ui::Length::fixed(12), ui::Length::fixed(12)));
    box->background = Color{0.2f, 0.4f, 0.8f, 1};
    line->push(std::move(box));
    line->push(std::make_unique<ui::Text<Msg>>(label(i, changed), platform::Font{},
                                               [](const Palette& p) { return p.text; }));
    list->push(std::move(line));
  }
  return list;
}

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TreeRebuildDiffLayout(benchmark::State& state) {
  auto& f = fixture();
  int changed = 0;
  auto first = view(changed);
  ui::diff(f.tree, *first);
  f.node = first->layout(f.tree, {{0, 0}, {1920, 1e9f}}, f.ctx);
  for (auto _ : state) {
    auto v = view(++changed);
    ui::diff(f.tree, *v);
    f.node = v->layout(f.tree, {{0, 0}, {1920, 1e9f}}, f.ctx);
    benchmark::DoNotOptimize(f.node.bounds);
  }
}
BENCHMARK(BM_TreeRebuildDiffLayout)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

void BM_TreeDraw(benchmark::State& state) {
  auto& f = fixture();
  auto v = view(0);
  ui::diff(f.tree, *v);
  f.node = v->layout(f.tree, {{0, 0}, {1920, 1e9f}}, f.ctx);
  for (auto _ : state) {
    f.image.fill(Qt::white);
    QPainter painter(&f.image);
    platform::qt::PainterRenderer renderer(painter, f.shaper, f.fonts, 1);
    v->draw(f.tree, f.node, f.ctx, renderer);
  }
}
BENCHMARK(BM_TreeDraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

void BM_DirectDraw(benchmark::State& state) {
  auto& f = fixture();
  std::vector<QString> labels;
  for (int i = 0; i < kRows; ++i) labels.push_back(QString::fromStdString(label(i, 0)));
  QFont font("Noto Sans");
  font.setPixelSize(13);
  for (auto _ : state) {
    f.image.fill(Qt::white);
    QPainter painter(&f.image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < kRows; ++i) {
      const float y = static_cast<float>(i) * 19;
      painter.fillRect(QRectF(0, y + 2.5, 12, 12), QColor::fromRgbF(0.2f, 0.4f, 0.8f));
      painter.drawText(QPointF(18, y + 13), labels[static_cast<std::size_t>(i)]);
    }
  }
}
BENCHMARK(BM_DirectDraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("drawing 2,000 rows through the tree / QPainter directly", "BM_TreeDraw/repeats:5/real_time",
                "BM_DirectDraw/repeats:5/real_time", "target <= 1.5");
  r.print_ratio("rebuild + diff + layout of 2,000 rows / QPainter drawing them directly",
                "BM_TreeRebuildDiffLayout/repeats:5/real_time", "BM_DirectDraw/repeats:5/real_time", "target <= 1.0");
  benchmark::Shutdown();
  return 0;
}
