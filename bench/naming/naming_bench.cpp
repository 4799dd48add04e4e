// Next free name for a numbered template in a folder that already holds
// many matching files. Allocation must not scan the folder per frame, so the
// per-name cost in a folder of 100,000 files stays within twice the cost in
// a folder of 1,000.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "naming/namer.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;

namespace {

// One folder per size, filled once and removed at exit.
const fs::path& folder_with(std::size_t files) {
  static std::map<std::size_t, fs::path> made;
  auto it = made.find(files);
  if (it != made.end()) return it->second;
  std::string tmpl = (fs::temp_directory_path() / "rdv-bench-naming-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  for (std::size_t i = 1; i <= files; ++i) {
    int fd = ::open((dir / fmt::format("cam-{:04}.png", i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  static struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      for (auto& [n, p] : made) fs::remove_all(p, ec);
    }
  } cleanup;
  return made.emplace(files, dir).first->second;
}

naming::Values values() { return naming::Values{"cam", naming::NamingTime::now(), {}, 0}; }

// Steady state of a capture job: one allocator, one name per frame.
void BM_NextName(benchmark::State& state) {
  const fs::path& dir = folder_with(static_cast<std::size_t>(state.range(0)));
  naming::Plan plan((dir / "{camera}-{seq}.png").string(), 1000, "png");
  naming::Namer namer;
  naming::Values v = values();
  namer.candidate(plan, v, naming::OnExists::fail);  // the one listing of the folder
  for (auto _ : state) benchmark::DoNotOptimize(namer.candidate(plan, v, naming::OnExists::fail));
}
BENCHMARK(BM_NextName)->Arg(1000)->Arg(100000);

// The first name of a new job lists the folder once; shown for scale.
void BM_FirstName(benchmark::State& state) {
  const fs::path& dir = folder_with(static_cast<std::size_t>(state.range(0)));
  naming::Plan plan((dir / "{camera}-{seq}.png").string(), 1000, "png");
  naming::Values v = values();
  for (auto _ : state) {
    naming::Namer namer;
    benchmark::DoNotOptimize(namer.candidate(plan, v, naming::OnExists::fail));
  }
}
BENCHMARK(BM_FirstName)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& reporter = rdv_bench::run_all(argc, argv);
  reporter.print_ratio("next free name, 100,000 matching files / 1,000", "BM_NextName/100000", "BM_NextName/1000",
                       "target <= 2");
  benchmark::Shutdown();
  return 0;
}
