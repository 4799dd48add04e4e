#include "gui/workbench/window_layer.hpp"

#include <algorithm>
#include <memory>

#include "gui/features/sheets/sheets_view.hpp"
#include "gui/lift/lift.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/keyboard_history.hpp"

namespace rudivedava::gui::window_layer {

using ui::Length;

ui::Element<Message> blocked_scope(ui::Element<Message> content, bool blocked) {
  auto scope = std::make_unique<keyboard_history::KeyboardHistory<Message>>(std::move(content));
  scope->pass_keys = true;  // the window's keyboard actions are not taken here
  scope->inert = blocked;
  return scope;
}

ui::Element<Message> view(const features::sheets::Model& model, ui::Element<Message> content,
                          std::optional<features::sheets::Front> front, const Palette& palette) {
  // Covered content is drawn but takes no input, no overlays and no part in
  // widget operations (a focus request for one of its ids finds nothing).
  content = blocked_scope(std::move(content), model.covered);
  ui::Element<Message> root;
  if (front && front->make && !front->on_backdrop) {
    // The card is kept by its key, and so is the card on its backdrop once
    // the backdrop shows in full: the layer then reads nothing but the card
    // and the palette. While the backdrop fades in, the layer is made anew
    // each pass around the kept card.
    const float p = std::clamp(model.backdrop, 0.0f, 1.0f);
    const std::uint64_t layer_key = p >= 1 ? front->key : ui::fresh_key();
    auto layer = ui::kept<Message>(layer_key, [layer_key, key = front->key, make = std::move(front->make), p, &palette,
                                               efficient = model.efficient] {
      auto card = ui::kept<Message>(key, [key, make] {
        auto kept = std::make_unique<ui::KeptLayout<Message>>(key, make());
        kept->lasting = true;
        return kept;
      });
      auto layer = std::make_unique<ui::KeptLayout<Message>>(
          layer_key, sheet_layer<Message>(std::move(card), std::nullopt, p, palette, efficient));
      // The layer's key is made anew on every pass while the backdrop fades.
      layer->lasting = p >= 1;
      return layer;
    });
    auto stack = std::make_unique<ui::Stack<Message>>();
    stack->push(std::move(content));
    stack->push(std::move(layer));
    root = std::move(stack);
  } else if (front) {
    root = sheet_frame<Message>(std::move(content), std::move(front->card), std::move(front->on_backdrop),
                                model.backdrop, palette, model.efficient);
  } else if (model.backdrop <= 0) {
    root = std::move(content);
  } else {
    // The backdrop fades out after the last sheet closed; it takes no presses.
    auto scrim =
        std::make_unique<ui::Container<Message>>(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fill()));
    scrim->width = scrim->height = Length::fill();
    scrim->background = palette.scrim.with_alpha(palette.scrim.a * std::clamp(model.backdrop, 0.0f, 1.0f));
    auto stack = std::make_unique<ui::Stack<Message>>();
    stack->push(std::move(content));
    stack->push(std::move(scrim));
    root = std::move(stack);
  }
  root = blocked_scope(std::move(root), model.blocked);
  if (model.prompt) root = close_dialog(std::move(root), *model.prompt, {model.width, model.height});
  if (model.quit_prompt) root = quit_assistant_dialog(std::move(root), model.width);
  return root;
}

ui::Element<Message> quit_assistant_dialog(ui::Element<Message> content, float window_width) {
  return confirmation_frame<Message>(std::move(content),
                                     lifted<msg::Sheets>(features::sheets::quit_assistant_card(window_width)));
}

ui::Element<Message> close_dialog(ui::Element<Message> content, const features::sheets::ClosePrompt& prompt,
                                  Size window) {
  return confirmation_frame<Message>(
      std::move(content), lifted<msg::Sheets>(features::sheets::close_card(prompt, window.width, window.height)));
}

}  // namespace rudivedava::gui::window_layer
