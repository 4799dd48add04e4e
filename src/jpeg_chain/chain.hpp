#pragma once
// Every JPEG written for a capture: the hardware encoders first, each of
// which returns a JPEG or declines, then libjpeg-turbo at quality 90.

#include <functional>

#include "accel/accelerator.hpp"
#include "jpeg/jpeg.hpp"
#include "types/types.hpp"

namespace rudivedava::jpeg {

// Tries the operating system's encoder (not for monochrome frames), nvJPEG,
// VA-API (the process's accelerators), then software. Fails only in the
// software step. Safe to call from several threads; the hardware steps
// serialise their own use.
Bytes encode_with_backend(const types::Frame& frame, accel::Accelerators& hardware, const frame::Work& work);

// The chain as the JPEG encoder of capture files (frame::JpegEncoder), with
// the process's accelerators, which must outlive it.
std::function<Bytes(const types::Frame&)> capture_encoder(accel::Accelerators& hardware, const frame::Work& work);

}  // namespace rudivedava::jpeg
