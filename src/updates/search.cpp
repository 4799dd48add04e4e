/*
 * Finds the index of a byte's first occurrence with memchr, returning early for empty text, whose
 * data pointer may be null.
 */
#include "updates/search.hpp"

#include <cstring>

namespace rudivedava::updates {

std::optional<std::size_t> byte_search(std::string_view text, unsigned char byte) {
  if (text.empty()) return std::nullopt;
  const void* at = std::memchr(text.data(), byte, text.size());
  if (at == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

}  // namespace rudivedava::updates
