#pragma once
// Google OAuth 2.0 access tokens for Vertex AI, from the application-default
// credentials file, then gcloud, then the Compute Engine metadata server,
// kept in the source's token cache until shortly before they expire.

#include <optional>
#include <string>
#include <string_view>

#include "assistant/source/source.hpp"
#include "error/error.hpp"
#include "sys/secret.hpp"

namespace rudivedava::assistant::google {

struct GoogleToken {
  sys::SecretBuffer access_token;
  std::optional<std::string> quota_project;
};

// A token, none (no Google credentials, or the metadata server did not
// give one), or the message of why credentials that exist cannot be used.
Result<std::optional<GoogleToken>> token(credentials::Source& source);

inline constexpr std::string_view kCloudPlatformScope = "https://www.googleapis.com/auth/cloud-platform";
inline constexpr std::string_view kMetadataTokenUrl =
    "http://169.254.169.254/computeMetadata/v1/instance/service-accounts/default/token";

// Pieces of the service-account grant, for their own checks.
// "Google service-account private key must be PKCS#8 PEM" or "... is invalid".
Result<sys::SecretBuffer> decode_private_key(std::string_view pem);
std::string base64url(std::string_view bytes);
// The form body "k=v&k=v", every byte but unreserved ones percent-encoded.
sys::SecretBuffer form_body(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

}  // namespace rudivedava::assistant::google
