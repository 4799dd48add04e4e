/*
 * Finds a provider's API key and reports a missing one. A lookup walks the environment variables
 * first and asks the CredentialSource when none of them gives a key, and both routes pass the same
 * form check before an ApiKey leaves.
 */
#include "ai/keys.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "keychain/keychain.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::ai {

namespace {

constexpr std::string_view kKeyForm = "API key must contain 1..4096 printable ASCII characters without whitespace";

// The range 0x21 to 0x7E leaves out space, control characters and DEL, so a key pasted with a
// trailing newline fails.
bool key_form(std::string_view key) {
  return !key.empty() && key.size() <= 4096 &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

}  // namespace

std::optional<sys::SecretBuffer> NativeCredentials::keyring(Provider provider) {
  auto read = keychain::read_secret(keychain::kAiService, key_account(provider));
  if (!read) {
    if (read.error().category() == Category::unavailable) throw Error("the OS credential store is unavailable");
    throw Error(fmt::format(
        "cannot read {} API key from the OS credential store; unlock the credential store and try again",
        display_text(provider)));
  }
  if (!*read) return std::nullopt;
  // The plain string is zeroed over its capacity, not just its length, and after the buffer has
  // taken the text.
  std::string& text = **read;
  sys::SecretBuffer key(text);
  sys::zero(text.data(), text.capacity());
  return key;
}

std::optional<ApiKey> api_key(Provider provider, CredentialSource& store) {
  for (std::string_view name : key_variables(provider)) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) continue;
    const std::string_view text(value);
    if (!utf8::is_valid(text)) throw Error(fmt::format("{} must contain a valid ASCII API key", name));
    // An empty variable counts as unset and the next name is tried, but a malformed one throws
    // instead of falling through to a later source.
    if (text.empty()) continue;
    if (!key_form(text)) throw Error(std::string(kKeyForm));
    return ApiKey{sys::SecretBuffer(text), std::string(name)};
  }
  std::optional<sys::SecretBuffer> stored = store.keyring(provider);
  if (!stored) return std::nullopt;
  if (!key_form(stored->view())) throw Error(std::string(kKeyForm));  // the buffer wipes itself
  // No source name here tells the caller that the key came from the store.
  return ApiKey{std::move(*stored), std::nullopt};
}

std::optional<ApiKey> api_key(Provider provider) {
  NativeCredentials native;
  return api_key(provider, native);
}

Error missing_key_error(Provider provider) {
  std::string variables;
  for (std::string_view name : key_variables(provider)) {
    if (!variables.empty()) variables += " / ";
    variables += name;
  }
  return Error(fmt::format("no {} API key configured; set {} or save a key in the app", display_text(provider),
                           variables));
}

}  // namespace rudivedava::ai
