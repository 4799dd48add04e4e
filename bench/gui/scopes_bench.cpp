// The interface thread's work per frame of a streaming 20-megapixel Mono8
// camera (5472×3648) with the exposure and focus tools open, against the
// same with them closed. Both make the stage picture of the new frame at fit
// zoom; with the tools open the interface thread also decides what to
// measure, hands the frame to the measuring worker, takes the finished
// results into the focus track and builds the tools' view. The measuring
// itself runs on the worker, which the clock never waits for.
//
// A second figure times the same with the measurements made on the
// interface thread itself, which is what the worker avoids.

#include <benchmark/benchmark.h>

#include "common/paired.hpp"
#include "frame/pixel_format.hpp"
#include "gui/camera_view/refresh.hpp"
#include "gui/message/message.hpp"
#include "gui/scopes/sampler.hpp"
#include "gui/workbench/scopes/scopes_view.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

types::SharedFrame big_frame(std::uint64_t id) {
  types::Frame f;
  f.width = 5472;
  f.height = 3648;
  f.pixel_format = frame::pfnc::Mono8;
  f.frame_id = id;
  f.data.resize(std::size_t{f.width} * f.height);
  for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>((i * 13 + (i >> 11)) & 0xFF);
  return types::share(std::move(f));
}

struct Window {
  camera_view::PictureState picture;
  camera_view::Zoom zoom;
  std::uint64_t tag = 0;
  Window() { zoom.stage = {1280, 840}; }
  void picture_of(const types::Frame& f) { camera_view::refresh(picture, f, ++tag, zoom, frame::Work{}); }
};

struct Tools {
  scopes::Throttle throttle;
  scopes::FocusTrack track;
  std::optional<frame::Exposure> exposure;
  Tools() { throttle.exposure_open = throttle.focus_open = true; }
  void absorb(std::vector<scopes::Measured> done) {
    for (auto& m : done) {
      if (m.exposure_asked) exposure = m.exposure;
      if (m.sharpness) track.push(*m.sharpness);
    }
  }
  void view() {
    scopes::ToolsModel model;
    model.exposure = exposure;
    model.focus = &track;
    model.histogram_fade = model.focus_fade = 1;
    model.available = {1280, 840};
    auto element = scopes::exposure_tools(model);
    benchmark::DoNotOptimize(element);
  }
};

// Frames arrive 30 times a second: the stream's own clock, stepped per frame.
constexpr auto kFrameEvery = std::chrono::nanoseconds(33'333'333);

void BM_ToolsOpen_vs_Closed_20MP(benchmark::State& state) {
  const auto a = big_frame(1), b = big_frame(2);
  Window closed, open;
  Tools tools;
  scopes::MeasureWorker worker;
  std::uint64_t n = 0;
  Instant now{};
  rdv_bench::paired(
      state, [&] { closed.picture_of(++n % 2 ? *a : *b); },
      [&] {
        const auto& frame = n % 2 ? a : b;
        now += kFrameEvery;
        open.picture_of(*frame);
        if (auto ask = tools.throttle.note_frame(*frame, now, true)) worker.submit(frame, *ask);
        tools.absorb(worker.take());
        tools.view();
      });
  worker.drain();
}
BENCHMARK(BM_ToolsOpen_vs_Closed_20MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ToolsMeasuringInline_vs_Closed_20MP(benchmark::State& state) {
  const auto a = big_frame(1), b = big_frame(2);
  Window closed, open;
  Tools tools;
  std::uint64_t n = 0;
  Instant now{};
  rdv_bench::paired(
      state, [&] { closed.picture_of(++n % 2 ? *a : *b); },
      [&] {
        const auto& frame = n % 2 ? a : b;
        now += kFrameEvery;
        open.picture_of(*frame);
        if (auto ask = tools.throttle.note_frame(*frame, now, true)) tools.absorb({scopes::measure(*frame, *ask)});
        tools.view();
      });
}
BENCHMARK(BM_ToolsMeasuringInline_vs_Closed_20MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
