// One feature `get` through a session to its camera worker and back,
// against the same `get` sent straight to a camera worker, and against the
// floor of that exchange: a C++ child that reads the request line on one
// thread, hands it to a second thread and writes back a reply line of the
// worker's size, as a camera worker's command loop and engine do. The three
// alternate within every round, so that a change in the machine's load
// reaches all alike; the figures are medians. And the frames per second a
// 1920x1080 worker delivers to the session through its ring, against the
// simulator's rate in this process. And the same `get` through the typed
// session client against the raw request it wraps, in this process (the
// session handle) and from another (the request interface to a `serve`
// process), alternating within every round. With RUDIVEDAVA_BENCH_REFERENCE
// naming another build of the executable, the same `get` through a `serve`
// of each build, alternating.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "camera/camera.hpp"
#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "fixtures/owner.hpp"
#include "ipc/client.hpp"
#include "ipc/session_client.hpp"
#include "process/process.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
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

// The worker's reply to this get while nothing else changes: its result
// and an unchanged snapshot (read off the pipe of a worker of this build).
constexpr std::size_t kReplyBytes = 744;
constexpr const char* kFloorChild = "--floor-child";

// One line from fd into `line` (without its line feed), reading through
// `pending` as the session's reader does; false at the end of input.
bool read_line(int fd, std::string& pending, std::string& line) {
  for (;;) {
    if (auto lf = pending.find('\n'); lf != std::string::npos) {
      line.assign(pending, 0, lf);
      pending.erase(0, lf + 1);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
    char buf[8192];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

// The floor's child: the command loop reads a line and waits for the
// engine thread's answer, then writes the reply line.
int floor_child(std::size_t reply_bytes) {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::shared_ptr<std::promise<std::string>>> queue;
  bool done = false;
  std::thread engine([&] {
    const std::string reply = std::string(reply_bytes - 1, 'x') + "\n";
    for (;;) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty()) return;
      auto answer = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      answer->set_value(reply);
    }
  });
  std::string pending, line;
  while (read_line(STDIN_FILENO, pending, line)) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto reply = answer->get_future();
    {
      std::lock_guard lock(m);
      queue.push_back(std::move(answer));
    }
    cv.notify_one();
    rdv::sys::write_all(STDOUT_FILENO, reply.get());
  }
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_one();
  engine.join();
  return 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class F>
double micros(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void BM_GetSessionWorkerFloor(benchmark::State& state) {
  Dir dir;
  const auto connect = rdv::session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})");
  const auto get = rdv::session::SessionCommand::from_json_slice(R"({"op":"get","feature":"Width"})");
  auto session = rdv::session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  session.request(connect);
  auto changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto worker = rdv::session::Process::launch(rdv::session::FrameClass::standard, changes, rdv_fixtures::resources(),
                                                rdv_fixtures::ledgers(), "auto");
  worker->call(connect, std::chrono::seconds(60));

  rdv::process::Command cmd;
  cmd.program = "/proc/self/exe";
  cmd.args = {kFloorChild, std::to_string(kReplyBytes)};
  cmd.in = rdv::process::Stdio::pipe;
  cmd.out = rdv::process::Stdio::pipe;
  auto child = rdv::process::spawn(cmd);
  std::string request;
  get.write_value(request);
  request += '\n';
  std::string pending, reply;
  auto floor = [&] {
    rdv::sys::write_all(child.in.get(), request);
    if (!read_line(child.out.get(), pending, reply) || reply.size() + 1 != kReplyBytes) std::abort();
  };

  std::vector<double> through_session, through_worker, through_floor;
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 3; ++k) {
      switch ((k + round) % 3) {
        case 0: through_session.push_back(micros([&] { benchmark::DoNotOptimize(session.request(get)); })); break;
        case 1:
          through_worker.push_back(micros([&] { benchmark::DoNotOptimize(worker->call(get, std::chrono::seconds(60))); }));
          break;
        default: through_floor.push_back(micros(floor)); break;
      }
    }
    ++round;
  }
  child.in.reset();
  child.wait();
  session.shutdown();
  const double s = median(through_session), w = median(through_worker), f = median(through_floor);
  state.counters["session_us"] = s;
  state.counters["worker_us"] = w;
  state.counters["floor_us"] = f;
  state.counters["added_us"] = s - w;
  state.counters["ratio"] = f > 0 ? w / f : 0;
}
BENCHMARK(BM_GetSessionWorkerFloor)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);

const auto kConnect = [] {
  return rdv::session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})");
};
const auto kGet = [] { return rdv::session::SessionCommand::from_json_slice(R"({"op":"get","feature":"Width"})"); };

void BM_GetTypedInProcess(benchmark::State& state) {
  Dir dir;
  auto session = rdv::session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  rdv::session::LocalClient client(session);
  session.request(kConnect());
  const auto get = kGet();
  const rdv::session::Get width{"Width"};
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(session.request(get)); },
      [&] { benchmark::DoNotOptimize(client.call(width)); });
  session.shutdown();
}
BENCHMARK(BM_GetTypedInProcess)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GetTypedAcrossProcesses(benchmark::State& state) {
  Dir dir;
  rdv::process::Command cmd;
  cmd.program = RDV_EXECUTABLE;
  cmd.args = {"--json", "serve", "--name", "bench"};
  cmd.env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "RUDIVEDAVA_SESSION_DIR=" + dir.path,
             "XDG_STATE_HOME=" + dir.path, "RUDIVEDAVA_FRAME_BYTES=1048576",
             std::string("RUDIVEDAVA_EXECUTABLE=") + RDV_EXECUTABLE};
  cmd.out = rdv::process::Stdio::pipe;
  auto child = rdv::process::spawn(cmd);
  std::string pending, ready;
  if (!read_line(child.out.get(), pending, ready)) std::abort();
  rdv::ipc::SessionClient client("bench", rdv_fixtures::families());
  client.request(kConnect());
  const auto get = kGet();
  const rdv::session::Get width{"Width"};
  rdv_bench::paired(
      state,
      [&] { benchmark::DoNotOptimize(rdv::ipc::call_to(rdv_fixtures::families(), "bench", std::nullopt, get, std::chrono::seconds(60))); },
      [&] { benchmark::DoNotOptimize(client.call(width)); });
  ::kill(child.pid(), SIGINT);
  child.wait();
}
BENCHMARK(BM_GetTypedAcrossProcesses)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A `serve` session of the given build, its camera workers of the same
// build, stopped with Ctrl-C when it goes.
struct Served {
  Served(const std::string& executable, const std::string& name, const std::string& dir) {
    rdv::process::Command cmd;
    cmd.program = executable;
    cmd.args = {"--json", "serve", "--name", name};
    cmd.env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "RUDIVEDAVA_SESSION_DIR=" + dir, "XDG_STATE_HOME=" + dir,
               "RUDIVEDAVA_FRAME_BYTES=1048576", "RUDIVEDAVA_EXECUTABLE=" + executable};
    cmd.out = rdv::process::Stdio::pipe;
    child = rdv::process::spawn(cmd);
    std::string pending, ready;
    if (!read_line(child.out.get(), pending, ready)) std::abort();
  }
  ~Served() {
    ::kill(child.pid(), SIGINT);
    child.wait();
  }
  rdv::process::Child child;
};

void BM_GetThroughServeAgainstReferenceBuild(benchmark::State& state) {
  const char* reference = std::getenv("RUDIVEDAVA_BENCH_REFERENCE");
  if (reference == nullptr) {
    state.SkipWithError("RUDIVEDAVA_BENCH_REFERENCE names no reference build");
    return;
  }
  Dir dir;
  Served ours(RDV_EXECUTABLE, "ours", dir.path);
  Served theirs(reference, "reference", dir.path);
  const auto& families = rdv_fixtures::families();
  const auto get = kGet();
  auto call = [&](const char* name, const rdv::session::SessionCommand& command) {
    return rdv::ipc::call_to(families, name, std::nullopt, command, std::chrono::seconds(60));
  };
  call("ours", kConnect());
  call("reference", kConnect());
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(call("reference", get)); },
      [&] { benchmark::DoNotOptimize(call("ours", get)); });
}
BENCHMARK(BM_GetThroughServeAgainstReferenceBuild)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Frames per second that reach the session from a 1920x1080 camera worker
// through its frame ring, against the same simulated camera read in this
// process, measured one after the other in one run.
constexpr auto kMeasure = std::chrono::seconds(3);
constexpr const char* kFullHd[][2] = {{"Width", "1920"}, {"Height", "1080"}, {"AcquisitionFrameRate", "120"}};

double simulator_fps_in_process() {
  auto camera = rdv::camera::Camera::open_with_login(rdv_fixtures::families(), "sim:0", {}, std::chrono::seconds(5),
                                                     std::nullopt, rdv_fixtures::settings());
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
  auto s = rdv::session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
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

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kFloorChild) == 0) return floor_child(std::stoul(argv[2]));
  auto& r = rdv_bench::run_all(argc, argv);
  const std::string get = "BM_GetSessionWorkerFloor/iterations:3000/real_time";
  const double added = r.counter(get, "added_us");
  if (r.counter(get, "session_us") > 0) {
    fmt::print("get medians: session {:.1f} us, worker {:.1f} us, floor {:.1f} us\n", r.counter(get, "session_us"),
               r.counter(get, "worker_us"), r.counter(get, "floor_us"));
    r.print_figure("get through the session - the worker path", true, fmt::format("{:.1f} us", added),
                   "target <= 100 us on a quiet machine");
  }
  r.print_measured_ratio("get through the worker / the floor of its exchange", get, "for reference");
  r.print_measured_ratio("get through the typed client / the raw request, in this process",
                         "BM_GetTypedInProcess/iterations:3000/real_time", "target <= 1.02");
  r.print_measured_ratio("get through the typed client / the raw request, from another process",
                         "BM_GetTypedAcrossProcesses/iterations:2000/real_time", "target <= 1.02");
  r.print_measured_ratio("get through serve / the same through the reference build's serve",
                         "BM_GetThroughServeAgainstReferenceBuild/iterations:2000/real_time", "target <= 1.03");
  r.print_measured_ratio("1920x1080 frames through the ring / the simulator in this process",
                         "BM_FullHdFramesThroughTheRing/iterations:1/real_time", "for reference");
  benchmark::Shutdown();
  return 0;
}
