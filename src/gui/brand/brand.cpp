/*
 * Decodes the embedded PNG with libpng's simplified API into one image kept for the whole run; a
 * failure in either read step aborts.
 */
#include "gui/brand/brand.hpp"

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace rudivedava::gui::brand {

extern const std::uint8_t icon_png_data[];
extern const std::size_t icon_png_size;

namespace {

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::abort();
}

Image decode() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, icon_png_data, icon_png_size))
    fatal("embedded application icon is a valid PNG");
  // Must be set between the two reads: libpng converts the pixels to this layout, and
  // PNG_IMAGE_SIZE uses it to size the buffer at 4 bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    png_image_free(&image);
    fatal("embedded application icon decodes");
  }
  return Image{image.width, image.height, std::move(pixels)};
}

}  // namespace

const Image& icon() {
  static const Image decoded = decode();
  return decoded;
}

}  // namespace rudivedava::gui::brand
