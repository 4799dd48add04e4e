/*
 * Lays sheets out in an 800×600 window with a fake shaper and renderer, then checks the bounds,
 * the fills drawn and the outcome of presses and keys. The rig runs a whole frame at a time and
 * keeps its widget tree between frames, while the renderer's commands pile up until a test clears
 * them. The picker tests need no widgets: they run the focus task's operations over a hand-written
 * walk whose controls record what was done to them.
 */
#include "gui/sheet/sheet.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui {
namespace {

using namespace platform;
using Msg = std::string;

// Keeps the bounds of the container that carries sheet_id. The result stays empty when no such
// container is visited, and present dereferences it, so frames given to the rig must contain one.
struct FindSheet final : Operation {
  std::optional<Rect> sheet;
  void container(std::optional<WidgetId> id, const Rect& r) override {
    if (id == sheet_id) sheet = r;
  }
};

// Member order matters: ctx is built from shaper and theme, so both are declared before it.
struct Rig {
  fake::Shaper shaper;
  const Theme& theme = style::themes()[0];
  ui::Context ctx{shaper, theme};
  ui::Tree tree;
  fake::Renderer renderer{1};
  // Lays the frame out in an 800×600 window; returns the sheet container's bounds.
  Rect present(float progress, bool efficient, std::optional<Msg> on_backdrop = std::nullopt) {
    auto card = std::make_unique<ui::Space<Msg>>(ui::Length::fixed(300), ui::Length::fixed(200));
    auto frame = sheet_frame<Msg>(std::make_unique<ui::Space<Msg>>(ui::Length::fill(), ui::Length::fill()),
                                  std::move(card), on_backdrop, progress, Palette::from(theme), efficient);
    auto node = ui::layout_root(*frame, tree, {800, 600}, ctx);
    FindSheet find;
    frame->operate(tree, node, find, ctx);
    frame->draw(tree, node, ctx, renderer);
    // Each present also presses at (5, 5), a corner outside the card, and keeps the outcome for
    // tests about the backdrop. The press comes after layout because update needs the node.
    last_press = frame->update(tree, ButtonPressed{MouseButton::left, 5, 5, {}, 1}, node, ctx, false);
    return *find.sheet;
  }
  Outcome<Msg> last_press;
};

TEST(SheetFrame, TheCardRisesIntoPlaceUnlessMotionIsReduced) {
  Rig r;
  const Rect start = r.present(0, false);
  const Rect end = r.present(1, false);
  EXPECT_EQ(end.height, 200);
  // At progress 0 the whole band counts towards the container, 200 + 24 = 224; at progress 1
  // nothing of it is left.
  EXPECT_EQ(start.height, 224);  // the 24-point band above the card
  EXPECT_EQ(r.present(0, true).height, 200);  // efficient mode: in place at once
  // The flags are shared by the whole process, so they are reset at the end of the test. The
  // checks are EXPECT and not ASSERT, so a failed one still reaches that reset.
  display_flags().reduce_motion = true;
  EXPECT_EQ(r.present(0.5f, false).height, 200);
  display_flags() = {};
}

TEST(SheetFrame, TheBackdropFadesInAndTakesPressesOutsideTheCard) {
  Rig r;
  const Color scrim = Palette::from(r.theme).scrim;
  // Finds the backdrop as the first fill as wide as the window. The -1 for "none drawn" cannot be
  // mistaken for a real alpha, not even for the 0 expected at the start.
  auto backdrop_alpha = [&] {
    for (const auto& c : r.renderer.commands)
      if (const auto* f = std::get_if<fake::draw::FillRect>(&c); f && f->rect.width == 800) return f->color.a;
    return -1.0f;
  };
  r.present(0, false);
  EXPECT_EQ(backdrop_alpha(), 0.0f);
  // Without this the search would stop at the first frame's fill and read its alpha of 0 again.
  r.renderer.commands.clear();
  r.present(1, false, Msg("close"));
  EXPECT_FLOAT_EQ(backdrop_alpha(), scrim.a);
  EXPECT_EQ(r.last_press.published, std::vector<Msg>{"close"});
  r.present(1, false);
  EXPECT_TRUE(r.last_press.captured);  // without a message the press is only swallowed
  EXPECT_TRUE(r.last_press.published.empty());
}

TEST(SheetFrame, APressOnTheCardStaysOnItAndTypingStaysInTheSheet) {
  // Built by hand instead of through present, because several presses and keys go to one and the
  // same frame.
  Rig r;
  auto card = std::make_unique<ui::Space<Msg>>(ui::Length::fixed(300), ui::Length::fixed(200));
  auto frame = sheet_frame<Msg>(std::make_unique<ui::Space<Msg>>(ui::Length::fill(), ui::Length::fill()),
                                std::move(card), Msg("close"), 1, Palette::from(r.theme), false);
  auto node = ui::layout_root(*frame, r.tree, {800, 600}, r.ctx);
  const auto press = [&](float x, float y) {
    return frame->update(r.tree, ButtonPressed{MouseButton::left, x, y, {}, 1}, node, r.ctx, false);
  };
  // Blank space of the card: taken, and not the backdrop's close.
  const auto on_card = press(400, 300);
  EXPECT_TRUE(on_card.captured);
  EXPECT_TRUE(on_card.published.empty());
  EXPECT_EQ(press(5, 5).published, std::vector<Msg>{"close"});

  const auto typed = [&](LogicalKey key, std::string text, Modifiers m = {}) {
    return frame->update(r.tree, KeyPress{std::move(key), PhysicalKey::unidentified, m, std::move(text), false}, node,
                         r.ctx, false)
        .captured;
  };
  Modifiers shift, control;
  shift.shift = true;
  control.control = true;
  // What a field would take as text is held by the sheet, so no one-key
  // shortcut behind it acts; chords and the keys that close or move stay
  // the window's.
  EXPECT_TRUE(typed(LogicalKey{std::string("f")}, "f"));
  EXPECT_TRUE(typed(LogicalKey{std::string("H")}, "H", shift));
  EXPECT_TRUE(typed(LogicalKey{NamedKey::space}, " "));
  // The key still carries the text "k", so it is the modifier that lets it through.
  EXPECT_FALSE(typed(LogicalKey{std::string("k")}, "k", control));
  // Escape and Enter carry text as well, but control characters; a test for non-empty text alone
  // would hold them in the sheet.
  EXPECT_FALSE(typed(LogicalKey{NamedKey::escape}, "\x1b"));
  EXPECT_FALSE(typed(LogicalKey{NamedKey::enter}, "\r"));
  EXPECT_FALSE(typed(LogicalKey{NamedKey::f1}, ""));
}

TEST(LabelledField, LabelAboveTheInputFivePointsApart) {
  Rig r;
  auto field = labelled_field<Msg>("User name", std::make_unique<ui::Space<Msg>>(ui::Length::fixed(200),
                                                                                 ui::Length::fixed(27)));
  // The field is laid out directly and not through layout_root, so the tree is matched to it
  // first.
  ui::diff(r.tree, *field);
  auto node = field->layout(r.tree, {{0, 0}, {400, 300}}, r.ctx);
  EXPECT_EQ(node.children[1].bounds.y, node.children[0].bounds.bottom() + 5);
  // One line of 12-point text at 1.3 line height, 15.6, rounded up to 16.
  EXPECT_EQ(node.children[0].bounds.height, std::ceil(12 * 1.3f));
}

// The state picker_focus_task works on. It takes the picker by reference and clears pending_focus
// and scroll_to_top once it has used them.
struct Picker {
  std::optional<std::string> pending_focus;
  bool sheet_open = false;
  bool scroll_to_top = false;
  std::optional<int> editor;
};

// A sheet with a scrollable body, a close button and a name field.
struct SheetWindow {
  struct Control final : Focusable {
    bool focused = false;
    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override { focused = false; }
  } close, name;
  struct Editing final : TextEditing {
    bool all = false;
    void select_all() override { all = true; }
    void cursor_to_end() override {}
  } editing;
  std::optional<Point> scrolled;
  // The walk holds a pointer to this window, so the window must outlive any task run over it. The
  // name field is offered under one id as text input, focusable and editing, so an operation can
  // both focus it and select its text.
  Walk walk() {
    return [this](Operation& op) {
      op.scrollable(sheet_body_id, {}, {}, {0, 80}, [this](Point p) { scrolled = p; });
      op.focusable(sheet_close_id, {}, close);
      op.text_input(ui::named_id("name"), {});
      op.focusable(ui::named_id("name"), {}, name);
      op.custom(ui::named_id("name"), {}, static_cast<TextEditing*>(&editing));
    };
  }
};

TEST(PickerFocus, OpeningFocusesCloseAPendingTargetWinsRefreshesLeaveFocusAlone) {
  {
    Picker p{.sheet_open = true};
    SheetWindow w;
    // The second argument tells whether the sheet was open before: false means it has just opened,
    // which puts the focus on the close button.
    picker_focus_task(p, false).run_operations(w.walk());
    EXPECT_TRUE(w.close.focused);
    EXPECT_FALSE(w.scrolled);
  }
  {
    Picker p{.sheet_open = true};  // a refresh while open, nothing else changed
    SheetWindow w;
    EXPECT_TRUE(picker_focus_task(p, true).empty());
  }
  {
    // Everything set at once: the body scrolls to the top, but the focus goes to the named field
    // and its text is selected.
    Picker p{.pending_focus = "name", .sheet_open = true, .scroll_to_top = true, .editor = 1};
    SheetWindow w;
    picker_focus_task(p, true).run_operations(w.walk());
    EXPECT_EQ(w.scrolled, (Point{0, 0}));
    EXPECT_TRUE(w.name.focused);
    EXPECT_FALSE(w.close.focused);
    EXPECT_TRUE(w.editing.all);
    EXPECT_FALSE(p.pending_focus);  // taken
    EXPECT_FALSE(p.scroll_to_top);
  }
  {
    Picker p{.sheet_open = true, .scroll_to_top = true};  // scrolled to the top, no editor open
    SheetWindow w;
    picker_focus_task(p, true).run_operations(w.walk());
    EXPECT_TRUE(w.close.focused);
    // State and window are both new here, since the run above used up scroll_to_top and left its
    // close button focused. With an editor open the sheet still scrolls, but the focus stays where
    // it is.
    p = {.sheet_open = true, .scroll_to_top = true, .editor = 1};
    SheetWindow w2;
    picker_focus_task(p, true).run_operations(w2.walk());
    EXPECT_FALSE(w2.close.focused);
    EXPECT_TRUE(w2.scrolled);
  }
}

}  // namespace
}  // namespace rudivedava::gui
