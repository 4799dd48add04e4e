#pragma once
// The watchers behind a window's session subscriptions: a thread that waits
// on the session's activity record and says SessionChanged each time its
// revision advances, and one that waits on the selected camera's frame ring
// and says the stage's FrameReady each time it advances. Both hand
// messages over a channel of capacity 0 and never touch the workbench.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "gui/runtime/subscriptions/subscription.hpp"

namespace rudivedava::gui {

// What a workbench watches of its session: the revision of the session's
// activity record, which advances with every change of its activity. The
// session client's watch provides it.
class WatchSource {
 public:
  virtual ~WatchSource() = default;
  // Waits until the revision differs from `seen`, `timeout` has passed or a
  // stop is asked for; returns the revision then.
  virtual std::uint64_t wait_activity(std::uint64_t seen, std::chrono::milliseconds timeout,
                                      std::stop_token stop) = 0;
};

// What the frame watcher waits on: the sequence number of the selected
// camera's frame ring.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Waits until the sequence differs from `seen`, `timeout` has passed or a
  // stop is asked for; returns the sequence then, or none once the ring is
  // gone.
  virtual std::optional<std::uint64_t> wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout,
                                                  std::stop_token stop) = 0;
};

// The session-activity watcher thread's body: remembers the last revision
// seen (0 at start); waits up to 1 s for it to change; when it advanced,
// tries to send SessionChanged and remembers the revision, or, when the
// channel still holds the previous one, sleeps 10 ms and keeps the old
// revision so the change is said later. Ends when the channel closes or a
// stop is asked for.
void watch_activity(Channel& channel, WatchSource& session, std::stop_token stop);

// The stream behind a window's activity subscription: its producer is the
// watcher thread above; identity: the session it watches.
Subscription watch_activity_stream(std::shared_ptr<WatchSource> session);

namespace pacing {
// The frame watcher thread's body: FrameReady each time the ring's sequence
// advances past the last one said (0 at start), with the same 10 ms retry
// while the last one is untaken; ends when the ring goes or the stream stops.
void watch_frames(Channel& channel, FrameSource& frames, std::stop_token stop);
// The frame watcher's stream; identity: both the frame source and the session.
Subscription watch_frames_stream(std::shared_ptr<FrameSource> frames, std::shared_ptr<WatchSource> session);
}  // namespace pacing

}  // namespace rudivedava::gui
