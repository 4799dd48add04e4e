#pragma once
// Still pictures (JPEG or PNG bytes) as 8-bit RGB or RGBA frames: the one
// decoder of the hubs' pictures, the assistant's observed images and the
// Quick Command sheet's. Within fixed limits: 1..8192 pixels a side, or a
// caller's smaller side, checked from the header before any pixel is
// allocated. A refusal is a fixed short reason, reported by the caller as a
// skipped image. Any thread; each keeps one JPEG decoder.

#include <cstdint>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "types/types.hpp"

namespace rudivedava::hubs::image {

inline constexpr std::uint32_t kRgb8 = 0x02180014;
inline constexpr std::uint32_t kRgba8 = 0x02200016;
inline constexpr std::uint32_t kMaxSide = 8192;

// What the bytes say they are, by their first bytes.
enum class Kind : std::uint8_t { unknown, jpeg, png };
Kind kind_of(std::string_view bytes);

struct Options {
  // At most kMaxSide; a picture wider or taller is refused from its header.
  std::uint32_t max_side = kMaxSide;
  // Four bytes a pixel (R, G, B, A, opaque where the picture has no alpha)
  // instead of three.
  bool rgba = false;
};

// The frame (frame_id and timestamp 0), or the reason as a static text.
// Its pixels go into `pixels`' storage: a buffer of the frame's size (one
// of a frame nobody took) is written over as it is, never cleared first.
Result<types::Frame, const char*> decode(std::string_view bytes, std::vector<std::uint8_t> pixels = {},
                                         Options options = {});

}  // namespace rudivedava::hubs::image
