#pragma once
// The Bayer row kernels on the processor's vector units. A span kernel
// fills the interior columns of row y from `x` on in whole blocks, exactly
// as the plain kernel would (the same sums, the same truncation), and
// returns the first column it left for the plain kernel to finish. A block
// may start on any column.

#include <cstddef>
#include <cstdint>

#include "frame/kernels.hpp"

namespace rudivedava::frame::detail {

// True when this processor runs the AVX2 kernels; the 512-bit ones (with
// AVX-512BW and VBMI).
bool has_avx2();
bool has_avx512();

// `out` is column x's output element, `channels` 1 (red), 3 (RGB) or 4
// (RGBA); `last` is the column to stop before, at most width - 1; row y has
// a row above and one below. `kernel` avx512 takes blocks of 64 pixels where
// the processor runs them, then blocks of 32 as avx2 does; without AVX2
// nothing is done. `stream` writes past the caches and needs `out` on a
// 64-byte boundary for blocks of 64, a 32-byte one for blocks of 32; the
// caller fences.
std::size_t demosaic_span_vector(const BayerContext& ctx, std::size_t y, std::uint8_t* out, int channels,
                                 std::size_t x, std::size_t last, bool stream, RowKernel kernel);

}  // namespace rudivedava::frame::detail
