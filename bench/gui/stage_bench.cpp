// The live picture from the session's feed to the screen, in one run: a
// 1920×1080 Mono8 and a 4000×3000 BayerRG8 frame, each new frame announced
// as the frame watcher announces it, made into the stage picture at fit
// zoom and drawn by the window's loop into a flushed 1280×840 window
// (offscreen Qt). The reference converts the same frame to the same target
// with frame::preview_rgba and draws it with one smoothly filtered QPainter
// drawImage, as the window draws its picture.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <thread>

#include "attached.hpp"
#include "common/paired.hpp"
#include "frame/convert.hpp"
#include "frame/pixel_format.hpp"
#include "gui/camera_view/refresh.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/workbench/stage/stage_view.hpp"
#include "gui/runtime/subscriptions/subscription.hpp"
#include "gui/toolkit/ui/widgets.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace rdv_gui_bench {
extern platform::qt::Shell* shell();
}

namespace {

constexpr Size kWindow{1280, 840};

types::Frame pattern(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::uint64_t id) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = format;
  f.frame_id = id;
  f.data.resize(std::size_t{w} * h);
  for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>((i * 7 + id) & 0xFF);
  return f;
}

// The stage of one window fed by a channel, as the frame watcher feeds it.
struct Feed final : gui::runtime::Program {
  const types::Frame* frame = nullptr;
  std::uint64_t tag = 0;
  std::uint64_t made = 0;
  camera_view::PictureState picture;
  camera_view::Zoom zoom;
  std::atomic<Channel*> channel{nullptr};

  Feed() { zoom.stage = kWindow; }
  Task update(Message m) override {
    if (unwrapped(m).is<msg::Stage>()) {
      if (camera_view::refresh(picture, *frame, ++tag, zoom, frame::Work{}) == camera_view::Refreshed::made) ++made;
    }
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    stage::Model m;
    m.connected = stage::Camera{"Bench camera", {.streams = true, .simulated = true}, true, tag, 30};
    m.selected = "bench";
    m.zoom = zoom;
    if (!picture.stage_frame) return stage::view(m, Palette::from(theme(0)), std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fill()));
    m.stage_frame = &*picture.stage_frame;
    return stage::camera_tile(m, Palette::from(theme(0)));
  }
  std::string title(WindowId) override { return "Stage"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, true, false); }
  std::vector<Subscription> subscriptions() override {
    return {channel_stream("bench-feed", 0, [this](const std::shared_ptr<Channel>& c, std::stop_token stop) {
      channel = c.get();
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    })};
  }
};

template <class Done>
void until(Done&& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void frame_to_screen(benchmark::State& state, std::uint32_t w, std::uint32_t h, std::uint32_t format) {
  auto& sh = *rdv_gui_bench::shell();
  Feed feed;
  const types::Frame frame = pattern(w, h, format, 1);
  feed.frame = &frame;
  gui::runtime::Runtime loop(sh, feed);
  const rdv_bench::Attached attached(sh, loop);
  const auto id = sh.open_window({.title = "stage", .size = kWindow});
  loop.start();
  until([&] { return feed.channel.load() != nullptr && loop.frame(id) && loop.pending_damage(id).empty(); });

  const auto target = camera_view::preview_target(w, h, format, feed.zoom, false);
  QImage screen(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height), QImage::Format_ARGB32_Premultiplied);
  rdv_bench::paired(
      state,
      [&] {
        frame::Work work;
        auto reduced = frame::downscale(frame, target.width, target.height, work);
        auto p = frame::preview_rgba(reduced ? *reduced : frame, target.width, target.height, work);
        const QImage img(p.rgba.data(), static_cast<int>(p.width), static_cast<int>(p.height),
                         static_cast<int>(p.width * 4), QImage::Format_RGBA8888_Premultiplied);
        QPainter painter(&screen);
        // The same filtering the window draws its picture with: a fitted
        // picture is scaled, and unfiltered scaling would shimmer.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const double scale = std::min(kWindow.width / w, kWindow.height / h);
        painter.drawImage(QRectF((kWindow.width - w * scale) / 2, (kWindow.height - h * scale) / 2, w * scale, h * scale),
                          img);
      },
      [&] {
        const auto before = feed.made;
        while (feed.channel.load()->try_send(msg::Stage{features::stage::FrameReady{}}) == Channel::Sent::full) QCoreApplication::processEvents();
        until([&] { return feed.made != before && loop.pending_damage(id).empty(); });
      });
  sh.close_window(id);
  QCoreApplication::processEvents();
}

void BM_FrameToScreen_Mono8_1920x1080(benchmark::State& state) {
  frame_to_screen(state, 1920, 1080, frame::pfnc::Mono8);
}
BENCHMARK(BM_FrameToScreen_Mono8_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FrameToScreen_BayerRG8_4000x3000(benchmark::State& state) {
  frame_to_screen(state, 4000, 3000, frame::pfnc::BayerRG8);
}
BENCHMARK(BM_FrameToScreen_BayerRG8_4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
