#include "gui/style/style.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rudivedava::gui {
namespace {

constexpr Color hex(std::uint32_t rgb, float a = 1) {
  return Color::rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb), a);
}

// Restores the display flags a test changes.
struct Flags {
  DisplayFlags saved = display_flags();
  ~Flags() { display_flags() = saved; }
};

TEST(Palettes, IndexIsActiveContrastDark) {
  const auto& p = palettes();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(p[i].dark, (i & 1) != 0) << i;
    EXPECT_EQ(p[i].window_active, (i & 4) != 0) << i;
  }
  EXPECT_EQ(p[5].background, hex(0x1E1E20));
  EXPECT_EQ(p[6].text, hex(0x000000));
  EXPECT_EQ(p[7].text, hex(0xFFFFFF));
  EXPECT_EQ(p[0].accent, hex(0x64646B));          // inactive: grey, no blue
  EXPECT_EQ(p[4].accent_tint, hex(0x246CD6, 0.12f));
  EXPECT_EQ(p[3].border, hex(0xB0B0B8));
  EXPECT_EQ(p[1].scrim, hex(0x000000, 0.42f));
}

TEST(Themes, NamesAndRoundTripToTheirPalettes) {
  const char* names[] = {"Rudivedava Light", "Rudivedava Dark", "Rudivedava Light Increased Contrast",
                         "Rudivedava Dark Increased Contrast"};
  const auto& themes = style::themes();
  ASSERT_EQ(themes.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    const std::string expected = i < 4 ? names[i] : std::string(names[i - 4]) + " Inactive";
    EXPECT_EQ(themes[i].name, expected);
    const int palette = (i < 4 ? 4 : 0) + i % 4;
    EXPECT_EQ(&Palette::from(themes[i]), &palettes()[palette]) << expected;
    EXPECT_EQ(themes[i].primary_shades.base, (Pair{palettes()[palette].accent_fill, hex(0xFFFFFF)}));
  }
  EXPECT_EQ(&style::theme_for(false, true, true), &themes[7]);
  EXPECT_EQ(&style::theme_for(true, false, false), &themes[0]);
  // Weak primary: the background tinted by the accent, opaque.
  const Palette& light = palettes()[4];
  EXPECT_EQ(themes[0].primary_shades.weak.fill.a, 1.0f);
  EXPECT_NEAR(themes[0].primary_shades.weak.fill.b, 1.0f + (light.accent.b - 1.0f) * 0.12f, 1e-6);
}

TEST(Themes, AnyThemePicksByDarknessTextAndName) {
  struct Case {
    const char* name;
    bool dark;
    Color text;
    int palette;
  };
  const Case cases[] = {
      {"Other", false, hex(0x000000), 6},
      {"Other", false, hex(0x000000, 0.99f), 4},  // not fully opaque: no increased contrast
      {"Other", true, hex(0xFFFFFF), 7},
      {"Other", true, hex(0x000000), 5},          // black text on a dark theme is no contrast signal
      {"Rudivedava Dark Inactive", true, hex(0xEDEDF0), 1},
      {"Rudivedava DarkInactive", true, hex(0xEDEDF0), 5},
      {"Inactive", false, hex(0x1D1D1F), 4},
      {" Inactive", false, hex(0x1D1D1F), 0},
  };
  for (const auto& c : cases) {
    Theme t = Theme::derive(c.name, c.dark ? hex(0x101010) : hex(0xFFFFFF), c.text, hex(0x246BDC), hex(0x00FF00),
                            hex(0xFFAA00), hex(0xFF0000));
    t.dark = c.dark;
    EXPECT_EQ(&Palette::from(t), &palettes()[c.palette]) << c.name << " " << c.text.a;
  }
}

TEST(Ink, MovesTowardsBlackOrWhiteUntilItReads) {
  const Palette& light = palettes()[4];
  const Palette& dark = palettes()[5];
  EXPECT_EQ(dark.ink(hex(0xFFFFFF)), hex(0xFFFFFF));
  const Color on_light = light.ink(hex(0xFFFFFF, 0.5f));
  EXPECT_EQ(on_light.a, 0.5f);
  EXPECT_LT(on_light.r, 1.0f);
  EXPECT_EQ(on_light.r, on_light.g);  // stays on the grey line to black
  EXPECT_GE(style::contrast(on_light.with_alpha(1), light.selection), 4.5f);
  // A colour that already reads comes back unchanged.
  EXPECT_EQ(light.ink(hex(0x000000)), hex(0x000000));
  // Every palette's ink of its own danger reads on its background.
  for (const auto& p : palettes()) {
    const Color ink = p.ink(p.danger);
    EXPECT_GE(style::contrast(ink, p.background), 4.5f);
    EXPECT_GE(style::contrast(ink, p.field), 4.5f);
  }
}

// Inks are kept between asks: a palette that differs in one surface gets
// the ink that reads on it, not the one kept for the palette before.
TEST(Ink, AKeptInkIsThatOfItsOwnPalette) {
  const Palette& light = palettes()[4];
  const Color grey = hex(0x8A8A8E);
  const Color before = light.ink(grey);
  for (Color Palette::*surface : {&Palette::background, &Palette::surface, &Palette::field, &Palette::hover,
                                  &Palette::selection}) {
    Palette other = light;
    other.*surface = hex(0xC8C8CC);
    const Color ink = other.ink(grey);
    EXPECT_NE(ink, before);
    EXPECT_GE(style::contrast(ink, other.*surface), 4.5f);
    EXPECT_EQ(light.ink(grey), before);
  }
}

TEST(Styles, TextFieldStatesAndInactiveWindows) {
  Flags flags;
  const auto& themes = style::themes();
  const Palette& light = palettes()[4];
  auto focused = style::input(themes[0], style::InputStatus::focused);
  EXPECT_EQ(focused.background, light.background);
  EXPECT_EQ(focused.border, (style::Border{light.accent, 1.5f, 6}));
  EXPECT_EQ(focused.selection, light.accent.with_alpha(0.3f));
  // Focused in a window without focus: idle look, grey selection.
  const Palette& inactive = palettes()[0];
  auto unfocused = style::input(themes[4], style::InputStatus::focused);
  EXPECT_EQ(unfocused.background, inactive.field);
  EXPECT_EQ(unfocused.border, (style::Border{inactive.border, 1.0f, 6}));
  EXPECT_EQ(unfocused.selection, inactive.border.with_alpha(0.3f));
  EXPECT_EQ(style::input(themes[0], style::InputStatus::disabled).value, light.text_secondary);
  display_flags().increase_contrast = true;
  EXPECT_EQ(style::input(themes[0], style::InputStatus::focused).border.width, 2.5f);
  EXPECT_EQ(style::input(themes[0], style::InputStatus::hovered).border.width, 1.5f);
  EXPECT_EQ(style::pick(themes[0], style::PickStatus::open).border.width, 1.5f);
  EXPECT_EQ(style::pick(themes[0], style::PickStatus::open).background, light.hover);
}

// Non-text contrast: a focus ring stands at 3:1 or more on every surface of
// its palette, in light and dark, with increased contrast or without; the
// light ring keeps its own colour, which already reads.
TEST(Styles, EveryFocusRingStandsOutFromEverySurface) {
  Flags flags;
  const auto& themes = style::themes();
  for (std::size_t i = 0; i < themes.size(); ++i) {
    const Theme& theme = themes[i];
    const Palette& p = Palette::from(theme);
    SCOPED_TRACE(theme.name);
    std::vector<Color> rings = {style::focus_ring(theme).color, style::ring_colour(p, p.accent)};
    // A field shows its ring only in the window with the focus.
    if (p.window_active) rings.push_back(style::input(theme, style::InputStatus::focused).border.color);
    for (const Color ring : rings)
      for (const Color under : style::surfaces(p))
        EXPECT_GE(style::contrast(ring, under), style::kRingContrast)
            << "ring " << ring.r << "," << ring.g << "," << ring.b << " on " << under.r << "," << under.g << "," << under.b;
  }
  EXPECT_EQ(style::focus_ring(themes[0]).color, themes[0].primary_shades.strong.fill);
  // The dark ring of old, #2668D4 on the dark surface, read 2.8:1.
  EXPECT_LT(style::contrast(hex(0x2668D4), palettes()[5].surface), 3.0f);
}

TEST(Styles, ButtonsBordersFollowTheContrastFlag) {
  Flags flags;
  const Theme& t = style::themes()[0];
  const Palette& p = palettes()[4];
  using S = style::ButtonStatus;
  EXPECT_EQ(style::emphasis(t, S::disabled).border.width, 0);
  EXPECT_FALSE(style::plain(t, S::idle).background);
  EXPECT_EQ(style::secondary(t, S::hovered).background, style::mix(hex(0xECECEF), p.text, 0.06f));
  EXPECT_EQ(style::tinted(t, S::pressed).background, p.danger.with_alpha(0.26f));
  EXPECT_EQ(style::tinted(t, S::idle).text, p.ink(p.danger));
  display_flags().increase_contrast = true;
  auto disabled = style::emphasis(t, S::disabled);
  EXPECT_EQ(disabled.border, (style::Border{hex(0xFFFFFF), 1.5f, 8}));
  EXPECT_EQ(disabled.background, p.field);
  EXPECT_EQ(style::plain(t, S::hovered).border, (style::Border{p.text, 1.5f, 6}));
  EXPECT_EQ(style::focus_ring(t).width, 3.0f);
}

TEST(Styles, ScrollThumbsHideUntilHoveredUnlessLegacy) {
  Flags flags;
  const Theme& t = style::themes()[1];
  using K = style::ScrollStatus::Kind;
  const std::pair<style::ScrollStatus, float> overlay[] = {
      {{K::idle}, 0.0f}, {{K::hovered, true}, 0.5f}, {{K::hovered, false}, 0.28f}, {{K::dragged}, 0.55f}};
  for (auto [status, alpha] : overlay) EXPECT_EQ(style::scrollbar(t, status).vertical.scroller.a, alpha);
  display_flags().legacy_scrollers = true;
  for (auto [status, alpha] : overlay) EXPECT_EQ(style::scrollbar(t, status).horizontal.scroller.a, 1.0f);
}

}  // namespace
}  // namespace rudivedava::gui

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui {
namespace {

TEST(DisplayFlags, FollowTheDesktopOnEveryRefresh) {
  platform::fake::Shell shell;
  shell.prefs = {.reduce_motion = true, .increase_contrast = true};
  system_accessibility_prefs(shell);
  EXPECT_TRUE(display_flags().reduce_motion);
  EXPECT_TRUE(display_flags().increase_contrast);
  shell.prefs = {.legacy_scrollers = true};
  system_accessibility_prefs(shell);
  EXPECT_EQ(display_flags(), (DisplayFlags{.legacy_scrollers = true}));
  display_flags() = {};
}

}  // namespace
}  // namespace rudivedava::gui
