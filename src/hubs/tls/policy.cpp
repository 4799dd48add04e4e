#include "hubs/tls/policy.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "http/tls_session.hpp"
#include "sys/library.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::hubs::tls {
namespace {

// The OpenSSL functions the verifiers need, from the libraries libcurl
// already loaded (opened by name, so the program does not link them).
struct OpenSsl {
  decltype(&::SSL_CTX_set_verify) ctx_set_verify;
  decltype(&::SSL_CTX_set_cert_verify_callback) ctx_set_cert_verify_callback;
  decltype(&::SSL_CTX_set1_cert_store) ctx_set1_cert_store;
  decltype(&::SSL_CTX_get0_param) ctx_get0_param;
  decltype(&::SSL_CTX_set_msg_callback) ctx_set_msg_callback;
  decltype(&::SSL_CTX_ctrl) ctx_ctrl;
  decltype(&::SSL_CTX_set_options) ctx_set_options;
  decltype(&::X509_STORE_new) store_new;
  decltype(&::X509_STORE_set_default_paths) store_set_default_paths;
  decltype(&::X509_STORE_load_file) store_load_file;
  decltype(&::X509_STORE_CTX_get0_cert) store_ctx_get0_cert;
  decltype(&::X509_STORE_CTX_get_error) store_ctx_get_error;
  decltype(&::X509_verify_cert) verify_cert;
  decltype(&::X509_VERIFY_PARAM_set1_host) param_set1_host;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) param_set1_ip_asc;
  decltype(&::i2d_X509) i2d_x509;
  decltype(&::CRYPTO_free) crypto_free;
};

const OpenSsl& openssl() {
  static const OpenSsl api = [] {
    const sys::Library ssl = sys::Library::system("libssl.so.3", "libssl3");
    const sys::Library crypto = sys::Library::system("libcrypto.so.3", "libssl3");
    OpenSsl o;
    ssl.bind(o.ctx_set_verify, "SSL_CTX_set_verify");
    ssl.bind(o.ctx_set_cert_verify_callback, "SSL_CTX_set_cert_verify_callback");
    ssl.bind(o.ctx_set1_cert_store, "SSL_CTX_set1_cert_store");
    ssl.bind(o.ctx_get0_param, "SSL_CTX_get0_param");
    ssl.bind(o.ctx_set_msg_callback, "SSL_CTX_set_msg_callback");
    ssl.bind(o.ctx_ctrl, "SSL_CTX_ctrl");
    ssl.bind(o.ctx_set_options, "SSL_CTX_set_options");
    crypto.bind(o.store_new, "X509_STORE_new");
    crypto.bind(o.store_set_default_paths, "X509_STORE_set_default_paths");
    crypto.bind(o.store_load_file, "X509_STORE_load_file");
    crypto.bind(o.store_ctx_get0_cert, "X509_STORE_CTX_get0_cert");
    crypto.bind(o.store_ctx_get_error, "X509_STORE_CTX_get_error");
    crypto.bind(o.verify_cert, "X509_verify_cert");
    crypto.bind(o.param_set1_host, "X509_VERIFY_PARAM_set1_host");
    crypto.bind(o.param_set1_ip_asc, "X509_VERIFY_PARAM_set1_ip_asc");
    crypto.bind(o.i2d_x509, "i2d_X509");
    crypto.bind(o.crypto_free, "CRYPTO_free");
    return o;
  }();
  return api;
}

// One session's view of its policy and what it found; it lives as long as
// the session, since the library keeps pointers to it in its callbacks.
struct Slot {
  std::shared_ptr<const Config> config;
  Outcome outcome;
};

std::optional<registry::Fingerprint> leaf_digest(X509_STORE_CTX* store) {
  const OpenSsl& o = openssl();
  X509* leaf = o.store_ctx_get0_cert(store);
  if (leaf == nullptr) return std::nullopt;
  unsigned char* der = nullptr;
  const int len = o.i2d_x509(leaf, &der);
  if (len <= 0 || der == nullptr) return std::nullopt;
  auto digest = sys::digest(sys::DigestKind::sha256, std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len)));
  o.crypto_free(der, __FILE__, __LINE__);
  if (!digest || digest->size() != 32) return std::nullopt;
  registry::Fingerprint out{};
  std::copy(digest->begin(), digest->end(), out.begin());
  return out;
}

int verify(X509_STORE_CTX* store, void* arg) {
  auto* slot = static_cast<Slot*>(arg);
  const auto offered = leaf_digest(store);
  return std::visit(
      [&](const auto& policy) -> int {
        using P = std::decay_t<decltype(policy)>;
        if constexpr (std::is_same_v<P, Pinned>) {
          if (offered && *offered == policy.pin) return 1;
          slot->outcome.rejected = CertRejected{offered.value_or(registry::Fingerprint{}), RejectReason::changed, policy.pin};
          return 0;
        } else if constexpr (std::is_same_v<P, Reporting>) {
          if (openssl().verify_cert(store) == 1) return 1;
          const int error = openssl().store_ctx_get_error(store);
          const bool name = error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH;
          slot->outcome.rejected = CertRejected{offered.value_or(registry::Fingerprint{}),
                                                 name ? RejectReason::name_mismatch : RejectReason::untrusted, {}};
          return 0;
        } else {
          if (offered) {
            std::lock_guard lock(policy.seen->mutex);
            policy.seen->digest = *offered;
          }
          slot->outcome.recorded = true;
          return 0;  // recorded, and refused: no request follows
        }
      },
      slot->config->policy);
}

// A protocol-version alert, sent or received, means the peer offered only
// a version we refuse.
void on_message(int, int, int content_type, const void* buf, size_t len, SSL*, void* arg) {
  constexpr int kAlert = 21;
  constexpr unsigned char kProtocolVersion = 70;
  if (content_type == kAlert && len >= 2 && static_cast<const unsigned char*>(buf)[1] == kProtocolVersion)
    static_cast<Slot*>(arg)->outcome.old_version = true;
}

// The system's trust store (and a test CA), read once per process rather
// than on every handshake; the stores are shared by all handshakes.
// Process-wide, not the owner's: they are objects of the TLS library, which
// is loaded once per process and never unloaded, hold nothing of any owner
// (a read-only copy of files), and a handshake still running on a thread
// that outlives an owner may be using one.
X509_STORE* trust_store(const std::string& ca_file) {
  static std::mutex mutex;
  static std::map<std::string, X509_STORE*> stores;
  std::lock_guard lock(mutex);
  X509_STORE*& store = stores[ca_file];
  if (store == nullptr) {
    const OpenSsl& o = openssl();
    store = o.store_new();
    o.store_set_default_paths(store);
    if (!ca_file.empty()) o.store_load_file(store, ca_file.c_str());
  }
  return store;
}

}  // namespace

std::shared_ptr<const Config> tls_config(Policy policy) {
  auto config = std::make_shared<Config>();
  config->policy = std::move(policy);
  return config;
}

std::unique_ptr<rudivedava::http::TlsSession> start(std::shared_ptr<const Config> shared, int fd,
                                                    const std::string& server_name, std::uint16_t port,
                                                    std::chrono::steady_clock::time_point deadline, Outcome& outcome) {
  const OpenSsl& o = openssl();
  auto held = std::make_shared<Slot>();
  held->config = std::move(shared);
  Slot* slot = held.get();
  const Config& config = *slot->config;
  rudivedava::http::TlsOptions options;
  options.server_name = server_name;
  options.port = port;
  options.ca_file = config.ca_file;
  options.keep_alive = held;
  options.configure = [&o, &config, &server_name, slot](void* raw) {
    auto* ctx = static_cast<SSL_CTX*>(raw);
    o.ctx_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    o.ctx_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_3_VERSION, nullptr);
    // A peer that closes without its closing alert ends the stream; the
    // framing of the body decides whether that was early.
    o.ctx_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    o.ctx_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    o.ctx_set_cert_verify_callback(ctx, verify, slot);
    o.ctx_set_msg_callback(ctx, on_message);
    o.ctx_ctrl(ctx, SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, slot);
    if (std::holds_alternative<Reporting>(config.policy)) {
      o.ctx_set1_cert_store(ctx, trust_store(config.ca_file));
      X509_VERIFY_PARAM* param = o.ctx_get0_param(ctx);
      if (registry::is_ip_address(server_name)) {
        o.param_set1_ip_asc(param, server_name.c_str());
      } else {
        o.param_set1_host(param, server_name.c_str(), server_name.size());
      }
    }
  };
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  int code = 0;
  auto session = rudivedava::http::TlsSession::start(fd, options, std::max(left, std::chrono::milliseconds(1)), &code);
  outcome = slot->outcome;
  if (!session) outcome.timed_out = code == CURLE_OPERATION_TIMEDOUT;
  return session;
}

}  // namespace rudivedava::hubs::tls
