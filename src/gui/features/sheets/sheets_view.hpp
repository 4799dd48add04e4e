#pragma once
// The sheet layer as it covers the window: the content blocked beneath a
// sheet or the dialog, the front sheet's card on its backdrop (or the
// backdrop fading out after the last one), and the close dialog.

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/features/sheets/sheets.hpp"
#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::sheets {

// The front sheet's card as its feature draws it, and what a press on the
// backdrop beside it sends (none: nothing).
struct Front {
  ui::Element<Message> card;
  std::optional<Message> on_backdrop;
  // Or the card's maker, for a card made again only when `key` changes
  // (ui::Kept: the key covers the palette too), with no backdrop press.
  // Once the backdrop shows in full, the card on it is kept as one, so a
  // pass that changes neither makes, lays out and draws nothing of the
  // layer again.
  std::function<ui::Element<Message>()> make;
  std::uint64_t key = 0;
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
