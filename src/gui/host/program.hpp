#pragma once
// The multi-window host as the program the event loop runs: every message
// goes to the window it is meant for (the routing of the program's update),
// each window's view, title and theme come from the workbench that owns the
// window, and the subscriptions are the host's batch, recomputed after every
// update.
//
// Beyond what Host needs, the workbench type W provides:
//   ui::Element<Message> view(WindowId) const;   // its main or settings window
//   std::string title(WindowId) const;
//   const Theme& theme(WindowId) const;
//   float scale_factor(WindowId) const;          // its windows' interface scale
//   void report_failure(std::string_view what);  // a failure the loop caught, told to the person
// and what window_subscriptions and host_subscription read (windows.hpp).

#include <string>
#include <vector>

#include "gui/host/host.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/subscriptions/windows.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::host {

// The workbench that owns a window: the one whose main or settings window it is.
template <class W>
W* owner(Host<W>& host, WindowId window) {
  for (auto& [id, w] : host.windows())
    if (w.window == window || w.settings_window == window) return &w;
  return nullptr;
}

// Picks the window of one message and hands it to the host: a message for
// every window (SystemAppearance) is copied to each, ForWindow goes to the
// workbench owning its window (or the live one; WindowFocused first makes
// that workbench's main window the live one), ToWindow is opened and goes to
// its window, and everything else goes to the live window.
template <class W>
Task route(Host<W>& host, Message message) {
  if (message.is<msg::SystemAppearance>()) {
    std::vector<WindowId> ids;
    for (const auto& [id, w] : host.windows()) ids.push_back(id);
    Task all;
    for (auto id : ids) all.join(host.update(id, message));
    return all;
  }
  if (const auto* f = message.get<msg::ForWindow>()) {
    WindowId target = host.live();
    if (W* w = owner(host, f->window)) target = w->window;
    if (f->message->template is<msg::WindowFocused>()) host.set_live(target);
    return host.update(target, std::move(message));
  }
  if (auto* t = message.get<msg::ToWindow>()) {
    WindowId window = t->window;
    if (W* w = owner(host, window)) window = w->window;
    return host.update(window, t->message.take());
  }
  return host.update(host.live(), std::move(message));
}

template <class W>
class HostProgram final : public runtime::Program {
 public:
  explicit HostProgram(Host<W>& host) : host_(host) {}

  Task update(Message message) override { return route(host_, std::move(message)); }
  ui::Element<Message> view(WindowId window) override {
    if (W* w = owner(host_, window)) return w->view(window);
    return std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fill());
  }
  std::string title(WindowId window) override {
    if (W* w = owner(host_, window)) return w->title(window);
    return {};
  }
  const Theme& theme(WindowId window) override {
    if (W* w = owner(host_, window)) return w->theme(window);
    return style::theme_for(true, false, false);
  }
  // A window that no workbench owns is drawn at the standard size.
  float scale_factor(WindowId window) override {
    if (W* w = owner(host_, window)) return w->scale_factor(window);
    return 1.0f;
  }
  std::vector<Subscription> subscriptions() override { return host_subscription(host_); }
  // Told in the window it belongs to, else in the live one.
  Task failed(std::optional<WindowId> window, std::string what) override {
    W* w = window ? owner(host_, *window) : nullptr;
    if (!w) {
      auto it = host_.windows().find(host_.live());
      if (it == host_.windows().end()) return {};
      w = &it->second;
    }
    w->report_failure(what);
    return {};
  }

 private:
  Host<W>& host_;
};

}  // namespace rudivedava::gui::host
