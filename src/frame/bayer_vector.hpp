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

// True when this processor runs the AVX2 kernels.
bool has_avx2();

// `out` is column x's output element, `channels` 1 (red), 3 (RGB) or 4
// (RGBA); `last` is the column to stop before, at most width - 1; row y has
// a row above and one below. `stream` writes past the caches and needs
// `out` on a 32-byte boundary; the caller fences.
std::size_t demosaic_span_avx2(const BayerContext& ctx, std::size_t y, std::uint8_t* out, int channels, std::size_t x,
                               std::size_t last, bool stream);

}  // namespace rudivedava::frame::detail
