#include "gui/features/sheets/sheets_view.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/accessibility/group/group.hpp"
#include "gui/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/keyboard_history.hpp"

namespace rudivedava::gui::features::sheets {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Length;

Message lift(Msg m) { return msg::Sheets{std::move(m)}; }

// The dialog's lines, at most about `most` characters each: broken at
// spaces, and a path longer than a line after one of its slashes (the
// paragraph breaks only at spaces, and keeps line feeds as they are).
std::string wrap_lines(const std::string& t, std::size_t most) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at <= t.size()) {
    const std::size_t space = std::min(t.find(' ', at), t.size());
    std::string word = t.substr(at, space - at);
    while (word.size() > most) {
      std::size_t cut = word.rfind('/', most);
      if (cut == std::string::npos || cut == 0) cut = most - 1;
      pieces.push_back(word.substr(0, cut + 1));
      word.erase(0, cut + 1);
      pieces.back() += '\x01';  // no space after a broken word
    }
    pieces.push_back(std::move(word));
    at = space + 1;
  }
  std::string out, line;
  for (const auto& piece : pieces) {
    const bool glued = !piece.empty() && piece.back() == '\x01';
    const std::string word = glued ? piece.substr(0, piece.size() - 1) : piece;
    if (!line.empty() && line.size() + 1 + word.size() > most) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() || line.back() == '/' ? "" : " ") + word;
    if (glued) {
      out += line + "\n";
      line.clear();
    }
  }
  return out + line;
}

}  // namespace

ui::Element<Message> blocked_scope(ui::Element<Message> content, bool blocked) {
  auto scope = std::make_unique<keyboard_history::KeyboardHistory<Message>>(std::move(content));
  scope->pass_keys = true;  // the window's keyboard actions are not taken here
  scope->inert = blocked;
  return scope;
}

ui::Element<Message> view(const Model& model, ui::Element<Message> content, std::optional<Front> front,
                          const Palette& palette) {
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
  if (model.prompt) root = close_dialog(std::move(root), *model.prompt, palette);
  if (model.quit_prompt) root = quit_assistant_dialog(std::move(root), model.width, palette);
  return root;
}

ui::Element<Message> quit_assistant_dialog(ui::Element<Message> content, float window_width, const Palette& palette) {
  constexpr float kPadding = 24, kNarrow = 350;
  const float card = std::clamp(window_width - 32, 1.0f, 460.0f);
  const float inner = std::max(card - 2 * kPadding, 0.0f);
  auto col = ui::column<Message>();
  col->spacing = 16;
  col->width = Length::fixed(inner);
  col->push(std::make_unique<ui::Text<Message>>(std::string(kQuitAssistantTitle),
                                                Font{FontFamily::sans, 13, FontWeight::semibold}, nullptr));
  col->push(std::make_unique<ui::Paragraph<Message>>(
      "The assistant is still working. Quitting stops the task and closes this session. Recordings and schedules "
      "in this session also stop.",
      Font{FontFamily::sans, 13}, nullptr));
  auto answer = [&](std::string label, const char* id, Msg m) {
    auto b = std::make_unique<button::Button<Message>>(kit::sided(
        std::make_unique<ui::Text<Message>>(label, Font{FontFamily::sans, 13}, nullptr), 7));
    b->label = std::move(label);
    b->id = ui::named_id(id);
    b->on_press = lift(std::move(m));
    b->padding = 7;
    b->style = style::secondary;
    return b;
  };
  auto keep = answer("Keep running", "assistant-keep-running", KeepAssistantRunning{});
  auto stop = answer("Stop and quit", "assistant-stop-quit", StopAssistantAndQuit{});
  if (card < kNarrow) {
    // Too narrow for a row: stacked, the confirming one first, each as wide as the card.
    auto stacked = ui::column<Message>();
    stacked->spacing = 10;
    stop->width = keep->width = Length::fill();
    stacked->push(std::move(stop));
    stacked->push(std::move(keep));
    col->push(std::move(stacked));
  } else {
    auto buttons = ui::row<Message>();
    buttons->spacing = 10;
    buttons->width = Length::fill();
    buttons->push(std::make_unique<ui::Space<Message>>(Length::fill(), Length::shrink()));
    buttons->push(std::move(keep));
    buttons->push(std::move(stop));
    buttons->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};
    col->push(std::move(buttons));
  }
  auto box = std::make_unique<ui::Container<Message>>(std::move(col));
  box->width = Length::fixed(card);
  box->padding = kPadding;
  auto dialog = accessibility::group::group<Message>(ui::styled<Message>(std::move(box), style::dialog_card),
                                                      platform::Role::alert_dialog, std::string(kQuitAssistantTitle));
  return sheet_frame<Message>(std::move(content), std::move(dialog), std::nullopt, 1.0f, palette, false);
}

ui::Element<Message> close_dialog(ui::Element<Message> content, const ClosePrompt& prompt, const Palette& palette) {
  auto col = ui::column<Message>();
  col->spacing = 8;
  col->width = Length::fixed(380);
  col->push(std::make_unique<ui::Text<Message>>(prompt.error ? "Could Not Save Settings" : "Stop Recording?",
                                                Font{FontFamily::sans, 15, FontWeight::semibold}, nullptr));
  auto say = [&](std::string t) {
    col->push(std::make_unique<ui::Paragraph<Message>>(std::move(t), Font{FontFamily::sans, 13},
                                                       [](const Palette& p) { return p.text_secondary; }));
  };
  if (prompt.error) {
    say(wrap_lines("Could not save settings: " + *prompt.error, 52));
    say("Rudivedava is still open. Resolve the error, then try again.");
  } else {
    say("This camera is recording. Closing its window disconnects it and stops the recording.");
  }
  auto buttons = ui::row<Message>();
  buttons->spacing = 8;
  auto keep = button::labelled<Message>("Keep Open");
  keep->id = ui::named_id("close-keep-open");
  keep->on_press = lift(CancelClose{});
  keep->padding = 7;
  auto retry = button::labelled<Message>(prompt.error ? "Try Again" : "Stop and Close");
  retry->id = ui::named_id("close-retry");
  retry->on_press = lift(ConfirmClose{});
  retry->padding = 7;
  retry->style = style::emphasis;
  buttons->push(std::move(keep));
  buttons->push(std::move(retry));
  col->push(std::make_unique<ui::Space<Message>>(Length::fixed(0), Length::fixed(4)));
  col->push(std::move(buttons));
  auto card = std::make_unique<ui::Container<Message>>(std::move(col));
  card->padding = 20;
  return sheet_frame<Message>(std::move(content), ui::styled<Message>(std::move(card), style::dialog_card), std::nullopt,
                              1.0f, palette, false);
}

}  // namespace rudivedava::gui::features::sheets
