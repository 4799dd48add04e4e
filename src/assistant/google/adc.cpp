/*
 * Locates Google's application-default credentials file and turns its bytes into a checked record.
 * The path search only reads variables and builds a path; opening the file is left to the caller,
 * who passes the content to the parser. Parsing goes from size to JSON shape to the rules of the
 * credential type, and stops at the first failure with a message that quotes no secret from the
 * file.
 */
#include "assistant/google/adc.hpp"

#include "json/json.hpp"

namespace rudivedava::assistant::google {

namespace {

constexpr std::string_view kInvalid = "Google ADC file is not valid credential JSON";

// Adds a slash only where the base lacks one: "/a" and "/a/" both give "/a/gcloud" for "gcloud".
std::string join(std::string base, std::string_view rest) {
  if (!base.ends_with('/')) base += '/';
  base += rest;
  return base;
}

bool printable(std::string_view s) {
  for (char c : s) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// Overwrites every string of a parsed document before it is freed.
void wipe(json::Value& v) {
  if (v.is_string()) {
    auto& s = v.get_ref<std::string&>();
    // Capacity rather than size, so bytes left beyond the current length are overwritten too.
    sys::zero(s.data(), s.capacity());
  } else if (v.is_structured()) {
    for (auto& child : v) wipe(child);
  }
}

// Its destructor makes the wipe happen on every return from the parser, early errors included.
struct Wiped {
  json::Value value;
  ~Wiped() { wipe(value); }
};

}  // namespace

std::variant<std::optional<AdcPath>, std::string> adc_path(const EnvLookup& environment) {
  struct Rule {
    const char* variable;
    const char* suffix;  // nullptr: the value itself
  };
  // Order is precedence: the first variable with a non-empty value decides, and later ones are not
  // looked up.
  static constexpr Rule rules[] = {
      {"GOOGLE_APPLICATION_CREDENTIALS", nullptr},
      {"CLOUDSDK_CONFIG", "application_default_credentials.json"},
      {"XDG_CONFIG_HOME", "gcloud/application_default_credentials.json"},
      {"HOME", ".config/gcloud/application_default_credentials.json"},
  };
  for (const Rule& r : rules) {
    auto got = environment(r.variable);
    // An unreadable variable ends the search with its message instead of falling through to a
    // lower-ranked location.
    if (auto* e = std::get_if<std::string>(&got)) return *e;
    const auto& value = std::get<std::optional<std::string>>(got);
    if (!value || value->empty()) continue;
    if (r.suffix == nullptr) return std::optional<AdcPath>(AdcPath{*value, true});
    return std::optional<AdcPath>(AdcPath{join(*value, r.suffix), false});
  }
  return std::optional<AdcPath>();
}

std::variant<Adc, std::string> Adc::parse(std::string_view bytes) {
  // Checked before parsing, so an oversized input is never parsed; exactly 65,536 bytes still
  // passes.
  if (bytes.size() > kMaxAdcFile) return std::string("Google ADC file exceeds 64 KiB");
  Wiped doc;
  try {
    doc.value = json::parse(bytes);
  } catch (const Error&) {
    return std::string(kInvalid);
  }
  const json::Value& v = doc.value;
  if (!v.is_object()) return std::string(kInvalid);
  auto type = v.find("type");
  if (type == v.end() || !type->is_string()) return std::string(kInvalid);
  Adc adc;
  adc.type = type->get<std::string>();
  // Every other listed key is a text or null.
  auto text = [&](const char* key, std::optional<std::string>& out) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // Copies from a reference to the parsed string, because a temporary std::string would leave a
  // copy that the wipe never reaches.
  auto secret = [&](const char* key, std::optional<sys::SecretBuffer>& out) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out.emplace(it->get_ref<const std::string&>());
    return true;
  };
  if (!secret("client_id", adc.client_id) || !secret("client_secret", adc.client_secret) ||
      !secret("refresh_token", adc.refresh_token) || !secret("private_key", adc.private_key) ||
      !text("private_key_id", adc.private_key_id) || !text("client_email", adc.client_email) ||
      !text("token_uri", adc.token_uri) || !text("quota_project_id", adc.quota_project_id))
    return std::string(kInvalid);

  const std::string wrong_uri = "Google ADC token_uri must be " + std::string(kTokenEndpoint);
  if (adc.type == "service_account") {
    // An absent token_uri compares unequal to the endpoint, so a service account must name it; an
    // authorized user may leave it out.
    if (adc.token_uri != kTokenEndpoint) return wrong_uri;
    if (!adc.private_key || !adc.client_email || adc.client_email->empty() || adc.client_email->size() > 320 ||
        !printable(*adc.client_email))
      return std::string("Google service-account credentials need a private key and client email");
  } else if (adc.type == "authorized_user") {
    if (adc.token_uri && *adc.token_uri != kTokenEndpoint) return wrong_uri;
    auto filled = [](const std::optional<sys::SecretBuffer>& s) { return s && !s->empty(); };
    if (!filled(adc.client_id) || !filled(adc.client_secret) || !filled(adc.refresh_token))
      return std::string("Google authorized-user credentials need client_id, client_secret and refresh_token");
  } else {
    // Only these three type names are echoed; other text from the file is reported as "unknown".
    const bool known = adc.type == "external_account" || adc.type == "impersonated_service_account" ||
                       adc.type == "external_account_authorized_user";
    return "Google ADC type " + (known ? adc.type : std::string("unknown")) +
           " is unsupported; use a service-account key, `gcloud auth application-default login`, or a Vertex express "
           "API key.";
  }
  if (adc.quota_project_id) {
    const std::string& q = *adc.quota_project_id;
    // An absent or null project skips this check, but an empty string fails it. "my-project_1"
    // passes, "my project" does not.
    bool ok = !q.empty() && q.size() <= 128;
    for (char c : q) {
      ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_');
    }
    if (!ok) return std::string("Google ADC quota project is invalid");
  }
  return adc;
}

}  // namespace rudivedava::assistant::google
