#pragma once
// What lets this user open a V4L2 device the host refused: Linux gives
// camera nodes to the video group. It takes effect at the next sign-in.

#include <string_view>

namespace rudivedava::media {

inline constexpr std::string_view kVideoGroupFix = "sudo usermod -aG video $USER";

}  // namespace rudivedava::media
