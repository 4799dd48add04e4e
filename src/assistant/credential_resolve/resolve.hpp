#pragma once
// For one provider and the user's saved settings: the effective settings
// (completed from the environment) and the authentication every request
// carries, the credential status shown before anything is sent, and saving
// or removing an API key in the OS credential store.

#include <atomic>
#include <string>
#include <vector>

#include "assistant/credentials/auth.hpp"
#include "assistant/source/source.hpp"
#include "error/error.hpp"

namespace rudivedava::assistant::credentials {

using provider::ProviderId;
using provider::ProviderSettings;

struct CredentialStatus {
  std::string source;  // where the credential comes from, or "Not configured"
  std::vector<std::string> missing;
  bool ready = false;
  bool operator==(const CredentialStatus&) const = default;
};

// The hosted Ollama service, which needs a key; any other Ollama host does not.
inline constexpr std::string_view kHostedOllama = "ollama.com";

Result<ProviderSettings> effective_settings(Source& source, ProviderId provider, const ProviderSettings& saved);
Result<Auth> resolve_with_settings(Source& source, ProviderId provider, const ProviderSettings& saved);
// The same over a bounded form of `native` holding every step to the budget
// and the stop flag; a stop or the deadline after resolving drops the result.
Result<Auth> resolve_with_settings_bounded(Source& native, ProviderId provider, const ProviderSettings& saved,
                                           Duration budget, const std::atomic<bool>& stop);
// Never fails; `check` false leaves the credential store unread.
CredentialStatus status(Source& native, ProviderId provider, const ProviderSettings& saved, bool check);
// The key is wiped whatever the outcome.
Result<Done> store_key(Source& native, ProviderId provider, sys::SecretBuffer key);
Result<Done> remove_key(Source& native, ProviderId provider);

// 1 to 4,096 bytes, each from 0x21 to 0x7E.
bool valid_key_text(std::string_view key);

}  // namespace rudivedava::assistant::credentials
