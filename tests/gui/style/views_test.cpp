// The views' styles as the desktop's contrast and scroll-bar settings
// change them, the values views capture into them, the soft shadow's
// drawing and the chart colours' bytes.
#include "gui/style/views.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/platform/fake/fake.hpp"
#include "gui/style/shadow.hpp"

namespace rudivedava::gui::style {
namespace {

struct Flags {
  DisplayFlags saved = display_flags();
  ~Flags() { display_flags() = saved; }
};

const Theme& light() { return theme_for(true, false, false); }
const Theme& dark() { return theme_for(true, true, false); }

TEST(ViewStyles, IncreasedContrastWidensBordersAndShowsButtonEdges) {
  Flags keep;
  for (bool contrast : {false, true}) {
    SCOPED_TRACE(contrast);
    display_flags().increase_contrast = contrast;
    const float w = contrast ? 1.5f : 1.0f;
    EXPECT_EQ(pick_field(light(), PickStatus::idle).border.width, w);
    EXPECT_EQ(menu(light()).border.width, w);
    EXPECT_EQ(choice_card(light(), ButtonStatus::idle).border.width, w);
    EXPECT_EQ(sheet_card(dark()).border.width, w);
    EXPECT_EQ(neutral(light(), ButtonStatus::idle).border.width, contrast ? 1.5f : 0.0f);
    EXPECT_EQ(link_button(light(), ButtonStatus::hovered).border.width, contrast ? 1.5f : 0.0f);
    EXPECT_EQ(link_button(light(), ButtonStatus::idle).border.width, 0.0f);
    for (auto s : {CheckStatus::active, CheckStatus::hovered, CheckStatus::disabled})
      EXPECT_EQ(checkbox(light(), s, false).border.width, 1.5f);
  }
}

TEST(ViewStyles, PickFieldRestsOnTheControlFillAndOpensOnTheFieldFill) {
  for (const Theme* t : {&light(), &dark()}) {
    const Palette& p = Palette::from(*t);
    EXPECT_EQ(p.control, p.dark ? Color::rgb8(0x32, 0x32, 0x36) : Color::rgb8(0xED, 0xED, 0xF0));
    EXPECT_EQ(pick_field(*t, PickStatus::idle).background, p.control);
    EXPECT_EQ(pick_field(*t, PickStatus::hovered).background, p.control);
    EXPECT_EQ(pick_field(*t, PickStatus::open).background, p.field);
    EXPECT_EQ(menu(*t).shadow.color, p.shadow);
  }
  EXPECT_EQ(menu(dark()).background, Color::rgb8(0x2E, 0x2E, 0x32));
}

// Light text on the live picture: nothing shows at opacity 0; at 1 the
// factors hold, and a selected button keeps its pressed look.
TEST(ViewStyles, HudButtonsAndCardsFadeWithTheirOpacity) {
  Flags keep;
  display_flags().increase_contrast = false;
  const Theme& inactive = theme_for(false, true, false);
  struct Case {
    ButtonStatus status;
    std::optional<float> fill;  // white's alpha at opacity 1
    Color text;
  };
  const Color bright = Color::rgb8(0xF5, 0xF5, 0xF7), dim = Color::rgb8(0xC2, 0xC2, 0xC9);
  for (const Case& c : {Case{ButtonStatus::idle, std::nullopt, dim}, Case{ButtonStatus::hovered, 0.12f, bright},
                        Case{ButtonStatus::pressed, 0.2f, bright},
                        Case{ButtonStatus::disabled, std::nullopt, bright.with_alpha(0.35f)}}) {
    const ButtonStyle s = hud_button(1, false, dark(), c.status);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.background.has_value(), c.fill.has_value());
    if (c.fill) {
      EXPECT_FLOAT_EQ(s.background->a, *c.fill);
    }
    EXPECT_EQ(s.border.width, 0.0f);
    EXPECT_EQ(s.border.radius, 6.0f);
    const ButtonStyle faded = hud_button(0, false, dark(), c.status);
    EXPECT_FLOAT_EQ(faded.text.a, 0.0f);
    if (faded.background) {
      EXPECT_FLOAT_EQ(faded.background->a, 0.0f);
    }
  }
  // A selected button looks pressed whatever its status, in any window.
  for (const auto status : {ButtonStatus::idle, ButtonStatus::hovered, ButtonStatus::disabled})
    for (const Theme* t : {&dark(), &inactive}) {
      const ButtonStyle s = hud_button(1, true, *t, status);
      EXPECT_EQ(s.text, bright);
      ASSERT_TRUE(s.background);
      EXPECT_FLOAT_EQ(s.background->a, 0.2f);
    }
  // More contrast rings every status in the bright text at the opacity.
  display_flags().increase_contrast = true;
  for (const auto status : {ButtonStatus::idle, ButtonStatus::hovered, ButtonStatus::disabled}) {
    const ButtonStyle s = hud_button(0.5f, false, dark(), status);
    EXPECT_EQ(s.border.width, 1.5f);
    EXPECT_EQ(s.border.color, bright.with_alpha(0.5f));
  }

  const ContainerStyle card = hud_card(0.84f, 1, 0.08f, false);
  EXPECT_FLOAT_EQ(card.background->a, 0.84f);
  EXPECT_FLOAT_EQ(card.border.color.a, 0.08f);
  EXPECT_EQ(card.border.width, 1.0f);
  EXPECT_EQ(card.border.radius, 12.0f);
  EXPECT_FLOAT_EQ(card.shadow->color.a, 0.35f);
  EXPECT_EQ(hud_card(1, 1, 0.65f, true).border.width, 1.5f);
  const ContainerStyle hidden = hud_card(0.84f, 0, 0.08f, false);
  EXPECT_FLOAT_EQ(hidden.background->a + hidden.border.color.a + hidden.shadow->color.a + hidden.text->a, 0.0f);
}

// Over the picture a card turns opaque, with a stronger edge, as the desktop
// asks for less transparency or more contrast.
TEST(ViewStyles, HudCardFollowsTheDesktopsTransparencyAndContrast) {
  Flags keep;
  struct Case {
    bool contrast, solid;
    float fill, edge, width;
  };
  for (const Case& c : {Case{false, false, 0.84f, 0.08f, 1}, Case{false, true, 1, 0.14f, 1},
                        Case{true, false, 1, 0.65f, 1.5f}, Case{true, true, 1, 0.65f, 1.5f}}) {
    SCOPED_TRACE(testing::Message() << c.contrast << c.solid);
    display_flags().increase_contrast = c.contrast;
    display_flags().reduce_transparency = c.solid;
    const ContainerStyle s = hud_card(0.5f);
    EXPECT_FLOAT_EQ(s.background->a, c.fill * 0.5f);
    EXPECT_FLOAT_EQ(s.border.color.a, c.edge * 0.5f);
    EXPECT_EQ(s.border.width, c.width);
  }
}

TEST(ViewStyles, SheetScrollKeepsAFaintScrollerWhenOverlayBarsHideIt) {
  Flags keep;
  const ScrollStatus idle{};
  display_flags().legacy_scrollers = false;
  display_flags().increase_contrast = false;
  EXPECT_FLOAT_EQ(sheet_scroll(light(), idle).vertical.scroller.a, 0.22f);
  EXPECT_FLOAT_EQ(scrollbar(light(), idle).vertical.scroller.a, 0.0f);
  const ScrollStatus dragged{ScrollStatus::Kind::dragged, true};
  EXPECT_EQ(sheet_scroll(light(), dragged).vertical.scroller, scrollbar(light(), dragged).vertical.scroller);
  display_flags().legacy_scrollers = true;
  EXPECT_EQ(sheet_scroll(light(), idle).vertical.scroller, scrollbar(light(), idle).vertical.scroller);
}

TEST(ViewStyles, NeutralButtonMovesTowardTheTextColour) {
  Flags keep;
  display_flags().increase_contrast = false;
  const Palette& p = Palette::from(light());
  const Color base = Color::rgb8(0xEC, 0xEC, 0xEF);
  EXPECT_EQ(neutral(light(), ButtonStatus::idle).background, base);
  EXPECT_EQ(neutral(light(), ButtonStatus::hovered).background, mix(base, p.text, 0.06f));
  EXPECT_EQ(neutral(light(), ButtonStatus::pressed).background, mix(base, p.text, 0.12f));
  EXPECT_EQ(neutral(light(), ButtonStatus::disabled).text, p.text_secondary);
}

TEST(ViewStyles, CheckboxFollowsCheckedAndDisabled) {
  const Palette& p = Palette::from(light());
  EXPECT_EQ(checkbox(light(), CheckStatus::active, true).background, p.accent_fill);
  EXPECT_EQ(checkbox(light(), CheckStatus::disabled, true).border.color, p.text_tertiary);
  EXPECT_EQ(checkbox(light(), CheckStatus::hovered, false).border.color, p.text_secondary);
  EXPECT_EQ(checkbox(light(), CheckStatus::disabled, false).text, p.text_secondary);
  EXPECT_EQ(input_error(light(), InputStatus::focused).border, (Border{p.danger, 1.5f, 6}));
}

TEST(ViewStyles, SteadyNeutralLooksIdleWhateverThePointerDoes) {
  Flags keep;
  for (bool contrast : {false, true}) {
    display_flags().increase_contrast = contrast;
    for (auto s : {ButtonStatus::idle, ButtonStatus::hovered, ButtonStatus::pressed, ButtonStatus::disabled}) {
      const ButtonStyle steady = neutral_steady(true, light(), s), moving = neutral_steady(false, light(), s);
      const ButtonStyle idle = neutral(light(), ButtonStatus::idle), own = neutral(light(), s);
      EXPECT_EQ(steady.background, idle.background);
      EXPECT_EQ(steady.text, idle.text);
      EXPECT_EQ(steady.border, idle.border);
      EXPECT_EQ(moving.background, own.background);
      EXPECT_EQ(moving.text, own.text);
      EXPECT_EQ(moving.border, own.border);
    }
  }
}

// Not selected a toggle is a neutral button; selected it takes the accent's
// tint, stronger under the pointer, and keeps it when disabled.
TEST(ViewStyles, ToggleTintsOnlyWhenSelected) {
  Flags keep;
  struct Case {
    ButtonStatus status;
    float alpha;  // of the accent's fill
  };
  for (const Theme* t : {&light(), &dark()}) {
    const Palette& p = Palette::from(*t);
    for (bool contrast : {false, true}) {
      display_flags().increase_contrast = contrast;
      for (const Case& c : {Case{ButtonStatus::idle, p.accent_tint.a}, Case{ButtonStatus::hovered, 0.2f},
                            Case{ButtonStatus::pressed, 0.28f}, Case{ButtonStatus::disabled, p.accent_tint.a}}) {
        const ButtonStyle off = toggle(false, *t, c.status), plain = neutral(*t, c.status);
        EXPECT_EQ(off.background, plain.background);
        EXPECT_EQ(off.text, plain.text);
        const ButtonStyle on = toggle(true, *t, c.status);
        ASSERT_TRUE(on.background);
        EXPECT_EQ(on.background->with_alpha(1), p.accent.with_alpha(1));
        EXPECT_FLOAT_EQ(on.background->a, c.alpha);
        EXPECT_EQ(on.text, p.ink(p.accent));
        EXPECT_EQ(on.border, contrast ? (Border{p.ink(p.accent), 1.5f, 8}) : (Border{{0, 0, 0, 0}, 0, 8}));
      }
    }
  }
}

// A chip is the accent's toggle while on and the neutral button while off;
// while steady it keeps its idle look; with increased contrast it is edged
// in the accent's ink when on, in the text colour when off.
TEST(ViewStyles, ChipIsASteadyToggle) {
  Flags keep;
  display_flags().increase_contrast = false;
  const Palette& p = Palette::from(light());
  for (auto s : {ButtonStatus::idle, ButtonStatus::hovered, ButtonStatus::pressed, ButtonStatus::disabled}) {
    const ButtonStyle on = chip(true, false, light(), s), off = chip(false, false, light(), s);
    EXPECT_EQ(on.background, toggle(true, light(), s).background);
    EXPECT_EQ(on.text, p.ink(p.accent));
    EXPECT_EQ(off.background, neutral(light(), s).background);
    EXPECT_EQ(off.text, neutral(light(), s).text);
    EXPECT_EQ(chip(true, true, light(), s).background, p.accent_tint);
    EXPECT_EQ(chip(false, true, light(), s).background, neutral(light(), ButtonStatus::idle).background);
  }
  display_flags().increase_contrast = true;
  const Palette& c = Palette::from(theme_for(true, false, true));
  EXPECT_EQ(chip(true, false, theme_for(true, false, true), ButtonStatus::idle).border,
            (Border{c.ink(c.accent), 1.5f, 8}));
  EXPECT_EQ(chip(false, false, theme_for(true, false, true), ButtonStatus::idle).border, (Border{c.text, 1.5f, 8}));
}

// The scrim behind a confirmation is the shadow: more than twice as opaque in the dark.
TEST(ViewStyles, ScrimIsTheShadowColour) {
  const auto light_scrim = scrim(light()), dark_scrim = scrim(dark());
  ASSERT_TRUE(light_scrim.background && dark_scrim.background);
  EXPECT_FLOAT_EQ(light_scrim.background->a, 0.18f);
  EXPECT_FLOAT_EQ(dark_scrim.background->a, 0.42f);
  EXPECT_FALSE(light_scrim.text || light_scrim.shadow);
}

TEST(ViewStyles, TabLabelBlendsTowardTheTextColour) {
  const Palette& p = Palette::from(light());
  EXPECT_EQ(tab_label(0, light(), ButtonStatus::idle).text, p.text_secondary);
  // Channel by channel, as floats round at the far end of the blend.
  auto near = [](Color a, Color b) {
    return std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f && std::fabs(a.b - b.b) < 1e-6f && a.a == b.a;
  };
  EXPECT_TRUE(near(tab_label(1, light(), ButtonStatus::idle).text, p.text));
  const Color halfway{(p.text_secondary.r + p.text.r) / 2, (p.text_secondary.g + p.text.g) / 2,
                      (p.text_secondary.b + p.text.b) / 2, 1};
  EXPECT_TRUE(near(tab_label(0.5f, light(), ButtonStatus::disabled).text, halfway));
  for (auto s : {ButtonStatus::hovered, ButtonStatus::pressed}) {
    const ButtonStyle pointed = tab_label(0, light(), s);
    EXPECT_EQ(pointed.text, p.text);
    EXPECT_FALSE(pointed.background);
    EXPECT_EQ(pointed.border, (Border{{0, 0, 0, 0}, 0, 6}));
  }
}

TEST(ViewStyles, FieldStateMarksErrorAttentionAndConfirmation) {
  Flags keep;
  display_flags().increase_contrast = false;
  const Theme& inactive = theme_for(false, false, false);
  const Palette& p = Palette::from(light());
  const Palette& grey = Palette::from(inactive);
  auto same = [](const InputStyle& a, const InputStyle& b) {
    return a.background == b.background && a.border == b.border && a.value == b.value && a.icon == b.icon &&
           a.placeholder == b.placeholder && a.selection == b.selection;
  };

  EXPECT_EQ(field_state(FieldKind::error, 0, light(), InputStatus::idle).border, (Border{p.danger, 1.5f, 6}));
  EXPECT_TRUE(same(field_state(FieldKind::error, 0, light(), InputStatus::hovered),
                   input_error(light(), InputStatus::hovered)));

  // A coloured accent rings only a focused or disabled field.
  EXPECT_TRUE(same(field_state(FieldKind::attention, 0, light(), InputStatus::idle), input(light(), InputStatus::idle)));
  EXPECT_EQ(field_state(FieldKind::attention, 0, light(), InputStatus::focused).border, (Border{p.accent, 1.0f, 6}));
  EXPECT_EQ(field_state(FieldKind::attention, 0, light(), InputStatus::disabled).border, (Border{p.accent, 1.0f, 6}));
  // Without one every field that can be used is drawn as focused.
  for (auto s : {InputStatus::idle, InputStatus::hovered, InputStatus::focused}) {
    const InputStyle a = field_state(FieldKind::attention, 0, inactive, s);
    EXPECT_EQ(a.border, (Border{grey.accent, 1.0f, 6}));
    EXPECT_EQ(a.background, input(inactive, InputStatus::focused).background);
  }
  display_flags().increase_contrast = true;
  EXPECT_EQ(field_state(FieldKind::attention, 0, light(), InputStatus::focused).border.width, 1.5f);
  display_flags().increase_contrast = false;

  for (auto s : {InputStatus::idle, InputStatus::focused}) {
    EXPECT_TRUE(same(field_state(FieldKind::confirmation, 0, light(), s), input(light(), s)));
    EXPECT_TRUE(same(field_state(FieldKind::confirmation, -1, inactive, s), input(inactive, s)));
    EXPECT_TRUE(same(field_state(FieldKind::confirmation, 2, light(), s),
                     field_state(FieldKind::confirmation, 1, light(), s)));
  }
  const InputStyle half = field_state(FieldKind::confirmation, 0.5f, light(), InputStatus::focused);
  EXPECT_EQ(half.border, (Border{mix(p.border, p.success, 0.5f), 1.5f, 6}));
  EXPECT_EQ(half.background, mix(input(light(), InputStatus::focused).background, p.success, 0.06f));
  EXPECT_EQ(field_state(FieldKind::confirmation, 1, light(), InputStatus::idle).border,
            input(light(), InputStatus::idle).border);
}

// The feature editor's text field by its state: a refused draft is the
// error field, an edited one keeps the accent edge in every status, and a
// plain one is the confirmation field of its fade.
TEST(ViewStyles, FeatureFieldStyleMarksRefusedAndEditedDraftsAndTintsPlainOnes) {
  Flags keep;
  display_flags().increase_contrast = false;
  const Theme& inactive = theme_for(false, false, false);
  auto same = [](const InputStyle& a, const InputStyle& b) {
    return a.background == b.background && a.border == b.border && a.value == b.value && a.icon == b.icon &&
           a.placeholder == b.placeholder && a.selection == b.selection;
  };
  for (const Theme* theme : {&light(), &dark(), &inactive}) {
    const Palette& p = Palette::from(*theme);
    SCOPED_TRACE(theme->name);
    for (auto s : {InputStatus::idle, InputStatus::hovered, InputStatus::focused, InputStatus::disabled}) {
      SCOPED_TRACE(static_cast<int>(s));
      EXPECT_TRUE(same(feature_field_style(FeatureField::error, 1, *theme, s),
                       field_state(FieldKind::error, 0, *theme, s)));
      for (float f : {0.0f, 0.5f, 1.0f})
        EXPECT_TRUE(same(feature_field_style(FeatureField::plain, f, *theme, s),
                         field_state(FieldKind::confirmation, f, *theme, s)));
      const InputStyle edited = feature_field_style(FeatureField::edited, 1, *theme, s);
      EXPECT_EQ(edited.border, (Border{ring_colour(p, p.accent), 1.0f, 6}));
      // Its own status with a coloured accent; without one a usable field is drawn as focused.
      const InputStatus shown = p.window_active || s == InputStatus::disabled ? s : InputStatus::focused;
      EXPECT_EQ(edited.background, input(*theme, shown).background);
      EXPECT_EQ(edited.value, input(*theme, shown).value);
    }
  }
  // An edited field's edge is the accent itself where it stands out.
  EXPECT_EQ(feature_field_style(FeatureField::edited, 0, light(), InputStatus::idle).border.color,
            Palette::from(light()).accent);
  display_flags().increase_contrast = true;
  for (auto s : {InputStatus::idle, InputStatus::focused})
    EXPECT_EQ(feature_field_style(FeatureField::edited, 0, light(), s).border.width, 1.5f);
}

TEST(ViewStyles, DotsVeilsAndCards) {
  const Color red = Color::rgb8(0xFF, 0x30, 0x30, 0.8f);
  const ContainerStyle d = dot(red, 9);
  EXPECT_EQ(d.background, red);
  EXPECT_FLOAT_EQ(d.border.radius, 4.5f);
  EXPECT_FALSE(d.shadow);
  struct Case {
    float progress, alpha;
  };
  for (const Case& c : {Case{-1, 0.8f}, Case{0, 0.8f}, Case{0.25f, 0.6f}, Case{1, 0}, Case{3, 0}}) {
    SCOPED_TRACE(c.progress);
    const ContainerStyle v = veil(red, c.progress, 12);
    EXPECT_NEAR(v.background->a, c.alpha, 1e-6f);
    EXPECT_EQ(v.border.radius, 12.0f);
  }
  for (const Theme* t : {&light(), &dark()}) {
    const Palette& p = Palette::from(*t);
    const ContainerStyle card = sheet_card(*t);
    EXPECT_EQ(card.border.color, (p.dark ? p.separator : Color{0, 0, 0, 0}));
    EXPECT_EQ(card.shadow, (Shadow{p.shadow, {0, 12}, 40}));
    EXPECT_EQ(tooltip(*t).shadow->color, p.shadow.with_alpha(0.2f));
    EXPECT_EQ(code_well(*t).background, p.field);
  }
  EXPECT_EQ(progress(Color::rgb8(1, 2, 3), light()).bar, Color::rgb8(1, 2, 3));
}

// The cards' fills and corners in both palettes, as fixed colours so that a
// palette change that moves them shows here.
TEST(ViewStyles, CardsTakeTheirFillsAndCorners) {
  using Fn = ContainerStyle (*)(const Theme&);
  struct Case {
    const char* name;
    Fn look;
    std::uint32_t light, dark;
    float radius;
    bool shadow;
  };
  const Case cases[] = {
      {"group_card", group_card, 0xF7F7F9, 0x2C2C30, 10, false},
      {"inset_card", inset_card, 0xEDEDF0, 0x2C2C30, 8, false},
      {"floating_card", floating_card, 0xFFFFFF, 0x4A4A50, 6, true},
      {"sheet_card", sheet_card, 0xFFFFFF, 0x1E1E20, 14, true},
      {"confirm_card", confirm_card, 0xFFFFFF, 0x1E1E20, 14, true},
      {"tooltip", tooltip, 0x2C2C2E, 0x3A3A3E, 6, true},
      {"code_well", code_well, 0xF1F1F4, 0x2C2C30, 6, false},
  };
  auto rgb = [](std::uint32_t v) {
    return Color::rgb8(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Theme* t : {&light(), &dark()}) {
      const ContainerStyle s = c.look(*t);
      EXPECT_EQ(s.background, rgb(t->dark ? c.dark : c.light));
      EXPECT_EQ(s.border.radius, c.radius);
      EXPECT_EQ(s.shadow.has_value(), c.shadow);
    }
  }
  EXPECT_EQ(tooltip(dark()).text, rgb(0xF5F5F7));
  EXPECT_EQ(floating_card(dark()).shadow, (Shadow{Color{0, 0, 0, 0.3f}, {0, 1}, 2}));
  EXPECT_EQ(floating_card(light()).shadow, (Shadow{Color{0, 0, 0, 0.1f}, {0, 1}, 2}));
}

// A soft shadow is a picture of rings around the moved box, out to half the
// blur, that together give the shadow's colour under the box and fade out
// towards the picture's edge.
TEST(Shadows, ThePictureAddsUpToTheShadowsAlphaUnderTheBoxAndFadesOverTheBlur) {
  const Rect box{10, 20, 100, 40};
  {
    platform::fake::Renderer r;
    draw_shadow(r, box, Shadow{Color{0, 0, 0, 0}, {0, 6}, 20}, 12);
    EXPECT_TRUE(r.commands.empty());
  }
  {
    platform::fake::Renderer r;
    draw_shadow(r, box, Shadow{Color{0, 0, 0, 0.3f}, {0, 1}, 0}, 6);
    const auto fills = r.all<platform::fake::draw::FillRect>();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, box.translated({0, 1}));
    EXPECT_FLOAT_EQ(fills[0].color.a, 0.3f);
  }
  const Shadow shadow{Color{0, 0, 0, 0.35f}, {0, 6}, 20};
  platform::fake::Renderer r;
  draw_shadow(r, box, shadow, 12);
  const auto images = r.all<platform::fake::draw::DrawImage>();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].target, (Rect{0, 16, 120, 60}));  // the moved box grown by 10 on every side
  EXPECT_EQ(images[0].width, 120u);
  EXPECT_EQ(images[0].height, 60u);

  const auto pieces = shadow_pieces({100, 40}, shadow, 12, 1, false);
  ASSERT_EQ(pieces->size(), 1u);
  const Image& picture = pieces->front().image;
  EXPECT_TRUE(picture.neutral);
  auto alpha = [&](int x, int y) { return (*picture.pixels)[(static_cast<std::size_t>(y) * picture.width + x) * 4 + 3]; };
  EXPECT_NEAR(alpha(60, 30), 0.35 * 255, 1.0);  // under the box
  EXPECT_LT(alpha(0, 0), 3);                    // past the rounded corner of the outermost ring
  for (int x = 1; x <= 20; ++x) EXPECT_GE(alpha(x, 30), alpha(x - 1, 30)) << x;
  EXPECT_LT(alpha(0, 30), alpha(20, 30) / 3);  // the outermost ring alone
  for (std::size_t i = 0; i < picture.pixels->size(); i += 4) ASSERT_EQ((*picture.pixels)[i], 0);  // black

  // Drawn again at the same size, the same picture: the frame sees no change.
  EXPECT_EQ(shadow_pieces({100, 40}, shadow, 12, 1, false)->front().image.pixels, picture.pixels);
  EXPECT_NE(shadow_pieces({100, 41}, shadow, 12, 1, false)->front().image.pixels, picture.pixels);
  // At twice the device pixels, twice the picture in the same place.
  const auto sharp = shadow_pieces({100, 40}, shadow, 12, 2, false);
  EXPECT_EQ(sharp->front().image.width, 240u);
  EXPECT_EQ(sharp->front().target, (Rect{0, 0, 120, 60}));
}

// Under an opaque box only the bands around it are drawn: together they
// hold every pixel of the whole picture that can show, once, with the same
// bytes, and nothing of the box's inside.
TEST(Shadows, UnderAnOpaqueBoxOnlyTheBandsAroundItAreDrawn) {
  const Shadow shadow{Color{0, 0, 0, 0.18f}, {0, 12}, 40};
  const float radius = 14;
  const Size size{300, 200};
  const auto whole = shadow_pieces(size, shadow, radius, 1, false);
  const auto bands = shadow_pieces(size, shadow, radius, 1, true);
  ASSERT_EQ(bands->size(), 4u);
  const Image& all = whole->front().image;
  // The box from the picture's corner: half the blur in, less the offset.
  const Rect inside{20 + 2, 20 - 12 + radius + 2, size.width - 4, size.height - 2 * (radius + 2)};
  for (std::uint32_t y = 0; y < all.height; ++y)
    for (std::uint32_t x = 0; x < all.width; ++x) {
      const Point centre{x + 0.5f, y + 0.5f};
      int holders = 0;
      for (const auto& band : *bands) {
        if (!band.target.contains(centre)) continue;
        ++holders;
        const auto bx = static_cast<std::uint32_t>(x - band.target.x), by = static_cast<std::uint32_t>(y - band.target.y);
        EXPECT_EQ((*band.image.pixels)[(by * band.image.width + bx) * 4 + 3], (*all.pixels)[(y * all.width + x) * 4 + 3]);
      }
      ASSERT_EQ(holders, inside.contains(centre) ? 0 : 1) << x << "," << y;
    }
  platform::fake::Renderer r;
  draw_shadow(r, {50, 60, size.width, size.height}, shadow, radius, true);
  const auto drawn = r.all<platform::fake::draw::DrawImage>();
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[0].target, bands->front().target.translated({30, 52}));
}

TEST(ViewStyles, ChartColoursMarkHighContrastByPureText) {
  const auto standard = chart_colors(Palette::from(theme_for(true, false, false)));
  const auto contrast = chart_colors(Palette::from(theme_for(true, false, true)));
  EXPECT_FALSE(standard.high_contrast);
  EXPECT_TRUE(contrast.high_contrast);
  EXPECT_EQ(contrast.text, (Rgb{0, 0, 0}));
  EXPECT_EQ(standard.background, (Rgb{255, 255, 255}));
  const auto night = chart_colors(Palette::from(theme_for(true, true, true)));
  EXPECT_TRUE(night.high_contrast);
  EXPECT_EQ(night.text, (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace rudivedava::gui::style
