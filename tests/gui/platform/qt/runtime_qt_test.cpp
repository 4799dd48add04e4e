// The event loop on the Qt platform (offscreen): a changed value repaints
// only its damage, and the partly repainted frame is the frame a whole
// repaint gives.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "gui/platform/qt/offscreen.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui {
namespace {

using namespace platform;

using testing::settle;
using testing::shell;

// Checks that a repaint limited to damage leaves the same pixels as a full one. Each program
// builds its view from a counter, and an F12 release passes through the subscription as a message
// that raises it. A test waits for the first frame, sends the key, waits until the counter has
// moved and no damage is pending, then looks at the last painted rectangle. It then opens a second
// window on the same program, whose first frame is painted whole, and compares the pixels of both.
struct Rows final : runtime::Program {
  int changed = 0;
  Task update(Message m) override {
    if (m.is<msg::DisplayChanged>()) ++changed;
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto col = ui::column<Message>();
    col->padding = 8;
    col->spacing = 2;
    // Row 7 alone depends on the counter: it goes from "Feature 7 = 0" to "Feature 7 = 1", while a
    // row such as 8 stays "Feature 8 = 24" in every view.
    for (int i = 0; i < 20; ++i)
      col->push(std::make_unique<ui::Text<Message>>("Feature " + std::to_string(i) + " = " +
                                                        std::to_string(i == 7 ? changed : i * 3),
                                                    Font{}, nullptr));
    auto page = std::make_unique<ui::Container<Message>>(std::move(col));
    page->width = page->height = ui::Length::fill();
    page->background = Palette::from(style::theme_for(true, false, false)).background;
    return page;
  }
  std::string title(WindowId) override { return "Rows"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  // An F12 release stands for anything that changes a value.
  std::vector<Subscription> subscriptions() override {
    return {listener("poke", [](const Event& e, bool) -> std::optional<Message> {
      if (const auto* k = std::get_if<KeyRelease>(&e.event); k && k->key == LogicalKey{NamedKey::f12})
        return Message(msg::DisplayChanged{});
      return std::nullopt;
    })};
  }
};

TEST(RuntimeOnQt, AChangedValueRepaintsOnlyItsRowAndTheFrameStaysWhole) {
  auto& sh = shell();
  Rows program;
  runtime::Runtime loop(sh, program);
  sh.attach(loop);
  const auto id = sh.open_window({.title = "rows", .size = {320, 420}});
  loop.start();
  // The frame is tested first, since a window with no frame yet may have no damage pending either.
  ASSERT_TRUE(settle([&] { return loop.frame(id) && loop.pending_damage(id).empty(); }));
  EXPECT_EQ(*sh.last_painted(id), (Rect{0, 0, 320, 420}));  // the first frame: everything

  // One value changes: the repaint covers its row, not the window.
  loop.on_event({id, KeyRelease{NamedKey::f12, PhysicalKey::unidentified, {}}});
  // Waiting for the counter as well keeps the wait from ending on the empty damage left by the
  // first frame, before the key has been handled.
  ASSERT_TRUE(settle([&] { return program.changed == 1 && loop.pending_damage(id).empty(); }));
  const Rect painted = *sh.last_painted(id);
  EXPECT_LT(painted.height, 40) << painted.y;
  // Seven rows lie above row 7. At about 19 units a row it starts near 8 + 7 * 19 = 141, and 10
  // units of slack make the limit 131, so a repaint from the window's top fails.
  EXPECT_GT(painted.y, 8 + 7 * 19 - 10);

  // What the partial repaint left is what a whole paint of the same view gives.
  const auto fresh = sh.open_window({.title = "rows", .size = {320, 420}});
  ASSERT_TRUE(settle([&] { return loop.frame(fresh) && loop.pending_damage(fresh).empty(); }));
  const auto a = sh.grab(id), b = sh.grab(fresh);
  ASSERT_TRUE(a && b);
  // Both sides are dereferenced, so this compares the pixel contents and not the pointers.
  EXPECT_EQ(*a->pixels, *b->pixels);
  sh.close_window(fresh);
  sh.close_window(id);
  // Runs the events still queued while the loop and the program, both locals, are alive.
  QCoreApplication::processEvents();
}

// Rows in bordered, rounded boxes; a change reaches two rows far apart, so
// the damage is two rectangles.
struct Boxes final : runtime::Program {
  int changed = 0;
  Task update(Message m) override {
    if (m.is<msg::DisplayChanged>()) ++changed;
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    const auto palette = Palette::from(style::theme_for(true, false, false));
    auto col = ui::column<Message>();
    col->padding = 8;
    col->spacing = 4;
    for (int i = 0; i < 16; ++i) {
      // Boxes 2 and 13 show the counter and the others their own index, so ten unchanged boxes lie
      // between the two.
      const bool moves = i == 2 || i == 13;
      auto box = std::make_unique<ui::Container<Message>>(std::make_unique<ui::Text<Message>>(
          "Value " + std::to_string(i) + " = " + std::to_string(moves ? changed : i), Font{}, nullptr));
      box->padding = 3;
      // The border colour follows the counter's parity, so each change also alters the box's edge
      // and corners, not just its text.
      box->border = {moves && changed % 2 ? palette.text : palette.separator, 1, 6};
      col->push(std::move(box));
    }
    auto page = std::make_unique<ui::Container<Message>>(std::move(col));
    page->width = page->height = ui::Length::fill();
    page->background = palette.background;
    return page;
  }
  std::string title(WindowId) override { return "Boxes"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override {
    return {listener("poke", [](const Event& e, bool) -> std::optional<Message> {
      if (const auto* k = std::get_if<KeyRelease>(&e.event); k && k->key == LogicalKey{NamedKey::f12})
        return Message(msg::DisplayChanged{});
      return std::nullopt;
    })};
  }
};

TEST(RuntimeOnQt, DamageOfSeveralRectanglesRepaintsEachAsAWholePaintWould) {
  auto& sh = shell();
  Boxes program;
  runtime::Runtime loop(sh, program);
  sh.attach(loop);
  const auto id = sh.open_window({.title = "boxes", .size = {300, 480}});
  loop.start();
  ASSERT_TRUE(settle([&] { return loop.frame(id) && loop.pending_damage(id).empty(); }));
  // The first change turns the two borders to the text colour and the second turns them back to
  // the separator colour, so both directions are compared with a whole paint.
  for (int change = 1; change <= 2; ++change) {
    SCOPED_TRACE(change);
    loop.on_event({id, KeyRelease{NamedKey::f12, PhysicalKey::unidentified, {}}});
    ASSERT_TRUE(settle([&] { return program.changed == change && loop.pending_damage(id).empty(); }));
    // Both rows repainted, and nothing else changed between them.
    const Rect painted = *sh.last_painted(id);
    // The painted area is a single rectangle, so its two ends are tested: a top above 8 + 3 * 30 =
    // 98 means box 2 was reached, and a bottom below 8 + 13 * 24 = 320 means box 13 was.
    EXPECT_LT(painted.y, 8 + 3 * 30);
    EXPECT_GT(painted.bottom(), 8 + 13 * 24);
    // Opened anew for each change, so that its first frame already shows the current counter.
    const auto fresh = sh.open_window({.title = "boxes", .size = {300, 480}});
    ASSERT_TRUE(settle([&] { return loop.frame(fresh) && loop.pending_damage(fresh).empty(); }));
    const auto a = sh.grab(id), b = sh.grab(fresh);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a->pixels, *b->pixels);
    sh.close_window(fresh);
  }
  sh.close_window(id);
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace rudivedava::gui
