#include "frame/kernels.hpp"

#include <unistd.h>

#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "frame/bayer_vector.hpp"

namespace rudivedava::frame {

namespace {

constexpr std::uint8_t kGreen = 1;  // the green channel of a Bayer pattern

// One demosaiced pixel, written as the kernel's output element wants it.
template <int Out>
inline void put(std::uint8_t* p, unsigned r, unsigned g, unsigned b) {
  p[0] = static_cast<std::uint8_t>(r);
  if constexpr (Out > 1) {
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
  }
  if constexpr (Out == 4) p[3] = 255;
}

template <int Out>
inline void put_bounded(const BayerContext& ctx, std::size_t x, std::size_t y, std::uint8_t* p) {
  Rgb c = bayer_bounded(ctx, x, y);
  put<Out>(p, c.r, c.g, c.b);
}

// Columns [x, stop) of a row into o (column x's element), green and other
// pixels alternating from green_first, in pairs of fixed colours so that no
// test runs per pixel. green(at) gives a green pixel's means of its row
// neighbours and of its column neighbours; other(at) a red or blue pixel's
// means of the greens beside it and of its diagonals.
template <int Out, bool RedRow, class Green, class Other>
void pair_span(const std::uint8_t* row, std::uint8_t* o, std::size_t x, std::size_t stop, bool green_first,
               Green&& green, Other&& other) {
  auto put_green = [&](std::size_t at) {
    const auto [beside, column] = green(at);
    if constexpr (RedRow) {
      put<Out>(o, beside, row[at], column);
    } else {
      put<Out>(o, column, row[at], beside);
    }
    o += Out;
  };
  auto put_other = [&](std::size_t at) {
    const auto [cross, diagonal] = other(at);
    if constexpr (RedRow) {
      put<Out>(o, row[at], cross, diagonal);
    } else {
      put<Out>(o, diagonal, cross, row[at]);
    }
    o += Out;
  };
  if (!green_first && x < stop) put_other(x++);
  for (; x + 1 < stop; x += 2) {
    put_green(x);
    put_other(x + 1);
  }
  if (x < stop) put_green(x);
}

using Means = std::pair<unsigned, unsigned>;

// Interior columns of an interior row by plain sums.
template <int Out, bool RedRow>
void plain_span(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* o,
                std::size_t x, std::size_t stop, bool green_first) {
  pair_span<Out, RedRow>(
      mid, o, x, stop, green_first,
      [&](std::size_t at) {
        return Means{(unsigned{mid[at - 1]} + mid[at + 1]) >> 1, (unsigned{up[at]} + down[at]) >> 1};
      },
      [&](std::size_t at) {
        return Means{(unsigned{up[at]} + down[at] + mid[at - 1] + mid[at + 1]) >> 2,
                     (unsigned{up[at - 1]} + up[at + 1] + down[at - 1] + down[at + 1]) >> 2};
      });
}

// Interior columns of the first or last row, whose window has one row
// beside it, `near`: the same means as the bounded window's.
template <int Out, bool RedRow>
void edge_span(const std::uint8_t* row, const std::uint8_t* near, std::uint8_t* o, std::size_t x, std::size_t stop,
               bool green_first) {
  pair_span<Out, RedRow>(
      row, o, x, stop, green_first,
      [&](std::size_t at) {
        return Means{(unsigned{row[at - 1]} + row[at + 1]) >> 1, near[at]};
      },
      [&](std::size_t at) {
        return Means{(unsigned{row[at - 1]} + row[at + 1] + near[at]) / 3,
                     (unsigned{near[at - 1]} + near[at + 1]) >> 1};
      });
}

// The first or last column (`x`, with `inside` its neighbour) of a row
// with a row above and below: the bounded window's means, by the sums of
// its three places without counting them. A green pixel's other channels
// are the sample beside it and the mean of the two in its column; another
// pixel's green is the mean of those three, the remaining channel the mean
// of its two diagonals. The reciprocal of 3 is bayer_bounded's.
template <int Out>
inline void put_side(const BayerContext& ctx, std::size_t x, std::size_t inside, std::size_t y, std::uint8_t* p) {
  const std::uint8_t* mid = ctx.samples + y * ctx.width;
  const std::uint8_t* up = mid - ctx.width;
  const std::uint8_t* down = mid + ctx.width;
  const std::size_t here = (y & 1) * 2;
  const std::uint8_t own_channel = ctx.pattern[here + (x & 1)];
  const unsigned column = unsigned{up[x]} + down[x];
  unsigned v[3];
  v[own_channel] = mid[x];
  if (own_channel == kGreen) {
    const std::uint8_t beside_channel = ctx.pattern[here + (inside & 1)];
    v[beside_channel] = mid[inside];
    v[2 - beside_channel] = column >> 1;
  } else {
    v[kGreen] = ((column + mid[inside]) * 21846u) >> 16;
    v[2 - own_channel] = (unsigned{up[inside]} + down[inside]) >> 1;
  }
  put<Out>(p, v[0], v[1], v[2]);
}

// Columns [begin, end) of row y into out, column x's element at
// out + Out * (x - begin). The first and last column take the bounded
// window, the first and last row their own sums, the interior the row
// kernel.
template <int Out>
void demosaic_columns(const BayerContext& ctx, std::size_t y, std::size_t begin, std::size_t end, std::uint8_t* out,
                      RowKernel kernel) {
  const std::size_t w = ctx.width, h = ctx.height;
  auto at = [&](std::size_t column) { return out + Out * (column - begin); };
  if (w < 3 || h < 2) {
    for (std::size_t x = begin; x < end; ++x) put_bounded<Out>(ctx, x, y, at(x));
    return;
  }
  const std::size_t last = w - 1;
  const bool interior_row = y > 0 && y + 1 < h;
  if (begin == 0) {
    if (interior_row) {
      put_side<Out>(ctx, 0, 1, y, at(0));
    } else {
      put_bounded<Out>(ctx, 0, y, at(0));
    }
  }
  std::size_t x = std::max<std::size_t>(begin, 1);
  const std::size_t stop = std::min(end, last);
  const std::uint8_t c_even = ctx.pattern[(y & 1) * 2];
  const std::uint8_t c_odd = ctx.pattern[(y & 1) * 2 + 1];
  const bool red_row = c_even + c_odd == 1;
  const std::uint8_t* mid = ctx.samples + y * w;
  if (x < stop && (y == 0 || y + 1 == h)) {
    const std::uint8_t* near = y == 0 ? mid + w : mid - w;
    const bool green_first = ((x & 1) ? c_odd : c_even) == kGreen;
    if (red_row) {
      edge_span<Out, true>(mid, near, at(x), x, stop, green_first);
    } else {
      edge_span<Out, false>(mid, near, at(x), x, stop, green_first);
    }
  } else if (x < stop) {
    if (kernel != RowKernel::plain && detail::has_avx2()) {
      const std::size_t from = x;
      x = detail::demosaic_span_vector(ctx, y, at(x), Out, x, stop, false, kernel);
      // The last few columns as one more block of 32 over the end of the
      // last, which it writes again with the same bytes.
      if (x < stop && stop - from >= 32)
        x = detail::demosaic_span_vector(ctx, y, at(stop - 32), Out, stop - 32, stop, false, RowKernel::avx2);
    }
    const bool green_first = ((x & 1) ? c_odd : c_even) == kGreen;
    if (red_row) {
      plain_span<Out, true>(mid - w, mid, mid + w, at(x), x, stop, green_first);
    } else {
      plain_span<Out, false>(mid - w, mid, mid + w, at(x), x, stop, green_first);
    }
  }
  if (end == w) {
    if (interior_row) {
      put_side<Out>(ctx, last, last - 1, y, at(last));
    } else {
      put_bounded<Out>(ctx, last, y, at(last));
    }
  }
}

template <int Out>
void demosaic_row(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  demosaic_columns<Out>(ctx, y, 0, ctx.width, out, kernel);
}

// Writes one band's output in order, past the caches: whole aligned lines
// are streamed from a small buffer as they fill, or written straight by the
// caller; the band's partial first and last lines are written plainly, as
// the neighbouring bands share them and a line must not take both kinds.
class LineWriter {
 public:
  static constexpr std::size_t kLine = 64;

  LineWriter(std::uint8_t* to, std::size_t room)
      : to_(to), head_((kLine - reinterpret_cast<std::uintptr_t>(to) % kLine) % kLine), pending_(room + kLine) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() {
    std::memcpy(to_, pending_.data(), held_);
    fence();
  }

  // Where the next byte goes.
  std::uint8_t* next() const { return to_ + held_; }
  // Room for up to `room` more bytes, taken by commit.
  std::uint8_t* space() { return pending_.data() + held_; }
  void commit(std::size_t n) {
    held_ += n;
    std::size_t done = std::min(head_, held_);
    std::memcpy(to_, pending_.data(), done);
    head_ -= done;
    const std::size_t lines = (held_ - done) / kLine;
    stream(to_ + done, pending_.data() + done, lines);
    done += lines * kLine;
    to_ += done;
    held_ -= done;
    std::memmove(pending_.data(), pending_.data() + done, held_);
  }
  // The caller streamed n bytes straight to next(), which was on a line
  // boundary with nothing held.
  void skip(std::size_t n) { to_ += n; }

 private:
  static void stream(std::uint8_t* to, const std::uint8_t* from, std::size_t lines) {
#if defined(__x86_64__)
    for (std::size_t i = 0; i < lines * kLine / 16; ++i) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(to) + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
    }
#else
    std::memcpy(to, from, lines * kLine);
#endif
  }
  static void fence() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
  }

  std::uint8_t* to_;  // where pending_[0] goes
  std::size_t head_;  // bytes before the band's first line boundary not yet written
  std::size_t held_ = 0;
  std::vector<std::uint8_t> pending_;
};

constexpr std::size_t kPieceColumns = 256;
// Columns that give the vector kernel at least one whole block of 32
// between the first and last column.
constexpr std::size_t kWidened = 34;

// Row y through the writer. The vector kernel streams the row's middle
// straight out from its first line boundary on, in blocks of 64 pixels that
// end on one too; the columns around it go through the writer's buffer.
template <int Out>
void stream_row(const BayerContext& ctx, std::size_t y, LineWriter& writer, RowKernel kernel) {
  const std::size_t w = ctx.width;
  const bool vector = kernel != RowKernel::plain && detail::has_avx2() && y > 0 && y + 1 < ctx.height;
  auto through_buffer = [&](std::size_t from, std::size_t to) {
    for (std::size_t x = from; x < to; x += kPieceColumns) {
      const std::size_t end = std::min(x + kPieceColumns, to);
      if (vector && end - x < kWidened && w >= kWidened) {
        // Too few columns for a vector block: a block's worth around them,
        // of which only theirs are kept, leaves the plain kernel nothing.
        const std::size_t hi = std::min(w, std::max(end, x + kWidened));
        const std::size_t lo = std::min(x, hi - kWidened);
        std::array<std::uint8_t, kWidened * Out> scratch;
        demosaic_columns<Out>(ctx, y, lo, hi, scratch.data(), kernel);
        std::memcpy(writer.space(), scratch.data() + Out * (x - lo), Out * (end - x));
      } else {
        demosaic_columns<Out>(ctx, y, x, end, writer.space(), kernel);
      }
      writer.commit(Out * (end - x));
    }
  };
  std::size_t x = 0;
  if (vector && w >= 3) {
    std::uint8_t* const row = writer.next();
    auto aligned = [&](std::size_t column) {
      return reinterpret_cast<std::uintptr_t>(row + Out * column) % LineWriter::kLine == 0;
    };
    std::size_t start = 1;
    while (start <= LineWriter::kLine && !aligned(start)) ++start;
    const std::size_t last = w - 1;
    const std::size_t middle = aligned(start) && start < last ? (last - start) / 64 * 64 : 0;
    if (middle > 0) {
      through_buffer(0, start);
      detail::demosaic_span_vector(ctx, y, row + Out * start, Out, start, start + middle, true, kernel);
      writer.skip(Out * middle);
      x = start + middle;
    }
  }
  through_buffer(x, w);
}

template <int Out>
void demosaic_all(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work, Writes writes) {
  const RowKernel kernel = best_row_kernel();
  if (writes == Writes::cached || (writes == Writes::by_size && out.size() < kStreamingBytes)) {
    convert_to(out, ctx.width, ctx.height, Out, work, [&](std::size_t y, std::uint8_t* row) {
      if constexpr (Out == 3) demosaic_row_rgb(ctx, y, row, kernel);
      else if constexpr (Out == 4) demosaic_row_rgba(ctx, y, row, kernel);
      else demosaic_row_red(ctx, y, row, kernel);
    });
    return;
  }
  const std::size_t threads = worker_threads(std::uint64_t{ctx.width} * ctx.height, work);
  const std::size_t row_bytes = ctx.width * Out;
  run_bands(ctx.height, rows_per_band(ctx.height, threads), [&](std::size_t first, std::size_t end) {
    LineWriter writer(out.data() + first * row_bytes, kPieceColumns * Out);
    for (std::size_t y = first; y < end; ++y) stream_row<Out>(ctx, y, writer, kernel);
  });
}

}  // namespace

Work work_with(std::optional<std::uint32_t> cpu_threads, std::uint32_t cpu_cores, std::uint8_t pressure,
               bool efficient) {
  Work work;
  work.online_processors = std::max<std::uint32_t>(cpu_cores, 1);
  work.limits.cpu_threads = cpu_threads;
  work.limits.logical_processors = work.online_processors;
  work.limits.pressure = pressure;
  work.efficient = efficient;
  return work;
}

Work work_of(runtime::Settings& settings) {
  return work_with(settings.cpu_threads(), settings.host().cpu_cores, settings.pressure(), settings.efficient());
}

std::uint32_t worker_threads_with(std::uint64_t pixels, std::uint32_t online, const ThreadLimits& limits) {
  if (pixels < kParallelPixels) return 1;
  std::uint32_t n = 8;
  n = std::min(n, online > 1 ? online - 1 : 1u);
  if (limits.cpu_threads) {
    n = std::min(n, std::max(*limits.cpu_threads, 1u));
  } else {
    std::uint32_t host = limits.logical_processors < 2 ? 1 : std::min(limits.logical_processors - 1, 8u);
    n = std::min(n, host);
  }
  if (limits.pressure == 1) n = std::min(n, 2u);
  if (limits.pressure >= 2) n = 1;
  return std::max(n, 1u);
}

std::uint32_t worker_threads(std::uint64_t pixels, const Work& work) {
  if (pixels < kParallelPixels) return 1;
  if (work.online_processors != 0) return worker_threads_with(pixels, work.online_processors, work.limits);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  ThreadLimits limits = work.limits;
  limits.logical_processors = online > 0 ? static_cast<std::uint32_t>(online) : 1;
  return worker_threads_with(pixels, limits.logical_processors, limits);
}

Rgb bayer_bounded(const BayerContext& ctx, std::size_t x, std::size_t y) {
  const std::size_t w = ctx.width, h = ctx.height;
  const std::uint8_t* row = ctx.samples + y * w;
  const bool left = x > 0, right = x + 1 < w;
  // The window's samples by place: beside, above and below, diagonal. The
  // samples of one place share a colour.
  unsigned beside = (left ? row[x - 1] : 0u) + (right ? row[x + 1] : 0u);
  unsigned n_beside = unsigned{left} + unsigned{right};
  unsigned column = 0, n_column = 0, diagonal = 0, n_diagonal = 0;
  auto take = [&](const std::uint8_t* r) {
    column += r[x], ++n_column;
    if (left) diagonal += r[x - 1], ++n_diagonal;
    if (right) diagonal += r[x + 1], ++n_diagonal;
  };
  if (y > 0) take(row - w);
  if (y + 1 < h) take(row + w);
  const std::size_t here = (y & 1) * 2, next_row = here ^ 2;
  unsigned sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  sum[ctx.pattern[here + ((x + 1) & 1)]] += beside, count[ctx.pattern[here + ((x + 1) & 1)]] += n_beside;
  sum[ctx.pattern[next_row + (x & 1)]] += column, count[ctx.pattern[next_row + (x & 1)]] += n_column;
  sum[ctx.pattern[next_row + ((x + 1) & 1)]] += diagonal, count[ctx.pattern[next_row + ((x + 1) & 1)]] += n_diagonal;
  // sum / count for counts up to 8 and sums up to 8 x 255, by a reciprocal:
  // its rounding error stays below what would change the quotient.
  static constexpr std::uint32_t kReciprocal[9] = {0, 65536, 32768, 21846, 16384, 13108, 10923, 9363, 8192};
  const std::uint8_t own_channel = ctx.pattern[here + (x & 1)];
  const std::uint8_t own = row[x];
  std::uint8_t v[3];
  for (int c = 0; c < 3; ++c) {
    v[c] = c == own_channel || count[c] == 0 ? own : static_cast<std::uint8_t>((sum[c] * kReciprocal[count[c]]) >> 16);
  }
  return Rgb{v[0], v[1], v[2]};
}

RowKernel best_row_kernel() {
  if (detail::has_avx512()) return RowKernel::avx512;
  return detail::has_avx2() ? RowKernel::avx2 : RowKernel::plain;
}

void demosaic_row_rgb(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  demosaic_row<3>(ctx, y, out, kernel);
}
void demosaic_row_rgba(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  demosaic_row<4>(ctx, y, out, kernel);
}
void demosaic_row_red(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  demosaic_row<1>(ctx, y, out, kernel);
}

void demosaic_rgb(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work, Writes writes) {
  demosaic_all<3>(ctx, out, work, writes);
}
void demosaic_rgba(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work, Writes writes) {
  demosaic_all<4>(ctx, out, work, writes);
}
void demosaic_red(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work, Writes writes) {
  demosaic_all<1>(ctx, out, work, writes);
}

// ---- block reducer --------------------------------------------------------

namespace {

using Source = ShrinkParams::Source;

struct Units {
  std::size_t cols, rows;
};

Units units_of(const ShrinkParams& p) {
  if (p.source == Source::Bayer) return {p.width / 2, p.height / 2};
  return {p.width, p.height};
}

// Channel values of one source unit: up to 4 (Bayer: red, green1, green2, blue).
inline void unit_values(const ShrinkParams& p, std::size_t col, std::size_t row, unsigned v[4]) {
  switch (p.source) {
    case Source::Mono8:
      v[0] = p.data[row * p.width + col];
      return;
    case Source::Mono16: {
      const std::uint8_t* s = p.data + (row * p.width + col) * 2;
      v[0] = std::min((unsigned{s[0]} | unsigned{s[1]} << 8) >> p.shift, 255u);
      return;
    }
    case Source::Rgb: {
      const std::uint8_t* s = p.data + (row * p.width + col) * 3;
      v[0] = s[p.rgb_offsets[0]], v[1] = s[p.rgb_offsets[1]], v[2] = s[p.rgb_offsets[2]];
      return;
    }
    case Source::Bayer: {
      const std::uint8_t* base = p.data + 2 * row * p.width + 2 * col;
      const std::uint8_t s[4] = {base[0], base[1], base[p.width], base[p.width + 1]};
      v[0] = s[p.bayer[0]], v[1] = s[p.bayer[1]], v[2] = s[p.bayer[2]], v[3] = s[p.bayer[3]];
      return;
    }
  }
}

void shrink_rows(const ShrinkParams& p, std::span<std::uint8_t> out, std::size_t first, std::size_t end) {
  const Units u = units_of(p);
  const std::size_t F = p.step, ch = p.channels;
  const bool bayer = p.source == Source::Bayer;
  const std::size_t acc_ch = bayer ? 3 : ch;  // Bayer: red, greens together, blue
  std::vector<std::uint32_t> acc;
  if (!p.sample) acc.assign(u.cols * acc_ch, 0);
  for (std::size_t yo = first; yo < end; ++yo) {
    std::uint8_t* row_out = out.data() + yo * p.out_width * ch;
    const std::size_t r0 = yo * F, nrows = std::min(r0 + F, u.rows) - r0;
    if (p.sample) {
      const std::size_t r = r0 + (nrows >> 1);
      for (std::size_t xo = 0; xo < p.out_width; ++xo) {
        const std::size_t c0 = xo * F, ncols = std::min(c0 + F, u.cols) - c0;
        unsigned v[4] = {0, 0, 0, 0};
        unit_values(p, c0 + (ncols >> 1), r, v);
        std::uint8_t* o = row_out + xo * ch;
        if (bayer) {
          o[0] = static_cast<std::uint8_t>(v[0]);
          o[1] = static_cast<std::uint8_t>((v[1] + v[2] + 1) >> 1);
          o[2] = static_cast<std::uint8_t>(v[3]);
        } else {
          for (std::size_t c = 0; c < ch; ++c) o[c] = static_cast<std::uint8_t>(v[c]);
        }
      }
      continue;
    }
    const std::size_t S = std::min<std::size_t>(nrows, 4);
    std::fill(acc.begin(), acc.end(), 0);
    for (std::size_t s = 0; s < S; ++s) {
      const std::size_t r = r0 + ((2 * s + 1) * nrows) / (2 * S);
      for (std::size_t col = 0; col < u.cols; ++col) {
        unsigned v[4] = {0, 0, 0, 0};
        unit_values(p, col, r, v);
        std::uint32_t* a = acc.data() + col * acc_ch;
        if (bayer) {
          a[0] += v[0], a[1] += v[1] + v[2], a[2] += v[3];
        } else {
          for (std::size_t c = 0; c < ch; ++c) a[c] += v[c];
        }
      }
    }
    for (std::size_t xo = 0; xo < p.out_width; ++xo) {
      const std::size_t c0 = xo * F, ncols = std::min(c0 + F, u.cols) - c0;
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::size_t col = c0; col < c0 + ncols; ++col) {
        for (std::size_t c = 0; c < acc_ch; ++c) sum[c] += acc[col * acc_ch + c];
      }
      const std::uint64_t K = S * ncols;
      std::uint8_t* o = row_out + xo * ch;
      for (std::size_t c = 0; c < ch; ++c) {
        const bool greens = bayer && c == 1;
        o[c] = static_cast<std::uint8_t>(greens ? (sum[c] + K) / (2 * K) : (sum[c] + K / 2) / K);
      }
    }
  }
}

}  // namespace

void shrink(const ShrinkParams& p, std::span<std::uint8_t> out, std::size_t threads, std::size_t rows) {
  if (threads <= 1) rows = p.out_height;
  run_bands(p.out_height, rows, [&](std::size_t first, std::size_t end) { shrink_rows(p, out, first, end); });
}

}  // namespace rudivedava::frame
