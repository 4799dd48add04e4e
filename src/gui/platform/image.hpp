#pragma once
// An image the workbench shows or saves: 8-bit RGBA, premultiplied alpha, rows
// packed. The pixel buffer is shared: copying an Image (and every message that
// carries one) never copies pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rudivedava::gui {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // width * height * 4 bytes
  // Every pixel opaque with equal red, green and blue (a monochrome
  // camera's picture): its bytes read the same in either byte order, so a
  // painter may take them in its own, faster one.
  bool grey = false;
  // Every pixel with equal red, green and blue, at any alpha (a shadow):
  // its premultiplied bytes too read the same in either byte order.
  bool neutral = false;

  bool empty() const { return !pixels || width == 0 || height == 0; }
  std::size_t stride() const { return std::size_t{width} * 4; }
};

}  // namespace rudivedava::gui
