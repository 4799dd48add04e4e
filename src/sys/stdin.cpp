/*
 * Hands out one process-wide mutex, already locked, to the caller.
 */
#include "sys/stdin.hpp"

namespace rudivedava::sys {

std::unique_lock<std::mutex> lock_stdin() {
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

}  // namespace rudivedava::sys
