#pragma once
// Hub secrets: the rule each hub kind sets for its secret, reading one
// from standard input (a pipe, or a terminal with echo off), keeping it in
// the credential store under the service "rudivedava-hub" and the hub's
// account, and resolving a saved hub's secret when a client needs it. Every
// secret that passes its rule is registered with the scrubber before it is
// handed on; every buffer that held secret bytes is zeroed before release.

#include <optional>
#include <string_view>

#include "hubs/registry/hub.hpp"
#include "hubs/registry/store.hpp"
#include "sys/secret.hpp"

namespace rudivedava::hubs::secret {

// "access token", "password" or "API key".
std::string_view label_of(registry::Kind kind);
// "add-home-assistant" ...
std::string_view add_command(registry::Kind kind);

// "the {label} must be {rule}" when the text breaks the kind's rule.
void validate(registry::Kind kind, std::string_view text);

// A hub secret that has passed its kind's rule and been registered with the
// scrubber; zeroed when it goes.
class Secret {
 public:
  // Checks and registers the text; on a refusal the text is zeroed with
  // the buffer and the rule's error thrown.
  static Secret make(registry::Kind kind, sys::SecretBuffer text);

  Secret(Secret&&) noexcept = default;
  Secret& operator=(Secret&&) noexcept = default;

  // For the code that sends it to a hub.
  std::string_view text() const { return bytes_.view(); }
  registry::Kind kind() const { return kind_; }

 private:
  Secret(registry::Kind kind, sys::SecretBuffer bytes) : kind_(kind), bytes_(std::move(bytes)) {}
  registry::Kind kind_;
  sys::SecretBuffer bytes_;
};

// One secret of the kind from standard input, under the standard-input
// lock. At a terminal it prompts on standard error and reads one line with
// echo off; the terminal's modes come back on every path, an interrupting
// signal included (the signal then takes its usual course).
Secret read_stdin(registry::Kind kind);
// The same over any descriptor, for callers and tests that hold one.
Secret read_from(registry::Kind kind, int fd);

// Fails, before anything is read or sent, when no credential store is
// running to keep a secret in, naming --secret-env as the way without one.
void require_store();
// Stores the secret under (service, account) and returns the text stored
// there before, or none.
std::optional<sys::SecretBuffer> keychain_replace(std::string_view account, const Secret& secret);
// The saved hub's secret; none for a hub without one.
std::optional<Secret> resolve(const registry::Hub& hub);

// Deletes the account's item unless a saved keychain hub still uses it;
// true when it was deleted (or there was none).
bool forget_unused(const registry::Store& store, std::string_view account);

}  // namespace rudivedava::hubs::secret
