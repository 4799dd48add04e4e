// Gathering the planning context through the request interface from a
// `serve` session with 16 simulator cameras, against the reads it is made
// of done directly in the same loop (one `status` request read as a
// snapshot, the saved destinations, the configured policy, the storage
// use and the setup store), alternating within every round. Gathering may
// add only its bookkeeping: FFmpeg's encoder list comes from the owner's
// record, never from running FFmpeg once per gathering (the record is
// filled by one gathering before the clock starts).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "common/served.hpp"
#include "destination/destination.hpp"
#include "fixtures/owner.hpp"
#include "ipc/client.hpp"
#include "ipc/session_client.hpp"
#include "media/program.hpp"
#include "process/process.hpp"
#include "session_protocol/snapshot.hpp"
#include "setup/store.hpp"
#include "sources/sources.hpp"
#include "storage/policy.hpp"
#include "storage/status.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/context/system.hpp"

namespace rdv = rudivedava;

namespace {

constexpr int kCameras = 16;

void BM_GatherAgainstItsReads(benchmark::State& state) {
  rdv_bench::ServedSession served("bench", kCameras);
  const std::string& dir_path = served.path();
  // Two saved destinations and a saved setup, so every read has something.
  {
    const std::string file = dir_path + "/destinations.json";
    std::ofstream(file) << fmt::format(R"({{"version":1,"destinations":[{{"name":"a","kind":"folder","path":"{0}/a"}},)"
                                       R"({{"name":"b","kind":"folder","path":"{0}/b"}}]}})",
                                       dir_path);
    ::chmod(file.c_str(), 0600);
  }
  {
    rdv::setup::Setup s;
    s.name = "Bench";
    s.saved_at = "2026-12-28T06:00:00Z";
    s.values.push_back({"Gain", {std::uint64_t{3}}, {}});
    rdv::setup::Store::session().save(s, true);
  }

  const rdv::tools::context::SharedHost named = rdv::tools::context::named_session("bench", rdv_fixtures::families());
  const rdv::tools::context::ToolHost& host = *named;
  rdv::media::Programs programs;
  rdv::tools::context::System system(programs, rdv_fixtures::families(), rdv_fixtures::ledgers());
  const rdv::session::SessionCommand status{rdv::session::Status{}};
  // The first gathering fills the owner's record of FFmpeg's encoders (one
  // run of `ffmpeg -encoders`, about 100 ms); a process pays that once, not
  // per gathering, so it stays out of the figure.
  (void)rdv::tools::context::Context::gather(host, dir_path, {}, {}, system);
  std::size_t cameras = 0;
  rdv_bench::paired(
      state,
      [&] {
        const auto snapshot = rdv::session::SessionSnapshot::deserialize(
            rdv::ipc::call_to(rdv_fixtures::families(), "bench", std::nullopt, status, std::chrono::seconds(60)));
        cameras = snapshot.cameras.size();
        benchmark::DoNotOptimize(rdv::destination::read());
        benchmark::DoNotOptimize(rdv::storage::configured_policy());
        benchmark::DoNotOptimize(rdv::storage::quota_status(rdv_fixtures::ledgers()));
        benchmark::DoNotOptimize(rdv::setup::Store::session().load());
      },
      [&] {
        benchmark::DoNotOptimize(rdv::tools::context::Context::gather(host, dir_path, {}, {}, system));
      });
  state.counters["cameras"] = static_cast<double>(cameras);
}
BENCHMARK(BM_GatherAgainstItsReads)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  const std::string name = "BM_GatherAgainstItsReads/iterations:200/real_time";
  fmt::print("gathering with {} cameras: {:.2f} ms, its reads {:.2f} ms\n", r.counter(name, "cameras"),
             r.counter(name, "ours_ms"), r.counter(name, "reference_ms"));
  r.print_measured_ratio("Context::gather through a named session's host / the reads it is made of", name, "target <= 1.1");
  benchmark::Shutdown();
  return 0;
}
