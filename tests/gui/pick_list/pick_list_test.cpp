/*
 * Drives the pick list's free functions directly, without a window, then its layout, drawing and
 * overlay through the toolkit. Fixture pairs a Dropdown, which says what the program wants shown,
 * with a DropdownState, which update, diff and operate change between calls. Events go in with an
 * explicit time; results come back as the Outcome's captured flag and published messages, and as
 * changes in the state. A choice made through accessibility takes a longer path: operate queues it
 * and the next redraw event publishes it. The last tests build their own Dropdown and lay it out
 * in a ui::Tree before drawing.
 */
#include "gui/pick_list/pick_list.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::pick_list {
namespace {

using namespace platform;
using namespace std::chrono_literals;
using Msg = std::string;
using Kind = Navigation::Kind;

// The tests rely on (10, 10) lying inside this box and (500, 10) lying outside it.
const Rect kBox{0, 0, 120, 28};
const Clock::time_point t0{};

struct Fixture {
  Dropdown<std::string, Msg> d;
  DropdownState<Msg> s;
  explicit Fixture(std::vector<std::string> options, std::optional<std::string> selected = std::nullopt) {
    d.options = std::make_shared<const std::vector<std::string>>(std::move(options));
    d.selected = std::move(selected);
    // The prefix tells a published message from the bare option text, so a test sees that the
    // message went through on_select.
    d.on_select = std::make_shared<std::function<Msg(const std::string&)>>(
        [](const std::string& o) { return "chose " + o; });
    // Comes last because the state is derived from d, which must already hold its options and
    // selection.
    s = initial_state(d);
  }
  // Time is an argument, never read from a clock, so pauses are exact. Events sent without one all
  // happen at t0.
  Outcome<Msg> send(const WindowEvent& e, Clock::time_point now = t0) { return update(d, s, e, kBox, now); }
  Outcome<Msg> key(NamedKey k, Modifiers m = {}, bool repeat = false) {
    return send(KeyPress{k, PhysicalKey::unidentified, m, "", repeat});
  }
  // Passes the text both as the key and as the typed text. The time has no default because a
  // search depends on the gap since the last key.
  Outcome<Msg> type(std::string text, Clock::time_point now) {
    return send(KeyPress{text, PhysicalKey::unidentified, {}, text, false}, now);
  }
};

TEST(PickListPointer, PressesOpenCloseAndDropFocus) {
  Fixture f({"a", "b", "c"}, "b");
  auto open = f.send(ButtonPressed{MouseButton::left, 10, 10});
  EXPECT_TRUE(open.captured);
  EXPECT_TRUE(f.s.open);
  EXPECT_TRUE(f.s.focused);
  // Opening puts the cursor on the selected option: "b" is index 1 of three.
  EXPECT_EQ(f.s.cursor, 1u);
  EXPECT_TRUE(f.send(ButtonPressed{MouseButton::left, 10, 10}).captured);  // closes, keeps focus
  EXPECT_FALSE(f.s.open);
  EXPECT_TRUE(f.s.focused);
  // A press elsewhere takes the focus away but is not captured, so the widget under the pointer
  // can still have it.
  auto outside = f.send(ButtonPressed{MouseButton::left, 500, 10});
  EXPECT_FALSE(outside.captured);
  EXPECT_FALSE(f.s.focused);
  // Wheel over an open menu never reaches the box.
  f.send(ButtonPressed{MouseButton::left, 10, 10});
  EXPECT_TRUE(f.send(WheelScrolled{0, -1}).published.empty());
  // Losing the window closes the menu.
  f.send(FocusLost{});
  EXPECT_FALSE(f.s.open);
  EXPECT_FALSE(f.s.window_focused);
}

TEST(PickListKeys, ArrowsWrapPagesClampEnterChooses) {
  {
    Fixture f({"a", "b", "c"}, "c");
    f.s.focused = true;
    f.key(NamedKey::arrow_down);  // closed, last selected: opens on the first
    EXPECT_TRUE(f.s.open);
    EXPECT_EQ(f.s.cursor, 0u);
    // Up from the first option wraps to the last, 0 to 2.
    f.key(NamedKey::arrow_up);
    EXPECT_EQ(f.s.cursor, 2u);
    auto enter = f.key(NamedKey::enter);
    EXPECT_EQ(enter.published, std::vector<Msg>{"chose c"});
    EXPECT_FALSE(f.s.open);
  }
  {
    Fixture f({"a", "b", "c", "d", "e"});
    f.s.focused = true;
    f.key(NamedKey::arrow_up);  // nothing selected: Up opens on the last
    EXPECT_EQ(f.s.cursor, 4u);
    // Home goes to 0 and Down to 1, so the page step starts from a row where wrapping and clamping
    // would give different results.
    f.key(NamedKey::home);
    f.key(NamedKey::arrow_down);
    f.key(NamedKey::page_down);  // from the second of five: the last, no wrap
    EXPECT_EQ(f.s.cursor, 4u);
  }
  {
    Fixture f({"only"});
    f.s.focused = true;
    f.key(NamedKey::arrow_down);
    // The first Down opened the menu on 0; this one has nowhere to go and wraps back to the same
    // option.
    f.key(NamedKey::arrow_down);
    EXPECT_EQ(f.s.cursor, 0u);
  }
}

TEST(PickListKeys, EnterEscapeTabRepeatsAndModifiers) {
  Fixture f({"a", "b"});
  f.s.focused = true;
  auto first = f.key(NamedKey::enter);  // closed: only opens
  EXPECT_TRUE(first.published.empty());
  EXPECT_TRUE(f.s.open);
  // A repeat is swallowed without choosing. Otherwise holding the Enter that opened the menu would
  // close it again at once.
  auto held = f.key(NamedKey::enter, {}, true);
  EXPECT_TRUE(held.captured);
  EXPECT_TRUE(f.s.open);
  EXPECT_TRUE(f.key(NamedKey::escape).captured);  // closes, keeps focus
  EXPECT_FALSE(f.s.open);
  EXPECT_TRUE(f.s.focused);
  // Escape works in two stages: the first closes the menu and keeps the focus, and on a closed
  // list the next gives up the focus.
  f.key(NamedKey::escape);
  EXPECT_FALSE(f.s.focused);
  f.s.focused = true;
  f.key(NamedKey::space);
  EXPECT_FALSE(f.key(NamedKey::tab).captured);  // closes, goes on so focus can move
  EXPECT_FALSE(f.s.open);
  EXPECT_TRUE(f.key(NamedKey::arrow_down, {.alt = true}).captured);  // Option-Down opens
  EXPECT_TRUE(f.s.open);
  f.key(NamedKey::arrow_up, {.shift = true, .alt = true});
  EXPECT_FALSE(f.s.open);
  // Chords with Control or the logo key pass through uncaptured, so they stay free for shortcuts,
  // and "a" with logo does not start a search.
  EXPECT_FALSE(f.key(NamedKey::arrow_down, {.control = true}).captured);
  EXPECT_FALSE(f.send(KeyPress{std::string("a"), PhysicalKey::unidentified, {.logo = true}, "a", false}).captured);
}

TEST(PickListTypeAhead, PrefixesRepeatsAndPauses) {
  Fixture f({"Small", "Standard", "Stereo", "Large"});
  f.s.focused = true;
  f.type("s", t0);
  EXPECT_TRUE(f.s.open);
  EXPECT_EQ(f.s.cursor, 0u);
  f.type("t", t0 + 100ms);  // "st"
  EXPECT_EQ(f.s.cursor, 1u);
  f.type("e", t0 + 850ms);  // exactly 750 ms later: continues ("ste")
  EXPECT_EQ(f.s.cursor, 2u);
  f.type("s", t0 + 1601ms);  // 751 ms later: a new search from the start
  EXPECT_EQ(f.s.cursor, 0u);
  // A repeated single letter is not read as the prefix "ss", which would match nothing. It moves
  // on to the next option starting with s, from 0 to 1 to 2, then back to 0, passing over "Large".
  f.type("s", t0 + 1700ms);  // the same key again steps through the s options
  EXPECT_EQ(f.s.cursor, 1u);
  f.type("s", t0 + 1800ms);
  EXPECT_EQ(f.s.cursor, 2u);
  f.type("s", t0 + 1900ms);
  EXPECT_EQ(f.s.cursor, 0u);
  f.type("z", t0 + 2000ms);  // no match: the cursor stays
  EXPECT_EQ(f.s.cursor, 0u);
  // A control character is not text to search for, so the key is left to others.
  EXPECT_EQ(f.type("\x01", t0 + 2100ms).captured, false);
  // Lowering covers letters beyond ASCII, which matching without regard to case needs for accented
  // labels.
  EXPECT_EQ(lower("\u00C9TAT"), "\u00E9tat");
}

// Space chooses on an open menu, except in the middle of typing a label,
// where it is part of the label.
TEST(PickListTypeAhead, ASpaceWhileTypingIsPartOfTheLabel) {
  // Carries " " as its text, as a real space key does; Fixture::key sends an empty text, which
  // could not extend a label.
  const auto space = [](Fixture& f, Clock::time_point at) {
    return f.send(KeyPress{NamedKey::space, PhysicalKey::unidentified, {}, " ", false}, at);
  };
  {
    Fixture f({"Automatic", "2 cores", "2 threads"}, "Automatic");
    f.s.focused = true;
    f.type("2", t0);
    EXPECT_TRUE(space(f, t0 + 50ms).published.empty());
    EXPECT_TRUE(f.s.open);
    // The space has to be in the search by now: "2 t" finds index 2, while "2t" would match
    // nothing and leave the cursor on "2 cores".
    f.type("t", t0 + 100ms);  // "2 t"
    EXPECT_EQ(f.s.cursor, 2u);
    EXPECT_EQ(f.key(NamedKey::enter).published, std::vector<Msg>{"chose 2 threads"});
  }
  {
    Fixture f({"Automatic", "2 threads"}, "Automatic");
    f.s.focused = true;
    f.type("2", t0);
    EXPECT_EQ(space(f, t0 + 751ms).published, std::vector<Msg>{"chose 2 threads"}) << "after the pause";
    f.type("2", t0 + 1s);
    f.key(NamedKey::arrow_up);  // a move ends the typing
    // Only 50 ms have passed since the "2", well within the pause, so it is the arrow that makes
    // this space choose. Up had moved the cursor from 1 to 0.
    EXPECT_EQ(space(f, t0 + 1050ms).published, std::vector<Msg>{"chose Automatic"});
  }
}

TEST(PickListDiff, ChangedOptionsCloseAndCursorFollowsSelection) {
  Fixture f({"a", "b", "c", "d"}, "b");
  f.s.open = true;
  // Valid for four options but past the end of the two that follow, so diff must move the cursor;
  // it goes to the selected "b" at index 1.
  f.s.cursor = 3;
  f.d.options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b"});
  diff(f.d, f.s);
  EXPECT_FALSE(f.s.open);
  EXPECT_EQ(f.s.cursor, 1u);
  EXPECT_EQ(f.s.option_nodes.size(), 2u);
  // A disabled list may not keep the keyboard, so diff drops the focus too.
  f.d.enabled = false;
  f.s.focused = true;
  diff(f.d, f.s);
  EXPECT_FALSE(f.s.focused);
}

TEST(PickListAccessibility, NodesActionsAndQueuedChoices) {
  Fixture f({"a", "b", "c"}, "b");
  f.d.error = "Pick a mode";
  operate(f.d, f.s, kBox);
  const Node& control = f.s.control.node;
  EXPECT_EQ(control.role, Role::combo_box);
  EXPECT_EQ(control.label, "Options");
  EXPECT_EQ(control.description, "Pick a mode");
  EXPECT_EQ(control.value, "b");
  EXPECT_TRUE(control.offers(Action::expand));
  EXPECT_TRUE(control.children.empty());
  // The steps are counted from the selection: with "b" chosen, increment offers the option after
  // it and decrement the one before.
  EXPECT_EQ(f.s.control.increment_message, Msg("chose c"));
  EXPECT_EQ(f.s.control.decrement_message, Msg("chose a"));

  // An action requested by a client waits in pending_action until the next operate carries it out.
  f.s.control.pending_action = Action::expand;
  operate(f.d, f.s, kBox);
  EXPECT_TRUE(f.s.open);
  // Set by hand, since nothing is drawn here. Option bounds come from these two values: the third
  // row starts at 30 + 2 × 20 = 70.
  f.s.row_height = 20;
  f.s.menu_bounds = Rect{0, 30, 120, 60};
  operate(f.d, f.s, kBox);
  ASSERT_EQ(f.s.control.node.children.size(), 3u);
  EXPECT_EQ(f.s.control.node.children[1].selected, true);
  EXPECT_EQ(f.s.control.node.children[2].bounds, (Rect{0, 70, 120, 20}));
  const auto number = f.s.option_nodes[2].node_number;

  // Clicking an option node closes the menu during operate, but operate returns no messages, so
  // the choice is held until an update can publish it.
  f.s.option_nodes[2].pending_action = Action::click;
  operate(f.d, f.s, kBox);
  EXPECT_FALSE(f.s.open);
  EXPECT_EQ(f.s.option_nodes[2].node_number, number);  // options keep their numbers
  // Published only at the next redraw.
  EXPECT_TRUE(f.send(PointerMoved{1, 1}).published.empty());
  EXPECT_EQ(f.send(RedrawRequested{}).published, std::vector<Msg>{"chose c"});
  EXPECT_TRUE(f.send(RedrawRequested{}).published.empty());

  f.d.enabled = false;
  operate(f.d, f.s, kBox);
  EXPECT_TRUE(f.s.control.node.disabled);
  EXPECT_TRUE(f.s.control.node.actions.empty());
  EXPECT_FALSE(f.s.control.increment_message);
}

// Ctrl with the wheel steps a closed list's choice only while the list has the
// keyboard and the pointer is over it; nothing steps past either end.
TEST(PickListWheel, CtrlStepsAFocusedClosedListOnly) {
  const Modifiers ctrl{.control = true};
  // A negative dy steps towards the end of the list and a positive one towards the start. With
  // nothing selected they choose the first and the last option.
  struct Case {
    std::optional<std::string> selected;
    float dy;
    Modifiers mods;
    bool focused;
    bool open;
    std::optional<Msg> chosen;
    bool captured;
  } cases[] = {
      {"b", -1, ctrl, true, false, "chose c", true},
      {"b", 1, ctrl, true, false, "chose a", true},
      {std::nullopt, -1, ctrl, true, false, "chose a", true},
      {std::nullopt, 1, ctrl, true, false, "chose c", true},
      {"c", -1, ctrl, true, false, std::nullopt, true},  // the end: nothing beyond
      {"a", 1, ctrl, true, false, std::nullopt, true},
      {"b", -1, {}, true, false, std::nullopt, false},     // without Ctrl the wheel scrolls the view
      {"b", -1, ctrl, false, false, std::nullopt, false},  // not focused: the zoom gesture, not a choice
      {"b", -1, ctrl, true, true, std::nullopt, false},    // open: the menu scrolls
      {"b", -1, {.control = true, .alt = true}, true, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    Fixture f({"a", "b", "c"}, c.selected);
    // The wheel event has no position of its own, so the list goes by the last pointer move.
    // Without this step no case would count as over the box.
    f.send(PointerMoved{10, 10});
    f.s.focused = c.focused;
    f.s.open = c.open;
    auto out = f.send(WheelScrolled{0, c.dy, false, c.mods});
    EXPECT_EQ(out.published, c.chosen ? std::vector<Msg>{*c.chosen} : std::vector<Msg>{})
        << c.selected.value_or("none") << " " << c.dy;
    EXPECT_EQ(out.captured, c.captured) << c.selected.value_or("none") << " " << c.dy;
  }
  // Over another widget the wheel is not the list's.
  Fixture f({"a", "b"}, "a");
  f.s.focused = true;
  f.send(PointerMoved{500, 10});
  EXPECT_TRUE(f.send(WheelScrolled{0, -1, false, ctrl}).published.empty());
}

TEST(PickListAccessibility, ExpandOnAnOpenMenuReturnsToTheSelection) {
  Fixture f({"a", "b", "c"}, "b");
  f.s.control.pending_action = Action::expand;
  operate(f.d, f.s, kBox);
  ASSERT_TRUE(f.s.open);
  f.key(NamedKey::arrow_down);
  EXPECT_EQ(f.s.cursor, 2u);
  // Cleared by hand so that finding it set below proves the second expand asked for the scroll
  // again.
  f.s.reveal_cursor = false;
  f.s.control.pending_action = Action::expand;
  operate(f.d, f.s, kBox);
  EXPECT_TRUE(f.s.open);
  EXPECT_EQ(f.s.cursor, 1u);
  EXPECT_TRUE(f.s.reveal_cursor);
}

TEST(PickListDrawing, RingOnlyWhileFocused) {
  Fixture f({"a"}, "a");
  fake::Shaper shaper;
  auto shown = shaper.shape("a", Font{});
  fake::Renderer plain;
  draw(f.d, f.s, style::themes()[0], kBox, shown, false, plain);
  EXPECT_EQ(plain.all<fake::draw::StrokeRect>().size(), 1u);  // the box border only
  f.s.focused = true;
  fake::Renderer focused;
  draw(f.d, f.s, style::themes()[0], kBox, shown, false, focused);
  // The focus ring is a second stroke on top of the border.
  EXPECT_EQ(focused.all<fake::draw::StrokeRect>().size(), 2u);
  EXPECT_EQ(focused.texts(), std::vector<std::string>{"a"});
}

// A choice wider than a fixed box ends in "…" and is told whole in a tip
// and to a screen reader; one that fits is drawn whole.
TEST(PickListDrawing, AChoiceTooWideForTheBoxIsCutWithAnEllipsis) {
  auto d = std::make_unique<Dropdown<std::string, Msg>>();
  d->options = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"By date, camera and time", "By number"});
  d->selected = std::string("By date, camera and time");
  d->on_select = std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& o) { return o; });
  // The full choice has 24 characters, 24 × 6.5 = 156 px, so it cannot fit.
  d->width = ui::Length::fixed(130);  // 96 px of label room: 13 characters and "…" at 6.5 px
  fake::Shaper shaper;
  ui::Context ctx(shaper, style::themes()[0]);
  const Instant t0{std::chrono::seconds(100)};
  ctx.now = t0;
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*d, tree, {400, 100}, ctx);
  fake::Renderer r;
  d->draw(tree, node, ctx, r);
  EXPECT_EQ(r.texts(), std::vector<std::string>{"By date, came\u2026"});
  Operation refresh;
  d->operate(tree, node, refresh, ctx);
  const auto nodes = ui::accessibility_nodes(*d, tree, node);
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0].value, "By date, camera and time");

  d->update(tree, PointerMoved{10, 10}, node, ctx, false);
  // The tip depends on how long the pointer has rested, so the clock moves on a second after the
  // hover.
  ctx.now = t0 + std::chrono::seconds(1);
  std::vector<ui::Overlay<Msg>> layers;
  d->overlay(tree, node, ctx, layers);
  ASSERT_EQ(layers.size(), 1u);
  // An overlay brings its own tree, which must be diffed and laid out before its element can draw.
  ui::diff(*layers[0].tree, *layers[0].element);
  const ui::Node tip = layers[0].element->layout(*layers[0].tree, {{0, 0}, {400, 300}}, ctx);
  fake::Renderer told;
  layers[0].element->draw(*layers[0].tree, tip, ctx, told);
  EXPECT_EQ(told.texts(), std::vector<std::string>{"By date, camera and time"});

  d->selected = std::string("By number");
  // Carries the new selection into the existing tree before the next layout. Nine characters take
  // 58.5 px of the 96, so nothing is cut.
  ui::diff(tree, *d);
  const ui::Node whole = ui::layout_root(*d, tree, {400, 100}, ctx);
  fake::Renderer fits;
  d->draw(tree, whole, ctx, fits);
  EXPECT_EQ(fits.texts(), std::vector<std::string>{"By number"});
}

// The box keeps its padding around the label: above and below it, and at
// each side, the arrow handle inside the right one; one figure is the same
// all round.
TEST(PickListLayout, ThePaddingSurroundsTheLabelAndTheHandle) {
  struct Case {
    const char* what;
    std::optional<text_input::Padding> padding;  // none: the default
    float vertical, left, right;
  };
  for (const auto& c : {Case{"the default", std::nullopt, 5, 10, 10}, Case{"5 by 8", text_input::Padding{5, 8}, 5, 8, 8},
                        Case{"7 all round", text_input::Padding(7), 7, 7, 7},
                        Case{"sides of their own", text_input::Padding(6, 4, 12), 6, 4, 12}}) {
    SCOPED_TRACE(c.what);
    Dropdown<std::string, Msg> d;
    d.options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mono8", "BayerRG8"});
    d.selected = std::string("Mono8");
    if (c.padding) d.padding = *c.padding;
    fake::Shaper shaper;
    ui::Context ctx(shaper, style::themes()[0]);
    ui::Tree tree;
    const ui::Node node = ui::layout_root(d, tree, {400, 100}, ctx);
    // The widest option sets the width, not the selected "Mono8", so the box keeps its size when
    // the choice changes.
    const float widest = std::ceil(shaper.shape("BayerRG8", d.font()).width);
    EXPECT_FLOAT_EQ(node.bounds.width, c.left + widest + c.right + kHandleWidth);
    // One line of text plus the padding twice: 16.9 + 2 × 5 = 26.9 by default.
    EXPECT_FLOAT_EQ(node.bounds.height, 13 * 1.3f + 2 * c.vertical);
    fake::Renderer r;
    d.draw(tree, node, ctx, r);
    const auto texts = r.all<fake::draw::Text>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].origin.x, node.bounds.x + c.left);
    const auto clips = r.all<fake::draw::PushClip>();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_FLOAT_EQ(clips[0].rect.width, widest) << "the label's room between the sides and the handle";
    const auto handle = r.all<fake::draw::Polyline>();
    ASSERT_EQ(handle.size(), 1u);
    EXPECT_FLOAT_EQ(handle[0].points.back().x, node.bounds.right() - c.right) << "the handle ends at the right padding";
  }
}

}  // namespace
}  // namespace rudivedava::gui::pick_list
