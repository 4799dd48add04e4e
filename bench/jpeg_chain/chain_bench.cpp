// The JPEG chain on a host without JPEG hardware against a direct
// tjCompress2 call with the same settings (12-Mpixel RGB, quality 90, 4:2:0):
// what the declining hardware steps and the chain's own work cost. The two
// alternate within every iteration, so that a change in the machine's load
// reaches both alike.

#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "frame/pixel_format.hpp"
#include "jpeg_chain/chain.hpp"

using namespace rudivedava;

namespace {

constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

const types::Frame& frame() {
  static const types::Frame f = [] {
    types::Frame f;
    f.width = kWidth;
    f.height = kHeight;
    f.pixel_format = frame::pfnc::RGB8;
    f.data.resize(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>((i * 7 + i / 12007) & 0xFF);
    return f;
  }();
  return f;
}

void BM_EncodeWithBackend_vs_DirectTjCompress2(benchmark::State& state) {
  const auto& f = frame();
  tjhandle tj = tjInitCompress();
  runtime::Threads threads;
  accel::Accelerators hardware(threads);
  jpeg::encode_with_backend(f, hardware, frame::Work{});  // the hardware steps settle on the first frame
  rdv_bench::paired(
      state,
      [&] {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, f.data.data(), int(kWidth), 0, int(kHeight), TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
        benchmark::DoNotOptimize(size);
        tjFree(out);
      },
      [&] { benchmark::DoNotOptimize(jpeg::encode_with_backend(f, hardware, frame::Work{}).size()); });
  tjDestroy(tj);
}

}  // namespace

BENCHMARK(BM_EncodeWithBackend_vs_DirectTjCompress2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("JPEG chain without hardware / direct tjCompress2",
                         "BM_EncodeWithBackend_vs_DirectTjCompress2/min_time:4.000/real_time",
                         "target <= 1.10, as for the capture file");
  benchmark::Shutdown();
  return 0;
}
