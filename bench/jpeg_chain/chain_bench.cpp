// The JPEG chain on a host without JPEG hardware against a direct
// tjCompress2 call with the same settings (12-Mpixel RGB, quality 90, 4:2:0):
// what the declining hardware steps and the chain's own work cost.

#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "frame/pixel_format.hpp"
#include "jpeg/chain/chain.hpp"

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

void BM_DirectTjCompress2(benchmark::State& state) {
  const auto& f = frame();
  tjhandle tj = tjInitCompress();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, f.data.data(), int(kWidth), 0, int(kHeight), TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    benchmark::DoNotOptimize(size);
    tjFree(out);
  }
  tjDestroy(tj);
}

void BM_EncodeWithBackend(benchmark::State& state) {
  const auto& f = frame();
  runtime::Threads threads;
  accel::Accelerators hardware(threads);
  jpeg::encode_with_backend(f, hardware);  // the hardware steps settle on the first frame
  for (auto _ : state) benchmark::DoNotOptimize(jpeg::encode_with_backend(f, hardware).size());
}

}  // namespace

BENCHMARK(BM_DirectTjCompress2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeWithBackend)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
