#pragma once
// The authentication resolved for one provider, which travels with each
// request: the effective settings and no credential, one header, or static
// AWS keys with their region. Secrets live in zeroed buffers.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/provider/settings.hpp"
#include "aws/sign.hpp"
#include "sys/secret.hpp"

namespace rudivedava::assistant::credentials {

using AwsCredentials = aws::Credentials;

struct NoCredential {};

struct HeaderCredential {
  std::string name;  // "authorization", "x-api-key", "api-key" or "x-goog-api-key"
  sys::SecretBuffer value;
  std::optional<std::string> quota_project;  // with a Google access token only
};

struct AwsCredential {
  AwsCredentials credentials;
  std::string region;
};

struct Auth {
  provider::ProviderSettings settings;
  std::variant<NoCredential, HeaderCredential, AwsCredential> credential;

  // What a text shown or stored must never reveal: the header value and,
  // when it holds a space, what follows its first space; the AWS key id,
  // secret and token.
  std::vector<std::string_view> secrets() const;
};

}  // namespace rudivedava::assistant::credentials
