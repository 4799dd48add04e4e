#pragma once
// The words that name a screenshot scene and the simulated cameras a run
// connects for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rudivedava::gui::scene {

// At most this many simulated cameras, whatever was asked.
inline constexpr std::uint32_t kMaxFixtureCameras = 16;

// RUDIVEDAVA_SCREENSHOT_SCENE split at every comma, white space around each
// word trimmed, order kept; empty words stay (an unset value is one empty
// word).
std::vector<std::string> scene_words(const std::optional<std::string>& value);

// None for the welcome scene; else the cameras the session already has, or
// when it has none the number asked, at most 16.
std::uint32_t fixture_camera_count(bool welcome, std::uint32_t session_cameras, std::uint32_t asked);

// "sim:0" ... "sim:{n-1}": the cameras to connect when the session had none.
std::vector<std::string> fixture_camera_ids(std::uint32_t count);

}  // namespace rudivedava::gui::scene
