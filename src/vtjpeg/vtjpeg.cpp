#include "vtjpeg/vtjpeg.hpp"

#include "efficiency/host.hpp"

namespace rudivedava::vtjpeg {

std::optional<std::vector<std::uint8_t>> encode(const types::Frame&) { return std::nullopt; }

std::string probe() {
  if (!enabled()) throw Error("disabled by RUDIVEDAVA_VIDEOTOOLBOX_JPEG=0");
  throw Error("no hardware JPEG encoder (VideoToolbox is not available on linux)");
}

}  // namespace rudivedava::vtjpeg
