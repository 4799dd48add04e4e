#pragma once
// The task that wakes a screenshot run at an instant: a sequence waiting
// for its next frame sleeps on a thread of its own until then, instead of
// the window polling for it.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "gui/jobs/oneshot.hpp"
#include "gui/scene/video/frame_timing.hpp"
#include "gui/task/basic_task.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::scene {

inline constexpr const char* kWakeThread = "rudivedava-screenshot-wake";

// Sleeps until `at` (at once when it has passed, the rest of the time after
// a spurious wake); false when stopped first.
inline bool sleep_until(Instant at, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock hold(lock);
  woken.wait_until(hold, stop, at, [] { return false; });
  return !stop.stop_requested();
}

// Yields `tick` once, at or after `at`. The thread starts when the task is
// first run; when it cannot start, the tick comes at once. A wake stopped
// with the window's threads yields nothing.
template <class Msg>
BasicTask<Msg> wake_at(std::shared_ptr<::rudivedava::runtime::Threads> threads, Instant at, Msg tick) {
  using Out = BasicTask<Msg>;
  return Out::step([threads = std::move(threads), at, tick = std::move(tick)](platform::Shell& shell,
                                                                              const typename Out::Publish& publish) {
    auto [tx, rx] = jobs::OneShot<bool>::make();
    auto sender = std::make_shared<jobs::OneShot<bool>::Sender>(std::move(tx));
    rx.on_ready([&shell, publish, tick](std::optional<bool> woke) {
      if (woke) shell.post([publish, tick] { publish(tick); });
    });
    try {
      threads->start(kWakeThread, [sender, at](std::stop_token stop) {
        if (sleep_until(at, stop)) sender->send(true);
      });
    } catch (const std::exception&) {
      sender->send(true);
    }
  });
}

}  // namespace rudivedava::gui::scene
