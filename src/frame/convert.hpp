#pragma once
// Frames of any convertible pixel format as plain 8-bit images: gray, RGB,
// RGBA, block-reduced frames and size-limited previews, each in a buffer of
// its own from output_bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frame/buffer.hpp"
#include "frame/kernels.hpp"
#include "frame/pixel_format.hpp"

namespace rudivedava::frame {

// One pixel of a frame already through eight_bit; (x, y) inside the frame.
Rgb sample_rgb(const types::Frame& frame, std::size_t x, std::size_t y);
// Bayer pixel of an 8-bit Bayer frame with its own pattern.
Rgb bayer_bounded(const types::Frame& frame, const BayerPattern& pattern, std::size_t x,
                  std::size_t y);

// Gray bytes of an 8- or 16-bit scalar frame (packed monochrome included),
// nothing for any other format.
std::optional<Bytes> gray8(const types::Frame& frame, const Work& work);
// Writes the gray bytes into out (width x height bytes); false when the
// frame is not a gray format.
bool gray8_into(const types::Frame& frame, std::span<std::uint8_t> out, const Work& work);

// Width x height pixels R, G, B (or R, G, B, 255).
// `work`: the threads the conversion may use (see Work); every caller names
// it, so that no conversion escapes the resource limits.
Bytes rgb(const types::Frame& frame, const Work& work);
Bytes rgba(const types::Frame& frame, const Work& work);
// The same into a caller's buffer of exactly width x height x 3 (or 4) bytes.
void rgb_into(const types::Frame& frame, std::span<std::uint8_t> out, const Work& work);
void rgba_into(const types::Frame& frame, std::span<std::uint8_t> out, const Work& work);

// A Mono8 or RGB8 frame of at most about max_width x max_height, or nothing
// when the frame fits, cannot be shrunk or cannot be read. Efficient work
// samples each block's centre instead of averaging it.
std::optional<types::Frame> downscale(const types::Frame& frame, std::uint32_t max_width,
                                      std::uint32_t max_height, const Work& work);

struct Preview {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};
Preview preview_rgba(const types::Frame& frame, std::uint32_t max_width, std::uint32_t max_height,
                     const Work& work);

}  // namespace rudivedava::frame
