#pragma once
// The raw frame layout an encoder reads on its standard input, chosen from
// the camera's pixel format, and the conversion of each frame into it.

#include <cstdint>
#include <string>
#include <vector>

#include "frame/work.hpp"
#include "media/program.hpp"
#include "types/types.hpp"

namespace rudivedava::media {

struct RawLayout {
  std::string pix_fmt;
  std::uint32_t bytes_per_pixel = 1;
  std::uint32_t pixel_format = 0;
  std::uint32_t shift = 0;
  bool color = false;
  bool unpack = false;
  bool yuv422 = false;
};

RawLayout layout_for(std::uint32_t pixel_format);
std::vector<std::uint8_t> convert_for_ffmpeg(types::Frame&& frame, const RawLayout& layout);
// RGBA for colour cameras, I420 for monochrome ones; `work`: the threads the
// colour conversion may use.
std::vector<std::uint8_t> convert_for_gstreamer(const types::Frame& frame, bool color, const frame::Work& work);
// The encoder's thread limits and efficiency as a frame conversion takes
// them, on the system's processors.
frame::Work conversion_work(const Work& encoder);

}  // namespace rudivedava::media
