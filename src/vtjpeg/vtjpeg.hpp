#pragma once
// The operating system's hardware JPEG encoder, the first step of the JPEG
// encoding chain. Linux has no VideoToolbox: every frame is declined, so the
// chain moves on, and the probe reports the encoder as not available.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/types.hpp"

namespace rudivedava::vtjpeg {

// Never a JPEG here; never an error.
std::optional<std::vector<std::uint8_t>> encode(const types::Frame& frame);

// Fails with "disabled by RUDIVEDAVA_VIDEOTOOLBOX_JPEG=0" when switched off
// (runtime::Settings::os_jpeg_encoder), otherwise with the reason the
// encoder is not available.
std::string probe(bool switched_on);

}  // namespace rudivedava::vtjpeg
