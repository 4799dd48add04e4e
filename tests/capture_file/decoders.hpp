#pragma once
// Independent readers of the files the capture writer makes: libpng for
// PNG (pixels and text chunks before the image data) and libjpeg for the
// comment segments of a JPEG.

#include <cstdint>
#include <string>
#include <vector>

namespace rudivedava::test {

struct PngRead {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = -1, interlace = -1;
  struct Text {
    std::string key, text, lang, lang_key;
    int compression = 0;
  };
  std::vector<Text> texts;  // those ahead of the first IDAT
  std::vector<std::uint8_t> pixels;
};
PngRead read_png(const std::vector<std::uint8_t>& file);

struct JpegRead {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<std::string> comments;
};
JpegRead read_jpeg(const std::vector<std::uint8_t>& file);

}  // namespace rudivedava::test
