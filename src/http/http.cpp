#include "http/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace rudivedava::http {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

UrlParts parse(std::string_view url) {
  global_init();
  if (url.size() > 16384) throw Error(Category::usage, "HTTP address is longer than 16384 bytes");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    throw Error(Category::usage, "HTTP address is not a valid URL");
  }
  UrlParts p{part(u.get(), CURLUPART_SCHEME), part(u.get(), CURLUPART_HOST),
             part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (p.scheme != "http" && p.scheme != "https") {
    throw Error(Category::usage, fmt::format("HTTP address must begin with http:// or https://, not {}://", p.scheme));
  }
  char* user = nullptr;
  if (curl_url_get(u.get(), CURLUPART_USER, &user, 0) == CURLUE_OK) {
    curl_free(user);
    throw Error(Category::usage, "HTTP address must not carry a user name or password; give them as credentials");
  }
  if (p.host.empty()) throw Error(Category::usage, "HTTP address has no host");
  return p;
}

struct Sink {
  std::string body;
  Headers headers;
  std::size_t cap = 0;
  bool over = false;
};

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
  if (sink->headers.size() >= 256) return n;
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  sink->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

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

Response send(const Request& request) {
  auto p = parse(request.url);
  std::string where = origin(request.url);
  for (const auto& [k, v] : request.headers) {
    if (k.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) {
      throw Error(Category::usage, fmt::format("HTTP request to {}: header {} contains a line break or colon", where, k));
    }
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw Error(fmt::format("HTTP request to {}: cannot create a transfer", where));
  CURL* c = curl.get();
  Sink sink;
  sink.cap = request.max_response_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  auto ms = std::max<long>(1, static_cast<long>(request.timeout.count()));

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  // Cameras sit on the local network: a proxy from the environment must not see them.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_slist* list = nullptr;
  for (const auto& [k, v] : request.headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  // No "Expect: 100-continue" round trip: small SOAP bodies go at once.
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (request.credentials) {
    curl_easy_setopt(c, CURLOPT_USERNAME, request.credentials->user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, request.credentials->password.c_str());
    // Basic would send the password readable by anyone on the path.
    long auth = p.scheme == "https" ? (CURLAUTH_DIGEST | CURLAUTH_BASIC) : CURLAUTH_DIGEST;
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, auth);
  }

  CURLcode rc = curl_easy_perform(c);
  if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
    throw Error(too_large_code,
                fmt::format("HTTP response from {} exceeds {} bytes", where, request.max_response_bytes));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    throw Error(Category::timeout, fmt::format("HTTP request to {} timed out after {} ms", where, ms));
  }
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    Category category = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ? Category::unavailable
                                                                                     : Category::operation_failed;
    throw Error(category, why).context(fmt::format("HTTP request to {} failed", where));
  }
  Response out;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  out.headers = std::move(sink.headers);
  out.body = std::move(sink.body);
  return out;
}

}  // namespace rudivedava::http
