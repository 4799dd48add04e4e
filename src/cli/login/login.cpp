/*
 * Adds, lists and removes saved camera sign-ins. prepare() judges what can be told from the
 * command line and environment alone, and run() repeats it before adding or removing. What was
 * typed becomes an address through resolve_address, which may ask a running session, and
 * logins::key turns that into the name the sign-in is stored under. Adding normally tries the
 * credentials on the camera before saving them. The tables at the end describe the results as
 * JSON, and human() words them for a terminal.
 */
#include "cli/login/login.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <type_traits>

#include "cli/documents.hpp"
#include "cli/report.hpp"
#include "cli/secret_line.hpp"
#include "cli/session_request.hpp"
#include "hint/unicode.hpp"
#include "ipc/session_client.hpp"
#include "logins/store/key.hpp"
#include "app/services.hpp"
#include "logins/store/logins.hpp"
#include "match/match.hpp"
#include "onvif/onvif.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/snapshot.hpp"
#include "sys/stdin.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::login {

namespace {

// What only logins::key can judge: anything written as an address.
bool looks_like_address(std::string_view typed) {
  // Text that fits neither form, such as a serial number, passes prepare() and is left to
  // resolve_address.
  return typed.find("://") != std::string_view::npos || onvif::is_source(typed);
}

// Asks whether the variable exists, not what it holds. The copy gives getenv the null-terminated
// name it needs.
bool password_variable_present() { return std::getenv(std::string(kPasswordVariable).c_str()) != nullptr; }

// The discovered devices first, then the connected cameras' information; a
// status that does not read as the session's record matches nothing.
std::optional<std::string> onvif_match(const json::Value& status, std::string_view typed) {
  const std::optional<session::StatusReply> snapshot = session::reply_if<session::StatusReply>(status);
  if (!snapshot) return std::nullopt;
  // Either the id or the serial may be typed, but the id is what comes back, so a sign-in asked
  // for by serial is stored under the camera's address. The first hit wins when several entries
  // match.
  const auto matches = [&](const types::CameraInfo& info) {
    return onvif::is_source(info.id) && (info.id == typed || info.serial == typed);
  };
  for (const auto& d : snapshot->devices) {
    if (matches(d)) return d.id;
  }
  for (const auto& c : snapshot->cameras) {
    if (matches(c.info)) return c.info.id;
  }
  return std::nullopt;
}

// The password from standard input or the variable; the caller wipes it.
sys::SecretBuffer read_password(const LoginCommand::Add& add) {
  if (add.password_stdin) return read_secret_line(sys::lock_stdin(), "camera password");
  const char* value = std::getenv(std::string(kPasswordVariable).c_str());
  // An unset variable becomes an empty view, because building a string_view from a null pointer is
  // undefined.
  sys::SecretBuffer password(value != nullptr ? std::string_view(value) : std::string_view());
  if (!utf8::is_valid(password.view())) throw invalid_input(fmt::format("{} must be UTF-8", kPasswordVariable));
  return password;
}

// The order matters: the address is settled before the password is read, and the camera is tried
// before anything is saved, so a refused connection leaves the stored sign-ins untouched. The user
// is dereferenced without a test, which holds because run() calls prepare() first.
LoginAdded add(const LoginCommand::Add& a, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
               const Invocation& host) {
  const std::string address = resolve_address(a.address, session, timeout, host);
  const std::string key = logins::key(address);
  // The lambda ends the password buffer's life as soon as the credentials are made, before the
  // slower connection check.
  const logins::Login credentials = [&] {
    sys::SecretBuffer password = read_password(a);
    return logins::validate_credentials(*a.user, password.view());
  }();
  LoginAdded result;
  if (!a.no_check) result.check = LoginCheck{check(address, credentials, timeout, host)};
  const auto [entry, replaced] = logins::Logins::system().save(key, credentials);
  result.login = entry;
  result.replaced = replaced;
  return result;
}

}  // namespace

Error missing_user() { return invalid_input("give the camera user name with --user USER"); }

// Reads no password and contacts no session, so it can be called ahead of the real work and again
// by run().
void prepare(const LoginCommand& command) {
  const auto check_address = [](const std::string& typed) {
    // Called for its exception alone: an address that can't be a key is refused here, and the key
    // itself is made again later.
    if (looks_like_address(typed)) (void)logins::key(typed);
  };
  using L = LoginCommand;
  match::match(
      command.value,
      [&](const L::Add& a) {
        check_address(a.address);
        if (!a.user || a.user->empty()) throw missing_user();
        const bool variable = password_variable_present();
        // Exactly one source has to be present. Both are refused, since one would be silently
        // passed over, and neither is refused before anything waits for input.
        if (a.password_stdin && variable) {
          throw invalid_input(
              fmt::format("give the password with --password-stdin or {}, not both", kPasswordVariable));
        }
        if (!a.password_stdin && !variable) {
          throw invalid_input(fmt::format("give the password with --password-stdin or {}", kPasswordVariable));
        }
      },
      [](const L::List&) {}, [&](const L::Remove& r) { check_address(r.address); });
}

LoginResult run(const LoginCommand& command, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                const Invocation& host) {
  using L = LoginCommand;
  // The result type is spelled out because the three branches return different records.
  return match::match<LoginResult>(
      command.value,
      [&](const L::Add& a) {
        prepare(command);
        return add(a, session, timeout, host);
      },
      [](const L::List&) { return LoginList{logins::Logins::read(logins::Logins::system().dir()).logins}; },
      [&](const L::Remove& r) {
        prepare(command);
        const std::string key = logins::key(resolve_address(r.address, session, timeout, host));
        const bool forgotten = logins::Logins::system().forget(key);
        return LoginRemoved{key, forgotten};
      });
}

std::string resolve_address(std::string_view typed, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                            const Invocation& host) {
  // An address that already makes a key returns at once, trimmed, without a request to the
  // session, so it works when the named session is not running.
  if (logins::try_key(typed)) return std::string(hint::trim_white_space(typed));
  // Text with "://" that got this far is an address key() refuses, so asking the session is
  // pointless and it falls through to the error below. A serial typed with --session gui goes on
  // to the status request and comes back as the matching camera's id.
  if (session && typed.find("://") == std::string_view::npos) {
    session::Call call;
    call.timeout = timeout;
    const json::Value status = ipc::SessionClient(*session, host.services.families()).request(session::SessionCommand(session::Status{}), call);
    if (auto id = onvif_match(status, typed)) {
      (void)logins::key(*id);
      // Reached only if key() accepted the id, so the caller can store a sign-in under it.
      return *id;
    }
  }
  (void)logins::key(typed);
  // try_key and key agree; an address key() accepts was returned above.
  return std::string(hint::trim_white_space(typed));
}

json::Value check(std::string_view address, const logins::Login& login, std::chrono::milliseconds timeout, const Invocation& host) {
  // A session of this process alone, not the named one nor the one from
  // the environment; releasing the context shuts it down on every path.
  Invocation own = host;
  // Only the copy is changed; the caller's session and camera stay as they were.
  own.session.reset();
  own.camera.reset();
  RequestContext context = session_context(own, ConnectFirst::yes, AnalyticsReaders::none);
  session::Connect connect;
  connect.camera = std::string(address);
  // A timeout of 0 is sent as 1 millisecond, and larger values go through unchanged.
  connect.timeout_ms = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(timeout.count()));
  connect.login = login;
  // The check is about the credentials just given, so a sign-in saved earlier must not stand in
  // for them.
  connect.saved_login.value = false;
  // Outside the try below on purpose: a failed connect has to reach add() and keep it from saving,
  // while a failed disconnect may be ignored.
  const json::Value reply = request_session(context, session::SessionCommand(std::move(connect)));
  try {
    request_session(context, session::SessionCommand(session::Disconnect{}));
  } catch (const Error&) {
    // The camera was reached with these credentials; that is the check.
  }
  // The session writes its reply from this record, so the camera writes back as it came.
  const std::optional<types::CameraInfo> connected = session::read_reply<session::Connect>(reply).connected;
  // A reply without a camera gives a JSON null rather than an error.
  return connected ? connected->to_value() : json::Value(nullptr);
}

namespace {

constexpr json::Field<LoginCheck> kLoginCheckFields[] = {
    json::field<&LoginCheck::camera>("camera"),
    json::field<&LoginCheck::ok>("ok"),
};
constexpr json::Record<LoginCheck> kLoginCheck{"struct LoginCheck", kLoginCheckFields};

// With --no-check the field is empty and "check" is left out of the output altogether, instead of
// appearing as null.
constexpr json::Field<LoginAdded> kLoginAddedFields[] = {
    json::field<&LoginAdded::check>("check", json::Presence::optional, json::Omit::when_empty),
    json::field<&LoginAdded::login>("login"),
    json::field<&LoginAdded::replaced>("replaced"),
};
constexpr json::Record<LoginAdded> kLoginAdded{"struct LoginAdded", kLoginAddedFields};

constexpr json::Field<LoginList> kLoginListFields[] = {
    json::field<&LoginList::logins>("logins"),
    json::field<&LoginList::supported>("supported"),
};
constexpr json::Record<LoginList> kLoginList{"struct LoginList", kLoginListFields};

constexpr json::Field<LoginRemoved> kLoginRemovedFields[] = {
    json::field<&LoginRemoved::removed>("removed"),
    json::field<&LoginRemoved::secret_forgotten>("secret_forgotten"),
};
constexpr json::Record<LoginRemoved> kLoginRemoved{"struct LoginRemoved", kLoginRemovedFields};

}  // namespace

// The pointer only selects the overload and is never read, so a null of the right type is enough.
// The tables are local to this source, which makes these functions the way to reach them from
// elsewhere.
const json::Record<LoginCheck>& record_of(const LoginCheck*) { return kLoginCheck; }
const json::Record<LoginAdded>& record_of(const LoginAdded*) { return kLoginAdded; }
const json::Record<LoginList>& record_of(const LoginList*) { return kLoginList; }
const json::Record<LoginRemoved>& record_of(const LoginRemoved*) { return kLoginRemoved; }

// Ends with its own line break, so human() can join rows without a separator. Only the address,
// user and time are printed.
std::string sign_in_row(const logins::Entry& entry) {
  return fmt::format("{}  {}  saved {}\n", entry.address, entry.user, entry.saved_at);
}

std::string human(const LoginResult& result) {
  return match::match(
      result,
      [](const LoginAdded& added) {
        // A first save reads "Saved a sign-in for ADDRESS as USER", and a later one for the same
        // key "Replaced the sign-in for ADDRESS as USER".
        return fmt::format("{} sign-in for {} as {}\n", added.replaced ? "Replaced the" : "Saved a", added.login.address,
                           added.login.user);
      },
      [](const LoginList& list) {
        if (list.logins.empty()) {
          // Wrapped in std::string so that both returns of this lambda have the same type; a bare
          // literal would not compile beside the other.
          return std::string(
              "No saved camera sign-ins. Add one with `rudivedava login add ADDRESS --user USER "
              "--password-stdin`.\n");
        }
        std::string out;
        for (const auto& entry : list.logins) out += sign_in_row(entry);
        return out;
      },
      [](const LoginRemoved& removed) { return fmt::format("Forgot the sign-in for {}\n", removed.removed); });
}

}  // namespace rudivedava::cli::login
