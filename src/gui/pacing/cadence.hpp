#pragma once
// When a window redraws its live picture: no more often than its display
// shows frames (15 a second in Efficient mode), and never flooding the
// interface. Each window owns one Cadence, written by the workbench on every
// update pass, and one frame watcher thread that sleeps by it until the next
// draw may happen, then sleeps until the session offers a new frame of the
// watched cameras (or, where the session cannot be waited on, looks again
// by the camera's rate), says FrameReady, and then waits until the workbench
// has taken the frames before it looks again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <span>
#include <string>
#include <vector>

#include "gui/subscriptions/basic_subscription.hpp"

namespace rudivedava::gui {
using Instant = std::chrono::steady_clock::time_point;
}  // namespace rudivedava::gui

namespace rudivedava::gui::pacing {

using Nanos = std::chrono::nanoseconds;

// Shared by a window and its watcher. The durations and flags are atomics
// without ordering between them: a stale read only shifts one sleep.
using Sequence = std::function<std::uint64_t(const std::vector<std::string>&)>;
// Sleeps until the cameras' sequence differs from the one seen, at most the
// span or until the token stops, and returns the sequence then; none where
// their frames cannot be waited on.
using SequenceWait = std::function<std::optional<std::uint64_t>(const std::vector<std::string>&, std::uint64_t seen,
                                                                Nanos most, std::stop_token)>;

class Cadence {
 public:
  std::atomic<std::uint64_t> interval{0};        // deadline step: pacing minus a quarter refresh
  std::atomic<std::uint64_t> pacing{0};          // the window's pacing interval
  std::atomic<std::uint64_t> min_wait{0};        // the watcher's shortest sleep
  std::atomic<std::uint64_t> frame_interval{0};  // the watched camera's frame interval, 0 unknown
  std::atomic<bool> efficient{false};
  std::atomic<bool> draw_pending{false};         // FrameReady said and not yet taken

  std::vector<std::string> watched() const;
  // Replaces the watched cameras when they differ (every update pass hands
  // them over, mostly the same).
  void watch(std::span<const std::string> cameras);
  // The session's frame sequence of the watched cameras (under their lock).
  std::uint64_t sequence(const std::function<std::uint64_t(const std::vector<std::string>&)>& of) const;
  // Waits through `wait` on the watched cameras without holding them, so the
  // window can hand over others meanwhile; handing over others, or a stop,
  // ends the wait early.
  std::optional<std::uint64_t> wait_sequence(const SequenceWait& wait, std::uint64_t seen, Nanos most,
                                             std::stop_token stop);

  // The interface thread took the frames: the watcher may look again.
  void release();
  // Parks the watcher while a draw is pending, at most `most` (a lost wake
  // costs no more than that); false when stopped.
  bool park(Nanos most, std::stop_token stop);
  // Sleeps `span` unless stopped; false when stopped.
  bool sleep(Nanos span, std::stop_token stop);

 private:
  mutable std::mutex cameras_lock_;
  std::vector<std::string> cameras_;
  std::stop_source* waiting_ = nullptr;  // the wait under way, ended when the cameras change
  mutable std::mutex wake_lock_;
  std::condition_variable_any wake_;
};

// What the window writes into its cadence on each update pass.
struct CadenceInputs {
  Nanos pacing{0};   // the window's pacing interval
  Nanos refresh{0};  // the display's measured refresh interval
  bool efficient = false;
  std::optional<double> camera_fps;  // the selected camera's frame rate
  std::optional<std::string> camera;  // the selected camera
  bool operator==(const CadenceInputs&) const = default;
};

// The pacing interval: the display's refresh, raised to 1/15 s in
// Efficient mode.
Nanos pacing_interval(Nanos refresh, bool efficient);
void write(Cadence& cadence, const CadenceInputs& inputs);

// How long the watcher sleeps, `since` the last new frames, with the camera's
// frame interval as `target`.
Nanos poll_after(Nanos since, Nanos target, Nanos interval, Nanos min_wait);

// The next deadline after an announcement at `now` with deadline `deadline`.
Instant next_deadline(Instant now, Instant deadline, Nanos interval, Nanos pacing, bool efficient);

// How the watcher tells the window; false when the channel did not take it.
using Announce = std::function<ChannelSent()>;

// The watcher thread's body; ends when the channel closes or a stop is asked.
// Without `wait` it looks by the clock alone.
void watch_frames(Cadence& cadence, const Sequence& sequence, const Announce& announce, std::stop_token stop,
                  const SequenceWait& wait = {});

// The watcher's identity as a subscription: its cadence.
std::string cadence_identity(const Cadence& cadence);

// The watcher as a window's subscription, announcing with `ready`.
template <class Msg>
BasicSubscription<Msg> cadence_stream(std::shared_ptr<Cadence> cadence, Sequence sequence, SequenceWait wait,
                                      Msg ready) {
  return channel_stream<Msg>(
      cadence_identity(*cadence), 0,
      [cadence, sequence, wait, ready](const std::shared_ptr<BasicChannel<Msg>>& channel, std::stop_token stop) {
        watch_frames(*cadence, sequence, [&] { return channel->try_send(ready); }, stop, wait);
      });
}

}  // namespace rudivedava::gui::pacing
