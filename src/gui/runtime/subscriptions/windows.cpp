/*
 * Builds the subscriptions that turn platform events, menu commands and poll ticks into messages.
 * Listeners are filters: each inspects an event and returns a message or nothing, and those whose
 * message concerns one window tag it with the window's id. Menu commands take another path,
 * through a shared sender that command_channel installs and Events::send uses under the same lock.
 */
#include "gui/runtime/subscriptions/windows.hpp"

#include <variant>

#include <fmt/format.h>

#include "gui/keys/keys.hpp"

namespace rudivedava::gui {

namespace {

// Off macOS the command modifier is Control; the Linux bindings are platform 2.
constexpr bool kOtherPlatform = true;

// The order of the tests matters. An uncaptured Tab, with or without Shift, moves the focus and
// never becomes a chord; a captured Tab, or one with Control, Alt or Logo, goes on to the chord
// lookup. Escape without modifiers yields nothing here, while Escape with a modifier may still
// form a chord.
std::optional<Message> key_message(const platform::KeyPress& press, bool captured) {
  const auto* named = std::get_if<platform::NamedKey>(&press.key);
  const auto& mods = press.modifiers;
  if (named && *named == platform::NamedKey::tab && !captured && !mods.control && !mods.alt && !mods.logo)
    return Message(msg::FocusNext{mods.shift});
  if (named && *named == platform::NamedKey::escape && mods.none()) return std::nullopt;
  if (auto c = keys::chord(press.key, press.physical, mods, kOtherPlatform))
    return Message(msg::KeyPressed{*c, captured});
  return std::nullopt;
}

}  // namespace

Message dialog_unavailable(const std::string& reason) {
  return msg::Notices{features::notices::Show{
      "Couldn't show a file dialog",
      fmt::format("Neither the desktop portal nor the window's own dialog could be shown ({}). Start the desktop's "
                  "file-chooser portal (xdg-desktop-portal with a backend such as xdg-desktop-portal-gtk) and try "
                  "again.",
                  reason),
      notice::Level::error}};
}

// Any one reason is enough. The screenshot's reason lapses once its frame has been seen, so it
// doesn't keep the window redrawing.
bool frames_wanted(bool animating, const RefreshMeasurement& measurement, bool screenshot_wants_frames,
                   bool screenshot_frame_seen) {
  return animating || measurement.collecting() || (screenshot_wants_frames && !screenshot_frame_seen);
}

Subscription frames_listener(WindowId window) {
  auto s = listener("frames:" + std::to_string(window),
                  [window](const platform::Event& e, bool) -> std::optional<Message> {
                    // Listeners are offered the events of all windows, so without this test
                    // another window's redraw would tick this one.
                    if (e.window != window) return std::nullopt;
                    if (const auto* r = std::get_if<platform::RedrawRequested>(&e.event))
                      return Message(msg::FrameTick{r->at});
                    return std::nullopt;
                  });
  // Marks the subscription so that Subscriptions::frame_windows reports this window; the listener
  // alone would only react to redraws that happen anyway.
  s.frames = window;
  return s;
}

// The identity differs with key_capture, so switching capture makes Subscriptions::update replace
// one entry with the other. Only key presses depend on the flag; close, focus and display events
// are reported either way.
Subscription event_listener(bool key_capture) {
  return listener(key_capture ? "events:key-capture" : "events",
                  [key_capture](const platform::Event& e, bool captured) -> std::optional<Message> {
                    // Stays empty for event kinds without a branch below, and for key presses that
                    // key_message turns down or capture drops.
                    std::optional<Message> m;
                    std::visit(
                        [&](const auto& ev) {
                          using T = std::decay_t<decltype(ev)>;
                          if constexpr (std::is_same_v<T, platform::KeyPress>) {
                            if (!key_capture) m = key_message(ev, captured);
                          } else if constexpr (std::is_same_v<T, platform::Opened> ||
                                               std::is_same_v<T, platform::Moved> ||
                                               std::is_same_v<T, platform::Rescaled>) {
                            m = Message(msg::DisplayChanged{});
                          } else if constexpr (std::is_same_v<T, platform::CloseRequested>) {
                            m = Message(msg::CloseRequested{e.window});
                          } else if constexpr (std::is_same_v<T, platform::FocusGained>) {
                            m = Message(msg::WindowFocused{e.window});
                          } else if constexpr (std::is_same_v<T, platform::FocusLost>) {
                            m = Message(msg::WindowUnfocused{e.window});
                          } else if constexpr (std::is_same_v<T, platform::DialogUnavailable>) {
                            m = dialog_unavailable(ev.reason);
                          }
                        },
                        e.event);
                    if (!m) return std::nullopt;
                    return for_window(e.window, std::move(*m));
                  });
}

// The message carries no window tag, unlike those of the event and resize listeners.
Subscription appearance_listener() {
  return listener("appearance", [](const platform::Event& e, bool) -> std::optional<Message> {
    if (const auto* a = std::get_if<platform::AppearanceChanged>(&e.event))
      return Message(msg::SystemAppearance{static_cast<std::uint8_t>(a->dark ? 1 : 0)});
    return std::nullopt;
  });
}

Subscription resize_listener() {
  return listener("resize", [](const platform::Event& e, bool) -> std::optional<Message> {
    if (const auto* r = std::get_if<platform::Resized>(&e.event))
      return for_window(e.window, Message(msg::MainWindowResized{r->size.width, r->size.height}));
    return std::nullopt;
  });
}

namespace menus::native {

// The lock also keeps command_channel from replacing the sender between the null test and the
// send. False covers no sender, a full channel and a closed one alike, and the message is not kept
// for later.
bool Events::send(Message m) {
  // Held only while sending without waiting: a full queue never blocks the
  // interface thread that chose the item.
  std::lock_guard l(lock);
  return sender && sender->try_send(std::move(m)) == ChannelSent::sent;
}

// Built on the first call and shared by the whole process, so the menu and the channel's producer
// meet at the same sender and lock.
Events& events() {
  static Events e;
  return e;
}

}  // namespace menus::native

// The stored shared pointer keeps the channel object alive after the producer returns. Up to 100
// commands can wait in it; beyond that, Events::send returns false.
Subscription command_channel() {
  // The producer only installs the channel as the menu's sender and ends;
  // the stream goes on yielding what the menu sends through it.
  return channel_stream("native-commands", 100, [](const std::shared_ptr<Channel>& channel, std::stop_token) {
    auto& ev = menus::native::events();
    std::lock_guard l(ev.lock);
    ev.sender = channel;  // replaces (and so drops) any earlier sender
  });
}

// Sends the same message as the activity watcher, so a poll tick and a reported change are handled
// alike. The message is made once, here, and handed to the timer.
Subscription poll_timer(std::chrono::nanoseconds interval) {
  return timer("poll", interval, Message(msg::SessionChanged{}));
}

}  // namespace rudivedava::gui
