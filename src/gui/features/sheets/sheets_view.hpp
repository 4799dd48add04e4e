#pragma once
// The sheet layer's own cards, in its own messages: the close dialog and
// the assistant quit dialog. The window lays them over its content, above
// the front sheet's card and backdrop (see gui/workbench/window_layer.hpp).

#include <string_view>

#include "gui/features/sheets/sheets.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::sheets {

// The assistant quit dialog's card, fitted to the window's width: its
// buttons stack (Stop and quit first) on a card narrower than 350.
ui::Element<Msg> quit_assistant_card(float window_width);
inline constexpr std::string_view kQuitAssistantTitle = "Stop the assistant and quit?";

// The close dialog's card, fitted to the window: as wide as it allows up to
// 440, its buttons stacked (the closing one first) on a card narrower than
// 320, and its body scrolling once taller than the window leaves it.
ui::Element<Msg> close_card(const ClosePrompt& prompt, float window_width, float window_height);

}  // namespace rudivedava::gui::features::sheets
