#include "gui/runtime/accessibility/bridge.hpp"

#include <gtest/gtest.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/radio_group.hpp"

namespace rudivedava::gui::accessibility {
namespace {

using namespace platform;
using Msg = std::string;
constexpr WindowId kWindow = 7;

// A window of real widgets: a button, an enabled and a disabled text field
// (elements of a column), and a pick list offered beside them, as a widget
// that publishes its records without an element's node.
struct Window {
  fake::Shaper shaper;
  const Theme& theme = style::themes()[0];
  ui::Context ctx{shaper, theme};
  ui::Tree tree;
  ui::Node laid;
  std::string value = "camera";
  pick_list::Dropdown<std::string, Msg> formats;
  pick_list::DropdownState<Msg> formats_state;
  Bridge<Msg> bridge;
  const text_input::TextFieldState<Msg>* field_state = nullptr;

  Window() {
    formats.options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mono8", "BayerRG8"});
    formats.selected = "Mono8";
    formats.label = "Pixel format";
    formats.on_select = std::make_shared<std::function<Msg(const std::string&)>>(
        [](const std::string& s) { return "format:" + s; });
    formats_state = pick_list::initial_state(formats);
  }

  std::unique_ptr<ui::Widget<Msg>> view() {
    auto col = ui::column<Msg>();
    auto save = button::labelled<Msg>("Save");
    save->on_press = "save";
    save->on_increment = "more";
    col->push(std::move(save));
    auto field = std::make_unique<text_input::TextField<Msg>>(text_input::text_field<Msg>("Name", value));
    field->with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
        [](const std::string& t) { return "input:" + t; }));
    col->push(std::move(field));
    col->push(std::make_unique<text_input::TextField<Msg>>(text_input::text_field<Msg>("Gain", "3")));
    // Tooltips around controls: one names an icon-only button, the other
    // describes a named one.
    auto close = std::make_unique<button::Button<Msg>>(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(16), ui::Length::fixed(16)));
    close->on_press = "close";
    col->push(std::make_unique<ui::Tooltip<Msg>>(std::move(close), "Close the panel"));
    auto apply = button::labelled<Msg>("Apply");
    apply->on_press = "apply";
    col->push(std::make_unique<ui::Tooltip<Msg>>(std::move(apply), "Apply the limits now"));
    return col;
  }

  // The pick list's offers to a walk, in its order: the control's record,
  // its focusable, the open menu's option records; what a walk left in them
  // is carried out at once.
  void offer_formats(Operation& op) {
    const Rect box{10, 150, 140, 28};
    pick_list::operate(formats, formats_state, box);
    const auto id = formats_state.control.widget_id;
    op.custom(id, box, &formats_state.control);
    struct Focus final : Focusable {
      pick_list::DropdownState<Msg>& s;
      explicit Focus(pick_list::DropdownState<Msg>& st) : s(st) {}
      bool is_focused() const override { return s.focused; }
      void focus() override { s.focused = true; }
      void unfocus() override { s.focused = false; }
    } focus(formats_state);
    op.focusable(id, box, focus);
    if (formats_state.open)
      for (auto& r : formats_state.option_nodes) op.custom(id, r.node.bounds, &r);
    pick_list::operate(formats, formats_state, box);
  }

  // One view pass and the bridge's refresh, as the runtime does after a batch.
  Node refresh() {
    auto root = view();
    laid = ui::layout_root(*root, tree, {300, 200}, ctx);
    pick_list::diff(formats, formats_state);
    auto walk = [&](Operation& op) {
      root->operate(tree, laid, op, ctx);
      offer_formats(op);
    };
    Node shape{.id = 1, .role = Role::window, .label = "Probe"};
    Node out = bridge.refresh_window(kWindow, walk, [&] {
      shape.children = ui::accessibility_nodes<Msg>(*root, tree, laid);
      return shape;
    });
    field_state = &std::any_cast<const text_input::TextFieldState<Msg>&>(tree.children[1].state);
    return out;
  }

  // The runtime's part of answering: the walks first, then the messages.
  std::vector<Msg> answer(const Request& r, std::optional<std::uint64_t> revision = {}) {
    auto effects = bridge.sync(kWindow, r, revision);
    auto root = view();
    ui::diff(tree, *root);
    for (auto& w : effects.walks) {
      root->operate(tree, laid, *w, ctx);
      offer_formats(*w);
    }
    return effects.messages;
  }
};

const Node* find(const Node& n, Role role, const std::string& label = {}) {
  if (n.role == role && (label.empty() || n.label == label)) return &n;
  for (const auto& c : n.children)
    if (auto f = find(c, role, label)) return f;
  return nullptr;
}

TEST(AccessibilityBridge, CollectsEveryRecordOnceWithTheActionsItsMessagesAllow) {
  Window w;
  const Node tree = w.refresh();
  const Node* save = find(tree, Role::button, "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(save->offers(Action::click));
  EXPECT_TRUE(save->offers(Action::increment));
  EXPECT_FALSE(save->offers(Action::decrement));
  EXPECT_TRUE(save->offers(Action::focus));

  const Node* name = find(tree, Role::text_input, "Name");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->offers(Action::focus));
  EXPECT_TRUE(name->offers(Action::set_text_selection));
  ASSERT_EQ(name->children.size(), 1u);  // its text run
  EXPECT_EQ(name->children[0].role, Role::text_run);
  const Node* gain = find(tree, Role::text_input, "Gain");
  ASSERT_NE(gain, nullptr);
  EXPECT_TRUE(gain->disabled);
  EXPECT_TRUE(gain->actions.empty());  // not focusable, not editable

  // The pick list, which no element placed, joins the window once.
  const Node* formats = find(tree, Role::combo_box, "Pixel format");
  ASSERT_NE(formats, nullptr);
  EXPECT_EQ(formats->value, "Mono8");
  EXPECT_TRUE(formats->offers(Action::focus));
  std::size_t combos = 0;
  for (const auto& c : tree.children) combos += c.role == Role::combo_box;
  EXPECT_EQ(combos, 1u);
}

// A control's record carries its own name only; the tooltip around it names
// or describes it in the published tree all the same.
TEST(AccessibilityBridge, TooltipsNameAndDescribeTheRecordedControlsTheyWrap) {
  Window w;
  const Node tree = w.refresh();
  const Node* close = find(tree, Role::button, "Close the panel");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->offers(Action::click));
  EXPECT_EQ(find(tree, Role::button, "Button"), nullptr);
  const Node* apply = find(tree, Role::button, "Apply");
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->description, "Apply the limits now");
  EXPECT_TRUE(apply->offers(Action::focus));
  const Node* save = find(tree, Role::button, "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->description, "");
}

TEST(AccessibilityBridge, ClicksAndStepsPublishTheControlsMessages) {
  Window w;
  const Node tree = w.refresh();
  const auto save = find(tree, Role::button, "Save")->id;
  EXPECT_EQ(w.answer({save, Action::click}), std::vector<Msg>{"save"});
  EXPECT_EQ(w.answer({save, Action::increment}), std::vector<Msg>{"more"});
  EXPECT_TRUE(w.answer({save, Action::decrement}).empty());
  EXPECT_TRUE(w.answer({save, Action::expand}).empty());  // not offered
  EXPECT_TRUE(w.answer({999999, Action::click}).empty());  // no such node
  const auto formats = find(tree, Role::combo_box)->id;
  EXPECT_EQ(w.answer({formats, Action::increment}), std::vector<Msg>{"format:BayerRG8"});
}

TEST(AccessibilityBridge, FocusAndMenuActionsReachTheWidgets) {
  Window w;
  Node tree = w.refresh();
  const auto name = find(tree, Role::text_input, "Name")->id;
  w.answer({name, Action::focus});
  tree = w.refresh();
  EXPECT_TRUE(find(tree, Role::text_input, "Name")->focused);
  EXPECT_TRUE(w.answer({find(tree, Role::text_input, "Gain")->id, Action::focus}).empty());

  // Expanding the pick list lists its options; a click on one chooses it.
  w.answer({find(tree, Role::combo_box)->id, Action::expand});
  tree = w.refresh();
  const Node* formats = find(tree, Role::combo_box);
  ASSERT_EQ(formats->children.size(), 2u);
  EXPECT_TRUE(formats->children[0].selected.value_or(false));
  EXPECT_TRUE(formats->children[0].focused);  // the keyboard row
  EXPECT_FALSE(formats->children[1].focused);
  w.answer({formats->children[1].id, Action::scroll_into_view});
  tree = w.refresh();
  EXPECT_TRUE(find(tree, Role::combo_box)->children[1].focused);
  w.answer({find(tree, Role::combo_box)->children[1].id, Action::click});
  EXPECT_EQ(w.formats_state.queued, std::vector<Msg>{"format:BayerRG8"});
  EXPECT_FALSE(w.formats_state.open);
}

TEST(AccessibilityBridge, NumbersAreWrittenAsAFieldShowsThem) {
  struct Case {
    double value;
    const char* text;
  };
  for (const auto& c : {Case{12.5, "12.5"}, Case{-3, "-3"}, Case{0.001, "0.001"}, Case{-0.0, "0"},
                        Case{1e6, "1000000"}})
    EXPECT_EQ(number_text(c.value), c.text);
  Window w;
  const auto name = find(w.refresh(), Role::text_input, "Name")->id;
  Request r{name, Action::set_value};
  r.number = 2.5;
  EXPECT_EQ(w.answer(r), std::vector<Msg>{"input:2.5"});
  w.value = "2.5";
  w.refresh();
  r.number = std::nan("");
  EXPECT_TRUE(w.answer(r).empty());
}

// Typing through the screen reader's editable-text interface: put the caret
// somewhere, then insert there. The insert arrives while the selection is
// still being applied, so it waits in the field and comes back released.
TEST(AccessibilityBridge, AnEditWaitsUntilTheFieldAppliedTheCaretBeforeIt) {
  Window w;
  Node tree = w.refresh();
  const Node* name = find(tree, Role::text_input, "Name");
  const auto run = name->children[0].id;
  Request caret{name->id, Action::set_text_selection};
  caret.selection = TextSelection{{run, 3}, {run, 3}};
  Request insert{name->id, Action::replace_selected_text};
  insert.text = "X";

  auto effects = w.bridge.sync(kWindow, caret);
  ASSERT_FALSE(effects.walks.empty());
  EXPECT_TRUE(w.answer(insert).empty());  // held back: the caret is not placed yet
  // The walks the caret request asked for run; the field places its caret.
  {
    auto root = w.view();
    ui::diff(w.tree, *root);
    for (auto& walk : effects.walks) root->operate(w.tree, w.laid, *walk, w.ctx);
  }
  EXPECT_EQ(w.field_state->editor.cursor.head, 3u);
  w.refresh();
  w.bridge.semantics(kWindow);
  auto released = w.bridge.drain();
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].request, insert);
  EXPECT_TRUE(w.answer(released[0].request, released[0].revision + 1).empty());  // not the one in flight
  w.refresh();
  w.bridge.semantics(kWindow);
  EXPECT_TRUE(w.bridge.drain().empty());  // still in flight: nothing more is released
  EXPECT_EQ(w.answer(released[0].request, released[0].revision), std::vector<Msg>{"input:camXera"});
}

TEST(AccessibilityBridge, BusyFieldsQueueAtMostSixtyFourAndClosingDropsThem) {
  Window w;
  const Node tree = w.refresh();
  const Node* name = find(tree, Role::text_input, "Name");
  Request caret{name->id, Action::set_text_selection};
  caret.selection = TextSelection{{name->children[0].id, 0}, {name->children[0].id, 0}};
  w.bridge.sync(kWindow, caret);  // busy until a walk applies it
  Request insert{name->id, Action::replace_selected_text};
  insert.text = "x";
  for (int i = 0; i < 70; ++i) w.bridge.sync(kWindow, insert);
  EXPECT_EQ(w.field_state->native->snapshot().requests.size(), text_input::NativeInput::kMaxRequests);
  w.bridge.clear_window(kWindow);
  EXPECT_TRUE(w.field_state->native->snapshot().requests.empty());
  EXPECT_FALSE(w.field_state->native->busy());
  EXPECT_TRUE(w.answer({name->id, Action::focus}).empty());  // the window's nodes are gone
}

// Nodes as far as they show: the window and each scroll area cut them (one
// wholly scrolled away keeps its bounds), and a text run's characters are
// measured again inside what shows of the run, from its right edge when it
// reads right to left.
TEST(AccessibilityCollection, NodesAndTextRunsAreCutToWhatShows) {
  struct Case {
    const char* what;
    Rect run;
    bool rtl;
    Rect shown;
    std::vector<float> positions, widths;
  };
  // Three characters 40, 40 and 20 wide in a 400 x 300 window.
  const std::vector<Case> cases = {
      {"inside", {100, 10, 100, 20}, false, {100, 10, 100, 20}, {0, 40, 80}, {40, 40, 20}},
      {"past the right edge", {350, 10, 100, 20}, false, {350, 10, 50, 20}, {0, 40, 50}, {40, 10, 0}},
      {"right to left, past the left edge", {-50, 10, 100, 20}, true, {0, 10, 50, 20}, {0, 40, 50}, {40, 10, 0}},
      {"right to left, past the right edge", {350, 10, 100, 20}, true, {350, 10, 50, 20}, {0, 0, 30}, {0, 30, 20}},
      {"right to left, inside", {100, 10, 100, 20}, true, {100, 10, 100, 20}, {0, 40, 80}, {40, 40, 20}},
  };
  for (const auto& c : cases) {
    Node window{.id = 1, .role = Role::window};
    window.bounds = {0, 0, 400, 300};
    Node run{.id = 2, .role = Role::text_run};
    run.bounds = c.run;
    run.text_run = TextRunGeometry{{1, 1, 1}, {0, 40, 80}, {40, 40, 20}, c.rtl};
    window.children.push_back(run);
    detail::clip_to_view(window);
    const Node& got = window.children[0];
    EXPECT_EQ(got.bounds, c.shown) << c.what;
    EXPECT_EQ(got.text_run->positions, c.positions) << c.what;
    EXPECT_EQ(got.text_run->widths, c.widths) << c.what;
  }

  // A list scrolled so that its first row is above it and its second half in it.
  Node window{.id = 1, .role = Role::window};
  window.bounds = {0, 0, 400, 300};
  Node list{.id = 2, .role = Role::scroll_view};
  list.bounds = {0, 100, 200, 100};
  Node above{.id = 3, .role = Role::button, .label = "Gain"};
  above.bounds = {0, 60, 200, 30};
  Node half{.id = 4, .role = Role::button, .label = "Exposure"};
  half.bounds = {0, 180, 200, 40};
  list.children = {above, half};
  Node beside{.id = 5, .role = Role::button, .label = "Save"};
  beside.bounds = {250, 180, 100, 40};
  window.children = {list, beside};
  detail::clip_to_view(window);
  EXPECT_EQ(window.children[0].children[0].bounds, (Rect{0, 60, 200, 30})) << "scrolled away: where it was laid out";
  EXPECT_EQ(window.children[0].children[1].bounds, (Rect{0, 180, 200, 20}));
  EXPECT_EQ(window.children[1].bounds, (Rect{250, 180, 100, 40})) << "outside the list, not cut by it";
}

// Texts that only read are numbered by their parent, text and occurrence;
// records' nodes and nodes a view numbered itself keep their numbers.
TEST(AccessibilityCollection, TextsAreNumberedByWhatTheySayWhere) {
  const auto text = [](std::uint64_t id, std::string label) {
    return Node{.id = id, .role = Role::label, .label = std::move(label)};
  };
  Node window{.id = 1, .role = Role::window};
  Node group{.id = 2, .role = Role::group};
  group.children = {text(10, "Exposure"), text(11, "Exposure"), text(12, "Gain")};
  Node recorded = text(13, "Exposure");
  const std::uint64_t own = std::uint64_t{0xAC7} << 48 | 5;
  window.children = {group, text(14, "Exposure"), recorded, text(own, "12:00:01")};
  detail::number_texts(window, [](std::uint64_t id) { return id == 13; });
  const auto& g = window.children[0].children;
  EXPECT_EQ(g[0].id, detail::text_number(2, "Exposure", 0));
  EXPECT_EQ(g[1].id, detail::text_number(2, "Exposure", 1)) << "the second under the same parent";
  EXPECT_NE(g[0].id, g[1].id);
  EXPECT_EQ(g[2].id, detail::text_number(2, "Gain", 0));
  EXPECT_EQ(window.children[1].id, detail::text_number(1, "Exposure", 0));
  EXPECT_NE(window.children[1].id, g[0].id) << "another parent";
  EXPECT_EQ(window.children[2].id, 13u) << "a record's node";
  EXPECT_EQ(window.children[3].id, own) << "numbered by its view";
  EXPECT_EQ(window.children[0].id, 2u);
  for (const auto& n : g) EXPECT_NE(n.id & (std::uint64_t{1} << 63), 0u) << "apart from the counter's numbers";
}

}  // namespace
}  // namespace rudivedava::gui::accessibility
