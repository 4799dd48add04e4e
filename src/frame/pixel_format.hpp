#pragma once
// PFNC pixel formats: names, packing, Bayer colour order, and the unpacking
// of packed, YUV and four-byte frames that every conversion starts with.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "types/types.hpp"

namespace rudivedava::frame {

namespace pfnc {
inline constexpr std::uint32_t Mono8 = 0x01080001;
inline constexpr std::uint32_t BayerGR8 = 0x01080008;
inline constexpr std::uint32_t BayerRG8 = 0x01080009;
inline constexpr std::uint32_t BayerGB8 = 0x0108000A;
inline constexpr std::uint32_t BayerBG8 = 0x0108000B;
inline constexpr std::uint32_t Coord3D_C8 = 0x010800B1;
inline constexpr std::uint32_t Confidence8 = 0x010800C6;
inline constexpr std::uint32_t Mono10p = 0x010A0046;
inline constexpr std::uint32_t BayerBG10p = 0x010A0052;
inline constexpr std::uint32_t BayerGB10p = 0x010A0054;
inline constexpr std::uint32_t BayerGR10p = 0x010A0056;
inline constexpr std::uint32_t BayerRG10p = 0x010A0058;
inline constexpr std::uint32_t Mono10Packed = 0x010C0004;
inline constexpr std::uint32_t Mono12Packed = 0x010C0006;
inline constexpr std::uint32_t BayerGR10Packed = 0x010C0026;
inline constexpr std::uint32_t BayerRG10Packed = 0x010C0027;
inline constexpr std::uint32_t BayerGB10Packed = 0x010C0028;
inline constexpr std::uint32_t BayerBG10Packed = 0x010C0029;
inline constexpr std::uint32_t BayerGR12Packed = 0x010C002A;
inline constexpr std::uint32_t BayerRG12Packed = 0x010C002B;
inline constexpr std::uint32_t BayerGB12Packed = 0x010C002C;
inline constexpr std::uint32_t BayerBG12Packed = 0x010C002D;
inline constexpr std::uint32_t Mono12p = 0x010C0047;
inline constexpr std::uint32_t BayerBG12p = 0x010C0053;
inline constexpr std::uint32_t BayerGB12p = 0x010C0055;
inline constexpr std::uint32_t BayerGR12p = 0x010C0057;
inline constexpr std::uint32_t BayerRG12p = 0x010C0059;
inline constexpr std::uint32_t Mono10 = 0x01100003;
inline constexpr std::uint32_t Mono12 = 0x01100005;
inline constexpr std::uint32_t Mono16 = 0x01100007;
inline constexpr std::uint32_t BayerGR10 = 0x0110000C;
inline constexpr std::uint32_t BayerRG10 = 0x0110000D;
inline constexpr std::uint32_t BayerGB10 = 0x0110000E;
inline constexpr std::uint32_t BayerBG10 = 0x0110000F;
inline constexpr std::uint32_t BayerGR12 = 0x01100010;
inline constexpr std::uint32_t BayerRG12 = 0x01100011;
inline constexpr std::uint32_t BayerGB12 = 0x01100012;
inline constexpr std::uint32_t BayerBG12 = 0x01100013;
inline constexpr std::uint32_t Mono14 = 0x01100025;
inline constexpr std::uint32_t BayerGR16 = 0x0110002E;
inline constexpr std::uint32_t BayerRG16 = 0x0110002F;
inline constexpr std::uint32_t BayerGB16 = 0x01100030;
inline constexpr std::uint32_t BayerBG16 = 0x01100031;
inline constexpr std::uint32_t Coord3D_C16 = 0x011000B8;
inline constexpr std::uint32_t Confidence16 = 0x011000C7;
inline constexpr std::uint32_t Coord3D_C32f = 0x012000BF;
inline constexpr std::uint32_t YUV422_8_UYVY = 0x0210001F;
inline constexpr std::uint32_t YUV422_8 = 0x02100032;
inline constexpr std::uint32_t YCbCr422_8 = 0x0210003B;
inline constexpr std::uint32_t YCbCr422_8_CbYCrY = 0x02100043;
inline constexpr std::uint32_t RGB8 = 0x02180014;
inline constexpr std::uint32_t BGR8 = 0x02180015;
inline constexpr std::uint32_t RGBa8 = 0x02200016;
inline constexpr std::uint32_t BGRa8 = 0x02200017;
}  // namespace pfnc

// Every conversion accepts 1 ..= 67,108,864 pixels.
inline constexpr std::uint64_t kMaxPixels = 67'108'864;
// Throws "image dimensions exceed conversion limit" outside 1 ..= kMaxPixels.
void check_limit(std::uint64_t width, std::uint64_t height);
// "unsupported PFNC format 0x{:08x}; capture with --format raw to preserve bytes".
Error unsupported_format(std::uint32_t code);
// "truncated {} frame".
Error truncated(std::string_view what);

// The table name, else "Unknown".
std::string_view pixel_format_name(std::uint32_t code);
// The code of a table name; none for "Unknown" and any other text.
std::optional<std::uint32_t> pixel_format_code(std::string_view name);
// The code after unpacking (packed -> 16-bit, YUV and RGBa/BGRa -> RGB8).
std::uint32_t unpacked_format(std::uint32_t code);
// Bits one pixel occupies in the frame data (bits 16..23 of the code).
std::uint32_t bits_per_pixel(std::uint32_t code);

struct Packing {
  std::uint32_t unpacked = 0;
  std::uint32_t significant_bits = 0;  // 10 or 12
  bool legacy_packed = false;          // GigE Vision "Packed" layout
};
std::optional<Packing> packing(std::uint32_t code);

// Families, tested on the unpacked code.
bool is_bayer(std::uint32_t code);
bool is_bayer8(std::uint32_t code);      // BayerGR8 .. BayerBG8 (code as given)
bool is_scalar8(std::uint32_t code);     // Mono8, Coord3D_C8, Confidence8
bool is_scalar16(std::uint32_t code);    // Mono10/12/14/16, Coord3D_C16, Confidence16
bool is_monochrome(std::uint32_t code);  // Mono8, Mono10, Mono12, Mono14, Mono16
// Right shift that reduces a 16-bit scalar to 8 bits: 2, 4, 6 or 8.
std::uint32_t scalar16_shift(std::uint32_t code);

// Channel (0 red, 1 green, 2 blue) of the 2 x 2 tile positions
// (even row, even col), (even, odd), (odd, even), (odd, odd).
using BayerPattern = std::array<std::uint8_t, 4>;
// Tile positions (0..3) of red, first green, second green, blue.
using BayerPositions = std::array<std::uint8_t, 4>;
BayerPattern bayer_pattern(std::uint32_t code);
BayerPositions bayer_positions(const BayerPattern& pattern);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// The colour of Bayer tile (tx, ty): red, blue, and the rounded mean of the
// greens. The caller keeps the tile inside the frame.
Rgb superpixel_rgb(const std::uint8_t* samples, std::size_t stride, const BayerPositions& pos,
                   std::size_t tx, std::size_t ty);

// A frame that is either the caller's (borrowed, so it must not outlive it)
// or a new one made by a conversion. Callers treat both the same way.
class FrameRef {
 public:
  explicit FrameRef(const types::Frame& borrowed) : ptr_(&borrowed) {}
  explicit FrameRef(types::Frame&& made)
      : owned_(std::make_shared<const types::Frame>(std::move(made))), ptr_(owned_.get()) {}
  const types::Frame& operator*() const { return *ptr_; }
  const types::Frame* operator->() const { return ptr_; }
  const types::Frame& get() const { return *ptr_; }
  bool owned() const { return owned_ != nullptr; }

 private:
  std::shared_ptr<const types::Frame> owned_;
  const types::Frame* ptr_;
};

// Packed 10/12-bit -> 16-bit samples; YUV 4:2:2, RGBa8, BGRa8 -> RGB8;
// any other frame is returned itself without any check.
FrameRef unpacked(const types::Frame& frame);
// unpacked, then 10/12/16-bit Bayer reduced to 8-bit Bayer.
FrameRef eight_bit(const types::Frame& frame);
// Bytes per sample (1, 2 or 3) of a frame already through eight_bit, after
// checking the limit, the family and the data length.
std::uint32_t conversion_mode_name(const types::Frame& frame);

}  // namespace rudivedava::frame
