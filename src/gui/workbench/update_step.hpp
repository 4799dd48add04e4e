#pragma once
// What the window's update does around each message beside handling it:
// which messages a closing window still takes, and the task that makes the
// screen reader drop what the window offered when a sheet comes or goes.

#include <optional>

#include "gui/message/message.hpp"
#include "gui/message/task.hpp"

namespace rudivedava::gui::update_step {

// What a closing window does with a message.
enum class WhileClosing {
  drop,    // it acts on a window that is going: nothing happens
  handle,  // its final save: the update runs as usual
  direct,  // news of a window it opened meanwhile: only the handler, which
           // takes the window in so that it closes with the rest
};

// While the window closes it waits for its final save; anything else (a
// click, a camera command, a tick) would act on a window that is going.
// Only a window it opened meanwhile (not yet its main or settings window)
// is still heard of, so that none is left behind.
WhileClosing while_closing(const Message& m, WindowId main, std::optional<WindowId> settings);

// The window's accessible actions are void: the controls a sheet covers
// (or uncovers) are offered afresh by the next collection, and requests
// held for them are dropped.
Task forget_actions(WindowId window);
// Whether an operation of a task is that one (it walks no widget).
bool forgets_actions(const Operation& op);

}  // namespace rudivedava::gui::update_step
