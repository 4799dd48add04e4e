#pragma once
// RSASSA-PKCS1-v1_5 signatures with SHA-256 (JWS "RS256") through OpenSSL's
// libcrypto, opened on first use like the digests.

#include <string>
#include <string_view>
#include <variant>

#include "sys/secret.hpp"

namespace rudivedava::sys {

enum class RsaFailure { invalid_key, sign_failed };

// `pkcs8` is the DER of a PKCS#8 PrivateKeyInfo whose algorithm is
// rsaEncryption with NULL parameters; anything else is invalid_key. Returns
// the signature, as long as the key's modulus.
std::variant<std::string, RsaFailure> rs256_sign(std::string_view pkcs8, std::string_view data);

}  // namespace rudivedava::sys
