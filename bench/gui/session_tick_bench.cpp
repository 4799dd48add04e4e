// One idle tick of a workbench window on an in-process session of 16
// connected simulator cameras, the first selected, against the snapshot
// the same session builds for the same client (`build_snapshot` through
// the in-process client, as a read before this window's revision check
// made it on every tick). Nothing streams: the records change only when a
// refresh pass brings a worker's status, and a tick then builds as the
// reference does.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/scratch.hpp"
#include "fixtures/owner.hpp"
#include "gui/workbench/all_features.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

constexpr int kCameras = 16;

void BM_IdleTick_16SimulatorCameras_vs_BuildSnapshot(benchmark::State& state) {
  rdv_bench::scratch_root("gui-session-tick");
  ::setenv("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE, 1);
  auto handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(),
                                               rdv_fixtures::threads(), rdv_fixtures::settings(),
                                               rdv_fixtures::resources(), rdv_fixtures::ledgers());
  auto client = std::make_shared<session::LocalClient>(handle);
  for (int c = kCameras - 1; c >= 0; --c)
    client->request(session::SessionCommand::from_json_slice(
        fmt::format(R"({{"op":"connect","camera":"sim:{}","timeout_ms":10000}})", c)));

  rdv_bench::WindowHost host;
  Workbench w = host.quiet_window(host.launch(client));
  if (w.snapshot.cameras.size() != kCameras) {
    state.SkipWithError("the session does not hold 16 cameras");
    handle.shutdown();
    return;
  }
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(client->snapshot(session::SnapshotRead::quiet)); },
      [&] { benchmark::DoNotOptimize(w.update_window(msg::SessionChanged{})); });
  handle.shutdown();
}
BENCHMARK(BM_IdleTick_16SimulatorCameras_vs_BuildSnapshot)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
