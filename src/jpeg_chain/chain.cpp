/*
 * Tries JPEG encoders in a fixed order: the first result is moved out and returned, and an empty
 * one passes the frame on.
 */
#include "jpeg_chain/chain.hpp"

#include "accel/accelerator.hpp"
#include "frame/pixel_format.hpp"
#include "nvjpeg/nvjpeg.hpp"
#include "vajpeg/helper.hpp"
#include "vtjpeg/vtjpeg.hpp"

namespace rudivedava::jpeg {

Bytes encode_with_backend(const types::Frame& frame, accel::Accelerators& hardware, const frame::Work& work) {
  // Tested on the unpacked format, so a packed format is judged by what it unpacks to.
  if (!frame::is_monochrome(frame::unpacked_format(frame.pixel_format)))
    if (auto jpeg = vtjpeg::encode(frame)) return std::move(*jpeg);
  if (auto jpeg = hardware.encode(nvjpeg::NVJPEG, frame, work)) return std::move(*jpeg);
  if (auto jpeg = hardware.encode(vajpeg::VAAPI, frame, work)) return std::move(*jpeg);
  return encode_software(frame, work);
}

std::function<Bytes(const types::Frame&)> capture_encoder(accel::Accelerators& hardware, const frame::Work& work) {
  // The closure refers to hardware but keeps its own copy of work.
  return [&hardware, work](const types::Frame& frame) { return encode_with_backend(frame, hardware, work); };
}

}  // namespace rudivedava::jpeg
