// A hub camera's MJPEG road against decoding alone: 50 distinct 1920x1080
// JPEGs streamed back to back from a loopback Home Assistant hub, read
// through the MJPEG source, the frame pump and HubBackend::next_frame,
// beside TurboJPEG decoding the same pictures from memory (and the hub
// decoder, which allocates every frame). Reported: frames per second of
// each, the ratio of the camera's to decoding's (medians of three
// interleaved repetitions), and the pump thread's CPU time per frame.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ratio_reporter.hpp"
#include "fixtures/fake_hub.hpp"
#include "fixtures/hub_pictures.hpp"
#include "hubs/connect/connect.hpp"
#include "hubs/image/image.hpp"
#include "hubs/registry/store.hpp"
#include "runtime/threads.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080, kPictures = 50;

const std::vector<std::string>& pictures() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kPictures; ++i) v.push_back(rdv_fixtures::make_jpeg(kWidth, kHeight, i));
    return v;
  }();
  return all;
}

void BM_DecodeOnly(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  std::vector<unsigned char> rgb(std::size_t{kWidth} * kHeight * 3);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& p = pictures()[i++ % kPictures];
    if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(p.data()), p.size(), rgb.data(), kWidth, kWidth * 3,
                      kHeight, TJPF_RGB, 0) != 0)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(rgb.data());
  }
  tjDestroy(tj);
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same pictures through the hub decoder, which allocates each frame.
void BM_HubDecode(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto f = rudivedava::hubs::image::decode(pictures()[i++ % kPictures]);
    if (!f) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(f->data.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// CPU nanoseconds of this process's thread named `comm`, or -1.
long long thread_cpu_ns(const std::string& comm) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream name(task.path() / "comm");
    std::string n;
    std::getline(name, n);
    if (n != comm) continue;
    std::ifstream sched(task.path() / "schedstat");
    long long ns = -1;
    sched >> ns;
    return ns;
  }
  return -1;
}

void BM_HubCameraMjpeg(benchmark::State& state) {
  char tmpl[] = "/tmp/rdv-hub-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  ::setenv("RUDIVEDAVA_SESSION_DIR", dir.c_str(), 1);
  ::setenv("RUDIVEDAVA_HUB_BENCH_TOKEN", "bench_home_assistant_token", 1);
  rdv_fixtures::HttpServer hub(
      [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest& r) {
        if (r.target == "/api/states/camera.bench") {
          c.send(rdv_fixtures::json_answer(200, R"({"entity_id":"camera.bench"})"));
        } else {
          rdv_fixtures::stream_mjpeg(c, pictures(), 0);
        }
      },
      nullptr, rdv_fixtures::HttpServer::Concurrent{});
  rudivedava::hubs::registry::Hub h;
  h.name = "bench";
  h.kind = rudivedava::hubs::registry::Kind::home_assistant;
  h.url = "http://127.0.0.1:" + std::to_string(hub.port());
  h.secret = rudivedava::hubs::registry::SecretStorage::environment;
  h.secret_env = "RUDIVEDAVA_HUB_BENCH_TOKEN";
  rudivedava::hubs::registry::Store(dir).save(h);
  {
    rudivedava::runtime::Threads threads;
    const rudivedava::hubs::ConnectOptions options{
        .threads = threads, .work = rudivedava::media::Work(std::make_shared<rudivedava::media::Programs>())};
    auto camera = rudivedava::hubs::connect("hub:bench/camera.bench?stream=mjpeg", 10s, options);
    camera.backend->start(0);
    for (int i = 0; i < 5; ++i) (void)camera.backend->next_frame(5s);  // warm up
    const long long cpu_before = thread_cpu_ns("rdv-hub-pump");
    std::int64_t frames = 0;
    for (auto _ : state) {
      auto f = camera.backend->next_frame(5s);
      if (!f) {
        std::string why = "no frame";
        const auto stats = camera.backend->stats();
        if (stats)
          for (const auto& n : stats->notes) why += "; " + n;
        state.SkipWithError(why.c_str());
        break;
      }
      benchmark::DoNotOptimize(f->data.data());
      ++frames;
    }
    const long long cpu_after = thread_cpu_ns("rdv-hub-pump");
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    if (cpu_before >= 0 && frames > 0)
      state.counters["pump_cpu_ms_per_frame"] = static_cast<double>(cpu_after - cpu_before) / 1e6 / frames;
    camera.backend->stop();
  }
  fs::remove_all(dir);
}

// Wall-clock rates, so that the stream's own speed is measured. Each runs
// three times, the repetitions of all three in random order so that a
// change in the machine's load reaches each alike; the medians are
// compared.
BENCHMARK(BM_DecodeOnly)->UseRealTime()->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_HubDecode)->UseRealTime()->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_HubCameraMjpeg)->UseRealTime()->MinTime(1.0)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all_interleaved(argc, argv);
  const std::string decode = "BM_DecodeOnly/min_time:1.000/repeats:3/real_time";
  const std::string hub = "BM_HubCameraMjpeg/min_time:1.000/repeats:3/real_time";
  if (r.time(decode) > 0 && r.time(hub) > 0)
    fmt::print("hub camera MJPEG frames per second: {:.1f}, decode only: {:.1f}\n", 1 / r.time(hub), 1 / r.time(decode));
  // Time of the reference over ours: the camera's frames per second as a share of decoding's.
  r.print_ratio("hub camera MJPEG fps / TurboJPEG decoding the same pictures fps", decode, hub, "target >= 0.90");
  benchmark::Shutdown();
  return 0;
}
