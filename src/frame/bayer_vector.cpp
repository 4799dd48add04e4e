#include "frame/bayer_vector.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#endif

namespace rudivedava::frame::detail {

#if defined(__x86_64__)

namespace {

constexpr std::uint8_t kGreen = 1;

// A two-sample mean truncated: the rounding-up average less the low bit of
// the samples' difference.
[[gnu::target("avx2")]] inline __m256i mean2(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// A four-sample mean truncated, from the truncated means of its two pairs:
// their lost halves make up one more exactly when both pair sums were odd.
[[gnu::target("avx2")]] inline __m256i mean4(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i ab = mean2(a, b), cd = mean2(c, d);
  const __m256i both_odd = _mm256_and_si256(_mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)), one);
  const __m256i drop = _mm256_andnot_si256(both_odd, _mm256_and_si256(_mm256_xor_si256(ab, cd), one));
  return _mm256_sub_epi8(_mm256_avg_epu8(ab, cd), drop);
}

[[gnu::target("avx2")]] inline __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2")]] inline void store(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
[[gnu::target("avx2")]] inline void store(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Byte shuffles that interleave 16 red, green and blue bytes into 48 bytes
// of RGB: part p of the output takes from channel c by kRgbShuffle[3p + c].
constexpr std::array<std::array<std::uint8_t, 16>, 9> rgb_shuffles() {
  std::array<std::array<std::uint8_t, 16>, 9> m{};
  for (int part = 0; part < 3; ++part) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int i = 0; i < 16; ++i) {
        const int at = part * 16 + i;
        m[part * 3 + channel][i] = at % 3 == channel ? static_cast<std::uint8_t>(at / 3) : 0x80;
      }
    }
  }
  return m;
}
alignas(16) constexpr auto kRgbShuffle = rgb_shuffles();

// The shuffle of one channel for one part, in both 128-bit halves.
[[gnu::target("avx2")]] inline __m256i shuffle(int part, int channel) {
  return _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kRgbShuffle[part * 3 + channel].data())));
}

// 32 pixels of each channel into their output elements. The shuffles work
// within 128-bit halves, so each half (16 pixels) is written by itself.
template <int Out>
[[gnu::target("avx2")]] inline void put(std::uint8_t* o, __m256i r, __m256i g, __m256i b) {
  if constexpr (Out == 1) {
    store(o, r);
  } else if constexpr (Out == 3) {
    for (int part = 0; part < 3; ++part) {
      const __m256i v = _mm256_or_si256(
          _mm256_or_si256(_mm256_shuffle_epi8(r, shuffle(part, 0)), _mm256_shuffle_epi8(g, shuffle(part, 1))),
          _mm256_shuffle_epi8(b, shuffle(part, 2)));
      store(o + 16 * part, _mm256_castsi256_si128(v));
      store(o + 48 + 16 * part, _mm256_extracti128_si256(v, 1));
    }
  } else {
    const __m256i a = _mm256_set1_epi8(-1);
    const __m256i rg_lo = _mm256_unpacklo_epi8(r, g), rg_hi = _mm256_unpackhi_epi8(r, g);
    const __m256i ba_lo = _mm256_unpacklo_epi8(b, a), ba_hi = _mm256_unpackhi_epi8(b, a);
    // Pixels 0-3|16-19, 4-7|20-23, 8-11|24-27 and 12-15|28-31.
    const __m256i p0 = _mm256_unpacklo_epi16(rg_lo, ba_lo), p1 = _mm256_unpackhi_epi16(rg_lo, ba_lo);
    const __m256i p2 = _mm256_unpacklo_epi16(rg_hi, ba_hi), p3 = _mm256_unpackhi_epi16(rg_hi, ba_hi);
    store(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    store(o + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
    store(o + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
    store(o + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
}

template <int Out>
[[gnu::target("avx2")]] std::size_t span(const BayerContext& ctx, std::size_t y, std::uint8_t* out, std::size_t x,
                                         std::size_t last) {
  const std::size_t w = ctx.width;
  const std::uint8_t* up = ctx.samples + (y - 1) * w;
  const std::uint8_t* mid = up + w;
  const std::uint8_t* down = mid + w;
  const std::uint8_t c_even = ctx.pattern[(y & 1) * 2];
  const std::uint8_t c_odd = ctx.pattern[(y & 1) * 2 + 1];
  const bool red_row = c_even + c_odd == 1;
  // Blocks start on columns of one parity, so the green lanes stay fixed.
  const __m256i even_lanes = _mm256_set1_epi16(0x00FF);
  const bool green_first = (c_even == kGreen) == ((x & 1) == 0);
  const __m256i green = green_first ? even_lanes : _mm256_xor_si256(even_lanes, _mm256_set1_epi8(-1));
  for (; x + 32 <= last; x += 32) {
    const __m256i l = load(mid + x - 1), c = load(mid + x), r = load(mid + x + 1);
    const __m256i u = load(up + x), d = load(down + x);
    const __m256i horiz = mean2(l, r), vert = mean2(u, d);
    const __m256i cross = mean4(l, r, u, d);
    const __m256i diag = mean4(load(up + x - 1), load(up + x + 1), load(down + x - 1), load(down + x + 1));
    // blendv takes the second value where the mask is set: green pixels.
    const __m256i gr = _mm256_blendv_epi8(cross, c, green);
    const __m256i rr = red_row ? _mm256_blendv_epi8(c, horiz, green) : _mm256_blendv_epi8(diag, vert, green);
    const __m256i br = red_row ? _mm256_blendv_epi8(diag, vert, green) : _mm256_blendv_epi8(c, horiz, green);
    put<Out>(out + x * Out, rr, gr, br);
  }
  return x;
}

}  // namespace

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

std::size_t demosaic_span_avx2(const BayerContext& ctx, std::size_t y, std::uint8_t* out, int channels,
                               std::size_t x, std::size_t last) {
  switch (channels) {
    case 1: return span<1>(ctx, y, out, x, last);
    case 3: return span<3>(ctx, y, out, x, last);
    default: return span<4>(ctx, y, out, x, last);
  }
}

#else

bool has_avx2() { return false; }

std::size_t demosaic_span_avx2(const BayerContext&, std::size_t, std::uint8_t*, int, std::size_t x, std::size_t) {
  return x;
}

#endif

}  // namespace rudivedava::frame::detail
