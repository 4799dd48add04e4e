// The idle tick of a window whose prompt-measurement panel shows a chart
// that is fresh and matches the window, whose assistant has a provider edit
// resting, an approval already announced, a live task and a plan step in
// hand: nothing is due, so the panel's and the assistant's stages only look.
// The reference is the idle tick of the same window with the analytics
// sheet closed and the assistant idle. Both windows' session stays still,
// so neither tick reads its record again. The target is at most 1.05x.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "common/paired.hpp"
#include "fixtures/owner.hpp"
#include "gui/workbench/all_features.hpp"
#include "held_session.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

using rdv_bench::Held;

features::measurements::MeasurementSample sample(std::uint64_t at) {
  features::measurements::MeasurementSample s;
  s.timestamp_ms = at;
  s.camera_id = "sim:0";
  s.frame_id = at / 1000;
  s.definition = {"level", "Fill level", "How full is the tank?", "%"};
  s.model = "gpt-4o";
  s.result = {"level", 42.0, 0.9, ""};
  return s;
}

void BM_IdleTick_AssistantAndMeasurementPanel_vs_PlainIdleTick(benchmark::State& state) {
  rdv_bench::WindowHost host;
  auto boot = [&] {
    auto held = std::make_shared<Held>();
    for (int c = 0; c < 4; ++c) {
      session::CameraSnapshot cam;
      cam.info.id = fmt::format("sim:{}", c);
      cam.info.model = "Pattern";
      held->state.cameras.push_back(std::move(cam));
    }
    held->state.active_camera = "sim:0";
    held->state.revision = 1;
    return host.quiet_window(host.launch(std::move(held)));
  };
  Workbench plain = boot();
  Workbench loaded = boot();
  {
    auto& panel = loaded.measurements->panel;
    loaded.measurements->sheet.open = true;
    loaded.measurements->sheet.page = gui::analytics::Page::measurements;
    for (int i = 0; i < 200; ++i) panel.samples.push_back(sample(1'766'000'000'000 + i * 60'000ull));
    const auto look = features::measurements::chart_look(loaded.layout->window_size.width, dark(loaded),
                                                         display_flags().increase_contrast);
    panel.requested_look = panel.chart_look = look;
    panel.chart = features::measurements::SvgImage{std::make_shared<const std::string>("<svg/>")};
    panel.chart_loaded_at = loaded.now + std::chrono::hours(1);  // the next load an hour away
    loaded.assistant->settings.rest_edit(features::assistant::settings::ProviderId::at(2), {},
                                         loaded.now + std::chrono::hours(1));
  }
  // A running task whose worker stays quiet: the tick drains its channels.
  namespace tw = gui::features::assistant::tasks_worker;
  auto [events_tx, events_rx] = tw::Bounded<tw::Event>::make(tw::kEventCapacity);
  {
    auto& sheet = loaded.assistant->task_sheet;
    sheet.approval.emplace();
    sheet.approval->run_id = "req-1";
    sheet.approval->request_id = 1;
    sheet.approval->expires_at_ms = std::numeric_limits<std::uint64_t>::max();
    auto [approver, inbox] = rudivedava::assistant::approval::ChannelApprover::make();
    sheet.worker = tw::WorkerHandle{std::move(events_rx), std::move(inbox), {},
                                    std::make_shared<tw::GuiApprover>(approver, std::make_shared<tw::Secrets>()),
                                    std::make_shared<std::atomic<bool>>(false)};
    sheet.status.actor_id = "capture-agent";
    (void)loaded.assistant->quick_command.plan.propose(rudivedava::tools::ToolCall{"capture_photos", {{"camera", "sim:0"}}});
    loaded.update_window(msg::SessionChanged{});
  }
  // The section's first load is under way on its worker: a resting
  // assistant has its answer. Timed before it arrives, a run measured the
  // section loading for as long as that took (under callgrind, all along).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto& settings = loaded.assistant->settings;
  while ((!settings.loaded || settings.loading) && std::chrono::steady_clock::now() < give_up) {
    loaded.update_window(msg::SessionChanged{});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!settings.loaded || settings.loading) {
    state.SkipWithError("the assistant settings did not load");
    return;
  }
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(plain.update_window(msg::SessionChanged{})); },
      [&] { benchmark::DoNotOptimize(loaded.update_window(msg::SessionChanged{})); });
}
BENCHMARK(BM_IdleTick_AssistantAndMeasurementPanel_vs_PlainIdleTick)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
