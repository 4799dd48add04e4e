// The virtual GigE Vision device streaming 1920x1080 Mono8 over loopback to
// our own receiver for 10 s at 400 frames/s, 6.6 Gbit/s offered: the rate
// received in Gbit/s against the 5 Gbit/s target, frames lost, and the
// device's processor time per frame sent against the receiver's per frame
// received. The simulator renders at most 120 frames/s, so its frames are
// published again with fresh ids and times at the offered rate.
// The RTSP pair holds a 1280x720, 30 frames/s stream in ffmpeg for 10 s and
// reports frames decoded and the encoder child's processor time.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <vector>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "camera/camera.hpp"
#include "common/load.hpp"
#include "common/ratio_reporter.hpp"
#include "media/program.hpp"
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
    while (std::chrono::steady_clock::now() < warm) client.backend().next_frame(milliseconds(100));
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
  auto server = rtsp::RtspServer::start(transport::gige::Ipv4{0x7F000001}, 0, 1280, 720, "2M", 30, latest, stop, std::make_shared<media::Programs>());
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

}  // namespace

int main(int argc, char** argv) {
  rdv_bench::print_load("before");
  auto& r = rdv_bench::run_all(argc, argv);
  rdv_bench::print_load("after");
  const std::string gige = "VirtualGigE_1080p_Mono8_5Gbit/iterations:1";
  if (const double received = r.counter(gige, "received_gbit_s"); received > 0) {
    fmt::print("virtual GigE 1080p Mono8: {:.2f} Gbit/s received of {:.2f} offered, {:.0f} frames lost (target >= {} Gbit/s)\n",
               received, r.counter(gige, "offered_gbit_s"), r.counter(gige, "frames_lost"), kTargetGbit);
  }
  benchmark::Shutdown();
  return 0;
}
