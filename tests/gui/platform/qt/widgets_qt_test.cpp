// The workbench's own widgets on the Qt platform (offscreen): how a button,
// a drop-down, a text selection and a cut label look in light and dark
// palettes, and caret motion over Latin and Hebrew shaped with real fonts.
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/oneline/oneline.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/qt/golden.hpp"
#include "gui/platform/qt/offscreen.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/text_input/visual_caret.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui {
namespace {

using namespace platform;

using testing::shell;

struct Painter final : EventHandler {
  std::function<void(Renderer&)> paint;
  void on_event(const Event&) override {}
  void draw(WindowId, Renderer& r) override { paint(r); }
};

using Msg = std::string;

// Lays an element out at a place in the window and draws it, with a hook to
// set its state first; the state tree is the caller's.
template <class Setup>
void draw_at(const ui::Widget<Msg>& element, ui::Tree& tree, Rect at, TextShaper& shaper, const Theme& theme,
             Renderer& r, Setup&& setup) {
  ui::Context ctx{shaper, theme};
  ui::diff(tree, element);
  ui::Node node = element.layout(tree, {{0, 0}, at.size()}, ctx);
  ui::place(node, at.position());
  setup(tree);
  element.draw(tree, node, ctx, r);
}

void widgets(Renderer& r, TextShaper& shaper, const Theme& theme) {
  const Palette& p = Palette::from(theme);
  r.fill_rect({0, 0, 320, 150}, p.background);
  const auto fixed = [](auto& b, float w) {
    b.width = ui::Length::fixed(w);
    b.height = ui::Length::fixed(30);
  };
  const auto idle = [](ui::Tree&) {};

  auto save = button::labelled<Msg>("Capture & save");
  save->style = style::emphasis;
  save->on_press = "save";
  fixed(*save, 130);
  ui::Tree save_tree;
  draw_at(*save, save_tree, {12, 12, 130, 30}, shaper, theme, r, idle);

  auto cancel = button::labelled<Msg>("Cancel");
  cancel->on_press = "cancel";
  fixed(*cancel, 80);
  ui::Tree cancel_tree;
  draw_at(*cancel, cancel_tree, {154, 12, 80, 30}, shaper, theme, r,
          [](ui::Tree& t) { std::any_cast<button::ButtonState<Msg>&>(t.state).focused = true; });

  auto off = button::labelled<Msg>("Off");
  fixed(*off, 62);
  ui::Tree off_tree;
  draw_at(*off, off_tree, {246, 12, 62, 30}, shaper, theme, r, idle);

  pick_list::Dropdown<std::string, Msg> formats;
  formats.options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mono8", "BayerRG8"});
  formats.selected = "BayerRG8";
  auto formats_state = pick_list::initial_state(formats);
  pick_list::draw(formats, formats_state, theme, {12, 56, 140, 28}, shaper.shape("BayerRG8", {FontFamily::sans, 13}),
                  false, r);

  // A text field with a selection across Latin and Hebrew.
  const auto input = style::input(theme, style::InputStatus::focused);
  const Rect field{164, 56, 144, 28};
  r.fill_rect(field, input.background, input.border.radius);
  auto text = shaper.shape("cam \u05E9\u05DC\u05D5\u05DD 2", {FontFamily::sans, 13}, Direction::left_to_right);
  if (auto g = text_input::visual_geometry(text, {2, 6}))
    for (const auto& span : g->spans) r.fill_rect({field.x + 8 + span.x, field.y + 5, span.width, 18}, input.selection);
  r.draw_text(text, {field.x + 8, field.y + 19}, input.value);
  r.stroke_rect(field, {input.border.color, input.border.width, input.border.radius});

  oneline::OneLine path;
  path.content = "/srv/captures/2026-12-27/line-scan-north/frame-000042.tiff";
  path.font = {FontFamily::sans, 12};
  path.color = p.text_secondary;
  path.middle = true;
  oneline::OneLineState path_state;
  oneline::fit(path, path_state, 296, shaper);
  oneline::draw(path, path_state, {12, 100, 296, 16}, {0, 0, 320, 150}, r);

  r.fill_rect({12, 126, 296, 1}, p.separator);
}

TEST(WidgetsOnQt, DrawThemselvesAsTheGoldenImagesShow) {
  auto& sh = shell();
  for (bool dark : {false, true}) {
    Painter painter;
    const Theme& theme = style::theme_for(true, dark, false);
    painter.paint = [&](Renderer& r) { widgets(r, sh.shaper(), theme); };
    sh.attach(painter);
    auto id = sh.open_window({.title = "widgets", .size = {320, 150}});
    auto image = sh.render_now(id);
    ASSERT_TRUE(image);
    EXPECT_EQ(testing::compare_golden(*image, dark ? "widgets_dark" : "widgets_light"), "");
    sh.close_window(id);
  }
}

// A focused emphasis button, the case where a ring on the button's own
// edge vanished into its fill; with increased contrast the ring is wider.
TEST(WidgetsOnQt, TheFocusRingShowsAroundAFilledButton) {
  auto& sh = shell();
  for (bool dark : {false, true})
    for (bool contrast : {false, true}) {
      Painter painter;
      const Theme& theme = style::theme_for(true, dark, contrast);
      display_flags().increase_contrast = contrast;
      painter.paint = [&](Renderer& r) {
        r.fill_rect({0, 0, 160, 56}, Palette::from(theme).background);
        auto save = button::labelled<Msg>("Capture & save");
        save->style = style::emphasis;
        save->on_press = "save";
        save->width = ui::Length::fixed(130);
        save->height = ui::Length::fixed(30);
        ui::Tree tree;
        draw_at(*save, tree, {15, 13, 130, 30}, sh.shaper(), theme, r,
                [](ui::Tree& t) { std::any_cast<button::ButtonState<Msg>&>(t.state).focused = true; });
      };
      sh.attach(painter);
      auto id = sh.open_window({.title = "ring", .size = {160, 56}});
      auto image = sh.render_now(id);
      display_flags().increase_contrast = false;
      ASSERT_TRUE(image);
      const std::string name = std::string("focus_ring_") + (dark ? "dark" : "light") + (contrast ? "_contrast" : "");
      EXPECT_EQ(testing::compare_golden(*image, name), "");
      sh.close_window(id);
    }
}

// Text fields as the workbench draws them: placeholder, caret, a selection
// across Latin and Hebrew, a masked secret and a disabled field.
void text_fields(Renderer& r, TextShaper& shaper, const Theme& theme) {
  const Palette& p = Palette::from(theme);
  r.fill_rect({0, 0, 320, 170}, p.background);
  auto on_input = std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; });
  auto field = [&](std::string placeholder, std::string value, Rect bounds, auto&& setup) {
    auto f = text_input::text_field<Msg>(placeholder, value).with_on_input(on_input);
    text_input::TextFieldState<Msg> s;
    text_input::diff(f, s);
    setup(f, s);
    text_input::diff(f, s);
    text_input::draw(f, s, theme, {shaper, nullptr, {}, bounds}, r);
  };
  const auto none = [](auto&, auto&) {};
  field("Camera address", "", {12, 12, 296, 27}, none);
  field("", "10.0.0.2", {12, 44, 296, 27}, [](auto&, auto& s) {
    s.editor.set_focus({});
    s.editor.caret(4);
  });
  field("", "cam \u05E9\u05DC\u05D5\u05DD 2", {12, 76, 296, 27}, [](auto&, auto& s) {
    s.editor.set_focus({});
    s.editor.select(2, 6);
  });
  field("", "hunter2", {12, 108, 140, 27}, [](auto& f, auto&) {
    f.with_secret(std::make_shared<const sys::SecretBuffer>("hunter2"));
  });
  field("", "disabled", {168, 108, 140, 27}, [](auto& f, auto&) {
    f.on_input.reset();
    f.input.on_input = nullptr;
  });
}

TEST(WidgetsOnQt, TextFieldsDrawAsTheGoldenImagesShow) {
  auto& sh = shell();
  for (bool dark : {false, true}) {
    Painter painter;
    const Theme& theme = style::theme_for(true, dark, false);
    painter.paint = [&](Renderer& r) { text_fields(r, sh.shaper(), theme); };
    sh.attach(painter);
    auto id = sh.open_window({.title = "fields", .size = {320, 150}});
    auto image = sh.render_now(id);
    ASSERT_TRUE(image);
    EXPECT_EQ(testing::compare_golden(*image, dark ? "text_fields_dark" : "text_fields_light"), "");
    sh.close_window(id);
  }
}

// Interface text as the compiled-in fonts draw it at 1x: the three weights
// of the interface face, a log line in the monospace face, mixed Latin and
// Hebrew, and icons outlined and filled.
void text_sample(Renderer& r, TextShaper& shaper, const Theme& theme) {
  const Palette& p = Palette::from(theme);
  r.fill_rect({0, 0, 380, 150}, p.background);
  float y = 20;
  auto line = [&](const std::string& text, Font font, Color color, float x = 12) {
    r.draw_text(shaper.shape(text, font), {x, y}, color);
  };
  line("Exposure time 12.5 ms", {FontFamily::sans, 13}, p.text);
  y += 20;
  line("Capture & save (Medium)", {FontFamily::sans, 13, FontWeight::medium}, p.text);
  y += 20;
  line("Camera connected (Bold)", {FontFamily::sans, 13, FontWeight::bold}, p.text);
  y += 22;
  line("13:05:09.042", {FontFamily::monospace, 12}, p.text_secondary);
  line("saved frame-000042.tiff  1920 \u00D7 1080", {FontFamily::monospace, 12}, p.text, 110);
  y += 22;
  line("cam \u05E9\u05DC\u05D5\u05DD 42 \u2192 \u2318S", {FontFamily::sans, 13}, p.text);
  y += 26;
  line("\uE10E \uE270 \uE24A \uE4E0 \uE182", {FontFamily::icons, 18}, p.accent);
  line("\uE10E \uE270 \uE24A \uE4E0 \uE182", {FontFamily::icons_fill, 18}, p.accent, 140);
}

TEST(WidgetsOnQt, TextIsCrispAndEvenInBothPalettes) {
  auto& sh = shell();
  for (bool dark : {false, true}) {
    Painter painter;
    const Theme& theme = style::theme_for(true, dark, false);
    painter.paint = [&](Renderer& r) { text_sample(r, sh.shaper(), theme); };
    sh.attach(painter);
    auto id = sh.open_window({.title = "text", .size = {380, 150}});
    auto image = sh.render_now(id);
    ASSERT_TRUE(image);
    EXPECT_EQ(testing::compare_golden(*image, dark ? "text_dark" : "text_light"), "");
    sh.close_window(id);
  }
}

TEST(WidgetsOnQt, CaretWalksLatinAndHebrewInScreenOrder) {
  qt::HarfBuzzShaper shaper(qt::FontFiles::bundled());
  // "abc " then the Hebrew word shalom: the Hebrew is drawn right to left.
  auto line = shaper.shape("abc \u05E9\u05DC\u05D5\u05DD", {FontFamily::sans, 16}, Direction::left_to_right);
  auto g = text_input::visual_geometry(line, text_input::SelectionInput::caret(0));
  ASSERT_TRUE(g);
  ASSERT_EQ(g->boxes.size(), 8u);
  EXPECT_TRUE(g->boxes[4].rtl);
  EXPECT_GT(g->boxes[4].x, g->boxes[7].x);  // the first Hebrew letter sits rightmost
  // Right from the start visits every screen position once, left to right.
  text_input::VisualCaret c{0, false};
  float x = *g->caret_x(c);
  std::vector<std::size_t> seen;
  for (int i = 0; i < 10; ++i) {
    auto next = *g->adjacent_caret(c, text_input::Toward::right);
    if (next == c) break;
    const float nx = *g->caret_x(next);
    EXPECT_GT(nx, x);
    x = nx;
    c = next;
    seen.push_back(c.boundary);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A click on the right half of the first Hebrew letter lands before it, on
  // the screen position at the Hebrew word's right edge.
  const auto& first = g->boxes[4];
  auto hit = g->hit_test_caret(first.x + first.width * 0.75f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->boundary, 4u);
  EXPECT_NEAR(*g->caret_x(*hit), first.x + first.width, 0.01);
}

// Whatever mixes Latin, Hebrew and digits, the arrows stop at every place
// on screen where a boundary is drawn, once each, in screen order; digits
// after Hebrew carry their own bidi level.
TEST(WidgetsOnQt, ArrowsStopAtEveryScreenPlaceOfMixedText) {
  qt::HarfBuzzShaper shaper(qt::FontFiles::bundled());
  const char* texts[] = {"abc \u05E9\u05DC\u05D5\u05DD", "cam \u05E9\u05DC\u05D5\u05DD 42",
                         "a\u05E912b", "\u05E9\u05DC\u05D5\u05DD 42 abc"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto line = shaper.shape(text, {FontFamily::sans, 16});
    auto g = text_input::visual_geometry(line, text_input::SelectionInput::caret(0));
    ASSERT_TRUE(g);
    std::vector<float> places;
    for (std::size_t b = 0; b <= g->boxes.size(); ++b)
      for (float x : {g->caret_positions(b)->primary, g->caret_positions(b)->secondary}) places.push_back(x);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end(), [](float a, float b) { return std::fabs(a - b) < 0.01f; }),
                 places.end());
    text_input::VisualCaret c = *g->hit_test_caret(-100);
    std::vector<float> right{*g->caret_x(c)};
    for (std::size_t i = 0; i < places.size(); ++i) {
      c = *g->adjacent_caret(c, text_input::Toward::right);
      if (std::fabs(*g->caret_x(c) - right.back()) < 0.01f) break;
      right.push_back(*g->caret_x(c));
    }
    ASSERT_EQ(right.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) EXPECT_NEAR(right[i], places[i], 0.01f);
    std::size_t left = 1;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const float x = *g->caret_x(c);
      c = *g->adjacent_caret(c, text_input::Toward::left);
      if (std::fabs(*g->caret_x(c) - x) < 0.01f) break;
      ++left;
    }
    EXPECT_EQ(left, places.size());
  }
  auto digits = shaper.shape("a\u05E912", {FontFamily::sans, 16});
  ASSERT_EQ(digits.runs.size(), 3u);
  EXPECT_EQ(digits.runs[1].level, 2);  // "12", drawn left of the shin
  EXPECT_EQ(digits.runs[2].level, 1);
}

}  // namespace
}  // namespace rudivedava::gui
