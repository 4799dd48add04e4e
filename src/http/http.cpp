/*
 * Sends one HTTP request through a fresh libcurl easy handle and returns the response, answering a
 * Digest challenge when credentials are given. The address and header lines are checked first,
 * then perform runs the transfer while callbacks collect headers and body into a Sink on its
 * stack. On a 401 the challenge is parsed, an Authorization value is computed and perform runs a
 * second time with the time that remains. Transfer failures are thrown as Error, while any HTTP
 * status, 4xx and 5xx included, comes back as an ordinary Response.
 */
#include "http/http.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "http/curl_api.hpp"
#include "sys/random.hpp"
#include "sys/secret.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::http {

namespace {

using detail::libcurl;
using detail::Curl;

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

// Absent parts and libcurl failures both give an empty string, so callers can't tell them apart.
// The text is allocated by libcurl and must go back through its own free function.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (libcurl().url_get(u, which, &out, flags) != CURLUE_OK || !out) return {};
  std::string s(out);
  libcurl().free(out);
  return s;
}

// Doubles as the address check: send and perform call it for its exceptions and ignore the result.
UrlParts parse(std::string_view url) {
  if (url.size() > 16384) throw Error(Category::usage, "HTTP address is longer than 16384 bytes");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(libcurl().url(), libcurl().url_cleanup);
  std::string text(url);
  if (!u || libcurl().url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    throw Error(Category::usage, "HTTP address is not a valid URL");
  }
  // CURLU_DEFAULT_PORT fills in the scheme's port when the address names none, 80 for http and 443
  // for https, so origin has a port to print.
  UrlParts p{part(u.get(), CURLUPART_SCHEME), part(u.get(), CURLUPART_HOST),
             part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (p.scheme != "http" && p.scheme != "https") {
    throw Error(Category::usage, fmt::format("HTTP address must begin with http:// or https://, not {}://", p.scheme));
  }
  char* user = nullptr;
  // Success here means the address has a user part. The text is freed before the throw, as nothing
  // else owns it.
  if (libcurl().url_get(u.get(), CURLUPART_USER, &user, 0) == CURLUE_OK) {
    libcurl().free(user);
    throw Error(Category::usage, "HTTP address must not carry a user name or password; give them as credentials");
  }
  if (p.host.empty()) throw Error(Category::usage, "HTTP address has no host");
  return p;
}

// Lives on perform's stack and is reached by the callbacks through a raw pointer, so it must
// outlast the transfer.
struct Sink {
  std::string body;
  Headers headers;
  std::size_t cap = 0;
  bool over = false;
};

// A chunk that would pass the cap is dropped whole: with cap 100 and 90 bytes held, 20 more are
// refused and the body stays at 90. The over flag lets perform tell this apart from other write
// errors.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->over = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

// Called by libcurl for each header line. Returning n even for ignored lines keeps the transfer
// going, since any other count aborts it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts the headers of a new response (after a 401 challenge, a 100 Continue).
  if (line.starts_with("HTTP/")) {
    sink->headers.clear();
    return n;
  }
  // Bounds the memory a server can claim with headers: from the 257th on they are ignored without
  // an error.
  if (sink->headers.size() >= 256) return n;
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  sink->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which perform
// turns into the cancelled error.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

bool iequal(std::string_view a, std::string_view b) { return sys::iequals_ascii(a, b); }

}  // namespace

// Names match without regard to ASCII case, and the first of several equal names wins. Code that
// needs each occurrence, as the challenge search does, must walk headers itself.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequal(k, name)) return v;
  }
  return std::nullopt;
}

std::string origin(std::string_view url) {
  auto p = parse(url);
  std::string host = p.host.find(':') != std::string::npos && !p.host.starts_with("[") ? "[" + p.host + "]" : p.host;
  return fmt::format("{}://{}:{}", p.scheme, host, p.port);
}

namespace {

std::string hex_digest(sys::DigestKind kind, std::string_view text) {
  const std::optional<std::string> d = sys::digest(kind, text);
  if (!d) throw Error("cannot answer the HTTP Digest challenge: the crypto library's digest failed");
  return sys::hex(reinterpret_cast<const unsigned char*>(d->data()), d->size());
}

// The parameters of a Digest challenge: name=value or name="value", comma separated.
std::map<std::string, std::string> challenge_params(std::string_view text) {
  // For realm="a, b", qop=auth the quoted branch keeps the comma inside realm, and the unquoted
  // branch reads qop up to the next comma or the end.
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  // At most 32 distinct names are collected. A repeated name overwrites its earlier value and does
  // not add to the count.
  while (i < text.size() && out.size() < 32) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
    auto eq = text.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string name = sys::ascii_lower(text.substr(i, eq - i));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    i = eq + 1;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        // A backslash in a quoted value is dropped and the character after it taken literally, so
        // \" does not end the value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
      }
      // Steps over the closing quote. If the quote was never closed, i ends one past the text and
      // the loop condition stops the scan.
      ++i;
    } else {
      auto end = text.find(',', i);
      if (end == std::string_view::npos) end = text.size();
      value = std::string(text.substr(i, end - i));
      while (!value.empty() && value.back() == ' ') value.pop_back();
      i = end;
    }
    out[name] = value;
  }
  return out;
}

// Not named quoted: for a std::string argument, argument-dependent lookup
// would prefer std::quoted wherever <iomanip> is visible.
std::string quoted_value(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The Authorization header answering a Digest challenge (RFC 7616: MD5 or
// SHA-256, qop "auth" or none); none for a challenge we cannot answer.
std::optional<std::string> digest_authorization(const Response& challenge, const Request& request,
                                                std::string_view uri) {
  // A server may offer several challenges in separate headers; the first one that can be answered
  // is used and the others are passed over.
  for (const auto& [k, v] : challenge.headers) {
    if (!iequal(k, "WWW-Authenticate") || v.size() < 7 || !iequal(std::string_view(v).substr(0, 7), "Digest ")) {
      continue;
    }
    auto params = challenge_params(std::string_view(v).substr(7));
    // A challenge without an algorithm means MD5. An unknown name leaves md empty, and that
    // challenge is skipped.
    std::string algorithm = params.contains("algorithm") ? params["algorithm"] : "MD5";
    std::optional<sys::DigestKind> md;
    if (iequal(algorithm, "MD5")) md = sys::DigestKind::md5;
    if (iequal(algorithm, "SHA-256")) md = sys::DigestKind::sha256;
    if (!md || !params.contains("nonce")) continue;
    bool qop_auth = false;
    if (params.contains("qop")) {
      // qop is a comma-separated list: "auth-int, auth" is split, its spaces trimmed, and the
      // second item sets qop_auth. A list without "auth" skips the challenge, while no qop at all
      // selects the older formula below.
      for (std::string_view q = params["qop"]; !q.empty();) {
        auto comma = q.find(',');
        std::string_view one = q.substr(0, comma);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        qop_auth |= one == "auth";
        q = comma == std::string_view::npos ? std::string_view() : q.substr(comma + 1);
      }
      if (!qop_auth) continue;
    }
    unsigned char raw[8];
    // Eight random bytes become a client nonce of 16 hex digits.
    if (!sys::fill_random(raw, sizeof raw)) throw Error("cannot make a Digest client nonce");
    std::string cnonce;
    for (unsigned char b : raw) cnonce += fmt::format("{:02x}", b);
    // The caller must have made sure credentials are present; send does so before calling.
    const auto& c = *request.credentials;
    // A missing realm is inserted as an empty string. Inserting into a std::map leaves references
    // to other entries valid, so realm and nonce can both be held.
    const std::string& realm = params["realm"];
    const std::string& nonce = params["nonce"];
    std::string a1 = c.user + ":" + realm + ":" + c.password;
    std::string ha1 = hex_digest(*md, a1);
    std::fill(a1.begin(), a1.end(), '\0');
    std::string ha2 = hex_digest(*md, request.method + ":" + std::string(uri));
    // The count 00000001 and the cnonce hashed here must be the same text as the nc and cnonce
    // fields written below, or the server computes a different response. The count can stay at 1
    // because each answer makes a new cnonce and is used for one request.
    std::string response = qop_auth ? hex_digest(*md, ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2)
                                    : hex_digest(*md, ha1 + ":" + nonce + ":" + ha2);
    std::string out = fmt::format("Digest username={}, realm={}, nonce={}, uri={}, algorithm={}, response=\"{}\"",
                                  quoted_value(c.user), quoted_value(realm), quoted_value(nonce), quoted_value(uri),
                                  algorithm, response);
    if (qop_auth) out += fmt::format(", qop=auth, nc=00000001, cnonce=\"{}\"", cnonce);
    if (params.contains("opaque")) out += ", opaque=" + quoted_value(params["opaque"]);
    return out;
  }
  return std::nullopt;
}

std::string request_target(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(libcurl().url(), libcurl().url_cleanup);
  std::string text(url);
  libcurl().url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  std::string path = part(u.get(), CURLUPART_PATH);
  std::string query = part(u.get(), CURLUPART_QUERY);
  if (path.empty()) path = "/";
  return query.empty() ? path : path + "?" + query;
}

// Declared early because send, which comes before the definition, calls it.
Response perform(const Request& request, const std::optional<std::string>& authorization);

FailureKind failure_kind(CURLcode rc, long os_errno) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return FailureKind::resolve;
    case CURLE_COULDNT_CONNECT:
      // libcurl reports one code for each kind of failed connection; the system's errno separates
      // a missing route to the network from a host that refused or did not answer.
      return os_errno == ENETUNREACH ? FailureKind::network_unreachable : FailureKind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::redirect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_RANGE_ERROR:
      return FailureKind::protocol;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return FailureKind::connect;
    default:
      return FailureKind::other;
  }
}

}  // namespace

// Makes at most two attempts. A second 401 is returned to the caller as it is, so wrong
// credentials can't cause a loop.
Response send(const Request& request) {
  parse(request.url);
  for (const auto& [k, v] : request.headers) {
    // A line break would end the header early and turn the rest into another one, and a colon in
    // the name would move the split between name and value. Colons in values are allowed.
    if (k.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) {
      throw Error(Category::usage,
                  fmt::format("HTTP request to {}: header {} contains a line break or colon", origin(request.url), k));
    }
  }
  auto started = std::chrono::steady_clock::now();
  Response first = perform(request, std::nullopt);
  // Without credentials the 401 itself is the answer, and its headers still show the caller what
  // the server asked for.
  if (first.status != 401 || !request.credentials) return first;
  // Only Digest is answered: Basic would put the password on the wire.
  auto authorization = digest_authorization(first, request, request_target(request.url));
  if (!authorization) return first;
  Request again = request;
  auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Both attempts share one time budget: with a timeout of 5000 ms and 1200 used, the second gets
  // 3800. If nothing is left it gets 1 ms, because libcurl takes 0 as no limit.
  again.timeout = std::max(std::chrono::milliseconds(1), request.timeout - used);
  return perform(again, authorization);
}

namespace {

// Runs a single transfer on its own handle, so no connection or option carries over to the next
// call. The authorization value, when given, is added as one more header line.
Response perform(const Request& request, const std::optional<std::string>& authorization) {
  parse(request.url);
  const Curl& api = libcurl();
  std::string where = origin(request.url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) throw Error(fmt::format("HTTP request to {}: cannot create a transfer", where));
  CURL* c = curl.get();
  Sink sink;
  sink.cap = request.max_response_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  auto ms = std::max<long>(1, static_cast<long>(request.timeout.count()));

  api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  long connect_ms = ms;
  // Keeps the connect limit between 1 ms and the whole timeout: 60000 against 30000 becomes 30000.
  // Without a connect limit the whole timeout applies.
  if (request.connect_timeout) connect_ms = std::clamp<long>(static_cast<long>(request.connect_timeout->count()), 1, ms);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) api.easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  // Refuses a response whose declared length is over the cap before its body is read; on_body
  // covers bodies that declare none.
  api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  // Cameras sit on the local network: a proxy from the environment must not see them.
  api.easy_setopt(c, CURLOPT_NOPROXY, request.no_proxy ? "*" : "localhost,127.0.0.1,::1");
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // CURLOPT_CUSTOMREQUEST changes just the method's text. Without NOBODY libcurl would wait for
  // the body that a HEAD response announces but doesn't send.
  if (request.method == "HEAD") api.easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    // libcurl keeps this pointer and does not copy, so request must stay alive and unchanged
    // through easy_perform. The explicit size lets the body hold zero bytes.
    api.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (request.cancel != nullptr) {
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, request.cancel);
    // Progress reporting is off by default, and the cancel callback isn't called until this is set
    // to 0.
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  curl_slist* list = nullptr;
  // Header lines may carry a key or a token: every copy is zeroed before
  // it is freed.
  for (const auto& [k, v] : request.headers) {
    std::string line = k + ": " + v;
    // slist_append copies the text, so the local line can be zeroed straight away. Appending to a
    // null list creates its first node.
    list = api.slist_append(list, line.c_str());
    sys::zero(line.data(), line.capacity());
  }
  // No "Expect: 100-continue" round trip: small SOAP bodies go at once.
  list = api.slist_append(list, "Expect:");
  std::string auth_line;
  if (authorization) {
    auth_line = "Authorization: " + *authorization;
    list = api.slist_append(list, auth_line.c_str());
  }
  auto wipe_and_free = [&api](curl_slist* l) {
    for (curl_slist* at = l; at != nullptr; at = at->next)
      if (at->data) sys::zero(at->data, std::strlen(at->data));
    api.slist_free_all(l);
  };
  // Takes ownership once the list is complete, so each throw below still wipes and frees it.
  std::unique_ptr<curl_slist, decltype(wipe_and_free)> headers(list, wipe_and_free);
  api.easy_setopt(c, CURLOPT_HTTPHEADER, list);

  CURLcode rc = api.easy_perform(c);
  // Tested before the general branch, because a refused chunk appears there as a plain write
  // error. The two conditions cover an undeclared and a declared excess, and both give the same
  // error code.
  if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
    throw Error(too_large_code,
                fmt::format("HTTP response from {} exceeds {} bytes", where, request.max_response_bytes));
  }
  // Needs the flag as well as the abort code before it reports a cancellation.
  if (rc == CURLE_ABORTED_BY_CALLBACK && request.cancel != nullptr && request.cancel->load()) {
    throw Error(cancelled_code, fmt::format("HTTP request to {} was cancelled", where));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    throw Error(TransferFailure{FailureKind::timeout},
                fmt::format("HTTP request to {} timed out after {} ms", where, ms), Category::timeout);
  }
  if (rc != CURLE_OK) {
    // The error buffer holds the more specific message but can stay empty; the generic text for
    // the code is used then.
    std::string why = errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(rc));
    // A failed name lookup or connection is classed as unavailable, and the remaining failures as
    // operation_failed.
    Category category = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ? Category::unavailable
                                                                                     : Category::operation_failed;
    long os_errno = 0;
    api.easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
    throw Error(TransferFailure{failure_kind(rc, os_errno), static_cast<int>(os_errno)}, why, category)
        .context(fmt::format("HTTP request to {} failed", where));
  }
  Response out;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  out.headers = std::move(sink.headers);
  out.body = std::move(sink.body);
  return out;
}

}  // namespace

}  // namespace rudivedava::http
