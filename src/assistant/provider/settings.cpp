/*
 * Checks one provider's settings, turns them into request URLs and words the notes about a
 * connection. ProviderSettings::validate gathers errors through small character and host
 * predicates, and check_url relies on parse_endpoint for the URL fields. endpoints runs validate
 * first and then joins setting values into URLs without testing their form again, so a new setting
 * used there needs its check in validate. The kTextFields table ties setting names to members for
 * both validate and to_json. Nothing here keeps mutable state between calls.
 */
#include "assistant/provider/settings.hpp"

#include <array>

#include "aws/sign.hpp"
#include "media/url.hpp"

namespace rudivedava::assistant::provider {

namespace {

using Field = std::optional<std::string> ProviderSettings::*;

// Pairs a setting's name with a pointer to its member, so one loop can read each text setting as
// s.*n.field.
struct Named {
  std::string_view name;
  Field field;
};

// The name serves both as the JSON key and as the field of a SettingsError, so it must match what
// field_label knows. The size must equal the number of rows: a spare row would hold a null member
// pointer, which the loops would dereference.
constexpr std::array<Named, 9> kTextFields{{
    {"model", &ProviderSettings::model},
    {"base_url", &ProviderSettings::base_url},
    {"account_id", &ProviderSettings::account_id},
    {"gateway_id", &ProviderSettings::gateway_id},
    {"region", &ProviderSettings::region},
    {"profile", &ProviderSettings::profile},
    {"project", &ProviderSettings::project},
    {"location", &ProviderSettings::location},
    {"endpoint", &ProviderSettings::endpoint},
}};

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// True for empty text, so callers that need at least one character test the length themselves.
bool all_of(std::string_view s, bool (*ok)(char)) {
  for (char c : s) {
    if (!ok(c)) return false;
  }
  return true;
}
bool slug(char c) { return lower(c) || digit(c) || c == '-'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

// Providers whose URL cannot be overridden; check_url refuses a base_url or endpoint for them
// before it even parses the value.
bool fixed_endpoint(ProviderId p) {
  static constexpr std::string_view fixed[] = {"openai",  "anthropic", "gemini",      "openrouter", "groq",
                                               "deepseek", "mistral",  "xai",         "together",   "fireworks",
                                               "cerebras", "huggingface", "perplexity", "apple_foundation_models"};
  for (std::string_view id : fixed) {
    if (p.id() == id) return true;
  }
  return false;
}

bool local_provider(ProviderId p) { return is(p, "ollama") || is(p, "lmstudio") || is(p, "custom"); }

// Requires at least one character and a dot before the domain. With the domain openai.azure.com,
// "res.openai.azure.com" passes, while "openai.azure.com" and "xopenai.azure.com" do not.
bool host_under(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// Compares with lowercase literals and so expects the lowercased host that parse_endpoint returns.
// Providers without a rule of their own accept any host here.
bool official_host(ProviderId p, std::string_view host) {
  if (is(p, "moonshot")) return host == "api.moonshot.ai" || host == "api.moonshot.cn";
  if (is(p, "dashscope")) {
    if (!host_under(host, "aliyuncs.com")) return false;
    const std::string_view first = host.substr(0, host.find('.'));
    if (first == "dashscope") return true;
    // The prefix "dashscope-" is 10 characters long, so a size above 10 means that something
    // follows it: "dashscope-intl" leaves "intl", which passes, while a bare "dashscope-" fails.
    return first.starts_with("dashscope-") && first.size() > 10 &&
           all_of(first.substr(10), [](char c) { return lower(c) || digit(c); });
  }
  if (is(p, "azure")) {
    return host_under(host, "openai.azure.com") || host_under(host, "cognitiveservices.azure.com") ||
           host_under(host, "services.ai.azure.com");
  }
  return true;
}

// Adds at most one error per call, since each failed step returns before the next. The order
// matters: the scheme and host tests need a parsed endpoint.
void check_url(SettingsErrors& errors, std::string_view field, const std::string& value, ProviderId p) {
  const auto& s = entry(p);
  // A provider takes a URL setting only if its catalogue entry lists that setting by name.
  bool listed = false;
  for (std::string_view name : s.settings) listed = listed || name == field;
  if (fixed_endpoint(p) || !listed) {
    errors.push_back(SettingsError::make(field, "This provider uses its fixed endpoint."));
    return;
  }
  auto parsed = parse_endpoint(value);
  if (auto* e = std::get_if<SettingsError>(&parsed)) {
    // parse_endpoint labels its errors as "Base URL: ...". The text after the first ": " is kept
    // and given to make again, so an error on endpoint reads "Endpoint: ..." and does not carry
    // two labels.
    const auto colon = e->message.find(": ");
    errors.push_back(SettingsError::make(field, colon == std::string::npos ? e->message : e->message.substr(colon + 2)));
    return;
  }
  const ParsedEndpoint& ep = std::get<ParsedEndpoint>(parsed);
  const bool scheme_ok =
      ep.scheme == "https" || (local_provider(p) && ep.scheme == "http" && (ep.loopback || ep.private_network));
  if (!scheme_ok) {
    errors.push_back(
        SettingsError::make(field, "Use HTTPS, or HTTP to a loopback or private address for a local provider."));
    return;
  }
  if (!official_host(p, ep.host)) {
    errors.push_back(SettingsError::make(field, "Choose an official host for this provider."));
    return;
  }
  if (is(p, "azure")) {
    // The dereference relies on parse_endpoint having succeeded above, because that already
    // required split_uri to accept this same value. The path is a view into value.
    std::string_view path = split_uri(value)->path;
    while (path.ends_with('/')) path.remove_suffix(1);
    if (!path.empty() && path != "/openai" && path != "/openai/v1")
      errors.push_back(SettingsError::make("endpoint", "Use the endpoint origin, optionally ending in /openai or /openai/v1."));
  }
}

// Accepts the three fixed words or the shape letters, dash, letters, digits. "us-central1" splits
// into "us", "central" and "1"; "us-central" fails for want of digits, and "us-central1-a" fails
// because "1-a" is not all digits.
bool valid_location(std::string_view l) {
  if (l == "global" || l == "us" || l == "eu") return true;
  const auto dash = l.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  if (!all_of(l.substr(0, dash), lower)) return false;
  std::string_view rest = l.substr(dash + 1);
  std::size_t letters = 0;
  while (letters < rest.size() && lower(rest[letters])) ++letters;
  const std::string_view digits = rest.substr(letters);
  return letters > 0 && !digits.empty() && all_of(digits, digit);
}

bool valid_profile(std::string_view p) {
  if (p.empty() || p.size() > 128) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    // Square brackets delimit section names in AWS configuration files, so a profile name may not
    // contain them.
    if (c < 0x20 || c == 0x7F || c == '[' || c == ']') return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < p.size()) {
      const auto n = static_cast<unsigned char>(p[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return false;
    }
  }
  return true;
}

// An endpoint wins over a base_url, and the catalogue URL is the fallback. The result refers
// either to s or to storage, so both must outlive its use.
const std::string& settings_url(const ProviderSettings& s, ProviderId p, std::string& storage) {
  if (s.endpoint) return *s.endpoint;
  if (s.base_url) return *s.base_url;
  storage = std::string(entry(p).base_url);
  return storage;
}

std::optional<std::string> host_of(const std::string& url) {
  auto parsed = parse_endpoint(url);
  if (auto* ep = std::get_if<ParsedEndpoint>(&parsed)) return ep->host;
  return std::nullopt;
}

json::Value text_or_null(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

std::string_view effort_word(Effort e) {
  switch (e) {
    case Effort::low: return "low";
    case Effort::medium: return "medium";
    case Effort::high: return "high";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; vision_word ends
  // the same way with "auto".
  return "medium";
}

std::string_view vision_word(VisionSetting v) {
  switch (v) {
    case VisionSetting::automatic: return "auto";
    case VisionSetting::on: return "on";
    case VisionSetting::off: return "off";
  }
  return "auto";
}

// Works in three stages: rules for the on-device provider, a credential check over the text
// settings, then the form of each setting. The last stage is skipped if the earlier ones found
// anything. Unset optionals pass, because whether a setting is required is decided in endpoints.
SettingsErrors ProviderSettings::validate(const ProviderSettings& s, ProviderId p) {
  SettingsErrors errors;
  if (is(p, "apple_foundation_models")) {
    if (s.model && *s.model != entry(p).default_model)
      errors.push_back(SettingsError::make("model", "Apple Intelligence uses the on-device system model."));
    for (const Named& n : kTextFields) {
      // The model was compared with the default just above, and both URL settings are refused
      // later by check_url as belonging to a fixed endpoint.
      if (n.name == "model" || n.name == "base_url" || n.name == "endpoint") continue;
      if (s.*n.field) errors.push_back(SettingsError::make(n.name, "Apple Intelligence does not use cloud configuration."));
    }
    if (s.effort) errors.push_back(SettingsError::make("effort", "Apple Intelligence does not expose reasoning effort."));
    if (s.vision == VisionSetting::on)
      errors.push_back(SettingsError::make("vision", "Apple Intelligence supports text only; choose Auto or Off."));
    if (s.saved_key) errors.push_back(SettingsError::make("saved_key", "Apple Intelligence does not use an API key."));
  }
  for (const Named& n : kTextFields) {
    const auto& v = s.*n.field;
    // A value that redact_url would change is taken to carry credentials. This covers all nine
    // text settings, not just the two URLs.
    if (v && media::redact_url(*v) != *v)
      errors.push_back(SettingsError::make(n.name, "Remove credentials from the URL. Store API keys in the credential form."));
  }
  // Stopping here keeps a setting with credentials from also being reported by its own form check
  // below.
  if (!errors.empty()) return errors;

  if (s.model) {
    if (auto e = validate_model(*s.model)) errors.push_back(*e);
  }
  if (s.base_url) check_url(errors, "base_url", *s.base_url, p);
  if (s.endpoint) check_url(errors, "endpoint", *s.endpoint, p);
  if (s.account_id && !(s.account_id->size() == 32 && all_of(*s.account_id, hex)))
    errors.push_back(SettingsError::make("account_id", "Enter the 32 hexadecimal characters of your Cloudflare account ID."));
  if (s.gateway_id && !(!s.gateway_id->empty() && s.gateway_id->size() <= 64 && all_of(*s.gateway_id, slug)))
    errors.push_back(SettingsError::make("gateway_id", "Use 1 to 64 lowercase letters, digits or hyphens."));
  if (s.region && !(s.region->size() >= 2 && s.region->size() <= 32 && all_of(*s.region, slug)))
    errors.push_back(SettingsError::make("region", "Use 2 to 32 lowercase letters, digits or hyphens."));
  if (s.profile && !valid_profile(*s.profile))
    errors.push_back(SettingsError::make(
        "profile", "Use a profile name of 1 to 128 characters without brackets or control characters."));
  if (s.project) {
    const std::string& pr = *s.project;
    // The length test comes first, so front and back are not called on an empty string. "my-app-1"
    // passes; "my-app-" fails on its last character and "1-my-app" on its first.
    const bool ok = pr.size() >= 6 && pr.size() <= 30 && all_of(pr, slug) && lower(pr.front()) &&
                    (lower(pr.back()) || digit(pr.back()));
    if (!ok)
      errors.push_back(SettingsError::make("project",
                                           "Use a Google Cloud project ID of 6 to 30 lowercase letters, digits or "
                                           "hyphens, starting with a letter and ending with a letter or digit."));
  }
  if (s.location && !valid_location(*s.location))
    errors.push_back(SettingsError::make("location", "Use global, us, eu or a region such as us-central1."));
  return errors;
}

// Returns advice that does not block the settings. A URL that cannot be parsed gives no note here,
// since reporting it is the task of validate.
std::vector<std::string> ProviderSettings::connection_notes(const ProviderSettings& s, ProviderId p) {
  std::vector<std::string> notes;
  std::string storage;
  auto parsed = parse_endpoint(settings_url(s, p, storage));
  if (auto* ep = std::get_if<ParsedEndpoint>(&parsed); ep != nullptr && ep->scheme == "http")
    notes.push_back("Unencrypted connection to " + ep->host);
  if (is(p, "vertex")) {
    const std::string model = s.model ? *s.model : std::string(entry(p).default_model);
    // Uses the same "global" default as endpoints, so the note describes the location that a
    // request would use.
    const std::string location = s.location.value_or("global");
    if (model.starts_with("claude-") && location != "us" && location != "eu" && location != "global")
      notes.emplace_back("Claude on Vertex AI may need the global, us or eu location.");
  }
  return notes;
}

// Gives a note only when a key is stored and the edited host can be read. Hosts are compared, not
// whole URLs, so a change of path alone stays silent.
std::optional<std::string> ProviderSettings::changed_host_note(const ProviderSettings& edited, ProviderId p,
                                                               const ProviderSettings& stored) {
  if (!stored.saved_key) return std::nullopt;
  // Each settings_url call gets its own storage, because it may return a reference into it.
  std::string a, b;
  const auto edited_host = host_of(settings_url(edited, p, a));
  if (!edited_host) return std::nullopt;
  const auto stored_host = host_of(settings_url(stored, p, b));
  // Compares optionals: a stored URL that yields no host counts as different from the edited one,
  // so the note is still shown.
  if (stored_host == edited_host) return std::nullopt;
  return "Your saved key will be sent to " + *edited_host + ".";
}

// Nine keys come from the table and three are written by hand. saved_key is a plain boolean and so
// is not null.
json::Value ProviderSettings::to_json() const {
  json::Value out = json::Value::object();
  for (const Named& n : kTextFields) out[std::string(n.name)] = text_or_null(this->*n.field);
  out["effort"] = effort ? json::Value(std::string(effort_word(*effort))) : json::Value();
  out["vision"] = vision ? json::Value(std::string(vision_word(*vision))) : json::Value();
  out["saved_key"] = saved_key;
  return out;
}

std::string hosts::bedrock(std::string_view region) { return "bedrock-runtime." + std::string(region) + ".amazonaws.com"; }

// The model argument is checked separately because it need not equal s.model, and it becomes part
// of some URLs. Callers must handle an empty primary: Vertex AI without a project fills only
// express.
std::variant<Endpoints, SettingsErrors> endpoints(ProviderId p, const ProviderSettings& s, std::string_view model) {
  if (auto errors = ProviderSettings::validate(s, p); !errors.empty()) return errors;
  if (auto e = validate_model(model)) return SettingsErrors{*e};
  auto fail = [](std::string_view field, std::string_view text) { return SettingsErrors{SettingsError::make(field, text)}; };
  // The local name hides the function entry, hence the qualified call.
  const ProviderEntry& entry = provider::entry(p);
  Endpoints out;
  if (is(p, "vertex")) {
    const std::string location = s.location.value_or("global");
    // Three host forms: "global" gives aiplatform.googleapis.com, "eu" gives
    // aiplatform.eu.rep.googleapis.com, and "us-central1" gives
    // us-central1-aiplatform.googleapis.com.
    std::string host = location == "global"            ? std::string(hosts::vertex)
                       : location == "us" || location == "eu" ? "aiplatform." + location + ".rep.googleapis.com"
                                                              : location + "-" + std::string(hosts::vertex);
    const bool claude = protocol_for(p, model) == WireProtocol::messages;
    std::string encoded = aws::uri_encode(model, true);
    // Puts a literal "@" back where encoding produced "%40", so "name%40001" becomes "name@001".
    // The loop ends because each replacement removes one match and adds none.
    for (std::size_t at; (at = encoded.find("%40")) != std::string::npos;) encoded.replace(at, 3, "@");
    // With a project, Claude models get primary alone and other models get both forms. Without
    // one, Claude fails and other models keep express, whose URL names neither project nor
    // location.
    if (s.project) {
      out.primary = Endpoint{"https://" + host + "/v1/projects/" + *s.project + "/locations/" + location +
                                 "/publishers/" + (claude ? "anthropic" : "google") + "/models/" + encoded + ":" +
                                 (claude ? "rawPredict" : "generateContent"),
                             claude ? WireProtocol::messages : WireProtocol::generate};
    } else if (claude) {
      return fail("project", "Enter your Google Cloud project ID to use Claude with ADC.");
    }
    if (!claude)
      out.express = Endpoint{"https://" + std::string(hosts::vertex) + "/v1/publishers/google/models/" + encoded +
                                 ":generateContent",
                             WireProtocol::generate};
    return out;
  }
  if (is(p, "bedrock")) {
    if (!s.region) return fail("region", "Choose an AWS region in settings, the environment or your AWS profile.");
    out.primary = Endpoint{"https://" + hosts::bedrock(*s.region) + "/model/" + aws::uri_encode(model, true) + "/converse",
                           entry.protocol};
    return out;
  }
  if (is(p, "azure")) {
    if (!s.endpoint) return fail("endpoint", "Enter your Azure OpenAI endpoint.");
    // normalize_url drops trailing slashes first, so the suffix tests also match "/openai/v1/".
    // The three path forms that validate permits (none, /openai and /openai/v1) thus all end in
    // the same /openai/v1/responses URL.
    std::string base = normalize_url(*s.endpoint);
    if (base.ends_with("/openai/v1"))
      base.resize(base.size() - 10);
    else if (base.ends_with("/openai"))
      base.resize(base.size() - 7);
    out.primary = Endpoint{base + "/openai/v1/responses", entry.protocol};
    return out;
  }
  if (is(p, "cloudflare")) {
    if (!s.account_id) return fail("account_id", "Enter your Cloudflare account ID.");
    out.primary = Endpoint{"https://" + std::string(hosts::cloudflare) + "/client/v4/accounts/" + *s.account_id +
                               "/ai/v1/chat/completions",
                           entry.protocol};
    return out;
  }
  if (is(p, "apple_foundation_models")) {
    if (model != "on-device") return fail("model", "Apple Intelligence uses the on-device system model.");
    out.primary = Endpoint{std::string(hosts::on_device) + "/chat/completions", entry.protocol};
    return out;
  }
  std::string base = s.base_url ? *s.base_url : std::string(entry.base_url);
  while (base.ends_with('/')) base.pop_back();
  // Happens for custom without a base_url, as its catalogue URL is empty.
  if (base.empty()) return fail("base_url", "Enter the provider's base URL.");
  switch (entry.protocol) {
    case WireProtocol::chat: base += "/chat/completions"; break;
    case WireProtocol::responses: base += "/responses"; break;
    case WireProtocol::messages: base += "/messages"; break;
    default: base += "/models/" + aws::uri_encode(model, true) + ":generateContent"; break;
  }
  out.primary = Endpoint{std::move(base), entry.protocol};
  return out;
}

}  // namespace rudivedava::assistant::provider
