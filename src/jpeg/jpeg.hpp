#pragma once
// Byte-level JPEG tools shared by every encoder: libjpeg-turbo compression,
// the comment segment, the plausibility check of hardware results, 8-bit
// rasters made from frames and the 4:2:0 colour planes of hardware encoders.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "frame/kernels.hpp"
#include "types/types.hpp"

namespace rudivedava::jpeg {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kDefaultQuality = 90;
// The longest comment whose segment length still fits in 16 bits.
inline constexpr std::size_t kMaxComment = 65'533;

enum class Layout : std::uint8_t { Rgb, Bgr, Gray };
std::size_t bytes_per_pixel(Layout layout);

// Baseline JPEG, 4:2:0 for colour and grayscale for gray. The pixels hold
// at least width x height x bytes per pixel bytes, rows without gaps.
// Fails with "JPEG quality must be 1..100" or libjpeg-turbo's own text.
Bytes compress(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
               Layout layout, std::uint32_t quality = kDefaultQuality);

// A COM segment after SOI and the APPn segments that directly follow it.
// Fails with "JPEG comment is too long", "not a JPEG image" or "malformed
// JPEG header", leaving the input as it was.
Bytes insert_com(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> comment);
// The same, reusing the buffer (compress leaves room for a comment).
Bytes insert_com(Bytes&& jpeg, std::span<const std::uint8_t> comment);

// True when the bytes look like a complete JPEG of exactly these dimensions.
bool well_formed(std::span<const std::uint8_t> jpeg, std::uint32_t width, std::uint32_t height);

// An 8-bit gray (monochrome frames) or RGB image made from a frame.
struct Raster {
  Bytes pixels;
  std::uint32_t channels = 3;  // 1 gray, 3 RGB
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool gray() const { return channels == 1; }
  // Mono8/10/12/14/16 (packed included) give gray, every other convertible
  // format RGB as frame::rgb makes it. Throws the conversion errors.
  static Raster from_frame(const types::Frame& frame, const frame::Work& work);
};

// The raster's channel count for this frame (1 or 3), without converting.
std::uint32_t raster_channels(const types::Frame& frame);
// Writes the raster of the frame into out, which holds exactly
// width x height x raster_channels(frame) bytes; for encoders that want the
// raster in a buffer of their own.
void fill_raster(const types::Frame& frame, std::span<std::uint8_t> out, const frame::Work& work);

// The software step of the encoding chain at quality 90: Mono8, RGB8 and
// BGR8 straight from the frame data, every other format through its raster.
Bytes encode_software(const types::Frame& frame, const frame::Work& work);

// Luma and interleaved Cb/Cr (NV12 layout) of one RGB row pair K: luma rows
// 2K and 2K+1 (the last row used twice for chroma at an odd height) and
// chroma row K. luma points at row 2K, chroma at chroma row K.
void convert_row_pair(const std::uint8_t* rgb, std::size_t width, std::size_t height,
                      std::size_t pair, std::uint8_t* luma, std::size_t luma_stride,
                      std::uint8_t* chroma);

// Full-range BT.601 4:2:0 planes of an RGB image, on
// frame::worker_threads(width x height, work) threads. The plane sizes are
// the caller's duty (checked; a violation is a programming error and
// converts nothing).
void ycbcr420(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height,
              std::span<std::uint8_t> luma, std::size_t luma_stride, std::span<std::uint8_t> chroma,
              std::size_t chroma_stride, const frame::Work& work);

}  // namespace rudivedava::jpeg
