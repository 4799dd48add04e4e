#include "frame/kernels.hpp"

#include <unistd.h>

#include "frame/bayer_vector.hpp"

namespace rudivedava::frame {

namespace {

enum Channel : std::uint8_t { kRed = 0, kGreen = 1, kBlue = 2 };

// One demosaiced pixel, written as the kernel's output element wants it.
template <int Out>
inline void put(std::uint8_t* out, std::size_t x, unsigned r, unsigned g, unsigned b) {
  if constexpr (Out == 1) {
    out[x] = static_cast<std::uint8_t>(r);
  } else {
    std::uint8_t* p = out + x * Out;
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    if constexpr (Out == 4) p[3] = 255;
  }
}

template <int Out>
inline void put_bounded(const BayerContext& ctx, std::size_t x, std::size_t y, std::uint8_t* out) {
  Rgb c = bayer_bounded(ctx, x, y);
  put<Out>(out, x, c.r, c.g, c.b);
}

template <int Out>
void demosaic_row(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  const std::size_t w = ctx.width, h = ctx.height;
  if (y == 0 || y + 1 >= h || w < 3) {
    for (std::size_t x = 0; x < w; ++x) put_bounded<Out>(ctx, x, y, out);
    return;
  }
  put_bounded<Out>(ctx, 0, y, out);
  const std::uint8_t* up = ctx.samples + (y - 1) * w;
  const std::uint8_t* mid = up + w;
  const std::uint8_t* down = mid + w;
  const std::uint8_t c_even = ctx.pattern[(y & 1) * 2];
  const std::uint8_t c_odd = ctx.pattern[(y & 1) * 2 + 1];
  const bool red_row = c_even + c_odd == 1;
  auto pixel = [&](std::size_t x, std::uint8_t code) {
    const unsigned l = mid[x - 1], r = mid[x + 1], u = up[x], d = down[x], c = mid[x];
    if (code == kGreen) {
      const unsigned horiz = (l + r) >> 1, vert = (u + d) >> 1;
      if (red_row) {
        put<Out>(out, x, horiz, c, vert);
      } else {
        put<Out>(out, x, vert, c, horiz);
      }
      return;
    }
    const unsigned cross = (u + d + l + r) >> 2;
    const unsigned diag = (unsigned{up[x - 1]} + up[x + 1] + down[x - 1] + down[x + 1]) >> 2;
    if (code == kRed) {
      put<Out>(out, x, c, cross, diag);
    } else {
      put<Out>(out, x, diag, cross, c);
    }
  };
  std::size_t x = 1;
  const std::size_t last = w - 1;
  // The vector kernel takes whole blocks of an even number of pixels, so the
  // plain kernel goes on from an odd column, as the pairs below assume.
  if (kernel == RowKernel::avx2 && detail::has_avx2()) x = detail::demosaic_span_avx2(ctx, y, out, Out, x, last);
  // Pairs of pixels keep the colour of each position fixed inside the loop.
  for (; x + 1 < last; x += 2) {
    pixel(x, c_odd);
    pixel(x + 1, c_even);
  }
  if (x < last) pixel(x, (x & 1) ? c_odd : c_even);
  put_bounded<Out>(ctx, last, y, out);
}

template <int Out>
void demosaic_all(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work) {
  const RowKernel kernel = best_row_kernel();
  convert_to(out, ctx.width, ctx.height, Out, work,
             [&](std::size_t y, std::uint8_t* row) { demosaic_row<Out>(ctx, y, row, kernel); });
}

}  // namespace

Work work_with(std::optional<std::uint32_t> cpu_threads, std::uint32_t cpu_cores, std::uint8_t pressure, bool efficient) {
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
  const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min(y + 1, h - 1);
  const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
  unsigned sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  for (std::size_t yy = y0; yy <= y1; ++yy) {
    for (std::size_t xx = x0; xx <= x1; ++xx) {
      const std::uint8_t ch = ctx.pattern[(yy & 1) * 2 + (xx & 1)];
      sum[ch] += ctx.samples[yy * w + xx];
      ++count[ch];
    }
  }
  const std::uint8_t own_channel = ctx.pattern[(y & 1) * 2 + (x & 1)];
  const std::uint8_t own = ctx.samples[y * w + x];
  std::uint8_t v[3];
  for (int c = 0; c < 3; ++c) {
    v[c] = c == own_channel || count[c] == 0 ? own : static_cast<std::uint8_t>(sum[c] / count[c]);
  }
  return Rgb{v[0], v[1], v[2]};
}

RowKernel best_row_kernel() { return detail::has_avx2() ? RowKernel::avx2 : RowKernel::plain; }

void demosaic_row_rgb(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  demosaic_row<3>(ctx, y, out, kernel);
}
void demosaic_row_rgba(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  demosaic_row<4>(ctx, y, out, kernel);
}
void demosaic_row_red(const BayerContext& ctx, std::size_t y, std::uint8_t* out, RowKernel kernel) {
  demosaic_row<1>(ctx, y, out, kernel);
}

void demosaic_rgb(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work) {
  demosaic_all<3>(ctx, out, work);
}
void demosaic_rgba(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work) {
  demosaic_all<4>(ctx, out, work);
}
void demosaic_red(const BayerContext& ctx, std::span<std::uint8_t> out, const Work& work) {
  demosaic_all<1>(ctx, out, work);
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
