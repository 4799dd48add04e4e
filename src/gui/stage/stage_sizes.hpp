#pragma once
// The sizes of a camera window's body as its animated values give them: the
// side panels' widths, the activity drawer's and the toolbar's heights, and
// the stage's box between them. The body view (stage_layout.hpp) lays its
// parts out by these; the window's layout reads them without the view.

#include "gui/platform/geometry.hpp"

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

// A panel of that animated width counts while opening (at least 1 px wide)
// or, closing, while it is wider than half a pixel.
float panel_width(float anim, bool opening);
bool panel_visible(float anim, bool opening);
float drawer_height(const Animations& a);

// The stage's box in a window of that size laid out by body() with these
// values: what the side panels of a wide window (the Features column only
// where `features` says it is there), the status strip (`status_height`,
// 0 without one), the activity drawer and the toolbar leave of it. The
// slide-over panels of a narrow window float over the stage.
Size stage_size(Size window, const Animations& a, float status_height, bool features);

}  // namespace rudivedava::gui::stage
