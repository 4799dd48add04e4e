#pragma once
// `login add/list/remove`: camera sign-ins kept on this host. Passwords go
// only to the credential store; nothing here prints or returns one. A
// running session is asked only to translate a discovered ONVIF camera's id
// or serial; a new sign-in is checked on a temporary session of our own.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/invocation.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "login_address/address.hpp"
#include "logins/store/logins.hpp"

namespace rudivedava::logins {
// The field table of a saved sign-in (logins/store), for the results that
// hold one.
const json::Record<Entry>& record_of(const Entry*);
}  // namespace rudivedava::logins

namespace rudivedava::cli::login {

inline constexpr std::string_view kPasswordVariable = "RUDIVEDAVA_CAMERA_PASSWORD";

// ---- results ----
// Each subcommand's result as the record its run makes: --json writes it,
// the text for people is made from it.

// The sign-in was tried on a temporary session before it was saved.
struct LoginCheck {
  json::Value camera;  // the connected camera, null when none answered
  bool ok = true;
  bool operator==(const LoginCheck&) const = default;
};

struct LoginAdded {
  std::optional<LoginCheck> check;  // none with --no-check
  logins::Entry login;
  bool replaced = false;
  bool operator==(const LoginAdded&) const = default;
};

struct LoginList {
  std::vector<logins::Entry> logins;
  bool supported = true;
  bool operator==(const LoginList&) const = default;
};

struct LoginRemoved {
  std::string removed;  // the sign-in key
  bool secret_forgotten = false;
  bool operator==(const LoginRemoved&) const = default;
};

using LoginResult = std::variant<LoginAdded, LoginList, LoginRemoved>;

const json::Record<LoginCheck>& record_of(const LoginCheck*);
const json::Record<LoginAdded>& record_of(const LoginAdded*);
const json::Record<LoginList>& record_of(const LoginList*);
const json::Record<LoginRemoved>& record_of(const LoginRemoved*);

// The refusals that need no input, store or camera; usage errors.
void prepare(const LoginCommand& command);
// Runs the subcommand. `host` gives the temporary check session the
// process's settings.
LoginResult run(const LoginCommand& command, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                const Invocation& host);
// The text for people of a successful result.
std::string human(const LoginResult& result);

// The camera address of what was typed: a sign-in address as it stands, or
// with a session the ONVIF address of the discovered camera of that id or
// serial.
std::string resolve_address(std::string_view typed, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                            const Invocation& host);
// Connects the camera with exactly these credentials on a temporary
// session, disconnects it and shuts the session down on every path; the
// connected camera's information, or null.
json::Value check(std::string_view address, const logins::Login& login, std::chrono::milliseconds timeout, const Invocation& host);
// One line of the human list.
std::string sign_in_row(const logins::Entry& entry);
Error missing_user();

}  // namespace rudivedava::cli::login
