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

}  // namespace rudivedava::sys
