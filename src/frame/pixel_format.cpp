/*
 * Describes PFNC pixel formats and brings frames into the few layouts the conversions read. One
 * table links each known code to its name and to the code it unpacks to, and the family tests and
 * shifts build on that lookup. A frame goes through unpacked, which expands packed, YUV and
 * four-byte data, then through eight_bit, which also reduces deeper Bayer samples to 8 bits.
 * conversion_mode_name then confirms that the result is a layout it knows and holds enough data.
 * Frames that need no change are passed on by reference rather than copied.
 */
#include "frame/pixel_format.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "frame/buffer.hpp"

namespace rudivedava::frame {

namespace {

struct FormatInfo {
  std::uint32_t code;
  std::string_view name;
  std::uint32_t unpacked;  // 0: unpacking leaves it
};

using namespace pfnc;
// Each code used as an unpacked target has its own row with 0 there, so applying unpacked_format
// twice gives the same result as once. A new packed format also needs a case in packing, or
// unpacked would treat it as four-byte data.
constexpr FormatInfo kFormats[] = {
    {Mono8, "Mono8", 0},
    {BayerGR8, "BayerGR8", 0},
    {BayerRG8, "BayerRG8", 0},
    {BayerGB8, "BayerGB8", 0},
    {BayerBG8, "BayerBG8", 0},
    {Coord3D_C8, "Coord3D_C8", 0},
    {Confidence8, "Confidence8", 0},
    {Mono10p, "Mono10p", Mono10},
    {BayerBG10p, "BayerBG10p", BayerBG10},
    {BayerGB10p, "BayerGB10p", BayerGB10},
    {BayerGR10p, "BayerGR10p", BayerGR10},
    {BayerRG10p, "BayerRG10p", BayerRG10},
    {Mono10Packed, "Mono10Packed", Mono10},
    {Mono12Packed, "Mono12Packed", Mono12},
    {BayerGR10Packed, "BayerGR10Packed", BayerGR10},
    {BayerRG10Packed, "BayerRG10Packed", BayerRG10},
    {BayerGB10Packed, "BayerGB10Packed", BayerGB10},
    {BayerBG10Packed, "BayerBG10Packed", BayerBG10},
    {BayerGR12Packed, "BayerGR12Packed", BayerGR12},
    {BayerRG12Packed, "BayerRG12Packed", BayerRG12},
    {BayerGB12Packed, "BayerGB12Packed", BayerGB12},
    {BayerBG12Packed, "BayerBG12Packed", BayerBG12},
    {Mono12p, "Mono12p", Mono12},
    {BayerBG12p, "BayerBG12p", BayerBG12},
    {BayerGB12p, "BayerGB12p", BayerGB12},
    {BayerGR12p, "BayerGR12p", BayerGR12},
    {BayerRG12p, "BayerRG12p", BayerRG12},
    {Mono10, "Mono10", 0},
    {Mono12, "Mono12", 0},
    {Mono16, "Mono16", 0},
    {BayerGR10, "BayerGR10", 0},
    {BayerRG10, "BayerRG10", 0},
    {BayerGB10, "BayerGB10", 0},
    {BayerBG10, "BayerBG10", 0},
    {BayerGR12, "BayerGR12", 0},
    {BayerRG12, "BayerRG12", 0},
    {BayerGB12, "BayerGB12", 0},
    {BayerBG12, "BayerBG12", 0},
    {Mono14, "Mono14", 0},
    {BayerGR16, "BayerGR16", 0},
    {BayerRG16, "BayerRG16", 0},
    {BayerGB16, "BayerGB16", 0},
    {BayerBG16, "BayerBG16", 0},
    {Coord3D_C16, "Coord3D_C16", 0},
    {Confidence16, "Confidence16", 0},
    {Coord3D_C32f, "Coord3D_C32f", 0},
    {YUV422_8_UYVY, "YUV422_8_UYVY", RGB8},
    {YUV422_8, "YUV422_8", RGB8},
    {YCbCr422_8, "YCbCr422_8", RGB8},
    {YCbCr422_8_CbYCrY, "YCbCr422_8_CbYCrY", RGB8},
    {RGB8, "RGB8", 0},
    {BGR8, "BGR8", 0},
    {RGBa8, "RGBa8", RGB8},
    {BGRa8, "BGRa8", RGB8},
};

// Linear scan; the pointer refers to the static table and stays valid, and an unlisted code gives
// null.
const FormatInfo* find(std::uint32_t code) {
  for (const auto& f : kFormats) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

// 10/12/16-bit Bayer code -> the 8-bit code of the same colour order.
std::optional<std::uint32_t> bayer8_of(std::uint32_t code) {
  switch (code) {
    case BayerGR8: case BayerGR10: case BayerGR12: case BayerGR16: return BayerGR8;
    case BayerRG8: case BayerRG10: case BayerRG12: case BayerRG16: return BayerRG8;
    case BayerGB8: case BayerGB10: case BayerGB12: case BayerGB16: return BayerGB8;
    case BayerBG8: case BayerBG10: case BayerBG12: case BayerBG16: return BayerBG8;
    default: return std::nullopt;
  }
}

// Right shift reducing a 16-bit Bayer sample to 8 bits, 0 when not one.
std::uint32_t bayer16_shift(std::uint32_t code) {
  // The codes listed here must also be known to bayer8_of, because eight_bit dereferences that
  // result whenever this shift is not 0.
  switch (code) {
    case BayerGR10: case BayerRG10: case BayerGB10: case BayerBG10: return 2;
    case BayerGR12: case BayerRG12: case BayerGB12: case BayerBG12: return 4;
    case BayerGR16: case BayerRG16: case BayerGB16: case BayerBG16: return 8;
    default: return 0;
  }
}

bool is_yuv(std::uint32_t code) {
  return code == YUV422_8_UYVY || code == YUV422_8 || code == YCbCr422_8 || code == YCbCr422_8_CbYCrY;
}

std::uint8_t clamp8(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Fixed-point conversion with 16 fraction bits: 91881 / 65536 is 1.402, and adding 32768 rounds to
// nearest. For y = 100, u = 128, v = 228 the red term is 140 and the green term -71, giving (240,
// 29, 100). Sums outside 0..255 saturate through clamp8 instead of wrapping.
void yuv_pixel(std::int32_t y, std::int32_t u, std::int32_t v, std::uint8_t* out) {
  u -= 128;
  v -= 128;
  out[0] = clamp8(y + ((91881 * v + 32768) >> 16));
  out[1] = clamp8(y + ((-22554 * u - 46802 * v + 32768) >> 16));
  out[2] = clamp8(y + ((116130 * u + 32768) >> 16));
}

// Carries over identity, time and dimensions under a new code. The data stays empty, so the caller
// must fill it to suit that code.
types::Frame like(const types::Frame& f, std::uint32_t code) {
  types::Frame out;
  out.frame_id = f.frame_id;
  out.timestamp_ns = f.timestamp_ns;
  out.width = f.width;
  out.height = f.height;
  out.pixel_format = code;
  return out;
}

// Expands each sample to two little-endian bytes, leaving its value unscaled. The caller has
// already checked that the source holds stride * height bytes. Each row starts on a byte boundary,
// so groups are counted afresh per row.
void unpack_packed(const types::Frame& f, const Packing& p, std::size_t stride, types::Frame& out) {
  const std::size_t w = f.width, h = f.height;
  out.data = output_bytes(w * h * 2);
  const std::uint8_t* src = f.data.data();
  std::uint8_t* dst = out.data.data();
  auto put = [&](std::size_t y, std::size_t x, std::uint32_t v) {
    // The last group may describe more pixels than the row has; without this check they would
    // spill into the next row or past the buffer.
    if (x >= w) return;
    dst[(y * w + x) * 2] = static_cast<std::uint8_t>(v);
    dst[(y * w + x) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const bool ten_p = !p.legacy_packed && p.significant_bits == 10;
  const std::size_t group_bytes = ten_p ? 5 : 3;
  const std::size_t group_pixels = ten_p ? 4 : 2;
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src + y * stride;
    for (std::size_t g = 0, x = 0; x < w; ++g, x += group_pixels) {
      // Bytes of the last group beyond the stride count as 0.
      std::uint32_t b[5] = {0, 0, 0, 0, 0};
      for (std::size_t i = 0; i < group_bytes; ++i) {
        // A 10p row of width 5 has a stride of 7 bytes. Its second group starts at byte 5, so
        // bytes 7 to 9 are not read, and only the first of its four pixels is kept.
        std::size_t at = g * group_bytes + i;
        if (at < stride) b[i] = row[at];
      }
      if (p.legacy_packed && p.significant_bits == 10) {
        // The middle byte holds the low bits of both pixels: bytes FF 21 80 give 255 * 4 + 1 =
        // 1021 and 128 * 4 + 2 = 514.
        put(y, x, b[0] << 2 | (b[1] & 0x03));
        put(y, x + 1, b[2] << 2 | ((b[1] >> 4) & 0x03));
      } else if (p.legacy_packed) {
        // Bytes AB CD EF give 0xABD and 0xEFC: the outer bytes are the high bits, the middle byte
        // the two low nibbles.
        put(y, x, b[0] << 4 | (b[1] & 0x0F));
        put(y, x + 1, b[2] << 4 | (b[1] >> 4));
      } else if (ten_p) {
        // Samples run on without gaps, lowest bits first, so each of the four takes its low bits
        // from one byte and its high bits from the next.
        put(y, x, b[0] | (b[1] & 0x03) << 8);
        put(y, x + 1, b[1] >> 2 | (b[2] & 0x0F) << 6);
        put(y, x + 2, b[2] >> 4 | (b[3] & 0x3F) << 4);
        put(y, x + 3, b[3] >> 6 | b[4] << 2);
      } else {
        // Here the first pixel's low bits come first: the same bytes AB CD EF give 0xDAB and
        // 0xEFC, so the first pixel differs from the legacy layout.
        put(y, x, b[0] | (b[1] & 0x0F) << 8);
        put(y, x + 1, b[1] >> 4 | b[2] << 4);
      }
    }
  }
}

// Two neighbouring pixels share one u and v and differ only in y; chroma is repeated, not
// interpolated. The codes differ only in whether u or y comes first. A missing chroma byte reads
// as 128, which yuv_pixel treats as no colour.
void unpack_yuv(const types::Frame& f, std::size_t stride, types::Frame& out) {
  const std::size_t w = f.width, h = f.height;
  out.data = output_bytes(w * h * 3);
  const bool u_first = f.pixel_format == YUV422_8_UYVY || f.pixel_format == YCbCr422_8_CbYCrY;
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = f.data.data() + y * stride;
    std::uint8_t* dst = out.data.data() + y * w * 3;
    for (std::size_t x = 0; x < w; x += 2) {
      // A group cut short at the end of an odd-width row is filled with 128.
      std::int32_t b[4] = {128, 128, 128, 128};
      for (std::size_t i = 0; i < 4; ++i) {
        std::size_t at = x * 2 + i;
        if (at < stride) b[i] = row[at];
      }
      std::int32_t y0, y1, u, v;
      if (u_first) {
        u = b[0], y0 = b[1], v = b[2], y1 = b[3];
      } else {
        y0 = b[0], u = b[1], y1 = b[2], v = b[3];
      }
      yuv_pixel(y0, u, v, dst + x * 3);
      if (x + 1 < w) yuv_pixel(y1, u, v, dst + (x + 1) * 3);
    }
  }
}

// Drops the fourth byte of each pixel and writes red first, swapping the outer two bytes for
// BGRa8. Rows of whole four-byte pixels have no padding, so the frame is walked as one run.
void unpack_four_byte(const types::Frame& f, types::Frame& out) {
  const std::size_t n = std::size_t{f.width} * f.height;
  out.data = output_bytes(n * 3);
  const std::uint8_t* s = f.data.data();
  std::uint8_t* d = out.data.data();
  const bool bgr = f.pixel_format == BGRa8;
  for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
    d[0] = s[bgr ? 2 : 0];
    d[1] = s[1];
    d[2] = s[bgr ? 0 : 2];
  }
}

}  // namespace

// Conversions call this before sizing an output, which keeps the pixel count, and so the
// allocation, bounded.
void check_limit(std::uint64_t width, std::uint64_t height) {
  std::uint64_t n = width * height;  // both at most 2^32 - 1: no overflow past 2^64
  if (width == 0 || height == 0 || n > kMaxPixels) throw Error("image dimensions exceed conversion limit");
}

Error unsupported_format(std::uint32_t code) {
  return Error(fmt::format("unsupported PFNC format 0x{:08x}; capture with --format raw to preserve bytes", code));
}

Error truncated(std::string_view what) { return Error(fmt::format("truncated {} frame", what)); }

std::string_view pixel_format_name(std::uint32_t code) {
  const FormatInfo* f = find(code);
  return f ? f->name : "Unknown";
}

std::optional<std::uint32_t> pixel_format_code(std::string_view name) {
  for (const auto& f : kFormats) {
    if (f.name == name) return f.code;
  }
  return std::nullopt;
}

// Both an unlisted code and a listed one with 0 in the table come back as given.
std::uint32_t unpacked_format(std::uint32_t code) {
  const FormatInfo* f = find(code);
  return f && f->unpacked ? f->unpacked : code;
}

// The storage size, not the significant bits: Mono10p, 0x010A0046, gives 10, while Mono10Packed,
// 0x010C0004, gives 12.
std::uint32_t bits_per_pixel(std::uint32_t code) { return (code >> 16) & 0xFF; }

std::optional<Packing> packing(std::uint32_t code) {
  switch (code) {
    case Mono10p: case BayerBG10p: case BayerGB10p: case BayerGR10p: case BayerRG10p:
      return Packing{unpacked_format(code), 10, false};
    case Mono12p: case BayerBG12p: case BayerGB12p: case BayerGR12p: case BayerRG12p:
      return Packing{unpacked_format(code), 12, false};
    case Mono10Packed: case BayerGR10Packed: case BayerRG10Packed: case BayerGB10Packed: case BayerBG10Packed:
      return Packing{unpacked_format(code), 10, true};
    case Mono12Packed: case BayerGR12Packed: case BayerRG12Packed: case BayerGB12Packed: case BayerBG12Packed:
      return Packing{unpacked_format(code), 12, true};
    default:
      return std::nullopt;
  }
}

bool is_bayer(std::uint32_t code) { return bayer8_of(unpacked_format(code)).has_value(); }

// Relies on the four Bayer 8-bit codes being consecutive, 0x01080008 to 0x0108000B. Packed or
// deeper Bayer codes are not matched, unlike in is_bayer.
bool is_bayer8(std::uint32_t code) { return code >= BayerGR8 && code <= BayerBG8; }

bool is_scalar8(std::uint32_t code) {
  code = unpacked_format(code);
  return code == Mono8 || code == Coord3D_C8 || code == Confidence8;
}

bool is_scalar16(std::uint32_t code) { return scalar16_shift(code) != 0; }

bool is_monochrome(std::uint32_t code) {
  code = unpacked_format(code);
  return code == Mono8 || code == Mono10 || code == Mono12 || code == Mono14 || code == Mono16;
}

std::uint32_t scalar16_shift(std::uint32_t code) {
  switch (unpacked_format(code)) {
    case Mono10: return 2;
    case Mono12: return 4;
    case Mono14: return 6;
    case Mono16: case Coord3D_C16: case Confidence16: return 8;
    default: return 0;
  }
}

// The default branch serves BayerBG8 and also codes that are not Bayer, so callers must test the
// family first.
BayerPattern bayer_pattern(std::uint32_t code) {
  switch (bayer8_of(unpacked_format(code)).value_or(BayerBG8)) {
    case BayerGR8: return {1, 0, 2, 1};
    case BayerRG8: return {0, 1, 1, 2};
    case BayerGB8: return {1, 2, 0, 1};
    default: return {2, 1, 1, 0};
  }
}

// Inverts a pattern from channel per position to position per channel. For GR, {1, 0, 2, 1}, the
// result is {1, 0, 3, 2}: red at 1, greens at 0 and 3, blue at 2.
BayerPositions bayer_positions(const BayerPattern& pattern) {
  BayerPositions pos{0, 0, 0, 0};
  auto first = [&](std::uint8_t channel, std::size_t from) -> std::uint8_t {
    for (std::size_t i = from; i < 4; ++i) {
      if (pattern[i] == channel) return static_cast<std::uint8_t>(i);
    }
    return 0;
  };
  pos[0] = first(0, 0);
  pos[1] = first(1, 0);
  // The search for the second green starts after the first, otherwise it would find the same
  // position again.
  pos[2] = pattern[pos[1]] == 1 ? first(1, pos[1] + 1u) : 0;
  pos[3] = first(2, 0);
  return pos;
}

Rgb superpixel_rgb(const std::uint8_t* samples, std::size_t stride, const BayerPositions& pos,
                   std::size_t tx, std::size_t ty) {
  // A tile spans two rows and two columns, so tile indices are doubled to reach its top left
  // sample. The sum of the greens below is computed as int and cannot overflow: 10 and 11 give 11.
  const std::uint8_t* base = samples + 2 * ty * stride + 2 * tx;
  const std::uint8_t s[4] = {base[0], base[1], base[stride], base[stride + 1]};
  return Rgb{s[pos[0]], static_cast<std::uint8_t>((s[pos[1]] + s[pos[2]] + 1) >> 1), s[pos[3]]};
}

FrameRef unpacked(const types::Frame& frame) {
  const std::uint32_t code = unpacked_format(frame.pixel_format);
  // Returned before the checks below, so a frame that needs no unpacking may still have bad
  // dimensions or too little data.
  if (code == frame.pixel_format) return FrameRef(frame);
  check_limit(frame.width, frame.height);
  // Row length rounded up to whole bytes: five pixels at 10 bits are 50 bits, hence 7 bytes.
  // Surplus data after the last row is accepted.
  const std::size_t stride = (std::size_t{frame.width} * bits_per_pixel(frame.pixel_format) + 7) / 8;
  if (frame.data.size() < stride * frame.height) throw truncated(pixel_format_name(frame.pixel_format));
  types::Frame out = like(frame, code);
  if (auto p = packing(frame.pixel_format)) {
    unpack_packed(frame, *p, stride, out);
  } else if (is_yuv(frame.pixel_format)) {
    unpack_yuv(frame, stride, out);
  } else {
    unpack_four_byte(frame, out);
  }
  return FrameRef(std::move(out));
}

FrameRef eight_bit(const types::Frame& frame) {
  FrameRef u = unpacked(frame);
  const std::uint32_t shift = bayer16_shift(u->pixel_format);
  // Covers 8-bit Bayer, scalar and RGB frames alike; deep monochrome therefore stays at 16 bits.
  if (shift == 0) return u;
  check_limit(u->width, u->height);
  const std::size_t n = std::size_t{u->width} * u->height;
  if (u->data.size() < 2 * n) throw truncated(pixel_format_name(u->pixel_format));
  types::Frame out = like(*u, *bayer8_of(u->pixel_format));
  out.data = output_bytes(n);
  const std::uint8_t* s = u->data.data();
  std::uint8_t* d = out.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v = (std::uint32_t{s[2 * i]} | std::uint32_t{s[2 * i + 1]} << 8) >> shift;
    // Bits set above the nominal depth would wrap in the cast, so they saturate: in a 10-bit
    // format 0x0FFF >> 2 is 1023 and becomes 255.
    d[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
  }
  return FrameRef(std::move(out));
}

std::uint32_t conversion_mode_name(const types::Frame& frame) {
  check_limit(frame.width, frame.height);
  const std::uint32_t code = frame.pixel_format;
  std::string_view label;
  std::uint32_t bytes = 0;
  // is_scalar8 and is_scalar16 look at the unpacked code, so Mono10p would pass the latter.
  // Comparing the code with its unpacked form rejects frames that are still packed, whose byte
  // count would be wrong here.
  if (is_scalar8(code) && code == unpacked_format(code)) {
    label = "8-bit scalar", bytes = 1;
  } else if (is_scalar16(code) && code == unpacked_format(code)) {
    label = "unpacked monochrome", bytes = 2;
  } else if (is_bayer8(code)) {
    label = "Bayer8", bytes = 1;
  } else if (bayer16_shift(code) != 0) {
    label = "unpacked Bayer", bytes = 2;
  } else if (code == RGB8 || code == BGR8) {
    label = "RGB", bytes = 3;
  } else {
    // Reached by packed codes, unknown ones, and Coord3D_C32f, which belongs to no family above.
    throw unsupported_format(code);
  }
  if (frame.data.size() < std::size_t{frame.width} * frame.height * bytes) throw truncated(label);
  return bytes;
}

}  // namespace rudivedava::frame
