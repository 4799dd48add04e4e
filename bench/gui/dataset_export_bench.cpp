// The interface thread's time per frame of a workbench window while its
// session (a `serve` process of this build, as the window meets it beside
// the command line) exports a dataset of 100,000 captures, asked by another
// client, against the same window's frames with the session idle. A frame is what the loop does for
// one turn of the window: the tick, the view, its diff, layout and the
// recorded drawing. Each round draws idle frames, then starts an export and
// draws frames until it has answered. Target: at most 1.1x.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/scratch.hpp"
#include "dataset/db/dataset.hpp"
#include "fixtures/owner.hpp"
// The window before the drawing list: its header names the process's
// thread pool as `runtime::`, which the loop's namespace would shadow.
#include "gui/platform/fake/fake.hpp"
#include "gui/workbench/all_features.hpp"
#include "ipc/session_client.hpp"
#include "process/process.hpp"
#include "view_pass.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;
namespace fs = std::filesystem;

namespace {

constexpr int kCaptures = 100'000;
constexpr int kIdleFrames = 20;

// The benchmark's own folder in the binary's scratch folder, gone after it.
struct Scratch {
  fs::path dir = rdv_bench::scratch_root("gui-capture") / "dataset-export";
  Scratch() {
    fs::create_directories(dir);
    ::setenv("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE, 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A dataset file of `kCaptures` saved captures, catalogued in batches.
void make_dataset(const fs::path& path) {
  auto d = dataset::db::Dataset::open(rdv_fixtures::ledgers(), path, dataset::OpenMode::create, std::nullopt);
  constexpr int kBatch = 1000;
  for (int first = 0; first < kCaptures; first += kBatch) {
    std::vector<dataset::SavedFile> batch;
    batch.reserve(kBatch);
    for (int i = first; i < first + kBatch; ++i) {
      dataset::SavedFile f;
      f.wall_ms = 1'700'000'000'000ULL + static_cast<std::uint64_t>(i) * 40;
      f.path = fmt::format("/captures/line-3/cam-{:06}.png", i);
      f.bytes = 1'228'800;
      f.context = {{"line", "3"}};
      f.kind = dataset::SavedCapture{static_cast<std::uint64_t>(i), 1000ULL * i, 1280, 960, 0x01080001, "png", "capture",
                                     std::nullopt};
      batch.push_back(std::move(f));
    }
    d->record_saved(std::nullopt, batch);
  }
}

// One turn of the window as the loop makes it, drawn into a recording.
struct Frames {
  Workbench& w;
  platform::fake::Shell shell;
  ui::Tree tree;
  void frame() {
    benchmark::DoNotOptimize(w.update_window(msg::SessionChanged{}));
    rdv_bench::view_pass(w, shell, tree);
  }
};

// A `serve` session over the benchmark's folder, stopped with Ctrl-C.
struct Served {
  process::Child child;
  explicit Served(const fs::path& dir) {
    process::Command cmd;
    cmd.program = RDV_EXECUTABLE;
    cmd.args = {"--json", "serve", "--name", "export-bench"};
    const std::string state = std::getenv("RUDIVEDAVA_SESSION_DIR");
    cmd.env = {"PATH=/usr/bin:/bin", "HOME=" + dir.string(), "RUDIVEDAVA_SESSION_DIR=" + state,
               "XDG_STATE_HOME=" + state, std::string("RUDIVEDAVA_EXECUTABLE=") + RDV_EXECUTABLE};
    cmd.out = process::Stdio::null;
    child = process::spawn(cmd);
  }
  ~Served() {
    ::kill(child.pid(), SIGINT);
    child.wait();
  }
};

void BM_FramesDuringDatasetExport_vs_Idle(benchmark::State& state) {
  Scratch scratch;
  const fs::path file = scratch.dir / "line-3.duckdb";
  make_dataset(file);
  Served served(scratch.dir);
  auto client = std::make_shared<ipc::SessionClient>("export-bench", rdv_fixtures::families());
  for (int i = 0; i < 200 && !client->health().ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  try {
    client->request(session::SessionCommand::from_json_slice(
        fmt::format(R"({{"op":"dataset_open","path":"{}"}})", file.string())));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  rdv_bench::WindowHost host;
  Workbench w = host.quiet_window(host.launch(client));
  if (!w.snapshot.dataset || w.snapshot.dataset->captures != kCaptures) {
    state.SkipWithError("the session does not hold the dataset of 100,000 captures");
    return;
  }
  Frames frames{w};
  frames.frame();
  using Clock = std::chrono::steady_clock;
  Clock::duration idle{}, exporting{};
  std::uint64_t idle_frames = 0, export_frames = 0;
  int round = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int i = 0; i < kIdleFrames; ++i) {
      const auto t0 = Clock::now();
      frames.frame();
      idle += Clock::now() - t0;
      ++idle_frames;
    }
    std::atomic<bool> done{false};
    std::thread exporter([&] {
      try {
        ipc::SessionClient("export-bench", rdv_fixtures::families()).request(session::SessionCommand::from_json_slice(fmt::format(
            R"({{"op":"dataset_export","output":"{}","formats":["csv"]}})", (scratch.dir / fmt::format("export-{}", round)).string())));
      } catch (const std::exception&) {
        failed = true;
      }
      done = true;
    });
    while (!done) {
      const auto t0 = Clock::now();
      frames.frame();
      exporting += Clock::now() - t0;
      ++export_frames;
    }
    exporter.join();
    std::error_code ec;
    failed = failed || fs::is_empty(scratch.dir / fmt::format("export-{}", round), ec);
    fs::remove_all(scratch.dir / fmt::format("export-{}", round++), ec);
  }
  if (failed) {
    state.SkipWithError("the export failed");
    return;
  }
  const double ref_ms = std::chrono::duration<double, std::milli>(idle).count() / static_cast<double>(idle_frames);
  const double ours_ms =
      std::chrono::duration<double, std::milli>(exporting).count() / static_cast<double>(std::max<std::uint64_t>(1, export_frames));
  state.counters["reference_ms"] = ref_ms;
  state.counters["ours_ms"] = ours_ms;
  state.counters["ratio"] = ref_ms > 0 ? ours_ms / ref_ms : 0;
  state.counters["export_frames"] = static_cast<double>(export_frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FramesDuringDatasetExport_vs_Idle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
