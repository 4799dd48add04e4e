// F10 in a workbench window (offscreen Qt) until the flushed frame shows the
// File menu open, against a bare raster window that paints, on the same
// key, a rectangle where the window repainted to show it with the same
// menu text in it (the bar's titles and File's items with their keys,
// shaped once by the window's shaper and drawn as glyph runs), and flushes
// it. The bar is closed again between runs, outside the clock.

#include <QBackingStore>
#include <QGlyphRun>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>
#include <benchmark/benchmark.h>

#include "attached.hpp"
#include "common/paired.hpp"
#include "gui/platform/qt/qt.hpp"
#include "loop_window.hpp"
#include "shaped.hpp"

#include <string>
#include <vector>

using namespace rudivedava;
using namespace rudivedava::gui;

namespace rdv_gui_bench {
rudivedava::gui::platform::qt::Shell* shell();
}

namespace {

// Text shaped once, and where its baseline starts.
struct PlacedText {
  QList<QGlyphRun> runs;
  QPointF at;
};

// The bar's titles along the top of `menu` and the File menu's items below
// the first, each with its key text at the right, as the window lays them.
std::vector<PlacedText> menu_text(const std::vector<gui::menus::Menu>& menus, QRect menu) {
  constexpr float kBar = 28, kItem = 26, kSeparator = 9, kWidth = 300, kTitleGap = 8, kBaseline = 17;
  auto& shaper = rdv_gui_bench::shell()->shaper();
  auto& harfbuzz = static_cast<platform::qt::HarfBuzzShaper&>(shaper);
  static platform::qt::RawFonts fonts;
  const auto runs = [&](const std::string& text, float size) {
    return rdv_gui_bench::shaped_runs(shaper, harfbuzz, fonts, text, platform::Font{platform::FontFamily::sans, size});
  };
  std::vector<PlacedText> out;
  float x = static_cast<float>(menu.x()) + 6;
  for (const gui::menus::Menu& m : menus) {
    const std::string title(m.title);
    out.push_back({runs(title, 13), QPointF(x, menu.y() + kBaseline)});
    x += shaper.shape(title, platform::Font{platform::FontFamily::sans, 13}).width + 2 * kTitleGap;
  }
  if (menus.empty()) return out;
  float y = static_cast<float>(menu.y()) + kBar + 4;
  for (const auto& item : menus.front().items) {
    if (!item) {
      y += kSeparator;
      continue;
    }
    out.push_back({runs(item->title, 13), QPointF(menu.x() + 29, y + kBaseline)});
    if (const std::string key = gui::menus::key_text(*item); !key.empty()) {
      const float width = shaper.shape(key, platform::Font{platform::FontFamily::sans, 12}).width;
      out.push_back({runs(key, 12), QPointF(menu.x() + kWidth - 9 - width, y + kBaseline)});
    }
    y += kItem;
  }
  return out;
}

// Paints the rectangle with the menu's text on F10 (and clears it on the
// next), straight into its backing store over that rectangle, and flushes
// it.
class BareMenu final : public QWindow {
 public:
  BareMenu(QSize size, QRect menu, std::vector<PlacedText> text)
      : store_(new QBackingStore(this)), menu_(menu), text_(std::move(text)) {
    setSurfaceType(QSurface::RasterSurface);
    resize(size);
  }
  ~BareMenu() override { delete store_; }
  int painted = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() != Qt::Key_F10) return;
    open_ = !open_;
    requestUpdate();
  }
  bool event(QEvent* e) override {
    if (e->type() != QEvent::UpdateRequest) return QWindow::event(e);
    store_->resize(size());
    store_->beginPaint(menu_);
    {
      QPainter p(store_->paintDevice());
      p.fillRect(menu_, open_ ? QColor(255, 255, 255) : QColor(245, 245, 247));
      if (open_) {
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(Qt::black);
        for (const PlacedText& t : text_) {
          for (const QGlyphRun& g : t.runs) p.drawGlyphRun(t.at, g);
        }
      }
    }
    store_->endPaint();
    store_->flush(menu_);
    ++painted;
    return true;
  }

 private:
  QBackingStore* store_;
  QRect menu_;
  std::vector<PlacedText> text_;
  bool open_ = false;
};

void press_f10(QWindow* window) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &release);
}

void BM_F10ToFileMenu_vs_BareRectangle(benchmark::State& state) {
  auto& sh = *rdv_gui_bench::shell();
  const QSize size(1280, 840);
  const WindowId id = sh.open_window({.title = "menus", .size = {1280, 840}});
  rdv_bench::LoopWindow program(id);
  rdv_bench::WindowHost::settle_discovery(program.w);
  const auto file_open = [&] { return program.w.menu_bar.active && program.w.menu_bar.expanded && program.w.menu_bar.menu == 0; };
  gui::runtime::Runtime loop(sh, program);
  const rdv_bench::Attached attached(sh, loop);
  loop.start();
  const auto settled = [&] { return loop.frame(id) && loop.pending_damage(id).empty(); };
  rdv_bench::until(settled);
  auto* window = static_cast<QWindow*>(sh.native_window(id));
  // The reference paints what opening File repaints: the region of the
  // window's paint that showed it.
  press_f10(window);
  rdv_bench::until([&] { return file_open() && settled(); });
  const auto shown = sh.last_painted(id);
  press_f10(window);
  rdv_bench::until([&] { return !program.w.menu_bar.active && settled(); });
  if (!shown) {
    state.SkipWithError("F10 painted nothing");
    sh.close_window(id);
    return;
  }
  const QRect shown_rect(static_cast<int>(shown->x), static_cast<int>(shown->y), static_cast<int>(shown->width),
                         static_cast<int>(shown->height));
  std::vector<gui::menus::Pending> awaited;
  BareMenu bare(size, shown_rect,
                menu_text(gui::menus::desktop_items(Inside::menus_window(program.w, awaited)), shown_rect));
  state.counters["painted_px"] = static_cast<double>(shown->width * shown->height);
  bare.show();
  rdv_bench::until([&] { return bare.isExposed(); });
  bool failed = false;
  rdv_bench::paired_prepared(
      state,
      [&] {
        const int before = bare.painted;
        press_f10(&bare);
        rdv_bench::until([&] { return bare.painted != before; });
      },
      [&] {
        if (program.w.menu_bar.active) {
          press_f10(window);
          rdv_bench::until([&] { return !program.w.menu_bar.active && settled(); });
        }
        return 0;
      },
      [&](int) {
        press_f10(window);
        rdv_bench::until([&] { return file_open() && settled(); });
        failed = failed || !file_open();
      });
  if (failed) state.SkipWithError("F10 did not open File");
  sh.close_window(id);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_F10ToFileMenu_vs_BareRectangle)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
