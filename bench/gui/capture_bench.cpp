// A capture from the window's capture panel, from the click on "Capture &
// save" to the panel's "Saved" state, against the same capture submitted
// through the session client and awaited directly. Both go to one
// in-process session whose simulated camera streams; the window's side
// panel is shown, so its upkeep (the storage reading, the next file
// number, the thumbnail) runs as it would. The window ticks as fast as it
// can, as when its activity watcher wakes it on the session's change: what
// is measured is the workbench's own path around the capture. The run ends
// with the ratio panel/direct (target <= 1.05). Beside it, the scheduled
// jobs' refresh against the same typed call awaited directly.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "fixtures/owner.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/workbench/all_features.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

struct Dir {
  Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rdv-bench-gui-capture-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::chmod(path.c_str(), 0700);
    ::setenv("RUDIVEDAVA_SESSION_DIR", path.c_str(), 1);
    ::setenv("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE, 1);
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// An in-process session and its client, with the simulated camera connected.
struct Simulated {
  session::SessionHandle handle = session::SessionHandle::create(
      rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(),
      rdv_fixtures::resources(), rdv_fixtures::ledgers());
  std::shared_ptr<session::LocalClient> client = std::make_shared<session::LocalClient>(handle);
  Simulated() {
    client->request(session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  }
};

void BM_PanelCaptureToSaved_vs_DirectCapture(benchmark::State& state) {
  Dir dir;
  Simulated sim;
  auto& handle = sim.handle;
  auto& client = sim.client;
  client->request(session::SessionCommand(session::Start{}));

  rdv_bench::WindowHost host;
  Workbench w = Workbench::boot(host.launch(client), 1);
  const Task first = w.update_window(msg::SessionChanged{});
  if (!w.selection) {
    state.SkipWithError("the window has no camera");
    return;
  }
  w.update_window(layout_msg(features::layout::ShowSidebar{}));
  const std::string output = (std::filesystem::path(dir.path) / "{seq}.png").string();
  w.prefs.output = output;
  {
    // Until the boot's discovery has answered, which the first tick hands on.
    platform::fake::Shell shell;
    struct Loop final : platform::EventHandler {
      void on_event(const platform::Event&) override {}
      void draw(platform::WindowId, platform::Renderer&) override {}
    } loop;
    std::optional<Message> found;
    first.run(shell, [&found](Message m) {
      if (m.is<msg::Discovery>()) found = std::move(m);
    });
    for (int i = 0; i < 5000 && !found; ++i) {
      shell.pump(loop);
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (found) w.update_window(*found);
  }
  const auto direct = features::capture_panel::capture_command(Inside::capture_panel_context(w), w.prefs);
  session::Call call;
  call.camera = w.selection;
  call.actor = w.actor;
  platform::fake::Shell shell;
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  bool failed = false;
  rdv_bench::paired(
      state,
      [&] {
        auto reply = client->submit(direct, call);
        benchmark::DoNotOptimize(reply.get());
      },
      [&] {
        // The answer travels as the panel's own message, through a worker
        // thread and the shell's queue.
        Task t = w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
        if (!features::capture_panel::capturing(*w.capture_panel, w.selection)) failed = true;
        std::optional<Message> answer;
        t.run(shell, [&answer](Message m) { answer = std::move(m); });
        while (!answer) shell.pump(loop);
        w.update_window(*answer);
        if (features::capture_panel::capturing(*w.capture_panel, w.selection)) failed = true;
        if (capture::button_state(Inside::capture_model(w)).look != capture::Button::saved) failed = true;
      });
  if (failed) state.SkipWithError("a capture from the panel did not end Saved");
  handle.shutdown();
}
BENCHMARK(BM_PanelCaptureToSaved_vs_DirectCapture)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

// The scheduled jobs' Refresh, from its message to the list in the
// section, against the same operation awaited directly through the typed
// call: the answer travels as the section's own message, through a worker
// thread and the shell's queue, and nothing polls.
void BM_JobsRefreshToList_vs_DirectCall(benchmark::State& state) {
  Dir dir;
  Simulated sim;
  auto& handle = sim.handle;
  auto& client = sim.client;

  rdv_bench::WindowHost host;
  Workbench w = host.quiet_window(host.launch(client));
  if (!w.selection) {
    state.SkipWithError("the window has no camera");
    return;
  }
  platform::fake::Shell shell;
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  session::Call call;
  call.camera = w.selection;
  call.actor = w.actor;
  bool failed = false;
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(client->call(session::Jobs{}, call)); },
      [&] {
        Task t = w.update_window(jobs_message(features::scheduled_jobs::RefreshJobs{}));
        std::optional<Message> answer;
        t.run(shell, [&answer](Message m) { answer = std::move(m); });
        while (!answer) shell.pump(loop);
        w.update_window(*answer);
        if (features::scheduled_jobs::model(*w.scheduled_jobs, Inside::jobs_context(w), false, {}).refreshing)
          failed = true;
      });
  if (failed) state.SkipWithError("a refresh did not end");
  handle.shutdown();
}
BENCHMARK(BM_JobsRefreshToList_vs_DirectCall)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("a capture from the panel's click to Saved / the same capture submitted and awaited directly",
                         "BM_PanelCaptureToSaved_vs_DirectCapture/iterations:300/real_time", "target <= 1.05");
  r.print_measured_ratio("a scheduled jobs refresh from its message to the list shown / the same call awaited directly",
                         "BM_JobsRefreshToList_vs_DirectCall/iterations:300/real_time", "target <= 1.05");
  r.print_measured_ratio("one idle tick of a window over 16 connected simulator cameras / build_snapshot of the same session",
                         "BM_IdleTick_16SimulatorCameras_vs_BuildSnapshot/min_time:2.000/real_time", "target <= 1.2");
  r.print_measured_ratio("interface-thread time per frame while the session exports a 100,000-capture dataset / the same window idle",
                         "BM_FramesDuringDatasetExport_vs_Idle/iterations:3/real_time", "target <= 1.1");
  benchmark::Shutdown();
  return 0;
}
