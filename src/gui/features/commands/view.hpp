#pragma once
// The window's keyboard root, which every window's tree sits in.

#include "gui/message/message.hpp"
#include "gui/ui/ui.hpp"

namespace rudivedava::gui::features::commands {

// Shortcut presses stay out of the widgets (the window's key subscription
// decides on them), and Escape the widgets left, or took, becomes the
// window's key press; a list popup opening or closing is reported.
ui::Element<Message> keyboard_root(ui::Element<Message> content);

}  // namespace rudivedava::gui::features::commands
