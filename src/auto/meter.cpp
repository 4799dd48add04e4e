#include "auto/meter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "frame/pixel_format.hpp"

namespace rudivedava::auto_ {

namespace {

namespace pfnc = frame::pfnc;

constexpr std::size_t kBins = 1024;
constexpr std::uint64_t kSamples = 65536;

// How one sample is read at pixel (x, y), as a fraction of full scale.
enum class Layout : std::uint8_t { scalar8, scalar16, bitpacked, legacy_packed, rgb, bgr, yuv_y0, yuv_y1 };

struct Plan {
  Layout layout;
  std::uint32_t bits = 8;      // significant bits of a sample
  std::uint32_t bytes_pp = 1;  // bytes per pixel where whole bytes
  bool bayer = false;
};

std::optional<Plan> plan_for(std::uint32_t code) {
  if (auto p = frame::packing(code)) {
    if (!frame::is_monochrome(p->unpacked) && !frame::is_bayer(p->unpacked)) return std::nullopt;
    return Plan{p->legacy_packed ? Layout::legacy_packed : Layout::bitpacked, p->significant_bits, 0,
                frame::is_bayer(p->unpacked)};
  }
  switch (code) {
    case pfnc::RGB8: return Plan{Layout::rgb, 8, 3};
    case pfnc::BGR8: return Plan{Layout::bgr, 8, 3};
    case pfnc::RGBa8: return Plan{Layout::rgb, 8, 4};
    case pfnc::BGRa8: return Plan{Layout::bgr, 8, 4};
    case pfnc::YUV422_8:
    case pfnc::YCbCr422_8: return Plan{Layout::yuv_y0, 8, 2};
    case pfnc::YUV422_8_UYVY:
    case pfnc::YCbCr422_8_CbYCrY: return Plan{Layout::yuv_y1, 8, 2};
    default: break;
  }
  if (code == pfnc::Mono8 || frame::is_bayer8(code)) return Plan{Layout::scalar8, 8, 1, frame::is_bayer8(code)};
  if (frame::is_monochrome(code) || frame::is_bayer(code)) {
    // Little-endian 16-bit containers; the shift to 8 bits tells the depth.
    return Plan{Layout::scalar16, 8 + frame::scalar16_shift(code), 2, frame::is_bayer(code)};
  }
  return std::nullopt;
}

class Sampler {
 public:
  Sampler(const types::Frame& f, const Plan& p) : f_(f), p_(p), row_bytes_(row_bytes(f, p)) {
    scale_ = 1.0 / static_cast<double>((1u << p.bits) - 1);
  }

  static std::uint64_t row_bytes(const types::Frame& f, const Plan& p) {
    if (p.layout == Layout::bitpacked) return (std::uint64_t{f.width} * f.height * p.bits + 7) / 8;  // whole frame
    if (p.layout == Layout::legacy_packed) return (std::uint64_t{f.width} * f.height * 3 + 1) / 2;
    return std::uint64_t{f.width} * p.bytes_pp;
  }
  // Bytes the frame must hold.
  std::uint64_t needed() const {
    if (p_.layout == Layout::bitpacked || p_.layout == Layout::legacy_packed) return row_bytes_;
    return row_bytes_ * f_.height;
  }

  // One pixel's sample value (raw for Bayer).
  double at(std::uint64_t x, std::uint64_t y) const {
    const std::uint8_t* d = f_.data.data();
    const std::uint64_t i = y * f_.width + x;
    switch (p_.layout) {
      case Layout::scalar8: return d[y * row_bytes_ + x] * scale_;
      case Layout::scalar16: {
        const std::uint8_t* s = d + y * row_bytes_ + 2 * x;
        const std::uint32_t v = s[0] | (std::uint32_t{s[1]} << 8);
        return std::min<std::uint32_t>(v, (1u << p_.bits) - 1) * scale_;
      }
      case Layout::bitpacked: {
        const std::uint64_t bit = i * p_.bits, at = bit / 8;
        std::uint32_t word = d[at];
        if (at + 1 < row_bytes_) word |= std::uint32_t{d[at + 1]} << 8;
        if (at + 2 < row_bytes_) word |= std::uint32_t{d[at + 2]} << 16;
        return ((word >> (bit % 8)) & ((1u << p_.bits) - 1)) * scale_;
      }
      case Layout::legacy_packed: {
        // Two pixels in three bytes: the high bits whole, the low bits shared.
        const std::uint8_t* s = d + (i / 2) * 3;
        const std::uint32_t low_bits = p_.bits - 8;
        const std::uint32_t low = i % 2 == 0 ? s[1] & 0x0F : s[1] >> 4;
        const std::uint32_t high = i % 2 == 0 ? s[0] : s[2];
        return ((high << low_bits) | (low & ((1u << low_bits) - 1))) * scale_;
      }
      case Layout::rgb:
      case Layout::bgr: {
        const std::uint8_t* s = d + y * row_bytes_ + p_.bytes_pp * x;
        const std::uint32_t r = p_.layout == Layout::rgb ? s[0] : s[2], b = p_.layout == Layout::rgb ? s[2] : s[0];
        return ((54 * r + 183 * std::uint32_t{s[1]} + 19 * b) >> 8) * scale_;
      }
      case Layout::yuv_y0: return d[y * row_bytes_ + 2 * x] * scale_;
      case Layout::yuv_y1: return d[y * row_bytes_ + 2 * x + 1] * scale_;
    }
    return 0;
  }

  // Luminance at a sample point: a 2 x 2 Bayer tile, or the pixel.
  double luminance(std::uint64_t x, std::uint64_t y) const {
    if (!p_.bayer) return at(x, y);
    x &= ~std::uint64_t{1};
    y &= ~std::uint64_t{1};
    const frame::BayerPositions pos = frame::bayer_positions(frame::bayer_pattern(f_.pixel_format));
    double v[4];
    for (int k = 0; k < 4; ++k) v[k] = at(x + (k & 1), y + (k >> 1));
    // Positions of red, first green, second green, blue.
    return (54 * v[pos[0]] + 183 * (v[pos[1]] + v[pos[2]]) / 2 + 19 * v[pos[3]]) / 256;
  }

 private:
  const types::Frame& f_;
  Plan p_;
  std::uint64_t row_bytes_;
  double scale_;
};

}  // namespace

std::optional<Metering> meter(const types::Frame& frame) {
  const std::uint32_t code = frame.pixel_format;
  const auto plan = plan_for(code);
  if (!plan || frame.width == 0 || frame.height == 0) return std::nullopt;
  if (plan->bayer && (frame.width < 2 || frame.height < 2)) return std::nullopt;
  const Sampler sampler(frame, *plan);
  if (frame.data.size() < sampler.needed()) return std::nullopt;

  // A square grid of sample points; each row starts a little further on so
  // that the grid does not beat against a regular pattern.
  const std::uint64_t w = frame.width, h = frame.height;
  const std::uint64_t pixels = w * h;
  std::uint64_t step = 1;
  while (pixels / (step * step) > kSamples) ++step;
  if (plan->bayer && step % 2 == 1 && step > 1) ++step;  // whole tiles
  const std::uint64_t tile = plan->bayer ? 2 : 1;
  std::array<std::uint32_t, kBins> histogram{};
  double sum = 0;
  std::uint64_t n = 0;
  for (std::uint64_t y = 0, row = 0; y + tile <= h; y += std::max(step, tile), ++row) {
    const std::uint64_t shift = step > 1 ? (row * 7 * tile) % step : 0;
    for (std::uint64_t x = shift; x + tile <= w; x += std::max(step, tile)) {
      const double v = sampler.luminance(x, y);
      sum += v;
      ++histogram[std::min<std::size_t>(static_cast<std::size_t>(v * kBins), kBins - 1)];
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  const std::uint64_t rank = (n * 99 + 99) / 100;  // the sample 99 % of the others lie at or below
  std::uint64_t seen = 0;
  std::size_t bin = 0;
  for (; bin < kBins; ++bin) {
    seen += histogram[bin];
    if (seen >= rank) break;
  }
  Metering m;
  m.mean = std::max(sum / static_cast<double>(n), 1.0 / kBins);
  m.p99 = std::min(1.0, static_cast<double>(bin + 1) / kBins);
  return m;
}

}  // namespace rudivedava::auto_
