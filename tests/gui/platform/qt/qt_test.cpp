// The Qt platform on the offscreen platform: shaping with the bundled fonts,
// real windows with injected keys and mouse, drawing compared with golden
// images, and the accessibility tree as Qt's bridge reads it.
#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "golden.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/renderer.hpp"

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

  // Graphemes: e + combining acute is one, a family emoji is one.
  auto marks = s.shape("e\xCC\x81x", f);
  EXPECT_EQ(grapheme_count(marks), 2u);
  auto family = s.shape("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", f);
  EXPECT_EQ(grapheme_count(family), 1u);

  auto rtl = s.shape("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12", f);
  EXPECT_TRUE(rtl.right_to_left);
  auto mono = s.shape("0123456789", {FontFamily::monospace, 12});
  EXPECT_NEAR(mono.width, 10 * mono.runs[0].glyphs[0].advance, 0.01);
  // Invalid bytes are shown as replacement characters, never read past.
  auto bad = s.shape(std::string("a\xFF", 2), f);
  EXPECT_EQ(bad.text, "a\xEF\xBF\xBD");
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

TEST(QtShell, KeysMouseAndFocusArriveAsPlatformEvents) {
  auto& sh = shell();
  Recorder rec;
  sh.attach(rec);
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
    sh.attach(rec);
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
  sh.attach(rec);
  auto id = sh.open_window({.title = "Camera", .size = {300, 200}});
  auto* w = static_cast<QWindow*>(sh.native_window(id));
  Node root{.id = 1, .role = Role::window, .label = "Camera"};
  Node button{.id = 2, .role = Role::button, .label = "Capture & save", .actions = {Action::click, Action::focus},
              .bounds = {10, 10, 100, 30}};
  Node field{.id = 3, .role = Role::text_input, .label = "Address", .value = "10.0.0.2",
             .text_selection = TextSelection{{3, 2}, {3, 5}}, .actions = {Action::focus, Action::set_value}};
  root.children = {button, field};
  sh.accessibility().publish(id, root);

  auto* top = w->accessibleRoot();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->role(), QAccessible::Window);
  EXPECT_EQ(top->text(QAccessible::Name), "Camera");
  ASSERT_EQ(top->childCount(), 2);
  auto* b = top->child(0);
  EXPECT_EQ(b->role(), QAccessible::Button);
  EXPECT_EQ(b->text(QAccessible::Name), "Capture & save");
  EXPECT_EQ(b->parent(), top);
  b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  auto* f = top->child(1);
  EXPECT_EQ(f->role(), QAccessible::EditableText);
  ASSERT_NE(f->textInterface(), nullptr);
  int s = 0, e = 0;
  f->textInterface()->selection(0, &s, &e);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(e, 5);
  f->textInterface()->setCursorPosition(4);
  f->setText(QAccessible::Value, "10.0.0.3");

  auto requests = rec.all<Request>();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], (Request{2, Action::click}));
  EXPECT_EQ(requests[1].action, Action::set_text_selection);
  EXPECT_EQ(requests[1].selection->focus.character, 4u);
  EXPECT_EQ(requests[2].text, "10.0.0.3");

  // A node that leaves the tree stops being reachable.
  root.children = {button};
  sh.accessibility().publish(id, root);
  EXPECT_EQ(top->childCount(), 1);
  sh.close_window(id);
}

}  // namespace
}  // namespace rudivedava::gui::platform::qt
