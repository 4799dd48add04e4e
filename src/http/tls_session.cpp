#include "http/tls_session.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <fmt/format.h>

#include "http/curl_api.hpp"

namespace rudivedava::http {
namespace {

curl_socket_t hand_over(void* user, curlsocktype, curl_sockaddr*) { return *static_cast<int*>(user); }
int already_connected(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }
int keep_open(void*, curl_socket_t) { return 0; }  // the descriptor is the caller's

CURLcode on_context(CURL*, void* ssl_ctx, void* user) {
  const auto* options = static_cast<const TlsOptions*>(user);
  try {
    options->configure(ssl_ctx);
  } catch (...) {
    return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

bool is_ip(const std::string& host) {
  unsigned char out[16];
  return ::inet_pton(AF_INET, host.c_str(), out) == 1 || ::inet_pton(AF_INET6, host.c_str(), out) == 1;
}

}  // namespace

struct TlsSession::State {
  const detail::Curl& api = detail::libcurl();
  CURL* curl = nullptr;
  curl_slist* resolve = nullptr;
  int fd = -1;
  TlsOptions options;
  ~State() {
    if (curl != nullptr) api.easy_cleanup(curl);
    if (resolve != nullptr) api.slist_free_all(resolve);
  }
};

TlsSession::TlsSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::start(int fd, const TlsOptions& options, std::chrono::milliseconds timeout,
                                              int* curl_code) {
  auto s = std::make_unique<State>();
  s->fd = fd;
  s->options = options;
  const detail::Curl& api = s->api;
  s->curl = api.easy_init();
  if (s->curl == nullptr) {
    *curl_code = CURLE_OUT_OF_MEMORY;
    return nullptr;
  }
  CURL* c = s->curl;
  const std::string& host = s->options.server_name;
  const bool v6 = host.find(':') != std::string::npos;
  const std::string url = fmt::format("https://{}:{}/", v6 ? "[" + host + "]" : host, s->options.port);
  // Our socket is handed over below; the entry only spares a lookup of a
  // name that may not resolve (a certificate name given by the user).
  if (!is_ip(host)) s->resolve = api.slist_append(nullptr, fmt::format("{}:{}:127.0.0.1", host, s->options.port).c_str());
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_PROXY, "");
  api.easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (s->resolve != nullptr) api.easy_setopt(c, CURLOPT_RESOLVE, s->resolve);
  api.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, hand_over);
  api.easy_setopt(c, CURLOPT_OPENSOCKETDATA, &s->fd);
  api.easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, already_connected);
  api.easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, keep_open);
  api.easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long>(timeout.count(), 1)));
  if (!s->options.ca_file.empty()) api.easy_setopt(c, CURLOPT_CAINFO, s->options.ca_file.c_str());
  if (s->options.configure) {
    // The caller's verifier decides; libcurl's own checks would run twice.
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    api.easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_context);
    api.easy_setopt(c, CURLOPT_SSL_CTX_DATA, &s->options);
  } else {
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  const CURLcode rc = api.easy_perform(c);
  *curl_code = rc;
  if (rc != CURLE_OK) return nullptr;
  return std::unique_ptr<TlsSession>(new TlsSession(std::move(s)));
}

long TlsSession::recv(char* data, std::size_t size, bool* would_block) {
  std::size_t got = 0;
  const CURLcode rc = state_->api.easy_recv(state_->curl, data, size, &got);
  *would_block = rc == CURLE_AGAIN;
  if (rc != CURLE_OK) return -1;
  return static_cast<long>(got);
}

long TlsSession::send(const char* data, std::size_t size, bool* would_block) {
  std::size_t sent = 0;
  const CURLcode rc = state_->api.easy_send(state_->curl, data, size, &sent);
  *would_block = rc == CURLE_AGAIN;
  if (rc != CURLE_OK) return -1;
  return static_cast<long>(sent);
}

}  // namespace rudivedava::http
