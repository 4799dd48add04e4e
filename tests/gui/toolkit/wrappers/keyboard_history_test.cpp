#include "gui/toolkit/wrappers/keyboard_history.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::keyboard_history {
namespace {

using namespace platform;
using Msg = std::string;

struct Control final : Focusable {
  bool focused = false;
  bool is_focused() const override { return focused; }
  void focus() override { focused = true; }
  void unfocus() override { focused = false; }
};

// A window with a button, a text field and a drop-down; the field records the
// key presses it receives, the button gives up focus on Escape.
struct Window {
  Control button, field;
  FocusRecord button_focus{10, false, true};
  PopupOpen popup;
  std::vector<std::string> field_keys;
  Walk walk() {
    return [this](Operation& op) {
      op.custom(10, {}, &button_focus);
      op.focusable(10, {}, button);
      op.text_input(20, {});
      op.focusable(20, {}, field);
      op.custom(30, {}, &popup);
    };
  }
  ContentUpdate<Msg> content() {
    return [this](const WindowEvent& e, bool captured) {
      Outcome<Msg> out;
      out.captured = captured;
      const auto* press = std::get_if<KeyPress>(&e);
      if (!press || captured) return out;
      const bool escape = press->key == LogicalKey{NamedKey::escape};
      if (popup.open && escape) {
        popup.open = false;
        out.capture();
      } else if (field.focused) {
        std::string k = std::holds_alternative<std::string>(press->key) ? std::get<std::string>(press->key) : "named";
        if (press->modifiers.control) k = "ctrl+" + k;
        field_keys.push_back(k);
        if (k == "ctrl+v") out.published.push_back("pasted");
        out.capture();
      } else if (button.focused && escape) {
        button.focused = false;
        out.capture();
      }
      return out;
    };
  }
};

KeyPress key(LogicalKey k, Modifiers m = {}, PhysicalKey p = PhysicalKey::unidentified) { return {k, p, m, "", false}; }
const WindowEvent redraw = RedrawRequested{};

TEST(KeyboardHistory, ShortcutsNeverReachTheWidgetsUnlessKeysPass) {
  KeyboardHistory<Msg> k;
  KeyboardHistoryState st;
  Window w;
  w.field.focused = true;
  auto out = update(k, st, key(std::string("s"), {.control = true}, PhysicalKey::key_s), w.walk(), w.content());
  EXPECT_TRUE(out.captured);
  EXPECT_TRUE(w.field_keys.empty());
  // Bare letters, Space, Escape go to the field; F1 is a shortcut.
  for (auto lk : {LogicalKey{std::string("f")}, LogicalKey{std::string("h")}, LogicalKey{NamedKey::space}})
    update(k, st, key(lk), w.walk(), w.content());
  EXPECT_EQ(w.field_keys, (std::vector<std::string>{"f", "h", "named"}));
  EXPECT_TRUE(update(k, st, key(NamedKey::f1), w.walk(), w.content()).captured);
  EXPECT_EQ(w.field_keys.size(), 3u);
  k.pass_keys = true;
  update(k, st, key(std::string("s"), {.control = true}, PhysicalKey::key_s), w.walk(), w.content());
  EXPECT_EQ(w.field_keys.back(), "ctrl+s");
}

TEST(KeyboardHistory, EscapeClosesAMenuFirstThenPublishesTheEscapeMessage) {
  KeyboardHistory<Msg> k;
  k.on_escape = [](bool taken) { return taken ? "escape taken" : "escape"; };
  KeyboardHistoryState st;
  Window w;
  w.popup.open = true;
  EXPECT_TRUE(update(k, st, key(NamedKey::escape), w.walk(), w.content()).published.empty());
  EXPECT_FALSE(w.popup.open);
  EXPECT_EQ(update(k, st, key(NamedKey::escape), w.walk(), w.content()).published, std::vector<Msg>{"escape"});
  w.button.focused = true;
  EXPECT_EQ(update(k, st, key(NamedKey::escape), w.walk(), w.content()).published,
            std::vector<Msg>{"escape taken"});
  EXPECT_TRUE(update(k, st, key(NamedKey::escape, {.shift = true}), w.walk(), w.content()).published.empty());
}

TEST(KeyboardHistory, AnEditRequestIsReplayedOncePerSerial) {
  KeyboardHistory<Msg> k;
  k.edit_command = EditCommand::paste;
  k.edit_serial = 4;
  KeyboardHistoryState st;
  Window w;
  w.field.focused = true;
  EXPECT_EQ(update(k, st, redraw, w.walk(), w.content()).published, std::vector<Msg>{"pasted"});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(update(k, st, redraw, w.walk(), w.content()).published.empty());
  EXPECT_EQ(w.field_keys, std::vector<std::string>{"ctrl+v"});
  k.edit_serial = 5;
  update(k, st, redraw, w.walk(), w.content());
  EXPECT_EQ(w.field_keys.size(), 2u);
}

TEST(KeyboardHistory, FocusReturnsToAReenabledControlUnlessTheUserActedFirst) {
  KeyboardHistory<Msg> k;
  {
    KeyboardHistoryState st;  // each window's own, as its tree holds it
    Window w;
    w.button_focus = {10, true, false};  // disabled while focused
    update(k, st, redraw, w.walk(), w.content());
    EXPECT_FALSE(w.button.focused);  // still disabled: it waits
    EXPECT_TRUE(w.button_focus.return_focus);
    w.button_focus.enabled = true;
    EXPECT_TRUE(update(k, st, redraw, w.walk(), w.content()).redraw);
    EXPECT_TRUE(w.button.focused);
    EXPECT_FALSE(w.button_focus.return_focus);
  }
  {
    KeyboardHistoryState st;
    Window w;
    w.button_focus = {10, true, false};
    update(k, st, ButtonPressed{}, w.walk(), w.content());  // a click cancels
    w.button_focus.enabled = true;
    update(k, st, redraw, w.walk(), w.content());
    EXPECT_FALSE(w.button.focused);
  }
  {
    KeyboardHistoryState st;
    Window w;
    w.button_focus = {10, true, true};
    w.field.focused = true;  // another widget has focus
    update(k, st, redraw, w.walk(), w.content());
    EXPECT_FALSE(w.button.focused);
    EXPECT_FALSE(w.button_focus.return_focus);
  }
}

// Mediators inside one another: every walk starts at the window's root, so
// the outer one's covers what the inner one holds and the inner walks
// nothing again for the same frame or press; one under an inert mediator
// (which no outer walk enters) walks for itself.
TEST(KeyboardHistory, AMediatorInsideAnotherLeavesTheWalksToIt) {
  KeyboardHistory<Msg> outer, middle, inner;
  middle.pass_keys = inner.pass_keys = true;
  KeyboardHistoryState outer_state, middle_state, inner_state;
  Window w;
  int walks = 0;
  const Walk walk = [&](Operation& op) {
    ++walks;
    w.walk()(op);
  };
  std::optional<bool> settled;
  const ContentUpdate<Msg> inside = [&](const WindowEvent& e, bool c) {
    return update(inner, inner_state, e, walk, w.content(), c, &settled);
  };
  const auto frame = [&] { return update(outer, outer_state, redraw, walk, inside, false, &settled); };

  w.button_focus = {10, true, false};  // disabled while focused
  frame();
  EXPECT_EQ(walks, 1);
  EXPECT_FALSE(w.button.focused);
  w.button_focus.enabled = true;
  walks = 0;
  EXPECT_TRUE(frame().redraw);  // the outer gave it back
  EXPECT_TRUE(w.button.focused);
  EXPECT_FALSE(w.button_focus.return_focus);
  EXPECT_EQ(walks, 3);  // its scan, the focus, the returns cancelled
  EXPECT_FALSE(settled);  // told for the event only

  KeyboardHistoryState fresh_outer, fresh_inner;  // nothing known yet: a press cancels once
  outer_state = fresh_outer;
  inner_state = fresh_inner;
  walks = 0;
  update(outer, outer_state, ButtonPressed{}, walk, inside, false, &settled);
  EXPECT_EQ(walks, 1);

  middle.inert = true;
  const ContentUpdate<Msg> under_inert = [&](const WindowEvent& e, bool c) {
    return update(middle, middle_state, e, walk, inside, c, &settled);
  };
  walks = 0;
  update(outer, outer_state, redraw, walk, under_inert, false, &settled);
  EXPECT_EQ(walks, 3);  // the outer's scan, the inert one closing menus, the inner's own scan
}

TEST(KeyboardHistory, EditorAndPopupAreReportedOnChangeAndAfterRefocus) {
  KeyboardHistory<Msg> k;
  k.on_editor_focus = [](bool b) { return b ? "editor" : "no editor"; };
  k.on_popup = [](bool b) { return b ? "popup" : "no popup"; };
  KeyboardHistoryState st;
  Window w;
  EXPECT_EQ(update(k, st, redraw, w.walk(), w.content()).published, (std::vector<Msg>{"no editor", "no popup"}));
  EXPECT_TRUE(update(k, st, redraw, w.walk(), w.content()).published.empty());
  w.field.focused = true;
  EXPECT_EQ(update(k, st, redraw, w.walk(), w.content()).published, std::vector<Msg>{"editor"});
  update(k, st, FocusGained{}, w.walk(), w.content());
  EXPECT_EQ(update(k, st, redraw, w.walk(), w.content()).published, (std::vector<Msg>{"editor", "no popup"}));
}

// The frame that hands the focus back, or plays an edit, reports where the
// focus is after it, not where it was when the frame began.
TEST(KeyboardHistory, EditorFocusIsReportedAsTheFrameLeavesIt) {
  KeyboardHistory<Msg> k;
  k.on_editor_focus = [](bool b) { return b ? "editor" : "no editor"; };
  {
    KeyboardHistoryState st;
    Window w;
    w.button_focus = {20, true, true};  // the field waits to take the focus back
    EXPECT_EQ(update(k, st, redraw, w.walk(), w.content()).published, std::vector<Msg>{"editor"});
    EXPECT_TRUE(w.field.focused);
  }
  {
    KeyboardHistoryState st;
    Window w;
    w.field.focused = true;
    EXPECT_EQ(update(k, st, redraw, w.walk(), w.content()).published, std::vector<Msg>{"editor"});
    // A replayed key that takes the focus away is seen in its own frame.
    k.edit_command = EditCommand::cut;
    k.edit_serial = 1;
    const ContentUpdate<Msg> drop = [&](const WindowEvent& e, bool captured) {
      if (std::holds_alternative<KeyPress>(e)) w.field.focused = false;
      return w.content()(e, captured);
    };
    EXPECT_EQ(update(k, st, redraw, w.walk(), drop).published, std::vector<Msg>{"no editor"});
  }
}

TEST(KeyboardHistory, InertContentSeesOnlyWindowEventsAndItsMenusClose) {
  KeyboardHistory<Msg> k;
  k.inert = true;
  KeyboardHistoryState st;
  Window w;
  w.field.focused = true;
  w.popup.open = true;
  int seen = 0;
  ContentUpdate<Msg> counting = [&](const WindowEvent& e, bool c) {
    ++seen;
    return w.content()(e, c);
  };
  update(k, st, key(std::string("a")), w.walk(), counting);
  update(k, st, ButtonPressed{}, w.walk(), counting);
  update(k, st, WheelScrolled{}, w.walk(), counting);
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(w.field_keys.empty());
  update(k, st, redraw, w.walk(), counting);
  EXPECT_FALSE(w.popup.open);
  update(k, st, FocusLost{}, w.walk(), counting);
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(operates(k));
  // The modifiers changing still reach it; other keys do not.
  w.field.focused = false;
  update(k, st, key(NamedKey::shift, {.shift = true}), w.walk(), counting);
  update(k, st, KeyRelease{NamedKey::control, PhysicalKey::unidentified, {}}, w.walk(), counting);
  EXPECT_EQ(seen, 4);
  update(k, st, key(NamedKey::tab, {.shift = true}), w.walk(), counting);
  update(k, st, KeyRelease{std::string("a"), PhysicalKey::key_a, {}}, w.walk(), counting);
  EXPECT_EQ(seen, 4);
}

// The frame's reading walks say what they found in one part of the tree,
// so kept content can hand it over again: joined where that part stands in
// the walk, the first target in tree order stays the first; a pair joins
// only findings of the same two kinds, or none of them; a walk derived from
// one that can say so, reading more, says nothing.
TEST(KeyboardHistory, FindingsOfPartOfAWalkJoinAsIfThatPartWereWalked) {
  struct Field final : Focusable {
    bool focused = false;
    bool is_focused() const override { return focused; }
    void focus() override {}
    void unfocus() override {}
  };
  FocusRecord first{3, true, true}, second{5, true, true};
  Field field;
  field.focused = true;

  focus_return::Scan walked;
  walked.custom(std::nullopt, {}, &first);
  std::any aside = walked.set_aside();
  walked.custom(std::nullopt, {}, &second);
  walked.focusable(std::nullopt, {}, field);
  const std::any part = walked.found_since(std::move(aside));
  EXPECT_EQ(walked.target, std::optional<WidgetId>(3));
  EXPECT_TRUE(walked.any_focused && walked.pending);

  focus_return::Scan handed;
  handed.custom(std::nullopt, {}, &first);
  ASSERT_TRUE(handed.join(part));
  EXPECT_EQ(handed.target, std::optional<WidgetId>(3)) << "found before the part: stays first";
  EXPECT_TRUE(handed.any_focused && handed.pending);
  focus_return::Scan alone;
  ASSERT_TRUE(alone.join(part));
  EXPECT_EQ(alone.target, std::optional<WidgetId>(5));

  EditorFocus probe;
  EXPECT_FALSE(probe.join(part)) << "another kind's findings";
  // A walk that reads more than the probe it derives from (the default
  // action's, which also looks for a composition) walks everywhere.
  struct ReadsMore final : EditorFocus {};
  ReadsMore more;
  std::any probe_aside = probe.set_aside();
  const std::any probed = probe.found_since(std::move(probe_aside));
  EXPECT_FALSE(more.set_aside().has_value());
  EXPECT_FALSE(more.join(probed));

  // A pair of the same two kinds joins both; one of other kinds neither.
  focus_return::Scan scan;
  EditorFocus editor;
  detail::Both both(scan, editor);
  std::any pair_aside = both.set_aside();
  both.custom(std::nullopt, {}, &second);
  both.text_input(std::nullopt, {});
  both.focusable(std::nullopt, {}, field);
  const std::any pair = both.found_since(std::move(pair_aside));
  focus_return::Scan scan2;
  EditorFocus editor2;
  detail::Both same(scan2, editor2);
  ASSERT_TRUE(same.join(pair));
  EXPECT_EQ(scan2.target, std::optional<WidgetId>(5));
  EXPECT_TRUE(editor2.editor_focused);
  focus_return::Scan scan3;
  EditorFocus editor3;
  detail::Both swapped(editor3, scan3);
  EXPECT_FALSE(swapped.join(pair));
  EXPECT_FALSE(scan3.target || scan3.pending || editor3.editor_focused) << "nothing joined of a refused pair";
}

}  // namespace
}  // namespace rudivedava::gui::keyboard_history
