/*
 * Signs data with RSA and SHA-256 using a PKCS#8 key in DER form, with libcrypto opened at run
 * time. rs256_sign first checks the key's leading bytes, then lets libcrypto parse it, checks the
 * algorithm and signs. Unacceptable keys and failed signing come back as RsaFailure values,
 * whereas a library or symbol that cannot be loaded throws from crypto().
 */
#include "sys/rsa.hpp"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

#include "sys/library.hpp"

namespace rudivedava::sys {

namespace {

// decltype takes each signature from the OpenSSL headers without using the function, so calls are
// type-checked and need no link to libcrypto.
struct Crypto {
  decltype(&::d2i_PKCS8_PRIV_KEY_INFO) d2i_PKCS8_PRIV_KEY_INFO;
  decltype(&::PKCS8_PRIV_KEY_INFO_free) PKCS8_PRIV_KEY_INFO_free;
  decltype(&::PKCS8_pkey_get0) PKCS8_pkey_get0;
  decltype(&::X509_ALGOR_get0) X509_ALGOR_get0;
  decltype(&::OBJ_obj2nid) OBJ_obj2nid;
  decltype(&::EVP_PKCS82PKEY) EVP_PKCS82PKEY;
  decltype(&::EVP_PKEY_get_base_id) EVP_PKEY_get_base_id;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free;
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
  decltype(&::EVP_DigestSignInit) EVP_DigestSignInit;
  decltype(&::EVP_DigestSign) EVP_DigestSign;
  decltype(&::EVP_sha256) EVP_sha256;
};

// The table is filled once, on the first call, even with several threads; if loading throws, the
// next call tries again. The local Library may go, since its destructor does not unload libcrypto.
const Crypto& crypto() {
  static const Crypto api = [] {
    const Library lib = Library::system("libcrypto.so.3", "libssl3");
    Crypto c;
    lib.bind(c.d2i_PKCS8_PRIV_KEY_INFO, "d2i_PKCS8_PRIV_KEY_INFO");
    lib.bind(c.PKCS8_PRIV_KEY_INFO_free, "PKCS8_PRIV_KEY_INFO_free");
    lib.bind(c.PKCS8_pkey_get0, "PKCS8_pkey_get0");
    lib.bind(c.X509_ALGOR_get0, "X509_ALGOR_get0");
    lib.bind(c.OBJ_obj2nid, "OBJ_obj2nid");
    lib.bind(c.EVP_PKCS82PKEY, "EVP_PKCS82PKEY");
    lib.bind(c.EVP_PKEY_get_base_id, "EVP_PKEY_get_base_id");
    lib.bind(c.EVP_PKEY_free, "EVP_PKEY_free");
    lib.bind(c.EVP_MD_CTX_new, "EVP_MD_CTX_new");
    lib.bind(c.EVP_MD_CTX_free, "EVP_MD_CTX_free");
    lib.bind(c.EVP_DigestSignInit, "EVP_DigestSignInit");
    lib.bind(c.EVP_DigestSign, "EVP_DigestSign");
    lib.bind(c.EVP_sha256, "EVP_sha256");
    return c;
  }();
  return api;
}

// A PrivateKeyInfo of version 1: SEQUENCE { INTEGER 0, ... }.
bool version_one(std::string_view der) {
  if (der.size() < 5 || static_cast<unsigned char>(der[0]) != 0x30) return false;
  // The contents start after the tag and length. A first length byte of 0x82 announces two more,
  // so the INTEGER is expected at offset 4; below 0x80 the byte is the length itself and the
  // offset stays 2.
  std::size_t at = 2;
  const auto first = static_cast<unsigned char>(der[1]);
  if (first & 0x80) at += first & 0x7F;
  // The size test guarantees three bytes at this offset. The explicit length 3 keeps the literal's
  // final zero byte in the comparison.
  return der.size() > at + 2 && der.substr(at, 3) == std::string_view("\x02\x01\x00", 3);
}

}  // namespace

std::variant<std::string, RsaFailure> rs256_sign(std::string_view pkcs8, std::string_view data) {
  // This runs before crypto(), so a key refused here never causes libcrypto to be loaded.
  if (!version_one(pkcs8)) return RsaFailure::invalid_key;
  const Crypto& c = crypto();
  // d2i moves this pointer past what it parsed, so bytes after the structure leave it short of the
  // end.
  const auto* p = reinterpret_cast<const unsigned char*>(pkcs8.data());
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, void (*)(PKCS8_PRIV_KEY_INFO*)> info(
      c.d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(pkcs8.size())), c.PKCS8_PRIV_KEY_INFO_free);
  // The whole input must be the one structure.
  if (!info || p != reinterpret_cast<const unsigned char*>(pkcs8.data()) + pkcs8.size()) {
    return RsaFailure::invalid_key;
  }
  // The algorithm and what is read out of it belong to `info` and must not be freed here.
  const X509_ALGOR* algorithm = nullptr;
  if (c.PKCS8_pkey_get0(nullptr, nullptr, nullptr, &algorithm, info.get()) != 1 || algorithm == nullptr) {
    return RsaFailure::invalid_key;
  }
  const ASN1_OBJECT* oid = nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  c.X509_ALGOR_get0(&oid, &parameter_type, &parameter, algorithm);
  if (c.OBJ_obj2nid(oid) != NID_rsaEncryption || parameter_type != V_ASN1_NULL) return RsaFailure::invalid_key;
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(c.EVP_PKCS82PKEY(info.get()), c.EVP_PKEY_free);
  if (!key || c.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return RsaFailure::invalid_key;

  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(c.EVP_MD_CTX_new(), c.EVP_MD_CTX_free);
  if (!ctx || c.EVP_DigestSignInit(ctx.get(), nullptr, c.EVP_sha256(), nullptr, key.get()) != 1) {
    return RsaFailure::sign_failed;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t length = 0;
  // With no buffer, this call only reports the largest signature size, 256 bytes for a 2048-bit
  // key; the second call signs and sets the actual length.
  if (c.EVP_DigestSign(ctx.get(), nullptr, &length, in, data.size()) != 1) return RsaFailure::sign_failed;
  std::string signature(length, '\0');
  if (c.EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in, data.size()) != 1) {
    return RsaFailure::sign_failed;
  }
  signature.resize(length);
  return signature;
}

}  // namespace rudivedava::sys
