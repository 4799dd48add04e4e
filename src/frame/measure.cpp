/*
 * Computes exposure and focus statistics of a frame from a bounded set of sample points. Both
 * entry points first pass the frame through readable, which converts it to 8-bit samples and
 * throws when its format, size or data length is unusable. They then read each point as an RGB
 * colour, from a 2 x 2 Bayer tile where the frame has them and is large enough, otherwise through
 * sample_rgb. No state is kept between calls.
 */
#include "frame/measure.hpp"

#include <algorithm>
#include <cmath>

#include "frame/convert.hpp"

namespace rudivedava::frame {

namespace {

// A frame through eight_bit, its layout and size checked.
FrameRef readable(const types::Frame& frame) {
  FrameRef e = eight_bit(frame);
  // Called for the exceptions it throws; the byte count it returns is not needed here.
  conversion_mode_name(*e);
  check_limit(e->width, e->height);
  return e;
}

bool colour_frame(const types::Frame& f) { return !is_scalar8(f.pixel_format) && !is_scalar16(f.pixel_format); }

}  // namespace

Exposure exposure(const types::Frame& frame) {
  // ref must stay in scope as long as f, since it may own the converted frame that f refers to.
  FrameRef ref = readable(frame);
  const types::Frame& f = *ref;
  const bool colour = colour_frame(f);
  Exposure ex;
  std::array<Histogram, 3> channels{};
  std::uint64_t luma_sum = 0, shadows = 0, highlights = 0, n = 0;
  auto add = [&](Rgb c) {
    const std::uint8_t y = luma(c.r, c.g, c.b);
    ++ex.luma_histogram[y >> 2];
    ++channels[0][c.r >> 2];
    ++channels[1][c.g >> 2];
    ++channels[2][c.b >> 2];
    luma_sum += y;
    if (c.r < 2 && c.g < 2 && c.b < 2) ++shadows;
    if (c.r >= 254 || c.g >= 254 || c.b >= 254) ++highlights;
    ++n;
  };
  const std::uint64_t w = f.width, h = f.height;
  if (is_bayer8(f.pixel_format) && w >= 2 && h >= 2) {
    const BayerPositions pos = bayer_positions(bayer_pattern(f.pixel_format));
    const std::uint64_t tiles_across = w / 2, tiles = tiles_across * (h / 2);
    // The stride keeps the count at 131,072 samples or fewer. A 1920 x 1080 Bayer frame has
    // 518,400 tiles; 518,400 >> 16 is 7, so 74,058 tiles are read.
    const std::uint64_t step = std::max<std::uint64_t>(1, tiles >> 16);
    for (std::uint64_t k = 0; k < tiles; k += step) {
      add(superpixel_rgb(f.data.data(), w, pos, k % tiles_across, k / tiles_across));
    }
  } else {
    const std::uint64_t pixels = w * h;
    const std::uint64_t step = std::max<std::uint64_t>(1, pixels >> 16);
    for (std::uint64_t i = 0; i < pixels; i += step) add(sample_rgb(f, i % w, i / w));
  }
  const float count = static_cast<float>(std::max<std::uint64_t>(n, 1));
  ex.mean = static_cast<float>(luma_sum) / count / 255.0f;
  ex.shadows = static_cast<float>(shadows) / count;
  ex.highlights = static_cast<float>(highlights) / count;
  if (colour) ex.channel_histograms = channels;
  return ex;
}

Sharpness sharpness(const types::Frame& frame, const Region& region) {
  FrameRef ref = readable(frame);
  const types::Frame& f = *ref;
  const std::int64_t W = f.width, H = f.height;
  const std::int64_t rx = region.x, ry = region.y, rw = region.width, rh = region.height;
  const bool tiles = is_bayer8(f.pixel_format) && W > 5 && H > 5;
  std::int64_t x0, x1, y0, y1;
  BayerPositions pos{};
  if (tiles) {
    const std::int64_t W2 = W / 2, H2 = H / 2;
    pos = bayer_positions(bayer_pattern(f.pixel_format));
    // Region coordinates are halved to tile units, the end rounded up, then clamped so that one
    // tile remains on every side for the 3 x 3 neighbourhood. With W = 6, W2 is 3 and x can only
    // be 1. An empty or outlying region still yields one tile.
    x0 = std::clamp<std::int64_t>(rx / 2, 1, W2 - 2);
    x1 = std::clamp<std::int64_t>((rx + rw + 1) / 2, x0 + 1, W2 - 1);
    y0 = std::clamp<std::int64_t>(ry / 2, 1, H2 - 2);
    y1 = std::clamp<std::int64_t>((ry + rh + 1) / 2, y0 + 1, H2 - 1);
  } else {
    if (W < 3 || H < 3) throw Error("frame is too small to measure sharpness");
    x0 = std::clamp<std::int64_t>(rx, 1, W - 2);
    x1 = std::clamp<std::int64_t>(rx + rw, x0 + 1, W - 1);
    y0 = std::clamp<std::int64_t>(ry, 1, H - 2);
    y1 = std::clamp<std::int64_t>(ry + rh, y0 + 1, H - 1);
  }
  auto Y = [&](std::int64_t x, std::int64_t y) -> double {
    const Rgb c = tiles ? superpixel_rgb(f.data.data(), f.width, pos, x, y) : sample_rgb(f, x, y);
    return luma(c.r, c.g, c.b);
  };
  const double area = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
  // Grid spacing that aims at no more than about 65,536 points: a 1000 x 1000 area gives
  // sqrt(15.3) = 3.9, so s is 4 and the grid is 250 x 250.
  const std::int64_t s = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::sqrt(area / 65536.0))));
  const std::int64_t rows = (y1 - y0 + s - 1) / s, cols = (x1 - x0 + s - 1) / s;
  double sum_l = 0, sum_l2 = 0, sum_g = 0, sum_b = 0, sum_y = 0, sum_y2 = 0;
  std::uint64_t n = 0;
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < cols; ++c) {
      // Rows shift right and columns shift down by up to s - 1, so samples do not line up on fixed
      // rows and columns. The shift can pass the region's end, hence the check below.
      const std::int64_t x = x0 + (r % s) + c * s, y = y0 + (c % s) + r * s;
      if (x >= x1 || y >= y1) continue;
      double v[3][3];
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) v[dy + 1][dx + 1] = Y(x + dx, y + dy);
      }
      const double centre = v[1][1];
      const double lap = v[1][0] + v[1][2] + v[0][1] + v[2][1] - 4 * centre;
      sum_l += lap;
      sum_l2 += lap * lap;
      const double gx = (v[0][2] + 2 * v[1][2] + v[2][2]) - (v[0][0] + 2 * v[1][0] + v[2][0]);
      const double gy = (v[2][0] + 2 * v[2][1] + v[2][2]) - (v[0][0] + 2 * v[0][1] + v[0][2]);
      sum_g += gx * gx + gy * gy;
      const double ddx = v[1][2] - v[1][0], ddy = v[2][1] - v[0][1];
      sum_b += (ddx * ddx + ddy * ddy) * 0.5;
      sum_y += centre;
      sum_y2 += centre * centre;
      ++n;
    }
  }
  Sharpness out;
  if (n == 0) return out;
  const double count = static_cast<double>(n);
  const double mean_l = sum_l / count, mean_y = sum_y / count;
  // Variance as the mean of squares minus the squared mean; rounding can make it slightly
  // negative, so it is held at 0.
  out.laplacian = static_cast<float>(std::max(sum_l2 / count - mean_l * mean_l, 0.0));
  out.tenengrad = static_cast<float>(sum_g / count);
  out.brenner = static_cast<float>(sum_b / count);
  out.variance = mean_y > 0 ? static_cast<float>(std::max(sum_y2 / count - mean_y * mean_y, 0.0) / mean_y) : 0.0f;
  return out;
}

}  // namespace rudivedava::frame
