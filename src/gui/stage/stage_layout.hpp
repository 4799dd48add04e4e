#pragma once
// The body of a camera window around its stage: the side panels (beside the
// centre in a wide window, sliding over it in a narrow one), the status
// strip and panels hint above the stage, the activity drawer and the
// toolbar below it. Every size comes from the window's animated values, so
// panels glide in and out; the view keeps nothing between passes.

#include <cstdint>
#include <string>

#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::stage {

inline constexpr float kPanelWidth = 284;
inline constexpr float kToolbarHeight = 45;
inline constexpr float kDrawerHeight = 171;
// 1080 logical pixels or more is a wide window.
inline constexpr float kWideWidth = 1080;

// The animated values of one pass, as read at its instant (0 to 1).
struct Animations {
  float sidebar = 0, features = 0;
  bool sidebar_opening = false, features_opening = false;  // heading to 1
  float chrome = 1;    // toolbar and drawer: 0 while the panels are hidden
  float activity = 0;  // the activity drawer
  float hint = 0;      // the panels hint's opacity
  float reveal = 1;    // the stage revealed after a camera connected
  float welcome = 1;   // the welcome view come in (it slides up as this rises)
  bool moving = true;  // animations run (no reduced motion, not efficient)
};

// What the body holds besides the stage; an absent slot is not there.
struct Slots {
  ui::Element<Message> sidebar;   // the panel list column
  ui::Element<Message> features;  // the Features column
  ui::Element<Message> status;    // the status strip above the stage
  ui::Element<Message> activity;  // the activity panel in the drawer
  ui::Element<Message> toolbar;   // 45 px high
};

// A panel of that animated width counts while opening (at least 1 px wide)
// or, closing, while it is wider than half a pixel.
float panel_width(float anim, bool opening);
bool panel_visible(float anim, bool opening);
float drawer_height(const Animations& a);

// "Press F or Esc to show the panels".
std::string panels_hint_text();

// The stage's box in a window of that size laid out by body() with these
// values: what the side panels of a wide window (the Features column only
// where `features` says it is there), the status strip (`status_height`,
// 0 without one), the activity drawer and the toolbar leave of it. The
// slide-over panels of a narrow window float over the stage.
Size stage_size(Size window, const Animations& a, float status_height, bool features);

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
style::ButtonStyle ghost_button_style(const Theme& theme, style::ButtonStatus status);

}  // namespace rudivedava::gui::stage
