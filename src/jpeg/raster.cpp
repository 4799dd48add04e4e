/*
 * Turns a frame into 8-bit gray or RGB pixels and compresses them to JPEG in software.
 * raster_channels makes the gray-or-RGB choice that both fill_raster and Raster::from_frame
 * follow, so the two agree on the layout for a given frame.
 */
#include "frame/convert.hpp"
#include "jpeg/jpeg.hpp"

namespace rudivedava::jpeg {

std::uint32_t raster_channels(const types::Frame& frame) {
  return frame::is_monochrome(frame.pixel_format) ? 1 : 3;
}

void fill_raster(const types::Frame& frame, std::span<std::uint8_t> out, const frame::Work& work) {
  if (raster_channels(frame) == 1) {
    frame::gray8_into(frame, out, work);
  } else {
    frame::rgb_into(frame, out, work);
  }
}

Raster Raster::from_frame(const types::Frame& frame, const frame::Work& work) {
  Raster r;
  r.width = frame.width;
  r.height = frame.height;
  r.channels = raster_channels(frame);
  if (r.channels == 1) {
    r.pixels = *frame::gray8(frame, work);  // monochrome is always a gray format
  } else {
    r.pixels = frame::rgb(frame, work);
  }
  return r;
}

Bytes encode_software(const types::Frame& frame, const frame::Work& work) {
  const std::uint32_t code = frame.pixel_format;
  // These three formats already match a layout compress takes, so the frame's own bytes are
  // compressed without building a Raster.
  if (code == frame::pfnc::Mono8 || code == frame::pfnc::RGB8 || code == frame::pfnc::BGR8) {
    const Layout layout = code == frame::pfnc::Mono8 ? Layout::Gray : code == frame::pfnc::RGB8 ? Layout::Rgb : Layout::Bgr;
    frame::check_limit(frame.width, frame.height);
    const std::size_t need = std::size_t{frame.width} * frame.height * bytes_per_pixel(layout);
    // Must precede first(need), which is undefined on a shorter span; bytes beyond need are
    // ignored.
    if (frame.data.size() < need) throw frame::truncated(frame::pixel_format_name(code));
    return compress(std::span(frame.data).first(need), frame.width, frame.height, layout, kDefaultQuality);
  }
  const Raster r = Raster::from_frame(frame, work);
  return compress(r.pixels, r.width, r.height, r.gray() ? Layout::Gray : Layout::Rgb, kDefaultQuality);
}

}  // namespace rudivedava::jpeg
