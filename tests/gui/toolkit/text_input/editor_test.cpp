#include "gui/toolkit/text_input/editor.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::text_input {
namespace {

using namespace platform;
using namespace std::chrono_literals;
using Msg = std::string;

// 13 px text with the fake shaper: 6.5 px per character, text from x = 5.
struct Rig {
  fake::Shaper shaper;
  fake::Clipboard clipboard;
  TextInput<Msg> input;
  EditorModel model;
  Instant now{};
  Rig(std::string value = "") {
    input.value = value;
    input.on_input = [](std::string t) { return "input:" + t; };
    input.on_submit = "submit";
    input.visual_geometry = false;
    model.set_value(value);
  }
  EditorContext ctx() { return {shaper, &clipboard, now, {0, 0, 200, 27}}; }
  Outcome<Msg> send(WindowEvent e) {
    auto out = update(input, model, e, ctx());
    // The view applies the published text, as a workbench view does.
    for (const auto& m : out.published)
      if (m.rfind("input:", 0) == 0) input.value = m.substr(6), model.set_value(input.value);
    return out;
  }
  Outcome<Msg> type(std::string text) { return send(KeyPress{text, PhysicalKey::unidentified, {}, text, false}); }
  Outcome<Msg> key(NamedKey k, Modifiers m = {}) { return send(KeyPress{k, PhysicalKey::unidentified, m, "", false}); }
  Outcome<Msg> ctrl(char c) {
    return send(KeyPress{std::string(1, c), PhysicalKey::unidentified, {.control = true}, "", false});
  }
  Outcome<Msg> click(float x, int times = 1) {
    Outcome<Msg> out;
    for (int i = 0; i < times; ++i) {
      out = send(ButtonPressed{MouseButton::left, x, 10, {}, 1});
      send(ButtonReleased{MouseButton::left, x, 10, {}});
      now += 50ms;
    }
    return out;
  }
};

TEST(Editor, TypingEditsPublishTheWholeTextAndKeepTheCaretAfterIt) {
  Rig r;
  r.click(20);
  EXPECT_EQ(r.type("a").published, std::vector<Msg>{"input:a"});
  r.type("b");
  r.key(NamedKey::arrow_left);
  r.type("X");
  EXPECT_EQ(r.input.value, "aXb");
  // A combined character is one grapheme: Backspace removes it whole.
  r.key(NamedKey::end);
  r.type("e\u0301");
  EXPECT_EQ(r.model.value.size(), 4u);
  r.key(NamedKey::backspace);
  EXPECT_EQ(r.input.value, "aXb");
  r.key(NamedKey::home);
  r.key(NamedKey::delete_);
  EXPECT_EQ(r.input.value, "Xb");
}

TEST(Editor, SelectionsExtendReplaceAndMoveByWords) {
  Rig r("camera one");
  r.click(5);  // before "c"
  for (int i = 0; i < 6; ++i) r.key(NamedKey::arrow_right, {.shift = true});
  EXPECT_EQ(r.model.selection_end(), 6u);
  r.type("lens");
  EXPECT_EQ(r.input.value, "lens one");
  r.key(NamedKey::backspace, {.control = true});  // the word before the caret
  EXPECT_EQ(r.input.value, " one");
  r.key(NamedKey::end);
  r.key(NamedKey::arrow_left, {.control = true});
  EXPECT_EQ(r.model.cursor.head, 1u);
}

TEST(Editor, ClipboardCopiesCutsAndPastesOnOneLineButNeverFromASecureField) {
  Rig r("secret");
  r.click(5);
  r.ctrl('a');
  r.ctrl('c');
  EXPECT_EQ(r.clipboard.contents, "secret");
  r.clipboard.contents = "two\nlines";
  r.ctrl('v');
  EXPECT_EQ(r.input.value, "two lines");

  Rig s("hunter2");
  s.input.secure = true;
  s.click(5);
  s.ctrl('a');
  s.ctrl('c');
  EXPECT_FALSE(s.clipboard.contents);
  EXPECT_TRUE(s.ctrl('x').published.empty());
  EXPECT_EQ(s.input.value, "hunter2");
}

TEST(Editor, EnterSubmitsEscapeGivesUpFocusOtherShortcutsPassOn) {
  Rig r("x");
  EXPECT_TRUE(r.key(NamedKey::enter).published.empty());  // not focused
  r.click(5);
  EXPECT_EQ(r.key(NamedKey::enter).published, std::vector<Msg>{"submit"});
  EXPECT_FALSE(r.ctrl('s').captured);
  EXPECT_TRUE(r.key(NamedKey::escape).captured);
  EXPECT_FALSE(r.model.focused());
}

TEST(Editor, ClicksPlaceTheCaretSelectAWordThenEverything) {
  Rig r("alpha beta");
  r.click(5 + 6.5f * 2 + 1);
  EXPECT_EQ(r.model.cursor.head, 2u);
  r.click(5 + 6.5f * 7 + 1, 2);  // inside "beta"
  EXPECT_EQ(r.model.selection_start(), 6u);
  EXPECT_EQ(r.model.selection_end(), 10u);
  r.click(5 + 6.5f * 7 + 1, 3);
  EXPECT_EQ(r.model.selection_end() - r.model.selection_start(), 10u);
  r.send(ButtonPressed{MouseButton::left, 500, 10, {}, 1});  // outside
  EXPECT_FALSE(r.model.focused());
}

TEST(Editor, CompositionShowsUntilCommittedAndDisabledInputsIgnoreEverything) {
  Rig r;
  r.click(5);
  EXPECT_TRUE(r.send(Preedit{"ni", 2}).published.empty());
  EXPECT_TRUE(r.model.cursor.has_preedit);
  EXPECT_EQ(r.send(Commit{"你"}).published, std::vector<Msg>{"input:你"});
  EXPECT_FALSE(r.model.cursor.has_preedit);

  r.input.on_input = nullptr;
  EXPECT_TRUE(r.type("z").published.empty());
  EXPECT_FALSE(r.model.focused());
}

TEST(Editor, CaretBlinksFromTheLastFocusOrKeyAndHidesInAnUnfocusedWindow) {
  Rig r("ab");
  r.click(5);
  EXPECT_TRUE(caret_visible(r.model));
  r.now += 600ms;
  r.send(PointerMoved{1, 1});
  EXPECT_FALSE(caret_visible(r.model));
  r.key(NamedKey::arrow_left);
  EXPECT_TRUE(caret_visible(r.model));
  r.send(FocusLost{});
  EXPECT_FALSE(caret_visible(r.model));
}

TEST(Editor, LongTextScrollsToKeepTheCaretInView) {
  Rig r;
  r.click(5);
  for (int i = 0; i < 60; ++i) r.type("w");
  EXPECT_GT(r.model.scroll, 0.0f);
  const auto l = layout_line(r.model, "", false, Alignment::left, r.input.font_spec(), 5, false, r.ctx());
  const float caret = l.origin_x + l.line.width;
  EXPECT_LE(caret, l.area.right());
  r.key(NamedKey::home);
  EXPECT_EQ(r.model.scroll, 0.0f);
}

// "abc" and three Hebrew letters at 20 px with the fake shaper: 10 px per
// letter, the Hebrew drawn from x 60 leftwards; the text starts at x 5.
struct Mixed : Rig {
  Mixed() : Rig("abc\u05D0\u05D1\u05D2") {
    input.visual_geometry = true;
    input.text_size = 20;
  }
  EditorContext ctx() { return {shaper, &clipboard, now, {0, 0, 300, 36}}; }
  Outcome<Msg> send(WindowEvent e) {
    auto out = update(input, model, e, ctx());
    for (const auto& m : out.published)
      if (m.rfind("input:", 0) == 0) input.value = m.substr(6), model.set_value(input.value);
    return out;
  }
  Outcome<Msg> key(NamedKey k, Modifiers m = {}) { return send(KeyPress{k, PhysicalKey::unidentified, m, "", false}); }
  void click(float x, Modifiers m = {}) {
    send(ButtonPressed{MouseButton::left, 5 + x, 10, m, 1});
    send(ButtonReleased{MouseButton::left, 5 + x, 10, {}});
    now += 1s;  // never a double click
  }
  EditorLayout layout() {
    return layout_line(model, "", false, Alignment::left, input.font_spec(), 5, true, ctx());
  }
  float caret() { return caret_offset(model, layout()); }
};

TEST(EditorVisualCaret, ArrowsWalkTheScreenAndRememberTheSide) {
  Mixed r;
  r.click(27);  // the right half of c: boundary 3, drawn after c
  EXPECT_EQ(r.model.cursor.head, 3u);
  EXPECT_EQ(r.caret(), 30);
  std::vector<std::pair<std::size_t, float>> walked;
  for (int i = 0; i < 3; ++i) {
    r.key(NamedKey::arrow_right);
    walked.emplace_back(r.model.cursor.head, r.caret());
  }
  EXPECT_EQ(walked, (std::vector<std::pair<std::size_t, float>>{{5, 40}, {4, 50}, {6, 60}}));
  auto stay = r.key(NamedKey::arrow_right);  // the rightmost place: nothing moves, nothing redraws
  EXPECT_TRUE(stay.captured);
  EXPECT_FALSE(stay.redraw);
  EXPECT_EQ(r.model.cursor.head, 6u);
  std::vector<std::size_t> back;
  for (int i = 0; i < 6; ++i) {
    r.key(NamedKey::arrow_left);
    back.push_back(r.model.cursor.head);
  }
  EXPECT_EQ(back, (std::vector<std::size_t>{4, 5, 3, 2, 1, 0}));

  // The right half of the first Hebrew letter: boundary 3 again, but drawn
  // at the Hebrew word's right edge, and the caret stays there.
  r.click(57);
  EXPECT_EQ(r.model.cursor.head, 3u);
  EXPECT_EQ(r.caret(), 60);
  // Shift-Left selects the first two Hebrew letters on screen; the fixed end
  // keeps the side the click gave it.
  r.key(NamedKey::arrow_left, {.shift = true});
  r.key(NamedKey::arrow_left, {.shift = true});
  EXPECT_EQ(r.model.cursor.anchor, 3u);
  EXPECT_EQ(r.model.cursor.head, 5u);
  ASSERT_TRUE(r.model.memory);
  EXPECT_TRUE(r.model.memory->anchor.secondary);
  // Right collapses to the selection's right edge on screen (boundary 3 at
  // 60), not to its logical end (boundary 5).
  r.key(NamedKey::arrow_right);
  EXPECT_EQ(r.model.cursor.head, 3u);
  EXPECT_EQ(r.model.cursor.anchor, 3u);
  EXPECT_EQ(r.caret(), 60);

  // Typing makes the memory stop counting: the caret is the line's own again.
  r.send(KeyPress{std::string("x"), PhysicalKey::unidentified, {}, "x", false});
  EXPECT_EQ(counting_memory(r.model, r.layout()), nullptr);
}

TEST(EditorVisualCaret, MaskedFieldsAndModifiedArrowsMoveLogically) {
  Mixed r;
  r.input.secure = true;
  r.click(27);
  EXPECT_FALSE(r.model.memory);  // a press in a masked field keeps no screen side
  r.key(NamedKey::arrow_right);
  EXPECT_EQ(r.model.cursor.head, 4u);
  EXPECT_FALSE(r.model.memory);
  r.key(NamedKey::arrow_right, {.control = true});  // a secret's words are not shown: to the end
  EXPECT_EQ(r.model.cursor.head, 6u);
  r.input.secure = false;
  r.click(27);
  r.key(NamedKey::arrow_right, {.control = true});  // by words, logically
  EXPECT_FALSE(r.model.memory);
}

// The text scrolls just far enough to keep the caret and 5 px after it in
// view, and not at all while the field has no focus.
TEST(EditorVisualCaret, TheScrollFollowsTheCaret) {
  Mixed r;
  r.click(0);
  for (int i = 0; i < 40; ++i) r.send(KeyPress{std::string("w"), PhysicalKey::unidentified, {}, "w", false});
  auto l = r.layout();
  EXPECT_FLOAT_EQ(l.origin_x + r.caret(), l.area.right() - 5);
  r.key(NamedKey::home);
  EXPECT_EQ(r.layout().origin_x, 5);
  r.model.unfocus();
  r.model.caret(46);
  EXPECT_EQ(r.layout().origin_x, 5);
}

}  // namespace
}  // namespace rudivedava::gui::text_input
