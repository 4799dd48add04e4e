/*
 * Validates a provider request, sends it through a Transport with limited retries, and turns the
 * outcome into a parsed JSON reply or a classified error. check_request decides whether the target
 * is allowed and whether it counts as local, which sets the time budget. Http::send_json then
 * loops: the transport's answer is stripped of secret headers, parsed, and either returned or
 * passed to kind_of, provider_message and retry_hint to build the error. The secrets gathered
 * before the first attempt are redacted from returned headers and provider messages. The sleeper
 * and both clocks are injected, so timing can be driven from outside.
 */
#include "assistant/client/client.hpp"

#include <time.h>

#include <algorithm>
#include <thread>

#include "assistant/http/redact.hpp"
#include "assistant/provider/url.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::http {

namespace {

using K = ProviderErrorKind;

// The provider message and retry hint are left at their defaults; send_json fills them in where a
// response supplied them.
ProviderError failure(K kind, std::optional<std::uint16_t> status = std::nullopt) {
  ProviderError e;
  e.kind = kind;
  e.status = status;
  return e;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks one query name or value without keeping the result: escapes must be complete and the
// decoded bytes valid UTF-8. "a%20b" passes; "%4" fails for want of a digit and "%FF" because that
// byte cannot occur in UTF-8.
bool form_decodes(std::string_view part) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '+') {
      out.push_back(' ');
    } else if (part[i] == '%') {
      if (i + 2 >= part.size() || hex_value(part[i + 1]) < 0 || hex_value(part[i + 2]) < 0) return false;
      out.push_back(static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2])));
      i += 2;
    } else {
      out.push_back(part[i]);
    }
  }
  return utf8::is_valid(out);
}

// A null auth and an explicit NoCredential count the same; check_request uses this to decide
// whether plain http is acceptable.
bool has_auth(const ProviderRequest& r) {
  return r.auth != nullptr && !std::holds_alternative<credentials::NoCredential>(r.auth->credential);
}

// Gives null for a non-object as well as for an absent key, so callers can look into unverified
// JSON without testing its shape first. The pointer refers into v and lives no longer than it.
const json::Value* member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

bool choices_any(const json::Value& body, bool (*pred)(const json::Value&)) {
  const json::Value* choices = member(body, "choices");
  if (choices == nullptr || !choices->is_array()) return false;
  for (const json::Value& c : *choices) {
    if (c.is_object() && pred(c)) return true;
  }
  return false;
}

bool finish_error(const json::Value& c) {
  const json::Value* f = member(c, "finish_reason");
  return f != nullptr && f->is_string() && *f == "error";
}

// Detects a failure reported inside a 2xx body. An "error" member that is null does not count, but
// another value there does, even an empty string; otherwise a single failed choice is enough.
bool signals_error(const json::Value& body) {
  if (!body.is_object()) return false;
  if (const json::Value* s = member(body, "success"); s != nullptr && s->is_boolean() && !s->get<bool>()) return true;
  if (const json::Value* e = member(body, "error"); e != nullptr && !e->is_null()) return true;
  return choices_any(body, [](const json::Value& c) {
    const json::Value* e = member(c, "error");
    return finish_error(c) || (e != nullptr && !e->is_null());
  });
}

// With status 200 this is reached after signals_error has found a failure, so the body is known to
// be bad and the choice is just between malformed and rejected. Redirects and other 2xx statuses
// end in the final rejected.
K kind_of(std::uint16_t status, const std::optional<json::Value>& body) {
  if (status == 400) {
    if (body) {
      const json::Value* e = member(*body, "error");
      const json::Value* code = e ? member(*e, "code") : nullptr;
      if (code != nullptr && code->is_string() && *code == "tool_use_failed") return K::malformed;
    }
    return K::rejected;
  }
  if (status == 401 || status == 403) return K::auth;
  if (status == 404) return K::not_found;
  if (status == 429) return K::rate_limited;
  if (status == 200 && body) return choices_any(*body, finish_error) ? K::malformed : K::rejected;
  if (status >= 500 && status <= 599) return K::unavailable;
  return K::rejected;
}

std::optional<std::string> text_at(const json::Value* v) {
  if (v != nullptr && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// Tries the known error shapes from the most specific to the loosest and returns the first text
// found. The result is not yet redacted as a whole; send_json does that before storing it.
std::optional<std::string> provider_message(const json::Value& body, const Headers& safe) {
  if (!body.is_object()) return std::nullopt;
  const json::Value* error = member(body, "error");
  if (auto m = text_at(error ? member(*error, "message") : nullptr)) return m;
  for (const char* key : {"message", "Message"}) {
    if (auto m = text_at(member(body, key))) {
      // The lookup is in lower case because safe_headers lowers the names. With a type of
      // "Throttled" and a message of "Slow down" the text becomes "Throttled: Slow down".
      auto type = safe.find("x-amzn-errortype");
      return type == safe.end() ? *m : type->second + ": " + *m;
    }
  }
  if (error != nullptr && error->is_string()) {
    if (auto m = text_at(member(body, "error_description"))) return m;
  }
  if (const json::Value* errors = member(body, "errors"); errors && errors->is_array() && !errors->empty() &&
                                                          errors->front().is_object()) {
    if (auto m = text_at(member(errors->front(), "message"))) return m;
  }
  if (auto m = text_at(member(body, "detail"))) return m;
  if (const json::Value* choices = member(body, "choices"); choices && choices->is_array()) {
    for (const json::Value& c : *choices) {
      const json::Value* e = member(c, "error");
      if (e == nullptr) continue;
      if (auto m = text_at(member(*e, "message"))) return m;
      if (auto m = text_at(e)) return m;
    }
  }
  return std::nullopt;
}

// Parses the fixed date layout and accepts what follows only if it is empty or names UTC, since
// timegm reads the fields as UTC and another zone would shift the result.
std::optional<std::int64_t> http_date(std::string_view text) {
  struct tm tm {};
  const std::string s(text);
  const char* end = ::strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  if (end == nullptr) return std::nullopt;
  std::string_view rest = sys::trim(end);
  if (!rest.empty() && rest != "GMT" && rest != "UTC" && rest != "+0000" && rest != "-0000" && rest != "UT")
    return std::nullopt;
  // tm_year counts from 1900, so 70 is 1970 and earlier years are refused.
  if (tm.tm_year < 70) return std::nullopt;
  return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace

// The flag is read before the deadline, so a stop wins even for a zero duration. Sleeping in
// slices of at most 100 ms bounds how long a stop goes unnoticed.
bool sleep_unless_stopped(Millis duration, const std::atomic<bool>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, Millis(100)));
  }
}

// Runs before any bytes leave, and again in the native transport. Every refusal is the same bare
// rejected error, which carries no part of the URL.
std::variant<CheckedTarget, ProviderError> check_request(const ProviderRequest& r) {
  const ProviderError refused = failure(K::rejected);
  const auto uri = provider::split_uri(r.url);
  if (!uri || !uri->has_authority) return refused;
  const std::string scheme = sys::ascii_lower(uri->scheme);
  if (scheme != "http" && scheme != "https") return refused;
  if (r.url.find('#') != std::string::npos || uri->authority.find('@') != std::string_view::npos) return refused;
  // A URL that the redactor would alter holds something it regards as secret, so it is refused
  // instead of being sent.
  if (media::redact_url(r.url) != r.url) return refused;
  if (r.method != "POST" && r.method != "GET") return refused;
  if (uri->query) {
    std::string_view q = *uri->query;
    for (;;) {
      const auto amp = q.find('&');
      const std::string_view param = q.substr(0, amp);
      const auto eq = param.find('=');
      const std::string_view name = param.substr(0, eq);
      // A parameter without "=" has only a name to check; with one, the part after the first "="
      // must decode too.
      if (!form_decodes(name) || (eq != std::string_view::npos && !form_decodes(param.substr(eq + 1)))) return refused;
      if (media::is_sensitive_query_key(name)) return refused;
      if (amp == std::string_view::npos) break;
      q = q.substr(amp + 1);
    }
  }
  std::string_view host = uri->authority;
  if (host.starts_with('[')) {
    // Takes the text between the brackets: "[::1]:8080" gives "::1". The other branch cuts at the
    // first colon, so "host:443" gives "host".
    host = host.substr(1, host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  CheckedTarget out{sys::ascii_lower(host), false};
  if (out.host.empty()) return refused;
  const bool loopback = provider::is_loopback_host(out.host);
  const bool priv = provider::is_private_host(out.host);
  const bool metadata = out.host == kMetadataAddress;
  // Plain http is open to loopback with or without credentials, and to private or metadata
  // addresses when the request has none. The request's own local flag does not loosen this; it
  // affects only the result below.
  if (scheme == "http" && !loopback && !((priv || metadata) && !has_auth(r))) return refused;
  out.local = loopback || priv || metadata || r.local || scheme == "http";
  return out;
}

bool is_secret_header(std::string_view name) {
  static constexpr std::string_view names[] = {"cookie",         "api-key",           "x-api-key",
                                               "set-cookie",     "authorization",     "x-goog-api-key",
                                               "proxy-authorization", "x-amz-security-token"};
  const std::string lower = sys::ascii_lower(name);
  return std::find(std::begin(names), std::end(names), lower) != std::end(names);
}

// Secret headers are dropped by name and do not use up the limit of 128. The values of the rest
// are redacted, since a server may echo a credential under a harmless name.
Headers safe_headers(const Headers& headers, const std::vector<std::string_view>& secrets) {
  Headers out;
  std::size_t kept = 0;
  for (const auto& [name, value] : headers) {
    if (is_secret_header(name)) continue;
    if (kept == 128) break;
    out[sys::ascii_lower(name)] = redact_text(value, secrets);
    ++kept;
  }
  return out;
}

// Expects headers from safe_headers, whose names are lower case. A number is tried first, then a
// date; a date already past gives 0, and a value that is neither gives no hint.
std::optional<std::uint64_t> retry_hint(const Headers& safe, std::int64_t now_unix_s) {
  auto it = safe.find("retry-after");
  if (it == safe.end()) return std::nullopt;
  const std::string_view v = sys::trim(it->second);
  std::string_view digits = v.starts_with('+') ? v.substr(1) : v;
  std::optional<std::uint64_t> hint;
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t n = 0;
    bool fits = true;
    for (char c : digits) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, because n * 10 + d would wrap silently. A number too large for
      // 64 bits therefore gives no hint, whereas 120 is simply capped to 20 below.
      if (n > (UINT64_MAX - d) / 10) {
        fits = false;
        break;
      }
      n = n * 10 + d;
    }
    if (fits) hint = n;
  }
  if (!hint) {
    if (auto date = http_date(v)) hint = *date > now_unix_s ? static_cast<std::uint64_t>(*date - now_unix_s) : 0;
  }
  if (hint) hint = std::min<std::uint64_t>(*hint, 20);
  return hint;
}

// The budget clock is steady, so adjusting the system time cannot stretch or shorten a request.
// The wall clock is needed just to compare with HTTP dates.
Http Http::with_transport(std::shared_ptr<Transport> transport) {
  const auto zero = std::chrono::steady_clock::now();
  return Http(
      std::move(transport), sleep_unless_stopped,
      [zero] { return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - zero); },
      [] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
      });
}

Http::Http(std::shared_ptr<Transport> transport, Sleeper sleeper, Clock clock, WallClock wall)
    : transport_(std::move(transport)), sleeper_(std::move(sleeper)), clock_(std::move(clock)), wall_(std::move(wall)) {}

// request.timeout is read as an upper limit for the whole call and then overwritten with the time
// left before each attempt. A request used again starts from that smaller limit unless the caller
// sets it anew.
std::variant<ProviderReply, ProviderError> Http::send_json(ProviderRequest& request,
                                                           const std::atomic<bool>& stop) const {
  auto checked = check_request(request);
  if (auto* e = std::get_if<ProviderError>(&checked)) return *e;
  const bool local = std::get<CheckedTarget>(checked).local;
  Millis budget = local ? Millis(600'000) : Millis(120'000);
  if (request.timeout) budget = std::min(budget, *request.timeout);
  const Millis start = clock_();

  // These are views into the request and its auth, so both must stay unchanged until the call
  // returns.
  std::vector<std::string_view> secrets;
  for (const auto& s : request.secrets) secrets.push_back(s.view());
  if (request.auth != nullptr) {
    for (std::string_view s : request.auth->secrets()) secrets.push_back(s);
  }
  // Longest first, so that a secret comes ahead of a shorter one contained in it; replacing the
  // shorter one first would leave the remainder of the longer one unmatched.
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

  auto stopped = [&] { return stop.load(std::memory_order_relaxed); };
  auto left = [&] {
    const Millis used = clock_() - start;
    return used >= budget ? Millis(0) : budget - used;
  };
  if (stopped()) return failure(K::rejected);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const Millis remaining = left();
    if (remaining <= Millis(0)) return failure(K::timeout);
    request.timeout = remaining;
    auto got = transport_->send(request, stop);
    // The stop is looked at before the time and the result, so a stopped call reports rejected
    // even if a good response arrived. Likewise a response that comes after the budget is spent is
    // discarded as a timeout.
    if (stopped()) return failure(K::rejected);
    if (left() <= Millis(0)) return failure(K::timeout);
    // A failure without a response is returned at once and not retried; the retry below depends on
    // a status.
    if (auto* e = std::get_if<ProviderError>(&got)) {
      if (e->provider_message) e->provider_message = redact_text(*e->provider_message, secrets);
      return *e;
    }
    TransportResponse& response = std::get<TransportResponse>(got);
    if (response.body.size() > kMaxBody) return failure(K::cut_off, response.status);
    Headers safe = safe_headers(response.headers, secrets);
    std::optional<json::Value> body;
    // A body that is not JSON is no failure yet: an error status may come with plain text or HTML.
    // For a 2xx status the check below makes it malformed.
    try {
      body = json::parse(response.body);
    } catch (const Error&) {
    }
    if (response.status >= 200 && response.status <= 299) {
      if (!body) return failure(K::malformed, response.status);
      if (!signals_error(*body)) return ProviderReply{std::move(*body), std::move(safe)};
    }
    ProviderError error = failure(kind_of(response.status, body), response.status);
    error.retry_after_s = retry_hint(safe, wall_());
    if (body) {
      if (auto m = provider_message(*body, safe)) error.provider_message = redact_text(*m, secrets);
    }
    // Looks at the status alone, so an error reported inside a 200 body is final.
    const bool retryable = response.status == 429 || (response.status >= 500 && response.status <= 599);
    if (attempt == 3 || !retryable) return error;
    // Without a hint the waits are 500 ms after the first attempt and 1000 ms after the second.
    // The hint is at most 20 s, so the multiplication cannot overflow.
    const Millis wanted = error.retry_after_s ? Millis(*error.retry_after_s * 1000) : Millis(500 * attempt);
    const Millis now_left = left();
    // With a hint of 20 s and 3 s left, this sleeps the 3 s and the next line reports a timeout,
    // without starting an attempt that has no time.
    if (!sleeper_(std::min(wanted, now_left), stop)) return failure(K::rejected);
    if (wanted >= now_left) return failure(K::timeout);
    if (stopped()) return failure(K::rejected);
  }
  return failure(K::timeout);
}

}  // namespace rudivedava::assistant::http
