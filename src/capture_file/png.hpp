#pragma once
// PNG encoding of 8-bit gray, RGB or RGBA rows with uncompressed iTXt chunks
// between IHDR and the first IDAT.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rudivedava::frame {

struct PngText {
  std::string keyword;
  std::string text;  // UTF-8
};

// pixels: width x height x channels bytes (channels 1, 3 or 4), rows packed.
// fast trades size for speed (zlib level 1); otherwise zlib's default level.
std::vector<std::uint8_t> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     int channels, const std::vector<PngText>& texts, bool fast = true);

}  // namespace rudivedava::frame
