/*
 * Runs one HTTP attempt at a time per borrowed libcurl handle pair and reports the outcome as a
 * value with either a failure kind or a response. An exchange takes a pair from the pool, sets
 * every option afresh, drives the transfer in a polling loop that watches the stop flag, then
 * resets the pair and returns it. The callbacks fill a Sink on the exchange's stack, which is why
 * the reset must come before the handle goes back. The pool's mutex guards the idle list alone and
 * is not held during a transfer.
 */
#include "http/agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <mutex>

#include "http/curl_api.hpp"
#include "sys/secret.hpp"

namespace rudivedava::http {

namespace {

using detail::libcurl;

// The multi handle holds the connection cache, so keeping the pair together is what lets a later
// exchange reuse a connection.
struct Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// A variable that is set but empty counts as unset, and the search moves on to the next name.
std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

struct Sink {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t cap = 0;
  bool over = false;
  long head_status = 0;  // of the head being read
  std::optional<long> final_status;
};

// The body never grows past cap, so the subtraction cannot wrap. With cap 10 and 8 bytes held, a
// chunk of 3 exceeds the 2 left and is refused whole; over then tells exchange why the transfer
// failed.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Counted here: libcurl's own size limit sees only a declared length.
  if (n > sink->cap - sink->body.size()) {
    sink->over = true;
    return CURL_WRITEFUNC_ERROR;
  }
  sink->body.append(data, n);
  return n;
}

// Gives 0 unless three digits follow the first space. For "HTTP/2 200" the space is at 6 and the
// length 10 just meets 6 + 4, giving 200.
long status_of(std::string_view line) {
  // "HTTP/1.1 200 OK", "HTTP/2 200"
  const auto sp = line.find(' ');
  if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
  long code = 0;
  for (char c : line.substr(sp + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// libcurl calls this once per header line, the blank line that ends a head included. Returning
// anything but n would abort the transfer, so lines without a colon are skipped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // Each head (a 100 Continue, then the final one) starts afresh.
    sink->headers.clear();
    sink->head_status = status_of(line);
    return n;
  }
  if (line.empty()) {
    // A 1xx head is interim and leaves final_status unset, so a failure after a 100 Continue alone
    // reports no status.
    if (sink->head_status >= 200) sink->final_status = sink->head_status;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  sink->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

// Any code not listed, such as a refused connection, a failed name lookup or a TLS error, ends up
// as unreachable.
ExchangeFailure failure_of(CURLcode rc) {
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return ExchangeFailure::rejected;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
      return ExchangeFailure::malformed;
    case CURLE_OPERATION_TIMEDOUT:
      return ExchangeFailure::timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return ExchangeFailure::cut_off;
    default:
      return ExchangeFailure::unreachable;
  }
}

// Must run before slist_free_all, as the nodes hold libcurl's own copies of the header lines.
void wipe(curl_slist* list) {
  for (curl_slist* p = list; p != nullptr; p = p->next) sys::zero(p->data, std::strlen(p->data));
}

}  // namespace

// Idle pairs are handed out last in, first out, so the most recently used connections are tried
// first. The list has no limit: it grows to the highest number of exchanges that ran at once.
struct Agent::Pool {
  std::mutex mutex;
  std::vector<Handle> idle;

  Handle take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        Handle h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    Handle h{libcurl().multi_init(), libcurl().easy_init()};
    if (h.multi == nullptr || h.easy == nullptr) {
      // One of the two may have been made; release skips the null one. The caller recognises the
      // failure by a null easy handle.
      release(h);
      return {};
    }
    return h;
  }
  void give_back(Handle h) {
    std::lock_guard lock(mutex);
    idle.push_back(h);
  }
  static void release(Handle h) {
    if (h.easy != nullptr) libcurl().easy_cleanup(h.easy);
    if (h.multi != nullptr) libcurl().multi_cleanup(h.multi);
  }
  ~Pool() {
    for (Handle h : idle) release(h);
  }
};

Agent::Agent(AgentOptions options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  if (options_.environment_proxy) {
    proxy_ = first_env({"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"});
    no_proxy_ = first_env({"NO_PROXY", "no_proxy"});
  } else {
    // In libcurl a no-proxy list of "*" matches every host, so no proxy is used.
    no_proxy_.assign(1, '*');
  }
}

// Defined here because the unique_ptr needs the complete Pool type to destroy it.
Agent::~Agent() = default;

ExchangeResult Agent::exchange(const Exchange& ex, const std::atomic<bool>& stop) {
  const detail::Curl& api = libcurl();
  ExchangeResult out;
  const Handle h = pool_->take();
  if (h.easy == nullptr) {
    out.failure = ExchangeFailure::unreachable;
    return out;
  }
  CURL* c = h.easy;
  api.easy_reset(c);
  Sink sink;
  sink.cap = ex.max_body;
  const std::string url(ex.url);
  const std::string method(ex.method);
  // libcurl reads a timeout of 0 as none or as its default, so both limits are at least 1 ms. The
  // connect limit is also held to the total: 5000 against a total of 2000 becomes 2000.
  const long total_ms = std::max<long>(1, static_cast<long>(ex.timeout.count()));
  const long connect_ms = std::clamp<long>(static_cast<long>(ex.connect_timeout.count()), 1, total_ms);

  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, options_.https_only ? "https" : "http,https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) api.easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
  // Set explicitly so libcurl's own environment rules never apply.
  api.easy_setopt(c, CURLOPT_PROXY, proxy_.c_str());
  api.easy_setopt(c, CURLOPT_NOPROXY, no_proxy_.c_str());
  api.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  const bool with_body = !ex.body.empty() || method == "POST" || method == "PUT";
  if (with_body) {
    // libcurl does not copy the body, so the caller's bytes must stay valid until the transfer
    // ends. The explicit size is needed because a string_view has no terminator.
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.body.size()));
    api.easy_setopt(c, CURLOPT_POSTFIELDS, ex.body.data());
  }
  curl_slist* connect_to = nullptr;
  for (const std::string& entry : options_.connect_to) connect_to = api.slist_append(connect_to, entry.c_str());
  if (connect_to != nullptr) api.easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);

  curl_slist* list = nullptr;
  bool content_type = false;
  for (std::string_view line : ex.header_lines) {
    // Without a colon find gives npos and the name is the whole line; rest is then empty and the
    // header is sent with an empty value.
    const std::string_view name = line.substr(0, line.find(':'));
    content_type |= name.size() == 12 && strncasecmp(name.data(), "content-type", 12) == 0;
    sys::SecretBuffer text(line);
    // libcurl drops "Name:" with nothing after it; "Name;" sends it empty.
    std::string_view rest = line.substr(name.size());
    if (rest.find_first_not_of(": \t") == std::string_view::npos) {
      text.clear();
      text.append(name);
      text.push_back(';');
    }
    text.push_back('\0');
    list = api.slist_append(list, text.data());
  }
  // A name with nothing after the colon removes the header libcurl would add, so no body waits for
  // a 100 Continue.
  list = api.slist_append(list, "Expect:");
  // The caller's body goes as it is: no content type of libcurl's own.
  if (with_body && !content_type) list = api.slist_append(list, "Content-Type:");
  api.easy_setopt(c, CURLOPT_HTTPHEADER, list);

  CURLcode rc = CURLE_OK;
  bool stopped = false;
  if (api.multi_add_handle(h.multi, c) != CURLM_OK) {
    rc = CURLE_FAILED_INIT;
  } else {
    for (;;) {
      int running = 0;
      if (api.multi_perform(h.multi, &running) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      bool done = false;
      while (CURLMsg* msg = api.multi_info_read(h.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          rc = msg->data.result;
          done = true;
        }
      }
      // Completion is tested before the stop flag, so a transfer that has just finished is still
      // reported with its own result.
      if (done || running == 0) break;
      if (stop.load(std::memory_order_relaxed)) {
        stopped = true;
        break;
      }
      // Wakes early on network activity, otherwise after 100 ms, which bounds how long a stop
      // request goes unnoticed here.
      api.multi_poll(h.multi, nullptr, 0, 100, nullptr);
      if (stop.load(std::memory_order_relaxed)) {
        stopped = true;
        break;
      }
    }
    // Detaches the easy handle while the connection stays cached in the multi handle.
    api.multi_remove_handle(h.multi, c);
  }
  long reported_status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reported_status);
  wipe(list);
  api.slist_free_all(list);
  api.slist_free_all(connect_to);
  // The handle keeps pointers into this frame: clear them before it is reused.
  api.easy_reset(c);
  pool_->give_back(h);

  out.status = sink.final_status;
  // Stopping outranks the other outcomes and drops a status that had already arrived.
  if (stopped) {
    out.failure = ExchangeFailure::stopped;
    out.status.reset();
    return out;
  }
  // Tested before rc, since the refused chunk also makes libcurl report a write error, which
  // failure_of would turn into unreachable.
  if (sink.over) {
    out.failure = ExchangeFailure::cut_off;
    return out;
  }
  if (rc != CURLE_OK) {
    out.failure = failure_of(rc);
    // Only a failure while the body was read keeps the status.
    if (!sink.final_status) out.status.reset();
    return out;
  }
  // Falls back to libcurl's status when the header callback recorded no final one.
  if (!out.status) out.status = reported_status;
  out.headers = std::move(sink.headers);
  out.body = std::move(sink.body);
  return out;
}

}  // namespace rudivedava::http
