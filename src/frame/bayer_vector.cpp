#include "frame/bayer_vector.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#endif

namespace rudivedava::frame::detail {

#if defined(__x86_64__)

namespace {

constexpr std::uint8_t kGreen = 1;

[[gnu::target("avx2")]] inline __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// A streamed store goes past the caches and needs a 32-byte aligned address.
template <bool Stream>
[[gnu::target("avx2")]] inline void store(std::uint8_t* p, __m256i v) {
  if constexpr (Stream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
}

// Byte tables for interleaving 16 red, green and blue bytes into the 48
// bytes of RGB, in three 16-byte chunks. Byte i of chunk k is byte 16k + i
// of the output: channel (k + i) % 3 of pixel (16k + i) / 3, since 16 is 1
// modulo 3. So the bytes a channel gives to the three chunks sit at
// different positions, and one shuffle per channel serves every chunk. The
// channels come packed from pairs: the even pixels' bytes, then the odd.
constexpr std::array<std::array<std::uint8_t, 16>, 3> rgb_gathers() {
  std::array<std::array<std::uint8_t, 16>, 3> m{};
  for (int channel = 0; channel < 3; ++channel) {
    for (int i = 0; i < 16; ++i) {
      const int chunk = (channel - i % 3 + 3) % 3;
      const int pixel = (16 * chunk + i) / 3;
      m[channel][i] = static_cast<std::uint8_t>(pixel % 2 * 8 + pixel / 2);
    }
  }
  return m;
}
// Lane i is set where i % 3 == j: the positions of one channel in a chunk.
constexpr std::array<std::array<std::uint8_t, 16>, 3> rgb_positions() {
  std::array<std::array<std::uint8_t, 16>, 3> m{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 16; ++i) m[j][i] = i % 3 == j ? 0xFF : 0;
  }
  return m;
}
alignas(16) constexpr auto kRgbGather = rgb_gathers();
alignas(16) constexpr auto kRgbPosition = rgb_positions();

[[gnu::target("avx2")]] inline __m256i both_halves(const std::array<std::uint8_t, 16>& bytes) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data())));
}

// A block's values of one channel, 16-bit lanes of one pair each: `a` the
// pair's first pixel, `b` its second.
struct Pairs {
  __m256i a, b;
};

// Pairs as bytes in pixel order: each lane's first pixel low.
[[gnu::target("avx2")]] inline __m256i in_order(Pairs v) { return _mm256_or_si256(v.a, _mm256_slli_epi16(v.b, 8)); }

// 32 pixels of each channel into their output elements. Shuffles, packs and
// unpacks work within 128-bit halves (16 pixels each); the last step puts
// the halves' output in order.
template <int Out, bool Stream>
[[gnu::target("avx2")]] inline void put(std::uint8_t* o, Pairs red, Pairs green, Pairs blue) {
  if constexpr (Out == 3) {
    const __m256i r = _mm256_shuffle_epi8(_mm256_packus_epi16(red.a, red.b), both_halves(kRgbGather[0]));
    const __m256i g = _mm256_shuffle_epi8(_mm256_packus_epi16(green.a, green.b), both_halves(kRgbGather[1]));
    const __m256i b = _mm256_shuffle_epi8(_mm256_packus_epi16(blue.a, blue.b), both_halves(kRgbGather[2]));
    const __m256i at0 = both_halves(kRgbPosition[0]), at1 = both_halves(kRgbPosition[1]),
                  at2 = both_halves(kRgbPosition[2]);
    // Chunk k takes green where i % 3 == 1 - k and blue where i % 3 == 2 - k.
    const __m256i c0 = _mm256_blendv_epi8(_mm256_blendv_epi8(r, g, at1), b, at2);
    const __m256i c1 = _mm256_blendv_epi8(_mm256_blendv_epi8(r, g, at0), b, at1);
    const __m256i c2 = _mm256_blendv_epi8(_mm256_blendv_epi8(r, g, at2), b, at0);
    store<Stream>(o, _mm256_permute2x128_si256(c0, c1, 0x20));
    store<Stream>(o + 32, _mm256_permute2x128_si256(c2, c0, 0x30));
    store<Stream>(o + 64, _mm256_permute2x128_si256(c1, c2, 0x31));
    return;
  }
  const __m256i r = in_order(red);
  if constexpr (Out == 1) {
    store<Stream>(o, r);
  } else {
    const __m256i g = in_order(green), b = in_order(blue);
    const __m256i a = _mm256_set1_epi8(-1);
    const __m256i rg_lo = _mm256_unpacklo_epi8(r, g), rg_hi = _mm256_unpackhi_epi8(r, g);
    const __m256i ba_lo = _mm256_unpacklo_epi8(b, a), ba_hi = _mm256_unpackhi_epi8(b, a);
    // Pixels 0-3|16-19, 4-7|20-23, 8-11|24-27 and 12-15|28-31.
    const __m256i p0 = _mm256_unpacklo_epi16(rg_lo, ba_lo), p1 = _mm256_unpackhi_epi16(rg_lo, ba_lo);
    const __m256i p2 = _mm256_unpacklo_epi16(rg_hi, ba_hi), p3 = _mm256_unpackhi_epi16(rg_hi, ba_hi);
    store<Stream>(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    store<Stream>(o + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
    store<Stream>(o + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
    store<Stream>(o + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
}

// The first and second byte of each 16-bit lane, and lane sums.
[[gnu::target("avx2")]] inline __m256i first(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
[[gnu::target("avx2")]] inline __m256i second(__m256i v) { return _mm256_srli_epi16(v, 8); }
[[gnu::target("avx2")]] inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }

// Blocks of 32 pixels read as 16 pairs of neighbouring pixels, one pair to
// each 16-bit lane: the first pixel of a pair in the low byte, the second in
// the high one. One pixel of each pair is green and the other red or blue;
// the sums of two and four samples fit the lanes, so every mean is the
// plain kernel's sum and shift.
template <int Out, bool RedRow, bool GreenFirst, bool Stream>
[[gnu::target("avx2")]] std::size_t span(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                                         std::uint8_t* out, std::size_t x, std::size_t last) {
  for (; x + 32 <= last; x += 32) {
    // The row below is the only one not yet read by an earlier row: its
    // line 2 KiB ahead is asked for while the stores go out, which the
    // processor's own prefetch does not keep up with.
    _mm_prefetch(reinterpret_cast<const char*>(down + x + 2048), _MM_HINT_T0);
    // Loads one column on give each pair's second byte as their first, which
    // a mask takes where a shift would wait for the shift units.
    const __m256i u = load(up + x), d = load(down + x), m = load(mid + x);
    const __m256i u_next = load(up + x + 1), d_next = load(down + x + 1), m_next = load(mid + x + 1);
    const __m256i m_back = load(mid + x - 1);
    // up + down at the pair's first and second column.
    const __m256i v_first = add(first(u), first(d)), v_second = add(first(u_next), first(d_next));
    const Pairs own{first(m), first(m_next)};
    Pairs g, same, across;  // green; the row's red or blue; the other one
    if constexpr (GreenFirst) {
      // Green, then other: the other's diagonals lie in this pair's first
      // column and the next pair's.
      const __m256i v_after = add(second(u_next), second(d_next));
      const __m256i horiz = _mm256_srli_epi16(add(first(m_back), own.b), 1);
      const __m256i vert = _mm256_srli_epi16(v_first, 1);
      const __m256i cross = _mm256_srli_epi16(add(add(own.a, second(m_next)), v_second), 2);
      const __m256i diag = _mm256_srli_epi16(add(v_first, v_after), 2);
      g = {own.a, cross}, same = {horiz, own.b}, across = {vert, diag};
    } else {
      // Other, then green: the other's diagonals lie in the previous pair's
      // second column and this pair's.
      const __m256i v_before = add(first(load(up + x - 1)), first(load(down + x - 1)));
      const __m256i cross = _mm256_srli_epi16(add(add(first(m_back), own.b), v_first), 2);
      const __m256i diag = _mm256_srli_epi16(add(v_before, v_second), 2);
      const __m256i horiz = _mm256_srli_epi16(add(own.a, second(m_next)), 1);
      const __m256i vert = _mm256_srli_epi16(v_second, 1);
      g = {cross, own.b}, same = {own.a, horiz}, across = {diag, vert};
    }
    if constexpr (RedRow) {
      put<Out, Stream>(out, same, g, across);
    } else {
      put<Out, Stream>(out, across, g, same);
    }
    out += 32 * Out;
  }
  return x;
}

// The same blocks 64 pixels at a time on 512-bit vectors, where one byte
// permute across the whole register interleaves the channels.
#define RDV_WIDE "avx512f,avx512bw,avx512vbmi"

[[gnu::target(RDV_WIDE)]] inline __m512i load_wide(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
template <bool Stream>
[[gnu::target(RDV_WIDE)]] inline void store_wide(std::uint8_t* p, __m512i v) {
  if constexpr (Stream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
  } else {
    _mm512_storeu_si512(p, v);
  }
}

// Byte tables for a block's 64 bytes of each channel into its output
// elements, 64 bytes a chunk: `pair` takes each chunk's red and green bytes
// from both, `third` its blue bytes where `third_at` is set. An RGBA
// chunk's alpha bytes are set after. A channel's bytes come packed from
// its pairs, each 128-bit quarter holding 8 pairs' first pixels and then
// their second ones.
constexpr int packed_at(int pixel) { return pixel / 16 * 16 + pixel % 16 / 2 + pixel % 2 * 8; }
template <int Out>
struct WideGathers {
  std::array<std::array<std::uint8_t, 64>, Out> pair{}, third{};
  std::array<std::uint64_t, Out> third_at{};
};
template <int Out>
constexpr WideGathers<Out> wide_gathers() {
  WideGathers<Out> m;
  for (int chunk = 0; chunk < Out; ++chunk) {
    for (int i = 0; i < 64; ++i) {
      const int n = 64 * chunk + i, pixel = n / Out, channel = n % Out;
      if (channel < 2) m.pair[chunk][i] = static_cast<std::uint8_t>(64 * channel + packed_at(pixel));
      if (channel == 2) {
        m.third[chunk][i] = static_cast<std::uint8_t>(packed_at(pixel));
        m.third_at[chunk] |= std::uint64_t{1} << i;
      }
    }
  }
  return m;
}
template <int Out>
alignas(64) constexpr WideGathers<Out> kWideGathers = wide_gathers<Out>();

struct WidePairs {
  __m512i a, b;
};

[[gnu::target(RDV_WIDE)]] inline __m512i in_order(WidePairs v) {
  return _mm512_or_si512(v.a, _mm512_slli_epi16(v.b, 8));
}

template <int Out, bool Stream>
[[gnu::target(RDV_WIDE)]] inline void put_wide(std::uint8_t* o, WidePairs red, WidePairs green, WidePairs blue) {
  if constexpr (Out == 1) {
    store_wide<Stream>(o, in_order(red));
  } else {
    const __m512i r = _mm512_packus_epi16(red.a, red.b), g = _mm512_packus_epi16(green.a, green.b),
                  b = _mm512_packus_epi16(blue.a, blue.b);
    const auto& m = kWideGathers<Out>;
#pragma GCC unroll 4
    for (int chunk = 0; chunk < Out; ++chunk) {
      const __m512i rg = _mm512_permutex2var_epi8(r, _mm512_load_si512(m.pair[chunk].data()), g);
      __m512i c = _mm512_mask_permutexvar_epi8(rg, m.third_at[chunk], _mm512_load_si512(m.third[chunk].data()), b);
      if constexpr (Out == 4) c = _mm512_or_si512(c, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
      store_wide<Stream>(o + 64 * chunk, c);
    }
  }
}

[[gnu::target(RDV_WIDE)]] inline __m512i first(__m512i v) { return _mm512_and_si512(v, _mm512_set1_epi16(0x00FF)); }
[[gnu::target(RDV_WIDE)]] inline __m512i second(__m512i v) { return _mm512_srli_epi16(v, 8); }
[[gnu::target(RDV_WIDE)]] inline __m512i add(__m512i a, __m512i b) { return _mm512_add_epi16(a, b); }

// A block's samples in pair lanes: the rows above and below summed at each
// pair's first and at its second column, and the row's own first and
// second sample.
struct WideLanes {
  __m512i v_first, v_second, a, b;
};
[[gnu::target(RDV_WIDE)]] inline WideLanes wide_lanes(__m512i u, __m512i d, __m512i m) {
  return {add(first(u), first(d)), add(second(u), second(d)), first(m), second(m)};
}
// One column's samples in every lane, as each pair's first and second: the
// column just before a span or just after its last block.
[[gnu::target(RDV_WIDE)]] inline WideLanes column_lanes(const std::uint8_t* up, const std::uint8_t* mid,
                                                        const std::uint8_t* down, std::size_t at) {
  const __m512i v = _mm512_set1_epi16(static_cast<short>(up[at] + down[at]));
  const __m512i m = _mm512_set1_epi16(mid[at]);
  return {v, v, m, m};
}

// Word tables that move a block's lanes one on (lane i takes lane i + 1,
// the last the next block's first) or one back (the first takes the block
// before's last), from two vectors.
constexpr std::array<std::uint16_t, 32> lane_steps(int step) {
  std::array<std::uint16_t, 32> m{};
  for (int i = 0; i < 32; ++i) m[i] = static_cast<std::uint16_t>((i + step + 64) % 64);
  return m;
}
alignas(64) constexpr auto kLanesAhead = lane_steps(1);
alignas(64) constexpr auto kLanesBehind = lane_steps(-1);

[[gnu::target(RDV_WIDE)]] inline __m512i ahead(__m512i v, __m512i next) {
  return _mm512_permutex2var_epi16(v, _mm512_load_si512(kLanesAhead.data()), next);
}
[[gnu::target(RDV_WIDE)]] inline __m512i behind(__m512i v, __m512i before) {
  return _mm512_permutex2var_epi16(v, _mm512_load_si512(kLanesBehind.data()), before);
}

// span's pairs and sums, on twice the pairs. Each row is loaded once, a
// block at a time: the columns just outside a block come from the lanes of
// the blocks beside it, moved one lane, as loads one column on and one back
// would split two cache lines each, which with the output streamed cost
// more than the moves.
template <int Out, bool RedRow, bool GreenFirst, bool Stream>
[[gnu::target(RDV_WIDE)]] std::size_t wide_span(const std::uint8_t* up, const std::uint8_t* mid,
                                                const std::uint8_t* down, std::uint8_t* out, std::size_t x,
                                                std::size_t last) {
  if (x + 64 > last) return x;
  WideLanes before = column_lanes(up, mid, down, x - 1);
  WideLanes here = wide_lanes(load_wide(up + x), load_wide(down + x), load_wide(mid + x));
  for (; x + 64 <= last; x += 64) {
    // The row below 2 KiB ahead, as span asks for it.
    _mm_prefetch(reinterpret_cast<const char*>(down + x + 2048), _MM_HINT_T0);
    // The next block, or only the column after this one where the row's
    // interior ends within the next 64 columns.
    const WideLanes next = x + 128 <= last
                               ? wide_lanes(load_wide(up + x + 64), load_wide(down + x + 64), load_wide(mid + x + 64))
                               : column_lanes(up, mid, down, x + 64);
    const __m512i m_after = ahead(here.a, next.a), m_before = behind(here.b, before.b);
    WidePairs g, same, across;
    if constexpr (GreenFirst) {
      const __m512i horiz = _mm512_srli_epi16(add(m_before, here.b), 1);
      const __m512i vert = _mm512_srli_epi16(here.v_first, 1);
      const __m512i cross = _mm512_srli_epi16(add(add(here.a, m_after), here.v_second), 2);
      const __m512i diag = _mm512_srli_epi16(add(here.v_first, ahead(here.v_first, next.v_first)), 2);
      g = {here.a, cross}, same = {horiz, here.b}, across = {vert, diag};
    } else {
      const __m512i cross = _mm512_srli_epi16(add(add(m_before, here.b), here.v_first), 2);
      const __m512i diag = _mm512_srli_epi16(add(behind(here.v_second, before.v_second), here.v_second), 2);
      const __m512i horiz = _mm512_srli_epi16(add(here.a, m_after), 1);
      const __m512i vert = _mm512_srli_epi16(here.v_second, 1);
      g = {cross, here.b}, same = {here.a, horiz}, across = {diag, vert};
    }
    if constexpr (RedRow) {
      put_wide<Out, Stream>(out, same, g, across);
    } else {
      put_wide<Out, Stream>(out, across, g, same);
    }
    out += 64 * Out;
    before = here, here = next;
  }
  return x;
}

template <int Out, bool Stream>
std::size_t span_of(const BayerContext& ctx, std::size_t y, std::uint8_t* out, std::size_t x, std::size_t last,
                    bool wide) {
  const std::size_t w = ctx.width;
  const std::uint8_t* up = ctx.samples + (y - 1) * w;
  const std::uint8_t* mid = up + w;
  const std::uint8_t* down = mid + w;
  const std::uint8_t c_even = ctx.pattern[(y & 1) * 2];
  const std::uint8_t c_odd = ctx.pattern[(y & 1) * 2 + 1];
  const bool red_row = c_even + c_odd == 1;
  const bool green_first = (x & 1 ? c_odd : c_even) == kGreen;
  // Blocks of 64 keep the pairs' order, so the blocks of 32 after them
  // start as the row's pattern has it.
  auto blocks = [&]<bool RedRow, bool GreenFirst>() {
    const std::size_t from = x;
    if (wide) x = wide_span<Out, RedRow, GreenFirst, Stream>(up, mid, down, out, x, last);
    return span<Out, RedRow, GreenFirst, Stream>(up, mid, down, out + Out * (x - from), x, last);
  };
  if (red_row) return green_first ? blocks.template operator()<true, true>() : blocks.template operator()<true, false>();
  return green_first ? blocks.template operator()<false, true>() : blocks.template operator()<false, false>();
}

}  // namespace

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

bool has_avx512() {
  static const bool yes = has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return yes;
}

std::size_t demosaic_span_vector(const BayerContext& ctx, std::size_t y, std::uint8_t* out, int channels,
                                 std::size_t x, std::size_t last, bool stream, RowKernel kernel) {
  if (!has_avx2()) return x;
  const bool wide = kernel == RowKernel::avx512 && has_avx512();
  switch (channels) {
    case 1: return stream ? span_of<1, true>(ctx, y, out, x, last, wide) : span_of<1, false>(ctx, y, out, x, last, wide);
    case 3: return stream ? span_of<3, true>(ctx, y, out, x, last, wide) : span_of<3, false>(ctx, y, out, x, last, wide);
    default:
      return stream ? span_of<4, true>(ctx, y, out, x, last, wide) : span_of<4, false>(ctx, y, out, x, last, wide);
  }
}

#else

bool has_avx2() { return false; }
bool has_avx512() { return false; }

std::size_t demosaic_span_vector(const BayerContext&, std::size_t, std::uint8_t*, int, std::size_t x, std::size_t, bool,
                                 RowKernel) {
  return x;
}

#endif

}  // namespace rudivedava::frame::detail
