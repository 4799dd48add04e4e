#pragma once
// The multi-window host as the program the event loop runs: every message
// goes to the window it is meant for (the routing of the program's update),
// each window's view, title and theme come from the workbench that owns the
// window, and the subscriptions are the host's batch, recomputed after every
// update.
//
// ProgramWorkbench below says what it asks of a workbench beyond what the
// host and the window subscriptions do.

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "gui/host/host.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/runtime/subscriptions/windows.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::host {

// What the program asks of a workbench: what the host and the window
// subscriptions ask, and its windows' look.
template <class W>
concept ProgramWorkbench = HostedWorkbench<W> && SubscribedWorkbench<W> &&
    requires(W& w, const W& cw, WindowId id, std::string_view what) {
  // Its main or settings window's view, title, theme and interface scale.
  { cw.view(id) } -> std::same_as<ui::Element<Message>>;
  { cw.title(id) } -> std::convertible_to<std::string>;
  { cw.theme(id) } -> std::same_as<const Theme&>;
  { cw.scale_factor(id) } -> std::convertible_to<float>;
  // A failure the loop caught, told to the person.
  w.report_failure(what);
  // While set in the live window, keys and focus moves go to it only.
  { cw.key_capture } -> std::convertible_to<bool>;
};

// The workbench that owns a window: the one whose main or settings window it is.
template <HostedWorkbench W>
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
template <HostedWorkbench W>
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

template <ProgramWorkbench W>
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
