// From a GigE Vision backend's start to its first frame, on a freshly opened
// camera (whose packet size is not known yet) on loopback: one that fires
// test packets and one that fires none, as many cameras do not. The control
// time-out is the window's 5 s; the target is well under a second.
#include <benchmark/benchmark.h>

#include <utility>

#include <chrono>

#include "common/ratio_reporter.hpp"
#include "transport/gige/fake_camera.hpp"  // the tests' scripted camera
#include "transport/gige/gige.hpp"

using namespace rudivedava;
using std::chrono::milliseconds;

namespace {

void start_to_first_frame(benchmark::State& state, bool test_packets) {
  rdv_test::FakeCamera cam;
  cam.send_test_packets = test_packets;
  types::CameraInfo info;
  info.address = cam.address_text();
  rdv_test::FrameSpec shape;
  shape.width = 640;
  shape.height = 480;
  shape.data.resize(std::size_t{shape.width} * shape.height);
  for (auto _ : state) {
    auto backend = transport::gige::open(info, milliseconds(5000));
    const auto began = std::chrono::steady_clock::now();
    backend->start(shape.data.size());
    shape.packet_size = static_cast<std::uint16_t>(*backend->stats()->packet_size);
    ++shape.block_id;
    cam.send_frame(shape);
    auto frame = backend->next_frame(milliseconds(5000));
    const auto took = std::chrono::steady_clock::now() - began;
    if (!frame) state.SkipWithError("no frame");
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    backend->stop();
  }
}

void BM_StartToFirstFrameWithTestPackets(benchmark::State& state) { start_to_first_frame(state, true); }
void BM_StartToFirstFrameWithoutTestPackets(benchmark::State& state) { start_to_first_frame(state, false); }

}  // namespace

BENCHMARK(BM_StartToFirstFrameWithTestPackets)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstFrameWithoutTestPackets)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  for (const auto& [label, name] : {std::pair{"with test packets answered", "BM_StartToFirstFrameWithTestPackets"},
                                    std::pair{"without test packets", "BM_StartToFirstFrameWithoutTestPackets"}}) {
    const double took = r.time(std::string(name) + "/iterations:5/manual_time");
    r.print_figure(fmt::format("GigE start to the first frame, {}", label), took > 0, fmt::format("{:.1f} ms", took * 1e3),
                   "target < 1000 ms");
  }
  benchmark::Shutdown();
  return 0;
}

