#pragma once
// Where a vision provider's API key comes from: its environment variables
// in order, then the credential store (service "rudivedava-ai"). Key texts
// live in zeroing buffers only. Nothing is cached: every lookup reads both
// again, so a key saved or removed takes effect at the next one.

#include <optional>
#include <string>

#include "ai/definitions.hpp"
#include "error/error.hpp"
#include "sys/secret.hpp"

namespace rudivedava::ai {

struct ApiKey {
  sys::SecretBuffer value;
  std::optional<std::string> source;  // the variable's name; none from the credential store
};

// How the lookup reads the credential store.
class CredentialSource {
 public:
  virtual ~CredentialSource() = default;
  // The stored key text, nothing when none is stored; throws Error.
  virtual std::optional<sys::SecretBuffer> keyring(Provider provider) = 0;
};

// The operating system's credential store.
class NativeCredentials final : public CredentialSource {
 public:
  std::optional<sys::SecretBuffer> keyring(Provider provider) override;
};

// The key, or nothing when none is configured; throws Error for a key of
// the wrong form or a credential store that cannot be read.
std::optional<ApiKey> api_key(Provider provider, CredentialSource& store);
std::optional<ApiKey> api_key(Provider provider);

// "no {provider} API key configured; set {variables} or save a key in the app"
Error missing_key_error(Provider provider);

}  // namespace rudivedava::ai
