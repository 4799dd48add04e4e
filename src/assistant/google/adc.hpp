#pragma once
// Google's application-default credentials file: where it is, and what it
// holds, checked before anything is sent anywhere.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sys/secret.hpp"

namespace rudivedava::assistant::google {

// Google's OAuth 2.0 token endpoint, the one "token_uri" must name.
inline constexpr std::string_view kTokenEndpoint = "https://oauth2.googleapis.com/token";
inline constexpr std::size_t kMaxAdcFile = 65'536;

// A variable's text, nothing when unset or empty, or the message of why it
// cannot be read as text.
using EnvLookup = std::function<std::variant<std::optional<std::string>, std::string>(std::string_view name)>;

struct AdcPath {
  std::string path;
  bool explicit_path = false;  // named by GOOGLE_APPLICATION_CREDENTIALS
};

// Nothing when none of the variables is set; a lookup error is the result.
std::variant<std::optional<AdcPath>, std::string> adc_path(const EnvLookup& environment);

struct Adc {
  std::string type;
  std::optional<sys::SecretBuffer> client_id;
  std::optional<sys::SecretBuffer> client_secret;
  std::optional<sys::SecretBuffer> refresh_token;
  std::optional<sys::SecretBuffer> private_key;
  std::optional<std::string> private_key_id;
  std::optional<std::string> client_email;
  std::optional<std::string> token_uri;
  std::optional<std::string> quota_project_id;

  // The checked record, or the message that is the whole of the error.
  static std::variant<Adc, std::string> parse(std::string_view bytes);
};

}  // namespace rudivedava::assistant::google
