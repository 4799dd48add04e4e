// 1080p H.264 decoded through our decoder child into Frames, against FFmpeg
// decoding the same clip alone and against the decoder's own FFmpeg command
// line with its output discarded: the second shows what the child itself
// can deliver through rgb24 PPM, so what is left is the cost of our side.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ratio_reporter.hpp"
#include "error/error.hpp"
#include "media/decoder.hpp"
#include "media/process.hpp"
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

// The arguments a decoder of the clip passes to FFmpeg, taken from a real
// decoder so that the threads and hardware choices are the same.
const std::vector<std::string>& decoder_arguments() {
  static const std::vector<std::string> args =
      media::Decoder::spawn_with_output(clip().string(), std::chrono::seconds(10), {}, {})->arguments();
  return args;
}

void fps_counter(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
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
  }
  fps_counter(state);
}

void BM_FfmpegAlone(benchmark::State& state) {
  auto exe = media::ffmpeg_path();
  for (auto _ : state) {
    auto r = media::timed_output(exe->path.string(), {"-nostdin", "-v", "error", "-i", clip().string(), "-f", "null", "-"},
                                 {}, std::chrono::seconds(60));
    if (!r.success) state.SkipWithError("ffmpeg failed");
  }
  fps_counter(state);
}

void BM_DecoderCommandLineAlone(benchmark::State& state) {
  auto exe = media::ffmpeg_path();
  for (auto _ : state) {
    media::Command cmd = media::ffmpeg_command(exe->path.string());
    cmd.extend(decoder_arguments());
    cmd.out = media::Stdio::null;
    auto child = media::spawn(cmd);
    if (child.wait() != 0) state.SkipWithError("ffmpeg failed");
  }
  fps_counter(state);
}

// Single runs, repeated and interleaved at random (see main), so that a
// change in machine load falls on every line alike; medians are compared.
void shape(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->DisplayAggregatesOnly();
}

}  // namespace

BENCHMARK(BM_FfmpegAlone)->Apply(shape);
BENCHMARK(BM_DecoderCommandLineAlone)->Apply(shape);
BENCHMARK(BM_OurDecoder)->Apply(shape);

int main(int argc, char** argv) {
  clip();
  decoder_arguments();
  auto& r = rdv_bench::run_all_interleaved(argc, argv);
  // Time of the reference over ours: our frames per second as a share of its.
  r.print_ratio("our decoder fps / FFmpeg alone fps", "BM_FfmpegAlone/iterations:1/repeats:9/real_time",
                "BM_OurDecoder/iterations:1/repeats:9/real_time", "target >= 0.70");
  r.print_ratio("our decoder fps / its FFmpeg command line alone fps",
                "BM_DecoderCommandLineAlone/iterations:1/repeats:9/real_time",
                "BM_OurDecoder/iterations:1/repeats:9/real_time", "for reference");
  benchmark::Shutdown();
  fs::remove(clip());
  return 0;
}
