// The idle tick of a window whose resource stage has nothing due: four
// cameras streaming and recording with their counters read this second, a
// sample outstanding, the loss window empty. The reference is the same
// window with the stage switched off (fixed figures, so it returns at
// once). The session's record stays, so neither tick reads it again. The
// target is at most 1.05x.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "gui/workbench/all_features.hpp"
#include "held_session.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

using rdv_bench::Held;

// Four cameras streaming and recording, sim:0 active.
std::shared_ptr<Held> four_recording() {
  auto held = std::make_shared<Held>();
  for (int c = 0; c < 4; ++c) {
    session::CameraSnapshot cam;
    cam.info.id = fmt::format("sim:{}", c);
    cam.info.model = "Pattern";
    cam.streaming = true;
    cam.worker_pid = 100 + c;
    cam.lost = 7;
    cam.preview_skipped = 3;
    cam.forwarding = "rtsp://127.0.0.1:8554/line";
    cam.forwarding_progress = media::ForwardingProgress{.id = fmt::format("rec-{}", c), .dropped = 2, .late = 1};
    held->state.cameras.push_back(std::move(cam));
  }
  held->state.active_camera = "sim:0";
  held->state.revision = 1;
  return held;
}

void BM_IdleTick_ResourceStage_vs_WithoutIt(benchmark::State& state) {
  rdv_bench::WindowHost host;
  auto boot = [&] { return host.quiet_window(host.launch(four_recording())); };
  Workbench without = boot();
  without.resources->frozen = true;
  Workbench with = boot();
  // Read once as a baseline; from then on a reading is due once a second
  // and finds nothing new, and no sample is asked for.
  with.update_window(msg::SessionChanged{});
  with.resources->pending = true;
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(without.update_window(msg::SessionChanged{})); },
      [&] { benchmark::DoNotOptimize(with.update_window(msg::SessionChanged{})); });
}
BENCHMARK(BM_IdleTick_ResourceStage_vs_WithoutIt)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The same window's tick with all three stages that wait on time and none
// of them due: the resource stage read this second with a sample
// outstanding, the update checker's next check an hour away, and the
// analytics sheet open on its charts, loaded a moment ago and drawn for
// this window's look. The reference is the tick with the resource stage
// switched off, no update checker and the sheet closed. Both windows stand
// at one instant, so nothing falls due while the benchmark runs.
void BM_IdleTick_ResourceUpdateAnalyticsStages_vs_WithoutThem(benchmark::State& state) {
  rdv_bench::WindowHost host;
  const Instant at = std::chrono::steady_clock::now();
  auto boot = [&](bool stages) {
    Launch launch = host.launch(four_recording());
    if (stages)
      launch.update_checker = std::make_shared<const features::update_checks::Checker>(
          [](bool) { return features::update_checks::Reply{}; });
    Workbench w = host.quiet_window(launch);
    w.clock = [at] { return at; };
    w.update_window(msg::SessionChanged{});
    if (!stages) {
      w.resources->frozen = true;
      return w;
    }
    w.resources->pending = true;
    w.update_checks->shared->due = at + std::chrono::hours(1);
    w.measurements->sheet.open = true;
    w.measurements->sheet.page = gui::analytics::Page::charts;
    auto& sheet = w.analytics_sheet;
    sheet->pending = false;
    sheet->requested_at = at;
    sheet->latest = std::make_shared<const rudivedava::analytics::AnalyticsSnapshot>();
    sheet->requested_layout = analytics_context(w).layout;
    return w;
  };
  Workbench without = boot(false);
  Workbench with = boot(true);
  // Nothing may be under way in the measured window: a stage that starts
  // work measures that work instead.
  with.update_window(msg::SessionChanged{});
  if (with.analytics_sheet->pending || with.analytics_sheet->requested_at != at || with.update_checks->checking) {
    state.SkipWithError("a stage had something due");
    return;
  }
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(without.update_window(msg::SessionChanged{})); },
      [&] { benchmark::DoNotOptimize(with.update_window(msg::SessionChanged{})); });
}
BENCHMARK(BM_IdleTick_ResourceUpdateAnalyticsStages_vs_WithoutThem)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
