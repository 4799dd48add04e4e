/*
 * Works out which credential a request to a provider carries, and reports the same choice for
 * display without handing out the secret. Saved settings are first completed from environment
 * variables and validated; then the provider's endpoints are checked, and only then are keys
 * looked for, in general the environment before the credential store. Vertex and Bedrock have
 * their own routes because cloud credentials compete with keys there. The resolving path and the
 * status path walk the same order separately, so a change of precedence in one must be made in the
 * other. All lookups go through a Source, which the bounded entry point wraps with a stop flag and
 * a time budget.
 */
#include "assistant/credential_resolve/resolve.hpp"

#include <map>

#include "assistant/google/adc.hpp"
#include "assistant/google_token/token.hpp"
#include "assistant/provider/url.hpp"
#include "aws/chain.hpp"
#include "scrub/scrub.hpp"
#include "sys/text.hpp"

namespace rudivedava::assistant::credentials {

namespace {

constexpr std::string_view kClaudeOnVertex =
    "Claude on Vertex AI needs Google Cloud credentials (ADC). API keys work only for Gemini models.";
constexpr std::string_view kAppleKey = "Apple Intelligence does not use an API key.";

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

Error failure(std::string text) { return Error(std::move(text)); }

// States the limits that valid_key_text enforces; the two have to change together.
std::string key_rule(std::string_view what) {
  return std::string(what) + " must contain 1..4096 printable ASCII characters without whitespace";
}

std::string joined(const provider::SettingsErrors& errors, std::string_view separator) {
  std::string out;
  for (const auto& e : errors) {
    if (!out.empty()) out += separator;
    out += e.message;
  }
  return out;
}

// A setting variable's value, not a secret.
Result<std::optional<std::string>> variable(Source& source, std::string_view name) {
  // Three outcomes are kept apart: a failed lookup is an error, an unset variable is an empty
  // optional, and a set one is copied into an ordinary string, which is why keys do not take this
  // path.
  auto v = source.environment(name);
  if (!v) return unexpected(v.error());
  if (!*v) return std::optional<std::string>{};
  return std::optional<std::string>{std::string((*v)->view())};
}

// The variable's name travels with the key so that status can show where the key came from without
// showing the key.
struct FoundKey {
  sys::SecretBuffer key;
  std::string variable;
};

// The first variable that is set decides. If its text breaks the key rule the search ends with an
// error naming that variable, and later names or the credential store are not tried in its place.
Result<std::optional<FoundKey>> key_from_environment(Source& source, const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    auto v = source.environment(name);
    if (!v) return unexpected(v.error());
    if (!*v) continue;
    if (!valid_key_text((*v)->view())) {
      (*v)->release();
      return unexpected(failure(key_rule(name)));
    }
    return std::optional<FoundKey>{FoundKey{std::move(**v), std::string(name)}};
  }
  return std::optional<FoundKey>{};
}

// An empty Secret means that nothing is saved, which callers treat differently from an error.
// Saved text is held to the same rule as a key from the environment before it can reach a header.
Result<Secret> read_saved_key(Source& source, ProviderId p) {
  auto got = source.keychain(provider::entry(p).key_account);
  if (!got) return unexpected(got.error());
  if (*got && !valid_key_text((*got)->view())) {
    (*got)->release();
    return unexpected(failure(key_rule("saved API key")));
  }
  return got;
}

// Tells whether a request may go out without a key. LM Studio and custom servers always may;
// Ollama may unless its address names the hosted service; any other provider may not.
Result<bool> needs_no_key(ProviderId p, const ProviderSettings& s) {
  if (is(p, "lmstudio") || is(p, "custom")) return true;
  if (!is(p, "ollama")) return false;
  const std::string url = s.base_url ? *s.base_url : std::string(provider::entry(p).base_url);
  const auto uri = provider::split_uri(url);
  if (!uri) return unexpected(failure("Base URL is invalid"));
  if (!uri->has_authority) return true;
  // Drops user information before the host: "user@host:80" becomes "host:80". The last '@' counts,
  // so an earlier one stays part of the user information.
  std::string_view host = uri->authority.substr(uri->authority.rfind('@') == std::string_view::npos
                                                     ? 0
                                                     : uri->authority.rfind('@') + 1);
  // An IPv6 host is bracketed and has colons of its own, so it is cut at the bracket:
  // "[::1]:11434" gives "::1". Other hosts end at the first colon.
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  // Host names do not depend on case, so the comparison ignores it; otherwise a differently cased
  // hosted address would pass as one needing no key.
  return !sys::iequals_ascii(host, kHostedOllama);
}

// A saved key that cannot be read because no credential store runs: the
// failure says which variable would give the key without one.
Error without_store(const Error& cause, const std::vector<std::string_view>& variables) {
  std::string names;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    // Joins the names as a sentence would: two give "A or B", three give "A, B or C".
    if (i > 0) names += i + 1 == variables.size() ? " or " : ", ";
    names += variables[i];
  }
  if (names.empty()) return cause;
  // Keeps the store_not_running code, so store_not_running_failure still recognizes the reworded
  // error.
  return Error(store_not_running, cause.message() + "; set " + names + " to give the key without it",
               Category::unavailable);
}

bool store_not_running_failure(const Error& e) { return e.has(store_not_running); }

std::string model_of(ProviderId p, const ProviderSettings& s) {
  return s.model ? *s.model : std::string(provider::entry(p).default_model);
}

// Confirms that the settings give an address for the chosen route before a credential is used on
// it. The API key route needs the express endpoint, any other route the primary one.
Result<Done> check_endpoints(ProviderId p, const ProviderSettings& s, bool api_key_route) {
  auto got = provider::endpoints(p, s, model_of(p, s));
  if (auto* errors = std::get_if<provider::SettingsErrors>(&got)) return unexpected(failure(joined(*errors, "; ")));
  const auto& e = std::get<provider::Endpoints>(got);
  if (!api_key_route && !e.primary) {
    return unexpected(failure(provider::SettingsError::make("project", "Enter your Google Cloud project ID to use ADC.").message));
  }
  if (api_key_route && !e.express) {
    return unexpected(failure(provider::SettingsError::make("model", kClaudeOnVertex).message));
  }
  return Done{};
}

// Any one of these signs counts, even a lone session token. Bedrock then leaves the saved key
// alone, and an incomplete set is reported by check_aws_environment instead of being passed over.
Result<bool> aws_configured(Source& source, const std::optional<std::string>& profile) {
  if (profile) return true;
  for (std::string_view name : {"AWS_PROFILE", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"}) {
    auto v = source.environment(name);
    if (!v) return unexpected(v.error());
    if (*v) return true;
  }
  return false;
}

Result<Done> check_aws_environment(Source& source, bool profile_saved) {
  // A saved profile takes the place of the credential variables, so their state does not matter.
  if (profile_saved) return Done{};
  Secret values[3];
  const char* names[] = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"};
  for (int i = 0; i < 3; ++i) {
    auto v = source.environment(names[i]);
    if (!v) return unexpected(v.error());
    values[i] = std::move(*v);
  }
  const Secret& id = values[0];
  const Secret& secret = values[1];
  const Secret& token = values[2];
  if (!id && !secret && !token) return Done{};
  // Reached when at least one variable is set: an ID without its secret, a secret without its ID,
  // or a token alone all stop here.
  if (!id || !secret) {
    return unexpected(failure(
        "Set both AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, or unset AWS credential variables to use a profile"));
  }
  const std::string_view id_text = id->view();
  if (id_text.size() > 128 || !valid_key_text(id_text)) return unexpected(failure("AWS_ACCESS_KEY_ID is invalid"));
  if (secret->size() > 4096) return unexpected(failure("AWS_SECRET_ACCESS_KEY exceeds 4096 bytes"));
  // check_session_token gives back a value when it objects, so a true result here means refusal.
  if (token && aws::check_session_token(token->view())) {
    return unexpected(
        failure("AWS session token must contain 1..16384 printable ASCII characters without whitespace"));
  }
  return Done{};
}

// Names the Google credential source that would be used, without asking for a token. It tries the
// ADC file, then gcloud, then the metadata service; an empty result means none of them applies,
// and the caller may turn to an API key.
Result<std::optional<std::string>> google_source(Source& source) {
  // Adapts the lookup to what adc_path expects: a failure becomes the plain string alternative, a
  // value or its absence the optional one.
  const google::EnvLookup variables = [&source](std::string_view name)
      -> std::variant<std::optional<std::string>, std::string> {
    auto v = variable(source, name);
    if (!v) return std::string(v.error().message());
    return *v;
  };
  auto located = google::adc_path(variables);
  if (auto* m = std::get_if<std::string>(&located)) return unexpected(failure(*m));
  if (const auto& path = std::get<std::optional<google::AdcPath>>(located)) {
    auto bytes = source.file(path->path);
    if (!bytes) return unexpected(bytes.error());
    if (*bytes) {
      // Parsed only to prove that the file is usable. A file that exists but does not parse is an
      // error, not a reason to try the next source.
      auto parsed = google::Adc::parse((*bytes)->view());
      if (auto* m = std::get_if<std::string>(&parsed)) return unexpected(failure(*m));
      return std::optional<std::string>{"Google Application Default Credentials"};
    }
    // A path the user named must be readable. A missing file at the default location just lets the
    // search go on.
    if (path->explicit_path) {
      return unexpected(failure("GOOGLE_APPLICATION_CREDENTIALS does not name a readable ADC file"));
    }
  }
  auto gcloud = source.gcloud();
  if (!gcloud) return unexpected(gcloud.error());
  if (*gcloud) return std::optional<std::string>{"gcloud (resolved when a request is sent)"};
  if (source.metadata_allowed()) {
    return std::optional<std::string>{"Google Compute Engine credentials (resolved when a request is sent)"};
  }
  return std::optional<std::string>{};
}

// The resolved credential, registered with the process scrubber so no
// error text of the program can show it.
Auth with_header(ProviderSettings settings, std::string name, std::string_view prefix, sys::SecretBuffer key,
                 std::optional<std::string> quota_project = std::nullopt) {
  // The bare key is registered, without its prefix, and before the buffer is released below.
  scrub::register_secret(key.view());
  sys::SecretBuffer value(prefix);
  value.append(key.view());
  key.release();
  return Auth{std::move(settings), HeaderCredential{std::move(name), std::move(value), std::move(quota_project)}};
}

Auth bearer_header(ProviderSettings settings, sys::SecretBuffer key) {
  return with_header(std::move(settings), "authorization", "Bearer ", std::move(key));
}

// Picks the header by the provider's key style. Own-header providers differ among themselves:
// Anthropic takes "x-api-key", the others "api-key"; styles not listed fall back to a bearer
// token.
Auth styled_header(ProviderId p, ProviderSettings settings, sys::SecretBuffer key) {
  switch (provider::entry(p).key_style) {
    case provider::KeyStyle::own_header:
      return with_header(std::move(settings), is(p, "anthropic") ? "x-api-key" : "api-key", "", std::move(key));
    case provider::KeyStyle::goog_header:
      return with_header(std::move(settings), "x-goog-api-key", "", std::move(key));
    default:
      return bearer_header(std::move(settings), std::move(key));
  }
}

// Google Cloud credentials come first, and an express API key is considered only when they yield
// no token.
Result<Auth> resolve_vertex(Source& source, ProviderId p, ProviderSettings s) {
  auto described = google_source(source);
  if (!described) return unexpected(described.error());
  // With a source at hand, a missing project is reported here, before any token is requested.
  if (*described) {
    if (auto ok = check_endpoints(p, s, false); !ok) return unexpected(ok.error());
  }
  auto token = google::token(source);
  if (!token) return unexpected(token.error());
  if (*token) {
    return with_header(std::move(s), "authorization", "Bearer ", std::move((*token)->access_token),
                       std::move((*token)->quota_project));
  }
  // From here on only API keys are left, and those do not serve Claude models, so the request is
  // refused before a key is looked up.
  if (model_of(p, s).starts_with("claude-")) return unexpected(failure(std::string(kClaudeOnVertex)));
  if (auto ok = check_endpoints(p, s, true); !ok) return unexpected(ok.error());
  auto env = key_from_environment(source, {"GOOGLE_CLOUD_API_KEY"});
  if (!env) return unexpected(env.error());
  if (*env) return with_header(std::move(s), "x-goog-api-key", "", std::move((*env)->key));
  auto saved = read_saved_key(source, p);
  if (!saved) {
    if (store_not_running_failure(saved.error())) return unexpected(without_store(saved.error(), {"GOOGLE_CLOUD_API_KEY"}));
    return unexpected(saved.error());
  }
  if (*saved) return with_header(std::move(s), "x-goog-api-key", "", std::move(**saved));
  return unexpected(failure("No Google Cloud credentials or Vertex express API key are configured"));
}

// The order is the bearer key variable, then the saved key if nothing points to AWS credentials,
// then the AWS chain. Takes both the completed and the saved settings because a profile from
// AWS_PROFILE appears only in the former.
Result<Auth> resolve_bedrock(Source& source, ProviderId p, ProviderSettings s, const ProviderSettings& saved) {
  if (!s.region || s.region->empty()) return unexpected(failure("Region is required for Amazon Bedrock"));
  auto env = key_from_environment(source, {"AWS_BEARER_TOKEN_BEDROCK"});
  if (!env) return unexpected(env.error());
  if (*env) return bearer_header(std::move(s), std::move((*env)->key));
  auto configured = aws_configured(source, s.profile);
  if (!configured) return unexpected(configured.error());
  std::optional<Error> no_store;
  // Any AWS setting outranks the saved key, and the credential store is then not read at all.
  if (!*configured) {
    auto key = read_saved_key(source, p);
    // Without a store there is no saved key; the AWS chain may still answer.
    if (!key && store_not_running_failure(key.error())) {
      no_store = without_store(key.error(), {"AWS_BEARER_TOKEN_BEDROCK"});
    } else if (!key) {
      return unexpected(key.error());
    } else if (*key) {
      return bearer_header(std::move(s), std::move(**key));
    }
  }
  if (auto ok = check_aws_environment(source, saved.profile.has_value()); !ok) return unexpected(ok.error());
  std::optional<std::string_view> profile;
  // Only a saved profile is passed on explicitly. One that came from AWS_PROFILE is in s but not
  // here, so the chain is called without a profile.
  if (saved.profile) profile = *saved.profile;
  auto chain = source.aws_chain(profile);
  // If the store was not running and the chain found nothing either, the store's error is
  // returned, since it names the variable that would supply the key.
  if (!chain) return unexpected(no_store ? *no_store : chain.error());
  scrub::register_secret(chain->secret_access_key.view());
  if (chain->session_token) scrub::register_secret(chain->session_token->view());
  // Copied first because the next line moves the settings, and the region with them, before the
  // credential is built.
  std::string region = *s.region;
  return Auth{std::move(s), AwsCredential{std::move(*chain), std::move(region)}};
}

}  // namespace

bool valid_key_text(std::string_view key) {
  if (key.empty() || key.size() > 4096) return false;
  // The range leaves out the space (0x20), control characters and DEL (0x7F), so a key can hold no
  // line break that would split a header. Reading as unsigned char makes bytes above 127 compare
  // as large values.
  for (unsigned char c : key) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// Completes the saved settings from the environment. A saved value wins over a variable, and among
// variables the one filled in first wins. Validation comes after the merge, so values from the
// environment meet the same rules as saved ones.
Result<ProviderSettings> effective_settings(Source& source, ProviderId p, const ProviderSettings& saved) {
  std::vector<std::string_view> names;
  if (is(p, "vertex")) names = {"GOOGLE_CLOUD_PROJECT", "GOOGLE_CLOUD_LOCATION"};
  if (is(p, "bedrock")) names = {"AWS_REGION", "AWS_DEFAULT_REGION", "AWS_PROFILE"};
  if (is(p, "azure")) names = {"AZURE_OPENAI_ENDPOINT"};
  if (is(p, "cloudflare")) names = {"CLOUDFLARE_ACCOUNT_ID"};
  if (is(p, "ollama")) names = {"OLLAMA_HOST"};
  // The variables are all read before any setting changes, so one failed lookup ends the call with
  // nothing half merged.
  std::map<std::string_view, std::string> set;
  for (std::string_view name : names) {
    auto v = variable(source, name);
    if (!v) return unexpected(v.error());
    if (*v) set[name] = **v;
  }
  const auto var = [&](std::string_view name) -> std::optional<std::string> {
    auto it = set.find(name);
    return it == set.end() ? std::nullopt : std::optional(it->second);
  };
  const auto fill = [](std::optional<std::string>& field, std::optional<std::string> value) {
    // Only an absent field is filled; a saved empty string counts as present and stays.
    if (!field && value) field = std::move(value);
  };
  ProviderSettings s = saved;
  // The profile's region is looked up only when neither the settings nor the variables give one.
  // Being assigned before the fills below, it would otherwise hide AWS_REGION.
  if (is(p, "bedrock") && !s.region && !var("AWS_REGION") && !var("AWS_DEFAULT_REGION")) {
    // The profile follows the same precedence as elsewhere: saved, then AWS_PROFILE, then
    // "default".
    const std::string profile = s.profile ? *s.profile : var("AWS_PROFILE").value_or("default");
    s.region = source.aws_region(profile);
  }
  if (is(p, "vertex")) {
    fill(s.project, var("GOOGLE_CLOUD_PROJECT"));
    fill(s.location, var("GOOGLE_CLOUD_LOCATION"));
    // Must stay after the variable, because the first value to fill the field is kept.
    fill(s.location, std::string("global"));
  } else if (is(p, "bedrock")) {
    // With AWS_REGION "us-east-1" and AWS_DEFAULT_REGION "eu-west-1" this sets "us-east-1", and
    // the next line finds the field taken.
    fill(s.region, var("AWS_REGION"));
    fill(s.region, var("AWS_DEFAULT_REGION"));
    fill(s.profile, var("AWS_PROFILE"));
  } else if (is(p, "azure")) {
    fill(s.endpoint, var("AZURE_OPENAI_ENDPOINT"));
  } else if (is(p, "cloudflare")) {
    fill(s.account_id, var("CLOUDFLARE_ACCOUNT_ID"));
  } else if (is(p, "ollama") && !s.base_url && var("OLLAMA_HOST")) {
    auto converted = provider::ollama_host(*var("OLLAMA_HOST"));
    if (auto* errors = std::get_if<provider::SettingsErrors>(&converted)) {
      return unexpected(failure(joined(*errors, "; ")));
    }
    s.base_url = std::get<std::string>(converted);
  }
  if (auto errors = ProviderSettings::validate(s, p); !errors.empty()) return unexpected(failure(joined(errors, "; ")));
  if (s.base_url) s.base_url = provider::normalize_url(*s.base_url);
  if (s.endpoint) {
    s.endpoint = provider::normalize_url(*s.endpoint);
    if (is(p, "azure")) {
      // Azure endpoints are kept without the API path: "/openai/v1" is 10 characters and "/openai"
      // is 7, so both spellings end up as the same base.
      if (s.endpoint->ends_with("/openai/v1")) {
        s.endpoint->resize(s.endpoint->size() - 10);
      } else if (s.endpoint->ends_with("/openai")) {
        s.endpoint->resize(s.endpoint->size() - 7);
      }
    }
  }
  if (s.account_id) s.account_id = sys::ascii_lower(*s.account_id);
  return s;
}

// Chooses the credential for one request. Providers with special rules leave early; the rest try
// the environment, then the credential store, then going without a key where that is allowed.
Result<Auth> resolve_with_settings(Source& source, ProviderId p, const ProviderSettings& saved) {
  auto effective = effective_settings(source, p, saved);
  if (!effective) return unexpected(effective.error());
  ProviderSettings s = std::move(*effective);
  // Returns before any endpoint check or key lookup, since an on-device model needs neither.
  if (is(p, "apple_foundation_models")) return Auth{std::move(s), NoCredential{}};
  // Vertex branches off before the endpoint check because which endpoint it needs depends on the
  // credential found.
  if (is(p, "vertex")) return resolve_vertex(source, p, std::move(s));
  if (auto ok = check_endpoints(p, s, false); !ok) return unexpected(ok.error());
  if (is(p, "bedrock")) return resolve_bedrock(source, p, std::move(s), saved);
  const bool ollama = is(p, "ollama");
  // Ollama is settled before keys are searched, so a server that needs no key is never sent one
  // that happens to be set. LM Studio and custom servers do get a key if one is found, and reach
  // the no-key answer only below.
  if (ollama) {
    auto no_key = needs_no_key(p, s);
    if (!no_key) return unexpected(no_key.error());
    if (*no_key) return Auth{std::move(s), NoCredential{}};
  }
  auto env = key_from_environment(source, provider::entry(p).env_vars);
  if (!env) return unexpected(env.error());
  if (*env) return styled_header(p, std::move(s), std::move((*env)->key));
  auto key = read_saved_key(source, p);
  if (key && *key) return styled_header(p, std::move(s), std::move(**key));
  // A store that runs but fails is an error even for a provider that needs no key; only a store
  // that is not running is passed over.
  if (!key && !store_not_running_failure(key.error())) return unexpected(key.error());
  // No saved key, or no store to hold one: a provider that needs no key
  // goes on without.
  auto no_key = needs_no_key(p, s);
  if (!no_key) return unexpected(no_key.error());
  if (*no_key) return Auth{std::move(s), NoCredential{}};
  // Here the provider does need a key. An error left in the result can only be the missing store,
  // so the message names the variables to set instead.
  if (!key) return unexpected(without_store(key.error(), provider::entry(p).env_vars));
  return unexpected(failure("No credentials configured for " + std::string(provider::entry(p).name)));
}

Result<Auth> resolve_with_settings_bounded(Source& native, ProviderId p, const ProviderSettings& saved,
                                           Duration budget, const std::atomic<bool>& stop) {
  // Lookups go through the wrapper, so the stop flag and the budget are handed to it as well as
  // being checked here before and after.
  BoundedSource bounded(native, stop, budget);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  if (stop.load()) return unexpected(failure(std::string(kStopped)));
  // A budget of zero puts the deadline at a moment already reached, so the call times out before
  // the first lookup.
  if (std::chrono::steady_clock::now() >= deadline) return unexpected(timeout_failure());
  auto got = resolve_with_settings(bounded, p, saved);
  // Dropping the Auth wipes its secrets.
  if (stop.load()) return unexpected(failure(std::string(kStopped)));
  // A credential that arrives late is discarded, not returned. The stop flag is tested first, so a
  // call both stopped and late is reported as stopped.
  if (std::chrono::steady_clock::now() >= deadline) return unexpected(timeout_failure());
  return got;
}

// Describes what resolving would find, without returning a secret. With check set, the credential
// store is read; without it, the saved_key setting is taken at its word and the text says so.
CredentialStatus status(Source& native, ProviderId p, const ProviderSettings& saved, bool check) {
  const auto ready = [](std::string source) { return CredentialStatus{std::move(source), {}, true}; };
  const auto not_ready = [](const Error& e) { return CredentialStatus{"Not configured", {e.message()}, false}; };
  const auto not_ready_text = [](std::string text) { return CredentialStatus{"Not configured", {std::move(text)}, false}; };
  if (is(p, "apple_foundation_models")) {
    const auto errors = ProviderSettings::validate(saved, p);
    std::string missing = !errors.empty() ? joined(errors, " ")
                          : check ? "This build does not include Apple Foundation Models. Use a build made with the "
                                    "macOS 26 or newer SDK."
                                  : "Test Apple Intelligence to check on-device model availability.";
    // The ready flag is false in every case here; only the explanation changes, with invalid
    // settings reported ahead of the other two messages.
    return CredentialStatus{"On-device model", {std::move(missing)}, false};
  }
  auto effective = effective_settings(native, p, saved);
  if (!effective) return not_ready(effective.error());
  const ProviderSettings& s = *effective;
  // Becomes true only for Vertex without Google credentials, which moves the endpoint check below
  // to the express address.
  bool key_route = false;
  if (is(p, "vertex")) {
    auto described = google_source(native);
    if (!described) return not_ready(described.error());
    if (*described) {
      if (auto ok = check_endpoints(p, s, false); !ok) return not_ready(ok.error());
      return ready(**described);
    }
    if (model_of(p, s).starts_with("claude-")) return not_ready_text(std::string(kClaudeOnVertex));
    key_route = true;
  }
  if (auto ok = check_endpoints(p, s, key_route); !ok) return not_ready(ok.error());
  // Vertex and Bedrock replace the catalogue's list so that the names match those their own
  // resolvers read.
  std::vector<std::string_view> variables = provider::entry(p).env_vars;
  if (is(p, "vertex")) variables = {"GOOGLE_CLOUD_API_KEY"};
  if (is(p, "bedrock")) variables = {"AWS_BEARER_TOKEN_BEDROCK"};
  if (is(p, "ollama")) {
    auto no_key = needs_no_key(p, s);
    if (!no_key) return not_ready(no_key.error());
    if (*no_key) return ready("No API key required");
  }
  auto env = key_from_environment(native, variables);
  if (!env) return not_ready(env.error());
  // The answer is the variable's name; the key itself is dropped with env.
  if (*env) return ready((*env)->variable);
  const auto chain_status = [&]() {
    std::optional<std::string_view> profile;
    if (saved.profile) profile = *saved.profile;
    auto found = aws::bedrock_chain(profile);
    if (auto* m = std::get_if<std::string>(&found)) return not_ready_text(*m);
    return ready(std::get<aws::Found>(found).description);
  };
  if (is(p, "bedrock")) {
    auto configured = aws_configured(native, saved.profile);
    if (!configured) return not_ready(configured.error());
    // As in resolving, AWS settings are considered before the saved key, so the store is not read
    // when they are present.
    if (*configured) {
      if (auto ok = check_aws_environment(native, saved.profile.has_value()); !ok) return not_ready(ok.error());
      return chain_status();
    }
  }
  if (check) {
    auto key = read_saved_key(native, p);
    // Without a store there is no saved key: a provider that needs none is
    // ready, Bedrock may still find AWS credentials, any other says which
    // variable would give the key.
    const bool no_store = !key && store_not_running_failure(key.error());
    if (no_store && !is(p, "bedrock")) {
      auto no_key = needs_no_key(p, s);
      if (no_key && *no_key) return ready("No API key required");
      return not_ready(without_store(key.error(), variables));
    }
    // A store that runs but fails ends the check, for Bedrock too.
    if (!key && !no_store) return not_ready(key.error());
    if (key && *key) return ready("OS credential store");
  } else if (s.saved_key) {
    return ready("Saved API key (not checked)");
  }
  // Bedrock's last resort: no AWS settings and no usable saved key, yet the chain may still find
  // credentials elsewhere.
  if (is(p, "bedrock")) return chain_status();
  auto no_key = needs_no_key(p, s);
  if (!no_key) return not_ready(no_key.error());
  if (*no_key) return ready("No API key required");
  return not_ready_text("No credentials configured for " + std::string(provider::entry(p).name));
}

// Validates before saving, so text that breaks the key rule never enters the credential store. The
// account name comes from the catalogue, the same one read_saved_key uses.
Result<Done> store_key(Source& native, ProviderId p, sys::SecretBuffer key) {
  if (is(p, "apple_foundation_models")) return unexpected(failure(std::string(kAppleKey)));
  if (!valid_key_text(key.view())) return unexpected(failure(key_rule("API key")));
  auto saved = native.save_key(provider::entry(p).key_account, key.view());
  // Released before the outcome is looked at, so the key does not linger when saving fails.
  key.release();
  if (!saved) return saved;
  // The hint is set only after a successful save. An error from this call therefore comes when the
  // key is already stored.
  return native.saved_hint(p, true);
}

Result<Done> remove_key(Source& native, ProviderId p) {
  if (is(p, "apple_foundation_models")) return unexpected(failure(std::string(kAppleKey)));
  auto removed = native.delete_key(provider::entry(p).key_account);
  // If the deletion fails, the hint is left as it was, since the key may still be there.
  if (!removed) return removed;
  return native.saved_hint(p, false);
}

}  // namespace rudivedava::assistant::credentials
