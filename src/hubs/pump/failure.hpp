#pragma once
// The one failure value of the hub clients: its message (free of secrets)
// and the marks that decide what the frame pump and camera opening do next.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "hubs/http/problem.hpp"

namespace rudivedava::hubs::pump {

struct Failure {
  std::string message;
  std::optional<std::chrono::milliseconds> retry_after;  // the server's Retry-After, at most 300 s
  std::optional<std::uint16_t> rejected;                 // 401 or 403: the hub refused its secret
  bool permanent = false;      // the pump stops for good
  bool reconnect_now = false;  // reconnect without back-off or counting an attempt
  bool try_next = false;       // while connecting, try the camera's next source
  Category category = Category::operation_failed;  // operation_failed, unavailable, timeout or unsupported

  // The marks follow the problem kind; retry_after and rejected stay absent
  // and reconnect_now clear (the callers that know more set them).
  static Failure from(const http::HttpError& error);
  // A failure of a source that lets connecting try the next one.
  static Failure next_source(std::string message, Category category = Category::operation_failed) {
    Failure f;
    f.message = std::move(message);
    f.try_next = true;
    f.category = category;
    return f;
  }
  // The error that reports it outside the hub clients.
  Error error() const { return Error(category, message); }
};

// The frame pump's wake-up: set, then every waiter woken; and the count
// of frame requests, which a snapshot fetch compares with the count it
// started at.
class Wake {
 public:
  std::atomic<std::uint64_t> requests{0};

  void wake() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  // Waits until woken or the time passes; true (and the flag cleared) when woken.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool woken = cv_.wait_for(lock, limit, [&] { return set_; });
    set_ = false;
    return woken;
  }
  // Waits until woken (the flag taken), `stop()` says so or `due` comes,
  // looking at `stop` at least every 100 ms; true when woken.
  template <class Stop>
  bool wait_until(std::chrono::steady_clock::time_point due, Stop&& stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (set_) {
        set_ = false;
        return true;
      }
      if (stop()) return false;
      const auto now = std::chrono::steady_clock::now();
      if (now >= due) return false;
      cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(100)));
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace rudivedava::hubs::pump
