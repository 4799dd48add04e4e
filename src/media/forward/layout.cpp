/*
 * Prepares camera frames as raw video bytes for FFmpeg or GStreamer. For FFmpeg, layout_for first
 * looks up a pixel format code in a fixed table, and convert_for_ffmpeg then reshapes the frame's
 * bytes to match that layout, so both must be given the same format. The GStreamer path does not
 * use the table: it produces RGBA for colour and planar 4:2:0 with blank chroma for monochrome.
 * Frames with too little data are refused by throwing, and no state is kept beyond the constant
 * table.
 */
#include "media/forward/layout.hpp"

#include <algorithm>
#include <cstring>

#include "error/error.hpp"
#include "frame/convert.hpp"
#include "frame/pixel_format.hpp"

namespace rudivedava::media {

namespace {

// bpp counts bytes per pixel after unpacking, not bits. shift is how far samples move left to fill
// 16 bits, and unpack marks formats whose samples must be expanded first.
struct Row {
  std::uint32_t code;
  const char* pix_fmt;
  std::uint32_t bpp, shift;
  bool color, unpack;
};

// Gray rows need no shift because their FFmpeg names state the depth, as in gray10le. Bayer names
// here exist only as 8 or 16 bits, so 10-bit samples shift by 6 and 12-bit ones by 4. A new row
// must keep bpp in step with its pix_fmt, since the expected frame size is computed from it.
constexpr Row kRows[] = {
    {0x01080001, "gray", 1, 0, false, false},           {0x01100003, "gray10le", 2, 0, false, false},
    {0x010C0004, "gray10le", 2, 0, false, true},        {0x010A0046, "gray10le", 2, 0, false, true},
    {0x01100005, "gray12le", 2, 0, false, false},       {0x010C0006, "gray12le", 2, 0, false, true},
    {0x010C0047, "gray12le", 2, 0, false, true},        {0x01100025, "gray14le", 2, 0, false, false},
    {0x01100007, "gray16le", 2, 0, false, false},       {0x01080008, "bayer_grbg8", 1, 0, true, false},
    {0x01080009, "bayer_rggb8", 1, 0, true, false},     {0x0108000A, "bayer_gbrg8", 1, 0, true, false},
    {0x0108000B, "bayer_bggr8", 1, 0, true, false},     {0x0110000C, "bayer_grbg16le", 2, 6, true, false},
    {0x0110000D, "bayer_rggb16le", 2, 6, true, false},  {0x0110000E, "bayer_gbrg16le", 2, 6, true, false},
    {0x0110000F, "bayer_bggr16le", 2, 6, true, false},  {0x010C0026, "bayer_grbg16le", 2, 6, true, true},
    {0x010A0056, "bayer_grbg16le", 2, 6, true, true},   {0x010C0027, "bayer_rggb16le", 2, 6, true, true},
    {0x010A0058, "bayer_rggb16le", 2, 6, true, true},   {0x010C0028, "bayer_gbrg16le", 2, 6, true, true},
    {0x010A0054, "bayer_gbrg16le", 2, 6, true, true},   {0x010C0029, "bayer_bggr16le", 2, 6, true, true},
    {0x010A0052, "bayer_bggr16le", 2, 6, true, true},   {0x01100010, "bayer_grbg16le", 2, 4, true, false},
    {0x01100011, "bayer_rggb16le", 2, 4, true, false},  {0x01100012, "bayer_gbrg16le", 2, 4, true, false},
    {0x01100013, "bayer_bggr16le", 2, 4, true, false},  {0x010C002A, "bayer_grbg16le", 2, 4, true, true},
    {0x010C0057, "bayer_grbg16le", 2, 4, true, true},   {0x010C002B, "bayer_rggb16le", 2, 4, true, true},
    {0x010C0059, "bayer_rggb16le", 2, 4, true, true},   {0x010C002C, "bayer_gbrg16le", 2, 4, true, true},
    {0x010C0055, "bayer_gbrg16le", 2, 4, true, true},   {0x010C002D, "bayer_bggr16le", 2, 4, true, true},
    {0x010C0053, "bayer_bggr16le", 2, 4, true, true},   {0x0110002E, "bayer_grbg16le", 2, 0, true, false},
    {0x0110002F, "bayer_rggb16le", 2, 0, true, false},  {0x01100030, "bayer_gbrg16le", 2, 0, true, false},
    {0x01100031, "bayer_bggr16le", 2, 0, true, false},  {0x02100032, "yuyv422", 2, 0, true, false},
    {0x0210003B, "yuyv422", 2, 0, true, false},         {0x0210001F, "uyvy422", 2, 0, true, false},
    {0x02100043, "uyvy422", 2, 0, true, false},         {0x02180014, "rgb24", 3, 0, true, false},
    {0x02180015, "bgr24", 3, 0, true, false},           {0x02200016, "rgba", 4, 0, true, false},
    {0x02200017, "bgra", 4, 0, true, false},
};

}  // namespace

// Throws for a code without a row, so a returned layout is always filled in from the table.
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

// Takes the frame as an rvalue because its data may be moved out; the caller should not read the
// pixels afterwards. The result holds exactly width * height * bytes_per_pixel bytes, except for
// 4:2:2 frames of odd width, which gain two bytes per row.
std::vector<std::uint8_t> convert_for_ffmpeg(types::Frame&& f, const RawLayout& layout) {
  // Widening the first factor makes the whole product 64-bit, so large dimensions do not wrap at
  // 32 bits.
  std::uint64_t expected = std::uint64_t{f.width} * f.height * layout.bytes_per_pixel;
  std::vector<std::uint8_t> bytes;
  if (layout.unpack) {
    auto u = frame::unpacked(f);
    // If unpacking made no buffer of its own, the frame's own data is moved instead of copied.
    bytes = u.owned() ? u->data : std::move(f.data);
  } else {
    bytes = std::move(f.data);
  }
  // The length is checked before the resize, so the resize can only drop trailing bytes and never
  // pads a short frame with zeros.
  if (bytes.size() < expected) throw frame::truncated(frame::pixel_format_name(f.pixel_format));
  bytes.resize(static_cast<std::size_t>(expected));
  if (layout.shift && expected >= 2) {
    // The limit is the largest sample that still fits after the shift: 1023 for a shift of 6,
    // which becomes 65472. Without it a stray 1024 would become 65536 and be stored as 0, turning
    // a bright pixel black.
    std::uint32_t cap = 65535u >> layout.shift;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      std::uint32_t v = bytes[i] | (std::uint32_t{bytes[i + 1]} << 8);
      v = std::min(v, cap) << layout.shift;
      bytes[i] = static_cast<std::uint8_t>(v);
      bytes[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  // In 4:2:2 two neighbouring pixels share one pair of chroma samples, so an odd row ends in half
  // a group. A row 5 pixels wide has 10 bytes and grows to 12, the size of 6 pixels, so the width
  // declared to FFmpeg must be f.width + 1. The value 0x80 is neutral chroma and mid-grey luma.
  if (layout.yuv422 && f.width % 2 == 1) {
    std::size_t row = std::size_t{f.width} * 2;
    std::vector<std::uint8_t> padded;
    padded.reserve((row + 2) * f.height);
    for (std::uint32_t y = 0; y < f.height; ++y) {
      padded.insert(padded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(y * row),
                    bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
      padded.push_back(0x80);
      padded.push_back(0x80);
    }
    return padded;
  }
  return bytes;
}

// For monochrome the output is a full luma plane followed by two quarter-size chroma planes. The
// frame is only read here, unlike in convert_for_ffmpeg.
std::vector<std::uint8_t> convert_for_gstreamer(const types::Frame& f, bool color) {
  if (color) return frame::rgba(f);
  auto eight = frame::eight_bit(f);
  const types::Frame& e = eight.get();
  // The dimensions are checked before buffer sizes are worked out from them.
  frame::check_limit(e.width, e.height);
  std::uint64_t n = std::uint64_t{e.width} * e.height;
  // Halves are rounded up so that odd sizes keep their last column and row: 5x3 has chroma planes
  // of 3x2, giving 15 + 2 * 6 = 27 bytes.
  std::size_t chroma = std::size_t{(e.width + 1) / 2} * ((e.height + 1) / 2);
  // Filling with 128 sets both chroma planes to neutral grey, so only the luma plane is written
  // below.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + 2 * chroma, 128);
  if (e.pixel_format == frame::pfnc::Mono8) {
    if (e.data.size() < n) throw frame::truncated("Mono8");
    std::memcpy(out.data(), e.data.data(), static_cast<std::size_t>(n));
  } else {
    // Samples that are not Mono8 are read as two bytes each, low byte first, hence twice the
    // length.
    if (e.data.size() < 2 * n) throw frame::truncated("unpacked monochrome");
    std::uint32_t shift = frame::scalar16_shift(e.pixel_format);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t v = e.data[2 * i] | (std::uint32_t{e.data[2 * i + 1]} << 8);
      // The cap catches samples above the format's nominal range: with a shift of 2, 1023 gives
      // 255, while 1100 gives 275 and would wrap to 19 without it.
      out[i] = static_cast<std::uint8_t>(std::min(v >> shift, 255u));
    }
  }
  return out;
}

}  // namespace rudivedava::media
