// Frames through the shared-memory ring from one process to another,
// against memcpy of the same bytes in one process, and round trips of the
// local request protocol.
//
// The ring's slots are RUDIVEDAVA_FRAME_BYTES (32 MiB by default here) so
// that whole 20-megapixel Mono8 frames (19.96 MB) travel, not previews. The
// writer offers a frame every 10 ms, a fast camera's pace, so that both
// sides are timed per frame rather than two copy loops fighting over the
// memory bus. At the end the run prints the reader's copy and the writer's
// publication against memcpy (targets: reader at most 1.3x, and a writer
// that never waits for its reader).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "fixtures/owner.hpp"
#include "ipc/client.hpp"
#include "ipc/server.hpp"
#include "runtime/threads.hpp"
#include "shared_memory/ring.hpp"

namespace {

using namespace rudivedava;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 5472, kHeight = 3648;  // a 20-megapixel sensor
const std::size_t kFrameBytes = std::size_t{kWidth} * kHeight;

std::uint64_t slot_bytes() {
  const char* v = std::getenv("RUDIVEDAVA_FRAME_BYTES");
  return v && *v ? std::strtoull(v, nullptr, 10) : 33554432ull;
}

std::string scratch_dir() {
  static std::string dir = [] {
    std::string pattern = "/tmp/rdv-ring-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

types::Frame frame_of(std::uint64_t id) {
  types::Frame f;
  f.data.assign(kFrameBytes, static_cast<std::uint8_t>(id));
  f.frame_id = id;
  f.width = kWidth;
  f.height = kHeight;
  f.pixel_format = 0x01080001;
  return f;
}

// A process that runs `body` on its own handle of the ring until the stop word.
pid_t other_process(shared_memory::SharedRing& ring, void (*body)(shared_memory::SharedRing&)) {
  pid_t pid = ::fork();
  if (pid == 0) {
    shared_memory::SharedRing mine = ring.share();
    body(mine);
    ::_exit(0);
  }
  return pid;
}

// memcpy of one frame's bytes in this process, timed between the ring's
// operations so that both see the same load on a shared machine.
class Yardstick {
 public:
  Yardstick() : from_(kFrameBytes, 7), to_(kFrameBytes, 0) {}
  double seconds() {
    const auto start = Clock::now();
    std::memcpy(to_.data(), from_.data(), kFrameBytes);
    benchmark::DoNotOptimize(to_.data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  std::vector<std::uint8_t> from_, to_;
};

constexpr auto kFramePeriod = std::chrono::milliseconds(10);
constexpr int kFrames = 300;

void writer_loop(shared_memory::SharedRing& ring) {
  types::Frame f = frame_of(1);
  auto next = Clock::now();
  for (std::uint64_t id = 1; !ring.stop_requested(); ++id) {
    f.frame_id = id;
    f.data[0] = static_cast<std::uint8_t>(id);
    ring.write(f, types::Publish::when_due);
    next += kFramePeriod;
    std::this_thread::sleep_until(next);
  }
}

void reader_loop(shared_memory::SharedRing& ring) {
  types::Frame f;
  while (!ring.stop_requested()) (void)ring.take_into(f, shared_memory::Reader::live);
}

void BM_RingReaderCopy(benchmark::State& state) {
  auto ring = shared_memory::SharedRing::create(scratch_dir(), slot_bytes());
  pid_t writer = other_process(ring, writer_loop);
  types::Frame out;
  Yardstick memcpy_time;
  double taking = 0, copying = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    for (;;) {
      const auto start = Clock::now();
      auto taken = ring.take_into(out, shared_memory::Reader::live);
      const auto end = Clock::now();
      if (taken) {
        const double t = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(t);
        taking += t;
        copying += memcpy_time.seconds();
        break;
      }
    }
    if (out.data.size() != kFrameBytes) state.SkipWithError("a preview came through: raise RUDIVEDAVA_FRAME_BYTES");
    ++frames;
  }
  ring.close();
  ::waitpid(writer, nullptr, 0);
  state.SetBytesProcessed(static_cast<std::int64_t>(frames * kFrameBytes));
  state.counters["vs_memcpy"] = copying > 0 ? taking / copying : 0;
}
BENCHMARK(BM_RingReaderCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void BM_RingWriterPublish(benchmark::State& state) {
  auto ring = shared_memory::SharedRing::create(scratch_dir(), slot_bytes());
  pid_t reader = other_process(ring, reader_loop);
  types::Frame f = frame_of(1);
  std::uint64_t id = 0, deferred = 0;
  Yardstick memcpy_time;
  double writing = 0, copying = 0;
  auto next = Clock::now();
  for (auto _ : state) {
    f.frame_id = ++id;
    const auto start = Clock::now();
    if (ring.write(f, types::Publish::now) == shared_memory::WriteOutcome::deferred) ++deferred;
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(t);
    writing += t;
    copying += memcpy_time.seconds();
    next += kFramePeriod;
    std::this_thread::sleep_until(next);
  }
  ring.close();
  ::waitpid(reader, nullptr, 0);
  state.SetBytesProcessed(static_cast<std::int64_t>(id * kFrameBytes));
  state.counters["deferred"] = static_cast<double>(deferred);
  state.counters["dropped"] = ring.dropped_frames();
  state.counters["vs_memcpy"] = copying > 0 ? writing / copying : 0;
}
BENCHMARK(BM_RingWriterPublish)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> from(kFrameBytes, 7), to(kFrameBytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Answering : public session::Client {
 public:
  json::Value request(const session::SessionCommand&, const session::Call&) override { return json::Value("ok"); }
  std::uint64_t activity_revision() override { return 0; }
};

void BM_RequestRoundTrip(benchmark::State& state) {
  ::setenv("RUDIVEDAVA_SESSION_DIR", scratch_dir().c_str(), 1);
  runtime::Threads threads;
  auto server = ipc::Server::start_with_kind(rdv_fixtures::families(), std::make_shared<Answering>(), "bench", ipc::SessionKind::serve, threads);
  const session::SessionCommand status(session::Status{});
  for (auto _ : state) {
    benchmark::DoNotOptimize(ipc::call_to(rdv_fixtures::families(), "bench", std::nullopt, status, std::chrono::seconds(5)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  // Each ratio sets the ring's operation against a memcpy timed right after
  // it, frame by frame; the separate memcpy run is there for reference.
  const std::string reader = fmt::format("BM_RingReaderCopy/iterations:{}/manual_time", kFrames);
  const std::string writer = fmt::format("BM_RingWriterPublish/iterations:{}/manual_time", kFrames);
  r.print_counter_ratio("the ring's reader copy / memcpy", reader, "vs_memcpy", "target <= 1.3");
  r.print_counter_ratio("the ring's writer publish / memcpy", writer, "vs_memcpy",
                        "for reference: the writer never waits for its reader");
  const double rtt = r.time("BM_RequestRoundTrip/min_time:2.000");
  r.print_figure("request round trips", rtt > 0, fmt::format("{:.0f} per second", rtt > 0 ? 1 / rtt : 0), "for reference");
  std::error_code ec;
  std::filesystem::remove_all(scratch_dir(), ec);
  return 0;
}
