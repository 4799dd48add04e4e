#include "gui/features/sheets/sheets_view.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::sheets {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Length;

constexpr float kPadding = 24;

// A dialog's answer: its label at 13 with 7 above and below and `sides` at
// the sides.
std::unique_ptr<button::Button<Msg>> answer(std::string label, const char* id, Msg m, float sides) {
  auto b = std::make_unique<button::Button<Msg>>(
      std::make_unique<ui::Text<Msg>>(label, Font{FontFamily::sans, 13}, nullptr));
  b->label = std::move(label);
  b->id = ui::named_id(id);
  b->on_press = std::move(m);
  b->padding = {7, sides};
  return b;
}

// The two answers at the card's right end, the one that keeps first; on a
// card too narrow for a row, stacked with the one that goes on first, each
// as wide as the card.
ui::Element<Msg> answers(std::unique_ptr<button::Button<Msg>> keep, std::unique_ptr<button::Button<Msg>> go,
                         bool stacked) {
  if (stacked) {
    auto column = ui::column<Msg>();
    column->spacing = 10;
    column->width = Length::fill();
    go->width = keep->width = Length::fill();
    column->push(std::move(go));
    column->push(std::move(keep));
    return column;
  }
  auto row = ui::row<Msg>();
  row->spacing = 10;
  row->width = Length::fill();
  row->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()));
  row->push(std::move(keep));
  row->push(std::move(go));
  row->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};
  return row;
}

// The card of `width` around the dialog's column, read as an alert dialog
// named by its title.
ui::Element<Msg> dialog_card(ui::Element<Msg> column, float width, std::string title,
                             std::optional<WidgetId> id = std::nullopt) {
  auto box = std::make_unique<ui::Container<Msg>>(std::move(column));
  box->width = Length::fixed(width);
  box->padding = kPadding;
  box->id = id;
  return accessibility::group::group<Msg>(ui::styled<Msg>(std::move(box), style::confirm_card),
                                          platform::Role::alert_dialog, std::move(title));
}

}  // namespace

ui::Element<Msg> quit_assistant_card(float window_width) {
  constexpr float kNarrow = 350;
  const float card = std::clamp(window_width - 32, 1.0f, 460.0f);
  const float inner = std::max(card - 2 * kPadding, 0.0f);
  auto col = ui::column<Msg>();
  col->spacing = 16;
  col->width = Length::fixed(inner);
  col->push(std::make_unique<ui::Text<Msg>>(std::string(kQuitAssistantTitle),
                                            Font{FontFamily::sans, 13, FontWeight::semibold}, nullptr));
  col->push(std::make_unique<ui::Paragraph<Msg>>(
      "The assistant is still working. Quitting stops the task and closes this session. Recordings and schedules "
      "in this session also stop.",
      Font{FontFamily::sans, 13}, nullptr));
  auto keep = answer("Keep running", "assistant-keep-running", KeepAssistantRunning{}, 14);
  auto stop = answer("Stop and quit", "assistant-stop-quit", StopAssistantAndQuit{}, 14);
  keep->style = stop->style = style::secondary;
  col->push(answers(std::move(keep), std::move(stop), card < kNarrow));
  return dialog_card(std::move(col), card, std::string(kQuitAssistantTitle));
}

ui::Element<Msg> close_card(const ClosePrompt& prompt, float window_width, float window_height) {
  constexpr float kNarrow = 320;
  // The card is as wide as the window allows, up to 440, and its texts wrap
  // inside it; a body taller than the window leaves scrolls, so the buttons
  // stay in view.
  const float card = std::clamp(window_width - 32, 1.0f, 440.0f);
  const float inner = std::max(card - 2 * kPadding, 0.0f);
  const std::string title = prompt.error ? "Could Not Save Settings" : "Stop Recording?";
  auto col = ui::column<Msg>();
  col->spacing = 16;
  col->width = Length::fixed(inner);
  auto heading = std::make_unique<ui::Paragraph<Msg>>(title, Font{FontFamily::sans, 13, FontWeight::semibold}, nullptr);
  heading->break_words = true;
  col->push(accessibility::label::label<Msg>(std::move(heading), platform::Role::heading, title));
  auto body = ui::column<Msg>();
  body->spacing = 12;
  body->width = Length::fill();
  auto paragraph = [](std::string t, float size, ui::Paragraph<Msg>::ColorFn ink) {
    auto p = std::make_unique<ui::Paragraph<Msg>>(std::move(t), Font{FontFamily::sans, size}, ink);
    p->break_words = true;  // a path longer than the card
    return p;
  };
  if (prompt.error) {
    body->push(paragraph("Rudivedava is still open. Resolve the error, then try again.", 13,
                         [](const Palette& p) { return p.text; }));
    // The cause in red under the advice, read out whole with its lead.
    body->push(accessibility::label::label<Msg>(paragraph(*prompt.error, 12, [](const Palette& p) { return p.danger; }),
                                                platform::Role::alert, "Could not save settings: " + *prompt.error));
  } else {
    body->push(paragraph("This camera is recording. Closing its window disconnects it and stops the recording.", 13,
                         [](const Palette& p) { return p.text; }));
  }
  auto scroll = std::make_unique<ui::Scrollable<Msg>>(std::move(body));
  scroll->width = Length::fill();
  scroll->height = Length::shrink();
  auto bounded = std::make_unique<ui::Container<Msg>>(std::move(scroll));
  bounded->width = Length::fill();
  bounded->max_height = std::max(window_height - (card < kNarrow ? 240.0f : 200.0f), 1.0f);
  col->push(std::move(bounded));

  auto keep = answer("Cancel", "close-keep-open", CancelClose{}, 16);
  auto retry = answer(prompt.error ? "Retry" : "Close", "close-retry", ConfirmClose{}, 18);
  retry->style = style::emphasis;
  col->push(answers(std::move(keep), std::move(retry), card < kNarrow));
  return dialog_card(std::move(col), card, title, ui::named_id("close-error"));
}

}  // namespace rudivedava::gui::features::sheets
