/*
 * Holds the palettes, builds the eight themes from them and styles the widgets. build turns a
 * palette into a theme, and Palette::from finds the palette again from the theme's name and text
 * colour, so a style function needs just the theme and a status. Text and ring colours are
 * searched for until they stand out enough from the surfaces they may lie on. The borders also
 * depend on display_flags, which are shared by the whole process and read at each call.
 */
#include "gui/style/style.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rudivedava::gui {

// One writable set for the process, with no lock around it. system_accessibility_prefs replaces it
// whole.
DisplayFlags& display_flags() {
  static DisplayFlags flags;
  return flags;
}

void system_accessibility_prefs(platform::Shell& shell) { display_flags() = shell.accessibility_prefs(); }

namespace {

// Takes 0xRRGGBB; each cast keeps the low eight bits, so 0x3B3B40 gives 3B, 3B and 40.
constexpr Color c(std::uint32_t rgb, float alpha) {
  return Color::rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb), alpha);
}

// The order is a contract with Palette::from and themes: the four for inactive windows, then the
// four for active ones, each group as light, dark, light with more contrast, dark with more
// contrast.
const std::array<Palette, 8> kPalettes{{
#include "gui/style/palettes.inc"
}};

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};

// Exactly white text on dark, or exactly black on light, marks an increased-contrast palette. An
// ordinary palette must therefore not use pure text, or from would take it for the other kind.
bool pure(Color text, bool dark) {
  const float v = dark ? 1.0f : 0.0f;
  return text.r == v && text.g == v && text.b == v && text.a == 1.0f;
}

// Undoes the sRGB encoding, as luminance has to be summed from linear light: 0.5 becomes about
// 0.21.
float channel(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Black or white, whichever reads better on the fill.
Color readable(Color fill) {
  return style::contrast(fill, kWhite) >= style::contrast(fill, kBlack) ? kWhite : kBlack;
}

// The weak shade lies 40% of the way from the background to the colour; the strong one moves 10%
// towards white on dark and black on light. Each is paired with whichever of black and white reads
// better on it.
Shades derived(Color background, Color color, bool dark) {
  const Color weak = style::mix(background, color, 0.4f);
  const Color strong = style::mix(color, dark ? kWhite : kBlack, 0.1f);
  return {{color, readable(color)}, {weak, readable(weak)}, {strong, readable(strong)}};
}

}  // namespace

const std::array<Palette, 8>& palettes() { return kPalettes; }

const Palette& Palette::from(const Theme& theme) {
  const bool dark = theme.dark;
  const bool contrast = pure(theme.text, dark);
  const bool inactive = theme.name.size() >= 9 && theme.name.ends_with(" Inactive");
  // A dark, active theme with pure text gives 4 + 2 + 1 = 7. A name without the suffix counts as
  // active.
  return kPalettes[(inactive ? 0 : 4) + (contrast ? 2 : 0) + (dark ? 1 : 0)];
}

namespace {

// Every surface the workbench draws on: the palette's own, the cards', the
// segmented bars' track and pill, and a raised control under the pointer.
std::array<Color, 11> surfaces_of(const Palette& p) {
  // The same greys as the base in style::secondary; change both together, or inks are checked
  // against a surface that is no longer drawn.
  const Color raised = p.dark ? c(0x3B3B40, 1) : c(0xECECEF, 1);
  return {p.background,
          p.surface,
          p.field,
          p.dark ? p.field : c(0xF7F7F9, 1),
          p.hover,
          p.selection,
          raised,
          p.dark ? p.field : c(0xEDEDF0, 1),
          p.dark ? c(0x4A4A50, 1) : p.background,
          style::mix(raised, p.text, 0.12f),
          p.background};
}

// Moves the colour towards white or black in steps of 2% and takes the first that reaches a
// contrast of 4.5 everywhere, so the hue changes no more than it must. The given alpha is put back
// on the result but plays no part in the measuring.
Color search_ink(const Palette& p, Color color) {
  const auto surfaces = surfaces_of(p);
  const Color opaque = color.with_alpha(1);
  // The 11 surfaces, then the same 11 under a 30% tint of the colour itself, since an ink often
  // lies on a fill of its own colour.
  float references[22];
  for (int i = 0; i < 11; ++i) {
    references[i] = style::luminance(surfaces[i]);
    references[11 + i] = style::luminance(style::mix(surfaces[i], opaque, 0.3f));
  }
  const Color target = p.dark ? kWhite : kBlack;
  for (int step = 0;; ++step) {
    const float u = std::min(step * 0.02f, 1.0f);
    const Color candidate = style::mix(opaque, target, u).with_alpha(color.a);
    // Ends the loop at step 50 with pure white or black, whether or not that reaches the contrast.
    if (u >= 1.0f) return candidate;
    const float l = style::luminance(candidate);
    const bool reads = std::all_of(std::begin(references), std::end(references), [&](float r) {
      // The sum of style::contrast, written out so that the references' luminances are worked out
      // once and not at every step.
      return (std::max(l, r) + 0.05f) / (std::min(l, r) + 0.05f) >= 4.5f;
    });
    if (reads) return candidate;
  }
}

// The search works out some seventy powers; a window asks for the
// same few inks of one palette on every card of every frame, so the last
// answers are kept (per thread: views are made on the interface thread).
struct KeptInk {
  Color color, background, surface, field, hover, selection, text;
  bool dark = false;
  Color ink;
  // Compares each palette value that surfaces_of and search_ink read. A further one read there
  // must be added here too, or an ink kept for another palette would be handed out.
  bool same(const Palette& p, Color c) const {
    return c == color && p.background == background && p.surface == surface && p.field == field &&
           p.hover == hover && p.selection == selection && p.text == text && p.dark == dark;
  }
};

}  // namespace

Color Palette::ink(Color color) const {
  thread_local std::array<std::optional<KeptInk>, 16> kept;
  thread_local std::size_t next = 0;
  for (const auto& k : kept)
    if (k && k->same(*this, color)) return k->ink;
  const Color found = search_ink(*this, color);
  // The slots are filled in turn, so the 17th answer replaces the first however often that was
  // used. The values are positional and follow KeptInk's fields.
  kept[next++ % kept.size()] = KeptInk{color, background, surface, field, hover, selection, text, dark, found};
  return found;
}

Theme Theme::derive(std::string name, Color background, Color text, Color primary, Color success,
                    Color warning, Color danger) {
  Theme t;
  t.name = std::move(name);
  t.background = background;
  t.text = text;
  t.primary = primary;
  t.success = success;
  t.warning = warning;
  t.danger = danger;
  // Set before the shades, which lean on it. The luminance is linear, so a middle grey of 0.5, at
  // about 0.21, counts as dark.
  t.dark = style::luminance(background) < 0.5f;
  t.background_shades = derived(background, style::mix(background, text, 0.1f), t.dark);
  t.primary_shades = derived(background, primary, t.dark);
  t.success_shades = derived(background, success, t.dark);
  t.warning_shades = derived(background, warning, t.dark);
  t.danger_shades = derived(background, danger, t.dark);
  return t;
}

namespace style {

// Blends the encoded values, alpha included; f is not clamped, with 0 giving a and 1 giving b.
Color mix(Color a, Color b, float f) {
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

// Weights the linear channels as Rec. 709 does. Alpha is ignored, so a translucent colour has to
// be mixed onto its background first.
float luminance(Color col) {
  return 0.2126f * channel(col.r) + 0.7152f * channel(col.g) + 0.0722f * channel(col.b);
}

// The WCAG ratio, the same in either order: 1 for equal colours, 1.05 / 0.05 = 21 for white and
// black.
float contrast(Color a, Color b) {
  const float la = luminance(a);
  const float lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

std::array<Color, 11> surfaces(const Palette& p) { return surfaces_of(p); }

// Like search_ink, but measured against the plain surfaces alone and with kRingContrast as the
// limit. The result is opaque, and pure white or black when none of the 50 steps reaches it.
Color ring_colour(const Palette& p, Color wanted) {
  const auto under = surfaces_of(p);
  const Color target = p.dark ? kWhite : kBlack;
  for (int step = 0; step < 50; ++step) {
    const Color candidate = mix(wanted.with_alpha(1), target, static_cast<float>(step) * 0.02f);
    if (std::all_of(under.begin(), under.end(), [&](Color s) { return contrast(candidate, s) >= kRingContrast; }))
      return candidate;
  }
  return target;
}

namespace {

Theme build(const Palette& p) {
  std::string name = pure(p.text, p.dark) ? (p.dark ? "Rudivedava Dark Increased Contrast"
                                                    : "Rudivedava Light Increased Contrast")
                                          : (p.dark ? "Rudivedava Dark" : "Rudivedava Light");
  // Palette::from looks for this very ending; a changed wording would make inactive themes resolve
  // to active palettes.
  if (!p.window_active) name += " Inactive";
  Theme t = Theme::derive(std::move(name), p.background, p.text, p.accent_fill, p.success, p.warning, p.danger);
  // The palette's own flag replaces the one derive judged from the background.
  t.dark = p.dark;
  // Replaces derive's primary shades: the accent fill carries white text, and the weak shade uses
  // the accent tint's alpha as its share of accent, with a searched ink on top.
  t.primary_shades = {{p.accent_fill, kWhite},
                      {mix(p.background, p.accent.with_alpha(1), p.accent_tint.a).with_alpha(1), p.ink(p.accent)},
                      {mix(p.accent_fill, kBlack, 0.08f), kWhite}};
  return t;
}

// Read on each call, not stored in a theme, so a changed preference shows in the next style
// without rebuilding the themes.
bool contrast_flag() { return display_flags().increase_contrast; }

// A border only while the system asks for more contrast.
Border contrast_border(Color color, float radius) {
  if (contrast_flag()) return {color, 1.5f, radius};
  // The border also carries the corner radius, so an invisible one is still needed to keep the box
  // rounded.
  return {Color{0, 0, 0, 0}, 0, radius};
}

Border no_border(float radius) { return {Color{0, 0, 0, 0}, 0, radius}; }

}  // namespace

const std::vector<Theme>& themes() {
  static const std::vector<Theme> all = [] {
    std::vector<Theme> out;
    // Active palettes come first here, the reverse of kPalettes. theme_for counts on it: focused
    // and dark is index 1, built from palette 5, and from leads back to 4 + 1 = 5. The list is
    // built once and never changed, so references into it stay valid.
    for (int active : {4, 0})
      for (int i = 0; i < 4; ++i) out.push_back(build(kPalettes[active + i]));
    return out;
  }();
  return all;
}

const Theme& theme_for(bool window_focused, bool dark, bool increase_contrast) {
  return themes()[(window_focused ? 0 : 4) + (increase_contrast ? 2 : 0) + (dark ? 1 : 0)];
}

ButtonStyle plain(const Theme& theme, ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  switch (status) {
    case ButtonStatus::hovered: return {p.hover, p.text, contrast_border(p.text, 6)};
    case ButtonStatus::pressed: return {p.selection, p.text, contrast_border(p.text, 6)};
    // Idle and disabled share this look: no fill and secondary text.
    default: return {std::nullopt, p.text_secondary, no_border(6)};
  }
}

ButtonStyle secondary(const Theme& theme, ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  const Color base = p.dark ? c(0x3B3B40, 1) : c(0xECECEF, 1);
  switch (status) {
    case ButtonStatus::idle: return {base, p.text, contrast_border(p.text, 8)};
    case ButtonStatus::hovered: return {mix(base, p.text, 0.06f), p.text, contrast_border(p.text, 8)};
    case ButtonStatus::pressed: return {mix(base, p.text, 0.12f), p.text, contrast_border(p.text, 8)};
    case ButtonStatus::disabled: return {base, p.text_secondary, contrast_border(p.text_secondary, 8)};
  }
  return {};
}

ButtonStyle tinted(const Theme& theme, ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  // The fills below use 12, 18 and 26% of danger, under the 30% tint that the ink was checked
  // against.
  const Color ink = p.ink(p.danger);
  switch (status) {
    case ButtonStatus::idle: return {p.danger.with_alpha(0.12f), ink, contrast_border(ink, 8)};
    case ButtonStatus::hovered: return {p.danger.with_alpha(0.18f), ink, contrast_border(ink, 8)};
    case ButtonStatus::pressed: return {p.danger.with_alpha(0.26f), ink, contrast_border(ink, 8)};
    case ButtonStatus::disabled: return {p.field, p.text_secondary, contrast_border(p.text_secondary, 8)};
  }
  return {};
}

ButtonStyle emphasis(const Theme& theme, ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  switch (status) {
    case ButtonStatus::idle: return {p.accent_fill, kWhite, contrast_border(kWhite, 8)};
    // Darkened on dark themes too, because the text stays white and a lighter fill would lower its
    // contrast.
    case ButtonStatus::hovered: return {mix(p.accent_fill, kBlack, 0.08f), kWhite, contrast_border(kWhite, 8)};
    case ButtonStatus::pressed: return {mix(p.accent_fill, kBlack, 0.16f), kWhite, contrast_border(kWhite, 8)};
    case ButtonStatus::disabled: return {p.field, p.text_secondary, contrast_border(kWhite, 8)};
  }
  return {};
}

InputStyle input(const Theme& theme, InputStatus status) {
  const Palette& p = Palette::from(theme);
  // Keyboard focus is not shown in an inactive window. This must come before the colours are
  // chosen, as the value and the border depend on the status.
  if (status == InputStatus::focused && !p.window_active) status = InputStatus::idle;
  const bool flag = contrast_flag();
  InputStyle s;
  s.background = p.field;
  s.icon = p.text_secondary;
  s.placeholder = p.text_secondary;
  s.value = status == InputStatus::disabled ? p.text_secondary : p.text;
  s.selection = (p.window_active ? p.accent : p.border).with_alpha(0.3f);
  switch (status) {
    case InputStatus::idle: s.border = {p.border, flag ? 1.5f : 1.0f, 6}; break;
    case InputStatus::hovered: s.border = {p.text_secondary, flag ? 1.5f : 1.0f, 6}; break;
    case InputStatus::focused:
      s.background = p.background;
      // The accent itself may be too faint for an outline, so the ring is searched for; its extra
      // width sets it apart from hovering.
      s.border = {ring_colour(p, p.accent), flag ? 2.5f : 1.5f, 6};
      break;
    case InputStatus::disabled: s.border = {p.separator, flag ? 1.5f : 1.0f, 6}; break;
  }
  return s;
}

PickStyle pick(const Theme& theme, PickStatus status) {
  const Palette& p = Palette::from(theme);
  return {status == PickStatus::idle ? p.field : p.hover, p.text, p.text_secondary, p.text_secondary,
          {p.border, contrast_flag() ? 1.5f : 1.0f, 6}};
}

ScrollStyle scrollbar(const Theme& theme, ScrollStatus status) {
  const Palette& p = Palette::from(theme);
  // With legacy scrollers or more contrast the scroller stays fully opaque; otherwise it is
  // invisible when idle and shows at 0.28, 0.5 or 0.55 as the pointer nears or drags it.
  const float floor = display_flags().legacy_scrollers || contrast_flag() ? 1.0f : 0.0f;
  float state = 0.0f;
  if (status.kind == ScrollStatus::Kind::hovered) state = status.over_vertical ? 0.5f : 0.28f;
  if (status.kind == ScrollStatus::Kind::dragged) state = 0.55f;
  const Rail rail{std::nullopt, no_border(3), p.text_secondary.with_alpha(std::max(floor, state)), 3};
  return {rail, rail, std::nullopt};
}

ContainerStyle auto_scroll(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {p.text_secondary, p.background, {p.separator, contrast_flag() ? 1.5f : 1.0f, 999}};
}

ContainerStyle warning_badge(const Palette& captured, const Theme& theme) {
  // The tint comes from the captured palette, while the text is searched against the surfaces of
  // the theme's own.
  return {Palette::from(theme).ink(captured.warning), captured.warning.with_alpha(0.14f), no_border(8)};
}

ContainerStyle outlined_box(const Palette& captured) { return {std::nullopt, std::nullopt, {captured.separator, 1.0f, 10}}; }

Border focus_ring(const Theme& theme) {
  // Starts from the strong primary shade, which ring_colour moves further until it stands out.
  return {ring_colour(Palette::from(theme), theme.primary_shades.strong.fill), contrast_flag() ? 3.0f : 2.0f, 6};
}

}  // namespace style
}  // namespace rudivedava::gui
