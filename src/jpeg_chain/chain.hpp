#pragma once
// Every JPEG written for a capture: the hardware encoders first, each of
// which returns a JPEG or declines, then libjpeg-turbo at quality 90.

#include "accel/accelerator.hpp"
#include "jpeg/jpeg.hpp"
#include "types/types.hpp"

namespace rudivedava::jpeg {

// Tries the operating system's encoder (not for monochrome frames), nvJPEG,
// VA-API (the process's accelerators), then software. Fails only in the
// software step. Safe to call from several threads; the hardware steps
// serialise their own use.
Bytes encode_with_backend(const types::Frame& frame, accel::Accelerators& hardware, const frame::Work& work);

}  // namespace rudivedava::jpeg
