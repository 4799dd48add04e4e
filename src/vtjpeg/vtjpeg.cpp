/*
 * Both functions are stubs: encoding returns nothing without reading the frame, and the probe
 * throws whatever the switch says.
 */
#include "vtjpeg/vtjpeg.hpp"


namespace rudivedava::vtjpeg {

std::optional<std::vector<std::uint8_t>> encode(const types::Frame&) { return std::nullopt; }

std::string probe(bool switched_on) {
  if (!switched_on) throw Error("disabled by RUDIVEDAVA_VIDEOTOOLBOX_JPEG=0");
  throw Error("no hardware JPEG encoder (VideoToolbox is not available on linux)");
}

}  // namespace rudivedava::vtjpeg
