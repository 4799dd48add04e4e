#pragma once
// The process's standard input is read by one reader at a time: a secret
// read from a pipe or a terminal must not interleave with another reader
// of the same descriptor (a prompt, a second secret).

#include <mutex>

namespace rudivedava::sys {

// Held for as long as the value lives.
[[nodiscard]] std::unique_lock<std::mutex> lock_stdin();

}  // namespace rudivedava::sys
