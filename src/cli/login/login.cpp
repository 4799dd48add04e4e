#include "cli/login/login.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <type_traits>

#include "cli/members.hpp"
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

using members::member;
using members::text_or;

bool matches(const json::Value& candidate, std::string_view typed) {
  if (!candidate.is_object()) return false;
  const json::Value* id = member(candidate, "id");
  if (id == nullptr || !id->is_string() || !onvif::is_source(id->get<std::string>())) return false;
  if (id->get<std::string>() == typed) return true;
  const json::Value* serial = member(candidate, "serial");
  return serial != nullptr && serial->is_string() && serial->get<std::string>() == typed;
}

// The discovered devices first, then the connected cameras' information.
std::optional<std::string> onvif_match(const json::Value& status, std::string_view typed) {
  if (const json::Value* devices = member(status, "devices"); devices != nullptr && devices->is_array()) {
    for (const auto& d : *devices) {
      if (matches(d, typed)) return member(d, "id")->get<std::string>();
    }
  }
  if (const json::Value* cameras = member(status, "cameras"); cameras != nullptr && cameras->is_array()) {
    for (const auto& c : *cameras) {
      const json::Value* info = member(c, "info");
      if (info != nullptr && matches(*info, typed)) return member(*info, "id")->get<std::string>();
    }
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
  const json::Value* connected = member(reply, "connected");
  return connected != nullptr ? *connected : json::Value(nullptr);
}

std::string sign_in_row(const json::Value& entry) {
  return fmt::format("{}  {}  saved {}\n", text_or(entry, "address"), text_or(entry, "user"), text_or(entry, "saved_at"));
}

std::string human(const LoginCommand& command, const json::Value& result) {
  using L = LoginCommand;
  return match::match(
      command.value,
      [&](const L::Add&) {
        const json::Value& saved = members::object_of(result, "login");
        return fmt::format("{} sign-in for {} as {}\n",
                           members::flag_of(result, "replaced") ? "Replaced the" : "Saved a", text_or(saved, "address"),
                           text_or(saved, "user"));
      },
      [&](const L::List&) {
        const json::Value* list = member(result, "logins");
        if (list == nullptr || !list->is_array() || list->empty()) {
          return std::string(
              "No saved camera sign-ins. Add one with `rudivedava login add ADDRESS --user USER "
              "--password-stdin`.\n");
        }
        std::string out;
        for (const auto& entry : *list) out += sign_in_row(entry);
        return out;
      },
      [&](const L::Remove&) { return fmt::format("Forgot the sign-in for {}\n", text_or(result, "removed")); });
}

}  // namespace rudivedava::cli::login
