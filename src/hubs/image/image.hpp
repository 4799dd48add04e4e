#pragma once
// Hub pictures (JPEG or PNG bytes) as 8-bit RGB frames, within fixed
// limits: 1..8192 pixels a side, checked from the header before any pixel
// is allocated. A refusal is a fixed short reason, reported by the caller
// as a skipped image. Any thread; each keeps one JPEG decoder.

#include <cstdint>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "types/types.hpp"

namespace rudivedava::hubs::image {

inline constexpr std::uint32_t kRgb8 = 0x02180014;
inline constexpr std::uint32_t kMaxSide = 8192;

// The frame (frame_id and timestamp 0), or the reason as a static text.
// Its pixels go into `pixels`' storage: a buffer of the frame's size (one
// of a frame nobody took) is written over as it is, never cleared first.
Result<types::Frame, const char*> decode(std::string_view bytes, std::vector<std::uint8_t> pixels = {});

}  // namespace rudivedava::hubs::image
