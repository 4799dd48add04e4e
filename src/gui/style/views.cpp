/*
 * Turns a theme, a widget's status and the desktop's display flags into the fills, inks, borders
 * and shadows that the views draw with. Most functions fetch the theme's palette through
 * Palette::from, pick colours from it and return a new style by value. Nothing is cached here, so
 * a changed display flag shows at the next call and the calls need no order. Looks are layered:
 * chip goes through toggle and neutral to secondary, confirm_card edits sheet_card, choice_style
 * edits pick_field, and feature_field_style ends in field_state or input. A change to a lower
 * layer therefore reaches every look built on it.
 */
#include "gui/style/views.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui::style {

namespace {

// Each cast keeps the low eight bits of its shifted value: 0xF7F7F9 gives 0xF7, 0xF7 and 0xF9.
// Bits above the lowest 24 are dropped, so opacity has to come through alpha.
constexpr Color hex(std::uint32_t rgb, float alpha = 1) {
  return Color::rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb), alpha);
}
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kClear{0, 0, 0, 0};

// The palette's quiet rule colour and its stronger edge colour.
Color border_role(const Palette& p) { return p.separator; }
Color strong_border(const Palette& p) { return p.border; }
Color panel(const Palette& p) { return p.field; }

// The width of 0 leaves out the edge, while the radius still rounds the corners of the fill.
Border none(float radius) { return {kClear, 0, radius}; }

// A just-accepted value's fill: 12 % of the way toward success at full
// strength `f`.
Color accepted_fill(const Palette& p, Color fill, float f) { return mix(fill, p.success.with_alpha(fill.a), 0.12f * f); }

}  // namespace

float contrast_width() { return display_flags().increase_contrast ? 1.5f : 1.0f; }

// Theme and status are ignored, and the text colour is fully transparent, so a label must bring
// its own colour to be seen.
ButtonStyle bare_button(const Theme&, ButtonStatus) { return {std::nullopt, kClear, none(0)}; }

// The views' default button is the general secondary look.
ButtonStyle neutral(const Theme& theme, ButtonStatus status) { return secondary(theme, status); }

// Steady replaces disabled with idle too, so a steady button that is disabled does not look
// disabled.
ButtonStyle neutral_steady(bool steady, const Theme& theme, ButtonStatus status) {
  return neutral(theme, steady ? ButtonStatus::idle : status);
}

ButtonStyle toggle(bool selected, const Theme& theme, ButtonStatus status) {
  if (!selected) return neutral(theme, status);
  const Palette& p = Palette::from(theme);
  const Color ink = p.ink(p.accent);
  // This fill stands for idle and disabled alike; a selected toggle has no separate disabled look.
  Color fill = p.accent_tint;
  if (status == ButtonStatus::hovered) fill = p.accent.with_alpha(0.2f);
  if (status == ButtonStatus::pressed) fill = p.accent.with_alpha(0.28f);
  const Border edge = display_flags().increase_contrast ? Border{ink, 1.5f, 8} : none(8);
  return {fill, ink, edge};
}

ButtonStyle chip(bool on, bool steady, const Theme& theme, ButtonStatus status) {
  return toggle(on, theme, steady ? ButtonStatus::idle : status);
}

// The label has no fill in any status. The blend t is passed on unlimited, so callers keep it
// within 0 to 1.
ButtonStyle tab_label(float t, const Theme& theme, ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  const bool pointed = status == ButtonStatus::hovered || status == ButtonStatus::pressed;
  return {std::nullopt, pointed ? p.text : mix(p.text_secondary, p.text, t), none(6)};
}

ButtonStyle choice_card(const Theme& theme, ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  Color fill = p.dark ? panel(p) : p.background;
  Color edge = border_role(p);
  if (status == ButtonStatus::hovered) edge = p.accent.with_alpha(0.55f);
  // Pressing changes both fill and edge, hovering the edge alone, and disabled looks like idle.
  if (status == ButtonStatus::pressed) {
    fill = mix(fill, p.accent, 0.08f);
    edge = p.accent;
  }
  return {fill, p.text, {edge, contrast_width(), 10}};
}

ButtonStyle link_button(const Theme& theme, ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  const Color ink = p.ink(p.accent);
  // Used for hovered and pressed only: idle and disabled stay without an edge even with increased
  // contrast.
  const Border ring = display_flags().increase_contrast ? Border{ink, contrast_width(), 6} : none(6);
  switch (status) {
    case ButtonStatus::idle: return {std::nullopt, p.accent_text, none(6)};
    case ButtonStatus::hovered: return {p.accent_tint, ink, ring};
    case ButtonStatus::pressed: return {p.accent.with_alpha(0.24f), ink, ring};
    case ButtonStatus::disabled: return {std::nullopt, p.text_secondary, none(6)};
  }
  // Reached only by a value outside the enumerators, since each named status returns above.
  return {};
}

ButtonStyle badge(Color tint, const Theme& theme, ButtonStatus status) {
  // Idle and disabled share the last value, 0.14.
  const float alpha = status == ButtonStatus::pressed ? 0.22f : status == ButtonStatus::hovered ? 0.20f : 0.14f;
  // A radius past half the height draws the pill's round ends.
  return {tint.with_alpha(alpha), Palette::from(theme).ink(tint), none(999)};
}

ContainerStyle page(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {p.text, p.background, none(0), std::nullopt};
}

ContainerStyle panel_box(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {p.text, panel(p), none(6), std::nullopt};
}

ContainerStyle group_card(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {std::nullopt, p.dark ? panel(p) : hex(0xF7F7F9), none(10), std::nullopt};
}

ContainerStyle inset_card(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {std::nullopt, p.dark ? panel(p) : hex(0xEDEDF0), none(8), std::nullopt};
}

ContainerStyle floating_card(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  // The light fill is forced to full alpha, so the card is opaque even if the palette's background
  // is not.
  return {std::nullopt, p.dark ? hex(0x4A4A50) : p.background.with_alpha(1), none(6),
          Shadow{Color{0, 0, 0, p.dark ? 0.3f : 0.1f}, {0, 1}, 2}};
}

ContainerStyle sheet_card(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  // In light palettes the edge is transparent but keeps its width, so the border's geometry is the
  // same in both.
  const Color edge = p.dark ? border_role(p) : kClear;
  return {p.text, p.background, {edge, contrast_width(), 14}, Shadow{p.shadow, {0, 12}, 40}};
}

ContainerStyle confirm_card(const Theme& theme) {
  ContainerStyle s = sheet_card(theme);
  // The border survives only when the palette is dark and increased contrast is on. The radius is
  // read from the border being replaced, so the corners stay as sheet_card set them.
  if (!Palette::from(theme).dark || !display_flags().increase_contrast) s.border = none(s.border.radius);
  return s;
}

ContainerStyle tooltip(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {hex(0xF5F5F7), p.dark ? hex(0x3A3A3E) : hex(0x2C2C2E), none(6), Shadow{p.shadow.with_alpha(0.2f), {0, 2}, 8}};
}

ContainerStyle code_well(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {p.text, p.field, none(6), std::nullopt};
}

ContainerStyle dot(Color color, float diameter) { return {std::nullopt, color, none(diameter / 2), std::nullopt}; }

ContainerStyle veil(Color color, float progress, float radius) {
  // Past the end the flash is gone, never a negative alpha.
  const float left = std::clamp(1 - std::max(progress, 0.0f), 0.0f, 1.0f);
  // The colour's own alpha is scaled, not replaced: alpha 0.8 at progress 0.25 gives 0.6. Negative
  // progress counts as 0.
  return {std::nullopt, color.with_alpha(color.a * left), none(radius), std::nullopt};
}

// Everything scales with t, so the whole card fades together: a = 0.84 at t = 0.5 gives text at
// 0.5, fill at 0.42 and shadow at 0.175.
ContainerStyle hud_card(float a, float t, float b, bool strong) {
  return {hex(0xF5F5F7, t), hex(0x1C1C1E, a * t), {Color{1, 1, 1, b * t}, strong ? 1.5f : 1.0f, 12},
          Shadow{Color{0, 0, 0, 0.35f * t}, {0, 6}, 20}};
}

ContainerStyle hud_card(float t) {
  const auto& f = display_flags();
  const bool solid = f.reduce_transparency || f.increase_contrast;
  // Increased contrast is tested first, so its 0.65 edge wins when both settings are on.
  return hud_card(solid ? 1.0f : 0.84f, t, f.increase_contrast ? 0.65f : f.reduce_transparency ? 0.14f : 0.08f,
                  f.increase_contrast);
}

ButtonStyle hud_button(float o, bool selected, const Theme&, ButtonStatus status) {
  constexpr std::uint32_t kBright = 0xF5F5F7, kDim = 0xC2C2C9;
  const Border edge = display_flags().increase_contrast ? Border{hex(kBright, o), 1.5f, 6} : none(6);
  // Tested before the status, so a selected button that is disabled is not dimmed.
  if (selected) return {Color{1, 1, 1, 0.2f * o}, hex(kBright, o), edge};
  switch (status) {
    case ButtonStatus::idle: return {std::nullopt, hex(kDim, o), edge};
    case ButtonStatus::hovered: return {Color{1, 1, 1, 0.12f * o}, hex(kBright, o), edge};
    case ButtonStatus::pressed: return {Color{1, 1, 1, 0.2f * o}, hex(kBright, o), edge};
    case ButtonStatus::disabled: return {std::nullopt, hex(kBright, 0.35f * o), edge};
  }
  return {};
}

RuleStyle divider(const Theme& theme) { return {border_role(Palette::from(theme)), 0}; }

ContainerStyle scrim(const Theme& theme) { return {std::nullopt, Palette::from(theme).scrim, {}, std::nullopt}; }

ScrollStyle sheet_scroll(const Theme& theme, ScrollStatus status) {
  ScrollStyle s = scrollbar(theme, status);
  const auto& f = display_flags();
  // Hovered and dragged bars, and desktops with legacy scrollers or increased contrast, keep what
  // scrollbar returned. Only the vertical scroller is replaced.
  if (status.kind == ScrollStatus::Kind::idle && !f.legacy_scrollers && !f.increase_contrast)
    s.vertical.scroller = Palette::from(theme).text_secondary.with_alpha(0.22f);
  return s;
}

PickStyle pick_field(const Theme& theme, PickStatus status) {
  const Palette& p = Palette::from(theme);
  return {status == PickStatus::open ? panel(p) : p.control, p.text, p.text_secondary, p.text_secondary,
          {strong_border(p), contrast_width(), 6}};
}

PickStyle choice_style(float fade, const Theme& theme, PickStatus status) {
  PickStyle s = pick_field(theme, status);
  // Written as a negation so that a NaN fade also gets the plain field.
  if (!(fade > 0)) return s;
  const Palette& p = Palette::from(theme);
  const float f = std::min(fade, 1.0f);
  // At a fade of 0.5 the fill moves 6 % toward success and the edge half way. The edge stays 1.5
  // wide until the fade reaches 0, then returns to contrast_width.
  s.background = accepted_fill(p, s.background, f);
  s.border = {mix(strong_border(p), p.success, f), 1.5f, 6};
  return s;
}

MenuStyle menu(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  // The values follow MenuStyle's field order; the three colours after the border share one type,
  // so swapping them would still compile.
  return {p.dark ? hex(0x2E2E32) : p.background, {border_role(p), contrast_width(), 8}, p.text, kWhite, p.accent_fill,
          Shadow{p.shadow, {0, 6}, 18}};
}

CheckboxStyle checkbox(const Theme& theme, CheckStatus status, bool checked) {
  const Palette& p = Palette::from(theme);
  CheckboxStyle s;
  s.icon = kWhite;
  s.text = status == CheckStatus::disabled ? p.text_secondary : p.text;
  Color fill, edge;
  if (checked) {
    // A checked box ignores hovering, and disabled greys fill and edge together.
    fill = edge = status == CheckStatus::disabled ? p.text_tertiary : p.accent_fill;
  } else {
    fill = p.background;
    edge = status == CheckStatus::hovered ? p.text_secondary : strong_border(p);
  }
  s.background = fill;
  s.border = {edge, 1.5f, 4.5f};
  return s;
}

ProgressStyle progress(Color bar, const Theme& theme) { return {strong_border(Palette::from(theme)), bar, 2}; }

InputStyle input_error(const Theme& theme, InputStatus status) {
  InputStyle s = input(theme, status);
  s.border = {Palette::from(theme).danger, 1.5f, 6};
  return s;
}

namespace {

// Without a coloured accent a plain border would not stand out: a field
// that marks its value keeps its focused look.
InputStatus marked_status(const Palette& p, InputStatus status) {
  // Disabled is left alone, so a field that cannot be edited does not pass for a focused one.
  return !p.window_active && status != InputStatus::disabled ? InputStatus::focused : status;
}

Border accent_edge(const Palette& p) { return {ring_colour(p, p.accent), contrast_width(), 6}; }

}  // namespace

InputStyle field_state(FieldKind kind, float progress, const Theme& theme, InputStatus status) {
  // Error is settled first and ignores progress.
  if (kind == FieldKind::error) return input_error(theme, status);
  const Palette& p = Palette::from(theme);
  const InputStatus shown = marked_status(p, status);
  // Idle and hovered fields in an active window keep the border that input gave them.
  const bool ringed = shown == InputStatus::focused || shown == InputStatus::disabled;
  if (kind == FieldKind::attention) {
    InputStyle s = input(theme, shown);
    if (ringed) s.border = accent_edge(p);
    return s;
  }
  // Uses the real status, not the marked one, so the forced focused look in an inactive window
  // ends with the fade.
  if (!(progress > 0)) return input(theme, status);
  const float w = std::min(progress, 1.0f);
  InputStyle s = input(theme, shown);
  // At a progress of 0.25 the fill moves 3 % toward success and a ringed edge 25 %.
  s.background = accepted_fill(p, s.background, w);
  if (ringed) s.border = {mix(p.border, p.success, w), 1.5f, 6};
  return s;
}

InputStyle feature_field_style(FeatureField state, float fade, const Theme& theme, InputStatus status) {
  switch (state) {
    case FeatureField::error: return field_state(FieldKind::error, 0, theme, status);
    case FeatureField::edited: {
      // The accent edge whatever the status: a draft not yet applied shows
      // while the keyboard is elsewhere too.
      const Palette& p = Palette::from(theme);
      // Built on input directly, because field_state's attention look leaves idle and hovered
      // fields without the accent edge.
      InputStyle s = input(theme, marked_status(p, status));
      s.border = accent_edge(p);
      return s;
    }
    case FeatureField::plain: break;
  }
  return field_state(FieldKind::confirmation, fade, theme, status);
}

ChartColors chart_colors(const Palette& p) {
  auto rgb = [](Color c) {
    // Rounds before clamping, so 0.5 becomes 127.5 and then 128. The clamp must precede the cast,
    // as converting an out-of-range float to a byte is undefined.
    auto byte = [](float v) {
      return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));  // half away from zero
    };
    return Rgb{byte(c.r), byte(c.g), byte(c.b)};
  };
  const Color t = p.text;
  // Exact comparison is intended: only opaque pure black or white text marks increased contrast,
  // the same sign Palette::from reads from a theme.
  const bool pure = t.a == 1 && ((t.r == 1 && t.g == 1 && t.b == 1) || (t.r == 0 && t.g == 0 && t.b == 0));
  // Alpha is dropped by rgb, so a translucent palette colour reaches the chart as its full,
  // unblended colour.
  return {pure,
          rgb(p.background),
          rgb(p.text),
          rgb(p.text_secondary),
          rgb(strong_border(p)),
          rgb(p.ink(p.success)),
          rgb(p.ink(p.accent_text)),
          rgb(p.ink(p.danger))};
}

}  // namespace rudivedava::gui::style
