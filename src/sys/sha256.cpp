#include "sys/sha256.hpp"

#include <openssl/evp.h>

#include <utility>
#include <vector>

#include "sys/fd.hpp"
#include "sys/text.hpp"

namespace rudivedava::sys {

namespace {

[[noreturn]] void fail() { throw Error(sha256_failed_code, "SHA-256 digest failed"); }

std::string final_hex(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, md, &len) != 1 || len != 32) fail();
  return hex(md, len);
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    fail();
  }
}

Sha256::Sha256(Sha256&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& o) noexcept {
  if (this != &o) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(o.ctx_, nullptr);
  }
  return *this;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, std::size_t size) {
  if (!ctx_ || EVP_DigestUpdate(ctx_, data, size) != 1) fail();
}

std::string Sha256::hex() const {
  // Finishing a copy leaves this digest open for more bytes.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (!copy || !ctx_ || EVP_MD_CTX_copy_ex(copy, ctx_) != 1) {
    EVP_MD_CTX_free(copy);
    fail();
  }
  try {
    std::string out = final_hex(copy);
    EVP_MD_CTX_free(copy);
    return out;
  } catch (...) {
    EVP_MD_CTX_free(copy);
    throw;
  }
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1 || len != 32) fail();
  return hex(md, len);
}

std::string sha256_hex_of_fd(int fd) {
  Sha256 digest;
  std::vector<char> buf(65536);
  for (;;) {
    std::size_t n = read_some(fd, buf.data(), buf.size());
    if (n == 0) break;
    digest.update(buf.data(), n);
  }
  return digest.hex();
}

}  // namespace rudivedava::sys
