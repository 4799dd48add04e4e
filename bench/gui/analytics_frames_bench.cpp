// The interface thread's time per frame of a workbench window with the
// analytics sheet open on its charts, against a window of the same session
// with the sheet closed. The session holds a day of analytics (86,400
// one-second samples of 4 cameras in its store), which the sheet reloads
// through the session every 5 s of the windows' clock, stepped a sixtieth
// of a second a pair of frames; the charts are rasterised by QtSvg on the
// window's worker and their answer is applied between frames, as the loop
// does. A frame is one turn of the loop: the answers that arrived, the
// tick, the view, its diff, layout and the recorded drawing. Target: at
// most 1.05x.
//
// The two windows take turns, frame by frame, as the tick benchmarks pair
// their sides: on a shared machine the time of a frame moves by more than
// the sheet costs within a tenth of a second, and phases of hundreds of
// frames each (as this measured before) read 1.005-1.11x in consecutive
// runs of the same build, where callgrind counts 1.016x the instructions.
// Frames follow one another at once, as the loop runs them while anything
// moves, and a load is waited for, untimed, after the frame that started
// it (the windows' clock would run hundreds of frames beside it). A frame
// after a wait costs several times one that follows another at once (45 us
// back to back, 450-540 us after a sleep), so the window that goes first
// after a wait alternates from one wait to the next.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analytics_store/store.hpp"
#include "common/scratch.hpp"
#include "fixtures/owner.hpp"
// The window before the drawing list: its header names the process's
// thread pool as `runtime::`, which the loop's namespace would shadow.
#include "gui/platform/fake/fake.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/workbench/all_features.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "view_pass.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;
namespace store = rudivedava::analytics;

namespace {

using namespace std::chrono_literals;

constexpr int kSamples = 86'400;
constexpr int kCameras = 4;
constexpr std::chrono::nanoseconds kFrameStep = 1'000'000'000ns / 60;
// 15 s of the windows' clock a round: three reloads fall due in it.
constexpr int kPairsPerRound = 900;

// The clock of the window and of the session's store, stepped by the
// benchmark; read by the store on the window's worker too.
struct SteppedClock {
  std::atomic<std::int64_t> ns{std::chrono::nanoseconds(24h).count()};
  Instant now() const { return Instant(std::chrono::nanoseconds(ns.load())); }
  void step(std::chrono::nanoseconds d) { ns.fetch_add(d.count()); }
};

SteppedClock& the_clock() {
  static SteppedClock c;
  return c;
}

// The session's store after a day of 4 streaming cameras, one observation
// a second, as the session hands it its snapshots.
std::shared_ptr<store::Analytics> day_of_analytics() {
  static const auto day = [] {
    store::StoreEnvironment env;
    env.monotonic = [] { return the_clock().now(); };
    auto s = std::make_shared<store::Analytics>(std::move(env));
    session::SessionSnapshot seen;
    for (int c = 0; c < kCameras; ++c) {
      session::CameraSnapshot cam;
      cam.info.id = "sim:" + std::to_string(c);
      cam.info.vendor = "Simulated";
      cam.info.model = "Camera " + std::to_string(c);
      cam.streaming = true;
      cam.worker_pid = 1000 + static_cast<std::uint32_t>(c);
      seen.cameras.push_back(std::move(cam));
    }
    for (int t = 0; t < kSamples; ++t) {
      the_clock().step(1s);
      const double phase = t / 3600.0;
      for (auto& cam : seen.cameras) {
        const std::uint64_t frames = 29 + (t % 7 == 0 ? 1 : 0);
        cam.frames += frames;
        cam.received_bytes += frames * 1'228'800;
        cam.lost += std::fmod(phase, 7.0) < 0.1 ? 1 : 0;
        cam.fps = 29.5 + std::sin(phase);
      }
      s->observe_final(seen);
    }
    return s;
  }();
  return day;
}

struct NoEvents final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

// One turn of the window as the loop makes it, drawn into a recording:
// what workers posted is delivered to the window (and what its tasks
// publish), then the tick, the view, diff, layout and drawing.
struct Frames {
  Workbench& w;
  platform::fake::Shell shell;
  NoEvents events;
  ui::Tree tree;
  std::vector<Message> arrived;

  void run(const Task& t) {
    t.run(shell, [this](Message m) { arrived.push_back(std::move(m)); });
  }
  void deliver() {
    shell.pump(events);
    // Tasks answering at once publish while they run: a few rounds at most.
    for (int round = 0; round < 8 && !arrived.empty(); ++round)
      for (auto& m : std::exchange(arrived, {})) run(w.update_window(std::move(m)));
  }
  void frame(bool step = true) {
    if (step) the_clock().step(kFrameStep);
    deliver();
    run(w.update_window(msg::SessionChanged{}));
    rdv_bench::view_pass(w, shell, tree);
  }
  // What the window's workers posted, taken in without handling it, until
  // the load under way answered (or 30 s passed): the next frame handles it.
  // An answer equal to what the sheet shows posts nothing; the next tick
  // takes it. False when no answer came.
  bool await_answer(const features::analytics_sheet::State& sheet) {
    namespace charts = features::analytics_sheet;
    const auto answered = [&] { return !sheet.pending || charts::unchanged_answer_waits(sheet) || !arrived.empty(); };
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!answered() && std::chrono::steady_clock::now() < give_up) {
      shell.pump(events);
      if (arrived.empty()) std::this_thread::sleep_for(50us);
    }
    return answered();
  }
  // Untimed frames until `done`, or false after 30 s.
  template <class Done>
  bool until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      frame();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

void BM_FramesAnalyticsSheetReloading_vs_Closed(benchmark::State& state) {
  rdv_bench::scratch_root("gui-analytics");
  auto handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(),
                                               rdv_fixtures::threads(), rdv_fixtures::settings(),
                                               rdv_fixtures::resources(), rdv_fixtures::ledgers());
  handle.attach_analytics(day_of_analytics());
  auto client = std::make_shared<session::LocalClient>(handle);
  {
    rdv_bench::WindowHost host;
    auto window = [&] {
      Launch start = host.launch(client);
      start.clock = [] { return the_clock().now(); };
      Workbench w = host.quiet_window(start);
      // What the Qt shell gives the window it opens.
      w.svg_rasterise = &platform::qt::rasterise_svg;
      return w;
    };
    Workbench shown = window(), plain = window();
    Frames open_frames{shown}, closed_frames{plain};
    open_frames.frame();
    closed_frames.frame(false);
    const auto& sheet = *shown.analytics_sheet;
    open_frames.run(shown.update_window(analytics_msg(features::analytics_sheet::ShowAnalytics{true})));
    // The first charts drawn; what follows are the reloads.
    bool failed = !shown.measurements->sheet.open ||
                  !open_frames.until([&] { return !sheet.pending && sheet.charts; });

    using Clock = std::chrono::steady_clock;
    Clock::duration closed{}, open{};
    // Each round's open frames against its closed ones.
    std::vector<double> round_ratios;
    // Answers, and those equal to what the sheet showed (which post nothing).
    std::uint64_t reloads = 0, unchanged = 0;
    auto timed = [](Frames& f) {
      const auto t0 = Clock::now();
      f.frame(false);
      return Clock::now() - t0;
    };
    bool open_first = true;
    for (auto _ : state) {
      if (failed) break;
      const auto closed_before = closed, open_before = open;
      for (int i = 0; i < kPairsPerRound; ++i) {
        the_clock().step(kFrameStep);
        if (open_first) {
          open += timed(open_frames);
          closed += timed(closed_frames);
        } else {
          closed += timed(closed_frames);
          open += timed(open_frames);
        }
        open_first = !open_first;
        if (sheet.pending) {
          if (open_frames.await_answer(sheet)) ++reloads;
          if (features::analytics_sheet::unchanged_answer_waits(sheet)) ++unchanged;
          // Waits fall every so many pairs, always on the same turn.
          open_first = !open_first;
        }
      }
      round_ratios.push_back(std::chrono::duration<double>(open - open_before).count() /
                             std::chrono::duration<double>(closed - closed_before).count());
    }
    if (failed || sheet.error || !sheet.latest || sheet.latest->points.size() < 1440 ||
        sheet.latest->cameras.size() != kCameras) {
      state.SkipWithError(sheet.error ? sheet.error->c_str() : "the sheet did not show the day's charts");
    } else if (reloads < static_cast<std::uint64_t>(state.iterations()) * 2) {
      state.SkipWithError("the sheet's reloads did not arrive while it showed");
    } else {
      const double frames_run = static_cast<double>(state.iterations()) * kPairsPerRound;
      const double ref_ms = std::chrono::duration<double, std::milli>(closed).count() / frames_run;
      const double ours_ms = std::chrono::duration<double, std::milli>(open).count() / frames_run;
      state.counters["reference_ms"] = ref_ms;
      state.counters["ours_ms"] = ours_ms;
      state.counters["ratio"] = ref_ms > 0 ? ours_ms / ref_ms : 0;
      // A burst of other work on a shared machine lands in one round: the
      // median round tells the sheet's cost apart from it.
      std::sort(round_ratios.begin(), round_ratios.end());
      state.counters["median_round_ratio"] = round_ratios[round_ratios.size() / 2];
      state.counters["reloads"] = static_cast<double>(reloads) / static_cast<double>(state.iterations());
      state.counters["unchanged_reloads"] = static_cast<double>(unchanged) / static_cast<double>(state.iterations());
    }
    // A load under way ends before the windows close.
    (void)open_frames.until([&] { return !sheet.pending; });
  }
  handle.shutdown();
}
BENCHMARK(BM_FramesAnalyticsSheetReloading_vs_Closed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(24);

}  // namespace
