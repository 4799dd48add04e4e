#pragma once
// The process-wide secret scrubber: secrets the program learns (hub secrets,
// camera passwords) are registered once and replaced by "<redacted>" in
// every error text that passes through here. Addresses inside the text also
// lose their user information, so a password too short to register never
// shows inside an address either.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::scrub {

// Registers a secret of at least 8 bytes (shorter ones would redact common
// words); the 64 most recent are kept. Any thread; never fails. ("register"
// itself is a reserved word of the language.)
void register_secret(std::string_view secret);

// The text with every registered secret and the user information of every
// address in it replaced, or nothing when there was nothing to replace.
// Takes the scrubber's lock for the call.
std::optional<std::string> scrub(std::string_view text);

// The scrubbed text, or the text itself when nothing was replaced.
std::string scrubbed(std::string_view text);

// How many secrets are registered now.
std::size_t count();

inline constexpr std::size_t kMinSecret = 8;
inline constexpr std::size_t kMaxSecrets = 64;

}  // namespace rudivedava::scrub
