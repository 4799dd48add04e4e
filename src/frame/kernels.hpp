#pragma once
// The parallel machinery of pixel conversion: the worker-thread count, the
// row-band driver, the Bayer demosaicing row kernels and the block reducer.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "frame/pixel_format.hpp"
#include "frame/work.hpp"
#include "runtime/settings.hpp"

namespace rudivedava::frame {

// The settings' host processors, thread limit, pressure and efficiency
// decision now.
Work work_of(runtime::Settings& settings);

// Below 524,288 pixels one thread; otherwise 1..8 by processors and limits.
inline constexpr std::uint64_t kParallelPixels = 524'288;
std::uint32_t worker_threads(std::uint64_t pixels, const Work& work);
std::uint32_t worker_threads_with(std::uint64_t pixels, std::uint32_t online_processors,
                                  const ThreadLimits& limits);

// Rows per band: max(ceil(height / threads), 1).
inline std::size_t rows_per_band(std::size_t height, std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  return std::max<std::size_t>((height + threads - 1) / threads, 1);
}

// Runs body(first_row, end_row) over bands of `rows` rows each, the first on
// the calling thread when there is only one band, otherwise one scoped
// thread per band, all joined before returning. A thread that cannot start
// leaves its band to the calling thread, so the output is always complete.
template <class Body>
void run_bands(std::size_t height, std::size_t rows, Body&& body) {
  if (height == 0) return;
  rows = std::max<std::size_t>(rows, 1);
  const std::size_t bands = (height + rows - 1) / rows;
  if (bands <= 1) {
    body(std::size_t{0}, height);
    return;
  }
  std::vector<std::jthread> threads;
  threads.reserve(bands);
  std::vector<std::size_t> left;  // bands no thread could take
  for (std::size_t c = 0; c < bands; ++c) {
    std::size_t first = c * rows, end = std::min(first + rows, height);
    try {
      threads.emplace_back([&body, first, end] { body(first, end); });
    } catch (const std::system_error&) {
      left.push_back(c);
    }
  }
  for (std::size_t c : left) body(c * rows, std::min(c * rows + rows, height));
}

// Fills out (width x height elements of element_bytes each, row-major) by
// calling kernel(row, row_out) for every row, in bands of whole rows on
// frame::worker_threads(width x height, work) threads.
template <class Kernel>
void convert_to(std::span<std::uint8_t> out, std::size_t width, std::size_t height, std::size_t element_bytes,
                const Work& work, Kernel&& kernel) {
  const std::size_t threads = worker_threads(std::uint64_t{width} * height, work);
  const std::size_t row_bytes = width * element_bytes;
  run_bands(height, rows_per_band(height, threads), [&](std::size_t first, std::size_t end) {
    for (std::size_t y = first; y < end; ++y) kernel(y, out.data() + y * row_bytes);
  });
}

// An 8-bit Bayer image: width x height samples, one byte each, rows packed.
struct BayerContext {
  const std::uint8_t* samples = nullptr;
  std::size_t width = 0;
  std::size_t height = 0;
  BayerPattern pattern{};
};

// The mean of the same-colour samples of the 3 x 3 window clipped at the
// border; the pixel's own channel is its own sample.
Rgb bayer_bounded(const BayerContext& ctx, std::size_t x, std::size_t y);

// The row kernels a processor may run: `plain` is portable C++ and the
// reference; `avx2` gives the same bytes 32 pixels at a time, `avx512` 64
// at a time (with AVX-512BW and VBMI) and the row's rest as `avx2`.
enum class RowKernel : std::uint8_t { plain, avx2, avx512 };
// The fastest kernel this processor runs.
RowKernel best_row_kernel();

// Row kernels: out holds `width` elements (3, 4 or 1 bytes each). A kernel
// the processor cannot run falls back to avx2 where it runs that, otherwise
// to the plain one.
void demosaic_row_rgb(const BayerContext& ctx, std::size_t y, std::uint8_t* out,
                      RowKernel kernel = best_row_kernel());
void demosaic_row_rgba(const BayerContext& ctx, std::size_t y, std::uint8_t* out,
                       RowKernel kernel = best_row_kernel());
void demosaic_row_red(const BayerContext& ctx, std::size_t y, std::uint8_t* out,
                      RowKernel kernel = best_row_kernel());

// How a whole image's output is written: through the caches, or past them
// to memory. An output too large to stay in the caches until its reader
// comes only pushes out the input there, and makes the processor read each
// output line before writing it; `by_size` streams those, from half a
// 32 MiB last-level cache on: beside its input and what else runs, an
// output that large no longer stays for its reader, and the demosaic and
// a read after it take less time streamed (a 4K frame's 25 MB by a
// quarter), while an output of 11 MB and less is read sooner from the
// cache than streaming saves.
enum class Writes : std::uint8_t { by_size, cached, streamed };
inline constexpr std::size_t kStreamingBytes = std::size_t{16} << 20;

// Whole-image demosaic into out (width x height x 3, 4 or 1 bytes).
void demosaic_rgb(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work,
                  Writes writes = Writes::by_size);
void demosaic_rgba(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work,
                   Writes writes = Writes::by_size);
void demosaic_red(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work,
                  Writes writes = Writes::by_size);

// The block reducer's input, prepared by frame::downscale.
struct ShrinkParams {
  enum class Source : std::uint8_t { Mono8, Mono16, Rgb, Bayer };
  Source source = Source::Mono8;
  const std::uint8_t* data = nullptr;
  std::size_t width = 0;   // in pixels
  std::size_t height = 0;  // in pixels
  std::uint32_t shift = 8;             // Mono16: 2, 4, 6 or 8
  std::size_t step = 1;                // F: source units per output pixel
  std::size_t out_width = 0;           // W
  std::size_t out_height = 0;          // H
  std::size_t channels = 1;            // 1 or 3
  std::array<std::uint8_t, 3> rgb_offsets{0, 1, 2};  // RGB8 0,1,2; BGR8 2,1,0
  BayerPositions bayer{};
  bool sample = false;  // centre unit instead of the block mean
};

// Fills out (W x H x channels bytes) with T threads of B rows per band.
void shrink(const ShrinkParams& p, std::span<std::uint8_t> out, std::size_t threads,
            std::size_t rows_per_band);

}  // namespace rudivedava::frame
