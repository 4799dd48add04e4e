// One feature `get` through a session to its camera worker and back, against
// the floor of that design: the same thread hand-offs (a command thread, the
// worker's loop and engine queue, and back) and one JSON line each way over a
// pipe pair between two processes. And the frames per second a 1920x1080
// worker delivers to the session through its ring, against the simulator's
// rate in this process.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "camera/camera.hpp"
#include "process/process.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"
#include "sources/sources.hpp"
#include "sys/fd.hpp"

namespace rdv = rudivedava;

namespace {

struct Dir {
  Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rdv-bench-session-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::chmod(path.c_str(), 0700);
    ::setenv("RUDIVEDAVA_SESSION_DIR", path.c_str(), 1);
    ::setenv("RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE, 1);
    ::setenv("RUDIVEDAVA_FRAME_BYTES", "1048576", 1);
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void BM_GetThroughSession(benchmark::State& state) {
  Dir dir;
  auto s = rdv::session::SessionHandle::create();
  s.request(rdv::session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  auto get = rdv::session::SessionCommand::from_json_slice(R"({"op":"get","feature":"Width"})");
  for (auto _ : state) benchmark::DoNotOptimize(s.request(get));
  s.shutdown();
}
BENCHMARK(BM_GetThroughSession)->UseRealTime();

// The same exchange without the session: the worker's own share.
void BM_GetThroughWorkerOnly(benchmark::State& state) {
  Dir dir;
  auto changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto p = rdv::session::Process::launch(rdv::session::FrameClass::standard, changes);
  p->call(rdv::session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"),
          std::chrono::seconds(60));
  auto get = rdv::session::SessionCommand::from_json_slice(R"({"op":"get","feature":"Width"})");
  for (auto _ : state) benchmark::DoNotOptimize(p->call(get, std::chrono::seconds(60)));
}
BENCHMARK(BM_GetThroughWorkerOnly)->UseRealTime();

// The floor: a child that reads a line, hands it to a second thread and
// writes it back; the parent hands each request to a new thread and waits.
void BM_FloorHandOffsAndPipes(benchmark::State& state) {
  rdv::process::Command cmd;
  cmd.program = "/usr/bin/perl";
  cmd.args = {"-e",
              "use threads; use Thread::Queue; $|=1; my $q=Thread::Queue->new; my $r=Thread::Queue->new;"
              "threads->create(sub{ while(defined(my $l=$q->dequeue)){ $r->enqueue($l) } })->detach;"
              "while(my $l=<STDIN>){ $q->enqueue($l); print $r->dequeue }"};
  cmd.in = rdv::process::Stdio::pipe;
  cmd.out = rdv::process::Stdio::pipe;
  bool threaded = ::access("/usr/bin/perl", X_OK) == 0;
  if (!threaded) {
    state.SkipWithError("perl is not installed");
    return;
  }
  auto child = rdv::process::spawn(cmd);
  const std::string line = R"({"op":"get","feature":"Width"})" "\n";
  std::string reply;
  for (auto _ : state) {
    std::promise<std::string> done;
    auto answer = done.get_future();
    std::thread command([&] {
      rdv::sys::write_all(child.in.get(), line);
      std::string got;
      char c;
      while (::read(child.out.get(), &c, 1) == 1 && c != '\n') got += c;
      done.set_value(std::move(got));
    });
    reply = answer.get();
    command.join();
    benchmark::DoNotOptimize(reply);
  }
  child.in.reset();
  child.wait();
}
BENCHMARK(BM_FloorHandOffsAndPipes)->UseRealTime();

// Frames per second that reach the session from a 1920x1080 camera worker
// through its frame ring, against the same simulated camera read in this
// process, measured one after the other in one run.
constexpr auto kMeasure = std::chrono::seconds(3);
constexpr const char* kFullHd[][2] = {{"Width", "1920"}, {"Height", "1080"}, {"AcquisitionFrameRate", "120"}};

double simulator_fps_in_process() {
  auto camera = rdv::camera::Camera::open_with_login(rdv::sources::families(), "sim:0", {}, std::chrono::seconds(5),
                                                     std::nullopt);
  for (const auto& [name, value] : kFullHd) camera.set(name, value);
  camera.start();
  std::uint64_t frames = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kMeasure)
    if (camera.backend().next_frame(std::chrono::milliseconds(500))) ++frames;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  camera.stop();
  return static_cast<double>(frames) / seconds;
}

double session_fps_through_ring() {
  auto s = rdv::session::SessionHandle::create();
  s.request(rdv::session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  for (const auto& [name, value] : kFullHd)
    s.request(rdv::session::SessionCommand::from_json_slice(
        std::string(R"({"op":"set","feature":")") + name + R"(","value":")" + value + R"("})"));
  s.request(rdv::session::SessionCommand::from_json_slice(R"({"op":"start"})"));
  // Let the stream and the worker's publishing of every frame settle.
  const auto warm = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - warm < std::chrono::milliseconds(500)) {
    s.latest_frame_tagged("sim:0");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::uint64_t frames = 0;
  std::optional<std::uint64_t> last;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kMeasure) {
    if (auto tagged = s.latest_frame_tagged("sim:0"); tagged && tagged->first != last) {
      if (last) ++frames;
      last = tagged->first;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.shutdown();
  return static_cast<double>(frames) / seconds;
}

void BM_FullHdFramesThroughTheRing(benchmark::State& state) {
  Dir dir;
  ::setenv("RUDIVEDAVA_FRAME_BYTES", "8388608", 1);
  double reference = 0, delivered = 0;
  for (auto _ : state) {
    reference = simulator_fps_in_process();
    delivered = session_fps_through_ring();
  }
  state.counters["simulator_fps"] = reference;
  state.counters["session_fps"] = delivered;
  state.counters["ratio"] = reference > 0 ? delivered / reference : 0;
}
BENCHMARK(BM_FullHdFramesThroughTheRing)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
