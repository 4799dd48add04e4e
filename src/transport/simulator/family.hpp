#pragma once
// The simulator's entry in the registry of source families.

#include <memory>
#include <string_view>

#include "camera/families.hpp"

namespace rudivedava::media {
class Programs;
}  // namespace rudivedava::media

namespace rudivedava::transport::simulator {

// A replay camera's selector: the prefix and the file or folder it loops.
inline constexpr std::string_view kReplayPrefix = "sim:replay:";

// The transport of the family's cameras.
inline constexpr types::Transport transport = types::Transport::of("simulator");
// What its cameras can do.
inline constexpr types::Capabilities capabilities{.streams = true, .simulated = true};

// Replays run the FFmpeg of `programs`, the process's (none: each replay
// finds its own).
std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<media::Programs> programs);

}  // namespace rudivedava::transport::simulator
