/*
 * Runs the hub subcommands against a store of saved hub records. run picks the state directory,
 * and run_in opens the store and dispatches on the kind of command. Adding is the longest path: it
 * builds a validated record, settles the secret and the certificate, checks the server with both,
 * and only then saves, with a way to put the old secret back. Failures travel as Error, but they
 * become warnings in the result when other hubs can still be listed or when the main change has
 * already been made.
 */
#include "cli/hub/hub.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>

#include "cli/report.hpp"
#include "error/error.hpp"
#include "http/tls_session.hpp"
#include "hubs/check/check.hpp"
#include "hubs/client/client.hpp"
#include "hubs/http/request.hpp"
#include "hubs/registry/store.hpp"
#include "hubs/secret/secret.hpp"
#include "hubs/selector/selector.hpp"
#include "hubs/tls/policy.hpp"
#include "keychain/keychain.hpp"
#include "match/match.hpp"
#include "sys/secret.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs::command {

namespace {

using registry::Hub;
using registry::Kind;
using registry::SecretStorage;
using registry::Store;

// Joins an error and its causes with ": ".
std::string full_text(const Error& e) { return e.text(); }

// Gives the four add alternatives one shape, so later code need not match on the variant again.
// The pointers borrow from the HubCommand given to add_view, so a view must not outlive that
// command.
struct AddView {
  Kind kind;
  const std::string* name;
  const std::optional<std::string>* user;  // null for kinds without one
  std::optional<std::uint16_t> rtsp_port;
  const HubCommand::Server* server;
};

std::optional<AddView> add_view(const HubCommand& command) {
  using H = HubCommand;
  return match::match(
      command.value,
      [](const H::AddHomeAssistant& c) -> std::optional<AddView> {
        return AddView{Kind::home_assistant, &c.name, nullptr, std::nullopt, &c.server};
      },
      [](const H::AddFrigate& c) -> std::optional<AddView> {
        return AddView{Kind::frigate, &c.name, &c.user, c.rtsp_port, &c.server};
      },
      [](const H::AddGo2rtc& c) -> std::optional<AddView> {
        return AddView{Kind::go2rtc, &c.name, &c.user, std::nullopt, &c.server};
      },
      [](const H::AddUnifiProtect& c) -> std::optional<AddView> {
        return AddView{Kind::unifi_protect, &c.name, nullptr, std::nullopt, &c.server};
      },
      [](const match::OneOf<H::List, H::Cameras, H::Test, H::Remove> auto&) -> std::optional<AddView> {
        return std::nullopt;
      });
}

// A URL that does not parse counts as not plain http, so a damaged record can still be shown by
// saved_hub instead of making it throw.
bool plain_http(const Hub& hub) {
  try {
    return !registry::parse_url(hub.url).https;
  } catch (const Error&) {
    return false;
  }
}

std::filesystem::path state_dir() { return Store::system().dir(); }

HubList list_result(const Store& store) {
  HubList out;
  for (const auto& hub : store.read().hubs) out.hubs.push_back(saved_hub(hub));
  return out;
}

// The record goes first, and the copy returned by the store then supplies the account whose secret
// may be forgotten. Since the removal already stands by then, a failure to forget the secret is
// reported as a warning and secret_forgotten stays false.
HubRemoved remove_result(const Store& store, const HubCommand::Remove& r) {
  const Hub removed = store.remove(r.name);
  HubRemoved out{removed.name, false, {}, r.name};
  if (r.forget_secret && removed.secret == SecretStorage::keychain) {
    const std::string account = removed.account();  // the record is gone already; its failure is still ours
    try {
      out.secret_forgotten = secret::forget_unused(store, account);
    } catch (const Error& e) {
      out.warnings.push_back(full_text(e));
    }
  }
  return out;
}

HubCheck check_of(const client::Check& c) {
  HubCheck out;
  out.cameras = c.cameras;
  out.name = c.name;
  out.product = c.product;
  out.version = c.version;
  out.warnings = c.warnings;
  return out;
}

// A refusal of the hub's secret is remembered on the record as it was read;
// a record changed meanwhile keeps its own state, and a failed marking is
// not the command's concern.
void mark(const Store& store, const Hub& hub, bool rejected, std::uint16_t status) {
  try {
    store.set_rejected(hub.name, hub.digest(), rejected, status);
  } catch (const Error&) {
  }
}

HubCamera camera_of(const Hub& hub, const client::Listed& e) {
  return HubCamera{e.id, hub.name, Selector{hub.name, e.id}.address(), hub.kind, e.name, e.online, e.state, e.streams};
}

// With a name given, any failure ends the command with an Error. Without one, a failing hub adds a
// warning and the loop goes on: of three hubs with one unreachable, the result holds the cameras
// of two and one warning.
HubCameras cameras_result(const Store& store, const HubCommand::Cameras& c, std::chrono::milliseconds timeout) {
  std::vector<Hub> hubs;
  if (c.name) {
    hubs.push_back(store.get(*c.name));
  } else {
    hubs = store.read().hubs;
  }
  HubCameras out;
  for (const Hub& hub : hubs) {
    auto warn = [&](const std::string& text) {
      out.warnings.push_back(fmt::format("{} hub {}: {}", registry::label(hub.kind), hub.name, text));
    };
    std::optional<secret::Secret> secret;
    try {
      secret = secret::resolve(hub);
    } catch (const Error& e) {
      if (c.name) throw;
      warn(full_text(e));
      continue;
    }
    auto listed = client::list(hub, secret, timeout);
    // Drops the secret as soon as the listing is done, before the store is touched or the results
    // are copied.
    secret.reset();
    if (!listed) {
      const pump::Failure& f = listed.error();
      // Only a failure that carries a rejection status marks the record; an outage leaves its
      // saved state as it was.
      if (f.rejected) mark(store, hub, true, *f.rejected);
      if (c.name) throw Error::categorized(f.category, f.message);
      warn(f.message);
      continue;
    }
    for (const auto& e : *listed) out.cameras.push_back(camera_of(hub, e));
  }
  return out;
}

HubCheck test_result(const Store& store, const HubCommand::Test& t, std::chrono::milliseconds timeout) {
  const Hub hub = store.get(t.name);
  // The lambda bounds the life of the secret: it is destroyed when the check returns, before a
  // failure is handled or the store is written.
  auto checked = [&] {
    std::optional<secret::Secret> secret = secret::resolve(hub);
    return client::check(hub, secret, timeout);
  }();
  if (!checked) {
    const pump::Failure& f = checked.error();
    if (f.rejected) mark(store, hub, true, *f.rejected);
    throw Error::categorized(f.category, f.message);
  }
  // A successful check clears a rejection remembered from an earlier run; the status has no
  // meaning then and is passed as 0.
  mark(store, hub, false, 0);
  HubCheck out = check_of(*checked);
  out.hub = hub.name;
  out.kind = hub.kind;
  return out;
}

// The leaf certificate the hub's server presents, taken from a handshake
// that the capture verifier refuses once it has seen it: no request is sent
// to a server nobody has vouched for yet.
registry::Fingerprint capture_certificate(const Hub& hub, std::chrono::milliseconds timeout) {
  const http::Identity who{fmt::format("{} hub {}", registry::label(hub.kind), hub.name), registry::parse_url(hub.url)};
  // The limit is at least ten seconds: a timeout of 3000 ms becomes 10000 ms, while 15000 ms
  // stays. The deadline is fixed once from it, so resolving, connecting and the handshake share
  // one budget instead of getting the full time each.
  const std::chrono::milliseconds limit = std::max(timeout, std::chrono::milliseconds(10'000));
  const auto deadline = http::Clock::now() + limit;
  const std::string& host = who.url.host;
  // A host that is not an IP address must be a valid server name before anything is resolved. The
  // validation error is replaced by the client's certificate text for that host.
  if (!registry::is_ip_address(host)) {
    try {
      registry::validate_server_name(host);
    } catch (const Error&) {
      throw Error(client::certificate_text(host));
    }
  }
  auto addresses = http::resolve(host, who.url.port, deadline, limit);
  if (!addresses) throw capture_error(who, addresses.error());
  auto connected = http::connect(*addresses, deadline, limit);
  if (!connected) throw capture_error(who, connected.error());
  const sys::Fd socket = std::move(*connected);

  const tls::Capture capture;
  tls::Outcome outcome;
  const auto session = tls::start(tls::tls_config(capture), socket.get(), host, who.url.port, deadline, outcome);
  std::optional<registry::Fingerprint> seen;
  {
    std::lock_guard lock(capture.seen->mutex);
    seen = capture.seen->digest;
  }
  // The digest is looked at before the session, because a refused handshake is the expected end of
  // a successful capture. Only when no digest was recorded does the outcome matter: first a
  // timeout, then another handshake failure, and last a completed session without a certificate.
  if (seen) return *seen;
  if (!session && outcome.timed_out)
    throw capture_error(who, http::Problem::timed_out(http::Phase::response, static_cast<std::uint64_t>(limit.count())));
  if (!session) throw capture_error(who, http::Problem::of(http::ProblemKind::tls, "the TLS handshake failed"));
  throw no_certificate_error(who);
}

// The credential-store value the save step replaced: none when nothing was
// written, or the old value (itself optional) when it was.
using Previous = std::optional<std::optional<sys::SecretBuffer>>;

}  // namespace

Error capture_error(const http::Identity& who, http::Problem problem) {
  return http::describe(who, "the certificate", std::move(problem)).error();
}

Error no_certificate_error(const http::Identity& who) {
  return capture_error(who, http::Problem::of(http::ProblemKind::tls, "the server presented no certificate"));
}

// An Error from forming the account or from the lookup both count as no saved secret, so add then
// asks for a new one instead of reusing it.
bool has_saved_secret(const Hub& hub) {
  try {
    return keychain::has_secret(keychain::kHubService, hub.account());
  } catch (const Error&) {
    return false;
  }
}

// insecure is set only when both hold: the hub has a secret and its URL is plain http.
// secret_saved stays empty when the hub does not use the keychain or its account cannot be formed,
// which keeps "unknown" apart from a definite false.
SavedHub saved_hub(const Hub& hub) {
  SavedHub out;
  out.certificate = hub.certificate;
  out.insecure = hub.has_secret() && plain_http(hub);
  out.kind = hub.kind;
  out.name = hub.name;
  out.rejected = hub.rejected;
  out.rtsp_port = hub.rtsp_port;
  out.secret = hub.secret;
  out.secret_env = hub.secret_env;
  if (hub.secret == SecretStorage::keychain) {
    std::optional<std::string> account;
    try {
      account = hub.account();
    } catch (const Error&) {
    }
    if (account) out.secret_saved = keychain::has_secret(keychain::kHubService, *account);
  }
  out.tls_server_name = hub.tls_server_name;
  out.url = hub.url;
  out.user = hub.user;
  return out;
}

// Builds the record from the command alone, without a store or network, so prepare can call it
// early just for its errors and add can call it again for the record.
Hub hub_from_command(const HubCommand& command) {
  const auto view = add_view(command);
  if (!view) throw Error("not an add subcommand");
  const auto& server = *view->server;
  Hub hub;
  hub.kind = view->kind;
  hub.name = *view->name;
  hub.url = server.url;
  while (!hub.url.empty() && hub.url.back() == '/') hub.url.pop_back();
  if (view->user) hub.user = *view->user;
  hub.secret_env = server.secret_env;
  // A named environment variable wins over the other choices. Without one, Home Assistant and
  // UniFi Protect hubs use the keychain, while Frigate and go2rtc hubs use it only when a user or
  // a secret from standard input is given, and otherwise have no secret.
  if (server.secret_env) {
    hub.secret = SecretStorage::environment;
  } else if (view->kind == Kind::home_assistant || view->kind == Kind::unifi_protect) {
    hub.secret = SecretStorage::keychain;
  } else {
    hub.secret = (hub.user || server.secret_stdin) ? SecretStorage::keychain : SecretStorage::none;
  }
  // Parsing and formatting again stores the fingerprint in the formatter's spelling rather than as
  // it was typed.
  if (server.certificate) hub.certificate = registry::format_fingerprint(registry::parse_fingerprint(*server.certificate));
  hub.tls_server_name = server.tls_server_name;
  hub.rtsp_port = view->rtsp_port;
  if (server.accept_certificate && !registry::parse_url(hub.url).https)
    throw Error("--accept-certificate needs an https:// hub URL");
  // Validation comes last because it needs the fields above to be filled in.
  hub.validate();
  return hub;
}

// For an add subcommand the record is built and thrown away, so that a bad URL, name or option is
// refused before run does any work.
void prepare(const HubCommand& command) {
  using H = HubCommand;
  match::match(
      command.value, [](const H::List&) {},
      [](const H::Cameras& c) {
        if (c.name) registry::validate_name(*c.name);
      },
      [](const match::OneOf<H::Test, H::Remove> auto& c) { registry::validate_name(c.name); },
      [&](const match::OneOf<H::AddHomeAssistant, H::AddFrigate, H::AddGo2rtc, H::AddUnifiProtect> auto&) {
        (void)hub_from_command(command);
      });
}

HubResult run(const HubCommand& command, std::chrono::milliseconds timeout) {
  return run_in(command, state_dir(), timeout);
}

HubResult run_in(const HubCommand& command, const std::filesystem::path& dir, std::chrono::milliseconds timeout) {
  const Store store(dir);
  using H = HubCommand;
  return match::match<HubResult>(
      command.value, [&](const H::List&) { return list_result(store); },
      [&](const H::Cameras& c) { return cameras_result(store, c, timeout); },
      [&](const H::Test& t) { return test_result(store, t, timeout); },
      [&](const match::OneOf<H::AddHomeAssistant, H::AddFrigate, H::AddGo2rtc, H::AddUnifiProtect> auto&) {
        return add(command, dir, timeout);
      },
      [&](const H::Remove& r) { return remove_result(store, r); });
}

// Needs an add subcommand, which run_in ensures, since the view is dereferenced without a test.
// The order matters: the secret and certificate are settled first, the check uses both, and the
// save comes after it, so a failed check leaves the saved record and secret as they were.
HubAdded add(const HubCommand& command, const std::filesystem::path& dir, std::chrono::milliseconds timeout) {
  const auto view = add_view(command);
  const auto& server = *view->server;
  Hub hub = hub_from_command(command);
  const Store store(dir);


  std::optional<secret::Secret> secret;
  bool from_stdin = false;
  if (server.secret_stdin) {
    // Known before the secret is asked for or the hub is contacted.
    secret::require_store();
    secret = secret::read_stdin(hub.kind);
    from_stdin = true;
  } else if (server.secret_env) {
    const char* value = std::getenv(server.secret_env->c_str());
    // An unset, empty or non-UTF-8 value counts as missing. That is an error only when the hub is
    // to be checked; with --no-check the record is saved with just the variable's name.
    if (value != nullptr && *value != '\0' && utf8::is_valid(value)) {
      secret = secret::Secret::make(hub.kind, sys::SecretBuffer(std::string_view(value)));
    } else if (!server.no_check) {
      throw Error(fmt::format("{} is not set here; set it in this shell to check the hub, and in the process that opens its "
                              "cameras, or save with --no-check",
                              *server.secret_env));
    }
  } else if (hub.secret == SecretStorage::keychain) {
    // No new secret was given, so one already stored must serve. It is reused only if the saved
    // hub of the same name uses the keychain under the same account and the item is there; a
    // changed account therefore needs a new secret.
    const registry::File file = store.read();
    bool reuse = false;
    for (const auto& saved : file.hubs) {
      if (saved.name != hub.name) continue;
      try {
        reuse = saved.secret == SecretStorage::keychain && saved.account() == hub.account() && has_saved_secret(saved);
      } catch (const Error&) {
        reuse = false;
      }
    }
    if (!reuse) throw Error(fmt::format("hub {} needs --secret-stdin or --secret-env VAR", secret::add_command(hub.kind)));
    if (!server.no_check) secret = secret::resolve(hub);
  }

  // Nothing has been written yet.
  std::optional<Certificate> certificate;
  if (server.accept_certificate) {
    const std::string fingerprint = registry::format_fingerprint(capture_certificate(hub, timeout));
    cli::write_stderr(fmt::format("rudivedava: trusting certificate {} for {} on first use\n", fingerprint,
                                  registry::parse_url(hub.url).authority()));
    // Set before the check, so the server is checked against the same fingerprint that is then
    // saved.
    hub.certificate = fingerprint;
    certificate = Certificate{fingerprint, "accepted_on_first_use"};
  } else if (hub.certificate) {
    certificate = Certificate{*hub.certificate, "pinned"};
  }
  std::optional<HubCheck> check;
  if (!server.no_check) {
    auto checked = client::check(hub, secret, timeout);
    if (!checked) {
      const pump::Failure& f = checked.error();
      // An unreachable or slow server may simply be off, so these two categories suggest
      // --no-check; other failures keep their category but get no such hint.
      if (f.category == Category::unavailable || f.category == Category::timeout)
        throw Error::categorized(f.category, fmt::format("{}; fix the URL or save with --no-check", f.message));
      throw Error::categorized(f.category, fmt::format("the hub check failed: {}", f.message));
    }
    check = check_of(*checked);
  }

  if (hub.secret != SecretStorage::none && plain_http(hub))
    cli::write_stderr(fmt::format("rudivedava: hub {} uses http://; its secret crosses the network unencrypted\n", hub.name));

  const std::string account = hub.account();
  // Only a secret read from standard input is written. One from the environment stays there, and a
  // reused one is already in the credential store.
  const bool write_secret = from_stdin && secret.has_value();
  // The first callback writes the secret and returns what it replaced; the second receives that
  // value and undoes the write when the hub could not be saved. Both use the account computed
  // above, so they act on the same item.
  auto saved = store.save_with(
      hub,
      [&]() -> Previous {
        if (!write_secret) return std::nullopt;
        // in_place engages the outer optional even when there was no old value, so the undo step
        // can tell "written, nothing before" from "not written".
        return Previous(std::in_place, secret::keychain_replace(account, *secret));
      },
      [&](Previous previous) {
        // An empty outer value means there is nothing to undo. Otherwise an old secret is stored
        // back, and an empty inner value means the item was new and is deleted.
        if (!previous) return;
        Result<std::monostate> restored =
            *previous ? keychain::store_secret(keychain::kHubService, account, (*previous)->view())
                      : keychain::delete_secret(keychain::kHubService, account);
        if (!restored)
          throw Error("cannot restore the hub secret in the OS credential store; unlock it and try again")
              .context("restore the saved secret after the hub could not be saved");
      });
  saved.result.reset();

  std::vector<std::string> warnings;
  // Replacing a hub can leave its old secret under another account, which is then forgotten if
  // unused. An unchanged account is skipped because the new record relies on it. The hub is
  // already saved here, so a failure is only a warning.
  if (saved.replaced && saved.replaced->secret == SecretStorage::keychain) {
    std::optional<std::string> old_account;
    try {
      old_account = saved.replaced->account();
    } catch (const Error&) {
    }
    if (old_account && *old_account != account) {
      try {
        (void)secret::forget_unused(store, *old_account);
      } catch (const Error& e) {
        warnings.push_back(full_text(e));
      }
    }
  }
  // The hub is read back from the store, so the result shows the record as it was saved rather
  // than the local copy.
  return HubAdded{std::move(certificate), std::move(check), saved_hub(store.get(hub.name)), saved.replaced.has_value(),
                  std::move(warnings)};
}

}  // namespace rudivedava::hubs::command
