#pragma once
// The multi-window host: one workbench per window, every message delivered
// to one of them, and the rules that span windows — a camera shows in one
// window only, shared preferences follow the window that changed them, new
// cameras get windows, and quitting asks the window whose assistant task
// still runs.
//
// The host is generic over the workbench type W: HostedWorkbench below says
// what it asks of one.

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/message/task.hpp"
#include "gui/runtime/window/window.hpp"

namespace rudivedava::gui::host {

enum class Closing : std::uint8_t { no, closing, to_quit };

// What opening a toolkit window answered: the new id and its opening task.
struct Opened {
  WindowId window = 0;
  Task task;
};

// What the host asks of the workbench that owns a window.
template <class W>
concept HostedWorkbench = std::movable<W> && requires(W& w, const W& cw, Message m, Opened& opened) {
  // The window it owns, its settings window and the camera it shows.
  { w.window } -> std::same_as<WindowId&>;
  { w.settings_window } -> std::same_as<std::optional<WindowId>&>;
  { w.camera_key } -> std::same_as<std::optional<std::string>&>;
  { w.closing } -> std::same_as<Closing&>;
  // Set by its update once the window is gone: the host drops it.
  { w.closed } -> std::same_as<bool&>;
  // Told before each update: whether it is the only window, and another
  // window's open settings window.
  { w.only_window } -> std::same_as<bool&>;
  { w.other_settings_window } -> std::same_as<std::optional<WindowId>&>;
  // Its camera list, in order.
  { cw.camera_keys() } -> std::convertible_to<std::vector<std::string>>;
  { cw.assistant_running() } -> std::convertible_to<bool>;
  // A camera connection it asked for is still on its way.
  { cw.pending_camera_address() } -> std::convertible_to<bool>;
  { cw.shows_review_scene() } -> std::convertible_to<bool>;
  // The preferences all windows share, compared after each update.
  { cw.normalised_prefs() } -> std::copyable;
  requires std::equality_comparable<decltype(cw.normalised_prefs())>;
  // The message that makes it take preferences another window changed.
  { cw.adopt_prefs_message(cw.normalised_prefs()) } -> std::convertible_to<Message>;
  // The per-window update.
  { w.update_window(std::move(m)) } -> std::same_as<Task>;
  // Its camera changed under it: the camera history key and feature drafts follow.
  w.refresh_camera_views();
  { w.focus_keep_running(true) } -> std::same_as<Task>;
  { w.finish_close(true) } -> std::same_as<Task>;
  // Boots the workbench of the next window, opening it (see insert_window);
  // nothing where no other window can open beside it.
  { cw.open_next(opened) } -> std::same_as<std::optional<W>>;
  { w.start_looking_for_cameras() } -> std::same_as<Task>;
};

// What a window asks for of the camera it shows (none for a workbench
// that asks nothing).
template <class W>
struct CaptureRequestOf {
  using type = std::optional<int>;
};
template <class W>
  requires requires(const W& cw) { cw.capture_request(); }
struct CaptureRequestOf<W> {
  using type = decltype(std::declval<const W&>().capture_request());
};
template <class W>
using CaptureRequest = typename CaptureRequestOf<W>::type;

template <HostedWorkbench W>
class Host {
 public:
  using Prefs = decltype(std::declval<const W&>().normalised_prefs());

  explicit Host(W first) : prefs_(first.normalised_prefs()), live_(first.window) {
    auto id = first.window;
    windows_.emplace(id, std::move(first));
  }

  WindowId live() const { return live_; }
  void set_live(WindowId id) {
    if (windows_.count(id)) live_ = id;
  }
  const std::map<WindowId, W>& windows() const { return windows_; }
  std::map<WindowId, W>& windows() { return windows_; }
  const std::vector<std::string>& closed_cameras() const { return closed_cameras_; }
  const Prefs& prefs() const { return prefs_; }

  Task update(WindowId window, Message message) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return Task::none();  // the window closed meanwhile
    const Message& inner = message.is<msg::ForWindow>() ? *message.get<msg::ForWindow>()->message : message;

    if (inner.is<msg::ConnectCamera>()) {
      // An idle window, else a new one, takes the keyboard in its address
      // field: what the person types next is the address, not shortcuts.
      std::optional<WindowId> idle;
      for (auto& [id, w] : windows_)
        if (!w.camera_key && w.closing == Closing::no && !w.pending_camera_address()) {
          idle = id;
          break;
        }
      Task t;
      if (!idle) {
        auto [opening, opened] = open_window(std::nullopt);
        t = std::move(opening);
        if (!opened) return t;
        idle = opened;
      }
      t.join(update(*idle, msg::Layout{features::layout::FocusConnect{}}));
      t.join(Task::focus_window(*idle));
      return t;
    }
    if (inner.is<msg::QuitAll>()) {
      for (auto& [id, w] : windows_)
        if (w.assistant_running()) return w.focus_keep_running(true);
      return for_each_window();
    }
    if (auto key = chosen_camera(inner)) {
      for (auto& [id, w] : windows_)
        if (id != window && w.camera_key == *key) return Task::focus_window(id);
    }

    bool frequent = is_frequent(inner);
    bool session_changed = message.is<msg::SessionChanged>();
    W& w = it->second;
    w.only_window = windows_.size() == 1;
    w.other_settings_window.reset();
    for (auto& [id, other] : windows_)
      if (id != window && other.settings_window) {
        w.other_settings_window = other.settings_window;
        break;
      }
    auto key_before = w.camera_key;
    Task result = tag(window, w.update_window(std::move(message)));

    if (w.closed) {
      if (key_before) closed_cameras_.push_back(*key_before);
      windows_.erase(it);
      if (live_ == window && !windows_.empty()) live_ = windows_.begin()->first;
      share_capture_requests(window, true);
      return result;
    }

    if (w.camera_key && w.camera_key != key_before) {
      for (auto& [id, other] : windows_) {
        if (id != window && other.camera_key == w.camera_key) {
          w.camera_key.reset();
          w.refresh_camera_views();
          result.join(Task::focus_window(id));
          break;
        }
      }
    }

    if (!frequent) {
      auto now = w.normalised_prefs();
      if (!(now == prefs_)) {
        prefs_ = now;
        std::vector<WindowId> others;
        for (auto& [id, o] : windows_)
          if (id != window) others.push_back(id);
        for (auto id : others) {
          auto found = windows_.find(id);
          if (found == windows_.end()) continue;
          result.join(update(id, found->second.adopt_prefs_message(prefs_)));
        }
      }
    }

    if (session_changed) result.join(reconcile(window));
    if (!frequent || session_changed) share_capture_requests(window, false);
    return result;
  }

  // Opens a workbench window next to the live one, showing `camera` or
  // looking for cameras.
  Task insert_window(std::optional<std::string> camera) { return open_window(std::move(camera)).first; }

  // The close tasks of every window that is not closing, to quit.
  Task for_each_window() {
    Task all;
    for (auto& [id, w] : windows_)
      if (w.closing == Closing::no) all.join(tag(id, w.finish_close(true)));
    return all;
  }

 private:
  // insert_window, telling the new window's id (none when none opened).
  std::pair<Task, std::optional<WindowId>> open_window(std::optional<std::string> camera) {
    auto live = windows_.find(live_);
    Opened opened;
    std::optional<W> made = live->second.open_next(opened);
    if (!made) return {Task::none(), std::nullopt};
    W& next = *made;
    Task task = std::move(opened.task);
    if (camera) {
      next.camera_key = camera;
      next.refresh_camera_views();
    } else {
      task.join(tag(opened.window, next.start_looking_for_cameras()));
    }
    next.window = opened.window;
    windows_.insert_or_assign(opened.window, std::move(next));
    task.join(refresh_interval_task(opened.window));
    return {std::move(task), opened.window};
  }

  // Each window keeps its own capture settings and Save-to; what it asks
  // for of the camera it shows reaches every other window, whose Capture
  // All captures that camera so. Only a changed request is handed round.
  void share_capture_requests(WindowId changed, bool closed) {
    if constexpr (requires(const W& cw, W& w) {
                    cw.capture_request();
                    w.shown_elsewhere;
                  }) {
      auto& held = capture_requests_;
      if (closed) {
        if (held.erase(changed) == 0) return;
      } else {
        auto request = windows_.at(changed).capture_request();
        const auto it = held.find(changed);
        if (it == held.end() ? !request : it->second == request) return;
        held.insert_or_assign(changed, std::move(request));
      }
      for (auto& [id, w] : windows_) {
        w.shown_elsewhere.clear();
        for (const auto& [other, request] : held)
          if (other != id && request) w.shown_elsewhere.insert_or_assign(request->first, request->second);
      }
    }
  }

  static std::optional<std::string> chosen_camera(const Message& m) {
    if (auto c = m.get<msg::ConnectBar>())
      if (auto p = std::get_if<features::connect_bar::OpenCamera>(&c->msg)) return p->camera;
    if (auto p = m.get<msg::RevealCamera>()) return p->camera;
    if (auto l = m.get<msg::Layout>())
      if (auto p = std::get_if<features::layout::ShowErrorInActivity>(&l->msg)) return p->camera;
    return std::nullopt;
  }

  static Task tag(WindowId window, Task t) {
    return std::move(t).on_window(window).map([window](Message m) {
      if (m.is<msg::ForWindow>() || m.is<msg::ToWindow>()) return m;
      return for_window(window, std::move(m));
    });
  }

  Task reconcile(WindowId window) {
    Task result;
    auto keys = windows_.at(window).camera_keys();
    std::erase_if(closed_cameras_, [&](const std::string& k) {
      return std::find(keys.begin(), keys.end(), k) == keys.end();
    });
    bool review = false;
    // A connection a window waits for may be the camera that just came: its
    // window takes it once the answer is in, at a later SessionChanged,
    // rather than a window opening for it now.
    bool awaited = false;
    for (auto& [id, w] : windows_) {
      review = review || w.shows_review_scene();
      awaited = awaited || (w.closing == Closing::no && w.pending_camera_address());
    }
    for (const auto& key : keys) {
      if (std::find(closed_cameras_.begin(), closed_cameras_.end(), key) != closed_cameras_.end()) continue;
      bool shown = false;
      for (auto& [id, w] : windows_) shown = shown || w.camera_key == key;
      if (shown) continue;
      W* idle = nullptr;
      for (auto& [id, w] : windows_)
        if (!w.camera_key && w.closing == Closing::no && !w.pending_camera_address()) {
          idle = &w;
          break;
        }
      if (idle) {
        idle->camera_key = key;
        idle->refresh_camera_views();
      } else if (!review && !awaited) {
        result.join(insert_window(key));
      }
    }
    return result;
  }

  Prefs prefs_;
  // By window: what it last asked for of the camera it shows.
  std::map<WindowId, CaptureRequest<W>> capture_requests_;
  std::vector<std::string> closed_cameras_;
  std::map<WindowId, W> windows_;
  WindowId live_;
};

}  // namespace rudivedava::gui::host
