#pragma once
// Palettes, themes and widget styles. Widgets never hold colours: a view
// passes a style function, which asks Palette::from for the palette of the
// theme the widget is drawn with.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "gui/platform/geometry.hpp"
#include "gui/platform/shell.hpp"

namespace rudivedava::gui {

// The system's accessibility display settings, written on the interface
// thread when they change and read by every draw; all false until written.
// Process-wide, not the owner's: they mirror the desktop's settings, the
// same for every window of the process, and the style functions that read
// them at every draw are called where no window context reaches.
using DisplayFlags = platform::AccessibilityPrefs;
DisplayFlags& display_flags();
// Refreshes the display flags from the desktop; the workbench calls it when a
// window starts and from its periodic refresh, so a changed desktop setting
// takes effect without a restart.
void system_accessibility_prefs(platform::Shell& shell);

struct Theme;

struct Palette {
  Color background, surface, hover, selection, field, stage, separator, border, text, text_secondary,
      text_tertiary, accent, accent_text, accent_fill, accent_tint, success, warning, danger, scrim, shadow;
  Color control;  // the resting fill of a closed pick list
  bool dark = false;
  bool window_active = true;

  // The palette of any theme, picked by its darkness, its text colour (pure
  // black or white means increased contrast) and a " Inactive" name suffix.
  static const Palette& from(const Theme& theme);
  // The colour nearest to c, towards black (light) or white (dark), that
  // reads at 4.5:1 on every surface the workbench draws on; c's alpha kept.
  Color ink(Color c) const;
};

// Index: 4 for an active window, 2 for increased contrast, 1 for dark.
const std::array<Palette, 8>& palettes();

struct Pair {
  Color fill;
  Color text;
  friend bool operator==(const Pair&, const Pair&) = default;
};
struct Shades {
  Pair base, weak, strong;
};

struct Theme {
  std::string name;
  Color background, text, primary, success, warning, danger;
  Shades background_shades, primary_shades, success_shades, warning_shades, danger_shades;
  bool dark = false;

  // A theme from six base colours, with the shades derived from them.
  static Theme derive(std::string name, Color background, Color text, Color primary, Color success,
                      Color warning, Color danger);
};

namespace style {

// The eight themes, built once: light, dark, light and dark with increased
// contrast, then the same four for windows without focus.
const std::vector<Theme>& themes();
// The theme of a window: 4 when it is not focused, 1 dark, 2 increased contrast.
const Theme& theme_for(bool window_focused, bool dark, bool increase_contrast);

Color mix(Color a, Color b, float f);
float luminance(Color c);
float contrast(Color a, Color b);

// The surfaces the workbench draws on in this palette.
std::array<Color, 11> surfaces(const Palette& p);
// What a focus ring must reach against each of them: non-text contrast.
inline constexpr float kRingContrast = 3.0f;
// The colour a focus ring is drawn in: the one wanted, moved towards white
// (dark) or black (light) until it stands at kRingContrast on every surface.
Color ring_colour(const Palette& p, Color wanted);

struct Border {
  Color color{0, 0, 0, 0};
  float width = 0;
  float radius = 0;
  friend bool operator==(const Border&, const Border&) = default;
};

enum class ButtonStatus { idle, hovered, pressed, disabled };
enum class InputStatus { idle, hovered, focused, disabled };
enum class PickStatus { idle, hovered, open };

struct ButtonStyle {
  std::optional<Color> background;
  Color text;
  Border border;  // radius carries the corner radius even without a border
  bool snap = true;
};
struct InputStyle {
  Color background, icon, placeholder, value, selection;
  Border border;
  bool snap = true;
};
struct PickStyle {
  Color background, text, placeholder, handle;
  Border border;
  bool snap = true;
};
struct Rail {
  std::optional<Color> background;
  Border border;
  Color scroller;
  float scroller_radius = 3;
};
struct ScrollStyle {
  Rail vertical, horizontal;
  std::optional<Color> corner;
};
struct ScrollStatus {
  enum class Kind { idle, hovered, dragged } kind = Kind::idle;
  bool over_vertical = false;  // hovered: the pointer is over the vertical bar
  friend bool operator==(const ScrollStatus&, const ScrollStatus&) = default;
};
struct Shadow {
  Color color;
  Point offset;
  float blur = 0;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};
struct ContainerStyle {
  std::optional<Color> text, background;
  Border border;
  std::optional<Shadow> shadow;
};

ButtonStyle plain(const Theme& theme, ButtonStatus status);
ButtonStyle secondary(const Theme& theme, ButtonStatus status);
ButtonStyle tinted(const Theme& theme, ButtonStatus status);
ButtonStyle emphasis(const Theme& theme, ButtonStatus status);
InputStyle input(const Theme& theme, InputStatus status);
PickStyle pick(const Theme& theme, PickStatus status);
ScrollStyle scrollbar(const Theme& theme, ScrollStatus status);
// The auto-scroll indicator: a pill on the background.
ContainerStyle auto_scroll(const Theme& theme);
// Built from a palette captured with the view; the theme gives the ink.
ContainerStyle warning_badge(const Palette& captured, const Theme& theme);
ContainerStyle outlined_box(const Palette& captured);
// The ring a focusable widget draws while it has the keyboard focus.
Border focus_ring(const Theme& theme);

}  // namespace style
}  // namespace rudivedava::gui
