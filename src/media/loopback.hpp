#pragma once
// The door of a loopback helper that FFmpeg alone may use (the RTSP relay,
// the HTTP hand-over): a listening socket on 127.0.0.1 at a port the system
// chooses, the eventfd that ends the helper's waits, and the one-time token
// (128 random bits) of the address FFmpeg is given.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "error/error.hpp"
#include "runtime/threads.hpp"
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

// The helper's one thread, named `name`: it runs state->run() and hands
// what escapes it to state->note(). A thread the system refuses is
// loopback_refusal(purpose, ...).
template <class State>
std::thread start_door_thread(const char* name, std::string_view purpose, std::shared_ptr<State> state) {
  try {
    return std::thread([name, state = std::move(state)] {
      runtime::name_thread(name);
      try {
        state->run();
      } catch (const std::exception& e) {
        state->note(e.what());
      }
    });
  } catch (const std::system_error& e) {
    throw loopback_refusal(purpose, e.code().value());
  }
}

// Asks the helper to stop, wakes its waits through the door's eventfd and
// joins its thread.
void stop_door_thread(std::atomic<bool>& stopping, const sys::Fd& wake, std::thread& thread);

}  // namespace rudivedava::media
