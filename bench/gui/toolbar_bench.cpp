// The toolbar at 1440 wide with a warning in its middle and a recording
// running: its width fitting, the view made anew, laid out, recorded
// through the element tree and replayed with QPainter into a 1440×45 image.
// The reference is QPainter drawing the same buttons (rounded boxes), texts
// and icon glyphs at the places the bar puts them, from runs shaped once
// beforehand.

#include <benchmark/benchmark.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>

#include "common/paired.hpp"
#include "shaped.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/qt_renderer.hpp"
#include "gui/runtime/display_list.hpp"
#include "gui/toolbar/toolbar_view.hpp"

namespace rdv_gui_bench {
rudivedava::gui::platform::qt::Shell* shell();
}

using namespace rudivedava;
using namespace rudivedava::gui;
using namespace std::chrono_literals;

namespace {

constexpr float kWidth = 1440, kHeight = 45;

toolbar::Model busy_bar() {
  toolbar::Model m;
  m.window_width = kWidth;
  m.now = m.animation_start = Instant{100s};
  m.wall_ms = 1'800'000'000'000;
  m.camera = toolbar::Camera{.id = "sim:0", .summary = "Simulator · Sim Camera"};
  m.camera->output = SourceDisplayText{SourceDisplayText::Tag::plain, "/home/me/Movies/sim-0.mkv"};
  m.camera->since_ms = m.wall_ms - 754'000;
  m.camera->until_ms = static_cast<std::int64_t>(m.wall_ms + 3'599'200);
  m.preview = "~/Pictures/sim-0/sim-0-0001.png";
  m.history.undo = "Set Gain to 4";
  m.toast = toolbar::Toast{Notice{"Saved 3 of 10 · storage full", std::string("/home/me/Pictures/run"), m.now,
                                  notice::Level::warning}};
  return m;
}

struct Direct {
  platform::TextShaper& shaper;
  platform::qt::HarfBuzzShaper& harfbuzz;
  platform::qt::RawFonts& fonts;
  struct Item {
    QRectF box;  // a button's; empty for a text alone
    QList<QGlyphRun> runs;
    QPointF at;
  };
  std::vector<Item> items;

  QList<QGlyphRun> runs(const std::string& text, platform::Font font) {
    return rdv_gui_bench::shaped_runs(shaper, harfbuzz, fonts, text, font);
  }

  // A button: its icon glyph, then its words, in a rounded box.
  void button(float& x, float width, const char* glyph, std::string words, float size = 13) {
    const QRectF box(x, 7, width, 30);
    items.push_back({box, runs(glyph, {platform::FontFamily::icons, 14}), QPointF(x + 12, 27)});
    if (!words.empty()) items.push_back({{}, runs(words, {platform::FontFamily::sans, size}), QPointF(x + 33, 27)});
    x += width + 8;
  }

  Direct(platform::TextShaper& s, platform::qt::HarfBuzzShaper& h, platform::qt::RawFonts& f)
      : shaper(s), harfbuzz(h), fonts(f) {
    float x = 12;
    button(x, 96, "\uE184", "Saved");
    button(x, 130, "\uE464", "Capture All");
    button(x, 80, "\uE46C", "Stop");
    items.push_back({QRectF(x, 13, 104, 18), runs("59:59 left", {platform::FontFamily::monospace, 12}), QPointF(x + 8, 27)});
    x += 112;
    button(x, 220, "\uE24A", "Saves to ~/Pictures/sim-0", 12);
    x += 10;
    items.push_back({{}, runs("\uE4E0", {platform::FontFamily::icons, 13}), QPointF(x, 27)});
    items.push_back({{}, runs("Saved 3 of 10 · storage full", {platform::FontFamily::sans, 12}), QPointF(x + 19, 27)});
    button(x += 240, 56, "", "Details", 12);
    x = kWidth - 12 - 390;
    button(x, 40, "", "Undo", 12);
    button(x, 40, "", "Redo", 12);
    button(x, 28, "\uE6A2", "");
    button(x, 108, "\uE434", "Resources");
    button(x, 76, "", "Analytics");
    button(x, 80, "\uE000", "Activity");
  }

  void draw(QImage& image) const {
    image.fill(QColor(0xF5, 0xF5, 0xF7));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRectF(0, 0, kWidth, 1), QColor(0xE5, 0xE5, 0xE9));
    for (const Item& i : items) {
      if (!i.box.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xEC, 0xEC, 0xEF));
        painter.drawRoundedRect(i.box, 8, 8);
      }
      painter.setPen(QColor(0x1D, 0x1D, 0x1F));
      for (const auto& g : i.runs) painter.drawGlyphRun(i.at, g);
    }
  }
};

void BM_ToolbarFitRebuildDraw_vs_DirectDraw(benchmark::State& state) {
  auto& shaper = rdv_gui_bench::shell()->shaper();
  auto& harfbuzz = static_cast<platform::qt::HarfBuzzShaper&>(shaper);
  platform::qt::RawFonts fonts;
  platform::qt::RoundedFills rounded;  // kept from frame to frame, as the window keeps them
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  const Palette& palette = Palette::from(ctx.theme);
  ui::Tree tree;
  QImage image(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32_Premultiplied);
  const Direct direct(shaper, harfbuzz, fonts);
  toolbar::Model model = busy_bar();
  // The tree's state (shaped texts) carries over from pass to pass, as in the window.
  {
    auto first = toolbar::view(model, palette);
    ui::layout_root(*first, tree, {kWidth, kHeight}, ctx);
  }
  std::uint64_t tick = 0;
  rdv_bench::paired(
      state, [&] { direct.draw(image); },
      [&] {
        // A redraw tick: the timer moves on a second.
        model.wall_ms += 1000 * (++tick % 2);
        auto v = toolbar::view(model, palette);
        const ui::Node node = ui::layout_root(*v, tree, {kWidth, kHeight}, ctx);
        gui::runtime::Recorder recorder;
        ctx.viewport = Rect{0, 0, kWidth, kHeight};
        v->draw(tree, node, ctx, recorder);
        const auto list = recorder.take();
        image.fill(Qt::white);
        QPainter painter(&image);
        platform::qt::PainterRenderer renderer(painter, harfbuzz, fonts, 1, nullptr, nullptr, &rounded);
        gui::runtime::replay(list, renderer);
      });
}
BENCHMARK(BM_ToolbarFitRebuildDraw_vs_DirectDraw)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
