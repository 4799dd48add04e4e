#include "gui/toolkit/text_input/text_field.hpp"

#include <utility>

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::text_input {
namespace {

using namespace platform;
using Msg = std::string;

// Collects what the operate step offers, in order.
struct Collect final : Operation {
  std::vector<std::string> order;
  FocusRecord* focus = nullptr;
  std::optional<bool> composing;
  accessibility::Record<Msg>* record = nullptr;
  // The focusable lives only while the operation runs: it is focused then.
  bool take_focus = false;
  // A bridge stand-in: leaves a selection request on the record it sees.
  std::optional<TextSelection> request;
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* f = std::any_cast<FocusRecord*>(&state)) focus = *f, order.push_back("focus");
    if (auto* c = std::any_cast<Composing*>(&state)) composing = (*c)->composing, order.push_back("composing");
    if (std::any_cast<TextEditing*>(&state)) order.push_back("editing");
    if (auto* r = std::any_cast<accessibility::Record<Msg>*>(&state)) {
      record = *r;
      order.push_back("record");
      if (request) (*r)->pending_action = Action::set_text_selection, (*r)->pending_selection = request;
    }
  }
  void text_input(std::optional<WidgetId>, const Rect&) override { order.push_back("text input"); }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (take_focus) f.focus();
    order.push_back("focusable");
  }
};

struct Rig {
  fake::Shaper shaper;
  TextField<Msg> field = text_field<Msg>("", "");
  TextFieldState<Msg> state;
  EditorContext ctx() { return {shaper, nullptr, {}, {0, 0, 200, 27}}; }
  Collect operate(std::optional<TextSelection> request = std::nullopt, bool take_focus = false) {
    diff(field, state);
    Collect c;
    c.request = request;
    c.take_focus = take_focus;
    text_input::operate(field, state, c, ctx());
    return c;
  }
  void enable() {
    field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
        [](const std::string& t) { return "input:" + t; }));
  }
};

TEST(TextField, AnnouncesLabelErrorAndMaskedSecretValues) {
  Rig r;
  r.field.value = "abc";
  auto c = r.operate();
  EXPECT_EQ(c.record->node.label, "Text field");
  EXPECT_EQ(c.record->node.role, Role::text_input);
  EXPECT_TRUE(c.record->node.disabled);

  r.field.with_label("Exposure").with_description("Microseconds").with_error("must be positive");
  c = r.operate();
  EXPECT_TRUE(c.record->node.invalid);
  EXPECT_EQ(c.record->node.description, "must be positive");

  r.field.with_secret(std::make_shared<const sys::SecretBuffer>("hunter2")).with_error(std::nullopt);
  c = r.operate();
  EXPECT_EQ(c.record->node.role, Role::password_input);
  EXPECT_EQ(c.record->node.value, "•••••••");
  EXPECT_EQ(c.record->node.description, "Microseconds");
  for (const auto& run : r.state.text_runs) EXPECT_EQ(run.text.find("hunter"), std::string::npos);
}

TEST(TextField, WithoutAHandlerItIsInertAndRemembersItsFocus) {
  Rig r;
  r.enable();
  auto c = r.operate(std::nullopt, true);
  EXPECT_EQ(c.order, (std::vector<std::string>{"focus", "composing", "record", "text input", "focusable", "editing"}));
  EXPECT_TRUE(r.state.editor.focused());
  EXPECT_EQ(cursor(r.field, {0, 0, 200, 27}, {5, 5}), CursorShape::text);

  r.field.on_input.reset();
  r.field.input.on_input = nullptr;
  c = r.operate();
  EXPECT_FALSE(r.state.editor.focused());
  EXPECT_TRUE(r.state.focus.return_focus);
  EXPECT_FALSE(r.state.focus.enabled);
  EXPECT_EQ(c.order, (std::vector<std::string>{"focus", "composing", "record"}));  // not focusable
  EXPECT_FALSE(c.record->set_value);
  EXPECT_EQ(cursor(r.field, {0, 0, 200, 27}, {5, 5}), CursorShape::arrow);
}

TEST(TextField, OperationsSelectTheWholeTextOrPutTheCursorAtItsEnd) {
  struct Edit final : Operation {
    bool all = false;
    void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
      if (auto* e = std::any_cast<TextEditing*>(&state)) all ? (*e)->select_all() : (*e)->cursor_to_end();
    }
  };
  Rig r;
  r.enable();
  r.field.value = "abc";
  for (const bool all : {true, false}) {
    diff(r.field, r.state);
    r.state.editor.select(1, 1);
    Edit e;
    e.all = all;
    text_input::operate(r.field, r.state, e, r.ctx());
    EXPECT_EQ(r.state.editor.selection_start(), all ? 0u : 3u) << all;
    EXPECT_EQ(r.state.editor.selection_end(), 3u) << all;
  }
}

TEST(TextField, EnterDuringACompositionDoesNotSubmit) {
  Rig r;
  r.enable();
  r.field.with_on_submit("submit");
  auto c = r.operate(std::nullopt, true);
  auto enter = [&](Modifiers m = {}) {
    return update(r.field, r.state, KeyPress{NamedKey::enter, PhysicalKey::unidentified, m, "", false}, r.ctx());
  };
  update(r.field, r.state, Preedit{"ka", 2}, r.ctx());
  EXPECT_TRUE(r.state.composing);
  EXPECT_TRUE(enter().published.empty());
  EXPECT_TRUE(enter({.shift = true}).published.empty());  // passed on; a shifted Enter submits nothing
  update(r.field, r.state, Commit{"か"}, r.ctx());
  EXPECT_EQ(enter().published, std::vector<Msg>{"submit"});

  update(r.field, r.state, Preedit{"ka", 2}, r.ctx());
  update(r.field, r.state, FocusLost{}, r.ctx());  // the window lost focus
  EXPECT_FALSE(r.state.composing);
}

TEST(TextField, TheServiceSelectsARangeAndEditsThroughTheHandle) {
  Rig r;
  r.enable();
  r.field.value = "camera";
  auto c = r.operate();
  ASSERT_FALSE(r.state.run_table.spans.empty());
  const auto run = r.state.run_table.spans[0].node;
  // Anchor after the focus: the fixed end stays the anchor; an index past
  // the run's end stops at its end.
  r.operate(TextSelection{{run, 99}, {run, 2}});
  EXPECT_TRUE(r.state.editor.focused());
  EXPECT_EQ(r.state.editor.cursor.anchor, 6u);
  EXPECT_EQ(r.state.editor.cursor.head, 2u);
  // A run the field no longer has leaves the selection as it was.
  r.operate(TextSelection{{run + 1000, 0}, {run + 1000, 1}});
  EXPECT_EQ(r.state.editor.cursor.head, 2u);

  c = r.operate();
  ASSERT_TRUE(c.record->replace_selection);
  EXPECT_EQ((*c.record->replace_selection)("X"), std::optional<Msg>("input:caX"));
}

// A secure field edits the secret it shares with its feature: each edit
// publishes the whole new text, worked out from the shared bytes under the
// mask, and the mask follows the handle the feature gives the next view.
TEST(SecureField, EditsTheSharedSecretUnderItsMask) {
  auto key = [](std::string k, Modifiers m = {}) {
    return KeyPress{k, PhysicalKey::unidentified, m, "", false};
  };
  auto typed = [](std::string t) { return KeyPress{t, PhysicalKey::unidentified, {}, t, false}; };
  auto named = [](NamedKey k, Modifiers m = {}) { return KeyPress{LogicalKey{k}, PhysicalKey::unidentified, m, "", false}; };
  struct Case {
    const char* what;
    std::string_view before;
    std::size_t anchor, head;
    std::vector<WindowEvent> events;
    std::string after;  // the last text published
  };
  const Case cases[] = {
      {"typing between characters", "pässwd", 3, 3, {typed("x")}, "päsxswd"},
      {"backspace takes a whole character", "pä", 2, 2, {named(NamedKey::backspace)}, "p"},
      {"Control+Backspace does not show where words end", "two words", 9, 9,
       {named(NamedKey::backspace, {.control = true})}, "two word"},
      {"paste over a selection", "abcdef", 1, 3, {key("v", {.control = true})}, "aZZdef"},
      {"select all, then delete", "hunter2", 7, 7, {key("a", {.control = true}), named(NamedKey::delete_)}, ""},
      {"keys before the view hands the new text", "ab", 2, 2, {typed("c"), typed("d")}, "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Shaper shaper;
    fake::Clipboard clipboard;
    clipboard.contents = "ZZ";
    const EditorContext ctx{shaper, &clipboard, {}, {0, 0, 200, 27}};
    auto field = text_field<Msg>("", "").with_secret(std::make_shared<const sys::SecretBuffer>(c.before));
    field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
    TextFieldState<Msg> state;
    diff(field, state);
    state.editor.set_focus({});
    state.editor.select(c.anchor, c.head);
    std::vector<Msg> published;
    for (const auto& e : c.events)
      for (auto& m : update(field, state, e, ctx).published) published.push_back(m);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), c.after);

    field.with_secret(std::make_shared<const sys::SecretBuffer>(published.back()));
    diff(field, state);
    EXPECT_EQ(state.editor.secret.get(), field.secret.get()) << "the feature's bytes are adopted";
    EXPECT_EQ(state.editor.value.size(), grapheme_count(c.after));
    Collect op;
    text_input::operate(field, state, op, ctx);
    EXPECT_EQ(op.record->node.value, Value::mask(grapheme_count(c.after)).text());
  }

  // Copying and cutting a secret do nothing.
  fake::Shaper shaper;
  fake::Clipboard clipboard;
  const EditorContext ctx{shaper, &clipboard, {}, {0, 0, 200, 27}};
  auto field = text_field<Msg>("", "").with_secret(std::make_shared<const sys::SecretBuffer>("hunter2"));
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
  TextFieldState<Msg> state;
  diff(field, state);
  state.editor.set_focus({});
  state.editor.select(0, 7);
  EXPECT_TRUE(update(field, state, key("c", {.control = true}), ctx).published.empty());
  EXPECT_TRUE(update(field, state, key("x", {.control = true}), ctx).published.empty());
  EXPECT_FALSE(clipboard.contents);
}

// The accessibility service edits a secure field through its handle too.
TEST(SecureField, TheServiceEditsTheSharedSecret) {
  Rig r;
  r.enable();
  r.field.with_secret(std::make_shared<const sys::SecretBuffer>("pä1"));
  r.operate();
  r.state.editor.set_focus({});
  r.state.editor.caret(1);
  auto c = r.operate();
  ASSERT_TRUE(c.record->replace_selection);
  EXPECT_EQ((*c.record->replace_selection)("X"), std::optional<Msg>("input:pXä1"));
  r.field.with_secret(std::make_shared<const sys::SecretBuffer>("pXä1"));
  c = r.operate();
  EXPECT_EQ(c.record->node.value, "••••");
  ASSERT_TRUE(c.record->set_value);
  EXPECT_EQ((*c.record->set_value)("new"), std::optional<Msg>("input:new"));
}

// The field as an element: its size, a blink scheduled rather than polled,
// the input method placed at it, a press something above took left alone.
TEST(TextFieldElement, SizesBlinksByTimerAndLeavesCapturedPressesAlone) {
  fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  auto field = text_field<Msg>("Address", "10.0.0.2");
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
  ui::Tree tree;
  ui::Node node = ui::layout_root(field, tree, {300, 100}, ctx);
  EXPECT_EQ(node.bounds, (Rect{0, 0, 300, 13 * 1.3f + 10}));  // fills the width; text, line height, padding

  const Instant t0{std::chrono::seconds(5)};
  ctx.now = t0;
  EXPECT_TRUE(field.update(tree, ButtonPressed{MouseButton::left, 5, 5, {}, 1}, node, ctx, true).published.empty());
  auto& s = std::any_cast<TextFieldState<Msg>&>(tree.state);
  EXPECT_FALSE(s.editor.focused());  // a layer above took the press
  field.update(tree, ButtonPressed{MouseButton::left, 5, 5, {}, 1}, node, ctx, false);
  ASSERT_TRUE(s.editor.focused());

  ctx.now = t0 + std::chrono::milliseconds(700);
  fake::Renderer r;
  field.draw(tree, node, ctx, r);
  EXPECT_EQ(ctx.next_redraw, t0 + std::chrono::milliseconds(1000));  // the caret's next turn
  ASSERT_TRUE(ctx.input_method_area);  // at the caret, the text's start inside the padding
  EXPECT_EQ(ctx.input_method_area->x, 5);
  EXPECT_EQ(ctx.input_method_area->width, 1);
  Operation refresh;
  field.operate(tree, node, refresh, ctx);
  const auto nodes = ui::accessibility_nodes<Msg>(field, tree, node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].value, "10.0.0.2");
  EXPECT_TRUE(nodes[0].focused);
  EXPECT_FALSE(nodes[0].children.empty());  // its text runs
}

// A selection across a change of direction covers the selected glyphs and
// no others, whether the line carries per-character geometry or not.
TEST(TextFieldElement, SelectionAcrossADirectionChangeCoversTheSelectedGlyphs) {
  // "ab " and two Hebrew letters at 6.5 px each: the Hebrew run is drawn
  // right to left from x 19.5, alef rightmost (26 to 32.5), bet left of it.
  // Selecting "b", the space and alef is two boxes; caret to caret would
  // cover bet instead of alef.
  for (const bool geometry : {true, false}) {
    SCOPED_TRACE(geometry ? "visual geometry" : "no visual geometry");
    fake::Shaper shaper;
    ui::Context ctx{shaper, style::theme_for(true, false, false)};
    auto field = text_field<Msg>("Name", "ab \u05D0\u05D1");
    field.with_on_input(
        std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
    field.input.visual_geometry = geometry;
    ui::Tree tree;
    ui::Node node = ui::layout_root(field, tree, {300, 100}, ctx);
    field.update(tree, ButtonPressed{MouseButton::left, 5, 5, {}, 1}, node, ctx, false);
    auto& s = std::any_cast<TextFieldState<Msg>&>(tree.state);
    ASSERT_TRUE(s.editor.focused());
    s.editor.select(1, 4);
    fake::Renderer r;
    field.draw(tree, node, ctx, r);
    std::vector<std::pair<float, float>> boxes;
    bool background = true;  // the first fill is the field itself
    for (const auto& c : r.commands)
      if (const auto* f = std::get_if<fake::draw::FillRect>(&c)) {
        if (!std::exchange(background, false)) boxes.emplace_back(f->rect.x, f->rect.x + f->rect.width);
      }
    EXPECT_EQ(boxes, (std::vector<std::pair<float, float>>{{5 + 6.5f, 5 + 19.5f}, {5 + 26, 5 + 32.5f}}));
  }
}

}  // namespace
}  // namespace rudivedava::gui::text_input
