/*
 * Translates camera pixel formats into the raw byte layouts that FFmpeg and GStreamer read. For
 * FFmpeg, a table lookup yields a RawLayout, and that same layout must accompany the frame into
 * the conversion, since it decides unpacking, scaling and the expected size. The GStreamer path
 * skips the table and produces either RGBA or planar I420. Unknown formats and short buffers end
 * in a thrown error, not a partial image.
 */
#include "media_forward/layout.hpp"

#include <algorithm>
#include <cstring>

#include "error/error.hpp"
#include "frame/convert.hpp"
#include "frame/pixel_format.hpp"

namespace rudivedava::media {

namespace {

namespace pfnc = frame::pfnc;

// `bpp` counts bytes per pixel after unpacking, so packed 10- and 12-bit formats have 2. `shift`
// is the left shift that scales a sample to the full 16-bit range.
struct Row {
  std::uint32_t code;
  const char* pix_fmt;
  std::uint32_t bpp, shift;
  bool color, unpack;
};

// Bayer 10- and 12-bit rows name a 16-bit `pix_fmt`, so they need a shift of 6 or 4. The mono rows
// name a format of their exact depth and keep 0.
constexpr Row kRows[] = {
    {pfnc::Mono8, "gray", 1, 0, false, false},
    {pfnc::Mono10, "gray10le", 2, 0, false, false},
    {pfnc::Mono10Packed, "gray10le", 2, 0, false, true},
    {pfnc::Mono10p, "gray10le", 2, 0, false, true},
    {pfnc::Mono12, "gray12le", 2, 0, false, false},
    {pfnc::Mono12Packed, "gray12le", 2, 0, false, true},
    {pfnc::Mono12p, "gray12le", 2, 0, false, true},
    {pfnc::Mono14, "gray14le", 2, 0, false, false},
    {pfnc::Mono16, "gray16le", 2, 0, false, false},
    {pfnc::BayerGR8, "bayer_grbg8", 1, 0, true, false},
    {pfnc::BayerRG8, "bayer_rggb8", 1, 0, true, false},
    {pfnc::BayerGB8, "bayer_gbrg8", 1, 0, true, false},
    {pfnc::BayerBG8, "bayer_bggr8", 1, 0, true, false},
    {pfnc::BayerGR10, "bayer_grbg16le", 2, 6, true, false},
    {pfnc::BayerRG10, "bayer_rggb16le", 2, 6, true, false},
    {pfnc::BayerGB10, "bayer_gbrg16le", 2, 6, true, false},
    {pfnc::BayerBG10, "bayer_bggr16le", 2, 6, true, false},
    {pfnc::BayerGR10Packed, "bayer_grbg16le", 2, 6, true, true},
    {pfnc::BayerGR10p, "bayer_grbg16le", 2, 6, true, true},
    {pfnc::BayerRG10Packed, "bayer_rggb16le", 2, 6, true, true},
    {pfnc::BayerRG10p, "bayer_rggb16le", 2, 6, true, true},
    {pfnc::BayerGB10Packed, "bayer_gbrg16le", 2, 6, true, true},
    {pfnc::BayerGB10p, "bayer_gbrg16le", 2, 6, true, true},
    {pfnc::BayerBG10Packed, "bayer_bggr16le", 2, 6, true, true},
    {pfnc::BayerBG10p, "bayer_bggr16le", 2, 6, true, true},
    {pfnc::BayerGR12, "bayer_grbg16le", 2, 4, true, false},
    {pfnc::BayerRG12, "bayer_rggb16le", 2, 4, true, false},
    {pfnc::BayerGB12, "bayer_gbrg16le", 2, 4, true, false},
    {pfnc::BayerBG12, "bayer_bggr16le", 2, 4, true, false},
    {pfnc::BayerGR12Packed, "bayer_grbg16le", 2, 4, true, true},
    {pfnc::BayerGR12p, "bayer_grbg16le", 2, 4, true, true},
    {pfnc::BayerRG12Packed, "bayer_rggb16le", 2, 4, true, true},
    {pfnc::BayerRG12p, "bayer_rggb16le", 2, 4, true, true},
    {pfnc::BayerGB12Packed, "bayer_gbrg16le", 2, 4, true, true},
    {pfnc::BayerGB12p, "bayer_gbrg16le", 2, 4, true, true},
    {pfnc::BayerBG12Packed, "bayer_bggr16le", 2, 4, true, true},
    {pfnc::BayerBG12p, "bayer_bggr16le", 2, 4, true, true},
    {pfnc::BayerGR16, "bayer_grbg16le", 2, 0, true, false},
    {pfnc::BayerRG16, "bayer_rggb16le", 2, 0, true, false},
    {pfnc::BayerGB16, "bayer_gbrg16le", 2, 0, true, false},
    {pfnc::BayerBG16, "bayer_bggr16le", 2, 0, true, false},
    {pfnc::YUV422_8, "yuyv422", 2, 0, true, false},
    {pfnc::YCbCr422_8, "yuyv422", 2, 0, true, false},
    {pfnc::YUV422_8_UYVY, "uyvy422", 2, 0, true, false},
    {pfnc::YCbCr422_8_CbYCrY, "uyvy422", 2, 0, true, false},
    {pfnc::RGB8, "rgb24", 3, 0, true, false},
    {pfnc::BGR8, "bgr24", 3, 0, true, false},
    {pfnc::RGBa8, "rgba", 4, 0, true, false},
    {pfnc::BGRa8, "bgra", 4, 0, true, false},
};

}  // namespace

RawLayout layout_for(std::uint32_t code) {
  for (const auto& r : kRows) {
    if (r.code != code) continue;
    RawLayout l;
    l.pix_fmt = r.pix_fmt;
    l.bytes_per_pixel = r.bpp;
    l.pixel_format = code;
    l.shift = r.shift;
    l.color = r.color;
    l.unpack = r.unpack;
    l.yuv422 = l.pix_fmt == "yuyv422" || l.pix_fmt == "uyvy422";
    return l;
  }
  throw frame::unsupported_format(code);
}

// Consumes the frame: its buffer is moved, not copied, unless unpacking made a new one.
std::vector<std::uint8_t> convert_for_ffmpeg(types::Frame&& f, const RawLayout& layout) {
  std::uint64_t expected = std::uint64_t{f.width} * f.height * layout.bytes_per_pixel;
  std::vector<std::uint8_t> bytes;
  if (layout.unpack) {
    auto u = frame::unpacked(f);
    bytes = u.owned() ? u->data : std::move(f.data);
  } else {
    bytes = std::move(f.data);
  }
  if (bytes.size() < expected) throw frame::truncated(frame::pixel_format_name(f.pixel_format));
  // Raw video has no frame markers, so surplus bytes would displace every later frame in the
  // stream.
  bytes.resize(static_cast<std::size_t>(expected));
  if (layout.shift && expected >= 2) {
    // Largest sample that survives the shift: 1023 for 6, 4095 for 4. Without the clamp, a stray
    // 1024 shifted by 6 would become 65536 and be stored as 0, turning a bright pixel black.
    std::uint32_t cap = 65535u >> layout.shift;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      std::uint32_t v = bytes[i] | (std::uint32_t{bytes[i + 1]} << 8);
      v = std::min(v, cap) << layout.shift;
      bytes[i] = static_cast<std::uint8_t>(v);
      bytes[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  // 4:2:2 pixels share chroma in pairs, so an odd row lacks half a pair. A width of 5 grows from
  // 10 to 12 bytes per row, and the reader must be told the even width, 6.
  if (layout.yuv422 && f.width % 2 == 1) {
    std::size_t row = std::size_t{f.width} * 2;
    std::vector<std::uint8_t> padded;
    padded.reserve((row + 2) * f.height);
    for (std::uint32_t y = 0; y < f.height; ++y) {
      padded.insert(padded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(y * row),
                    bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
      // One byte is luma and the other chroma; 0x80 is mid-grey and neutral, so the same pair fits
      // both YUYV and UYVY order.
      padded.push_back(0x80);
      padded.push_back(0x80);
    }
    return padded;
  }
  return bytes;
}

// Without a thread count from the encoder, the default limit in `frame::Work` stays in force.
frame::Work conversion_work(const Work& encoder) {
  frame::Work work;
  if (encoder.cpu_threads) work.limits.cpu_threads = *encoder.cpu_threads;
  work.limits.pressure = encoder.pressure;
  work.efficient = encoder.efficient;
  return work;
}

std::vector<std::uint8_t> convert_for_gstreamer(const types::Frame& f, bool color, const frame::Work& work) {
  if (color) return frame::rgba(f, work);
  // `e` refers into `eight`, which must therefore stay alive until the copy is done.
  auto eight = frame::eight_bit(f);
  const types::Frame& e = eight.get();
  frame::check_limit(e.width, e.height);
  std::uint64_t n = std::uint64_t{e.width} * e.height;
  // Chroma dimensions round up: 5x3 gives 15 luma bytes plus two planes of 3x2, 27 in all. The
  // fill of 128 leaves both planes neutral, so only luma is written below.
  std::size_t chroma = std::size_t{(e.width + 1) / 2} * ((e.height + 1) / 2);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + 2 * chroma, 128);
  if (e.pixel_format == frame::pfnc::Mono8) {
    if (e.data.size() < n) throw frame::truncated("Mono8");
    std::memcpy(out.data(), e.data.data(), static_cast<std::size_t>(n));
  } else {
    if (e.data.size() < 2 * n) throw frame::truncated("unpacked monochrome");
    std::uint32_t shift = frame::scalar16_shift(e.pixel_format);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t v = e.data[2 * i] | (std::uint32_t{e.data[2 * i + 1]} << 8);
      // Clamped after the shift: with a shift of 2, 1023 gives 255, while an out-of-range 1024
      // would give 256 and wrap to 0.
      out[i] = static_cast<std::uint8_t>(std::min(v >> shift, 255u));
    }
  }
  return out;
}

}  // namespace rudivedava::media
