// 1080p H.264 decoded through our decoder child into Frames, against the
// decoder's own FFmpeg command line with its output sent to FFmpeg's null
// sink (`-f null -`, the frames converted to rgb24 and packed as raw video
// all the same): what FFmpeg itself does with the same stream when nothing
// reads it, so what is left is the cost of carrying the frames to us. All
// sides run in turns within one run and are compared by their medians.
// Every reference runs the arguments our decoder ran in the same round, so
// that both decode on as many threads whatever other decoders on the host
// hold. For reference: the same command line into a socket like ours read
// into one kept buffer (the cheapest reader of FFmpeg's output), into a
// pipe that is drained without copying, into the null device, and FFmpeg
// decoding alone; our process's CPU time per frame is set against one
// memcpy of the frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ratio_reporter.hpp"
#include "common/turns.hpp"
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

constexpr std::size_t kFrameBytes = 1920 * 1080 * 3;

// The arguments of our decoder's last run; the references run them.
std::vector<std::string> last_arguments;

// CPU seconds of all threads of this process (FFmpeg children excluded).
double process_cpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Our decoder's frames, read to the end; false unless all of them came.
bool our_decoder(double& cpu_seconds) {
  const double cpu_before = process_cpu();
  auto d = media::Decoder::spawn_with_output(clip().string(), std::chrono::seconds(10), {}, {},
                                             media::Work(std::make_shared<media::Programs>()));
  last_arguments = d->arguments();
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
  cpu_seconds += process_cpu() - cpu_before;
  return frames == kFrames;
}

bool ffmpeg_alone() {
  static const auto exe = media::Programs().ffmpeg_path();
  return media::timed_output(exe->path.string(),
                             {"-nostdin", "-v", "error", "-i", clip().string(), "-f", "null", "-"}, {},
                             std::chrono::seconds(60))
      .success;
}

// The decoder's own FFmpeg command line, its output as `output` makes it,
// with standard output as given.
media::Child decoder_command(
    media::Stdio out, const std::function<std::vector<std::string>(std::vector<std::string>)>& output = {}) {
  static const auto exe = media::Programs().ffmpeg_path();
  media::Command cmd = media::ffmpeg_command(exe->path.string());
  const std::vector<std::string>& args = last_arguments.empty() ? decoder_arguments() : last_arguments;
  cmd.extend(output ? output(args) : args);
  cmd.out = out;
  cmd.socket_bytes = media::kOutputSocketBytes;
  return media::spawn(cmd);
}

// The same command line into FFmpeg's null sink: the output's muxer and
// file replaced (image2pipe, pipe:1 by null, -), and its PPM packets by raw
// video ones, which carry the same rgb24 bytes.
std::vector<std::string> into_null_sink(std::vector<std::string> args) {
  for (std::string& a : args) {
    if (a == "image2pipe") a = "null";
    else if (a == "ppm") a = "rawvideo";
    else if (a == "pipe:1") a = "-";
  }
  return args;
}

bool command_line_into_null_sink() { return decoder_command(media::Stdio::null, into_null_sink).wait() == 0; }

bool command_line_into_null_device() { return decoder_command(media::Stdio::null).wait() == 0; }

// The widest pipe a user may make here, up to 8 MiB (0: none wider).
int widest_pipe() {
  long max = -1;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> max;
  return max > 0 ? static_cast<int>(std::min(max, 8L << 20)) : 0;
}

// The command line into a pipe as wide as a user may make it, spliced to
// the null device: the reader copies nothing.
bool command_line_into_pipe() {
  static const int bytes = widest_pipe();
  auto child = decoder_command(media::Stdio::pipe);
  if (bytes > 0) ::fcntl(child.out.get(), F_SETPIPE_SZ, bytes);
  media::Fd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  while (::splice(child.out.get(), nullptr, sink.get(), nullptr, 1 << 24, 0) > 0) {
  }
  return child.wait() == 0;
}

// The command line into a socket like our decoder's, its images read with
// large reads into one buffer that is kept: no storage made per image, no
// parsing, no queue.
bool command_line_into_socket() {
  auto child = decoder_command(media::Stdio::socket);
  static std::vector<std::uint8_t> kept(kFrameBytes + 4096);
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(child.out.get(), kept.data(), kept.size())) > 0;) total += static_cast<std::size_t>(n);
  return child.wait() == 0 && total > kFrames * kFrameBytes;
}

// Every side once per round, in turns; medians in milliseconds.
void BM_DecoderAndItsCommandLine(benchmark::State& state) {
  double cpu = 0;
  bool whole = true;
  auto timed = [&](auto run) {
    return [&whole, run] {
      return rdv_bench::wall_ms([&] { whole = run() && whole; });
    };
  };
  const auto m =
      rdv_bench::in_turns(state, {timed([&] { return our_decoder(cpu); }), timed(command_line_into_null_sink),
                                  timed(command_line_into_socket), timed(command_line_into_pipe),
                                  timed(command_line_into_null_device), timed(ffmpeg_alone)});
  if (!whole) state.SkipWithError("a decoder or FFmpeg did not deliver every frame");
  state.counters["ours_ms"] = m[0];
  state.counters["null_sink_ms"] = m[1];
  state.counters["socket_ms"] = m[2];
  state.counters["pipe_ms"] = m[3];
  state.counters["null_device_ms"] = m[4];
  state.counters["ffmpeg_alone_ms"] = m[5];
  state.counters["cpu_ms_per_frame"] =
      cpu * 1e3 / (static_cast<double>(kFrames) * static_cast<double>(state.iterations()));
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

}  // namespace

BENCHMARK(BM_DecoderAndItsCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->DisplayAggregatesOnly();

int main(int argc, char** argv) {
  clip();
  decoder_arguments();
  auto& r = rdv_bench::run_all(argc, argv);
  // Our frames per second as a share of the reference's: its time over ours.
  const std::string run = "BM_DecoderAndItsCommandLine/iterations:9/real_time";
  const double ours = r.counter(run, "ours_ms");
  fmt::print(
      "{} frames, medians: ours {:.0f} ms, null sink {:.0f} ms, socket {:.0f} ms, pipe {:.0f} ms, "
      "null device {:.0f} ms, FFmpeg alone {:.0f} ms\n",
      kFrames, ours, r.counter(run, "null_sink_ms"), r.counter(run, "socket_ms"), r.counter(run, "pipe_ms"),
      r.counter(run, "null_device_ms"), r.counter(run, "ffmpeg_alone_ms"));
  auto share = [&](const char* label, const char* reference, const char* target) {
    r.print_value_ratio(label, r.counter(run, reference), ours, target);
  };
  share("our decoder fps / its FFmpeg command line into FFmpeg's null sink fps", "null_sink_ms", "target >= 0.90");
  share("our decoder fps / its FFmpeg command line into a socket read into one kept buffer fps", "socket_ms",
        "for reference: what the cheapest reader of FFmpeg's output can reach");
  share("our decoder fps / its FFmpeg command line into a pipe drained without copying fps", "pipe_ms",
        "for reference: a pipe as wide as a user may make it");
  share("our decoder fps / its FFmpeg command line into the null device fps", "null_device_ms",
        "for reference: PPM written to /dev/null");
  share("our decoder fps / FFmpeg decoding alone fps", "ffmpeg_alone_ms",
        "for reference: FFmpeg converting nothing and writing no pipe");
  r.print_value_ratio("our CPU time per frame / two memcpy of the frame", r.counter(run, "cpu_ms_per_frame") / 1e3,
                      2 * r.time("BM_MemcpyFrame/repeats:9"), "for reference: aim < 1");
  benchmark::Shutdown();
  fs::remove(clip());
  return 0;
}
