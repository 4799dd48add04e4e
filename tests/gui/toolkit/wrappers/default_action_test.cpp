/*
 * Checks which of two parties answers Enter, the sheet's default message or a widget inside it.
 * Each case sets flags on a hand-built sheet, then passes update a walk that reports its widgets
 * and a content callback that plays their own key handling. The published messages show who
 * answered.
 */
#include "gui/toolkit/wrappers/default_action.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::wrappers::default_action {
namespace {

using namespace platform;
using Msg = std::string;

struct Field final : Focusable {
  bool focused = false;
  bool is_focused() const override { return focused; }
  void focus() override { focused = true; }
  void unfocus() override { focused = false; }
};

// A sheet with a button, a text field, a drop-down and an input method.
struct Sheet {
  Field button, field;
  PopupOpen popup;
  Composing composing;
  std::optional<Msg> field_submit;  // what Enter in the text field publishes
  // Counts calls even for captured events, so zero proves the content was never asked.
  int content_saw = 0;
  // The lambda holds a pointer to this sheet and reports its live members, so the sheet must
  // outlive it; flags set after the call still count.
  Walk walk() {
    return [this](Operation& op) {
      op.focusable(1, {}, button);
      op.text_input(2, {});
      op.focusable(2, {}, field);
      op.custom(2, {}, &composing);
      op.custom(3, {}, &popup);
    };
  }
  ContentUpdate<Msg> content() {
    return [this](const WindowEvent&, bool captured) {
      ++content_saw;
      Outcome<Msg> out;
      out.captured = captured;
      if (captured) return out;
      // The comma keeps both steps under the if. These checks are not exclusive: a focused button
      // with an open popup would publish two messages.
      if (button.focused) out.published.push_back("button"), out.capture();
      if (field.focused && field_submit) out.published.push_back(*field_submit), out.capture();
      if (popup.open) out.published.push_back("menu choice"), out.capture();
      // Captures without publishing, so Enter during a composition yields an empty list.
      if (composing.composing) out.capture();
      return out;
    };
  }
};

KeyPress enter(Modifiers m = {}, bool repeat = false) { return {NamedKey::enter, PhysicalKey::unidentified, m, "", repeat}; }

TEST(DefaultAction, EnterPublishesTheDefaultUnlessSomethingInsideNeedsIt) {
  DefaultAction<Msg> d{"save", false};
  {
    Sheet s;
    s.button.focused = true;  // the default action sees Enter first
    auto out = update(d, enter(), s.walk(), s.content());
    EXPECT_EQ(out.published, std::vector<Msg>{"save"});
    EXPECT_EQ(s.content_saw, 0);
  }
  {
    Sheet s;
    s.field.focused = true;
    s.field_submit = "submit";
    EXPECT_EQ(update(d, enter(), s.walk(), s.content()).published, std::vector<Msg>{"submit"});
  }
  {
    Sheet s;
    s.field.focused = true;  // a field without its own submit
    // With field_submit empty the content would neither publish nor capture.
    EXPECT_EQ(update(d, enter(), s.walk(), s.content()).published, std::vector<Msg>{"save"});
  }
  {
    Sheet s;
    s.field.focused = true;
    s.composing.composing = true;
    EXPECT_TRUE(update(d, enter(), s.walk(), s.content()).published.empty());
  }
  {
    Sheet s;
    s.popup.open = true;
    EXPECT_EQ(update(d, enter(), s.walk(), s.content()).published, std::vector<Msg>{"menu choice"});
  }
}

TEST(DefaultAction, ModifiersRepeatsContentFirstAndNoAction) {
  DefaultAction<Msg> d{"save", false};
  Sheet s;
  // Nothing in the sheet is focused or open, so an empty result means the modifier held the
  // default back.
  EXPECT_TRUE(update(d, enter({.shift = true}), s.walk(), s.content()).published.empty());
  EXPECT_TRUE(update(d, enter({.logo = true}), s.walk(), s.content()).published.empty());
  auto held = update(d, enter({}, true), s.walk(), s.content());
  // A held key is swallowed, not passed on, and saves nothing a second time.
  EXPECT_TRUE(held.captured);
  EXPECT_TRUE(held.published.empty());
  // With true the content goes first, and the default follows if Enter stays uncaptured.
  DefaultAction<Msg> first{"save", true};
  s.button.focused = true;
  EXPECT_EQ(update(first, enter(), s.walk(), s.content()).published, std::vector<Msg>{"button"});
  s.button.focused = false;
  EXPECT_EQ(update(first, enter(), s.walk(), s.content()).published, std::vector<Msg>{"save"});
  DefaultAction<Msg> none{std::nullopt, false};
  s.button.focused = true;
  EXPECT_EQ(update(none, enter(), s.walk(), s.content()).published, std::vector<Msg>{"button"});
}

}  // namespace
}  // namespace rudivedava::gui::wrappers::default_action
