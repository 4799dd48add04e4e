#pragma once
// The workbench's subscriptions: the host's listeners and the per-window
// sources, recomputed from the state after every message.
//
// window_subscriptions and host_subscription are generic over the workbench
// and the host: SubscribedWorkbench and SubscribedHost below say what they
// read.

#include <concepts>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "gui/runtime/subscriptions/poll.hpp"
#include "gui/runtime/subscriptions/subscription.hpp"

namespace rudivedava::gui {

// The window's refresh measurement: collecting until finished or settled, or
// after 11 measurements or 90 frames.
struct RefreshMeasurement {
  bool finished = false;
  bool settled = false;  // a frame interval was settled
  std::uint32_t measurements = 0;
  std::uint32_t frames = 0;
  bool collecting() const { return !finished && !settled && measurements <= 11 && frames < 90; }
};

// Whether a window needs every display frame: while it animates, measures its
// refresh rate or waits for a screenshot's painted frame.
bool frames_wanted(bool animating, const RefreshMeasurement& measurement, bool screenshot_wants_frames,
                   bool screenshot_frame_seen);

// The notice a window shows when no file dialog could be shown over it.
Message dialog_unavailable(const std::string& reason);

// Each redraw of `window` as FrameTick with the redraw time.
Subscription frames_listener(WindowId window);
// Key presses, display changes, close requests and focus of every window as
// ForWindow messages; while `key_capture` is set, key presses and focus moves
// are dropped.
Subscription event_listener(bool key_capture);
// The desktop's light or dark appearance as SystemAppearance (1 for dark).
Subscription appearance_listener();
// Each resize as ForWindow(MainWindowResized) with the logical size.
Subscription resize_listener();

// The sender the native menu bar publishes through: the newest command
// channel's, replacing any earlier one.
namespace menus::native {
struct Events {
  std::mutex lock;
  std::shared_ptr<Channel> sender;
  // Sends through the current sender without waiting; false (the message
  // dropped) when no channel runs or it is full or closed.
  bool send(Message m);
};
Events& events();
}  // namespace menus::native

// The menu bar's commands, untagged; started once (its identity never
// changes).
Subscription command_channel();

// The poll timer: SessionChanged every interval.
Subscription poll_timer(std::chrono::nanoseconds interval);

// What a window's subscriptions read of its workbench.
template <class W>
concept SubscribedWorkbench = requires(const W& w) {
  { w.window } -> std::convertible_to<WindowId>;
  // An element or keyed set still animates.
  { w.animating() } -> std::convertible_to<bool>;
  { w.refresh_measurement() } -> std::convertible_to<RefreshMeasurement>;
  { w.screenshot_wants_frames } -> std::convertible_to<bool>;
  { w.screenshot_frame_seen } -> std::convertible_to<bool>;
  // Only while the selected camera streams.
  { w.frame_watcher() } -> std::convertible_to<std::optional<Subscription>>;
  { w.activity_watcher() } -> std::convertible_to<Subscription>;
  { w.poll_facts() } -> std::convertible_to<PollFacts>;
  { w.accessibility_channel() } -> std::convertible_to<Subscription>;
};

// The workbench type of a host's windows.
template <class H>
using HostWindow = typename std::remove_cvref_t<decltype(std::declval<const H&>().windows())>::mapped_type;

// What the host's batch reads of the host: its windows by id, ascending, and
// the live one, whose key capture replaces the key listener.
template <class H>
concept SubscribedHost = SubscribedWorkbench<HostWindow<H>> && requires(const H& h, const HostWindow<H>& w) {
  { h.live() } -> std::convertible_to<WindowId>;
  { h.windows() } -> std::convertible_to<const std::map<WindowId, HostWindow<H>>&>;
  { w.key_capture } -> std::convertible_to<bool>;
};

template <SubscribedWorkbench W>
std::vector<Subscription> window_subscriptions(const W& w) {
  std::vector<Subscription> out;
  if (frames_wanted(w.animating(), w.refresh_measurement(), w.screenshot_wants_frames, w.screenshot_frame_seen))
    out.push_back(frames_listener(w.window));
  if (auto watcher = w.frame_watcher()) out.push_back(std::move(*watcher));
  out.push_back(w.activity_watcher());
  out.push_back(poll_timer(poll_interval(w.poll_facts())));
  out.push_back(w.accessibility_channel());
  return out;
}

// The host's batch: its listeners and command channel, then each window's
// subscriptions in window order, tagged as ToWindow for that window.
template <SubscribedHost H>
std::vector<Subscription> host_subscription(const H& host) {
  std::vector<Subscription> out;
  bool key_capture = false;
  if (auto it = host.windows().find(host.live()); it != host.windows().end()) key_capture = it->second.key_capture;
  out.push_back(event_listener(key_capture));
  out.push_back(appearance_listener());
  out.push_back(resize_listener());
  out.push_back(command_channel());
  for (const auto& [id, w] : host.windows()) {
    for (auto& s : window_subscriptions(w)) {
      const WindowId window = id;
      out.push_back(std::move(s).map("window:" + std::to_string(window),
                                     [window](Message m) { return to_window(window, std::move(m)); }));
    }
  }
  return out;
}

}  // namespace rudivedava::gui
