/*
 * Sorts the messages that reach a closing window, and makes and recognises the operation that
 * voids a window's accessible actions.
 */
#include "gui/workbench/update_step.hpp"

#include "gui/runtime/runtime.hpp"

namespace rudivedava::gui::update_step {

namespace {

// The window a message tells of having opened or attached, if it is such news.
std::optional<WindowId> window_news(const Message& m) {
  if (const auto* a = m.get<msg::AccessibilityAttached>()) return a->window;
  if (const auto* s = m.get<msg::SettingsWindow>())
    if (const auto* o = std::get_if<features::settings_window::WindowOpened>(&s->msg)) return o->window;
  return std::nullopt;
}

}  // namespace

// The message is unwrapped first, so a wrapped save or window news is still recognised. With no
// settings window, settings is empty and equals no id, so news of any window but main gives
// direct.
WhileClosing while_closing(const Message& message, WindowId main, std::optional<WindowId> settings) {
  const Message& m = unwrapped(message);
  if (m.is<msg::SettingsSaved>()) return WhileClosing::handle;
  if (const auto news = window_news(m); news && *news != main && news != settings) return WhileClosing::direct;
  return WhileClosing::drop;
}

Task forget_actions(WindowId window) {
  return Task::operation(window, [] { return std::make_unique<runtime::ForgetActions>(); });
}

// Told by its dynamic type, which matches what forget_actions builds.
bool forgets_actions(const Operation& op) { return dynamic_cast<const runtime::ForgetActions*>(&op) != nullptr; }

}  // namespace rudivedava::gui::update_step
