/*
 * Checks which offset a key press scrolls to, first as plain arithmetic and then through a wrapper
 * around content. step turns a key, a viewport, a content size and an offset into a new offset, or
 * into nothing when the key has nowhere to act. update reaches its target by walking the content
 * with operations, so Area plays that content and records the offset it is handed. The last test
 * covers the height a pinned body takes from its children's rectangles.
 */
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace rudivedava::gui::wrappers::keyboard_scroll {
namespace {

using namespace platform;
using Msg = std::string;

TEST(KeyboardScrollStep, KeysPagesAndClamping) {
  struct Case {
    NamedKey key;
    Size viewport, content;
    Point offset;
    std::optional<Point> to;
    bool changed;
  };
  // A page is the viewport height less 32: 400 moves by 368, while 50 would give 18 and is raised
  // to 32. The furthest offset is content minus viewport, here 1000 - 400 = 600 down and 900 - 300
  // = 600 across.
  const Case cases[] = {
      {NamedKey::page_down, {300, 400}, {300, 2000}, {0, 0}, Point{0, 368}, true},
      {NamedKey::page_down, {300, 50}, {300, 2000}, {0, 0}, Point{0, 32}, true},     // the page never below 32
      {NamedKey::arrow_down, {300, 400}, {300, 1000}, {0, 600}, Point{0, 600}, false},  // at the end: handled, unchanged
      {NamedKey::home, {300, 400}, {900, 400}, {250, 0}, Point{0, 0}, true},         // only horizontal: left end
      {NamedKey::end, {300, 400}, {900, 400}, {0, 0}, Point{600, 0}, true},
      {NamedKey::arrow_up, {300, 400}, {300, 400}, {0, 0}, std::nullopt, false},      // fits: unhandled
      {NamedKey::arrow_right, {300, 400}, {300, 2000}, {0, 0}, std::nullopt, false},
      {NamedKey::tab, {300, 400}, {300, 2000}, {0, 0}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto s = step(c.key, c.viewport, c.content, c.offset);
    // Has to stop the test on a mismatch, because *c.to is read below whenever s holds a value.
    ASSERT_EQ(s.has_value(), c.to.has_value()) << int(c.key);
    if (!s) continue;
    EXPECT_EQ(s->offset, *c.to) << int(c.key);
    EXPECT_EQ(s->changed, c.changed) << int(c.key);
  }
}

// Scrollable content whose offset stays at 100 whatever is asked of it, so each update starts from
// the same place; the request itself lands in scrolled.
struct Area final : Focusable {
  bool focused = false;
  Point offset{0, 100};
  std::optional<Point> scrolled;
  bool is_focused() const override { return focused; }
  void focus() override {}
  void unfocus() override {}
  Walk walk(WidgetId id) {
    // Both lambdas hold this, so a walk must not outlive its Area.
    return [this, id](Operation& op) {
      op.focusable(1, {}, *this);
      op.scrollable(id, {0, 0, 300, 400}, {300, 1000}, offset, [this](Point p) { scrolled = p; });
    };
  }
};

KeyPress key(NamedKey k, Modifiers m = {}) { return {k, PhysicalKey::unidentified, m, "", false}; }

TEST(KeyboardScrollArea, ScrollsItsTargetWhenNothingElseTookTheKey) {
  KeyboardScroll<Msg> area{7, false, false};
  KeyboardScrollState state;
  Area content;
  auto out = update(area, state, key(NamedKey::arrow_down), content.walk(7), Outcome<Msg>{});
  EXPECT_TRUE(out.captured);
  EXPECT_TRUE(out.redraw);
  // One arrow step is 32, so 100 becomes 132.
  EXPECT_EQ(content.scrolled, (Point{0, 132}));
  // Cleared so that a value seen after the next update could come from that update alone.
  content.scrolled.reset();
  Outcome<Msg> taken;
  taken.captured = true;  // a focused widget inside took the arrow
  update(area, state, key(NamedKey::arrow_down), content.walk(7), taken);
  EXPECT_FALSE(content.scrolled);
  EXPECT_FALSE(update(area, state, key(NamedKey::page_down, {.shift = true}), content.walk(7), {}).captured);
  EXPECT_FALSE(update(area, state, key(NamedKey::arrow_down), content.walk(8), {}).captured);  // another scrollable
  // Only while something inside has focus.
  KeyboardScroll<Msg> focused_only{7, true, false};
  EXPECT_FALSE(update(focused_only, state, key(NamedKey::arrow_down), content.walk(7), {}).captured);
  content.focused = true;
  EXPECT_TRUE(update(focused_only, state, key(NamedKey::arrow_down), content.walk(7), {}).captured);
  // Anchored at the end: Home hands maxY on, End hands 0.
  KeyboardScroll<Msg> from_end{7, false, true};
  update(from_end, state, key(NamedKey::home), content.walk(7), {});
  // Offsets are counted from the end here, so the top of the content is the largest one, 1000 -
  // 400 = 600.
  EXPECT_EQ(content.scrolled, (Point{0, 600}));
  update(from_end, state, key(NamedKey::end), content.walk(7), {});
  EXPECT_EQ(content.scrolled, (Point{0, 0}));
}

TEST(PinnedBody, PinnedTakesOnlyWhatItsChildrenUse) {
  const std::vector<Rect> children{{0, 0, 100, 40}, {0, 40, 100, 80}};
  EXPECT_EQ(pinned_body::height(true, 300, children), 120);
  EXPECT_EQ(pinned_body::height(false, 300, children), 300);
  EXPECT_EQ(pinned_body::height(true, 300, {}), 0);
  // Comparisons with NaN are false, so a plain minimum would depend on the order of its arguments;
  // the children's 40 + 80 must win.
  EXPECT_EQ(pinned_body::height(true, std::nanf(""), children), 120);
}

}  // namespace
}  // namespace rudivedava::gui::wrappers::keyboard_scroll
