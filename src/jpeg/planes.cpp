/*
 * Turns packed RGB into a luma plane and a half-size interleaved Cb/Cr plane with integer
 * arithmetic. ycbcr420 checks the plane sizes, then spreads row pairs over threads, each pair
 * converted by convert_row_pair.
 */
#include <stdexcept>

#include "frame/kernels.hpp"
#include "jpeg/jpeg.hpp"

namespace rudivedava::jpeg {

namespace {

inline std::uint8_t luma_of(const std::uint8_t* p) {
  // The weights add up to 65536 and 32768 rounds, so white gives exactly 255 and needs no clamp.
  return static_cast<std::uint8_t>((19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16);
}

}  // namespace

void convert_row_pair(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t pair,
                      std::uint8_t* luma, std::size_t luma_stride, std::uint8_t* chroma) {
  const std::size_t r0 = 2 * pair;
  const bool second = r0 + 1 < height;
  const std::uint8_t* row0 = rgb + r0 * width * 3;
  const std::uint8_t* row1 = second ? row0 + width * 3 : row0;
  for (std::size_t x = 0; x < width; ++x) luma[x] = luma_of(row0 + 3 * x);
  if (second) {
    std::uint8_t* luma1 = luma + luma_stride;
    for (std::size_t x = 0; x < width; ++x) luma1[x] = luma_of(row1 + 3 * x);
  }
  const std::size_t chroma_width = (width + 1) / 2;
  for (std::size_t j = 0; j < chroma_width; ++j) {
    // At an odd width the last column counts twice: width 5, j = 2 gives c0 = c1 = 4.
    const std::size_t c0 = 2 * j, c1 = c0 + 1 < width ? c0 + 1 : c0;
    const std::uint8_t *a = row0 + 3 * c0, *b = row0 + 3 * c1, *c = row1 + 3 * c0, *d = row1 + 3 * c1;
    const std::int32_t rs = a[0] + b[0] + c[0] + d[0];
    const std::int32_t gs = a[1] + b[1] + c[1] + d[1];
    const std::int32_t bs = a[2] + b[2] + c[2] + d[2];
    // The shift by 18 removes 16 fraction bits and divides the four-pixel sum by 4. Gray cancels
    // out and leaves 128. Pure blue gives Cb 256, hence the clamp; the lowest result is 1, so none
    // is needed below.
    const std::int32_t cb = (32768 * bs - 11059 * rs - 21709 * gs + 33685504) >> 18;
    const std::int32_t cr = (32768 * rs - 27439 * gs - 5329 * bs + 33685504) >> 18;
    chroma[2 * j] = static_cast<std::uint8_t>(cb > 255 ? 255 : cb);
    chroma[2 * j + 1] = static_cast<std::uint8_t>(cr > 255 ? 255 : cr);
  }
}

void ycbcr420(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height, std::span<std::uint8_t> luma,
              std::size_t luma_stride, std::span<std::uint8_t> chroma, std::size_t chroma_stride,
              const frame::Work& work) {
  const std::size_t chroma_rows = (height + 1) / 2, chroma_width = (width + 1) / 2;
  // The last row needs no padding after it, so only the rows before it count a full stride.
  const bool ok = rgb.size() / 3 >= width * height && luma_stride >= width && chroma_stride >= 2 * chroma_width &&
                  luma.size() >= (std::max<std::size_t>(height, 1) - 1) * luma_stride + width &&
                  chroma.size() >= (std::max<std::size_t>(chroma_rows, 1) - 1) * chroma_stride + 2 * chroma_width;
  if (!ok) throw std::invalid_argument("ycbcr420: planes too small for the image");
  if (height == 0) return;
  const std::size_t threads = frame::worker_threads(std::uint64_t{width} * height, work);
  frame::run_bands(chroma_rows, frame::rows_per_band(chroma_rows, threads), [&](std::size_t first, std::size_t end) {
    // Pair k writes only luma rows 2k and 2k + 1 and chroma row k, so bands never write the same
    // row.
    for (std::size_t k = first; k < end; ++k) {
      convert_row_pair(rgb.data(), width, height, k, luma.data() + 2 * k * luma_stride, luma_stride,
                       chroma.data() + k * chroma_stride);
    }
  });
}

}  // namespace rudivedava::jpeg
