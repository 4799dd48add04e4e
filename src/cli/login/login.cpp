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
  return typed.find("://") != std::string_view::npos || onvif::is_source(typed);
}

bool password_variable_present() { return std::getenv(std::string(kPasswordVariable).c_str()) != nullptr; }

// The discovered devices first, then the connected cameras' information; a
// status that does not read as the session's record matches nothing.
std::optional<std::string> onvif_match(const json::Value& status, std::string_view typed) {
  const std::optional<session::StatusReply> snapshot = session::reply_if<session::StatusReply>(status);
  if (!snapshot) return std::nullopt;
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
  sys::SecretBuffer password(value != nullptr ? std::string_view(value) : std::string_view());
  if (!utf8::is_valid(password.view())) throw invalid_input(fmt::format("{} must be UTF-8", kPasswordVariable));
  return password;
}

json::Value add(const LoginCommand::Add& a, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                const Invocation& host) {
  const std::string address = resolve_address(a.address, session, timeout, host);
  const std::string key = logins::key(address);
  const logins::Login credentials = [&] {
    sys::SecretBuffer password = read_password(a);
    return logins::validate_credentials(*a.user, password.view());
  }();
  json::Value result = json::Value::object();
  if (!a.no_check) result["check"] = json::Value{{"camera", check(address, credentials, timeout, host)}, {"ok", true}};
  const auto [entry, replaced] = logins::Logins::system().save(key, credentials);
  result["login"] = logins::login_json(entry);
  result["replaced"] = replaced;
  return result;
}

}  // namespace

Error missing_user() { return invalid_input("give the camera user name with --user USER"); }

void prepare(const LoginCommand& command) {
  const auto check_address = [](const std::string& typed) {
    if (looks_like_address(typed)) (void)logins::key(typed);
  };
  using L = LoginCommand;
  match::match(
      command.value,
      [&](const L::Add& a) {
        check_address(a.address);
        if (!a.user || a.user->empty()) throw missing_user();
        const bool variable = password_variable_present();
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

json::Value run(const LoginCommand& command, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                const Invocation& host) {
  using L = LoginCommand;
  return match::match(
      command.value,
      [&](const L::Add& a) {
        prepare(command);
        return add(a, session, timeout, host);
      },
      [](const L::List&) {
        json::Value list = json::Value::array();
        for (const auto& entry : logins::Logins::read(logins::Logins::system().dir()).logins) {
          list.push_back(logins::login_json(entry));
        }
        return json::Value{{"logins", std::move(list)}, {"supported", true}};
      },
      [&](const L::Remove& r) {
        prepare(command);
        const std::string key = logins::key(resolve_address(r.address, session, timeout, host));
        const bool forgotten = logins::Logins::system().forget(key);
        return json::Value{{"removed", key}, {"secret_forgotten", forgotten}};
      });
}

std::string resolve_address(std::string_view typed, const std::optional<std::string>& session, std::chrono::milliseconds timeout,
                            const Invocation& host) {
  if (logins::try_key(typed)) return std::string(hint::trim_white_space(typed));
  if (session && typed.find("://") == std::string_view::npos) {
    session::Call call;
    call.timeout = timeout;
    const json::Value status = ipc::SessionClient(*session, host.services.families()).request(session::SessionCommand(session::Status{}), call);
    if (auto id = onvif_match(status, typed)) {
      (void)logins::key(*id);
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
  own.session.reset();
  own.camera.reset();
  RequestContext context = session_context(own);
  session::Connect connect;
  connect.camera = std::string(address);
  connect.timeout_ms = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(timeout.count()));
  connect.login = login;
  connect.saved_login.value = false;
  const json::Value reply = request_session(context, session::SessionCommand(std::move(connect)));
  try {
    request_session(context, session::SessionCommand(session::Disconnect{}));
  } catch (const Error&) {
    // The camera was reached with these credentials; that is the check.
  }
  // The session writes its reply from this record, so the camera writes back as it came.
  const std::optional<types::CameraInfo> connected = session::read_reply<session::Connect>(reply).connected;
  return connected ? connected->to_value() : json::Value(nullptr);
}

namespace {

// A result as people read it: a member of another type prints as absent.
constexpr auto kAbsent = json::Presence::defaulted;
template <class T>
using Loose = documents::Loose<T>;

struct SignIn {
  std::optional<std::string> address;
  std::optional<std::string> user;
  std::optional<std::string> saved_at;
  bool operator==(const SignIn&) const = default;
};
constexpr json::Field<SignIn> kSignInFields[] = {
    json::field<&SignIn::address, Loose<std::string>>("address", kAbsent),
    json::field<&SignIn::user, Loose<std::string>>("user", kAbsent),
    json::field<&SignIn::saved_at, Loose<std::string>>("saved_at", kAbsent),
};
constexpr json::Record<SignIn> kSignIn{"struct SignIn", kSignInFields, json::Unknown::skip};
const json::Record<SignIn>& record_of(const SignIn*) { return kSignIn; }

struct LoginResult {
  std::optional<SignIn> login;  // add
  std::optional<bool> replaced;
  std::vector<SignIn> logins;          // list
  std::optional<std::string> removed;  // remove
};
constexpr json::Field<LoginResult> kLoginResultFields[] = {
    json::field<&LoginResult::login, Loose<SignIn>>("login", kAbsent),
    json::field<&LoginResult::replaced, Loose<bool>>("replaced", kAbsent),
    json::field<&LoginResult::logins, documents::LooseList<SignIn>>("logins", kAbsent),
    json::field<&LoginResult::removed, Loose<std::string>>("removed", kAbsent),
};
constexpr json::Record<LoginResult> kLoginResult{"struct LoginResult", kLoginResultFields, json::Unknown::skip};

std::string row_of(const SignIn& entry) {
  return fmt::format("{}  {}  saved {}\n", entry.address.value_or(""), entry.user.value_or(""),
                     entry.saved_at.value_or(""));
}

}  // namespace

std::string sign_in_row(const json::Value& entry) { return row_of(documents::read(entry, kSignIn)); }

std::string human(const LoginCommand& command, const json::Value& document) {
  using L = LoginCommand;
  const LoginResult result = documents::read(document, kLoginResult);
  return match::match(
      command.value,
      [&](const L::Add&) {
        const SignIn saved = result.login.value_or(SignIn{});
        return fmt::format("{} sign-in for {} as {}\n", result.replaced.value_or(false) ? "Replaced the" : "Saved a",
                           saved.address.value_or(""), saved.user.value_or(""));
      },
      [&](const L::List&) {
        if (result.logins.empty()) {
          return std::string(
              "No saved camera sign-ins. Add one with `rudivedava login add ADDRESS --user USER "
              "--password-stdin`.\n");
        }
        std::string out;
        for (const auto& entry : result.logins) out += row_of(entry);
        return out;
      },
      [&](const L::Remove&) { return fmt::format("Forgot the sign-in for {}\n", result.removed.value_or("")); });
}

}  // namespace rudivedava::cli::login
