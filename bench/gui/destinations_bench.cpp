// Both Save-to pickers' ticks of a window with 256 saved destinations and
// 16 mounted drives when nothing changed: each tick looks at its jobs'
// answers and at the shared poll state, and finds nothing due. The
// reference is the least a tick reading the disk itself would do: one stat
// of destinations.json and one read of the mount table. The ticks also
// count the read calls the measuring thread made while they ran, which
// must stay 0: their file work belongs to the worker threads.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "common/scratch.hpp"
#include "destination/destination.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "runtime/threads.hpp"

using namespace rudivedava;
namespace pick = rudivedava::gui::features::destinations;
namespace fs = std::filesystem;

namespace {

constexpr int kDestinations = 256;
constexpr int kVolumes = 16;

// The read calls of the calling thread so far.
long long thread_reads() {
  std::ifstream io("/proc/thread-self/io");
  for (std::string key; io >> key;) {
    long long value = 0;
    io >> value;
    if (key == "syscr:") return value;
  }
  return 0;
}

void BM_PickerTicks_256Destinations16Drives_vs_StatAndMountTable(benchmark::State& state) {
  const fs::path root = rdv_bench::scratch_root("destinations");
  const fs::path list = destination::file_path();
  if (destination::list().size() != kDestinations) {
    for (int i = 0; i < kDestinations; ++i) {
      destination::save({fmt::format("line-{:03}", i), root / fmt::format("line-{:03}", i)});
    }
  }
  runtime::Threads workers;
  pick::Instant now = std::chrono::steady_clock::now();
  pick::State pickers = pick::boot(now);
  (void)pick::select_preferred(pickers.capture, "line-007");
  pickers.recording.selected = "line-042";
  const std::string capture_pattern = "{date}/{camera}-{datetime}-{seq}.png";
  const std::string recording_pattern = "{camera}-{datetime}.mp4";
  auto context = [&](const std::string& pattern) {
    return pick::Context{pattern, now, root / "captures", &workers, {}, {}};
  };
  auto both = [&] {
    benchmark::DoNotOptimize(pick::tick(pickers.capture, context(capture_pattern)));
    benchmark::DoNotOptimize(pick::tick(pickers.recording, context(recording_pattern)));
  };
  // The first ticks start the polls and checks; once they have answered,
  // the drives are those of a machine with 16 of them, and the clock stays
  // within every interval, as between two polls.
  for (int i = 0; i < 2000; ++i) {
    both();
    const bool idle = !pickers.capture.folder_job && !pickers.recording.folder_job &&
                      !pickers.capture.watch->list_job && !pickers.capture.watch->volumes_job;
    if (idle && pickers.capture.folder_status && pickers.recording.folder_status) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::vector<volumes::Volume> drives;
    for (int i = 0; i < kVolumes; ++i) {
      drives.push_back({fmt::format("Drive {}", i), fs::path(fmt::format("/media/u/drive-{}", i)), "removable"});
    }
    pickers.capture.watch->volumes = std::move(drives);
    ++pickers.capture.watch->volumes_generation;
  }
  both();
  now += std::chrono::seconds(1);

  rdv_bench::paired(
      state,
      [&] {
        struct stat st {};
        benchmark::DoNotOptimize(::stat(list.c_str(), &st));
        std::ifstream mounts("/proc/self/mountinfo");
        std::stringstream text;
        text << mounts.rdbuf();
        benchmark::DoNotOptimize(text.str());
      },
      both);
  // Read calls of this thread over 1,000 more ticks, less those of taking
  // the reading itself (a second reading costs what the first did).
  const long long before = thread_reads();
  for (int i = 0; i < 1000; ++i) both();
  const long long after = thread_reads();
  const long long reads = after - before - (thread_reads() - after);
  state.counters["interface_reads"] = static_cast<double>(reads);
  state.counters["destinations"] = static_cast<double>(pickers.capture.destinations.size());
  state.counters["drives"] = static_cast<double>(pickers.recording.volumes.size());
}
BENCHMARK(BM_PickerTicks_256Destinations16Drives_vs_StatAndMountTable)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("both Save-to pickers' idle ticks, 256 destinations and 16 drives / one stat of "
                         "destinations.json and one read of the mount table",
                         "BM_PickerTicks_256Destinations16Drives_vs_StatAndMountTable/min_time:1.000/real_time",
                         "target <= 1.2, interface_reads 0");
  benchmark::Shutdown();
  return 0;
}
