// 1080p H.264 decoded through our decoder child into Frames, against
// FFmpeg decoding the same clip alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "error/error.hpp"
#include "media/decoder.hpp"
#include "media/program.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;

const fs::path& clip() {
  static const fs::path p = [] {
    fs::path path = fs::temp_directory_path() / ("rdv-bench-1080p-" + std::to_string(getpid()) + ".mp4");
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                      std::to_string(kFrames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + path.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return path;
  }();
  return p;
}

void BM_OurDecoder(benchmark::State& state) {
  for (auto _ : state) {
    auto d = media::Decoder::spawn_with_output(clip().string(), std::chrono::seconds(10), {}, {});
    int frames = 0;
    try {
      while (true) {
        auto f = d->next_frame(std::chrono::seconds(10));
        benchmark::DoNotOptimize(f.data.data());
        ++frames;
      }
    } catch (const Error&) {
    }
    if (frames != kFrames) state.SkipWithError("wrong frame count");
    state.SetItemsProcessed(state.items_processed() + frames);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FfmpegAlone(benchmark::State& state) {
  auto exe = media::ffmpeg_path();
  for (auto _ : state) {
    auto r = media::timed_output(exe->path.string(), {"-nostdin", "-v", "error", "-i", clip().string(), "-f", "null", "-"},
                                 {}, std::chrono::seconds(60));
    if (!r.success) state.SkipWithError("ffmpeg failed");
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_FfmpegAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OurDecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  clip();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove(clip());
  return 0;
}
