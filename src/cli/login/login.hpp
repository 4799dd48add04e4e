#pragma once
// `login add/list/remove`: camera sign-ins kept on this host. Passwords go
// only to the credential store; nothing here prints or returns one. A
// running session is asked only to translate a discovered ONVIF camera's id
// or serial; a new sign-in is checked on a temporary session of our own.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "login_address/address.hpp"

namespace rudivedava::cli::login {

inline constexpr std::string_view kPasswordVariable = "RUDIVEDAVA_CAMERA_PASSWORD";

// The refusals that need no input, store or camera; usage errors.
void prepare(const LoginCommand& command);
// Runs the subcommand. `host` gives the temporary check session the
// process's settings.
json::Value run(const LoginCommand& command, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                const Invocation& host);
// The text for people of a successful result.
std::string human(const LoginCommand& command, const json::Value& result);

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
std::string sign_in_row(const json::Value& entry);
Error missing_user();

}  // namespace rudivedava::cli::login
