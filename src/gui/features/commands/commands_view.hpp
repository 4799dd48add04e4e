#pragma once
// The window's keyboard root, which every window's tree sits in.

#include <optional>

#include "gui/features/commands/commands.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::commands {

// Shortcut presses stay out of the widgets (the window's key subscription
// decides on them), and Escape the widgets left, or took, becomes the
// window's key press; a list popup opening or closing is reported. A new
// edit request is played to the focused field as its Ctrl key at the next
// redraw.
ui::Element<Message> keyboard_root(ui::Element<Message> content, std::optional<EditRequest> edit = std::nullopt);

}  // namespace rudivedava::gui::features::commands
