// Frame inspection of a 20-megapixel Mono8 and a 12-megapixel RGB8 frame
// (exposure, metering, focus and a 1024-pixel JPEG preview) against direct
// calls of the same measures, conversion, reduction and JPEG encoding: what
// inspection adds on top of the work itself.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "auto/meter.hpp"
#include "common/ratio_reporter.hpp"
#include "frame/convert.hpp"
#include "frame/measure.hpp"
#include "frame/pixel_format.hpp"
#include "inspect/inspect.hpp"
#include "jpeg/jpeg.hpp"

using namespace rudivedava;

namespace {

constexpr std::uint32_t kPreview = 1024;

// Builds a packed frame of w * bpp bytes per row with no padding, so a byte sits at y * w * bpp +
// x, where x counts bytes and not pixels.
types::Frame pattern(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::uint32_t bpp) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = format;
  f.data.resize(std::size_t{w} * h * bpp);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w * bpp; ++x) {
      // The cast keeps the low eight bits of a sum of a diagonal ramp, a step of 40 per channel
      // and a fine 0 to 15 texture. With bpp 3, x = 4 and y = 2 this is pixel 1, channel 1: 3 * 7
      // + 40 + 6 = 67.
      f.data[std::size_t{y} * w * bpp + x] = static_cast<std::uint8_t>((x / bpp + y) * 7 + (x % bpp) * 40 + ((x ^ y) & 15));
    }
  }
  return f;
}

// Built on the first call and kept; the benchmarks pass it as an argument, so filling its
// 19,961,856 bytes happens before the timed loop starts.
const types::Frame& mono20() {
  static const types::Frame f = pattern(5472, 3648, frame::pfnc::Mono8, 1);
  return f;
}
const types::Frame& rgb12() {
  static const types::Frame f = pattern(4000, 3000, frame::pfnc::RGB8, 3);
  return f;
}

// Reading r.image relies on the call having produced a preview, which the size and the "jpeg"
// format request.
void inspect_frame(benchmark::State& state, const types::Frame& f) {
  for (auto _ : state) {
    auto r = inspect::inspect(f, camera_profile::CameraKind::area_scan, std::nullopt, kPreview, "jpeg", frame::Work{});
    benchmark::DoNotOptimize(r.image->bytes.data());
  }
}

void direct(benchmark::State& state, const types::Frame& f) {
  const bool gray = f.pixel_format == frame::pfnc::Mono8;
  const std::uint32_t M = std::max(f.width, f.height);
  // The longer side becomes kPreview and the other keeps the proportion; adding M / 2 rounds to
  // nearest. For 5472 x 3648, th = (3735552 + 2736) / 5472 = 683, and 4000 x 3000 gives 1024 x
  // 768.
  const std::uint32_t tw = (f.width * kPreview + M / 2) / M, th = (f.height * kPreview + M / 2) / M;
  for (auto _ : state) {
    auto e = frame::exposure(f);
    auto m = auto_::meter(f);
    auto s = frame::sharpness(f, frame::Region{0, 0, f.width, f.height});
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(s);
    // The raster, the channel count and the JPEG layout must all follow the same gray flag, since
    // each step reads the buffer the one before it made.
    std::vector<std::uint8_t> raster = gray ? *frame::gray8(f, frame::Work{}) : frame::rgb(f, frame::Work{});
    auto small = inspect::box_reduce(raster.data(), f.width, f.height, gray ? 1 : 3, tw, th);
    auto jpeg = jpeg::compress(small, tw, th, gray ? jpeg::Layout::Gray : jpeg::Layout::Rgb, 85);
    benchmark::DoNotOptimize(jpeg.data());
  }
}

void BM_Inspect_Mono8_20M(benchmark::State& s) { inspect_frame(s, mono20()); }
void BM_Direct_Mono8_20M(benchmark::State& s) { direct(s, mono20()); }
void BM_Inspect_RGB8_12M(benchmark::State& s) { inspect_frame(s, rgb12()); }
void BM_Direct_RGB8_12M(benchmark::State& s) { direct(s, rgb12()); }

// Repetitions and UseRealTime become part of the reported name, as "/repeats:5/real_time"; main
// looks results up by that full name, so change both together.
BENCHMARK(BM_Inspect_Mono8_20M)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_Direct_Mono8_20M)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_Inspect_RGB8_12M)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_Direct_RGB8_12M)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_ratio("inspect of a 20 MP Mono8 frame / direct measures, preview and JPEG",
                "BM_Inspect_Mono8_20M/repeats:5/real_time", "BM_Direct_Mono8_20M/repeats:5/real_time", "target <= 1.2");
  r.print_ratio("inspect of a 12 MP RGB8 frame / direct measures, preview and JPEG",
                "BM_Inspect_RGB8_12M/repeats:5/real_time", "BM_Direct_RGB8_12M/repeats:5/real_time", "target <= 1.2");
  benchmark::Shutdown();
  return 0;
}
