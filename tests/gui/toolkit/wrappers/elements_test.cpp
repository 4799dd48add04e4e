// The wrappers as elements of a view tree, with real buttons, fields and
// scroll areas inside: radio groups over buttons, keyboard scrolling of a
// scroll area, the keyboard history in front of a field, the default action,
// pinned bodies, pointer-only content and mapped sub-views.
#include <gtest/gtest.h>

#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/sparkline/sparkline.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/default_action.hpp"
#include "gui/toolkit/wrappers/keyboard_history.hpp"
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"
#include "gui/toolkit/wrappers/radio_group.hpp"
#include "gui/toolkit/wrappers/wrappers.hpp"

namespace rudivedava::gui::wrappers {
namespace {

using namespace platform;
using Msg = std::string;

struct Rig {
  fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::Node node;
  const ui::Widget<Msg>* root = nullptr;
  void lay(const ui::Widget<Msg>& w, Size room = {400, 300}) {
    root = &w;
    node = ui::layout_root(w, tree, room, ctx);
  }
  Outcome<Msg> send(const WindowEvent& e) { return root->update(tree, e, node, ctx, false); }
  Outcome<Msg> key(NamedKey k, Modifiers m = {}) { return send(KeyPress{k, PhysicalKey::unidentified, m, "", false}); }
  void walk(Operation& op) { root->operate(tree, node, op, ctx); }
};

struct FocusedIds final : Operation {
  std::vector<WidgetId> focused;
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (f.is_focused() && id) focused.push_back(*id);
  }
};

std::unique_ptr<button::Button<Msg>> member(std::string label, WidgetId id, bool selected) {
  auto b = button::labelled<Msg>(label);
  b->on_press = "press " + label;
  b->role = Role::radio_button;
  b->selected = selected;
  b->id = id;
  return b;
}

TEST(RadioGroupElement, ArrowsMoveAmongItsButtonsAndItsNodeHoldsThem) {
  auto members = ui::row<Msg>();
  members->push(member("One", 1, true)).push(member("Two", 2, false)).push(member("Three", 3, false));
  auto note = button::labelled<Msg>("Help");  // not a member: stays beside the group
  note->on_press = "help";
  members->push(std::move(note));
  radio_group::RadioGroup<Msg> group({"one", "two", "three"}, std::move(members), "Count");
  Rig r;
  r.lay(group);
  FocusById focus(1);
  r.walk(focus);
  auto right = r.key(NamedKey::arrow_right);
  EXPECT_EQ(right.published, std::vector<Msg>{"two"});  // focused and chosen
  FocusedIds now;
  r.walk(now);
  EXPECT_EQ(now.focused, std::vector<WidgetId>{2});
  EXPECT_TRUE(r.key(NamedKey::end).published.empty());  // the last focusable, Help, has no choice
  EXPECT_EQ(r.key(NamedKey::home).published, std::vector<Msg>{"one"});
  EXPECT_TRUE(r.key(NamedKey::enter).published.size() == 1);  // the members still see other keys

  Operation refresh;
  r.walk(refresh);
  const auto nodes = ui::accessibility_nodes<Msg>(group, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].role, Role::radio_group);
  EXPECT_EQ(nodes[0].label, "Count");
  ASSERT_EQ(nodes[0].children.size(), 3u);
  EXPECT_EQ(nodes[0].children[0].label, "One");
  EXPECT_EQ(nodes[1].label, "Help");
}

TEST(KeyboardScrollElement, KeysScrollTheScrollAreaItTargetsUnlessAWidgetTookThem) {
  constexpr WidgetId kBody = ui::named_id("sheet-body");
  auto col = ui::column<Msg>();
  for (int i = 0; i < 100; ++i) col->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(10), ui::Length::fixed(20)));
  auto field = text_input::text_field<Msg>("Name", "").with_id(77);
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
  col->push(std::make_unique<text_input::TextField<Msg>>(field));
  auto area = std::make_unique<ui::Scrollable<Msg>>(std::move(col));
  area->id = kBody;
  area->height = ui::Length::fixed(400);
  keyboard_scroll::KeyboardScroll<Msg> scroll(kBody, std::move(area));
  Rig r;
  r.lay(scroll, {400, 600});
  auto& state = std::any_cast<ui::ScrollState&>(r.tree.children[0].state);
  auto down = r.key(NamedKey::page_down);
  EXPECT_TRUE(down.captured);
  EXPECT_TRUE(down.redraw);
  EXPECT_EQ(state.offset.y, 368);  // a page is the viewport less 32
  r.key(NamedKey::end);
  EXPECT_EQ(state.offset.y, state.max_offset().y);
  EXPECT_FALSE(r.key(NamedKey::page_down, {.shift = true}).captured);

  // With the field focused, Home moves its caret and never the body.
  FocusById focus(77);
  r.walk(focus);
  EXPECT_TRUE(r.key(NamedKey::home).captured);
  EXPECT_EQ(state.offset.y, state.max_offset().y);
}

TEST(KeyboardHistoryElement, ShortcutsNeverReachTheFieldAndInertContentTakesNoPart) {
  auto field = text_input::text_field<Msg>("Name", "").with_id(5);
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
  keyboard_history::KeyboardHistory<Msg> history(std::make_unique<text_input::TextField<Msg>>(field));
  history.on_escape = [](bool captured) { return captured ? "escape taken" : "escape"; };
  Rig r;
  r.lay(history);
  FocusById focus(5);
  r.walk(focus);
  auto save = r.send(KeyPress{std::string("s"), PhysicalKey::key_s, {.control = true}, "", false});
  EXPECT_TRUE(save.captured);
  EXPECT_TRUE(save.published.empty());  // the field never typed it
  EXPECT_EQ(r.send(KeyPress{std::string("s"), PhysicalKey::key_s, {}, "s", false}).published, std::vector<Msg>{"s"});
  EXPECT_EQ(r.key(NamedKey::escape).published, std::vector<Msg>{"escape taken"});  // the field gave up focus

  keyboard_history::KeyboardHistory<Msg> inert(std::make_unique<text_input::TextField<Msg>>(field));
  inert.inert = true;
  Rig covered;
  covered.lay(inert);
  FocusedIds ids;
  FocusById again(5);
  covered.walk(again);
  covered.walk(ids);
  EXPECT_TRUE(ids.focused.empty());
  EXPECT_TRUE(covered.send(ButtonPressed{MouseButton::left, 5, 5, {}, 1}).published.empty());
  EXPECT_TRUE(ui::accessibility_nodes<Msg>(inert, covered.tree, covered.node).empty());
}

// A notice line, announced as it changes, with a Dismiss of its own.
struct NoticeLine final : ui::Widget<Msg> {
  ui::Node layout(ui::Tree&, const ui::Limits&, ui::Context&) const override { return {{0, 0, 200, 20}, {}}; }
  void accessibility(const ui::Tree&, const ui::Node& n, std::vector<Node>& out) const override {
    Node dismiss;
    dismiss.id = 2;
    dismiss.role = Role::button;
    dismiss.label = "Dismiss";
    dismiss.actions = {Action::click, Action::focus};
    Node line;
    line.id = 1;
    line.role = Role::status;
    line.label = "Assistant action log exported.";
    line.live = Live::polite;
    line.actions = {Action::focus};
    line.labelled_by = {2};
    line.bounds = n.bounds;
    line.children = {std::move(dismiss)};
    out.push_back(std::move(line));
  }
};

// A notice said while a sheet covers the window is still heard, and
// nothing behind the sheet can be reached through it.
TEST(KeyboardHistoryElement, CoveredContentStillAnnouncesButOffersNothing) {
  auto column = ui::column<Msg>();
  column->push(std::make_unique<text_input::TextField<Msg>>(text_input::text_field<Msg>("Name", "").with_id(5)));
  column->push(std::make_unique<NoticeLine>());
  keyboard_history::KeyboardHistory<Msg> covered(std::move(column));
  covered.inert = true;
  Rig r;
  r.lay(covered);
  const auto nodes = ui::accessibility_nodes<Msg>(covered, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 1u) << "the field behind is not reached";
  EXPECT_EQ(nodes[0].role, Role::status);
  EXPECT_EQ(nodes[0].label, "Assistant action log exported.");
  EXPECT_EQ(nodes[0].live, Live::polite);
  EXPECT_TRUE(nodes[0].actions.empty());
  EXPECT_TRUE(nodes[0].children.empty()) << "its Dismiss is not offered";
  EXPECT_TRUE(nodes[0].labelled_by.empty());

  covered.inert = false;
  const auto open = ui::accessibility_nodes<Msg>(covered, r.tree, r.node);
  ASSERT_FALSE(open.empty());
  EXPECT_FALSE(open.back().children.empty()) << "uncovered, the notice keeps its controls";
}

// A press gives up the focus a control disabled while focused waits to take
// back, also when the frame before found none waiting: a new tree's diff
// or a walk of someone else's may have left one since.
TEST(KeyboardHistoryElement, APressAfterAQuietFrameStillCancelsAReturnLeftSince) {
  const WindowEvent redraw = RedrawRequested{};
  const WindowEvent click = ButtonPressed{MouseButton::left, 390, 290, {}, 1};  // on nothing
  {
    SCOPED_TRACE("a diff disables the focused button");
    auto with_button = [](bool enabled) {
      auto b = button::labelled<Msg>("Save");
      b->id = 7;
      if (enabled) b->on_press = "save";
      return keyboard_history::KeyboardHistory<Msg>(std::move(b));
    };
    auto on = with_button(true), off = with_button(false);
    Rig r;
    r.lay(on);
    FocusById focus(7);
    r.walk(focus);
    r.send(redraw);  // nothing waits
    r.lay(off);
    auto& s = std::any_cast<button::ButtonState<Msg>&>(r.tree.children[0].state);
    ASSERT_TRUE(s.focus.return_focus);
    r.send(click);
    EXPECT_FALSE(s.focus.return_focus) << "the press gives it up";
    r.lay(on);
    r.send(redraw);
    EXPECT_FALSE(s.focused) << "enabled again, it does not take the focus back";
  }
  {
    SCOPED_TRACE("a walk finds the focused field disabled");
    auto field = text_input::text_field<Msg>("Name", "").with_id(5);
    field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
    keyboard_history::KeyboardHistory<Msg> on(std::make_unique<text_input::TextField<Msg>>(field));
    keyboard_history::KeyboardHistory<Msg> off(
        std::make_unique<text_input::TextField<Msg>>(text_input::text_field<Msg>("Name", "").with_id(5)));
    Rig r;
    r.lay(on);
    FocusById focus(5);
    r.walk(focus);
    r.send(redraw);  // nothing waits
    r.root = &off;   // as the tree stands, the field is off
    FocusedIds probe;
    r.walk(probe);  // its operate step gives the focus up to take it back
    auto& s = std::any_cast<text_input::TextFieldState<Msg>&>(r.tree.children[0].state);
    ASSERT_TRUE(s.focus.return_focus);
    r.send(click);
    EXPECT_FALSE(s.focus.return_focus) << "the press gives it up";
  }
}

// A field that had the focus when a sheet covered it asks for no input
// method while covered: the request in force stands, as it drew or typed.
TEST(KeyboardHistoryElement, CoveredContentLeavesTheInputMethodAsItWas) {
  auto field = text_input::text_field<Msg>("Name", "").with_id(5);
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
  keyboard_history::KeyboardHistory<Msg> history(std::make_unique<text_input::TextField<Msg>>(field));
  Rig r;
  r.lay(history);
  FocusById focus(5);
  r.walk(focus);
  fake::Renderer paint;
  history.draw(r.tree, r.node, r.ctx, paint);
  ASSERT_TRUE(r.ctx.input_method_area) << "a focused field asks for it";
  history.inert = true;
  for (const std::optional<Rect> before : {std::optional<Rect>(), std::optional<Rect>(Rect{1, 2, 3, 4})}) {
    r.ctx.input_method_area = before;
    history.draw(r.tree, r.node, r.ctx, paint);
    EXPECT_EQ(r.ctx.input_method_area, before);
    r.send(FocusGained{});
    EXPECT_EQ(r.ctx.input_method_area, before);
  }
}

TEST(DefaultActionElement, EnterPublishesTheDefaultAndTheContentKeepsItsOwnTreeNode) {
  auto b = button::labelled<Msg>("Cancel");
  b->on_press = "cancel";
  default_action::DefaultAction<Msg> sheet(Msg("save"), std::move(b));
  Rig r;
  r.lay(sheet);
  EXPECT_EQ(r.tree.tag, typeid(button::ButtonState<Msg>));  // no state of its own
  EXPECT_EQ(r.key(NamedKey::enter).published, std::vector<Msg>{"save"});
  EXPECT_EQ(ui::accessibility_nodes<Msg>(sheet, r.tree, r.node).at(0).label, "Cancel");
}

TEST(PinnedBodyElement, PinnedTakesOnlyWhatItsChildrenUse) {
  auto tall = [] {
    auto col = ui::column<Msg>();
    col->height = ui::Length::fill();
    col->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(50), ui::Length::fixed(120)));
    return col;
  };
  Rig pinned, free;
  pinned_body::PinnedBody<Msg> a(tall(), true), b(tall(), false);
  pinned.lay(a, {400, 300});
  free.lay(b, {400, 300});
  EXPECT_EQ(pinned.node.bounds.height, 120);
  EXPECT_EQ(free.node.bounds.height, 300);
}

TEST(PointerOnlyAndMapped, WheelAndKeysPassByAndSubViewMessagesAreConverted) {
  struct Inner {
    std::string what;
  };
  auto inner = std::make_unique<button::Button<Inner>>(std::make_unique<ui::Space<Inner>>(ui::Length::fixed(40), ui::Length::fixed(20)));
  inner->on_press = Inner{"inner press"};
  inner->label = "Go";
  Mapped<Inner, Msg> mapped(std::move(inner), [](const Inner& i) { return "outer:" + i.what; });
  PointerOnly<Msg> only(std::make_unique<Mapped<Inner, Msg>>(std::move(mapped)));
  Rig r;
  r.lay(only);
  EXPECT_FALSE(r.send(WheelScrolled{0, 1, false}).captured);
  r.send(PointerMoved{5, 5});
  r.send(ButtonPressed{MouseButton::left, 5, 5, {}, 1});
  EXPECT_EQ(r.send(ButtonReleased{MouseButton::left, 5, 5, {}}).published, std::vector<Msg>{"outer:inner press"});
  // The record the bridge sees publishes the converted message too.
  struct Click final : Operation {
    std::optional<Msg> click;
    void custom(std::optional<WidgetId>, const Rect&, std::any s) override {
      if (auto* rec = std::any_cast<accessibility::Record<Msg>*>(&s)) click = (*rec)->click;
    }
  } click;
  r.walk(click);
  EXPECT_EQ(click.click, Msg("outer:inner press"));
}

// One field at a time shows where the typing goes: a field that keeps the
// focus under a layer holding the keyboard (a sheet in front) draws as an
// unfocused one, no ring and no caret, while the layer's field shows its
// caret; once the layer goes the field shows its focus again.
TEST(KeyboardHistoryElement, AFieldUnderALayerThatHoldsTheKeyboardDrawsNoRingOrCaret) {
  static constexpr WidgetId kUnder = 5, kLayerField = 99;
  const auto typed = std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; });
  struct Case {
    const char* kind;
    std::function<ui::Element<Msg>()> make;
  };
  const std::vector<Case> cases{
      {"text field",
       [&] {
         auto f = text_input::text_field<Msg>("Exposure", "10000").with_id(kUnder);
         f.with_on_input(typed);
         return std::make_unique<text_input::TextField<Msg>>(std::move(f));
       }},
      {"pick list",
       [] {
         auto d = std::make_unique<pick_list::Dropdown<std::string, Msg>>();
         d->options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Off", "Continuous"});
         d->selected = std::string("Off");
         d->on_select = std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& o) { return o; });
         d->id = kUnder;
         return d;
       }},
      {"button",
       [] {
         auto b = button::labelled<Msg>("Apply");
         b->on_press = "apply";
         b->id = kUnder;
         return b;
       }},
  };
  // The window: the content, and while covered the layer in front with a
  // field of its own at the bottom.
  const auto view = [&](const Case& c, bool covered) {
    auto content = ui::column<Msg>();
    content->padding = 10;
    content->push(c.make());
    auto history = std::make_unique<keyboard_history::KeyboardHistory<Msg>>(std::move(content));
    history->inert = covered;
    auto stack = std::make_unique<ui::Stack<Msg>>();
    stack->push(std::move(history));
    if (covered) {
      auto f = text_input::text_field<Msg>("Request", "").with_id(kLayerField);
      f.with_on_input(typed);
      auto layer = std::make_unique<ui::Container<Msg>>(std::make_unique<text_input::TextField<Msg>>(std::move(f)));
      layer->width = layer->height = ui::Length::fill();
      layer->align_y = ui::Align::end;
      stack->push(std::move(layer));
    }
    return stack;
  };
  struct Where final : Operation {
    std::map<WidgetId, Rect> at;
    void focusable(std::optional<WidgetId> id, const Rect& r, Focusable&) override {
      if (id) at[*id] = r;
    }
  };
  const auto draw = [](Rig& r) {
    r.ctx.input_method_area.reset();
    fake::Renderer out;
    r.root->draw(r.tree, r.node, r.ctx, out);
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto uncovered = view(c, false);
    Rig unfocused;
    unfocused.lay(*uncovered);
    Where where;
    unfocused.walk(where);
    ASSERT_TRUE(where.at.contains(kUnder));
    const Rect under = where.at[kUnder];
    const Rect region{under.x - 8, under.y - 8, under.width + 16, under.height + 16};  // the button's ring lies outside
    const auto plain = draw(unfocused).drawn_within(region);

    Rig r;
    r.lay(*uncovered);
    FocusById focus(kUnder, FocusById::Caret::keep);
    r.walk(focus);
    const auto focused = draw(r).drawn_within(region);
    ASSERT_NE(focused, plain) << "the fixture shows no focus to hide";

    // The layer opens and takes the keyboard: its field is focused, the
    // walk reaching nothing under it.
    const auto covered = view(c, true);
    r.lay(*covered);
    FocusById to_layer(kLayerField, FocusById::Caret::keep);
    r.walk(to_layer);
    const auto shown = draw(r);
    EXPECT_EQ(shown.drawn_within(region), plain) << "the covered field still shows the keyboard";
    EXPECT_FALSE(r.ctx.input_method_area && region.intersects(*r.ctx.input_method_area));
    Where layer;
    r.walk(layer);
    ASSERT_TRUE(layer.at.contains(kLayerField));
    const auto fills = shown.all<fake::draw::FillRect>();
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [&](const fake::draw::FillRect& f) {
      return f.rect.width == 1 && layer.at[kLayerField].contains({f.rect.x, f.rect.y});
    })) << "the layer's field draws no caret";
    ASSERT_TRUE(r.ctx.input_method_area);
    EXPECT_TRUE(layer.at[kLayerField].intersects(*r.ctx.input_method_area)) << "the input method opens in the layer";

    // The layer goes: the field under it kept its focus and shows it again.
    r.lay(*uncovered);
    EXPECT_EQ(draw(r).drawn_within(region), focused);
  }
}

TEST(SparklineElement, StrokesTheHistoryInsideItsBox) {
  sparkline::History h;
  const auto t0 = sparkline::Clock::time_point{};
  for (int i = 0; i < 10; ++i) h.record(t0 + std::chrono::milliseconds(250 * i), {static_cast<float>(i), 0});
  auto line = sparkline::element<Msg>(h, 0, [](const Palette& p) { return p.accent; });
  auto col = ui::column<Msg>();
  col->padding = 10;
  col->push(std::move(line));
  Rig r;
  r.lay(*col);
  fake::Renderer out;
  col->draw(r.tree, r.node, r.ctx, out);
  const auto lines = out.all<fake::draw::Polyline>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points.size(), 10u);
  for (auto p : lines[0].points) EXPECT_TRUE((Rect{10, 10, 80, 22}).contains(p) || p.x == 90);
}

}  // namespace
}  // namespace rudivedava::gui::wrappers
