// The preview route against its floors, in one run:
// - warm cache: preview requests per second for one pattern camera at
//   1280 x 720 JPEG over loopback, against /health on the same server (the
//   cost of a connection, a request and an answer), the two in turns, by
//   medians;
// - cache miss: from a frame's arrival in the session's frame ring to its
//   preview bytes, against the same downscale and one JPEG encode done
//   directly on that frame.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "common/turns.hpp"
#include "fixtures/owner.hpp"
#include "frame/convert.hpp"
#include "frame/pixel_format.hpp"
#include "jpeg/jpeg.hpp"
#include "remote/routes.hpp"
#include "runtime/threads.hpp"
#include "session/coordinator.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "session/process.hpp"
#include "shared_memory/ring.hpp"
#include "sys/fd.hpp"
#include "transport/simulator/simulator.hpp"

namespace rdv = rudivedava;
using namespace std::chrono_literals;

namespace {

struct Dir {
  Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rdv-bench-browser-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::chmod(path.c_str(), 0700);
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// A frame of the built-in pattern camera in RGB8 at the given size.
rdv::types::Frame scene(std::uint32_t w, std::uint32_t h, int skip) {
  namespace sim = rdv::transport::simulator;
  auto camera = sim::Simulator::for_selector("sim:0");
  auto put = [&](std::uint64_t at, std::uint32_t v) {
    camera->write_memory(at, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  };
  put(sim::reg::width, w);
  put(sim::reg::height, h);
  put(sim::reg::pixel_format, rdv::frame::pfnc::RGB8);
  camera->start(std::size_t{w} * h * 3);
  rdv::types::Frame f;
  for (int i = 0; i <= skip; ++i) f = rdv::types::take(camera->next_frame(std::chrono::seconds(5)));
  camera->stop();
  if (f.width != w || f.height != h || f.pixel_format != rdv::frame::pfnc::RGB8) {
    throw rdv::Error(fmt::format("the pattern camera gave {}x{} in 0x{:x}", f.width, f.height, f.pixel_format));
  }
  return f;
}

// One camera's ring as a worker would fill it, read through a real session.
struct Camera {
  explicit Camera(std::uint64_t capacity)
      : writer(rdv::shared_memory::SharedRing::create(dir.path, capacity)),
        session(rdv::session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers())) {
    auto feed = std::make_shared<rdv::session::Feed>(writer.share(), static_cast<std::uint32_t>(::getpid()));
    std::unique_lock lock(session.coordinator->feeds_lock);
    session.coordinator->feeds["sim:0"] = std::move(feed);
  }
  ~Camera() { session.shutdown(); }
  Dir dir;
  rdv::shared_memory::SharedRing writer;
  rdv::session::SessionHandle session;
};

std::string fetch(std::uint16_t port, const std::string& request) {
  rdv::sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw rdv::Error("connect failed");
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    throw rdv::Error("send failed");
  }
  std::string out;
  static thread_local char buf[1 << 20];
  for (ssize_t n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Preview requests over loopback against a warm preview cache, in turns
// with /health on the same server.
void BM_PreviewWarm_vs_Health(benchmark::State& state) {
  Camera camera(8 << 20);
  camera.writer.write(scene(1280, 720, 0), rdv::types::Publish::now);
  rdv::runtime::Threads threads;
  auto server = rdv::remote::Server::start_with(
      std::make_shared<rdv::remote::SessionRoutes>(std::make_shared<rdv::session::LocalClient>(camera.session),
                                                   rdv_fixtures::families(), rdv_fixtures::resources(), rdv_fixtures::ledgers()),
      rdv::ipc::SocketAddress{false, "127.0.0.1", 0}, {}, threads);
  auto request = [&](const char* path) {
    return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n\r\n", path,
                       server.access_token());
  };
  const std::string preview = request("/api/preview?camera=sim%3A0&format=jpeg"), health = request("/health");
  const std::uint16_t port = server.local_addr().port;
  // Health answers 503 while the session has no analytics store; it is
  // the same work.
  const std::string first = fetch(port, preview), floor = fetch(port, health);
  if (!first.starts_with("HTTP/1.1 200")) state.SkipWithError(first.substr(0, first.find("\r\n")).c_str());
  if (!floor.starts_with("HTTP/1.1 200") && !floor.starts_with("HTTP/1.1 503")) {
    state.SkipWithError(floor.substr(0, floor.find("\r\n")).c_str());
  }
  std::size_t bytes = 0;
  rdv_bench::medians_in_turns(
      state, [&] { bytes = fetch(port, preview).size(); }, [&] { benchmark::DoNotOptimize(fetch(port, health)); });
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PreviewWarm_vs_Health)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

constexpr std::uint32_t kMissWidth = 1920, kMissHeight = 1080;

// A new frame arrives in the ring before every request; the request finds
// it, reduces it and encodes it.
void BM_PreviewMiss(benchmark::State& state) {
  Camera camera(8 << 20);
  rdv::session::LocalClient view(camera.session);
  rdv::remote::PreviewCache cache(0s);
  const rdv::types::Frame frames[2] = {scene(kMissWidth, kMissHeight, 0), scene(kMissWidth, kMissHeight, 1)};
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    camera.writer.write(frames[++i % 2], rdv::types::Publish::now);
    state.ResumeTiming();
    auto r = rdv::remote::handle_preview(view, rdv_fixtures::families(), cache, "camera=sim%3A0&format=jpeg", nullptr);
    if (r.status != 200) state.SkipWithError("preview failed");
    benchmark::DoNotOptimize(r.body);
  }
  if (cache.encodings() != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a request did not encode");
}
BENCHMARK(BM_PreviewMiss)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DownscaleEncodeDirect(benchmark::State& state) {
  const rdv::types::Frame frame = scene(kMissWidth, kMissHeight, 0);
  for (auto _ : state) {
    auto reduced = rdv::frame::downscale(frame, 1280, 720, rdv::frame::Work{});
    auto jpeg = rdv::jpeg::compress(reduced->data, reduced->width, reduced->height, rdv::jpeg::Layout::Rgb, 90);
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_DownscaleEncodeDirect)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all_interleaved(argc, argv);
  // Requests per second compare inversely to time per request.
  const std::string warm = "BM_PreviewWarm_vs_Health/min_time:2.000/real_time";
  r.print_value_ratio("warm preview requests/s / health requests/s", r.counter(warm, "reference_ms"),
                      r.counter(warm, "ours_ms"), "target >= 0.8");
  r.print_ratio("preview cache miss / downscale + JPEG encode", "BM_PreviewMiss/real_time",
                "BM_DownscaleEncodeDirect/real_time", "target <= 1.5");
  return 0;
}
