// Conversion and capture-file costs against the plain library calls and
// memcpy of the same bytes, with the ratios printed at the end of the run.

#include <immintrin.h>
#include <png.h>
#include <turbojpeg.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "common/turns.hpp"
#include "frame/buffer.hpp"
#include "frame/convert.hpp"
#include "capture_file/capture_file.hpp"
#include "frame/kernels.hpp"
#include "jpeg/jpeg.hpp"

using namespace rudivedava;
using rdv_bench::paired;

namespace {

constexpr std::uint32_t kW20 = 5472, kH20 = 3648;  // 19.96 Mpixel
constexpr std::uint32_t kW12 = 4000, kH12 = 3000;  // 12 Mpixel

// Smooth gradients with a little texture: compresses like a camera image.
std::vector<std::uint8_t> scene(std::size_t w, std::size_t h, std::size_t channels, std::size_t bytes_per_sample = 1) {
  std::vector<std::uint8_t> v(w * h * channels * bytes_per_sample);
  std::uint32_t seed = 12345;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const unsigned texture = (seed >> 28) & 7;
      for (std::size_t c = 0; c < channels; ++c) {
        const unsigned value = (x * 255 / w + y * 128 / h + c * 40 + texture) & 0xFF;
        std::uint8_t* p = v.data() + ((y * w + x) * channels + c) * bytes_per_sample;
        if (bytes_per_sample == 2) {
          p[0] = static_cast<std::uint8_t>(value << 8 >> 8 ^ texture);
          p[1] = static_cast<std::uint8_t>(value);
        } else {
          p[0] = static_cast<std::uint8_t>(value);
        }
      }
    }
  }
  return v;
}

types::Frame frame_of(std::uint32_t format, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> data) {
  types::Frame f;
  f.data = std::move(data);
  f.width = w, f.height = h, f.pixel_format = format;
  return f;
}

const types::Frame& bayer20() {
  static const types::Frame f = frame_of(frame::pfnc::BayerRG8, kW20, kH20, scene(kW20, kH20, 1));
  return f;
}
const types::Frame& mono16_20() {
  static const types::Frame f = frame_of(frame::pfnc::Mono16, kW20, kH20, scene(kW20, kH20, 1, 2));
  return f;
}
const types::Frame& rgb12() {
  static const types::Frame f = frame_of(frame::pfnc::RGB8, kW12, kH12, scene(kW12, kH12, 3));
  return f;
}

void memcpy_of(benchmark::State& state, const std::vector<std::uint8_t>& src) {
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_Memcpy_Mono16_20M(benchmark::State& state) { memcpy_of(state, mono16_20().data); }

// Streamed stores of 64, 32 and 16 bytes from `from` to `to` (on a 64-byte
// boundary) while n bytes last; each returns how many it wrote.
[[gnu::target("avx512f")]] std::size_t stream_64(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) _mm512_stream_si512(reinterpret_cast<__m512i*>(to + i), _mm512_loadu_si512(from + i));
  return i;
}
[[gnu::target("avx2")]] std::size_t stream_32(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  return i;
}
std::size_t stream_16(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  return i;
}

// The widest store the demosaic streams its output with: a 64-byte one
// from the AVX-512 kernel, 32 from the AVX2 one, and the 16 of its line
// writer where the processor runs only the plain kernel.
std::size_t kernel_store_bytes() {
  const frame::RowKernel kernel = frame::best_row_kernel();
  return kernel == frame::RowKernel::avx512 ? 64 : kernel == frame::RowKernel::avx2 ? 32 : 16;
}

// n bytes from `from` to `to` (on a 64-byte boundary) past the caches, in
// the demosaic's own stores.
void stream_copy(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  static const std::size_t width = kernel_store_bytes();
  const std::size_t done = width == 64   ? stream_64(to, from, n)
                           : width == 32 ? stream_32(to, from, n)
                                         : stream_16(to, from, n);
  _mm_sfence();
  std::memcpy(to + done, from + done, n - done);
}

// One conversion thread, as a host under high pressure or a configured
// limit of one gives it.
frame::Work one_thread() {
  frame::Work w;
  w.limits.cpu_threads = 1;
  return w;
}

// The bytes a one-thread demosaic of the 20 MP frame moves, read plus
// written (its 20 MB in, its 60 MB out), as a memcpy moves them: one of
// half as many bytes, which reads and writes as many. Its source is a plain
// vector, as the demosaic's input is.
const std::vector<std::uint8_t>& same_bytes_source() {
  static const std::vector<std::uint8_t> v((bayer20().data.size() + std::size_t{kW20} * kH20 * 3) / 2, 7);
  return v;
}

// The kernels alone on one thread, into `out` (already faulted in),
// against that memcpy into `copy`, in turns, by medians.
void demosaic_vs_memcpy(benchmark::State& state, std::span<std::uint8_t> out, std::span<std::uint8_t> copy) {
  const frame::Work work = one_thread();
  const std::vector<std::uint8_t>& from = same_bytes_source();
  rdv_bench::medians_in_turns(
      state,
      [&] {
        frame::rgb_into(bayer20(), out, work);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy.data(), from.data(), copy.size());
        benchmark::ClobberMemory();
      });
}

// The demosaic into an output as the product makes one (on huge pages
// where the kernel gives them), the memcpy into a plain vector.
void BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_20M(benchmark::State& state) {
  frame::Bytes out = frame::output_bytes(std::size_t{kW20} * kH20 * 3);
  std::vector<std::uint8_t> copy(same_bytes_source().size());
  demosaic_vs_memcpy(state, out, copy);
}

// For reference, what the huge pages give each side: the memcpy into a
// buffer made the same way as the output, and the demosaic into a plain
// vector as the memcpy above has it.
void BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_BothOnOutputBytes_20M(benchmark::State& state) {
  frame::Bytes out = frame::output_bytes(std::size_t{kW20} * kH20 * 3);
  frame::Bytes copy = frame::output_bytes(same_bytes_source().size());
  demosaic_vs_memcpy(state, out, copy);
}
void BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_BothPlainVectors_20M(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t{kW20} * kH20 * 3), copy(same_bytes_source().size());
  demosaic_vs_memcpy(state, out, copy);
}

// The bytes alone, on one thread: the input read three times and streamed
// past the caches into an output made as the demosaic's, as its 60 MB go,
// in the widest stores its kernel streams with, against the same memcpy
// into a plain vector: what moving the demosaic's output alone costs. It
// is no floor: it reads the input three times where the kernel reads each
// row once. Narrower stores than the kernel's take longer for the same
// lines.
void BM_OutputBytesStreamed_vs_MemcpyOfSameBytes_20M(benchmark::State& state) {
  const std::vector<std::uint8_t>& in = bayer20().data;
  frame::Bytes out = frame::output_bytes(in.size() * 3 + 64);
  std::vector<std::uint8_t> copy(same_bytes_source().size());
  std::uint8_t* const lines = out.data() + (64 - reinterpret_cast<std::uintptr_t>(out.data()) % 64) % 64;
  rdv_bench::medians_in_turns(
      state,
      [&] {
        for (std::size_t third = 0; third < 3; ++third) stream_copy(lines + third * in.size(), in.data(), in.size());
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy.data(), same_bytes_source().data(), copy.size());
        benchmark::ClobberMemory();
      });
}

// The same on the threads a conversion of this size takes, against a memcpy
// of the output's bytes split into the same bands on as many threads.
void BM_Demosaic_Threads_vs_ThreadedMemcpyOfOutput_20M(benchmark::State& state) {
  const std::size_t row_bytes = std::size_t{kW20} * 3;
  std::vector<std::uint8_t> out(row_bytes * kH20), from(row_bytes * kH20, 7), to(row_bytes * kH20);
  const std::size_t threads = frame::worker_threads(std::uint64_t{kW20} * kH20, frame::Work{});
  paired(state, [&] {
    frame::run_bands(kH20, frame::rows_per_band(kH20, threads), [&](std::size_t first, std::size_t end) {
      std::memcpy(to.data() + first * row_bytes, from.data() + first * row_bytes, (end - first) * row_bytes);
    });
    benchmark::ClobberMemory();
  }, [&] {
    frame::rgb_into(bayer20(), out, frame::Work{});
    benchmark::ClobberMemory();
  });
  state.counters["threads"] = static_cast<double>(threads);
}

// Where streaming the output starts to pay: a demosaic on one thread and a
// read of its output straight after, as the preview reads it, streamed past
// the caches against written through them, at a frame of range(0) x
// range(1) samples. Below 1 streaming is the cheaper.
void BM_DemosaicThenRead_Streamed_vs_Cached(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
  const std::vector<std::uint8_t> samples = scene(w, h, 1);
  const frame::BayerContext ctx{samples.data(), w, h, frame::bayer_pattern(frame::pfnc::BayerRG8)};
  std::vector<std::uint8_t> out(w * h * 3);
  const frame::Work work = one_thread();
  auto run = [&](frame::Writes writes) {
    frame::demosaic_rgb(ctx, out, work, writes);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, out.data() + i, 8);
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  };
  paired(
      state, [&] { run(frame::Writes::cached); }, [&] { run(frame::Writes::streamed); });
}

// What a caller of frame::rgb pays besides the kernels: a fresh output.
void BM_Demosaic_Allocating_20M(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(frame::rgb(bayer20(), frame::Work{}));
}

void BM_Mono16ToMono8_20M(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(frame::gray8(mono16_20(), frame::Work{}));
}

// A monochrome camera's live picture: Mono8 to the window's RGBA bytes, on
// one thread, against a memcpy of the same output bytes.
void BM_MonoToRgba_OneThread_vs_MemcpyOfOutput_512(benchmark::State& state) {
  static const types::Frame mono = frame_of(frame::pfnc::Mono8, 512, 512, scene(512, 512, 1));
  std::vector<std::uint8_t> out(std::size_t{512} * 512 * 4), from(out.size(), 7), to(out.size());
  const frame::Work work = one_thread();
  paired(state, [&] {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
  }, [&] {
    frame::rgba_into(mono, out, work);
    benchmark::ClobberMemory();
  });
}

// ---- JPEG --------------------------------------------------------------------

std::size_t direct_tjcompress2(const types::Frame& f) {
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(h, f.data.data(), static_cast<int>(f.width), static_cast<int>(f.width * 3), static_cast<int>(f.height),
              TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  benchmark::DoNotOptimize(out);
  tjFree(out);
  tjDestroy(h);
  return size;
}

void BM_Jpeg_CaptureFile_vs_TjCompress2_12M(benchmark::State& state) {
  paired(state, [] { benchmark::DoNotOptimize(direct_tjcompress2(rgb12())); },
         [] { benchmark::DoNotOptimize(frame::encode_with_meta(rgb12(), "jpeg", std::nullopt)); });
}

void BM_Jpeg_CaptureFileWithMetadata_vs_TjCompress2_12M(benchmark::State& state) {
  const json::Value meta = json::parse(R"({"camera":"sim:0","context":{"site":"lab"},"frame_id":1})");
  paired(state, [] { benchmark::DoNotOptimize(direct_tjcompress2(rgb12())); },
         [&] { benchmark::DoNotOptimize(frame::encode_with_meta(rgb12(), "jpeg", meta)); });
}

// ---- PNG ---------------------------------------------------------------------

struct PngSink {
  std::vector<std::uint8_t> bytes;
};

void sink_write(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<PngSink*>(png_get_io_ptr(png));
  s->bytes.insert(s->bytes.end(), data, data + n);
}
void sink_flush(png_structp) {}

// libpng's plain write of an RGB image to memory at the capture file's level.
std::size_t plain_png(const types::Frame& f, int level) {
  PngSink sink;
  sink.bytes.reserve(std::size_t{f.width} * f.height * 3 / 2 + 4096);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, &sink, sink_write, sink_flush);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, f.width, f.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(f.data.data() + std::size_t{y} * f.width * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return sink.bytes.size();
}

void BM_Png_CaptureFile_vs_PlainLibpngSameLevel_12M(benchmark::State& state) {
  const json::Value meta = json::parse(R"({"camera":"sim:0","context":{"site":"lab"},"frame_id":1})");
  paired(state, [] { benchmark::DoNotOptimize(plain_png(rgb12(), 1)); },
         [&] { benchmark::DoNotOptimize(frame::encode_with_meta(rgb12(), "png", meta)); });
}

BENCHMARK(BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_20M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_BothOnOutputBytes_20M)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_BothPlainVectors_20M)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_OutputBytesStreamed_vs_MemcpyOfSameBytes_20M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Demosaic_Threads_vs_ThreadedMemcpyOfOutput_20M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DemosaicThenRead_Streamed_vs_Cached)
    ->Args({1920, 1080})
    ->Args({2880, 1800})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_Demosaic_Allocating_20M)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Memcpy_Mono16_20M)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Mono16ToMono8_20M)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_MonoToRgba_OneThread_vs_MemcpyOfOutput_512)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Jpeg_CaptureFile_vs_TjCompress2_12M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Jpeg_CaptureFileWithMetadata_vs_TjCompress2_12M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Png_CaptureFile_vs_PlainLibpngSameLevel_12M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10.0);

}  // namespace

int main(int argc, char** argv) {
  // Software against software: the JPEG target compares with tjCompress2, and
  // a host with JPEG hardware must not start this executable as its helper.
  ::setenv("RUDIVEDAVA_NVJPEG", "0", 1);
  ::setenv("RUDIVEDAVA_VAAPI_JPEG", "0", 1);
  ::setenv("RUDIVEDAVA_VIDEOTOOLBOX_JPEG", "0", 1);
  auto& r = rdv_bench::run_all(argc, argv);
  const frame::RowKernel kernel = frame::best_row_kernel();
  fmt::print("demosaic kernel: {}\n", kernel == frame::RowKernel::avx512 ? "avx512"
                                      : kernel == frame::RowKernel::avx2  ? "avx2"
                                                                          : "plain");
  r.print_measured_ratio("demosaic BayerRG8 -> RGB8 on one thread / one-thread memcpy moving as many bytes (40 MB)",
                         "BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_20M/min_time:3.000/real_time", "target <= 1.25");
  r.print_measured_ratio("the same with the memcpy into a buffer made as the output is (huge pages on both sides)",
                         "BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_BothOnOutputBytes_20M/min_time:3.000/real_time",
                         "for reference");
  r.print_measured_ratio("the same with the output a plain vector as the memcpy's (small pages on both sides)",
                         "BM_Demosaic_OneThread_vs_MemcpyOfSameBytes_BothPlainVectors_20M/min_time:3.000/real_time",
                         "for reference");
  r.print_measured_ratio(fmt::format("its input read three times and streamed into its output on one thread in the "
                                     "kernel's {}-byte stores / the same memcpy",
                                     kernel_store_bytes()),
                         "BM_OutputBytesStreamed_vs_MemcpyOfSameBytes_20M/min_time:3.000/real_time",
                         "for reference: the output's bytes alone, the input read three times");
  r.print_measured_ratio("demosaic BayerRG8 -> RGB8 on its threads / memcpy of its output on as many threads",
                         "BM_Demosaic_Threads_vs_ThreadedMemcpyOfOutput_20M/min_time:3.000/real_time",
                         "target <= 1.5");
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{2880, 1800}, std::pair{3840, 2160}}) {
    r.print_measured_ratio(
        fmt::format("demosaic on one thread and a read of its output, {}x{} RGB8, streamed / cached", w, h),
        fmt::format("BM_DemosaicThenRead_Streamed_vs_Cached/{}/{}/min_time:1.000/real_time", w, h),
        fmt::format("for reference: demosaicing streams from {} MiB of output on", frame::kStreamingBytes >> 20));
  }
  r.print_ratio("Mono16 -> Mono8 / memcpy of its input", "BM_Mono16ToMono8_20M/repeats:5/real_time",
                "BM_Memcpy_Mono16_20M/repeats:5/real_time", "for reference");
  r.print_measured_ratio("Mono8 -> RGBA of a 512x512 live picture on one thread / memcpy of its output",
                         "BM_MonoToRgba_OneThread_vs_MemcpyOfOutput_512/min_time:2.000/real_time", "for reference");
  r.print_measured_ratio("JPEG capture file / direct tjCompress2",
                         "BM_Jpeg_CaptureFile_vs_TjCompress2_12M/min_time:3.000/real_time", "target <= 1.10");
  r.print_measured_ratio("JPEG capture file with metadata / direct tjCompress2",
                         "BM_Jpeg_CaptureFileWithMetadata_vs_TjCompress2_12M/min_time:3.000/real_time",
                         "target <= 1.10");
  r.print_measured_ratio("PNG capture file with metadata / plain libpng, same level",
                         "BM_Png_CaptureFile_vs_PlainLibpngSameLevel_12M/min_time:10.000/real_time", "target <= 1.10");
  benchmark::Shutdown();
  return 0;
}
