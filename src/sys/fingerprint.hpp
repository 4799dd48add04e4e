#pragma once
// A stable 64-bit fingerprint (FNV-1a) for names and cache keys: cheap, and
// needs no crypto library. Not for anything an attacker may choose to collide.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rudivedava::sys {

inline constexpr std::uint64_t kFnv1aOffset = 0xcbf29ce484222325ull;

// `seed` carries on from an earlier fingerprint: the text after a prefix
// hashed from the prefix's value gives the whole text's value.
constexpr std::uint64_t fnv1a_64(std::string_view text, std::uint64_t seed = kFnv1aOffset) {
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The fingerprint as 16 lower-case hexadecimal digits.
inline std::string fnv1a_hex(std::string_view text) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fnv1a_64(text)));
  return buf;
}

}  // namespace rudivedava::sys
