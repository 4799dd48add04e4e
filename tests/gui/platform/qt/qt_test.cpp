// The Qt platform on the offscreen platform: shaping with the bundled fonts,
// real windows with injected keys and mouse, drawing compared with golden
// images, and the accessibility tree as Qt's bridge reads it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QPointer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "golden.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/runtime/window/window.hpp"
#include "gui/platform/qt/qt_renderer.hpp"
#include "gui/runtime/display_list.hpp"

namespace rudivedava::gui::platform::qt {
namespace {

Shell& shell() {
  static int argc = 1;
  static char name[] = "rudivedava-test";
  static char* argv[] = {name, nullptr};
  static Shell* s = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new Shell(argc, argv);
  }();
  return *s;
}

struct Recorder final : EventHandler {
  std::vector<Event> events;
  std::function<void(WindowId, Renderer&)> painter;
  void on_event(const Event& e) override { events.push_back(e); }
  void draw(WindowId w, Renderer& r) override {
    if (painter) painter(w, r);
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (auto& e : events)
      if (auto p = std::get_if<T>(&e.event)) out.push_back(*p);
    return out;
  }
};

// The shell keeps the handler it was given; a test's recorder dies with the
// test, so the shell is handed a lasting one that ignores everything before
// the next test's windows call it.
struct Attached {
  Shell& sh;
  Attached(Shell& shell, EventHandler& handler) : sh(shell) { sh.attach(handler); }
  ~Attached() {
    static Recorder idle;
    idle.events.clear();
    sh.attach(idle);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
};

TEST(QtShaper, ShapesLatinAndHebrewInVisualOrder) {
  auto& s = shell().shaper();
  Font f{FontFamily::sans, 16};
  auto line = s.shape("ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", f);  // "ab שלום"
  EXPECT_FALSE(line.right_to_left);
  ASSERT_GE(line.runs.size(), 2u);
  EXPECT_FALSE(line.runs.front().right_to_left);
  EXPECT_TRUE(line.runs.back().right_to_left);
  EXPECT_GT(line.width, 30);
  // The first Hebrew letter (shin, byte 3) sits at the right end of the line.
  float shin = caret_x(line, 3, true);
  EXPECT_NEAR(shin, line.width, 0.5);
  EXPECT_LT(caret_x(line, line.text.size()), shin);  // the logical end is the RTL run's left edge

  // Graphemes: e + combining acute is one, a thumb with its skin tone is one.
  auto marks = s.shape("e\xCC\x81x", f);
  EXPECT_EQ(grapheme_count(marks), 2u);
  auto thumb = s.shape("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", f);
  EXPECT_EQ(grapheme_count(thumb), 1u);

  auto rtl = s.shape("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12", f);
  EXPECT_TRUE(rtl.right_to_left);
  auto mono = s.shape("0123456789", {FontFamily::monospace, 12});
  EXPECT_NEAR(mono.width, 10 * mono.runs[0].glyphs[0].advance, 0.01);
  // Invalid bytes are shown as replacement characters, never read past.
  auto bad = s.shape(std::string("a\xFF", 2), f);
  EXPECT_EQ(bad.text, "a\xEF\xBF\xBD");
}

TEST(QtShaper, FormatCharactersAreShownAndNeverApplied) {
  auto& s = shell().shaper();
  Font f{FontFamily::sans, 16};
  // "abc", RIGHT-TO-LEFT OVERRIDE, "def": applied, the override would draw
  // "fed"; shown, every glyph follows the text's own order.
  const std::string text =
      "abc\xE2\x80\xAE"
      "def";
  auto line = s.shape(text, f);
  EXPECT_EQ(line.text, text);
  EXPECT_FALSE(line.right_to_left);
  std::vector<std::uint32_t> clusters;
  std::size_t glyphs = 0;
  for (const auto& run : line.runs) {
    EXPECT_FALSE(run.right_to_left);
    for (const auto& g : run.glyphs) {
      clusters.push_back(g.cluster);
      ++glyphs;
    }
  }
  EXPECT_TRUE(std::is_sorted(clusters.begin(), clusters.end()));
  EXPECT_EQ(glyphs, 6u + 8u);  // the letters and "\u{202e}"
  EXPECT_EQ(grapheme_count(line), 7u);
  EXPECT_GT(caret_x(line, 6), caret_x(line, 3) + 20);  // the escape has width

  // Inside right-to-left text the escape reads left to right, whole.
  auto hebrew = s.shape("\xD7\xA9\xE2\x80\x8B\xD7\x9C", f);
  EXPECT_TRUE(hebrew.right_to_left);
  bool escape_run = false;
  for (const auto& run : hebrew.runs) {
    if (run.start == 2 && run.end == 5) {
      escape_run = true;
      EXPECT_FALSE(run.right_to_left);
      EXPECT_EQ(run.glyphs.size(), 8u);
    }
  }
  EXPECT_TRUE(escape_run);
  // A text made only of format characters still shows something.
  EXPECT_GT(s.shape("\xE2\x80\x8D\xE2\x81\xA9", f).width, 20);
}

// Lines shaped again come from the shaper's recent results: each must be
// the line of its own text, font and direction.
TEST(QtShaper, ALineShapedAgainIsTheSameLineAndNoOtherFontOrDirectionGetsIt) {
  auto& s = shell().shaper();
  HarfBuzzShaper fresh(FontFiles::bundled());
  const std::string text = "ab \xD7\xA9\xD7\x9C";
  const std::vector<std::pair<Font, Direction>> asks = {
      {{FontFamily::sans, 16}, Direction::auto_},
      {{FontFamily::sans, 16}, Direction::right_to_left},
      {{FontFamily::sans, 20}, Direction::auto_},
      {{FontFamily::sans, 16, FontWeight::bold}, Direction::auto_},
      {{FontFamily::monospace, 16}, Direction::auto_},
  };
  const auto glyphs = [](const ShapedLine& l) {
    std::vector<std::uint32_t> ids;
    for (const auto& r : l.runs)
      for (const auto& g : r.glyphs) ids.push_back(g.id);
    return ids;
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& [font, direction] : asks) {
      const ShapedLine got = s.shape(text, font, direction);
      const ShapedLine want = fresh.shape(text, font, direction);
      SCOPED_TRACE(::testing::Message() << "round " << round << ", size " << font.size << ", direction "
                                        << static_cast<int>(direction));
      EXPECT_EQ(got.font, font);
      EXPECT_EQ(got.right_to_left, want.right_to_left);
      EXPECT_FLOAT_EQ(got.width, want.width);
      EXPECT_EQ(glyphs(got), glyphs(want));
      EXPECT_EQ(got.graphemes, want.graphemes);
    }
  // A different text never gets another's line.
  EXPECT_EQ(s.shape("ab", {FontFamily::sans, 16}).text, "ab");
  EXPECT_EQ(s.shape("ba", {FontFamily::sans, 16}).text, "ba");
}

TEST(QtShaper, EachFamilyAndWeightDrawsWithItsOwnCompiledInFace) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  struct Case {
    const char* text;
    Font font;
    const char* face;
  };
  const Case cases[] = {
      {"Capture", {FontFamily::sans, 13, FontWeight::regular}, "Noto Sans"},
      {"Capture", {FontFamily::sans, 13, FontWeight::medium}, "Noto Sans Medium"},
      {"Capture", {FontFamily::sans, 13, FontWeight::semibold}, "Noto Sans Bold"},
      {"Capture", {FontFamily::sans, 13, FontWeight::bold}, "Noto Sans Bold"},
      {"12:04:31.207", {FontFamily::monospace, 12}, "DejaVu Sans Mono"},
      {"\u05E9\u05DC\u05D5\u05DD", {FontFamily::sans, 13, FontWeight::medium}, "Noto Sans Hebrew Medium"},
      {"\u2318", {FontFamily::sans, 13}, "DejaVu Sans"},          // the Command key sign
      {"\uE10E", {FontFamily::icons, 16}, "Phosphor"},             // camera
      {"\uE10E", {FontFamily::icons_fill, 16}, "Phosphor-Fill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + c.face);
    const auto line = s.shape(c.text, c.font);
    ASSERT_FALSE(line.runs.empty());
    for (const auto& run : line.runs) {
      EXPECT_EQ(s.face_name(run.face), c.face);
      for (const auto& g : run.glyphs) EXPECT_NE(g.id, 0u) << "a missing glyph";
    }
  }
  // Medium is its own face, not regular under another name: it is wider.
  const float regular = s.shape("Capture & save", {FontFamily::sans, 13}).width;
  const float medium = s.shape("Capture & save", {FontFamily::sans, 13, FontWeight::medium}).width;
  const float bold = s.shape("Capture & save", {FontFamily::sans, 13, FontWeight::bold}).width;
  EXPECT_GT(medium, regular + 0.5f);
  EXPECT_GT(bold, medium + 0.5f);
}

// The ink centre of each stem of "l l l …" drawn at a fractional origin: the
// stems must sit where the shaper put them, so the gaps stay equal.
TEST(QtRenderer, GlyphsLandWhereTheShaperPlacedThem) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  const auto line = s.shape("l l l l l l l l l l l l", {FontFamily::sans, 13});
  QImage image(200, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const float origin = 10.3f;
  {
    QPainter p(&image);
    RawFonts fonts;
    PainterRenderer r(p, s, fonts, 1);
    r.draw_text(line, {origin, 17.4f}, Color{0, 0, 0, 1});
  }
  ASSERT_EQ(line.runs.size(), 1u);
  std::vector<float> expected;  // the middle of each l's advance
  for (const auto& g : line.runs[0].glyphs)
    if (g.cluster % 2 == 0) expected.push_back(origin + line.runs[0].x + g.x + g.advance / 2);
  ASSERT_EQ(expected.size(), 12u);
  // Each stem's offset from its place; the letter's side bearings shift all
  // of them alike, so only their spread counts.
  std::vector<float> offsets;
  for (float want : expected) {
    double ink = 0, moment = 0;
    for (int x = static_cast<int>(want) - 2; x <= static_cast<int>(want) + 2; ++x)
      for (int y = 0; y < image.height(); ++y) {
        const double dark = 255 - qGray(image.pixel(x, y));
        ink += dark;
        moment += dark * (x + 0.5);
      }
    ASSERT_GT(ink, 0);
    offsets.push_back(static_cast<float>(moment / ink - want));
  }
  const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
  // Glyph images come in quarter-pixel steps, so stems may stray by a
  // quarter pixel; drawn at whole pixels with fully hinted shapes they
  // stray by almost a pixel, which reads as uneven spacing.
  EXPECT_LT(*high - *low, 0.45f);
}

// The largest difference of one channel between two images of one size.
int worst_difference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return worst;
}

// A radius past half the shorter side rounds the ends into half circles,
// never the whole box into an ellipse, for fills and borders alike.
TEST(QtRenderer, ALargeRadiusMakesACapsule) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    RawFonts fonts;
    PainterRenderer r(p, s, fonts, 1);
    r.fill_rect({10, 0, 100, 20}, Color{0, 0, 0, 1}, 999);
    r.stroke_rect({10, 20, 100, 20}, {Color{0, 0, 0, 1}, 2, 999});
  }
  // Inside the left end's half circle; outside the ellipse of the same box.
  EXPECT_EQ(qGray(image.pixel(20, 3)), 0);
  EXPECT_EQ(qGray(image.pixel(60, 3)), 0);
  EXPECT_EQ(qGray(image.pixel(5, 10)), 255);
  // The border's top edge runs straight from the first end to the last.
  EXPECT_LT(qGray(image.pixel(22, 20)), 64);
  EXPECT_LT(qGray(image.pixel(98, 20)), 64);
}

// Rounded fills copied from kept pictures draw the pixels a fill draws, at
// fractional places, translucent or not, under a clip and a translation,
// the first time and from the kept picture after. Kept are fills whose
// corners meet both ways inside a pixel: dots and small round shapes.
TEST(QtRenderer, RoundedFillsFromKeptPicturesMatchDrawnFills) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  const auto draw = [&](RoundedFills* rounded) {
    QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF5, 0xF5, 0xF7));
    QPainter p(&image);
    RawFonts fonts;
    PainterRenderer r(p, s, fonts, 1, nullptr, nullptr, rounded);
    r.fill_rect({3.4f, 4.7f, 20, 20}, Color{0.8f, 0.1f, 0.1f, 0.14f}, 999);
    // A straight run between the corners: drawn in pieces, no picture kept.
    r.fill_rect({40.4f, 4.7f, 60.3f, 20}, Color{0.8f, 0.1f, 0.1f, 0.14f}, 999);
    r.fill_rect({120, 5, 94, 29}, Color{0.2f, 0.3f, 0.9f, 1}, 8);
    r.push_translate({0.25f, 30.5f});
    r.push_clip({0, 0, 60, 20});
    r.fill_rect({10.6f, 2.2f, 13, 13}, Color{0.1f, 0.6f, 0.2f, 0.5f}, 6.5f);
    r.pop_clip();
    r.pop_translate();
    // Too large to keep: drawn directly.
    r.fill_rect({100.3f, 10.6f, 150, 150}, Color{0, 0, 0, 0.3f}, 999);
    p.end();
    return image;
  };
  RoundedFills rounded;
  const QImage direct = draw(nullptr);
  const QImage first = draw(&rounded);
  EXPECT_EQ(rounded.pictures.size(), 2u);
  const QImage again = draw(&rounded);
  EXPECT_EQ(rounded.pictures.size(), 2u);
  EXPECT_LE(worst_difference(direct, first), 2);
  EXPECT_EQ(worst_difference(first, again), 0);
}

// A text drawn after another at the same place draws its own glyphs, not
// the kept run of the one before.
TEST(QtRenderer, AChangedTextDrawsItsOwnGlyphs) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  const auto draw = [&](RawFonts& fonts, const std::vector<std::string>& texts) {
    QImage image(120, 24, QImage::Format_ARGB32_Premultiplied);
    for (const auto& text : texts) {
      image.fill(Qt::white);
      QPainter p(&image);
      PainterRenderer r(p, s, fonts, 1);
      r.draw_text(s.shape(text, {FontFamily::sans, 13}), {4, 17}, Color{0, 0, 0, 1});
    }
    return image;
  };
  RawFonts kept, fresh;
  const QImage after = draw(kept, {"59:59 left", "59:58 left", "59:59 left", "59:58 left"});
  EXPECT_EQ(kept.runs.size(), 2u);
  EXPECT_EQ(worst_difference(after, draw(fresh, {"59:58 left"})), 0);
  EXPECT_GT(worst_difference(after, draw(fresh, {"59:59 left"})), 100);
}

// A line drawn again alike comes from the picture kept of it the second
// time, with the pixels its glyphs give: at fractions of a pixel, in a
// translucent colour over a coloured ground, the same text in two colours
// at one place, right to left, and under a translation and a clip that cuts
// it. A line drawn once is not kept.
TEST(QtRenderer, LinesDrawnAgainComeFromKeptPicturesWithTheirGlyphsPixels) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  const auto latin = s.shape("Changed ExposureTime to 5100 µs", {FontFamily::sans, 12});
  const auto hebrew = s.shape("שלום עולם", {FontFamily::sans, 13});
  const auto title = s.shape("Quick Command", {FontFamily::sans, 20, FontWeight::semibold});
  const auto draw = [&](RawFonts& fonts, bool once_more) {
    QImage image(260, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF5, 0xF5, 0xF7));
    QPainter p(&image);
    p.fillRect(QRectF(0, 60, 260, 60), QColor(30, 90, 200, 60));
    PainterRenderer r(p, s, fonts, 1);
    r.draw_text(latin, {4.3f, 17.4f}, Color{0.11f, 0.11f, 0.12f, 1});
    r.draw_text(title, {10.75f, 44}, Color{0.14f, 0.42f, 0.84f, 1});
    r.draw_text(latin, {4.3f, 80}, Color{0.8f, 0.1f, 0.1f, 0.6f});
    r.draw_text(latin, {4.3f, 80}, Color{0.1f, 0.5f, 0.2f, 1});
    r.draw_text(hebrew, {150.5f, 100}, Color{0, 0, 0, 1});
    r.push_translate({0.4f, 100.5f});
    r.push_clip({0, 0, 90, 12});
    r.draw_text(latin, {6, 9}, Color{0, 0, 0, 1});
    r.pop_clip();
    r.pop_translate();
    if (once_more) r.draw_text(s.shape("Drawn once", {FontFamily::sans, 12}), {200, 30}, Color{0, 0, 0, 1});
    p.end();
    return image;
  };
  const auto direct = [&](bool once_more) {
    RawFonts fresh;  // every line met for the first time
    return draw(fresh, once_more);
  };
  RawFonts kept;
  const QImage glyphs = direct(false);
  ASSERT_EQ(worst_difference(draw(kept, false), glyphs), 0);
  EXPECT_EQ(kept.lines.size(), 0u);
  const QImage second = draw(kept, false);
  EXPECT_EQ(kept.lines.size(), 6u);
  const QImage third = draw(kept, true);
  EXPECT_EQ(kept.lines.size(), 6u);
  EXPECT_LE(worst_difference(second, glyphs), 2);
  EXPECT_LE(worst_difference(third, direct(true)), 2);
}

// Long lines in a large size, each drawn twice: the pictures kept stay
// within their budget, the least recently drawn letting go.
TEST(QtRenderer, KeptLinePicturesStayWithinTheirBudget) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
  RawFonts fonts;
  const auto twice = [&](int i) {
    std::string text = std::to_string(i);
    while (text.size() < 60) text += " exposure";
    const auto line = s.shape(text, {FontFamily::sans, 40});
    QPainter p(&image);
    PainterRenderer r(p, s, fonts, 1);
    r.draw_text(line, {4, 44}, Color{0, 0, 0, 1});
    r.draw_text(line, {4, 44}, Color{0, 0, 0, 1});
  };
  twice(0);
  ASSERT_EQ(fonts.lines.size(), 1u);
  const std::size_t lines = 2 * LinePictures::kBytes / fonts.lines.bytes() + 1;
  for (std::size_t i = 1; i < lines; ++i) twice(static_cast<int>(i));
  EXPECT_LE(fonts.lines.bytes(), LinePictures::kBytes);
  EXPECT_GT(fonts.lines.size(), 1u);
  EXPECT_LT(fonts.lines.size(), lines / 2 + 1);
}

// What a replay of `list` for `area` paints over a coloured ground (an
// opaque store, as a window's is), with the run pictures in `runs` or
// drawing every command.
QImage replayed(const runtime::DisplayList& list, const Rect& area, std::size_t from, qreal dpr, RawFonts& fonts,
                RunPictures* runs) {
  QImage image(qRound(320 * dpr), qRound(200 * dpr), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(QColor(0xF5, 0xF5, 0xF7));
  QPainter p(&image);
  p.fillRect(QRectF(0, 100, 320, 100), QColor(30, 90, 200));
  p.fillRect(QRectF(150, 0, 40, 200), QColor(200, 60, 30, 120));
  p.setClipRect(QRectF(area.x, area.y, area.width, area.height));
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  PainterRenderer r(p, s, fonts, static_cast<float>(dpr), nullptr, nullptr, nullptr, runs);
  const std::vector<Rect> region{area};
  runtime::replay(list, r, &region, from);
  return image;
}

// A run of commands drawn again alike for one rectangle is copied, from
// the third time, from the picture kept the second: the pixels drawing it
// gives, to a unit of rounding per translucent layer, over a coloured
// ground that shows through (rows it covers whole are copied as they are).
// One drawn the first time, or changed by one command, is drawn directly.
TEST(QtRenderer, RunsDrawnAgainComeFromKeptPicturesWithTheirCommandsPixels) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  const auto quit = s.shape("Quit", {FontFamily::sans, 13});
  const auto shortcut = s.shape("Ctrl+Q", {FontFamily::sans, 12});
  // A menu over the ground: its shadow, card, border, highlight and rows.
  const auto menu = [&](Color highlight, float at = 0) {
    runtime::Recorder r;
    r.fill_rect({144, 64, 132, 112}, Color{0, 0, 0, 0.08f}, 12);
    r.fill_rect({147, 66, 126, 108}, Color{0, 0, 0, 0.12f}, 9);
    r.fill_rect({150, 66, 120, 104}, Color{1, 1, 1, 1}, 6);
    r.stroke_rect({150, 66, 120, 104}, {Color{0, 0, 0, 0.12f}, 1, 6});
    r.push_clip({150, 66, 120, 104});
    r.fill_rect({154, 70 + at, 112, 22}, highlight, 5);
    r.draw_text(quit, {166, 86}, Color{0.11f, 0.11f, 0.12f, 1});
    r.draw_text(shortcut, {226, 112}, Color{0.11f, 0.11f, 0.12f, 0.6f});
    r.pop_clip();
    return r.take();
  };
  // Translucent commands at fractions of a pixel, cut by a clip.
  const auto marks = [&] {
    runtime::Recorder r;
    r.push_translate({0.3f, 0.45f});
    r.fill_rect({20.6f, 20.2f, 80, 30}, Color{0.8f, 0.1f, 0.1f, 0.35f}, 9);
    r.push_clip({10, 10, 90, 42});
    r.draw_text(quit, {30.4f, 40.7f}, Color{0.1f, 0.5f, 0.2f, 0.7f});
    r.draw_polyline({{12, 48}, {60, 20}, {110, 46}}, Color{0, 0, 0.6f, 0.5f}, 1.5f);
    Shape circle;
    circle.circle = Circle{{90.3f, 30.6f}, 14};
    circle.fill = Color{0.9f, 0.7f, 0.1f, 0.5f};
    r.draw_shape(circle);
    r.pop_clip();
    r.pop_translate();
    return r.take();
  };
  struct Case {
    const char* name;
    runtime::DisplayList list;
    Rect area;
    qreal dpr;
  };
  const Color grey{0.9f, 0.9f, 0.92f, 1};
  const Case cases[] = {
      {"a menu and its shadow", menu(grey), {140, 60, 140, 120}, 1},
      {"a menu cut by the rectangle", menu(grey), {160, 80, 90, 60}, 1},
      // Rows at full alpha between the corners' are copied, the rest blended.
      {"a card filling the rectangle, the ground at its corners", menu(grey), {150, 66, 120, 104}, 1},
      {"a card filling the rectangle at scale 2", menu(grey), {150, 66, 120, 104}, 2},
      {"translucent marks at fractions, clipped", marks(), {0, 0, 130, 70}, 1},
      {"a menu at scale 2", menu(grey), {140, 60, 140, 120}, 2},
      {"translucent marks at scale 2", marks(), {0, 0, 130, 70}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawFonts fresh, fonts;
    RunPictures runs;
    const QImage direct = replayed(c.list, c.area, 0, c.dpr, fresh, nullptr);
    EXPECT_EQ(worst_difference(replayed(c.list, c.area, 0, c.dpr, fonts, &runs), direct), 0);
    EXPECT_EQ(runs.pictures.size(), 0u) << "drawn once: no picture";
    const QImage second = replayed(c.list, c.area, 0, c.dpr, fonts, &runs);
    EXPECT_EQ(runs.pictures.size(), 1u);
    const QImage third = replayed(c.list, c.area, 0, c.dpr, fonts, &runs);
    EXPECT_EQ(runs.pictures.size(), 1u);
    // A unit of rounding, or three where four translucent layers meet at
    // a card's antialiased corner.
    EXPECT_LE(worst_difference(second, direct), 3);
    EXPECT_EQ(worst_difference(third, second), 0);
  }
  // The highlight one row down: another run, drawn as it is, not the picture.
  RawFonts fresh, fonts;
  RunPictures runs;
  const Rect area{140, 60, 140, 120};
  for (int i = 0; i < 3; ++i) replayed(menu(grey), area, 0, 1, fonts, &runs);
  const QImage kept = replayed(menu(grey), area, 0, 1, fonts, &runs);
  const QImage moved = replayed(menu(grey, 26), area, 0, 1, fonts, &runs);
  EXPECT_EQ(runs.pictures.size(), 1u);
  EXPECT_LE(worst_difference(moved, replayed(menu(grey, 26), area, 0, 1, fresh, nullptr)), 2);
  EXPECT_GT(worst_difference(moved, kept), 20);

  // A picture among the commands: known only by where its pixels lie, so
  // the run is drawn as it comes.
  runtime::Recorder r;
  r.fill_rect({0, 0, 60, 40}, Color{1, 1, 1, 1});
  r.draw_image(Image{1, 1, std::make_shared<std::vector<std::uint8_t>>(4, 255)}, {10, 10, 20, 20});
  const auto with_picture = r.take();
  for (int i = 0; i < 3; ++i) replayed(with_picture, {0, 0, 60, 40}, 0, 1, fonts, &runs);
  EXPECT_EQ(runs.pictures.size(), 1u);
}

// Runs of large rectangles, each drawn thrice: the pictures kept stay
// within their budget, the least recently drawn letting go; a rectangle
// past the largest picture is always drawn.
TEST(QtRenderer, KeptRunPicturesStayWithinTheirBudget) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  const auto draw = [&](RunPictures& runs, int w, int h, int i) {
    runtime::Recorder r;
    r.fill_rect({0, 0, static_cast<float>(w), static_cast<float>(h)}, Color{i / 255.0f, 0.2f, 0.3f, 1});
    r.draw_text(s.shape("Row " + std::to_string(i), {FontFamily::sans, 13}), {10, 20}, Color{0, 0, 0, 1});
    const auto list = r.take();
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    RawFonts fonts;
    PainterRenderer renderer(p, s, fonts, 1, nullptr, nullptr, nullptr, &runs);
    const std::vector<Rect> region{{0, 0, static_cast<float>(w), static_cast<float>(h)}};
    for (int n = 0; n < 3; ++n) runtime::replay(list, renderer, &region);
  };
  RunPictures runs;
  draw(runs, 1100, 1000, 0);
  EXPECT_EQ(runs.pictures.size(), 0u) << "past the largest picture";
  draw(runs, 700, 700, 0);
  ASSERT_EQ(runs.pictures.size(), 1u);
  const std::size_t each = runs.pictures.bytes();
  const int count = static_cast<int>(2 * RunPictures::kBytes / each) + 1;
  for (int i = 1; i < count; ++i) draw(runs, 700, 700, i);
  EXPECT_LE(runs.pictures.bytes(), RunPictures::kBytes);
  EXPECT_GT(runs.pictures.size(), 1u);
  EXPECT_LT(runs.pictures.size(), static_cast<std::size_t>(count / 2 + 1));
}

// The least recently used entry goes when the cache is full, and entries
// that share a hash are still told apart.
TEST(QtRenderer, RecentlyUsedLetsTheOldestGo) {
  RecentlyUsed<int> cache(2);
  const auto is = [](int v) { return [v](int e) { return e == v; }; };
  cache.add(7, 1);
  cache.add(7, 2);  // the same hash, another entry
  ASSERT_NE(cache.find(7, is(1)), nullptr);
  cache.add(9, 3);  // 2 was used least recently
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find(7, is(2)), nullptr);
  EXPECT_NE(cache.find(7, is(1)), nullptr);
  EXPECT_NE(cache.find(9, is(3)), nullptr);
  EXPECT_EQ(cache.find(9, is(1)), nullptr);
}

// An SVG drawn into a picture: RGBA rows, transparent where it draws
// nothing; none for text that is not SVG or an unbounded size.
TEST(QtSvg, RasterisesIntoTransparentRgbaRows) {
  shell();
  const std::string svg =
      R"(<svg width="8" height="2" viewBox="0 0 8 2" xmlns="http://www.w3.org/2000/svg">)"
      R"(<rect width="4" height="2" fill="#FF0000"/></svg>)";
  const auto image = rasterise_svg(svg, 8, 2);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 8u);
  ASSERT_EQ(image->height, 2u);
  const auto& px = *image->pixels;
  ASSERT_EQ(px.size(), 8u * 2 * 4);
  for (std::size_t row = 0; row < 2; ++row) {
    const std::size_t at = row * 8 * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + at, px.begin() + at + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + at + 28, px.begin() + at + 32), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  }
  EXPECT_FALSE(rasterise_svg("not svg", 8, 2));
  EXPECT_FALSE(rasterise_svg(svg, 0, 2));
  EXPECT_FALSE(rasterise_svg(svg, 8, 9000));
}

// A window's frame becomes RGBA rows as the painter would convert it, and
// the next picture reuses those rows only once nobody holds the last one.
TEST(QtRenderer, WindowPicturesAreRgbaRowsReusedOnceLetGo) {
  // 7 wide: four pixels taken together and three one by one in each row.
  QImage frame(7, 2, QImage::Format_ARGB32_Premultiplied);
  const QRgb colours[] = {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 255), qRgba(0, 0, 255, 255),
                          qPremultiply(qRgba(200, 100, 50, 128)), qRgba(0, 0, 0, 0), qRgba(17, 34, 51, 255)};
  for (int i = 0; i < 14; ++i) frame.setPixel(i % 7, i / 7, colours[i % 6]);
  const QImage painted = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);

  std::shared_ptr<std::vector<std::uint8_t>> rows;
  Image first = from_qimage(frame, rows);
  ASSERT_EQ(first.width, 7u);
  ASSERT_EQ(first.height, 2u);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(std::memcmp(first.pixels->data() + y * 28, painted.constScanLine(y), 28), 0) << "row " << y;

  // Held (a writer still encoding it): the next picture gets rows of its own.
  frame.setPixel(0, 0, qRgba(1, 2, 3, 255));
  Image second = from_qimage(frame, rows);
  EXPECT_NE(second.pixels.get(), first.pixels.get());
  EXPECT_EQ((*first.pixels)[0], 255) << "the held picture is unchanged";
  EXPECT_EQ((*second.pixels)[0], 1);
  // Let go: its rows serve the next picture.
  const auto* released = second.pixels.get();
  second = {};
  frame.setPixel(0, 0, qRgba(4, 5, 6, 255));
  const Image third = from_qimage(frame, rows);
  EXPECT_EQ(third.pixels.get(), released);
  EXPECT_EQ((*third.pixels)[0], 4);
}

// A picture of random premultiplied colours, some of them translucent, as
// RGBA rows of its own.
Image random_picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
  auto rows = std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < rows->size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const std::uint8_t a = (state >> 24) % 3 == 0 ? static_cast<std::uint8_t>(state >> 8) : 255;
    for (int c = 0; c < 3; ++c) (*rows)[i + c] = static_cast<std::uint8_t>(((state >> (c * 7)) & 0xFF) * a / 255);
    (*rows)[i + 3] = a;
  }
  return Image{w, h, rows};
}

QImage drawn(const Image& picture, const Rect& target, float opacity, qreal dpr, EnlargedPictures* enlarged) {
  QImage image(qRound(160 * dpr), qRound(120 * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(qRgba(20, 20, 22, 255));
  QPainter p(&image);
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  RawFonts fonts;
  PainterRenderer r(p, s, fonts, static_cast<float>(dpr), nullptr, enlarged);
  r.push_clip({3, 2, 150, 110});
  r.draw_image(picture, target, opacity);
  r.pop_clip();
  return image;
}

// A picture drawn enlarged from the kept copy in the window's pixel order
// is the picture drawn from its RGBA rows, pixel for pixel, and a new
// picture is drawn as itself, not as the copy of the one before. Only a
// picture no larger than what shows of it is kept: copying more would cost
// more than drawing saves.
TEST(QtRenderer, PicturesDrawnEnlargedFromTheirKeptCopyAreThePicturesAsGiven) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    Rect target;
    float opacity;
    qreal dpr;
    bool kept;
  };
  const Case cases[] = {
      {"enlarged at a fractional place", 37, 29, {-4.5f, 3.25f, 92.5f, 72.5f}, 1, 1, true},
      {"unevenly enlarged, translucent", 50, 40, {10, 10, 130, 61}, 0.6f, 1, true},
      {"at its own size, half a pixel off", 64, 48, {20.5f, 10.5f, 64, 48}, 1, 1, true},
      {"a window scaled twice over", 90, 70, {5, 5, 100, 80}, 1, 2, true},
      {"made smaller", 200, 150, {0, 0, 100, 75}, 1, 1, false},
      {"zoomed in past the part that shows", 200, 150, {-300, -300, 800, 600}, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnlargedPictures enlarged;
    const Image picture = random_picture(c.w, c.h, c.w);
    const QImage plain = drawn(picture, c.target, c.opacity, c.dpr, nullptr);
    EXPECT_EQ(drawn(picture, c.target, c.opacity, c.dpr, &enlarged), plain);
    EXPECT_EQ(enlarged.source == picture.pixels, c.kept);
    EXPECT_EQ(drawn(picture, c.target, c.opacity, c.dpr, &enlarged), plain) << "drawn again from the kept copy";
    const Image next = random_picture(c.w, c.h, c.w + 1);
    EXPECT_EQ(drawn(next, c.target, c.opacity, c.dpr, &enlarged), drawn(next, c.target, c.opacity, c.dpr, nullptr));
  }
}

// The rows of a window's picture serve the next one once it is let go; a
// kept copy holds them, so the next picture is new rows and is drawn anew.
TEST(QtRenderer, AKeptPictureKeepsItsRowsFromTheNextPicture) {
  QImage frame(40, 30, QImage::Format_ARGB32_Premultiplied);
  frame.fill(qRgba(200, 0, 0, 255));
  std::shared_ptr<std::vector<std::uint8_t>> rows;
  EnlargedPictures enlarged;
  const Rect target{0, 0, 160, 120};
  Image first = from_qimage(frame, rows);
  drawn(first, target, 1, 1, &enlarged);
  first = {};
  frame.fill(qRgba(0, 0, 200, 255));
  const Image second = from_qimage(frame, rows);
  EXPECT_EQ(drawn(second, target, 1, 1, &enlarged).pixel(80, 60), qRgba(0, 0, 200, 255));
}

// A grey picture (opaque) and a neutral one (translucent, a shadow) are
// handed to Qt in its own byte order: scaled, moved by a fraction of a pixel
// and half transparent, each must draw the pixels its RGBA bytes draw (Qt's
// two paths round the antialiased edge of a fractional rectangle by one
// level apart).
TEST(QtRenderer, GreyAndNeutralPicturesDrawThePixelsOfTheirRgbaBytes) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  RawFonts fonts;
  for (const bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "neutral" : "grey");
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{64} * 48 * 4);
    for (std::size_t i = 0; i < pixels->size(); i += 4) {
      const auto alpha = static_cast<std::uint8_t>(translucent ? i / 4 % 256 : 255);
      const auto v = static_cast<std::uint8_t>(i * 7 / 4 % 256 * alpha / 255);
      (*pixels)[i] = (*pixels)[i + 1] = (*pixels)[i + 2] = v;
      (*pixels)[i + 3] = alpha;
    }
    auto draw = [&](bool flagged, const Rect& target, float opacity) {
      QImage out(160, 120, QImage::Format_ARGB32_Premultiplied);
      out.fill(qRgba(30, 60, 90, 255));
      QPainter p(&out);
      PainterRenderer r(p, s, fonts, 1);
      Image image{64, 48, pixels};
      (translucent ? image.neutral : image.grey) = flagged;
      r.draw_image(image, target, opacity);
      p.end();
      return out;
    };
    struct Case {
      Rect target;
      int tolerance;
    };
    for (const Case& c : {Case{{0, 0, 64, 48}, 0}, Case{{10, 10, 128, 96}, translucent ? 1 : 0},
                          Case{{3.25f, 1.5f, 151, 113}, 1}, Case{{10, 10, 40, 30}, translucent ? 1 : 0}})
      for (float opacity : {1.0f, 0.5f}) {
        EXPECT_LE(worst_difference(draw(true, c.target, opacity), draw(false, c.target, opacity)), c.tolerance) << c.target.x << "," << c.target.y << " " << c.target.width << "x"
                                      << c.target.height << " at " << opacity;
      }
  }
}

// CPU seconds so far of the threads of Qt's pool in this process.
double pool_seconds() {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "Thread (pooled)") continue;
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    long user = 0, system = 0;
    fields >> user >> system;
    total += static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

// A live picture scaled over hundreds of rows, and a translucent rounded
// card as tall (over the picture), give the pixels Qt draws of them in one
// call, band edges and fractional places included, and are drawn on the
// drawing thread: Qt's pool, which would take them in pieces, does no work.
TEST(QtRenderer, LargeScaledPicturesAndTranslucentFillsGiveQtsPixelsOnTheDrawingThread) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  RawFonts fonts;
  const std::uint32_t w = 256, h = 200;
  auto grey = std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < grey->size(); i += 4) {
    (*grey)[i] = (*grey)[i + 1] = (*grey)[i + 2] = static_cast<std::uint8_t>((i / 4 % w + i / 4 / w * 3) % 256);
    (*grey)[i + 3] = 255;
  }
  Image grey_picture{w, h, grey};
  grey_picture.grey = true;
  const Image colour_picture = random_picture(w, h, 7);
  const auto source = [](const Image& picture) {
    return QImage(picture.pixels->data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                  static_cast<qsizetype>(picture.width) * 4,
                  picture.grey ? QImage::Format_RGB32 : QImage::Format_RGBA8888_Premultiplied);
  };
  const Color veil{0.05f, 0.06f, 0.08f, 0.72f};
  struct Case {
    const char* what;
    std::function<void(PainterRenderer&)> ours;
    std::function<void(QPainter&)> qts;
    qreal dpr;
    int tolerance;
  };
  const auto picture = [&](const Image& image, Rect t) {
    return [&image, t](PainterRenderer& r) { r.draw_image(image, t, 1); };
  };
  const auto qt_picture = [&](const Image& image, Rect t) {
    return [&image, t, &source](QPainter& p) { p.drawImage(QRectF(t.x, t.y, t.width, t.height), source(image)); };
  };
  const auto filled = [&](Rect t, float radius) {
    return [&veil, t, radius](PainterRenderer& r) { r.fill_rect(t, veil, radius); };
  };
  const auto qt_filled = [&](Rect t, float radius) {
    return [&veil, t, radius](QPainter& p) {
      QPainterPath path;
      path.addRoundedRect(QRectF(t.x, t.y, t.width, t.height), radius, radius);
      p.fillPath(path, to_qcolor(veil));
    };
  };
  const Rect fractional{3.3f, 7.6f, 501.7f, 433.1f}, enlarged{12, 8, 600, 470};
  const Case cases[] = {
      {"grey, enlarged", picture(grey_picture, enlarged), qt_picture(grey_picture, enlarged), 1, 0},
      {"grey, at a fractional place on a scaled window", picture(grey_picture, fractional),
       qt_picture(grey_picture, fractional), 1.25, 0},
      {"colour, enlarged on a window scaled twice", picture(colour_picture, {0, 0, 330, 260}),
       qt_picture(colour_picture, {0, 0, 330, 260}), 2, 0},
      {"colour, made smaller past the clip", picture(colour_picture, {-40.5f, 20.25f, 700, 180}),
       qt_picture(colour_picture, {-40.5f, 20.25f, 700, 180}), 1, 0},
      {"a translucent rounded card", filled({40, 30, 250, 380}, 10), qt_filled({40, 30, 250, 380}, 10), 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto canvas = [&] {
      QImage out(qRound(640 * c.dpr), qRound(520 * c.dpr), QImage::Format_ARGB32_Premultiplied);
      out.setDevicePixelRatio(c.dpr);
      out.fill(qRgba(30, 60, 90, 255));
      return out;
    };
    EnlargedPictures enlarged_pictures;
    auto ours = [&](int times) {
      QImage out = canvas();
      QPainter p(&out);
      p.setClipRect(QRectF(1.5, 2, 630, 505));
      PainterRenderer r(p, s, fonts, static_cast<float>(c.dpr), nullptr, &enlarged_pictures);
      for (int i = 0; i < times; ++i) c.ours(r);
      p.end();
      return out;
    };
    const double before = pool_seconds();
    ours(150);
    EXPECT_EQ(pool_seconds(), before);
    QImage qts = canvas();
    {
      QPainter p(&qts);
      p.setClipRect(QRectF(1.5, 2, 630, 505));
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      c.qts(p);
    }
    EXPECT_LE(worst_difference(ours(1), qts), c.tolerance);
  }
}

// Rounded fills and borders on whole pixels are drawn as plain fills and
// corners copied from a small drawing of their own: they must give the
// pixels of the rounded path drawn whole, wherever they stand and under a
// translation and a clip (a border's corner may round one level apart).
TEST(QtRenderer, RoundedFillsAndBordersGiveThePixelsOfTheirPaths) {
  auto& s = static_cast<HarfBuzzShaper&>(shell().shaper());
  RawFonts fonts;
  struct Case {
    Rect rect;
    float radius;
    float border;  // 0: a fill
    Color color;
  };
  const Color white{1, 1, 1, 1}, glass{0.1f, 0.4f, 0.9f, 0.3f};
  const Case cases[] = {
      {{2, 28, 300, 347}, 6, 0, white},    {{6, 32, 292, 26}, 5, 0, glass},    {{4, 4, 60, 28}, 14, 0, white},
      {{5, 5, 41, 21}, 10.5f, 0, glass},   {{2.5f, 3, 40, 20}, 5, 0, white},   {{5, 5, 40, 20}, 3.3f, 0, glass},
      {{2, 28, 300, 347}, 6, 1, white},    {{10, 10, 100, 50}, 8.5f, 2, glass}, {{10, 10, 100, 50}, 4, 1.5f, white},
      {{0, 0, 150, 28}, 0, 1, glass},      {{4, 4, 60, 28}, 14, 1, white},     {{3.5f, 4, 60, 28}, 6, 1, white},
      // Off whole pixels: a scroll thumb ending inside a pixel, a status
      // pill, capsules whose middle falls inside a pixel, a fill with
      // every edge inside a pixel, one too small for a straight run.
      {{280, 9, 6, 372.61f}, 3, 0, glass}, {{24, 101, 81.44f, 24}, 12, 0, glass},
      {{10, 200.5f, 120, 24}, 12, 0, glass}, {{150.5f, 220, 12, 150}, 6, 0, white},
      {{20.3f, 250.7f, 97.45f, 41.2f}, 7.5f, 0, glass}, {{200.2f, 300.6f, 9.3f, 9.1f}, 4.55f, 0, glass},
  };
  for (const Case& c : cases)
    for (const Point at : {Point{0, 0}, Point{3, 7}, Point{0.25f, 0.5f}}) {
      auto draw = [&](bool ours) {
        QImage out(320, 400, QImage::Format_ARGB32_Premultiplied);
        out.fill(qRgba(240, 200, 100, 255));
        QPainter p(&out);
        PainterRenderer r(p, s, fonts, 1);
        r.push_clip({0, 0, 300, 390});
        r.push_translate(at);
        if (ours && c.border > 0) {
          r.stroke_rect(c.rect, {c.color, c.border, c.radius});
        } else if (ours) {
          r.fill_rect(c.rect, c.color, c.radius);
        } else {
          const QRectF q(c.rect.x, c.rect.y, c.rect.width, c.rect.height);
          const QColor color = to_qcolor(c.color);
          if (c.border > 0) {
            const float h = c.border / 2;
            QPen pen(color, c.border);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRectF inset = q.adjusted(h, h, -h, -h);
            if (c.radius - h > 0) p.drawRoundedRect(inset, c.radius - h, c.radius - h);
            else p.drawRect(inset);
          } else {
            QPainterPath path;
            path.addRoundedRect(q, c.radius, c.radius);
            p.fillPath(path, color);
          }
        }
        r.pop_translate();
        r.pop_clip();
        p.end();
        return out;
      };
      EXPECT_LE(worst_difference(draw(true), draw(false)), c.border > 0 ? 3 : 0) << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height
                                               << " radius " << c.radius << " border " << c.border << " at " << at.x;
    }
}

TEST(QtShell, KeysMouseAndFocusArriveAsPlatformEvents) {
  auto& sh = shell();
  Recorder rec;
  Attached attached(sh, rec);
  auto id = sh.open_window({.title = "keys", .size = {200, 120}});
  auto* w = static_cast<QWindow*>(sh.native_window(id));
  sh.activate(id);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(w, Qt::Key_Space);
  QTest::keyClick(w, Qt::Key_A, Qt::ShiftModifier, -1);
  QTest::keyClick(w, Qt::Key_F11);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
  QCoreApplication::processEvents();

  // QTest presses the modifier keys too; leave them out.
  std::vector<KeyPress> keys;
  for (auto& k : rec.all<KeyPress>()) {
    auto* n = std::get_if<NamedKey>(&k.key);
    if (!n || (*n != NamedKey::control && *n != NamedKey::shift)) keys.push_back(k);
  }
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys[0].modifiers.control);
  EXPECT_EQ(keys[0].physical, PhysicalKey::key_s);
  EXPECT_EQ(std::get<NamedKey>(keys[1].key), NamedKey::space);
  EXPECT_TRUE(keys[2].modifiers.shift);
  EXPECT_EQ(keys[2].physical, PhysicalKey::key_a);
  EXPECT_EQ(std::get<NamedKey>(keys[3].key), NamedKey::f11);
  auto presses = rec.all<ButtonPressed>();
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].x, 20);
  EXPECT_EQ(presses[0].y, 30);
  EXPECT_FALSE(rec.all<FocusGained>().empty());

  // A close request is the workbench's to grant: the window stays open.
  w->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.all<CloseRequested>().size(), 1u);
  EXPECT_EQ(sh.windows().size(), 1u);
  sh.close_window(id);
  EXPECT_TRUE(sh.windows().empty());
  EXPECT_EQ(rec.all<Closed>().size(), 1u);
}

TEST(QtShell, AWindowIsFittedToTheDisplayItIsOn) {
  auto& sh = shell();
  Recorder rec;
  Attached attached(sh, rec);
  const auto id = sh.open_window({.title = "fit", .size = {4000, 3000}, .min_size = {900, 620}});
  auto* w = static_cast<QWindow*>(sh.native_window(id));
  const QSize screen = w->screen()->size();
  ASSERT_EQ(sh.display_size(id), (Size{static_cast<float>(screen.width()), static_cast<float>(screen.height())}));
  EXPECT_FALSE(sh.display_size(id + 1000)) << "no window, no display";

  // Asked for more than any display: the display less its margins, the
  // minimum lowered to it where the display is under 900 × 620 and them.
  fit_window(sh, id, 1.0f, Size{4000, 3000});
  QCoreApplication::processEvents();
  const QSize room(screen.width() - 32, screen.height() - 96);
  EXPECT_EQ(w->size(), room);
  const auto resized = rec.all<Resized>();
  ASSERT_FALSE(resized.empty()) << "the window hears its new size";
  EXPECT_EQ(resized.back().size, (Size{static_cast<float>(room.width()), static_cast<float>(room.height())}));
  EXPECT_EQ(w->minimumSize(), QSize(std::min(room.width(), 900), std::min(room.height(), 620)));
  sh.set_min_size(id, std::nullopt);
  EXPECT_EQ(w->minimumSize(), QSize(0, 0));
  sh.close_window(id);
}

void scene(Renderer& r, TextShaper& s, bool dark) {
  Color bg = dark ? Color::rgb8(0x1E, 0x1F, 0x24) : Color::rgb8(0xF7, 0xF7, 0xF8);
  Color fg = dark ? Color::rgb8(0xEC, 0xEC, 0xEE) : Color::rgb8(0x1C, 0x1C, 0x1E);
  Color accent = dark ? Color::rgb8(0x4C, 0x9A, 0xFF) : Color::rgb8(0x0A, 0x66, 0xD6);
  r.fill_rect({0, 0, 240, 100}, bg);
  r.fill_rect({12, 12, 110, 30}, accent, 6);
  auto label = s.shape("Capture & save", {FontFamily::sans, 13, FontWeight::semibold});
  r.draw_text(label, {12 + (110 - label.width) / 2, 12 + 15 + (label.ascent - label.descent) / 2}, Color{1, 1, 1, 1});
  r.stroke_rect({132, 12, 96, 30}, {accent, 2, 6});
  auto mixed = s.shape("ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 42", {FontFamily::sans, 13});
  r.draw_text(mixed, {140, 32}, fg);
  auto mono = s.shape("192.168.0.10:3956", {FontFamily::monospace, 12});
  r.push_clip({12, 52, 216, 36});
  r.draw_text(mono, {12, 70}, fg);
  r.draw_polyline({{12, 86}, {60, 78}, {110, 82}, {160, 60}, {228, 66}}, accent, 1.5f);
  r.pop_clip();
}

TEST(QtShell, DrawsViewsThatMatchTheGoldenImages) {
  auto& sh = shell();
  for (bool dark : {false, true}) {
    Recorder rec;
    rec.painter = [&](WindowId, Renderer& r) { scene(r, sh.shaper(), dark); };
    Attached attached(sh, rec);
    auto id = sh.open_window({.title = "golden", .size = {240, 100}});
    auto image = sh.render_now(id);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 240u);
    EXPECT_EQ(testing::compare_golden(*image, dark ? "platform_scene_dark" : "platform_scene_light"), "");
    sh.close_window(id);
  }
}

TEST(QtAccessibility, TheTreeReachesQtsBridgeAndRequestsComeBack) {
  auto& sh = shell();
  Recorder rec;
  Attached attached(sh, rec);
  auto id = sh.open_window({.title = "Camera", .size = {300, 200}});
  auto* w = static_cast<QWindow*>(sh.native_window(id));
  Node root{.id = 1, .role = Role::window, .label = "Camera"};
  Node button{.id = 2, .role = Role::button, .label = "Capture & save", .actions = {Action::click, Action::focus},
              .bounds = {10, 10, 100, 30}};
  Node menu{.id = 4, .role = Role::combo_box, .label = "Pixel format", .value = "BayerRG8", .expanded = true,
            .actions = {Action::click, Action::collapse}};
  menu.children = {Node{.id = 5, .role = Role::list_box_option, .label = "Mono8",
                        .actions = {Action::click, Action::scroll_into_view}, .bounds = {10, 80, 100, 24}}};
  root.children = {button, menu};
  sh.accessibility().publish(id, root);

  auto* top = w->accessibleRoot();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w), top);  // the factory finds it from the window alone
  EXPECT_EQ(top->role(), QAccessible::Window);
  EXPECT_EQ(top->text(QAccessible::Name), "Camera");
  ASSERT_EQ(top->childCount(), 2);
  auto* b = top->child(0);
  EXPECT_EQ(b->role(), QAccessible::Button);
  EXPECT_EQ(b->text(QAccessible::Name), "Capture & save");
  EXPECT_EQ(b->parent(), top);
  b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // A pick list reads out its value; revealing an option is its own action.
  auto* m = top->child(1);
  ASSERT_NE(m->textInterface(), nullptr);
  EXPECT_EQ(m->textInterface()->text(0, -1), "BayerRG8");
  auto* option = m->child(0);
  EXPECT_EQ(option->actionInterface()->actionNames(), (QStringList{"Press", "ScrollIntoView"}));
  option->actionInterface()->doAction("ScrollIntoView");

  auto requests = rec.all<Request>();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], (Request{2, Action::click}));
  EXPECT_EQ(requests[1], (Request{5, Action::scroll_into_view}));

  // A node that leaves the tree stops being reachable.
  root.children = {button};
  sh.accessibility().publish(id, root);
  EXPECT_EQ(top->childCount(), 1);
  sh.close_window(id);
}

// A screen reader that asks a closed window for its tree before Qt deletes
// it gets none: a root made then was deleted with the window by Qt and
// left behind for the shell to delete again.
TEST(QtAccessibility, AClosedWindowWaitingToBeDeletedHasNoTree) {
  auto& sh = shell();
  auto id = sh.open_window({.title = "Camera", .size = {300, 200}});
  QPointer<QWindow> w = static_cast<QWindow*>(sh.native_window(id));
  ASSERT_NE(w->accessibleRoot(), nullptr);
  sh.close_window(id);
  ASSERT_FALSE(w.isNull()) << "deleted later, on Qt's loop";
  EXPECT_EQ(w->accessibleRoot(), nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w), nullptr);
  sh.accessibility().publish(id, Node{.id = 1, .role = Role::window, .label = "Camera"});
  EXPECT_EQ(w->accessibleRoot(), nullptr) << "a late tree brings no root back";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
}

TEST(QtAccessibility, RolesStatesAndCaptionsReachQtsBridge) {
  auto& sh = shell();
  Recorder rec;
  Attached attached(sh, rec);
  auto id = sh.open_window({.title = "Roles", .size = {300, 200}});
  auto* w = static_cast<QWindow*>(sh.native_window(id));
  Node root{.id = 1, .role = Role::window, .label = "Roles"};
  Node caption{.id = 2, .role = Role::label, .label = "Address"};
  Node field{.id = 3, .role = Role::text_input, .label = "Address", .value = "10.0.0.2"};
  field.labelled_by = {2};
  Node confirm{.id = 4, .role = Role::alert_dialog, .label = "Quit?", .modal = true};
  root.children = {caption, field, confirm,
                   Node{.id = 5, .role = Role::heading, .label = "Settings", .level = 2},
                   Node{.id = 6, .role = Role::status, .label = "Saved", .value = "Saved", .live = Live::polite},
                   Node{.id = 7, .role = Role::menu_bar, .label = "Menu"},
                   Node{.id = 8, .role = Role::check_menu_item, .label = "Sidebar", .toggled = true},
                   Node{.id = 9, .role = Role::disclosure, .label = "Advanced", .expanded = false},
                   Node{.id = 10, .role = Role::alert, .label = "Exposure must be positive"}};
  sh.accessibility().publish(id, root);
  auto* top = w->accessibleRoot();
  ASSERT_EQ(top->childCount(), 9);
  auto* c = top->child(0);
  auto* f = top->child(1);
  // The caption and the field name each other.
  const auto by = f->relations(QAccessible::Label);
  ASSERT_EQ(by.size(), 1);
  EXPECT_EQ(by[0].first, c);
  const auto names = c->relations(QAccessible::Labelled);
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(names[0].first, f);
  EXPECT_TRUE(top->child(2)->relations().isEmpty());

  const std::vector<std::pair<int, QAccessible::Role>> roles{
      {2, QAccessible::AlertMessage}, {3, QAccessible::Heading}, {4, QAccessible::StatusBar},
      {5, QAccessible::MenuBar},      {6, QAccessible::MenuItem}, {7, QAccessible::Button},
      {8, QAccessible::AlertMessage}};
  for (auto [i, role] : roles) EXPECT_EQ(top->child(i)->role(), role) << i;
  EXPECT_TRUE(top->child(2)->state().modal);
  EXPECT_FALSE(top->child(8)->state().modal);
  EXPECT_TRUE(top->child(6)->state().checkable);
  EXPECT_TRUE(top->child(6)->state().checked);
  EXPECT_TRUE(top->child(7)->state().expandable);
  EXPECT_TRUE(top->child(7)->state().collapsed);
  EXPECT_EQ(top->child(4)->text(QAccessible::Value), "Saved");
  sh.close_window(id);
}

// "ab😀é של": seven characters, nine UTF-16 units (the emoji is a surrogate
// pair, é an e with a combining accent), in a left-to-right run and a
// right-to-left run.
Node mixed_field(bool enabled) {
  Node field{.id = 3, .role = Role::text_input, .label = "Name", .value = "ab\U0001F600e\u0301 \u05E9\u05DC",
             .disabled = !enabled, .bounds = {5, 45, 200, 30}};
  Node ltr{.id = 10, .role = Role::text_run, .value = "ab\U0001F600e\u0301 ", .bounds = {10, 50, 44, 20}};
  ltr.text_run = TextRunGeometry{{1, 1, 4, 3, 1}, {0, 8, 16, 32, 40}, {8, 8, 16, 8, 4}, false};
  Node rtl{.id = 11, .role = Role::text_run, .value = "\u05E9\u05DC", .bounds = {54, 50, 18, 20}};
  rtl.text_run = TextRunGeometry{{2, 2}, {0, 9}, {9, 9}, true};
  field.children = {ltr, rtl};
  field.text_selection = TextSelection{{10, 2}, {11, 1}};
  if (enabled)
    field.actions = {Action::focus, Action::set_value, Action::replace_selected_text, Action::set_text_selection};
  return field;
}

TEST(QtAccessibility, FieldsCountInUtf16AndEditThroughTheirRuns) {
  auto& sh = shell();
  Recorder rec;
  Attached attached(sh, rec);
  auto id = sh.open_window({.title = "Fields", .size = {300, 200}});
  auto* w = static_cast<QWindow*>(sh.native_window(id));
  Node root{.id = 1, .role = Role::window, .label = "Fields"};
  Node off = mixed_field(false);
  off.id = 20;
  off.children[0].id = 21;
  off.children[1].id = 22;
  off.text_selection.reset();
  root.children = {mixed_field(true), off};
  sh.accessibility().publish(id, root);
  auto* f = w->accessibleRoot()->child(0);
  auto* text = f->textInterface();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(f->editableTextInterface(), nullptr);
  EXPECT_EQ(f->childCount(), 0);  // the runs are its text, not children
  EXPECT_EQ(text->characterCount(), 9);
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 2);  // after "ab"
  EXPECT_EQ(end, 8);    // after ש
  EXPECT_EQ(text->cursorPosition(), 8);

  // Character boxes and hit tests come from the runs' geometry.
  const QPoint origin = w->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(text->characterRect(2), QRect(origin + QPoint(26, 50), QSize(16, 20)));  // 😀
  EXPECT_EQ(text->characterRect(3), text->characterRect(2));                          // its second half
  EXPECT_EQ(text->characterRect(7), QRect(origin + QPoint(63, 50), QSize(9, 20)));   // ש, drawn rightmost
  EXPECT_EQ(text->offsetAtPoint(origin + QPoint(65, 55)), 7);
  EXPECT_EQ(text->offsetAtPoint(origin + QPoint(58, 55)), 8);  // ל
  EXPECT_EQ(text->offsetAtPoint(origin + QPoint(150, 55)), -1);

  // Carets and edits go back as positions inside the runs.
  text->setCursorPosition(3);  // inside the surrogate pair: before the emoji
  text->setCursorPosition(8);
  f->editableTextInterface()->insertText(4, "X");
  f->editableTextInterface()->replaceText(0, 9, "new");
  const auto requests = rec.all<Request>();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].selection, (TextSelection{{10, 2}, {10, 2}}));
  EXPECT_EQ(requests[1].selection, (TextSelection{{11, 1}, {11, 1}}));
  EXPECT_EQ(requests[2].selection, (TextSelection{{10, 3}, {10, 3}}));
  EXPECT_EQ(requests[3], (Request{3, Action::replace_selected_text, "X"}));
  EXPECT_EQ(requests[4], (Request{3, Action::set_value, "new"}));

  // A disabled field is read, not offered for focus or editing.
  auto* d = w->accessibleRoot()->child(1);
  EXPECT_TRUE(d->state().disabled);
  EXPECT_FALSE(d->state().focusable);
  EXPECT_FALSE(d->state().editable);
  EXPECT_TRUE(d->state().readOnly);
  EXPECT_EQ(d->editableTextInterface(), nullptr);
  EXPECT_TRUE(d->actionInterface()->actionNames().isEmpty());
  ASSERT_NE(d->textInterface(), nullptr);
  EXPECT_EQ(d->textInterface()->text(0, 2), "ab");
  sh.close_window(id);
}

}  // namespace
}  // namespace rudivedava::gui::platform::qt
