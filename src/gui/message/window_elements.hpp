#pragma once
// The window's own elements, which send its messages: the drag area, the
// sidebar toggle, the copy box that copies to the clipboard and the folder
// button that asks the capture panel. The toolkit's builders for the root
// message are made beside them, once for every view that sends it.

#include <string>

#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui {

// The window's drag area: a press that nothing inside takes moves the
// window (the window manager follows the pointer while the button is held);
// a double click does what the desktop's title-bar setting says
// (MainWindowAction).
ui::Element<Message> window_drag_area(ui::Element<Message> content);

// The toolbar's button that shows or hides the sidebar, in primary text
// while it shows (the layout's ShowSidebar).
ui::Element<Message> sidebar_toggle(bool shown, const Palette& palette);

// A command with a copy button that sends the copy to the clipboard;
// `copied` shows the check mark.
ui::Element<Message> copy_button(std::string command, bool copied, const Palette& palette);

}  // namespace rudivedava::gui

namespace rudivedava::gui::pieces {

// The folder button that shows the saved file at `path`.
ui::Element<Message> reveal_button(const std::string& path, const Palette& p);

}  // namespace rudivedava::gui::pieces
