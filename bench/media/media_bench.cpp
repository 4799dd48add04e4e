// 1080p H.264 decoded through our decoder child into Frames, against FFmpeg
// decoding the same clip alone and against the decoder's own FFmpeg command
// line with its output discarded: the second shows what the child itself
// can deliver through rgb24 PPM, so what is left is the cost of our side.
// The same command line into a pipe that is drained without copying shows
// what any reader of a pipe can reach (ours reads a socket, which spares
// FFmpeg the pipe's turn-taking); our process's CPU time per frame is
// set against one memcpy of the frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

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
      media::Decoder::spawn_with_output(clip().string(), std::chrono::seconds(10), {}, {}, media::Work(std::make_shared<media::Programs>()))->arguments();
  return args;
}

void fps_counter(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

constexpr std::size_t kFrameBytes = 1920 * 1080 * 3;

// CPU seconds of all threads of this process (FFmpeg children excluded).
double process_cpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void BM_OurDecoder(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    double cpu_before = process_cpu();
    auto d = media::Decoder::spawn_with_output(clip().string(), std::chrono::seconds(10), {}, {}, media::Work(std::make_shared<media::Programs>()));
    int frames = 0;
    try {
      while (true) {
        auto f = d->next_frame(std::chrono::seconds(10));
        if (!f) break;
        benchmark::DoNotOptimize(f->data.data());
        ++frames;
      }
    } catch (const Error&) {
    }
    if (frames != kFrames) state.SkipWithError("wrong frame count");
    cpu += process_cpu() - cpu_before;
  }
  fps_counter(state);
  state.counters["cpu_ms_per_frame"] =
      cpu * 1e3 / (static_cast<double>(kFrames) * static_cast<double>(state.iterations()));
}

void BM_FfmpegAlone(benchmark::State& state) {
  auto exe = media::Programs().ffmpeg_path();
  for (auto _ : state) {
    auto r = media::timed_output(exe->path.string(), {"-nostdin", "-v", "error", "-i", clip().string(), "-f", "null", "-"},
                                 {}, std::chrono::seconds(60));
    if (!r.success) state.SkipWithError("ffmpeg failed");
  }
  fps_counter(state);
}

// The decoder's own FFmpeg command line with standard output as given.
media::Child decoder_command(media::Stdio out) {
  static const auto exe = media::Programs().ffmpeg_path();
  media::Command cmd = media::ffmpeg_command(exe->path.string());
  cmd.extend(decoder_arguments());
  cmd.out = out;
  return media::spawn(cmd);
}

void BM_DecoderCommandLineAlone(benchmark::State& state) {
  for (auto _ : state) {
    auto child = decoder_command(media::Stdio::null);
    if (child.wait() != 0) state.SkipWithError("ffmpeg failed");
  }
  fps_counter(state);
}

// The widest pipe a user may make here, up to 8 MiB (0: none wider).
int widest_pipe() {
  long max = -1;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> max;
  return max > 0 ? static_cast<int>(std::min(max, 8L << 20)) : 0;
}

// The command line into a pipe as wide as a user may make it, spliced to
// the null device: the reader copies nothing.
void BM_DecoderCommandLineIntoPipe(benchmark::State& state) {
  static const int bytes = widest_pipe();
  for (auto _ : state) {
    auto child = decoder_command(media::Stdio::pipe);
    if (bytes > 0) ::fcntl(child.out.get(), F_SETPIPE_SZ, bytes);
    media::Fd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    while (::splice(child.out.get(), nullptr, sink.get(), nullptr, 1 << 24, 0) > 0) {
    }
    if (child.wait() != 0) state.SkipWithError("ffmpeg failed");
  }
  fps_counter(state);
}

// One copy of a 1080p RGB frame between buffers that together exceed the
// last-level cache, as the pipe's pages and a frame's storage do.
void BM_MemcpyFrame(benchmark::State& state) {
  constexpr int kBuffers = 16;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  for (int i = 0; i < kBuffers; ++i) {
    buffers.emplace_back(new std::uint8_t[kFrameBytes]);
    std::memset(buffers.back().get(), i, kFrameBytes);
  }
  int i = 0;
  for (auto _ : state) {
    std::memcpy(buffers[(i + 1) % kBuffers].get(), buffers[i].get(), kFrameBytes);
    benchmark::DoNotOptimize(buffers[(i + 1) % kBuffers].get());
    i = (i + 2) % kBuffers;
  }
}

// Single runs, repeated and interleaved at random (see main), so that a
// change in machine load falls on every line alike; medians are compared.
void shape(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->DisplayAggregatesOnly();
}

}  // namespace

BENCHMARK(BM_FfmpegAlone)->Apply(shape);
BENCHMARK(BM_DecoderCommandLineAlone)->Apply(shape);
BENCHMARK(BM_DecoderCommandLineIntoPipe)->Apply(shape);
BENCHMARK(BM_OurDecoder)->Apply(shape);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->DisplayAggregatesOnly();

int main(int argc, char** argv) {
  clip();
  decoder_arguments();
  auto& r = rdv_bench::run_all_interleaved(argc, argv);
  // Time of the reference over ours: our frames per second as a share of
  // its. The target is the drained pipe's, what any reader of FFmpeg's pipe
  // can reach; FFmpeg decoding alone, our command line alone and the
  // pipe's cost to FFmpeg say where the rest goes.
  const std::string ours = "BM_OurDecoder/iterations:1/repeats:9/real_time";
  const std::string alone = "BM_DecoderCommandLineAlone/iterations:1/repeats:9/real_time";
  const std::string pipe = "BM_DecoderCommandLineIntoPipe/iterations:1/repeats:9/real_time";
  r.print_ratio("our decoder fps / its FFmpeg command line into a pipe drained without copying fps", pipe, ours,
                "target >= 0.90");
  r.print_ratio("our decoder fps / its FFmpeg command line alone fps", alone, ours,
                "for reference: the pipe and our reading together");
  r.print_ratio("its FFmpeg command line into a pipe fps / that command line alone fps", alone, pipe,
                "for reference: what a pipe costs FFmpeg");
  r.print_ratio("our decoder fps / FFmpeg decoding alone fps", "BM_FfmpegAlone/iterations:1/repeats:9/real_time", ours,
                "for reference: FFmpeg converting nothing and writing no pipe");
  r.print_value_ratio("our CPU time per frame / two memcpy of the frame", r.counter(ours, "cpu_ms_per_frame") / 1e3,
                      2 * r.time("BM_MemcpyFrame/repeats:9"), "for reference: aim < 1");
  benchmark::Shutdown();
  fs::remove(clip());
  return 0;
}
