/*
 * Checks whether a newer release is announced: an address is settled, its body fetched under a
 * size cap, and the JSON read into private records, from which select builds an Outcome for one
 * platform. Wrong types anywhere in the records refuse the whole list, while an unusable link,
 * date or download is only left out of the outcome. The requested and the automatic check share
 * fetch and then record the result in the settings directory. The automatic one first claims its
 * day under a lock, so that order of steps must stay.
 */
#include "updates/check.hpp"

#include <chrono>

#include "http/http.hpp"
#include "updates/members.hpp"

namespace rudivedava::updates {

namespace {

using Kind = UpdateError::Kind;

// The size cap is tested first, then the kind of transfer failure, then the error's category, so
// the most specific cause wins.
UpdateError from_http(const Error& e) {
  if (e.has(http::too_large_code)) return Kind::too_large;
  if (auto f = e.find<http::TransferFailure>()) {
    switch (f->kind) {
      case http::FailureKind::resolve:
      case http::FailureKind::network_unreachable: return Kind::offline;
      case http::FailureKind::timeout: return Kind::timeout;
      case http::FailureKind::redirect: return Kind::redirected;
      case http::FailureKind::protocol: return Kind::malformed;
      case http::FailureKind::connect:
      case http::FailureKind::other: return Kind::unreachable;
    }
  }
  // The client refuses an address before any transfer as a usage error.
  if (e.category() == Category::usage) return Kind::malformed;
  // An error that matches none of the tests above still needs a kind, and this is the general one.
  return Kind::unreachable;
}

using members::Malformed;
using members::opt_string;
using members::unsigned_number;
constexpr auto member = members::find;
constexpr auto plain_string = members::string_or_empty;

// Returns a reference into obj, or to one shared empty array when the key is missing, so callers
// can loop without a test. The reference must not outlive obj. An explicit null is not an array
// and is refused.
const json::Value& array_or_empty(const json::Value& obj, const char* key) {
  static const json::Value empty = json::Value::array();
  const json::Value* v = member(obj, key);
  if (!v) return empty;
  if (!v->is_array()) throw Malformed{};
  return *v;
}

// The optional fields keep missing apart from empty, which download_from relies on. os and arch
// are plain text, where a missing key reads as empty and so matches no real platform word.
struct Asset {
  std::optional<std::string> name, sha256, url;
  std::string os, arch;
  bool available = false;
  std::optional<std::uint64_t> size;
};

// Highlights stay raw JSON so that an entry of another type can be skipped later in select instead
// of refusing the list here.
struct Release {
  std::string version;
  std::optional<std::string> url, date, checksums_url;
  std::vector<json::Value> highlights;
  std::vector<Asset> assets;
};

// Checks types only; whether the values are usable is decided in download_from, and only for the
// asset chosen. A wrong type throws even in an asset for another platform.
Asset read_asset(const json::Value& v) {
  if (!v.is_object()) throw Malformed{};
  Asset a;
  a.name = opt_string(v, "name");
  a.os = plain_string(v, "os");
  a.arch = plain_string(v, "arch");
  if (const json::Value* av = member(v, "available")) {
    if (!av->is_boolean()) throw Malformed{};
    a.available = av->get<bool>();
  }
  a.sha256 = opt_string(v, "sha256");
  // A null size counts as not given, while a negative or fractional one throws Malformed.
  // "available" above is stricter: null is refused there.
  if (const json::Value* s = member(v, "size"); s && !s->is_null()) a.size = unsigned_number(*s);
  a.url = opt_string(v, "url");
  return a;
}

Release read_release(const json::Value& v) {
  if (!v.is_object()) throw Malformed{};
  Release r;
  r.version = plain_string(v, "version");
  r.url = opt_string(v, "url");
  r.date = opt_string(v, "date");
  for (const auto& h : array_or_empty(v, "highlights")) r.highlights.push_back(h);
  r.checksums_url = opt_string(v, "checksums_url");
  for (const auto& a : array_or_empty(v, "assets")) r.assets.push_back(read_asset(a));
  return r;
}

// The link is joined to the list's own address first, so a relative link is judged by the absolute
// address it leads to. A link that fails gives nothing rather than an error, which keeps the rest
// of the outcome.
std::optional<std::string> resolve(const Url& base, const std::optional<std::string>& link,
                                   std::optional<std::string_view> origin) {
  if (!link) return std::nullopt;
  auto joined = base.join(*link);
  if (!joined || !link_allowed(*joined, origin)) return std::nullopt;
  return joined;
}

// All or nothing: a download is given only with a checksum, a file name, an allowed address and a
// size above zero. Otherwise the release is still announced, without a download.
std::optional<Download> download_from(const Asset& a, const Url& base, std::optional<std::string_view> origin,
                                      const std::string& platform) {
  if (!a.sha256 || a.sha256->size() != 64) return std::nullopt;
  Download d;
  // Digits are stored in lower case, so "AB12" becomes "ab12" and later comparisons need only one
  // form.
  for (char c : *a.sha256) {
    char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return std::nullopt;
    d.sha256.push_back(l);
  }
  if (!a.name) return std::nullopt;
  d.name = sanitize(*a.name);
  // Blanks, controls and direction marks clean away to nothing: no file name.
  if (d.name.empty()) return std::nullopt;
  auto url = resolve(base, a.url, origin);
  if (!url) return std::nullopt;
  d.url = *url;
  if (!a.size || *a.size == 0) return std::nullopt;
  d.size = *a.size;
  d.platform = platform;
  return d;
}

enum class Word { os, arch };

// An unknown word is returned unchanged, so a new platform still gets a readable label. The result
// may view the argument, which must therefore outlive it.
std::string_view label(std::string_view word, Word kind) {
  if (kind == Word::os) {
    if (word == "macos") return "macOS";
    if (word == "linux") return "Linux";
    if (word == "windows") return "Windows";
  } else {
    if (word == "x86_64") return "x64";
    if (word == "aarch64") return "ARM64";
    if (word == "arm" || word == "armv7") return "ARMv7";
  }
  return word;
}

}  // namespace

Result<std::string, UpdateError> NativeFetcher::get(const Url& url) {
  http::Request request;
  request.url = url.text;
  request.headers = {{"Accept", "application/json"}, {"User-Agent", "rudivedava"}};
  request.timeout = std::chrono::seconds(10);
  request.connect_timeout = std::chrono::seconds(5);
  request.max_response_bytes = kManifestCap;
  // Both conditions are needed: https to this computer, or plain http to another host, keeps the
  // usual proxy handling.
  request.no_proxy = url.text.starts_with("http://") && url.loopback;
  http::Response response;
  try {
    response = http::send(request);
  } catch (const Error& e) {
    return unexpected(from_http(e));
  }
  if (response.status >= 300 && response.status <= 399) return unexpected(UpdateError(Kind::redirected));
  if (response.status != 200) {
    // Clamped before narrowing: 70000 becomes 65535, where a bare cast would wrap it to 4464.
    auto status = static_cast<std::uint16_t>(std::clamp<long>(response.status, 0, 65535));
    return unexpected(UpdateError::http(status));
  }
  return std::move(response.body);
}

// An empty override counts as none. The built-in address is dereferenced without a test, so
// kManifestUrl must stay parseable. An override must be https unless it points to this computer,
// and may carry no query or fragment.
Result<Url, UpdateError> manifest_url_from(std::optional<std::string_view> override_text) {
  if (!override_text || override_text->empty()) return *Url::parse(kManifestUrl);
  auto u = Url::parse(*override_text);
  if (!u || !(u->text.starts_with("https://") || u->loopback)) return unexpected(UpdateError(Kind::bad_url));
  if (u->path.find_first_of("?#") != std::string::npos) return unexpected(UpdateError(Kind::bad_url));
  return *u;
}

Result<Url, UpdateError> manifest_url() {
  auto v = env_text("RUDIVEDAVA_UPDATE_URL");
  return manifest_url_from(v ? std::optional<std::string_view>(*v) : std::nullopt);
}

// An unset, empty or refused override gives the same empty answer; the reason for a refusal comes
// from manifest_url.
std::optional<std::string> override_origin() {
  auto v = env_text("RUDIVEDAVA_UPDATE_URL");
  if (!v || v->empty()) return std::nullopt;
  auto u = manifest_url_from(*v);
  if (!u) return std::nullopt;
  return u->origin;
}

Result<std::unique_ptr<Fetcher>, UpdateError> native() { return std::unique_ptr<Fetcher>(new NativeFetcher()); }

std::string platform_label(std::string_view os, std::string_view arch) {
  return std::string(label(os, Word::os)) + " " + std::string(label(arch, Word::arch));
}

std::string host_platform() { return platform_label(kOsWord, kArchWord); }

// The schema number is judged before the releases, so a list of a newer layout is reported as
// unsupported rather than malformed.
Result<Outcome, UpdateError> select(std::string_view body, const Url& url,
                                    std::optional<std::string_view> origin, std::string_view os,
                                    std::string_view arch) {
  json::Value doc;
  try {
    // Generic reading: a key written twice keeps its last value.
    doc = json::Value::parse(body);
  } catch (const std::exception&) {
    return unexpected(UpdateError(Kind::malformed));
  }
  if (!doc.is_object()) return unexpected(UpdateError(Kind::malformed));
  const json::Value* schema = member(doc, "schema_version");
  if (!schema || !schema->is_number()) return unexpected(UpdateError(Kind::malformed));
  // Compared by integer kind, without conversion: 1.0 is a number but no integer, so it ends as
  // unsupported, while the string "1" was already refused as malformed.
  bool one = (schema->is_number_unsigned() && schema->get<std::uint64_t>() == 1) ||
             (schema->is_number_integer() && !schema->is_number_unsigned() && schema->get<std::int64_t>() == 1);
  if (!one) return unexpected(UpdateError(Kind::unsupported_schema));

  std::vector<Release> releases;
  std::optional<std::string> latest;
  try {
    for (const auto& r : array_or_empty(doc, "releases")) releases.push_back(read_release(r));
    latest = opt_string(doc, "latest");
  } catch (const Malformed&) {
    return unexpected(UpdateError(Kind::malformed));
  }

  // Only the caller's word is normalised; an asset in the list must say "armv7" to match below.
  if (arch == "arm") arch = "armv7";
  Outcome out;
  out.platform = platform_label(os, arch);
  // A list that announces nothing is a success: the outcome then holds just the platform.
  if (!latest) return out;

  // Points into releases, which must not change from here on. If a version is listed twice, the
  // first entry wins.
  const Release* chosen = nullptr;
  for (const auto& r : releases) {
    if (r.version == *latest) {
      chosen = &r;
      break;
    }
  }
  if (!chosen || !Version::parse(*latest)) return unexpected(UpdateError(Kind::malformed));

  out.latest = *latest;
  if (chosen->date && valid_date(*chosen->date)) out.date = chosen->date;
  // The limit of six counts kept lines: entries that are not text or clean away to nothing use up
  // no place.
  for (const auto& h : chosen->highlights) {
    if (out.highlights.size() == 6) break;
    if (!h.is_string()) continue;
    std::string clean = sanitize(h.get<std::string>());
    if (!clean.empty()) out.highlights.push_back(std::move(clean));
  }
  // The first available match settles it. If download_from refuses that asset, no later one is
  // tried.
  for (const auto& a : chosen->assets) {
    if (a.available && a.os == os && a.arch == arch) {
      out.download = download_from(a, url, origin, *out.platform);
      break;
    }
  }
  out.url = resolve(url, chosen->url, origin);
  out.checksums_url = resolve(url, chosen->checksums_url, origin);
  return out;
}

Result<Outcome, UpdateError> fetch(Fetcher& fetcher, const Url& url) {
  auto body = fetcher.get(url);
  if (!body) return unexpected(body.error());
  // Checked again here because a Fetcher is an interface, and another implementation need not
  // apply the cap itself.
  if (body->size() > kManifestCap) return unexpected(UpdateError(Kind::too_large));
  std::optional<std::string_view> origin;
  if (url.text != kManifestUrl) origin = url.origin;
  return select(*body, url, origin, kOsWord, kArchWord);
}

namespace {

CheckResult as_check_result(Result<Outcome, UpdateError>&& r) {
  if (r) return std::move(*r);
  return std::move(r.error());
}

// A failure to store the result must not hide the result itself, so the settings are read back as
// they stand.
Settings record_or_reload(const std::filesystem::path& dir, TimePoint now, const CheckResult& result) {
  try {
    return record(dir, now, result);
  } catch (const std::exception&) {
    return Settings::load(dir);
  }
}

}  // namespace

// Policy and address are tested before anything is requested or written. A failed fetch is
// recorded too, and only then returned as the error.
Result<std::pair<Outcome, Settings>, UpdateError> check_with(Fetcher& fetcher, const std::filesystem::path& dir,
                                                             const Result<Url, UpdateError>& url,
                                                             const std::optional<PolicySource>& policy,
                                                             TimePoint now) {
  if (policy) return unexpected(UpdateError::policy(*policy));
  if (!url) return unexpected(url.error());
  CheckResult result = as_check_result(fetch(fetcher, *url));
  Settings settings = record_or_reload(dir, now, result);
  if (auto* e = std::get_if<UpdateError>(&result)) return unexpected(*e);
  return std::pair<Outcome, Settings>(std::get<Outcome>(std::move(result)), std::move(settings));
}

std::optional<std::pair<CheckResult, Settings>> automatic_with(Fetcher& fetcher, const std::filesystem::path& dir,
                                                                TimePoint now) {
  if (policy()) return std::nullopt;
  auto url = manifest_url();
  if (!url) return std::nullopt;
  {
    std::optional<statefile::Lock> lock;
    try {
      lock.emplace(open_lock(dir));
      // Does not wait: if another holder has the lock, this call gives up and reports that no
      // check ran.
      if (!lock->try_now()) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    Settings s = Settings::load(dir);
    if (s.automatic == false) return std::nullopt;
    if (s.last_checked) {
      if (auto last = parse_rfc3339(*s.last_checked)) {
        auto since = std::chrono::duration_cast<std::chrono::seconds>(now - *last);
        // Not due from one day ahead up to, but not including, one day ago: 3600 s skips, 86400 s
        // is due. A stored time two days in the future gives -172800 s and is due, so a clock once
        // set wrong cannot block checks until that date. An unreadable time also counts as due.
        if (since >= std::chrono::seconds(-86400) && since < std::chrono::seconds(86400)) return std::nullopt;
      }
    }
    // The time is saved before the request, while the lock is held, so another process that takes
    // the lock next finds the day already claimed. A failed request therefore uses up the day as
    // well.
    s.last_checked = rfc3339(now);
    try {
      s.save(dir);
    } catch (const std::exception&) {
      // Without a stored time the next call would find the check due again, so nothing is
      // requested.
      return std::nullopt;
    }
  }  // the lock is released and closed before the request
  CheckResult result = as_check_result(fetch(fetcher, *url));
  Settings settings = record_or_reload(dir, now, result);
  return std::pair<CheckResult, Settings>(std::move(result), std::move(settings));
}

}  // namespace rudivedava::updates
