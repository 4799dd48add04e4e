#pragma once
// Static AWS keys for Bedrock, from the environment or a named profile of
// the shared credentials file, and a profile's region from the config
// file. Nothing is cached: every call reads the environment and the files
// again. Both files must be regular files of at most 64 KiB.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "aws/sign.hpp"

namespace rudivedava::aws {

inline constexpr std::size_t kMaxProfileFile = 64 * 1024;

struct Found {
  Credentials credentials;
  // "AWS_ACCESS_KEY_ID", "AWS profile P", "AWS profile P (AWS_PROFILE)" or
  // "AWS profile default".
  std::string description;
};

// The credentials, or the message of why there are none; a message never
// holds a key, a secret or a token.
std::variant<Found, std::string> bedrock_chain(std::optional<std::string_view> profile);
std::optional<std::string> profile_region(std::string_view profile);
std::optional<std::string> check_session_token(std::string_view token);

}  // namespace rudivedava::aws
