/*
 * Turns one HTTP exchange with a hub into either an answer or a Failure whose flags tell the
 * caller how to go on. A request runs through send, which lets exchange convert thrown errors and
 * status_failure judge any status outside 200..299. The text helpers walk code points through one
 * shared decoder, and the JSON reader keeps its own stack of open containers to name where a
 * repeated member sits. Nothing here holds state between calls.
 */
#include "hubs/client/client.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "scrub/scrub.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs::client {

using pump::Failure;

Failure refusal(std::string message, Category category) {
  Failure f;
  f.message = std::move(message);
  f.permanent = true;
  f.try_next = true;
  f.category = category;
  return f;
}

// An HttpError brings its own conversion. The text of any other error is scrubbed before it enters
// the message, and its category replaces the default only when it has one.
Failure failure_of(const Error& error) {
  if (const auto* h = error.record<http::HttpError>()) return Failure::from(*h);
  Failure f;
  f.message = scrub::scrubbed(error.text());
  f.try_next = true;
  if (auto c = error.category()) f.category = *c;
  return f;
}

Result<http::Response, Failure> exchange(const Connection& connection, const http::Request& request,
                                         const http::Auth& auth, std::shared_ptr<http::CancelState> cancel) {
  // Only Error becomes a Failure; another exception type passes through to the caller.
  try {
    return http::request(connection, request, auth, std::move(cancel));
  } catch (const Error& e) {
    return unexpected(failure_of(e));
  }
}

Result<std::string, Failure> read_body(http::Response& response, std::uint64_t cap) {
  try {
    return response.read_to_end(cap);
  } catch (const Error& e) {
    return unexpected(failure_of(e));
  }
}

namespace {

// An unparsable URL gives an empty text, so building an error sentence does not itself throw.
std::string base_of(const registry::Hub& hub) {
  try {
    return registry::parse_url(hub.url).base();
  } catch (const Error&) {
    return {};
  }
}

std::string_view server_word(registry::Kind kind) { return registry::label(kind); }

}  // namespace

// The order of the tests matters: 401 and 403 are settled first in the hub kind's words, then 404,
// then 503 for a named camera, then the statuses worth another attempt. What remains is a
// permanent refusal.
Failure status_failure(const registry::Hub& hub, const http::Response& response, const Item& item) {
  using registry::Kind;
  const std::uint16_t status = response.status;
  const std::string label = fmt::format("{} hub {}", registry::label(hub.kind), hub.name);
  Failure f;
  f.category = Category::operation_failed;
  // Marks a refusal of the whole hub. hubs::connect reads `rejected` to record the mark in the
  // store, and the false `try_next` ends its loop over the camera's sources.
  auto rejected = [&](std::string message) {
    f.message = std::move(message);
    f.rejected = status;
    f.permanent = true;
    f.try_next = false;
    return f;
  };
  if (status == 401 || status == 403) {
    switch (hub.kind) {
      case Kind::home_assistant:
        if (status == 401)
          return rejected(fmt::format(
              "{} rejected the access token (HTTP 401); create a long-lived access token (Profile > Security) and "
              "add the hub again",
              label));
        return rejected(fmt::format(
            "{} refused access (HTTP 403); after repeated failed logins Home Assistant bans the address until the "
            "ban is removed",
            label));
      case Kind::go2rtc:
        if (status == 403) return rejected(fmt::format("{} refused access (HTTP 403)", label));
        if (hub.user) return rejected(fmt::format("{} rejected the user name or password (HTTP 401)", label));
        return rejected(fmt::format(
            "{} requires a user name and password (HTTP 401); add it again with --user USER --secret-stdin", label));
      case Kind::frigate:
        if (status == 401) {
          if (hub.user) return rejected(fmt::format("{} rejected the user name or password (HTTP 401)", label));
          return rejected(
              fmt::format("{} requires a sign-in (HTTP 401); add it again with --user USER --secret-stdin", label));
        }
        // With a camera named, a 403 concerns that camera and not the sign-in. `rejected` stays
        // unset so the hub is not marked, and the next source may still be tried.
        if (item.camera) {
          f.message = fmt::format("{} refused access to camera {} (HTTP 403)", label, *item.camera);
          f.permanent = true;
          f.try_next = true;
          return f;
        }
        return rejected(fmt::format("{} refused access (HTTP 403)", label));
      case Kind::unifi_protect:
        return rejected(fmt::format(
            "{} rejected the API key (HTTP {}); create an API key under Settings > Control Plane > Integrations and "
            "add the hub again",
            label, status));
    }
  }
  // Every outcome from here on lets the caller move to the next source; `permanent` is set only
  // where the status is a lasting refusal.
  f.try_next = true;
  if (status == 404) {
    f.permanent = true;
    if (item.camera) {
      f.message = fmt::format("camera {} not found on hub {}; list cameras with `rudivedava hub cameras {}`",
                              *item.camera, hub.name, hub.name);
      f.category = Category::unavailable;
    } else {
      f.message = fmt::format("{} at {} answered HTTP 404 for {}; check that the URL is the {} server", label,
                              base_of(hub), item.what, server_word(hub.kind));
    }
    return f;
  }
  // Unlike 404 this is not marked permanent, since an offline camera can come back.
  if (status == 503 && item.camera) {
    f.message = fmt::format("camera {} on hub {} is offline (HTTP 503)", *item.camera, hub.name);
    f.category = Category::unavailable;
    return f;
  }
  if (status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599)) {
    f.message = fmt::format("{} failed (HTTP {}) while reading {}", label, status, item.what);
    // The clamp comes before the multiplication, so the product cannot overflow: 120 seconds gives
    // 120,000 ms, and the largest result is 86,400,000,000 ms.
    if (auto s = retry_after(response.headers)) {
      // Beyond the pump's cap anyway; kept within the duration's range.
      f.retry_after = std::chrono::milliseconds(std::min<std::uint64_t>(*s, 86'400'000ULL) * 1000);
    }
    // A 503 gets this far only when no camera was named; the branch above took the others.
    if (status == 503) f.category = Category::unavailable;
    return f;
  }
  f.permanent = true;
  f.message = fmt::format("{} refused the request for {} (HTTP {})", label, item.what, status);
  return f;
}

Result<http::Response, Failure> send(const registry::Hub& hub, const Connection& connection,
                                     const http::Request& request, const http::Auth& auth,
                                     std::shared_ptr<http::CancelState> cancel, const Item& item) {
  auto r = exchange(connection, request, auth, std::move(cancel));
  if (!r) return r;
  if (r->status >= 200 && r->status <= 299) return r;
  return unexpected(status_failure(hub, *r, item));
}

namespace {

// The white space of Unicode, not just of ASCII, so a no-break or ideographic space is trimmed
// too.
bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code points of valid UTF-8 text, with each one's byte span.
template <class Fn>
void each_char(std::string_view text, Fn&& fn) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the clamp on the next line keeps a sequence cut off at
    // the end of the text from being read past it. The mask then leaves the payload bits: for E2
    // 82 AC, n is 3, E2 & 0x0F is 2, and the two following bytes bring the value to 0x20AC.
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    n = std::min(n, text.size() - i);
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // A callback that returns false ends the walk at once.
    if (!fn(c, text.substr(i, n))) return;
    i += n;
  }
}

// One pass notes the offset of the first character that is not a space and the end of the last
// one: " a b " gives 1 and 4, hence "a b". The result is a view into `s` and must not outlive its
// buffer.
std::string_view trim_unicode(std::string_view s) {
  std::size_t start = s.size(), end = 0;
  std::size_t at = 0;
  each_char(s, [&](char32_t c, std::string_view bytes) {
    if (!is_space(c)) {
      if (start == s.size()) start = at;
      end = at + bytes.size();
    }
    at += bytes.size();
    return true;
  });
  if (start == s.size()) return {};
  return s.substr(start, end - start);
}

}  // namespace

// The first header of that name decides, even when its value is unusable. "+30" reads as 30, while
// the date form of the header gives none.
std::optional<std::uint64_t> retry_after(const http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name.size() != 11 || sys::ascii_lower(name) != "retry-after") continue;
    std::string_view v = trim_unicode(value);
    if (v.empty() || v == "+" || v == "-") return std::nullopt;
    if (v.front() == '+') v.remove_prefix(1);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // A number too large for 64 bits counts as no header at all, not as a very long delay.
    if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// Scrubbing comes before the cut, because a secret shortened by the limit would no longer be
// recognized. Trimming comes last, so outer spaces use up the limit: with `most` 3, "  abc" is cut
// to "  a" and returned as "a".
std::string clean_text(std::string_view text, std::size_t most) {
  const std::string scrubbed = scrub::scrubbed(text);
  const std::string valid = utf8::lossy(scrubbed);
  std::string kept;
  std::size_t count = 0;
  each_char(valid, [&](char32_t c, std::string_view bytes) {
    // Dropped control characters do not count towards `most`, which counts code points and not
    // bytes.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (count == most) return false;
    kept.append(bytes);
    ++count;
    return true;
  });
  return std::string(trim_unicode(kept));
}

namespace {

// The prefix alone would accept a host name such as 127.example.com, so the text must also be an
// IP address.
bool loopback_host(std::string_view h) {
  if (h == "localhost" || h == "::1") return true;
  if (!h.starts_with("127.")) return false;
  return registry::is_ip_address(h);
}

}  // namespace

std::pair<bool, std::uint16_t> rtsp_reachable(const std::optional<std::string>& listen, std::string_view hub_host) {
  if (!listen) return {false, 0};
  std::string_view v = trim_unicode(*listen);
  // The last colon is the one before the port; an IPv6 host such as "[::]:8554" has others.
  const auto colon = v.rfind(':');
  if (colon == std::string_view::npos) return {false, 0};
  std::string_view port_text = v.substr(colon + 1);
  if (!port_text.empty() && port_text.front() == '+') port_text.remove_prefix(1);
  std::uint16_t port = 0;
  if (port_text.empty() ||
      !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {false, 0};
  // Parsing into 16 bits makes a port above 65535 fail with a range error.
  auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || ptr != port_text.data() + port_text.size() || port == 0) return {false, 0};
  std::string_view host = v.substr(0, colon);
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  if (host.empty() || host == "::" || host == "0.0.0.0") return {true, port};
  if (loopback_host(host)) return loopback_host(hub_host) ? std::pair{true, port} : std::pair{false, std::uint16_t{0}};
  return {false, 0};
}

bool restream_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 256 || name.find("://") != std::string_view::npos) return false;
  // Must precede the walk below, which takes sequence lengths from lead bytes without checking
  // them.
  if (!utf8::is_valid(name)) return false;
  bool ok = true;
  each_char(name, [&](char32_t c, std::string_view) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) ok = false;
    return ok;
  });
  return ok && !scrub::scrub(name).has_value();
}

std::string certificate_text(std::string_view host) {
  return fmt::format("{}, cannot be checked against a TLS certificate", host);
}

std::chrono::milliseconds at_least(std::chrono::milliseconds t, std::chrono::milliseconds floor) {
  return std::max(t, floor);
}

http::Request json_get(std::string path, std::string what, std::uint64_t cap, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds floor, std::chrono::milliseconds total_floor) {
  http::Request r;
  r.path = std::move(path);
  r.what = std::move(what);
  r.accept = "application/json";
  r.limits.body_cap = cap;
  // A zero time-out leaves the floors in force; 10 s against a floor of 5 s stays 10 s.
  r.limits.timeout = at_least(timeout, floor);
  r.limits.read_timeout = at_least(timeout, floor);
  r.limits.total = at_least(timeout, total_floor);
  return r;
}

// The library keeps the last of several equal members without a word, so its callback is used to
// see each key as it arrives. Every failure, whether bad syntax, excessive depth or a refused
// repeat, comes back as none.
std::optional<Json> parse_json(std::string_view text, const DuplicatePolicy& refused) {
  struct Frame {
    bool object = false;
    std::vector<std::string> seen;
  };
  // One frame per open container, and the keys leading into all but the
  // outermost, put right by the depth the library gives with each event.
  std::vector<Frame> stack;
  std::vector<std::string> path;
  std::string pending_key = "[]";
  bool duplicate = false;
  // Closes frames down to `depth` and keeps `path` one entry shorter than `stack`, since the
  // outermost container has no key leading to it.
  auto settle = [&](std::size_t depth) {
    while (stack.size() > depth) {
      stack.pop_back();
      if (!path.empty() && path.size() >= stack.size()) path.pop_back();
    }
  };
  Json::parser_callback_t cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        settle(static_cast<std::size_t>(depth));
        // A hub's answer is data a few levels deep; one nested without end
        // would grow a document and this stack by tens of bytes a byte.
        if (stack.size() >= kDeepestJson) throw std::length_error("nested too deep");
        // Within {"a":[{"b":1}]} the path for key b is "a", "[]": the array was entered by its
        // key, the inner object as an element.
        if (!stack.empty()) path.push_back(stack.back().object ? pending_key : "[]");
        stack.push_back({event == E::object_start, {}});
        return true;
      case E::object_end:
      case E::array_end:
        settle(static_cast<std::size_t>(depth));
        return true;
      case E::key: {
        settle(static_cast<std::size_t>(depth));
        std::string key = parsed.get<std::string>();
        // After settling, the top frame is the object that holds this key.
        auto& seen = stack.back().seen;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
          // A refused repeat only sets the flag; parsing runs on and the document is dropped at
          // the end.
          if (refused(path, key)) duplicate = true;
        } else {
          seen.push_back(key);
        }
        pending_key = std::move(key);
        return true;
      }
      case E::value:
        return true;
    }
    return true;
  };
  try {
    // The last two arguments make syntax errors throw, to be caught below, and make comments a
    // syntax error.
    Json v = Json::parse(text.begin(), text.end(), cb, true, false);
    if (duplicate) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The pointer leads into `record` and is good only while that stays alive and unchanged. A member
// that is present but null is returned as such, not as nullptr.
const Json* member(const Json& record, std::string_view key, std::size_t index) {
  if (record.is_object()) {
    auto it = record.find(std::string(key));
    return it == record.end() ? nullptr : &*it;
  }
  if (record.is_array() && index < record.size()) return &record[index];
  return nullptr;
}

std::optional<std::string> text_member(const Json& record, std::string_view key, std::size_t index) {
  const Json* v = member(record, key, index);
  if (!v || v->is_null()) return std::nullopt;
  // read_list does not catch this, so code reading records through it must.
  if (!v->is_string()) throw std::invalid_argument("not a text");
  return v->get<std::string>();
}

}  // namespace rudivedava::hubs::client
