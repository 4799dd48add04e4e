/*
 * Computes digests and HMACs by calling libcrypto through function pointers that evp() looks up
 * once and keeps. Sha256 owns an EVP_MD_CTX that takes bytes across many calls, while
 * sha256_hex(), digest() and hmac_sha256() finish in one library call. A failed computation ends
 * in fail(), except in digest(), which returns nothing instead. A moved-from Sha256 has a null
 * context: it can be destroyed or assigned to, but update() and hex() throw.
 */
#include "sys/sha256.hpp"

#include <openssl/evp.h>

#include <utility>
#include <vector>

#include "sys/fd.hpp"
#include "sys/library.hpp"
#include "sys/text.hpp"

namespace rudivedava::sys {

namespace {

// libcrypto, opened on the first digest: most commands compute none.
struct Crypto {
  decltype(&::EVP_Digest) Digest;
  decltype(&::EVP_DigestFinal_ex) DigestFinal_ex;
  decltype(&::EVP_DigestInit_ex) DigestInit_ex;
  decltype(&::EVP_DigestUpdate) DigestUpdate;
  decltype(&::EVP_MD_CTX_copy_ex) MD_CTX_copy_ex;
  decltype(&::EVP_MD_CTX_free) MD_CTX_free;
  decltype(&::EVP_MD_CTX_new) MD_CTX_new;
  decltype(&::EVP_md5) md5;
  decltype(&::EVP_sha1) sha1;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_Q_mac) Q_mac;
};

const Crypto& evp() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const Crypto api = [] {
    const Library lib = Library::system("libcrypto.so.3", "libssl3");
    Crypto c;
    lib.bind(c.Digest, "EVP_Digest");
    lib.bind(c.DigestFinal_ex, "EVP_DigestFinal_ex");
    lib.bind(c.DigestInit_ex, "EVP_DigestInit_ex");
    lib.bind(c.DigestUpdate, "EVP_DigestUpdate");
    lib.bind(c.MD_CTX_copy_ex, "EVP_MD_CTX_copy_ex");
    lib.bind(c.MD_CTX_free, "EVP_MD_CTX_free");
    lib.bind(c.MD_CTX_new, "EVP_MD_CTX_new");
    lib.bind(c.md5, "EVP_md5");
    lib.bind(c.sha1, "EVP_sha1");
    lib.bind(c.sha256, "EVP_sha256");
    lib.bind(c.Q_mac, "EVP_Q_mac");
    return c;
  }();
  return api;
}

[[noreturn]] void fail() { throw Error(sha256_failed_code, "SHA-256 digest failed"); }

std::string final_hex(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A length other than 32 counts as a failure, so the hexadecimal text is 64 digits long.
  if (evp().DigestFinal_ex(ctx, md, &len) != 1 || len != 32) fail();
  return hex(md, len);
}

}  // namespace

Sha256::Sha256() : ctx_(evp().MD_CTX_new()) {
  if (!ctx_ || evp().DigestInit_ex(ctx_, evp().sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    evp().MD_CTX_free(ctx_);
    fail();
  }
}

Sha256::Sha256(Sha256&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& o) noexcept {
  if (this != &o) {
    // A non-null ctx_ means the library is already loaded, so evp() has nothing to load, and so
    // nothing to throw, inside this noexcept function.
    if (ctx_) evp().MD_CTX_free(ctx_);
    ctx_ = std::exchange(o.ctx_, nullptr);
  }
  return *this;
}

Sha256::~Sha256() {
  if (ctx_) evp().MD_CTX_free(ctx_);
}

void Sha256::update(const void* data, std::size_t size) {
  if (!ctx_ || evp().DigestUpdate(ctx_, data, size) != 1) fail();
}

std::string Sha256::hex() const {
  // Finishing a copy leaves this digest open for more bytes.
  const Crypto& api = evp();
  EVP_MD_CTX* copy = api.MD_CTX_new();
  if (!copy || !ctx_ || api.MD_CTX_copy_ex(copy, ctx_) != 1) {
    api.MD_CTX_free(copy);
    fail();
  }
  try {
    // final_hex() can throw, from a failed call or from allocating the string, and the copy has no
    // owner that would free it.
    std::string out = final_hex(copy);
    api.MD_CTX_free(copy);
    return out;
  } catch (...) {
    api.MD_CTX_free(copy);
    throw;
  }
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (evp().Digest(bytes.data(), bytes.size(), md, &len, evp().sha256(), nullptr) != 1 || len != 32) fail();
  return hex(md, len);
}

std::string sha256_hex_of_fd(int fd) {
  Sha256 digest;
  std::vector<char> buf(65536);
  for (;;) {
    // Read in 64 KiB pieces, so memory use does not grow with the input; zero bytes means the end.
    std::size_t n = read_some(fd, buf.data(), buf.size());
    if (n == 0) break;
    digest.update(buf.data(), n);
  }
  return digest.hex();
}

std::optional<std::string> digest(DigestKind kind, std::string_view bytes) {
  const Crypto& api = evp();
  const EVP_MD* md = kind == DigestKind::md5 ? api.md5() : kind == DigestKind::sha1 ? api.sha1() : api.sha256();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (md == nullptr || api.Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1) return std::nullopt;
  // The length comes from the library, as it differs by kind: 16 bytes for MD5, 20 for SHA-1, 32
  // for SHA-256.
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[32];
  std::size_t len = 0;
  char digest_name[] = "SHA256";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // EVP_Q_mac reports success by returning a non-null pointer, not 1 as the digest calls do.
  if (evp().Q_mac(nullptr, "HMAC", nullptr, digest_name, nullptr, key.data(), key.size(), bytes, data.size(), out,
                  sizeof out, &len) == nullptr ||
      len != sizeof out)
    fail();
  return std::string(reinterpret_cast<const char*>(out), len);
}

}  // namespace rudivedava::sys
