#pragma once
// The sheet layer as it covers the window: the content blocked beneath a
// sheet or the dialog, the front sheet's card on its backdrop (or the
// backdrop fading out after the last one), and the close dialog.

#include <optional>

#include "gui/features/sheets/sheets.hpp"
#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/ui/ui.hpp"

namespace rudivedava::gui::features::sheets {

// The front sheet's card as its feature draws it, and what a press on the
// backdrop beside it sends (none: nothing).
struct Front {
  ui::Element<Message> card;
  std::optional<Message> on_backdrop;
};

// The window's content under the layer: the front sheet (none when no sheet
// is open) and the dialog over it.
ui::Element<Message> view(const Model& model, ui::Element<Message> content, std::optional<Front> front,
                          const Palette& palette);

// Content that takes no keyboard or pointer input while `blocked`, and shows
// no layers or accessibility nodes then.
ui::Element<Message> blocked_scope(ui::Element<Message> content, bool blocked);

// The assistant quit dialog laid over the window's content, fitted to the
// window's width: its buttons stack (Stop and quit first) on a card
// narrower than 350.
ui::Element<Message> quit_assistant_dialog(ui::Element<Message> content, float window_width, const Palette& palette);
inline constexpr std::string_view kQuitAssistantTitle = "Stop the assistant and quit?";

// The close dialog laid over the window's content.
ui::Element<Message> close_dialog(ui::Element<Message> content, const ClosePrompt& prompt, const Palette& palette);

}  // namespace rudivedava::gui::features::sheets
