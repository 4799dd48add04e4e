// The idle tick of a window whose resource stage has nothing due: four
// cameras streaming and recording with their counters read this second, a
// sample outstanding, the loss window empty. The reference is the same
// window with the stage switched off (fixed figures, so it returns at
// once). The target is at most 1.05x.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "gui/workbench/workbench.hpp"
#include "held_session.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

using rdv_bench::Held;

void BM_IdleTick_ResourceStage_vs_WithoutIt(benchmark::State& state) {
  rdv_bench::WindowHost host;
  auto boot = [&] {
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
    return host.quiet_window(host.launch(std::move(held)));
  };
  Workbench without = boot();
  without.resources.frozen = true;
  Workbench with = boot();
  // Read once as a baseline; from then on a reading is due once a second
  // and finds nothing new, and no sample is asked for.
  with.update_window(msg::SessionChanged{});
  with.resources.pending = true;
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(without.update_window(msg::SessionChanged{})); },
      [&] { benchmark::DoNotOptimize(with.update_window(msg::SessionChanged{})); });
}
BENCHMARK(BM_IdleTick_ResourceStage_vs_WithoutIt)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
