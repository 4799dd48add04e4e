/*
 * Compresses pixels with libjpeg-turbo, splices a comment segment into a finished JPEG, and checks
 * a JPEG's outline without decoding it. compress leaves spare capacity that the rvalue insert_com
 * uses. Both insert_com forms find the position and check the input before building or changing
 * anything.
 */
#include <turbojpeg.h>

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "jpeg/jpeg.hpp"

namespace rudivedava::jpeg {

namespace {

// Owns the library handle and the output buffer tjCompress2 allocates, so both are released on
// return and on throw.
struct Compressor {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  ~Compressor() {
    if (out) tjFree(out);
    if (handle) tjDestroy(handle);
  }
  Error failure() const { return Error(handle ? tjGetErrorStr2(handle) : tjGetErrorStr2(nullptr)); }
};

// Big-endian, as JPEG stores lengths and sizes: 0x01 0x2C gives 300. The caller makes sure at + 1
// is in range.
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 8 | b[at + 1];
}

}  // namespace

std::size_t bytes_per_pixel(Layout layout) { return layout == Layout::Gray ? 1 : 3; }

Bytes compress(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, Layout layout,
               std::uint32_t quality) {
  if (quality < 1 || quality > 100) throw Error("JPEG quality must be 1..100");
  const std::size_t bpp = bytes_per_pixel(layout);
  // Dividing avoids an overflowing width x height x bpp. RGB 4x2 needs 24 bytes: 24 / 3 / 4 = 2
  // passes, while 23 gives 1 and is refused.
  if (pixels.size() / bpp / std::max<std::uint32_t>(width, 1) < height) {
    throw Error(fmt::format("JPEG input of {} bytes is shorter than a {}x{} image", pixels.size(), width, height));
  }
  Compressor c;
  if (!c.handle) throw c.failure();
  const int format = layout == Layout::Rgb ? TJPF_RGB : layout == Layout::Bgr ? TJPF_BGR : TJPF_GRAY;
  const int subsampling = layout == Layout::Gray ? TJSAMP_GRAY : TJSAMP_420;
  unsigned long size = 0;
  if (tjCompress2(c.handle, pixels.data(), static_cast<int>(width), static_cast<int>(width * bpp),
                  static_cast<int>(height), format, &c.out, &size, subsampling, static_cast<int>(quality), 0) != 0) {
    throw c.failure();
  }
  Bytes out;
  // Room for a comment segment, so that adding capture metadata moves the
  // bytes within this buffer instead of copying them into a new one.
  out.reserve(size + kMaxComment + 4);
  out.assign(c.out, c.out + size);
  return out;
}

namespace {

// Where the comment goes: after SOI and the APPn segments that follow it.
std::size_t comment_position(std::span<const std::uint8_t> jpeg, std::size_t comment_size) {
  if (comment_size > kMaxComment) throw Error("JPEG comment is too long");
  if (jpeg.size() <= 3 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw Error("not a JPEG image");
  std::size_t p = 2;
  // Each length counts its own two bytes but not the marker, so an APP0 of length 16 moves p from
  // 2 to 20. The bounds check keeps p within the input, so size() - p cannot wrap.
  while (jpeg.size() - p >= 4 && jpeg[p] == 0xFF && jpeg[p + 1] >= 0xE0 && jpeg[p + 1] <= 0xEF) {
    const std::size_t len = be16(jpeg, p + 2);
    if (len < 2 || p + 2 + len > jpeg.size()) throw Error("malformed JPEG header");
    p += 2 + len;
  }
  return p;
}

std::array<std::uint8_t, 4> comment_header(std::size_t comment_size) {
  // The length covers itself: 5 comment bytes give 7, and kMaxComment gives 65535, the most 16
  // bits hold.
  const std::size_t len = comment_size + 2;
  return {0xFF, 0xFE, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
}

}  // namespace

Bytes insert_com(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> comment) {
  const std::size_t p = comment_position(jpeg, comment.size());
  const auto header = comment_header(comment.size());
  Bytes out;
  out.reserve(jpeg.size() + comment.size() + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(p));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), comment.begin(), comment.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(p), jpeg.end());
  return out;
}

Bytes insert_com(Bytes&& jpeg, std::span<const std::uint8_t> comment) {
  const std::size_t p = comment_position(jpeg, comment.size());
  const auto header = comment_header(comment.size());
  const auto at = jpeg.begin() + static_cast<std::ptrdiff_t>(p);
  // One insertion: the tail moves once, within the buffer when it has room.
  Bytes segment;
  segment.reserve(header.size() + comment.size());
  segment.insert(segment.end(), header.begin(), header.end());
  segment.insert(segment.end(), comment.begin(), comment.end());
  jpeg.insert(at, segment.begin(), segment.end());
  return std::move(jpeg);
}

bool well_formed(std::span<const std::uint8_t> jpeg, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = jpeg.size();
  if (n <= 5 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[n - 2] != 0xFF || jpeg[n - 1] != 0xD9) return false;
  std::size_t p = 2;
  while (p + 1 < n) {
    if (jpeg[p] != 0xFF) return false;
    const std::uint8_t marker = jpeg[p + 1];
    // SOF0, SOF1 and SOF2 hold the height at offset 5 and the width at offset 7, so nine bytes
    // must remain. The first one found decides.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (n - p < 9) return false;
      return be16(jpeg, p + 5) == height && be16(jpeg, p + 7) == width;
    }
    // Scan data before any frame header leaves no size to compare.
    if (marker == 0xDA) return false;
    if (n - p < 4) return false;
    const std::size_t len = be16(jpeg, p + 2);
    // Asks for the whole segment, len + 2 bytes, and four more after it.
    if (len < 2 || n - p < len + 6) return false;
    p += len + 2;
  }
  return false;
}

}  // namespace rudivedava::jpeg
