#pragma once
// Unsigned 64-bit arithmetic of the storage and schedule figures: a sum or
// product that would overflow is the largest value, a difference below
// zero is 0.

#include <cstdint>
#include <limits>

namespace rudivedava::tools::capture::saturating {

inline constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
constexpr std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
constexpr std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return p > kMax ? kMax : static_cast<std::uint64_t>(p);
}

}  // namespace rudivedava::tools::capture::saturating
