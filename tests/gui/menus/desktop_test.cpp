// The in-window bar's controller: its events over a built model, what they
// open, highlight and choose, the Alt tap, type-ahead, shortcuts, the reset
// under a sheet and the drop-down's scroll.
#include "gui/menus/desktop/desktop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/menus/fixture.hpp"

namespace rudivedava::gui::menus::desktop {
namespace {

using testing::Fixture;

Command action(keys::Action a) { return {Command::Action, static_cast<std::uint8_t>(a)}; }

struct Bar {
  Fixture f;
  State state;
  Update last;
  std::optional<Command> operator()(std::uint32_t number, std::uint32_t index = 0) {
    last = update(state, Event{number, index}, f.window());
    return last.said.command;
  }
  std::optional<Command> key(std::uint32_t code, bool ctrl, bool shift = false, bool alt = false) {
    last = update(state, Event{shortcut, code, ctrl, false, alt, shift}, f.window());
    return last.said.command;
  }
  // The highlighted item's title, or "".
  std::string highlighted() {
    const auto menus = bar_menus(state, f.window());
    if (!state.highlight) return "";
    return menus[state.menu].items[*state.highlight]->title;
  }
};

TEST(DesktopMenu, AltTapActivatesFileAndASecondTapResets) {
  Bar bar;
  bar(alt_down);
  bar(alt_up);
  EXPECT_TRUE(bar.state.active);
  EXPECT_EQ(bar.state.menu, 0u);
  EXPECT_FALSE(bar.state.expanded);
  bar(alt_down);
  bar(alt_up);
  EXPECT_FALSE(bar.state.active);
  // Alt with another key between does nothing on release.
  bar(alt_down);
  bar(alt_with_key);
  bar(alt_up);
  EXPECT_FALSE(bar.state.active);
}

TEST(DesktopMenu, ArrowsMoveBetweenMenusAndItems) {
  Bar bar;
  // Up on a closed bar opens File on its last enabled item.
  bar(up);
  EXPECT_TRUE(bar.state.expanded);
  EXPECT_EQ(bar.highlighted(), "Quit");
  bar(down);  // wraps to the first
  EXPECT_EQ(bar.highlighted(), "Connect to Camera…");
  bar(down);  // "Enter Camera Address" is disabled with a camera connected
  EXPECT_EQ(bar.highlighted(), "Quick Command…");
  bar(end);
  EXPECT_EQ(bar.highlighted(), "Quit");
  bar(home);
  EXPECT_EQ(bar.highlighted(), "Connect to Camera…");
  bar(left);  // from File round to Help, still open
  EXPECT_EQ(bar.state.menu, 4u);
  EXPECT_TRUE(bar.state.expanded);
  EXPECT_EQ(bar.highlighted(), "Rudivedava Help");
  bar(right);
  EXPECT_EQ(bar.state.menu, 0u);
  // Escape closes the drop-down and keeps the title; again, the bar goes.
  bar(escape);
  EXPECT_TRUE(bar.state.active);
  EXPECT_FALSE(bar.state.expanded);
  bar(right);  // closed: moves the title only
  EXPECT_EQ(bar.state.menu, 1u);
  EXPECT_FALSE(bar.state.expanded);
  bar(escape);
  EXPECT_FALSE(bar.state.active);
}

TEST(DesktopMenu, ConfirmChoosesTheHighlightedItem) {
  Bar bar;
  bar(toggle_bar);  // F10's title focus; confirm opens it
  EXPECT_FALSE(bar(confirm));
  EXPECT_TRUE(bar.state.expanded);
  while (bar.highlighted() != "Capture and Save") bar(down);
  EXPECT_EQ(bar(confirm), action(keys::Action::capture_and_save));
  EXPECT_TRUE(bar.state.activated);
  EXPECT_FALSE(bar.state.active);
  bar(clear_activated);
  EXPECT_FALSE(bar.state.activated);
}

TEST(DesktopMenu, PointerOnTitlesAndItems) {
  Bar bar;
  bar(press_title, 2);
  EXPECT_EQ(bar.state.menu, 2u);
  EXPECT_TRUE(bar.state.expanded);
  bar(enter_title, 3);
  EXPECT_EQ(bar.state.menu, 3u);
  bar(hover_item, 3);  // a separator clears the highlight
  EXPECT_EQ(bar.highlighted(), "");
  bar(hover_item, 0);
  EXPECT_EQ(bar.highlighted(), "Start Stream");
  EXPECT_FALSE(bar(release_item, 7));  // "Start All Streams": disabled with one camera
  EXPECT_TRUE(bar.state.active);
  EXPECT_EQ(bar(release_item, 14), (Command{Command::DisconnectCamera, 0}));
  EXPECT_FALSE(bar.state.active);
  bar(press_title, 9);  // past the menus
  EXPECT_FALSE(bar.state.active);
  bar(press_title, 0);
  bar(press_title, 0);  // the open menu's title again closes it
  EXPECT_FALSE(bar.state.active);
}

TEST(DesktopMenu, MnemonicsAndTypeAhead) {
  Bar bar;
  bar(mnemonic, 'e');
  EXPECT_EQ(bar.state.menu, 1u);
  EXPECT_TRUE(bar.state.expanded);
  // Without a focused field only "Copy Session Command" starts with c: chosen.
  EXPECT_EQ(bar(type_ahead, 'c'), action(keys::Action::copy_session_command));

  // With a focused field Cut, Copy and Copy Session Command take turns,
  // from Cut, where the menu opens.
  bar.f.w.text_focus = true;
  bar(mnemonic, 'E');
  EXPECT_EQ(bar.highlighted(), "Cut");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    bar(type_ahead, 'c');
    seen.push_back(bar.highlighted());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Copy", "Copy Session Command", "Cut", "Copy"}));
  bar(type_ahead, 'q');  // no match: nothing
  EXPECT_EQ(bar.highlighted(), "Copy");
}

TEST(DesktopMenu, EditCommandsKeepTheFocusFromBeforeTheBarOpened) {
  Bar bar;
  bar.f.w.text_focus = true;
  bar(mnemonic, 'e');
  // The bar took the keyboard: the field no longer reports the focus.
  bar.f.w.text_focus = false;
  EXPECT_EQ(bar.highlighted(), "Cut");
  while (bar.highlighted() != "Paste") bar(down);
  EXPECT_EQ(bar(confirm), (Command{Command::Edit, 2}));
}

TEST(DesktopMenu, ShortcutsPickTheFirstEnabledItemAndReset) {
  Bar bar;
  EXPECT_EQ(bar.key('s', true), action(keys::Action::capture_and_save));
  EXPECT_EQ(bar.key('S', true, true), action(keys::Action::capture_all));
  // Shift is not compared for "=": Ctrl+Shift+= is Zoom In.
  bar.f.w.picture = true;
  EXPECT_EQ(bar.key('=', true, true), action(keys::Action::zoom_in));
  EXPECT_EQ(bar.key(keys::code::F11, false), action(keys::Action::full_screen));
  // Capture and Save disabled: nothing, and the open menu closes.
  bar.f.awaited.push_back({.kind = OperationKind::capture});
  bar(mnemonic, 'f');
  EXPECT_FALSE(bar.key('s', true));
  EXPECT_FALSE(bar.state.active);
}

TEST(DesktopMenu, ASheetResetsTheBar) {
  Bar bar;
  bar(mnemonic, 'v');
  ASSERT_TRUE(bar.state.active);
  bar.f.w.sign_in = true;
  EXPECT_FALSE(bar(down));
  EXPECT_FALSE(bar.state.active);
  bar.f.w.sign_in = false;
  bar(mnemonic, 'v');
  update(bar.state, Reset{}, bar.f.window());
  EXPECT_FALSE(bar.state.active);
}

TEST(DesktopMenu, MovingTheHighlightScrollsTheDropDown) {
  Bar bar;
  bar(mnemonic, 'v');
  EXPECT_TRUE(bar.last.task.empty());  // opening alone does not scroll
  bar(down);
  EXPECT_FALSE(bar.last.task.empty());
  bar(escape);
  EXPECT_TRUE(bar.last.task.empty());
}

}  // namespace
}  // namespace rudivedava::gui::menus::desktop

namespace rudivedava::gui::menus::desktop {
namespace {

using platform::KeyPress;
using platform::KeyRelease;
using platform::LogicalKey;
using platform::Modifiers;
using platform::NamedKey;

KeyPress press(LogicalKey key, Modifiers m = {}) { return {std::move(key), platform::PhysicalKey::unidentified, m, "", false}; }

TEST(DesktopMenuKeys, WhatEachKeyMeansToTheBar) {
  State closed;
  State titled;  // F10's or Alt's title focus
  titled.active = true;
  State open = titled;
  open.expanded = true;
  State armed;
  armed.alt_armed = true;
  struct Case {
    const char* name;
    const State& state;
    KeyPress key;
    std::optional<std::uint32_t> event;
    std::uint32_t index;
    bool take;
  };
  const Case cases[] = {
      {"F10 opens File", closed, press(NamedKey::f10), press_title, 0, true},
      {"F10 again closes", open, press(NamedKey::f10), close, 0, true},
      {"Alt alone arms", closed, press(NamedKey::alt, {.alt = true}), alt_down, 0, false},
      {"Alt+F opens File", closed, press(std::string("f"), {.alt = true}), mnemonic, 'f', true},
      {"Alt+Shift+E opens Edit", closed, press(std::string("E"), {.shift = true, .alt = true}), mnemonic, 'e', true},
      {"Alt+F4 is not the bar's", armed, press(NamedKey::f4, {.alt = true}), alt_with_key, 0, false},
      {"Alt with Ctrl held begins a shortcut", closed, press(NamedKey::alt, {.control = true, .alt = true}),
       alt_with_key, 0, false},
      {"Ctrl after Alt begins a shortcut", armed, press(NamedKey::control, {.control = true, .alt = true}),
       alt_with_key, 0, false},
      {"Shift after Alt makes no tap", armed, press(NamedKey::shift, {.shift = true, .alt = true}), alt_with_key, 0,
       false},
      {"Ctrl+Alt+S is the window's", closed, press(std::string("s"), {.control = true, .alt = true}), alt_with_key,
       0, false},
      {"a letter on a closed bar is typed", closed, press(std::string("v")), std::nullopt, 0, false},
      {"Down with the bar closed is the window's", closed, press(NamedKey::arrow_down), std::nullopt, 0, false},
      {"a letter on the titles opens its menu", titled, press(std::string("v")), mnemonic, 'v', true},
      {"a letter in an open menu types ahead", open, press(std::string("c")), type_ahead, 'c', true},
      {"Up", open, press(NamedKey::arrow_up), up, 0, true},
      {"Down", open, press(NamedKey::arrow_down), down, 0, true},
      {"Left", open, press(NamedKey::arrow_left), left, 0, true},
      {"Right", titled, press(NamedKey::arrow_right), right, 0, true},
      {"Home", open, press(NamedKey::home), home, 0, true},
      {"End", open, press(NamedKey::end), end, 0, true},
      {"Escape", open, press(NamedKey::escape), escape, 0, true},
      {"Enter", open, press(NamedKey::enter), confirm, 0, true},
      {"Space", open, press(NamedKey::space), confirm, 0, true},
      {"Ctrl+S closes and goes on to the window's keys", open, press(std::string("s"), {.control = true}), close, 0,
       false},
      {"Shift alone changes nothing", open, press(NamedKey::shift, {.shift = true}), std::nullopt, 0, false},
      {"any other key stays in the bar", open, press(NamedKey::page_down), std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyOutcome k = key_press(c.state, c.key);
    EXPECT_EQ(k.take, c.take);
    ASSERT_EQ(k.event.has_value(), c.event.has_value());
    if (!c.event) continue;
    EXPECT_EQ(k.event->number, *c.event);
    EXPECT_EQ(k.event->index, c.index);
  }
  // Releasing Alt is always told: the bar's own state, not the view's
  // copy, knows whether it was armed.
  EXPECT_EQ(key_release(armed, {NamedKey::alt, platform::PhysicalKey::unidentified, {}})->number, alt_up);
  EXPECT_EQ(key_release(closed, {NamedKey::alt, platform::PhysicalKey::unidentified, {}})->number, alt_up);
  EXPECT_FALSE(key_release(armed, {std::string("s"), platform::PhysicalKey::unidentified, {}}));
}

// Ctrl+Alt+S as the keys come: Alt down, then S with Ctrl and Alt held,
// which the window's shortcuts take before the bar sees it, then Alt up.
// The bar stays shut; Alt tapped alone still opens it.
TEST(DesktopMenuKeys, AShortcutWithAltNeverOpensTheBarOnRelease) {
  Fixture f;
  State state;
  const auto run = [&](std::uint32_t event) { update(state, Event{event}, f.window()); };
  const KeyPress taken = press(std::string("s"), {.control = true, .alt = true});
  EXPECT_TRUE(spoils_alt_tap(taken));
  EXPECT_FALSE(spoils_alt_tap(press(NamedKey::alt, {.alt = true})));
  EXPECT_FALSE(spoils_alt_tap(press(std::string("s"), {.control = true})));

  run(alt_down);
  run(alt_with_key);  // what the window's taking of Ctrl+Alt+S tells the bar
  run(key_release(state, {NamedKey::alt, platform::PhysicalKey::unidentified, {}})->number);
  EXPECT_FALSE(state.active);

  // Ctrl held first: Alt's press does not arm at all.
  const KeyOutcome alt = key_press(state, press(NamedKey::alt, {.control = true, .alt = true}));
  run(alt.event->number);
  run(alt_up);
  EXPECT_FALSE(state.active);

  run(alt_down);
  run(alt_up);
  EXPECT_TRUE(state.active) << "a tap alone still opens File";
}

TEST(DesktopMenuKeys, TheMnemonicIsTheFirstLetter) {
  EXPECT_EQ(mnemonic_at("Camera"), 0u);
  EXPECT_EQ(mnemonic_at("3D view"), 1u);
  EXPECT_EQ(mnemonic_at("\u00c9dit"), 2u) << "an accented letter is no ASCII letter";
  EXPECT_EQ(mnemonic_at("123"), 3u);
}

}  // namespace
}  // namespace rudivedava::gui::menus::desktop
