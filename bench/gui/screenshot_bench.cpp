// The screenshot mode's costs. A sequence's frames written to disk: 60 window pictures of
// 1280 x 840 handed to the sink (two writers behind a queue of three, the
// interface thread never waiting, outcomes polled) against the same
// pictures written with write_png on two plain threads that split them.
// Frames per second is 60 / time; the ratio is ours over the reference's
// time, so frames per second of ours are 1 / ratio of the reference's.

#include <unistd.h>

#include <filesystem>
#include <thread>

#include <QBackingStore>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "attached.hpp"
#include "common/paired.hpp"
#include "fixtures/owner.hpp"
#include "loop_window.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/scene/video/png.hpp"
#include "gui/scene/video/sink.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

constexpr std::uint32_t kFrames = 60, kWidth = 1280, kHeight = 840;

// A window-like picture: flat panels, a gradient stage and some text-like
// noise, so compression has the work a real frame gives it.
Image window_picture(std::uint32_t seed) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = px->data() + (std::size_t{y} * kWidth + x) * 4;
      const bool panel = x < 280 || x > 1000;
      const std::uint8_t noise = ((x * 7 + y * 13 + seed) % 29 == 0) ? 90 : 0;
      p[0] = panel ? 240 - noise : static_cast<std::uint8_t>((x + seed) % 256);
      p[1] = panel ? 240 - noise : static_cast<std::uint8_t>(y % 256);
      p[2] = panel ? 244 - noise : 128;
      p[3] = 255;
    }
  return {kWidth, kHeight, std::move(px)};
}

struct Folder {
  std::filesystem::path path;
  Folder() {
    char tmpl[] = "/tmp/rdv-bench-shots-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

void BM_ScreenshotSequence_Sink_vs_TwoThreads(benchmark::State& state) {
  std::vector<Image> pictures;
  for (std::uint32_t i = 0; i < 4; ++i) pictures.push_back(window_picture(i * 37));
  Folder folder;
  const auto path = [&](const char* side, std::uint32_t i) {
    return folder.path / fmt::format("{}-{:04}.png", side, i);
  };
  rdv_bench::paired(
      state,
      [&] {
        std::thread a([&] {
          for (std::uint32_t i = 0; i < kFrames; i += 2) scene::write_png(pictures[i % 4], path("ref", i), true);
        });
        std::thread b([&] {
          for (std::uint32_t i = 1; i < kFrames; i += 2) scene::write_png(pictures[i % 4], path("ref", i), true);
        });
        a.join();
        b.join();
      },
      [&] {
        auto sink = scene::video::VideoSink::with_writers(2);
        std::uint32_t written = 0;
        std::optional<scene::video::Frame> waiting;
        for (std::uint32_t i = 0; i < kFrames;) {
          scene::video::Frame frame = waiting ? std::move(*waiting) : scene::video::Frame{pictures[i % 4], path("ours", i)};
          waiting.reset();
          const auto offered = sink->offer(frame);
          if (offered.error) state.SkipWithError(offered.error->c_str());
          if (offered.accepted) {
            ++i;
          } else {
            // The interface thread goes on with its work and offers again later.
            waiting = std::move(frame);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
          if (auto e = sink->drain(written)) state.SkipWithError(e->c_str());
        }
        const auto closed = sink->close(written);
        if (!std::holds_alternative<std::uint32_t>(closed) || std::get<std::uint32_t>(closed) != kFrames)
          state.SkipWithError("the sink did not write every frame");
      });
  state.counters["frames"] = kFrames;
}
BENCHMARK(BM_ScreenshotSequence_Sink_vs_TwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// Grabbing one painted workbench frame (the welcome view of a 1280 x 840
// window, offscreen Qt) as the screenshot driver does, against
// QScreen::grabWindow of a bare window of the same size read as an image
// and turned into what a grab of ours hands on: RGBA bytes. QScreen gives
// the store's own ARGB words (bytes B G R A), so without the conversion the
// reference would skip the one pass ours makes over the pixels; it is done
// in place, the cheapest way Qt offers.

namespace rdv_gui_bench {
rudivedava::gui::platform::qt::Shell* shell();
}

namespace {

class PaintedOnce final : public QWindow {
 public:
  PaintedOnce() : store_(new QBackingStore(this)) {
    setSurfaceType(QSurface::RasterSurface);
    resize(1280, 840);
  }
  ~PaintedOnce() override { delete store_; }
  bool painted = false;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Expose) {
      const QRect r(QPoint(0, 0), size());
      store_->resize(size());
      store_->beginPaint(r);
      {
        QPainter p(store_->paintDevice());
        p.fillRect(r, QColor::fromRgbF(0.96f, 0.96f, 0.97f));
      }
      store_->endPaint();
      store_->flush(r);
      painted = true;
      return true;
    }
    return QWindow::event(e);
  }

 private:
  QBackingStore* store_;
};

void BM_GrabWorkbenchFrame_vs_GrabWindow(benchmark::State& state) {
  auto& sh = *rdv_gui_bench::shell();
  const WindowId id = sh.open_window({.title = "grab", .size = {1280, 840}});
  rdv_bench::LoopWindow program(id);
  gui::runtime::Runtime loop(sh, program);
  const rdv_bench::Attached attached(sh, loop);
  loop.start();
  rdv_bench::until([&] { return loop.frame(id) && loop.pending_damage(id).empty() && sh.grab(id).has_value(); }, 5000);
  PaintedOnce bare;
  bare.show();
  rdv_bench::until([&] { return bare.painted; }, 5000);
  QScreen* screen = bare.screen();
  rdv_bench::paired(
      state,
      [&] {
        QImage image = screen->grabWindow(bare.winId()).toImage();
        image.convertTo(QImage::Format_RGBA8888_Premultiplied);
        benchmark::DoNotOptimize(image.constBits());
      },
      [&] {
        const auto picture = sh.grab(id);
        if (!picture || picture->width != 1280) state.SkipWithError("no painted frame");
        benchmark::DoNotOptimize(picture);
      });
  sh.close_window(id);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_GrabWorkbenchFrame_vs_GrabWindow)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
