#pragma once
// PNG encoding of 8-bit gray or RGB rows with uncompressed iTXt chunks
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

// pixels: width x height x channels bytes (channels 1 or 3), rows packed.
std::vector<std::uint8_t> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     int channels, const std::vector<PngText>& texts);

}  // namespace rudivedava::frame
