#pragma once
// The Bayer row kernels on the processor's vector units. A span kernel
// fills the interior columns of row y from `x` on in whole blocks, exactly
// as the plain kernel would (the same sums, the same truncation), and
// returns the first column it left for the plain kernel to finish.

#include <cstddef>
#include <cstdint>

#include "frame/kernels.hpp"

namespace rudivedava::frame::detail {

// True when this processor runs the AVX2 kernels.
bool has_avx2();

// `channels` is 1 (red), 3 (RGB) or 4 (RGBA); `last` is the first column
// that is not interior (width - 1); row y has a row above and one below.
std::size_t demosaic_span_avx2(const BayerContext& ctx, std::size_t y, std::uint8_t* out, int channels,
                               std::size_t x, std::size_t last);

}  // namespace rudivedava::frame::detail
