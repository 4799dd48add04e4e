#pragma once
// The NUT framing a recording's raw frames reach FFmpeg in: each frame
// carries its own time, so frames that wait while the encoder starts keep
// their spacing instead of taking the moment FFmpeg happens to read them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace rudivedava::media::nut {

// FFmpeg's raw-video tag for one of the encoder input layouts (its pix_fmt
// name); none for a layout NUT cannot carry.
std::optional<std::uint32_t> raw_tag(std::string_view pix_fmt);

// The stream's start: identification, main header and the one video
// stream's header, whose time base is one frame interval of `fps`.
std::vector<std::uint8_t> stream_start(std::uint32_t width, std::uint32_t height, std::uint32_t tag, double fps);

// What goes before a frame of `size` bytes due `tick` frame intervals after
// the first: a syncpoint (FFmpeg wants one within 64 KiB of every frame
// header) and the frame header of a keyframe with its full time.
std::vector<std::uint8_t> frame_start(std::uint64_t tick, std::uint64_t size);

}  // namespace rudivedava::media::nut
