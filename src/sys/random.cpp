/*
 * Draws bytes from getentropy, either as hex text from a single call or into a caller's buffer
 * piece by piece.
 */
#include "sys/random.hpp"

#include <unistd.h>

#include <cerrno>

#include "error/error.hpp"
#include "sys/text.hpp"

namespace rudivedava::sys {

std::string random_hex(std::size_t bytes) {
  unsigned char buf[256];
  if (bytes > sizeof buf) throw Error::os(EINVAL);
  if (::getentropy(buf, bytes) != 0) throw Error::os(errno);
  return hex(buf, bytes);
}

bool fill_random(void* out, std::size_t size) {
  // getentropy gives at most 256 bytes a call.
  auto* at = static_cast<unsigned char*>(out);
  while (size > 0) {
    // A request for 600 bytes is drawn as 256, 256 and 88; on failure, earlier pieces stay
    // written.
    const std::size_t n = size < 256 ? size : 256;
    if (::getentropy(at, n) != 0) return false;
    at += n;
    size -= n;
  }
  return true;
}

}  // namespace rudivedava::sys
