// The views' styles as the desktop's contrast and scroll-bar settings
// change them, and the chart colours' bytes.
#include "gui/style/views.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(secondary_button(light(), ButtonStatus::idle).border.width, contrast ? 1.5f : 0.0f);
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
// factors hold, and an emphasised idle button is tinted only where the
// window's accent has colour.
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
    if (c.fill) EXPECT_FLOAT_EQ(s.background->a, *c.fill);
    EXPECT_EQ(s.border.width, 0.0f);
    EXPECT_EQ(s.border.radius, 6.0f);
    const ButtonStyle faded = hud_button(0, false, dark(), c.status);
    EXPECT_FLOAT_EQ(faded.text.a, 0.0f);
    if (faded.background) EXPECT_FLOAT_EQ(faded.background->a, 0.0f);
  }
  EXPECT_EQ(hud_button(1, true, dark(), ButtonStatus::idle).text, Color::rgb8(0xA8, 0xCA, 0xFF));
  EXPECT_EQ(hud_button(1, true, inactive, ButtonStatus::idle).text, dim);
  display_flags().increase_contrast = true;
  EXPECT_EQ(hud_button(0.5f, false, dark(), ButtonStatus::hovered).border.width, 1.5f);
  EXPECT_EQ(hud_button(0.5f, false, dark(), ButtonStatus::idle).border.width, 0.0f);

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

TEST(ViewStyles, SecondaryButtonMovesTowardTheTextColour) {
  Flags keep;
  display_flags().increase_contrast = false;
  const Palette& p = Palette::from(light());
  const Color base = Color::rgb8(0xEC, 0xEC, 0xEF);
  EXPECT_EQ(secondary_button(light(), ButtonStatus::idle).background, base);
  EXPECT_EQ(secondary_button(light(), ButtonStatus::hovered).background, mix(base, p.text, 0.06f));
  EXPECT_EQ(secondary_button(light(), ButtonStatus::pressed).background, mix(base, p.text, 0.12f));
  EXPECT_EQ(secondary_button(light(), ButtonStatus::disabled).text, p.text_secondary);
}

TEST(ViewStyles, CheckboxFollowsCheckedAndDisabled) {
  const Palette& p = Palette::from(light());
  EXPECT_EQ(checkbox(light(), CheckStatus::active, true).background, p.accent_fill);
  EXPECT_EQ(checkbox(light(), CheckStatus::disabled, true).border.color, p.text_tertiary);
  EXPECT_EQ(checkbox(light(), CheckStatus::hovered, false).border.color, p.text_secondary);
  EXPECT_EQ(checkbox(light(), CheckStatus::disabled, false).text, p.text_secondary);
  EXPECT_EQ(input_invalid(light(), InputStatus::focused).border, (Border{p.danger, 1.5f, 6}));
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
