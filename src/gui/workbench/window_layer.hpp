#pragma once
// The sheet layer as it covers the window: the content blocked beneath a
// sheet or a dialog, the front sheet's card on its backdrop (or the
// backdrop fading out after the last one), and the layer's own dialogs (the
// sheets feature's cards) over it all. In the window's message: it holds
// the window's content and the other features' cards.

#include <optional>

#include "gui/workbench/sheet_layer.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::window_layer {

// The window's content under the layer: the front sheet (none when no sheet
// is open) and the dialog over it.
ui::Element<Message> view(const features::sheets::Model& model, ui::Element<Message> content,
                          std::optional<features::sheets::Front> front, const Palette& palette);

// Content that takes no keyboard or pointer input while `blocked`, and shows
// no layers or accessibility nodes then.
ui::Element<Message> blocked_scope(ui::Element<Message> content, bool blocked);

// The assistant quit dialog laid over the window's content on the window's
// scrim, fitted to the window's width.
ui::Element<Message> quit_assistant_dialog(ui::Element<Message> content, float window_width);

// The close dialog laid over the window's content on the window's scrim,
// fitted to the window.
ui::Element<Message> close_dialog(ui::Element<Message> content, const features::sheets::ClosePrompt& prompt,
                                  Size window);

}  // namespace rudivedava::gui::window_layer
