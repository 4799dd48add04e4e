#include "gui/features/sheets/sheets_view.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/accessibility/group/group.hpp"
#include "gui/button/button.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::sheets {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Length;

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

ui::Element<Msg> quit_assistant_card(float window_width) {
  constexpr float kPadding = 24, kNarrow = 350;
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
  auto answer = [&](std::string label, const char* id, Msg m) {
    auto b = std::make_unique<button::Button<Msg>>(
        kit::sided<Msg>(std::make_unique<ui::Text<Msg>>(label, Font{FontFamily::sans, 13}, nullptr), 7));
    b->label = std::move(label);
    b->id = ui::named_id(id);
    b->on_press = std::move(m);
    b->padding = 7;
    b->style = style::secondary;
    return b;
  };
  auto keep = answer("Keep running", "assistant-keep-running", KeepAssistantRunning{});
  auto stop = answer("Stop and quit", "assistant-stop-quit", StopAssistantAndQuit{});
  if (card < kNarrow) {
    // Too narrow for a row: stacked, the confirming one first, each as wide as the card.
    auto stacked = ui::column<Msg>();
    stacked->spacing = 10;
    stop->width = keep->width = Length::fill();
    stacked->push(std::move(stop));
    stacked->push(std::move(keep));
    col->push(std::move(stacked));
  } else {
    auto buttons = ui::row<Msg>();
    buttons->spacing = 10;
    buttons->width = Length::fill();
    buttons->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()));
    buttons->push(std::move(keep));
    buttons->push(std::move(stop));
    buttons->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};
    col->push(std::move(buttons));
  }
  auto box = std::make_unique<ui::Container<Msg>>(std::move(col));
  box->width = Length::fixed(card);
  box->padding = kPadding;
  return accessibility::group::group<Msg>(ui::styled<Msg>(std::move(box), style::dialog_card),
                                          platform::Role::alert_dialog, std::string(kQuitAssistantTitle));
}

ui::Element<Msg> close_card(const ClosePrompt& prompt) {
  auto col = ui::column<Msg>();
  col->spacing = 8;
  col->width = Length::fixed(380);
  col->push(std::make_unique<ui::Text<Msg>>(prompt.error ? "Could Not Save Settings" : "Stop Recording?",
                                            Font{FontFamily::sans, 15, FontWeight::semibold}, nullptr));
  auto say = [&](std::string t) {
    col->push(std::make_unique<ui::Paragraph<Msg>>(std::move(t), Font{FontFamily::sans, 13},
                                                   [](const Palette& p) { return p.text_secondary; }));
  };
  if (prompt.error) {
    say(wrap_lines("Could not save settings: " + *prompt.error, 52));
    say("Rudivedava is still open. Resolve the error, then try again.");
  } else {
    say("This camera is recording. Closing its window disconnects it and stops the recording.");
  }
  auto buttons = ui::row<Msg>();
  buttons->spacing = 8;
  auto keep = button::labelled<Msg>("Keep Open");
  keep->id = ui::named_id("close-keep-open");
  keep->on_press = CancelClose{};
  keep->padding = 7;
  auto retry = button::labelled<Msg>(prompt.error ? "Try Again" : "Stop and Close");
  retry->id = ui::named_id("close-retry");
  retry->on_press = ConfirmClose{};
  retry->padding = 7;
  retry->style = style::emphasis;
  buttons->push(std::move(keep));
  buttons->push(std::move(retry));
  col->push(std::make_unique<ui::Space<Msg>>(Length::fixed(0), Length::fixed(4)));
  col->push(std::move(buttons));
  auto card = std::make_unique<ui::Container<Msg>>(std::move(col));
  card->padding = 20;
  return ui::styled<Msg>(std::move(card), style::dialog_card);
}

}  // namespace rudivedava::gui::features::sheets
