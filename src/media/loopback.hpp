#pragma once
// The door of a loopback helper that FFmpeg alone may use (the RTSP relay,
// the HTTP hand-over): a listening socket on 127.0.0.1 at a port the system
// chooses, the eventfd that ends the helper's waits, and the one-time token
// (128 random bits) of the address FFmpeg is given.

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "sys/fd.hpp"

namespace rudivedava::media {

struct LoopbackDoor {
  sys::Fd listener;  // non-blocking
  sys::Fd wake;      // an eventfd the helper's owner signals
  std::uint16_t port = 0;
  std::string token;  // 32 lower-case hexadecimal digits
};

// "cannot start {purpose}: {reason}", with the fix for a full port range or
// a missing loopback address; not an operating-system error as such, which
// callers would read as FFmpeg missing.
Error loopback_refusal(std::string_view purpose, int err);

// Throws loopback_refusal(purpose, ...) when the door cannot be made.
LoopbackDoor open_loopback_door(std::string_view purpose);

}  // namespace rudivedava::media
