/*
 * Carries out the `assistant` subcommands and turns their results into JSON. `run` picks one
 * handler by the command's type; each handler returns its own result type, which `run` wraps in
 * the shared variant, and refusals leave as thrown errors. The handlers that work on one provider
 * expect the preparation to have chosen it and read it without a test. agent_deps gathers the
 * session, working directory, storage policy and services that a model turn or a connection test
 * needs.
 */
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "assistant/credential_resolve/resolve.hpp"
#include "assistant/log/reader.hpp"
#include "assistant/settings/store.hpp"
#include "assistant/source/source.hpp"
#include "assistant/vision/vision.hpp"
#include "cli/assistant/agent.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/assistant/contract.hpp"
#include "cli/interrupt.hpp"
#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "match/match.hpp"
#include "app/services.hpp"
#include "scheduling/time.hpp"
#include "storage/policy.hpp"
#include "tools/context/host.hpp"
#include "tools/context/system.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::assistant {

namespace {

namespace ctx_ns = ::rudivedava::tools::context;
using A = AssistantCommand;

json::Value texts(const std::vector<std::string_view>& list) {
  json::Value out = json::Value::array();
  for (std::string_view s : list) out.push_back(std::string(s));
  return out;
}

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// Falls back to the catalogue's default when no model is saved. The listing and `use` both go
// through here, so they name the same model for the same settings.
std::string model_of(ProviderId id, const ProviderSettings& entry) {
  return entry.model.value_or(std::string(ra::provider::entry(id).default_model));
}

ProviderList providers(const Invocation& cli, const A::Providers& command, const ra::settings::Settings& settings) {
  ra::credentials::NativeSource store(cli.services.threads(), cli.services.google_tokens());
  ProviderList out;
  for (ProviderId id : ProviderId::all()) {
    const ProviderSettings saved = settings.provider_settings(id);
    std::string model = model_of(id, saved);
    // An unset vision setting is resolved as automatic. This has to happen before the model's text
    // is moved into the listing below.
    const auto decision = ra::vision::resolve(id, model, saved.vision.value_or(ra::provider::VisionSetting::automatic), std::nullopt);
    out.providers.push_back({id, settings.provider == id, std::move(model),
                             ra::credentials::status(store, id, saved, command.check_keychain), vision_decision_json(decision)});
  }
  return out;
}

// The host and port a provider's requests go to, or none when the text
// does not parse.
std::optional<std::pair<std::string, std::optional<std::uint16_t>>> endpoint_identity(ProviderId id, const ProviderSettings& s) {
  // A saved endpoint wins over a saved base URL, and the catalogue's address serves when neither
  // is set. Only host and port are kept from the result, so a change of path alone does not count
  // as a new host.
  const std::string text = s.endpoint ? *s.endpoint : s.base_url ? *s.base_url : std::string(ra::provider::entry(id).base_url);
  auto parsed = ra::provider::parse_endpoint(text);
  const auto* endpoint = std::get_if<ra::provider::ParsedEndpoint>(&parsed);
  if (endpoint == nullptr) return std::nullopt;
  return std::pair{endpoint->host, endpoint->port};
}

Selected use(const AssistantPrepared& prepared) {
  const ProviderId id = *prepared.provider;
  // Must be read before `select` below overwrites the saved entry; afterwards the old and new
  // hosts would be the same and no change could be noticed.
  const ProviderSettings old_entry = ra::settings::load().settings.provider_settings(id);
  const ProviderSettings entry = prepared.settings.provider_settings(id);
  // Matters only when a key is already saved, since that key is what would go to the new host. Two
  // addresses that both fail to parse compare equal; one that parses and one that does not count
  // as a change.
  const bool host_changed = old_entry.saved_key && endpoint_identity(id, old_entry) != endpoint_identity(id, entry);
  // Saving comes before the warning, so a failed save throws without announcing a change that did
  // not happen.
  if (auto saved = ra::settings::select(id, entry); !saved) throw saved.error();
  if (host_changed) {
    try {
      write_stderr("rudivedava: The provider host changed. A saved key will be sent to the new host when you send a request.\n");
    } catch (const std::exception&) {
      // The selection is saved; the line is a courtesy.
    }
  }
  std::string model = model_of(id, entry);
  std::string message = "Selected " + std::string(ra::provider::entry(id).name) + " (" + model + ").";
  return {id, std::move(model), entry.to_json(), std::move(message), host_changed};
}

KeyChange key(const Invocation& cli, const A::Key& command, AssistantPrepared& prepared) {
  const ProviderId id = *prepared.provider;
  ra::credentials::NativeSource store(cli.services.threads(), cli.services.google_tokens());
  return match::match(
      command.command.value,
      [&](const A::KeyCommand::Set&) {
        // Guards against a second use of the key. Moving the buffer out does not empty the
        // optional by itself, so the reset below is what makes this test work; it also comes
        // before storing, so the key is gone from `prepared` even when storing fails.
        if (!prepared.key) throw Error("key read once");
        sys::SecretBuffer secret = std::move(*prepared.key);
        prepared.key.reset();
        if (auto done = ra::credentials::store_key(store, id, std::move(secret)); !done) throw done.error();
        return KeyChange{id, true, "Saved the provider key in the OS credential store."};
      },
      [&](const A::KeyCommand::Remove&) {
        // This provider has no key to remove, so the command is refused before remove_key is
        // called.
        if (ra::provider::entry(id).id == "apple_foundation_models") throw Error("Apple Intelligence does not use an API key.");
        if (auto done = ra::credentials::remove_key(store, id); !done) throw done.error();
        return KeyChange{id, false, "Removed the saved provider key."};
      });
}

json::Value optional_ms(const std::optional<std::uint64_t>& ms) { return ms ? json::Value(*ms) : json::Value(); }

std::string path_text(const std::filesystem::path& path) {
  std::string text = path.string();
  // Rejects a path that is not valid UTF-8 and does not alter it, so a path that is shown is
  // exactly the one on disk. One such path ends the whole `runs` listing with an error.
  if (!utf8::is_valid(text)) throw Error("path contains invalid UTF-8 characters");
  return text;
}

RunList runs() {
  RunList out;
  for (auto& r : ra::log::runs()) {
    // The text is made first because the next line moves the summary, and its path with it, into
    // the listing.
    std::string path = path_text(r.path);
    out.runs.push_back({std::move(r), std::move(path)});
  }
  return out;
}

json::Value log_of(const A::Log& command) {
  json::Value out = json::Value::array();
  for (auto& record : ra::log::read_log(command.run_id)) out.push_back(std::move(record));
  return out;
}

ra::agent::ConnectionTest test(const Invocation& cli, const A::Test& command, const AssistantPrepared& prepared) {
  const ProviderId id = *prepared.provider;
  ProviderSettings entry = prepared.settings.provider_settings(id);
  // Throws on settings the provider refuses, before a session is looked up or a request is sent.
  provider_settings(id, entry);
  const ra::agent::Deps deps = agent_deps(cli, prepared.settings);
  const StopFlag stop = install_stop_flag("Install the assistant stop handler.");
  // Worked out now because the next statement moves `entry` away. A missing setting counts as
  // automatic, as it does in the provider listing.
  const bool automatic = !entry.vision || *entry.vision == ra::provider::VisionSetting::automatic;
  ra::agent::ConnectionTest result = run_connection_test(deps, id, std::move(entry), command.vision, *stop);
  // The test sends its picture whatever the setting; a task under auto
  // sends camera images only to a model known to read them.
  if (command.vision && automatic && !cli.json &&
      !ra::vision::resolve(id, result.model, ra::provider::VisionSetting::automatic, std::nullopt).sends_images()) {
    // Reached only when the picture test ran under the automatic setting, outside JSON mode, and
    // that setting would hold images back for this model. The model named is the one in the test's
    // result.
    write_stderr(
        fmt::format("rudivedava: Tasks send camera images to {} only when its image support is known or its "
                    "vision setting is on: rudivedava assistant use {} --vision on\n",
                    ::rudivedava::tools::redact::for_output_text(result.model), ra::provider::entry(id).id));
  }
  return result;
}

}  // namespace

ra::agent::Deps agent_deps(const Invocation& cli, const ra::settings::Settings& settings) {
  std::optional<std::chrono::nanoseconds> timeout;
  if (cli.request_timeout) {
    // The parsed value is in milliseconds and is widened to nanoseconds: 1500 becomes
    // 1,500,000,000. It is parsed even without a session, so a malformed timeout is refused either
    // way, though only a named session uses it.
    auto ms = scheduling::parse_duration(*cli.request_timeout);
    if (!ms) throw ms.error();
    timeout = std::chrono::milliseconds(*ms);
  }
  ctx_ns::SharedHost host;
  if (cli.session) {
    host = ctx_ns::named_session(*cli.session, cli.services.families(), caller_actor(cli), timeout);
  } else {
    // Stands in when no session is selected, so the host pointer is set in both cases and `ask`
    // can dereference it.
    host = std::make_shared<ctx_ns::NoSession>();
  }
  std::error_code ec;
  // The error-code form does not throw a filesystem exception, so a failure, such as a deleted
  // directory, is reported as this program's own Error with the action named.
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) throw Error::os(ec.value(), "read the working directory");
  storage::StoragePolicy policy = storage::configured_policy();
  auto sources = std::make_shared<ctx_ns::System>(*cli.services.programs(), cli.services.families(), cli.services.ledgers());
  return ra::agent::Deps::native(std::move(host), settings, std::move(cwd), std::move(policy), ctx_ns::RecordingDefaults{"h264", "4M", 30.0},
                                 std::move(sources), cli.services.threads(), cli.services.google_tokens(),
                                 cli.services.vision_answers());
}

// Only one branch runs, so `ask` and run_task can each take `prepared` by move. `key` gets it by
// reference because it empties the stored key. The log's bare JSON is wrapped in Reported because
// the variant has no plain JSON alternative.
AssistantResult run(const Invocation& cli, const AssistantCommand& command, AssistantPrepared prepared) {
  return match::match(
      command.value, [&](const A::Providers& c) -> AssistantResult { return providers(cli, c, prepared.settings); },
      [&](const A::Use&) -> AssistantResult { return use(prepared); },
      [&](const A::Key& c) -> AssistantResult { return key(cli, c, prepared); },
      [&](const A::Test& c) -> AssistantResult { return test(cli, c, prepared); },
      [&](const A::Ask& c) -> AssistantResult { return ask(cli, c, std::move(prepared)); },
      [&](const A::Run& c) -> AssistantResult { return run_task(cli, c, std::move(prepared)); },
      [](const A::Runs&) -> AssistantResult { return runs(); },
      [](const A::Log& c) -> AssistantResult { return Reported{log_of(c)}; });
}

json::Value ProviderListing::to_json() const {
  // Names, defaults and suggestions are looked up again by id; the listing itself holds only what
  // depends on this computer's settings and credentials.
  const auto& entry = ra::provider::entry(id);
  json::Value c = json::Value::object();
  c["ready"] = credential.ready;
  c["source"] = credential.source;
  json::Value missing = json::Value::array();
  for (const auto& m : credential.missing) missing.push_back(m);
  c["missing"] = std::move(missing);
  json::Value p = json::Value::object();
  p["id"] = std::string(entry.id);
  p["name"] = std::string(entry.name);
  p["selected"] = selected;
  p["model"] = model;
  p["default_model"] = std::string(entry.default_model);
  p["env_vars"] = texts(entry.env_vars);
  p["settings"] = texts(entry.settings);
  p["suggested_models"] = texts(entry.suggested_models);
  p["suggested_vision_model"] =
      entry.suggested_vision_model ? json::Value(std::string(*entry.suggested_vision_model)) : json::Value();
  p["credential"] = std::move(c);
  p["vision"] = vision;
  return p;
}

json::Value ProviderList::to_json() const {
  json::Value out = json::Value::array();
  for (const auto& p : providers) out.push_back(p.to_json());
  return out;
}

json::Value Selected::to_json() const {
  json::Value out = json::Value::object();
  out["provider"] = std::string(ra::provider::entry(id).id);
  out["model"] = model;
  out["settings"] = settings;
  out["message"] = message;
  // The member is present either way and is null when the host stayed the same or no key was
  // saved.
  out["warning"] = host_changed ? json::Value("The provider host changed; review the saved key before sending a request.") : json::Value();
  return out;
}

json::Value KeyChange::to_json() const {
  json::Value out = json::Value::object();
  out["provider"] = std::string(ra::provider::entry(id).id);
  // False after a removal means that no key is kept now, not that the command failed; failures are
  // thrown and never get here.
  out["saved"] = saved;
  out["message"] = message;
  return out;
}

json::Value RunList::to_json() const {
  json::Value out = json::Value::array();
  for (const auto& [r, path] : runs) {
    json::Value run = json::Value::object();
    run["run_id"] = r.run_id;
    run["started_ms"] = optional_ms(r.started_ms);
    run["last_ms"] = optional_ms(r.last_ms);
    // A missing goal or summary becomes empty text, while a missing outcome or time becomes null.
    // A reader can thus tell a task without a recorded outcome from one whose outcome is known.
    run["goal"] = r.goal.value_or("");
    run["outcome"] = text_or_null(r.outcome);
    run["summary"] = r.summary.value_or("");
    run["complete"] = r.complete;
    run["active"] = r.active;
    run["calls_not_run"] = r.calls_not_run;
    run["path"] = path;
    out.push_back(std::move(run));
  }
  return out;
}

}  // namespace rudivedava::cli::assistant
