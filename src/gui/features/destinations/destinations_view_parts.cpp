/*
 * Composes toolkit elements into the rows, buttons and message lines that the views share. Each
 * builder hands back a new element owned by the caller and keeps no state; even the spinner's
 * position is worked out from the time passed in. Texts needed both on screen and as a label are
 * copied into the element first and moved into the label last, an order that has to stay.
 */
#include "gui/features/destinations/destinations_view_parts.hpp"

#include <cctype>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/ui/elements.hpp"

namespace rudivedava::gui::features::destinations::parts {

using ui::Length;

std::unique_ptr<ui::Linear<Msg>> column(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  return c;
}

Element widened(Element content, float extra) {
  auto r = row<Msg>(0);
  r->width = Length::fill();
  r->push(std::make_unique<ui::Space<Msg>>(Length::fixed(extra), Length::shrink()));
  r->push(std::move(content));
  r->push(std::make_unique<ui::Space<Msg>>(Length::fixed(extra), Length::shrink()));
  r->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  return r;
}

Element high(Element e, float height) {
  auto box = std::make_unique<ui::Container<Msg>>(std::move(e));
  box->height = Length::fixed(height);
  box->align_y = ui::Align::center;
  return box;
}

// The button's own padding covers all four sides, so the content gets only the difference at left
// and right: vertical 1 and horizontal 6 give 5 + 1 = 6. When horizontal is the smaller, the sides
// fall back to the vertical padding.
std::unique_ptr<button::Button<Msg>> push(std::string label, float size, float vertical, float horizontal,
                                          std::optional<Msg> on_press, button::StyleFn look) {
  auto b = std::make_unique<button::Button<Msg>>(
      sided<Msg>(std::make_unique<ui::Text<Msg>>(label, Font{FontFamily::sans, size}, nullptr),
                 std::max(0.0f, horizontal - vertical)));
  b->label = std::move(label);
  b->padding = vertical;
  b->style = std::move(look);
  b->on_press = std::move(on_press);
  return b;
}

Element status_line(std::string t, StatusKind kind, Instant now, const Palette& palette, Lines lines) {
  auto line = row<Msg>(6);
  Element indicator;
  if (kind == StatusKind::progress) {
    // The spinner has 8 positions and moves on every 120 ms, a full turn in 960 ms: 500 ms gives
    // 4, and 1000 ms gives 8 % 8 = 0. It turns only if the line is rebuilt with a later `now`.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    indicator = spinner<Msg>(13, palette.text_secondary, static_cast<std::uint8_t>((ms / 120) % 8));
  } else if (kind == StatusKind::success) {
    indicator = icon<Msg>(Icon::check_circle, palette.ink(palette.success), 13);
  } else {
    indicator = icon<Msg>(Icon::warning_circle, palette.ink(palette.danger), 13);
  }
  line->push(high(std::move(indicator), 15.6f));
  // Only an error colours its text; success shows in the icon alone.
  const Color ink = kind == StatusKind::error ? palette.ink(palette.danger) : palette.text_secondary;
  if (lines == Lines::one)
    line->push(std::make_unique<ui::Text<Msg>>(t, Font{FontFamily::sans, 12}, [ink](const Palette&) { return ink; }));
  else line->push(paragraph<Msg>(t, 12, ink));
  line->main_lengths = {Length::shrink(), Length::fill()};
  // Progress and results are told politely; a failure at once.
  return accessibility::label::label<Msg>(
      std::move(line), kind == StatusKind::error ? platform::Role::alert : platform::Role::status, std::move(t));
}

Element problem_line(std::string t, const Palette& palette) {
  const Color ink = palette.ink(palette.danger);
  auto line = row<Msg>(5);
  // Keeps the icon beside the first line when the text wraps.
  line->cross = ui::Align::start;
  line->push(high(icon<Msg>(Icon::warning_circle, ink, 11), 14.3f));
  line->push(paragraph<Msg>(t, 11, ink));
  line->main_lengths = {Length::shrink(), Length::fill()};
  return accessibility::label::label<Msg>(std::move(line), platform::Role::alert, std::move(t));
}

Element undo_button(keys::Action action, std::string_view label, const std::optional<std::string>& step, Msg message,
                    bool with_shortcut) {
  std::string lower(label);
  // The cast matters: std::tolower is undefined for a negative char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string what = step ? fmt::format("{} {}", label, *step) : fmt::format("Nothing to {}", lower);
  std::string shown(label);
  if (with_shortcut) {
    // An action without a binding keeps the bare label.
    const auto keys_of = keys::bindings(action, keys::linux_platform);
    if (!keys_of.empty()) shown = fmt::format("{} · {}", label, keys::shortcut_text(keys_of.front(), keys::linux_platform));
  }
  auto b = with_shortcut ? push(shown, 11, 5, 10, std::nullopt) : push(shown, 13, 7, 10, std::nullopt);
  // push set this to the shown text, which may include the shortcut; the label is put back to the
  // plain word.
  b->label = std::string(label);
  // Without a step the message is dropped and the button has nothing to send.
  if (step) b->on_press = std::move(message);
  return tip<Msg>(std::move(b), keys::hint(action, what, keys::linux_platform));
}

}  // namespace rudivedava::gui::features::destinations::parts
