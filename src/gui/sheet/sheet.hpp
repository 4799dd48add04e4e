#pragma once
// How the workbench presents its sheets: above the window content, on a
// backdrop that fades in, with the card sliding up into place; and the
// labelled field of the sign-in sheet.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "gui/style/style.hpp"
#include "gui/style/views.hpp"
#include "gui/task/basic_task.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/ui/wrapper.hpp"

namespace rudivedava::gui {

struct Message;

inline constexpr WidgetId sheet_id = ui::named_id("sheet");
inline constexpr WidgetId sheet_body_id = ui::named_id("sheet-body");
inline constexpr WidgetId sheet_close_id = ui::named_id("sheet-close");

// After an update of a destination picker (and after each periodic refresh,
// with `was_open` set): scroll the sheet's body to the top when asked, then
// focus the pending target, or the close button when the sheet has just
// opened (or was scrolled to the top with no editor open), selecting the
// whole text of a text input there. The picker type provides
// `std::optional<std::string> pending_focus`, `bool sheet_open`,
// `bool scroll_to_top` and an optional `editor`. The task is of the
// caller's message type (it publishes nothing).
template <class Msg = Message, class Picker>
BasicTask<Msg> picker_focus_task(Picker& picker, bool was_open) {
  const bool scroll = std::exchange(picker.scroll_to_top, false);
  std::optional<std::string> target = std::exchange(picker.pending_focus, std::nullopt);
  if (!target && picker.sheet_open && (!was_open || (scroll && !picker.editor))) target = "sheet-close";
  using Task = BasicTask<Msg>;
  Task task;
  if (scroll) task.join(Task::operation([] { return std::make_unique<SnapToStart>(sheet_body_id); }));
  if (target) {
    const WidgetId id = ui::named_id(*target);
    task.join(Task::operation([id] { return std::make_unique<FocusById>(id); }));
    task.join(Task::operation([id] { return std::make_unique<SelectAll>(id); }));
  }
  return task;
}

// The card starts 24 points low and rises as `progress` (0..1) reaches 1;
// with reduced motion or in the efficient mode it shows in place at once.
// The backdrop's scrim fades in with the progress either way.
float sheet_offset(float progress, bool reduce_motion, bool efficient);

// A character typed with no modifier but Shift: what a field takes as text.
bool typed_character(const platform::WindowEvent& event);

// The layer's content, keeping what the person types over a sheet inside
// it: a character that no field or control of the sheet took is held
// here, so that it never reaches the window's one-key shortcuts behind it.
template <class Msg>
class TypingKept final : public ui::Wrapper<Msg> {
 public:
  using ui::Wrapper<Msg>::Wrapper;
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override {
    auto out = this->content_->update(tree, event, node, context, captured);
    if (!out.captured && typed_character(event)) out.captured = true;
    return out;
  }
};

namespace sheet_detail {
// The card centred `rise` points low on a backdrop that fills the window
// and draws `backdrop` under it. A press on the card that no control of it
// took (its title, its text, blank space) stays on the card; only a press
// beside it is the backdrop's.
template <class Msg>
ui::Element<Msg> card_on_backdrop(ui::Element<Msg> card, std::optional<Msg> on_backdrop, float rise,
                                  std::function<style::ContainerStyle(const Theme&)> backdrop_look) {
  auto band = ui::column<Msg>();
  band->push(std::make_unique<ui::Space<Msg>>(ui::Length::shrink(), ui::Length::fixed(rise)));
  band->push(std::make_unique<ui::PointerArea<Msg>>(std::move(card), std::nullopt));
  auto sheet = std::make_unique<ui::Container<Msg>>(std::move(band));
  sheet->id = sheet_id;  // transparent: no background, border or shadow of its own
  auto backdrop = std::make_unique<ui::Container<Msg>>(std::move(sheet));
  backdrop->width = backdrop->height = ui::Length::fill();
  backdrop->align_x = backdrop->align_y = ui::Align::center;
  return std::make_unique<TypingKept<Msg>>(std::make_unique<ui::PointerArea<Msg>>(
      ui::styled<Msg>(std::move(backdrop), std::move(backdrop_look)), std::move(on_backdrop)));
}
}  // namespace sheet_detail

// The layer alone, as it lies over the window: the card on its backdrop,
// whose scrim fades in with the card.
template <class Msg>
ui::Element<Msg> sheet_layer(ui::Element<Msg> card, std::optional<Msg> on_backdrop, float progress,
                             const Palette& palette, bool efficient) {
  const float p = std::clamp(progress, 0.0f, 1.0f);
  const style::ContainerStyle look{std::nullopt, palette.scrim.with_alpha(palette.scrim.a * p), {}, std::nullopt};
  return sheet_detail::card_on_backdrop<Msg>(std::move(card), std::move(on_backdrop),
                                             sheet_offset(p, display_flags().reduce_motion, efficient),
                                             [look](const Theme&) { return look; });
}

template <class Msg>
ui::Element<Msg> sheet_frame(ui::Element<Msg> content, ui::Element<Msg> card, std::optional<Msg> on_backdrop,
                             float progress, const Palette& palette, bool efficient) {
  auto stack = std::make_unique<ui::Stack<Msg>>();
  stack->push(std::move(content));
  stack->push(sheet_layer<Msg>(std::move(card), std::move(on_backdrop), progress, palette, efficient));
  return stack;
}

// A confirmation over the whole window: its card in place at once on the
// window's scrim (`style::scrim` of the window's theme), the content behind
// taking no input.
template <class Msg>
ui::Element<Msg> confirmation_frame(ui::Element<Msg> content, ui::Element<Msg> card) {
  auto stack = std::make_unique<ui::Stack<Msg>>();
  stack->push(std::move(content));
  stack->push(sheet_detail::card_on_backdrop<Msg>(std::move(card), std::nullopt, 0, style::scrim));
  return stack;
}

// The label above the input, 5 points apart, in the secondary text colour.
template <class Msg>
ui::Element<Msg> labelled_field(std::string label, ui::Element<Msg> input) {
  auto col = ui::column<Msg>();
  col->spacing = 5;
  col->push(std::make_unique<ui::Text<Msg>>(std::move(label),
                                            platform::Font{platform::FontFamily::sans, 12},
                                            [](const Palette& p) { return p.text_secondary; }));
  col->push(std::move(input));
  return col;
}

}  // namespace rudivedava::gui
