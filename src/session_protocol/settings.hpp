#pragma once
// Session settings read from the environment.

#include <cstdint>
#include <string_view>

namespace rudivedava::session {

// The variable's value when set (a decimal integer that fits 64 bits, one
// leading '+' allowed), else the default; "{} must be a positive integer".
std::uint64_t positive_env(const char* name, std::uint64_t fallback);
// The camera limit of a session when RUDIVEDAVA_MAX_CAMERAS is unset.
inline constexpr std::uint64_t kDefaultMaxCameras = 16;
// RUDIVEDAVA_MAX_CAMERAS, kDefaultMaxCameras when unset, 1..64.
std::uint64_t max_cameras();
// Exactly 32 characters of 0-9 and a-f.
bool valid_forwarding_id(std::string_view text);

}  // namespace rudivedava::session
