#pragma once
// The body of a camera window around its stage: the side panels (beside the
// centre in a wide window, sliding over it in a narrow one), the status
// strip and panels hint above the stage, the activity drawer and the
// toolbar below it. Every size comes from the window's animated values
// (stage_sizes.hpp), so panels glide in and out; the view keeps nothing
// between passes. Its parts send the window's messages: it is the window's
// own, and no feature includes it.

#include <cstdint>
#include <string>

#include "gui/message/message.hpp"
#include "gui/stage/stage_sizes.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::stage {

// What the body holds besides the stage; an absent slot is not there.
struct Slots {
  ui::Element<Message> sidebar;   // the panel list column
  ui::Element<Message> features;  // the Features column
  ui::Element<Message> status;    // the status strip above the stage
  ui::Element<Message> activity;  // the activity panel in the drawer
  ui::Element<Message> toolbar;   // 45 px high
};

// "Press F or Esc to show the panels".
std::string panels_hint_text();

// The window body: `stage` is the stage content (tile, first-frame panel or
// welcome view) for the window width given.
ui::Element<Message> body(float window_width, const Animations& a, Slots slots, ui::Element<Message> stage,
                          const Palette& palette);

// The element faded in from `color` as progress goes from 0 to 1.
ui::Element<Message> stage_overlay(ui::Element<Message> element, Color color, float progress);

// A panel floating over the centre of a narrow window, clear of the drag
// strip at the top and of the toolbar at the bottom.
ui::Element<Message> slide_over(ui::Element<Message> panel, bool right, float width, float chrome,
                                const Palette& palette);

// The element at its own height, cut to `height` (a shrinking toolbar is
// clipped, not squeezed).
ui::Element<Message> clipped(ui::Element<Message> element, float height);

// The stage's dim text button (13 px, the label read as its name);
// disabled without a message.
ui::Element<Message> ghost_button(std::string label, std::optional<Message> on_press);

}  // namespace rudivedava::gui::stage
