#pragma once
// The one reader of a secret given on standard input (a camera password, a
// tool secret): at most 4096 bytes of UTF-8 and one terminal line ending,
// never echoed into a message, wiped whenever it is refused.

#include <mutex>
#include <string_view>

#include "sys/secret.hpp"

namespace rudivedava::cli {

// Reads standard input to its end (or to 4099 bytes) under the standard
// input lock the caller took and hands over; the lock is released as soon as
// the read ends. `label` begins every message ("camera password"). The
// empty secret is a valid result; the caller wipes the secret it gets.
sys::SecretBuffer read_secret_line(std::unique_lock<std::mutex> stdin_lock, std::string_view label);
// The same from any descriptor.
sys::SecretBuffer read_secret_line(int fd, std::unique_lock<std::mutex> stdin_lock, std::string_view label);

}  // namespace rudivedava::cli
