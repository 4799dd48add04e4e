// One idle tick of a workbench window over a session of 16 cameras, each
// with 500 features, the first selected: the tick asks whether the
// session's record moved, keeps its selection and feature texts, counts
// lost frames and checks its preferences. The reference is the snapshot
// read a tick made before it asked, through the same in-process client
// (the records are held by the client, as the session keeps its last
// built records for a free worker: the feature lists are shared, not
// copied). Nothing changes in the idle session: its revision of the record
// stays, as the session's does. The held client answers the question for
// free; the session's own answer over real workers is measured by
// bench_gui_capture's idle tick against its build_snapshot.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "fixtures/owner.hpp"
#include "gui/workbench/all_features.hpp"
#include "held_session.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

constexpr int kCameras = 16;
constexpr int kFeatures = 500;

session::FeatureList features(int camera) {
  std::vector<genicam::FeatureInfo> list;
  list.reserve(kFeatures);
  for (int i = 0; i < kFeatures; ++i) {
    genicam::FeatureInfo f;
    f.name = fmt::format("Feature{}", i);
    f.display_name = fmt::format("Feature {}", i);
    f.kind = i % 3 == 0 ? "Float" : i % 3 == 1 ? "Integer" : "Enumeration";
    if (i % 3 == 0) f.value = json::Value(1.5 * i + camera);
    else if (i % 3 == 1) f.value = json::Value(i * 10 + camera);
    else f.value = json::Value(fmt::format("Mode{}", i % 7));
    f.writable = true;
    f.description = "A feature of the benchmark camera with a description of ordinary length.";
    list.push_back(std::move(f));
  }
  return std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
}

using rdv_bench::Held;

// The held session of the 16 cameras, sim:0 to sim:15 with their
// features, sim:0 active.
std::shared_ptr<Held> held_cameras() {
  auto held = std::make_shared<Held>();
  for (int c = 0; c < kCameras; ++c) {
    session::CameraSnapshot cam;
    cam.info.id = fmt::format("sim:{}", c);
    cam.info.model = "Pattern";
    cam.features = features(c);
    held->state.cameras.push_back(std::move(cam));
  }
  held->state.active_camera = "sim:0";
  held->state.revision = 1;
  return held;
}

void BM_IdleTick_16Cameras500Features_vs_SnapshotRead(benchmark::State& state) {
  auto held = held_cameras();
  for (auto& cam : held->state.cameras) {
    cam.info.vendor = "Rudivedava";
    cam.frames = 1000;
  }
  rdv_bench::WindowHost host;
  Workbench w = host.quiet_window(host.launch(held));
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(held->snapshot(session::SnapshotRead::quiet, std::nullopt)); },
      [&] { benchmark::DoNotOptimize(w.update_window(msg::SessionChanged{})); });
}
BENCHMARK(BM_IdleTick_16Cameras500Features_vs_SnapshotRead)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The same idle tick with what the connect field, the log alert and the
// update checks add when nothing is due: a typed address with its plan,
// 200 log entries (a quarter of them warnings, the panel closed) and the
// update schedule an hour away. The reference is the idle tick of a
// window with an empty field, an empty log and no update checker.
void BM_IdleTick_ConnectLogAlertUpdates_vs_PlainIdleTick(benchmark::State& state) {
  auto make = [](bool loaded) {
    auto held = held_cameras();
    if (loaded)
      for (int i = 0; i < 200; ++i)
        held->state.logs.push_back({{1'766'000'000'000 + i, 0}, i % 4 == 0 ? "warn" : "info", fmt::format("entry {}", i)});
    return held;
  };
  rdv_bench::WindowHost host;
  auto boot = [&](std::shared_ptr<Held> held, bool loaded) {
    Launch launch = host.launch(std::move(held));
    if (loaded) launch.update_checker = std::make_shared<const gui::features::update_checks::Checker>(
                      [](bool) { return gui::features::update_checks::Reply{}; });
    Workbench w = host.quiet_window(launch);
    if (loaded) {
      w.update_window(connect_bar_msg(gui::features::connect_bar::ConnectAddressChanged{"192.168.1.20"}));
      w.update_checks->shared->due = w.now + std::chrono::hours(1);
    }
    w.update_window(msg::SessionChanged{});
    return w;
  };
  Workbench plain = boot(make(false), false);
  Workbench loaded = boot(make(true), true);
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(plain.update_window(msg::SessionChanged{})); },
      [&] { benchmark::DoNotOptimize(loaded.update_window(msg::SessionChanged{})); });
}
BENCHMARK(BM_IdleTick_ConnectLogAlertUpdates_vs_PlainIdleTick)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The idle tick of a window as the event loop hands it over, through the
// multi-window host (its camera keys, shared preferences and the cameras
// it reconciles), with a second window open on the same session showing
// sim:1, against the same tick with that window closed (its camera left
// without a window, as the host keeps it). Both over the 16 cameras of
// 500 features above, sim:0 in the window ticked.
void BM_IdleTick_TwoWindows_vs_OneWindow(benchmark::State& state) {
  auto held = held_cameras();
  rdv_bench::WindowHost process;
  // Every other camera's window already closed, so that none opens.
  const auto hosted = [&](bool two) {
    auto host = std::make_unique<host::Host<Workbench>>(process.quiet_window(process.launch(held)));
    for (int c = 1; c < kCameras; ++c) {
      const WindowId id = static_cast<WindowId>(c + 1);
      Workbench w = Workbench::boot(process.launch(held), id);
      w.camera_key = fmt::format("sim:{}", c);
      w.refresh_camera_views();
      host->windows().emplace(id, std::move(w));
      if (c > 1 || !two) {
        // The close's final save answers as its task would: saved.
        host->update(id, msg::CloseRequested{id});
        host->update(id, msg::SettingsSaved{});
      }
    }
    host->update(1, msg::SessionChanged{});
    return host;
  };
  auto one = hosted(false);
  auto two = hosted(true);
  if (one->windows().size() != 1 || two->windows().size() != 2 || two->windows().at(2).camera_key != "sim:1") {
    state.SkipWithError("the hosts do not hold the windows measured");
    return;
  }
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(one->update(1, msg::SessionChanged{})); },
      [&] { benchmark::DoNotOptimize(two->update(1, msg::SessionChanged{})); });
}
BENCHMARK(BM_IdleTick_TwoWindows_vs_OneWindow)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
