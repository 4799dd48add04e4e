#pragma once
// The looks the workbench views hand to their widgets: buttons, cards,
// sheets, rules, checkboxes, progress bars, invalid inputs and the chart
// colours, all from the window's palette and the desktop's contrast and
// scroll-bar settings.

#include <array>
#include <cstdint>

#include "gui/style/style.hpp"

namespace rudivedava::gui::style {

// The border width that follows the desktop's increased-contrast setting.
float contrast_width();

ButtonStyle bare_button(const Theme& theme, ButtonStatus status);
// The views' default button.
ButtonStyle neutral(const Theme& theme, ButtonStatus status);
// A neutral button that, while `steady`, looks idle whatever the pointer does.
ButtonStyle neutral_steady(bool steady, const Theme& theme, ButtonStatus status);
// A choice that can be selected: neutral until selected, then the accent's tint.
ButtonStyle toggle(bool selected, const Theme& theme, ButtonStatus status);
// A tab's label: secondary text blended `t` of the way to the text colour,
// the full text colour under the pointer.
ButtonStyle tab_label(float t, const Theme& theme, ButtonStatus status);
// A toggle chip (the status strip's): selected while `on`, and looking idle
// whatever the pointer does while `steady`.
ButtonStyle chip(bool on, bool steady, const Theme& theme, ButtonStatus status);
ButtonStyle choice_card(const Theme& theme, ButtonStatus status);
ButtonStyle link_button(const Theme& theme, ButtonStatus status);
// A status badge: a borderless pill of the tint, translucent at rest and
// more opaque under the pointer, its text the tint's ink.
ButtonStyle badge(Color tint, const Theme& theme, ButtonStatus status);

ContainerStyle page(const Theme& theme);
ContainerStyle panel_box(const Theme& theme);
ContainerStyle group_card(const Theme& theme);
ContainerStyle inset_card(const Theme& theme);
ContainerStyle floating_card(const Theme& theme);
// A sheet's card: a border of the contrast width in dark palettes.
ContainerStyle sheet_card(const Theme& theme);
// A close or quit confirmation's card: the sheet card's look, with its
// dark palettes' border only while the desktop asks for more contrast.
ContainerStyle confirm_card(const Theme& theme);
ContainerStyle tooltip(const Theme& theme);
ContainerStyle code_well(const Theme& theme);
// A round dot of `diameter` in `color`.
ContainerStyle dot(Color color, float diameter);
// A flash over the picture that fades out as `progress` runs from 0 to 1.
ContainerStyle veil(Color color, float progress, float radius);

// A card over the live picture at opacity `t`: its fill at `a` × t, its
// white edge at `b` × t, 1.5 wide when `strong`.
ContainerStyle hud_card(float a, float t, float b, bool strong);
// The card over the live picture at opacity `t` with the factors the
// desktop's settings choose: opaque, with a stronger edge, where it asks for
// less transparency or more contrast.
ContainerStyle hud_card(float t);
// Light text on the live picture at opacity `o`; a selected button looks
// pressed whatever its status.
ButtonStyle hud_button(float o, bool selected, const Theme& theme, ButtonStatus status);

struct RuleStyle {
  Color color;
  float radius = 0;
  friend bool operator==(const RuleStyle&, const RuleStyle&) = default;
};
RuleStyle divider(const Theme& theme);
// What dims the window behind a confirmation: the palette's shadow colour.
ContainerStyle scrim(const Theme& theme);

// The scroll style of sheet bodies: the idle scroller stays faintly visible
// where overlay scroll bars would hide it.
ScrollStyle sheet_scroll(const Theme& theme, ScrollStatus status);

PickStyle pick_field(const Theme& theme, PickStatus status);
// A feature's choice list: the pick field, tinted toward success by `fade`
// (1 right after its write was accepted, 0 once the fade is over).
PickStyle choice_style(float fade, const Theme& theme, PickStatus status);
struct MenuStyle {
  Color background;
  Border border;
  Color text, selected_text, selected_background;
  Shadow shadow;
};
MenuStyle menu(const Theme& theme);

struct CheckboxStyle {
  Color background, icon;
  Border border;
  Color text;
};
enum class CheckStatus : std::uint8_t { active, hovered, disabled };
CheckboxStyle checkbox(const Theme& theme, CheckStatus status, bool checked);

struct ProgressStyle {
  Color track, bar;
  float radius = 2;
};
ProgressStyle progress(Color bar, const Theme& theme);

InputStyle input_error(const Theme& theme, InputStatus status);
// A text field that marks its value: wrong (error), waiting for the user
// (attention), or just accepted (confirmation, fading in over `progress`
// from 0 to 1).
enum class FieldKind : std::uint8_t { error, attention, confirmation };
InputStyle field_state(FieldKind kind, float progress, const Theme& theme, InputStatus status);
// The feature editor's text field: its draft refused or its write failed
// (error), a draft that differs from the camera's value (edited: an accent
// edge in every status), or neither (plain: tinted toward success by `fade`,
// 1 right after a write was accepted, 0 once the tint has faded).
enum class FeatureField : std::uint8_t { error, edited, plain };
InputStyle feature_field_style(FeatureField state, float fade, const Theme& theme, InputStatus status);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct ChartColors {
  bool high_contrast = false;
  Rgb background, text, secondary_text, strong_border, success, accent, danger;
};
ChartColors chart_colors(const Palette& palette);

}  // namespace rudivedava::gui::style
