#pragma once
// SHA-256 (and the other digests peers ask for) through OpenSSL's libcrypto,
// opened on the first digest rather than at start-up, with every call
// checked: a failing library call is an error (sha256_failed_code), never a
// digest of nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace rudivedava::sys {

// OpenSSL could not compute a digest; the text is "SHA-256 digest failed".
inline constexpr ErrorCode sha256_failed_code{"sys.sha256_failed"};

// A running digest: feed it bytes, read the digest of what it was fed so
// far (as often as wanted; reading does not end it).
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&& o) noexcept;
  Sha256& operator=(Sha256&& o) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // 64 lower-case hexadecimal digits.
  std::string hex() const;

 private:
  EVP_MD_CTX* ctx_ = nullptr;
};

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of everything read from fd until its end. A read failure is
// thrown as Error::os(errno).
std::string sha256_hex_of_fd(int fd);

// HMAC-SHA-256 of data under key: the 32 raw bytes.
std::string hmac_sha256(std::string_view key, std::string_view data);

// The digests of peers' protocols (HTTP Digest, WS-Security).
enum class DigestKind : std::uint8_t { md5, sha1, sha256 };
// The raw digest bytes, or nothing when the library's call fails. A
// library that cannot be loaded is thrown as an `unavailable` error.
std::optional<std::string> digest(DigestKind kind, std::string_view bytes);

}  // namespace rudivedava::sys
