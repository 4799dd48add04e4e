// The virtual GigE Vision device streaming 1920x1080 Mono8 over loopback to
// our own receiver for 10 s at 400 frames/s, 6.6 Gbit/s offered: the rate
// received in Gbit/s against the 5 Gbit/s target, frames lost, and the
// device's processor time per frame sent against the receiver's per frame
// received. The simulator renders at most 120 frames/s, so its frames are
// published again with fresh ids and times at the offered rate.
// The RTSP pair holds a 1280x720, 30 frames/s stream in ffmpeg for 10 s and
// reports frames decoded and the encoder child's processor time.
// Then Aravis's arv-camera-test-0.8 reads `rudivedava simulate run --preset
// gige` and, in turn, Aravis's own arv-fake-gv-camera-0.8, both serving in
// one private network namespace, 512x512 Mono8 with a 1 ms exposure and
// 1400-byte packets, at 25 frames/s (the fake camera's own rate) and at 120
// (our camera's highest): frames per second received and each server's
// processor time. Targets: ours >= 1.0x the fake camera's frame rate at
// <= 1.0x its processor time per frame.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "camera/camera.hpp"
#include "common/ratio_reporter.hpp"
#include "common/scratch.hpp"
#include "fixtures/run.hpp"
#include "media/program.hpp"
#include "process/process.hpp"
#include "fixtures/settings.hpp"
#include "frame/pixel_format.hpp"
#include "simulation/server/gige/gige.hpp"
#include "simulation/server/rtsp/rtsp.hpp"
#include "transport/gige/discovery.hpp"
#include "transport/gige/gige.hpp"
#include "transport/simulator/simulator.hpp"

using namespace rudivedava;
using namespace rudivedava::simulation::server;
using std::chrono::milliseconds;

namespace {

// Processor seconds of this process's threads whose names start with prefix.
double threads_cpu(std::string_view prefix) {
  double total = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return 0;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (!comm.starts_with(prefix)) continue;
    std::string stat;
    std::getline(std::ifstream(base + "/stat"), stat);
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) rest >> field;
    unsigned long long utime = 0, stime = 0;
    rest >> utime >> stime;
    total += static_cast<double>(utime + stime) / tick;
  }
  ::closedir(dir);
  return total;
}

double this_thread_cpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double process_cpu(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream(fmt::format("/proc/{}/stat", pid)), stat);
  if (stat.empty()) return 0;
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) rest >> field;
  unsigned long long utime = 0, stime = 0;
  rest >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr double kOfferedFps = 400;
constexpr double kTargetGbit = 5;

double gbit_per_s(double frames, double seconds) { return frames * kWidth * kHeight * 8 / seconds / 1e9; }

void VirtualGigE_1080p_Mono8_5Gbit(benchmark::State& state) {
  const transport::gige::Ipv4 address{(127u << 24) | (static_cast<std::uint32_t>(::getpid() & 0xFFFF) << 8) | 0x800001};
  auto backend = transport::simulator::open("sim:0", milliseconds(1000), rdv_fixtures::settings(), nullptr);
  auto source = std::make_shared<SharedCamera>(
      camera::Camera::from_backend(transport::simulator::info_named("sim:0"), std::move(backend)));
  source->camera.set("Width", std::to_string(kWidth));
  source->camera.set("Height", std::to_string(kHeight));
  source->camera.set("PixelFormat", "Mono8");
  source->camera.set("AcquisitionFrameRate", "120");
  auto latest = std::make_shared<LatestFrame>();
  Flag started = make_flag(false), stop = make_flag(false);
  ServerOptions o;
  o.name = "bench";
  o.bind = o.advertise = address;
  auto device = gige::GigEServer::start(o, 3956, source, latest, started, stop);
  std::atomic<std::uint64_t> offered{0};
  std::thread pump([&] {
    // Eight rendered frames, then each again in turn at the offered rate.
    std::vector<types::Frame> rendered;
    while (!stop->load() && rendered.size() < 8) {
      if (!started->load()) {
        std::this_thread::sleep_for(milliseconds(2));
        continue;
      }
      std::unique_lock g(source->mutex);
      if (!source->camera.streaming()) continue;
      auto f = source->camera.backend().next_frame(milliseconds(100));
      g.unlock();
      if (f) rendered.push_back(*std::move(f));
    }
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / kOfferedFps));
    auto next = std::chrono::steady_clock::now();
    for (std::uint64_t id = 1; !stop->load(); ++id) {
      types::Frame f = rendered[id % rendered.size()];
      f.frame_id = id;
      f.timestamp_ns = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      latest->publish(std::move(f));
      offered.fetch_add(1);
      next += period;
      std::this_thread::sleep_until(next);
    }
  });

  runtime::Threads threads;
  auto info = transport::gige::probe(address, milliseconds(1000), threads);
  camera::Camera client = camera::Camera::from_backend(info, transport::gige::open(info, milliseconds(1000)));
  client.set("GevSCPSPacketSize", "8000");
  for (auto _ : state) {
    client.start();
    // Past the first frames, while the pump still gathers its renders.
    const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < warm) (void)client.backend().next_frame(milliseconds(100));  // warm-up frames are not counted
    std::uint64_t received = 0;
    const std::uint64_t offered0 = offered.load();
    const double device0 = threads_cpu("rdv-virtual-gv"), receiver0 = this_thread_cpu();
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + std::chrono::seconds(10);
    std::uint64_t first_id = 0, last_id = 0;
    while (std::chrono::steady_clock::now() < end) {
      auto f = client.backend().next_frame(milliseconds(500));
      if (!f) continue;
      if (!received) first_id = f->frame_id;
      last_id = f->frame_id;
      ++received;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double device_cpu = threads_cpu("rdv-virtual-gv") - device0, receiver_cpu = this_thread_cpu() - receiver0;
    auto stats = client.backend().stats();
    client.stop();
    const double sent = static_cast<double>(last_id - first_id + 1);
    state.counters["offered_gbit_s"] = gbit_per_s(static_cast<double>(offered.load() - offered0), seconds);
    state.counters["received_gbit_s"] = gbit_per_s(static_cast<double>(received), seconds);
    state.counters["frames_received"] = static_cast<double>(received);
    state.counters["frames_lost"] = stats ? static_cast<double>(stats->lost_frames + stats->incomplete_frames) : -1;
    state.counters["device_us_per_frame"] = 1e6 * device_cpu / sent;
    state.counters["receiver_us_per_frame"] = 1e6 * receiver_cpu / static_cast<double>(received ? received : 1);
    state.counters["device_to_receiver"] = (device_cpu / sent) / (receiver_cpu / static_cast<double>(received ? received : 1));
  }
  stop->store(true);
  pump.join();
}
BENCHMARK(VirtualGigE_1080p_Mono8_5Gbit)->Iterations(1)->Unit(benchmark::kSecond);

void VirtualRtsp_720p30_Ffmpeg10s(benchmark::State& state) {
  auto latest = std::make_shared<LatestFrame>();
  Flag stop = make_flag(false);
  std::thread source([&] {
    std::uint64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop->load()) {
      types::Frame f;
      f.width = 1280;
      f.height = 720;
      f.pixel_format = frame::pfnc::RGB8;
      f.data.resize(1280 * 720 * 3);
      for (std::size_t i = 0; i < f.data.size(); i += 3) f.data[i] = static_cast<std::uint8_t>(i / 3840 + n);
      f.frame_id = ++n;
      latest->publish(std::move(f));
      next += milliseconds(33);
      std::this_thread::sleep_until(next);
    }
  });
  auto server = rtsp::RtspServer::start(transport::gige::Ipv4{0x7F000001}, 0, 1280, 720, "2M", 30, latest, stop,
                                       std::make_shared<media::Programs>(), rdv_fixtures::settings());
  const std::string url = fmt::format("rtsp://127.0.0.1:{}/live", server.local_addr().port);
  for (auto _ : state) {
    pid_t encoder = 0;
    // The encoder is the only ffmpeg child of this process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::string stat;
      std::getline(std::ifstream(entry.path() / "stat"), stat);
      auto close = stat.rfind(')');
      if (close == std::string::npos || stat.find("(ffmpeg)") == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string st;
      int ppid = 0;
      rest >> st >> ppid;
      if (ppid == ::getpid()) encoder = std::stoi(entry.path().filename().string());
    }
    const double cpu0 = encoder ? process_cpu(encoder) : 0;
    std::string command = fmt::format(
        "ffmpeg -v error -rtsp_transport tcp -i {} -t 10 -f null - -progress pipe:1 2>&1 | grep '^frame=' | tail -1", url);
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    const double cpu = encoder ? process_cpu(encoder) - cpu0 : 0;
    double frames = out.starts_with("frame=") ? std::stod(out.substr(6)) : 0;
    state.counters["frames_decoded"] = frames;
    state.counters["frames_expected"] = 300;
    state.counters["encoder_cpu_s"] = cpu;
    state.counters["encoder_cpu_ms_per_frame"] = frames > 0 ? 1000 * cpu / frames : 0;
  }
  stop->store(true);
  source.join();
}
BENCHMARK(VirtualRtsp_720p30_Ffmpeg10s)->Iterations(1)->Unit(benchmark::kSecond);

// A private network namespace with its loopback up and holding one address
// for each camera (Aravis's fake camera serves on an interface's own
// address), removed again.
class Namespace {
 public:
  Namespace() : name_(fmt::format("rdv-bench-arv-{}", ::getpid())) {
    ok_ = ::geteuid() == 0 && rdv_fixtures::run({"ip", "netns", "add", name_}).status == 0;
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"ip", "-n", name_, "link", "set", "lo", "up"},
             {"ip", "-n", name_, "addr", "add", "127.0.0.2/8", "dev", "lo"},
             {"ip", "-n", name_, "addr", "add", "127.0.0.3/8", "dev", "lo"}}) {
      ok_ = ok_ && rdv_fixtures::run(step).status == 0;
    }
  }
  ~Namespace() { rdv_fixtures::run({"ip", "netns", "del", name_}); }
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;
  bool ok() const { return ok_; }
  // The command run inside the namespace (ip execs it: the same process).
  std::vector<std::string> inside(std::vector<std::string> command) const {
    command.insert(command.begin(), {"/usr/sbin/ip", "netns", "exec", name_});
    return command;
  }

 private:
  std::string name_;
  bool ok_ = false;
};

// A camera server running in the namespace until it is interrupted.
class Server {
 public:
  Server(std::vector<std::string> command, bool announces) {
    process::Command c;
    c.program = command.front();
    c.args.assign(command.begin() + 1, command.end());
    c.env = {"PATH=/usr/bin:/bin:/usr/sbin", "HOME=" + rdv_bench::scratch_root("virtual-gige").string(),
             "RUDIVEDAVA_SESSION_DIR=" + (rdv_bench::scratch_root("virtual-gige") / "state").string()};
    c.out = announces ? process::Stdio::pipe : process::Stdio::null;
    c.err = process::Stdio::null;
    child_ = process::spawn(c);
    if (announces) {
      // One line once it answers.
      char ch = 0;
      while (::read(child_.out.get(), &ch, 1) == 1 && ch != '\n') {
      }
    }
  }
  ~Server() {
    ::kill(child_.pid(), SIGINT);
    for (int i = 0; i < 50 && !child_.try_wait(); ++i) std::this_thread::sleep_for(milliseconds(100));
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  pid_t pid() const { return child_.pid(); }

 private:
  process::Child child_;
};

struct Window {
  double fps = 0;          // the median of the client's per-second figures after its first
  double completed = 0;    // frames the client completed
  double failures = 0;     // frames it gave up
  double server_cpu = 0;   // the server's processor seconds over the window
};

// arv-camera-test-0.8 reading the camera at `address` for `seconds`.
Window read_with_aravis(const Namespace& ns, const Server& server, const std::string& address, int fps, int seconds) {
  const double cpu0 = process_cpu(server.pid());
  const auto out = rdv_fixtures::run(
      ns.inside({"timeout", "-s", "INT", std::to_string(seconds), "stdbuf", "-oL", "arv-camera-test-0.8", "-n", address,
                 "--no-packet-socket", "-a", "-f", std::to_string(fps), "-w", "512", "-h", "512", "-e", "1000", "-i",
                 "1400", "--features", "PixelFormat=Mono8"}),
      std::chrono::seconds(seconds + 20));
  Window w;
  w.server_cpu = process_cpu(server.pid()) - cpu0;
  std::vector<double> rates;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" frames/s");
    if (at != std::string::npos) rates.push_back(std::atof(line.substr(0, at).c_str()));
    const auto figure = [&](std::string_view key) {
      return line.starts_with(key) ? std::atof(line.substr(line.find('=') + 1).c_str()) : -1.0;
    };
    if (const double v = figure("n_completed_buffers"); v >= 0) w.completed = v;
    if (const double v = figure("n_failures"); v >= 0) w.failures = v;
  }
  if (rates.size() > 1) rates.erase(rates.begin());
  if (!rates.empty()) {
    std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
    w.fps = rates[rates.size() / 2];
  }
  return w;
}

void AravisClient_OursAgainstAravisFakeCamera(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  if (rdv_fixtures::run({"arv-camera-test-0.8", "--help"}).status != 0 ||
      rdv_fixtures::run({"arv-fake-gv-camera-0.8", "--help"}).status != 0) {
    state.SkipWithError("Aravis's tools (aravis-tools-cli) are not installed");
    return;
  }
  const Namespace ns;
  if (!ns.ok()) {
    state.SkipWithError("needs root and `ip netns` for a private network namespace");
    return;
  }
  // One address each on the namespace's loopback, both serving throughout.
  const Server ours(ns.inside({RDV_EXECUTABLE, "simulate", "run", "--preset", "gige", "--bind", "127.0.0.2", "--width",
                               "512", "--height", "512"}),
                    true);
  const Server fake(ns.inside({"arv-fake-gv-camera-0.8", "-i", "127.0.0.3"}), false);
  for (int i = 0; i < 50; ++i) {
    if (rdv_fixtures::run(ns.inside({"arv-tool-0.8", "-a", "127.0.0.3", "control", "Width"})).status == 0) break;
    std::this_thread::sleep_for(milliseconds(100));
  }
  constexpr int kSeconds = 5;
  Window ours_sum, fake_sum;
  int rounds = 0;
  for (auto _ : state) {
    // Alternately, so that the machine's load reaches both alike.
    for (int k = 0; k < 2; ++k) {
      const bool ours_now = (k == 0) == (rounds % 2 == 0);
      const Window w = ours_now ? read_with_aravis(ns, ours, "127.0.0.2", fps, kSeconds)
                                : read_with_aravis(ns, fake, "127.0.0.3", fps, kSeconds);
      Window& sum = ours_now ? ours_sum : fake_sum;
      sum.fps += w.fps;
      sum.completed += w.completed;
      sum.failures += w.failures;
      sum.server_cpu += w.server_cpu;
    }
    ++rounds;
  }
  if (ours_sum.completed == 0 || fake_sum.completed == 0) {
    state.SkipWithError("arv-camera-test completed no frames from one of the cameras");
    return;
  }
  const double ours_ms = 1000 * ours_sum.server_cpu / ours_sum.completed;
  const double fake_ms = 1000 * fake_sum.server_cpu / fake_sum.completed;
  state.counters["ours_fps"] = ours_sum.fps / rounds;
  state.counters["fake_fps"] = fake_sum.fps / rounds;
  state.counters["fps_ratio"] = fake_sum.fps > 0 ? ours_sum.fps / fake_sum.fps : 0;
  state.counters["ours_failures"] = ours_sum.failures;
  state.counters["fake_failures"] = fake_sum.failures;
  state.counters["ours_cpu_ms_per_frame"] = ours_ms;
  state.counters["fake_cpu_ms_per_frame"] = fake_ms;
  state.counters["ours_cpu_percent"] = 100 * ours_sum.server_cpu / (rounds * kSeconds);
  state.counters["fake_cpu_percent"] = 100 * fake_sum.server_cpu / (rounds * kSeconds);
  state.counters["cpu_ratio"] = fake_ms > 0 ? ours_ms / fake_ms : 0;
}
BENCHMARK(AravisClient_OursAgainstAravisFakeCamera)->Arg(25)->Arg(120)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  const std::string gige = "VirtualGigE_1080p_Mono8_5Gbit/iterations:1";
  if (const double received = r.counter(gige, "received_gbit_s"); received > 0) {
    fmt::print("virtual GigE 1080p Mono8: {:.2f} Gbit/s received of {:.2f} offered, {:.0f} frames lost\n", received,
               r.counter(gige, "offered_gbit_s"), r.counter(gige, "frames_lost"));
  }
  r.print_figure("virtual GigE 1080p Mono8 received", r.counter(gige, "received_gbit_s") > 0,
                 fmt::format("{:.2f} Gbit/s", r.counter(gige, "received_gbit_s")), fmt::format("target >= {} Gbit/s", kTargetGbit));
  for (const int fps : {25, 120}) {
    const std::string name = fmt::format("AravisClient_OursAgainstAravisFakeCamera/{}/iterations:2", fps);
    if (r.counter(name, "fps_ratio") == 0) continue;
    fmt::print("arv-camera-test at {} frames/s: ours {:.1f} frames/s, {:.2f} ms of processor per frame ({:.1f} %), {:.0f} "
               "failed; Aravis's fake camera {:.1f} frames/s, {:.2f} ms per frame ({:.1f} %), {:.0f} failed\n",
               fps, r.counter(name, "ours_fps"), r.counter(name, "ours_cpu_ms_per_frame"), r.counter(name, "ours_cpu_percent"),
               r.counter(name, "ours_failures"), r.counter(name, "fake_fps"), r.counter(name, "fake_cpu_ms_per_frame"),
               r.counter(name, "fake_cpu_percent"), r.counter(name, "fake_failures"));
    r.print_counter_ratio(fmt::format("frame rate at {} frames/s, ours / Aravis's fake camera", fps), name, "fps_ratio",
                          "target >= 1.0");
    r.print_counter_ratio(fmt::format("processor per frame at {} frames/s, ours / Aravis's fake camera", fps), name,
                          "cpu_ratio", "target <= 1.0");
  }
  benchmark::Shutdown();
  return 0;
}
