#pragma once
// Where the prompt-measurement API keys are kept: the environment first,
// then the credential store. Every call may block; the window calls them on
// its worker threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/definitions.hpp"
#include "error/error.hpp"
#include "sys/secret.hpp"

namespace rudivedava::gui::credentials {

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The first of the provider's variables that is set and not empty.
  virtual std::optional<std::string> environment(ai::Provider provider) const = 0;
  virtual Result<bool> saved(ai::Provider provider) const = 0;
  virtual Result<std::monostate> save(ai::Provider provider, std::string_view key) const = 0;
  virtual Result<std::monostate> remove(ai::Provider provider) const = 0;
};
// The process environment and the desktop's credential store.
std::shared_ptr<const KeyStore> native_key_store();

// What a credential-store operation answered: a failure, or the status line
// with an optional confirmation.
struct CredentialAnswer {
  std::optional<std::string> failure;
  std::string status;
  std::optional<std::string> confirmation;
};
enum class KeyRequest : std::uint8_t { status, save, remove };
// What a failed operation says. The store's own error is not shown: it can
// name the desktop's keyring internals, and the sentence says what to retry.
inline constexpr std::string_view kSaveFailed = "The OS credential store could not save this key.";
inline constexpr std::string_view kRemoveFailed = "The OS credential store could not remove the saved key.";
inline constexpr std::string_view kReadFailed = "The OS credential store could not be read.";

// One operation for the provider, blocking; `key` only for a save (the
// answer never holds it).
CredentialAnswer run_credentials(const KeyStore& store, ai::Provider provider, KeyRequest request,
                                 const sys::SecretBuffer* key);

// A key the store takes: 1 to 4096 printable ASCII characters, no white
// space anywhere (a pasted key's stray blank is refused, not cut).
bool key_form(std::string_view key);
inline constexpr std::string_view kKeyFormProblem = "An API key is 1 to 4096 printable characters without spaces.";

// The text without its leading and trailing white space.
std::string_view trimmed_view(std::string_view t);

}  // namespace rudivedava::gui::credentials
