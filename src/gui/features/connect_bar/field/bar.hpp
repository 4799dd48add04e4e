#pragma once
// The connect bar under the welcome view's choices: the address field with
// the discovery button beside it, the status line, the network scan when
// GigE Vision is in play, and a toolbar ending in the copyable session
// command. It keeps no state: the workbench hands it what to show
// (bar_model.hpp), and its controls send the bar's own messages.

#include "gui/features/connect_bar/field/bar_model.hpp"
#include "gui/features/connect_bar/messages/connect_bar_messages.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::sidebar {

// The bar, its search button placed beside the address field.
ui::Element<features::connect_bar::Msg> connect_bar(const BarModel& m, const Palette& palette,
                                                    ui::Element<features::connect_bar::Msg> discovery_button);

}  // namespace rudivedava::gui::sidebar
