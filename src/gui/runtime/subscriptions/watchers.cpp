/*
 * Turns blocking waits on a session's revision or a camera ring's sequence into messages on a
 * channel. Both loops advance their last seen value only after a send succeeds, so a change met by
 * a full channel is tried again.
 */
#include "gui/runtime/subscriptions/watchers.hpp"

#include <fmt/format.h>

#include <thread>

namespace rudivedava::gui {

namespace {

// Also bounds how long a closed channel can go unnoticed, since the wait is given the stop token
// but not the channel.
constexpr std::chrono::milliseconds kWait{1000};
constexpr auto kRetry = std::chrono::milliseconds(10);

std::string handle_text(const void* p) { return fmt::format("{}", p); }

}  // namespace

void watch_activity(Channel& channel, WatchSource& session, std::stop_token stop) {
  std::uint64_t seen = 0;
  while (!stop.stop_requested() && !channel.closed()) {
    const std::uint64_t now = session.wait_activity(seen, kWait, stop);
    if (now == seen) continue;
    // While the channel is full, seen stays behind and the next wait has a difference to report.
    // Revisions 5, 6 and 7 arriving meanwhile lead to one message, sent for 7.
    switch (channel.try_send(msg::SessionChanged{})) {
      case Channel::Sent::sent: seen = now; break;
      case Channel::Sent::full: std::this_thread::sleep_for(kRetry); break;
      case Channel::Sent::closed: return;
    }
  }
}

// The producer's copy of the pointer keeps the session alive, so the address in the identity can't
// be reused by another session meanwhile.
Subscription watch_activity_stream(std::shared_ptr<WatchSource> session) {
  return channel_stream("activity:" + handle_text(session.get()), 0,
                        [session](const std::shared_ptr<Channel>& channel, std::stop_token stop) {
                          watch_activity(*channel, *session, stop);
                        });
}

namespace pacing {

void watch_frames(Channel& channel, FrameSource& frames, std::stop_token stop) {
  std::uint64_t seen = 0;
  while (!stop.stop_requested() && !channel.closed()) {
    const auto now = frames.wait_frame(seen, kWait, stop);
    if (!now) return;  // the ring is gone
    if (*now == seen) continue;
    switch (channel.try_send(msg::Stage{features::stage::FrameReady{}})) {
      case Channel::Sent::sent: seen = *now; break;
      case Channel::Sent::full: std::this_thread::sleep_for(kRetry); break;
      case Channel::Sent::closed: return;
    }
  }
}

// The session only takes part in the identity, so a change of session restarts the watcher even
// with the same ring; the producer holds just the frame source.
Subscription watch_frames_stream(std::shared_ptr<FrameSource> frames, std::shared_ptr<WatchSource> session) {
  return channel_stream("frames-watch:" + handle_text(frames.get()) + ":" + handle_text(session.get()), 0,
                        [frames](const std::shared_ptr<Channel>& channel, std::stop_token stop) {
                          watch_frames(*channel, *frames, stop);
                        });
}

}  // namespace pacing

}  // namespace rudivedava::gui
