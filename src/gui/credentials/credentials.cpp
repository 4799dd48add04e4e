/*
 * Answers one status, save or remove request for a provider's API key, reading it through the
 * KeyStore interface that NativeKeys implements over the process environment and the keychain.
 * run_credentials looks at the environment first, carries out a save or removal if asked, and then
 * falls through to the status part, so a successful change also reports where the key now comes
 * from. A failed step ends the request early with a fixed sentence in `failure`.
 */
#include "gui/credentials/credentials.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "keychain/keychain.hpp"

namespace rudivedava::gui::credentials {

namespace {

class NativeKeys final : public KeyStore {
 public:
  std::optional<std::string> environment(ai::Provider provider) const override {
    for (std::string_view name : ai::key_variables(provider)) {
      // getenv needs a terminated string, which a string_view does not promise, hence the
      // temporary std::string.
      const char* value = std::getenv(std::string(name).c_str());
      // Hands back the variable's name, not its value; a variable set to "" is passed over and the
      // next one tried.
      if (value && *value) return std::string(name);
    }
    return std::nullopt;
  }
  Result<bool> saved(ai::Provider provider) const override {
    auto read = keychain::read_secret(keychain::kAiService, ai::key_account(provider));
    if (!read) return unexpected(std::move(read).error());
    // Two levels: the outer result is a failed read, the inner optional being empty means that
    // nothing is stored.
    if (!*read) return false;
    // Just the presence matters here, so the secret is wiped before its buffer is freed, over the
    // whole capacity and not merely the current length.
    sys::zero((*read)->data(), (*read)->capacity());
    return true;
  }
  Result<std::monostate> save(ai::Provider provider, std::string_view key) const override {
    return keychain::store_secret(keychain::kAiService, ai::key_account(provider), key);
  }
  Result<std::monostate> remove(ai::Provider provider) const override {
    return keychain::delete_secret(keychain::kAiService, ai::key_account(provider));
  }
};

}  // namespace

bool key_form(std::string_view key) {
  // The range leaves out the space (0x20) and DEL (0x7F). Bytes from 0x80 up fail as well:
  // negative where char is signed, above 0x7E where it is not.
  return !key.empty() && key.size() <= keychain::kMaxSecret &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::string_view trimmed_view(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n");
  // For " ab\n", first is 1 and last is 2, so the length is 2. The result points into the
  // argument's memory and must not outlive it.
  return t.substr(first, last - first + 1);
}

std::shared_ptr<const KeyStore> native_key_store() { return std::make_shared<NativeKeys>(); }

CredentialAnswer run_credentials(const KeyStore& store, ai::Provider provider, KeyRequest request,
                                 const sys::SecretBuffer* key) {
  CredentialAnswer answer;
  const auto environment = store.environment(provider);
  if (request == KeyRequest::save) {
    // A null key turns into an empty view, which key_form refuses, so a save without a key ends in
    // the form problem. Outer white space is dropped here; a blank inside the key is still
    // refused.
    const std::string_view typed = key ? trimmed_view(key->view()) : std::string_view{};
    if (!key_form(typed)) {
      answer.failure = std::string(kKeyFormProblem);
      return answer;
    }
    if (auto done = store.save(provider, typed); !done) {
      answer.failure = std::string(kSaveFailed);
      return answer;
    }
    answer.confirmation = "API key saved in the OS credential store.";
  } else if (request == KeyRequest::remove) {
    if (auto done = store.remove(provider); !done) {
      answer.failure = std::string(kRemoveFailed);
      return answer;
    }
    answer.confirmation = environment ? "Saved API key removed. Environment variables still take precedence."
                                      : "Saved API key removed.";
  }
  // With a variable set the store is not read at all, and a confirmation from the step above stays
  // in the answer.
  if (environment) {
    answer.status = fmt::format("Using {} from the environment", *environment);
    return answer;
  }
  auto saved = store.saved(provider);
  if (!saved) {
    // Only the failure, even right after a save: where the key comes from is not known.
    answer.failure = std::string(kReadFailed);
    answer.confirmation.reset();
    return answer;
  }
  answer.status = *saved ? "API key saved in the OS credential store" : "No API key configured";
  return answer;
}

}  // namespace rudivedava::gui::credentials
