// A feature with its own messages, its view mapped into a root message: the
// mapped view lays out, draws, answers the pointer and the keyboard, reads to
// a screen reader, shows its menu above the window and takes widget
// operations exactly as the feature's own view does, and everything it
// publishes arrives as the root's message.
#include "gui/toolkit/ui/map.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <variant>

#include "gui/runtime/accessibility/bridge.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

using namespace platform;

namespace feature {

struct Pressed {};
struct Typed {
  std::string text;
};
struct Picked {
  std::string format;
};
using Msg = std::variant<Pressed, Typed, Picked>;

struct State {
  int presses = 0;
  std::string name;
  std::optional<std::string> format;
};

// A message holds one alternative, so one of the three tests passes. An alternative added to Msg
// without a line here would leave the state as it was, with no error.
void update(State& s, const Msg& m) {
  if (std::holds_alternative<Pressed>(m)) ++s.presses;
  if (const auto* t = std::get_if<Typed>(&m)) s.name = t->text;
  if (const auto* p = std::get_if<Picked>(&m)) s.format = p->format;
}

// The last return takes what is left to be Picked; std::get throws for anything else, so a new
// alternative needs its own line above it.
std::string describe(const Msg& m) {
  if (std::holds_alternative<Pressed>(m)) return "pressed";
  if (const auto* t = std::get_if<Typed>(&m)) return "typed " + t->text;
  return "picked " + std::get<Picked>(m).format;
}

// Both views are made by the same view function and so carry the same ids, which lets one scenario
// find its widgets in either window.
constexpr WidgetId kGo = named_id("feature-go");
constexpr WidgetId kName = named_id("feature-name");
constexpr WidgetId kFormat = named_id("feature-format");
constexpr WidgetId kRows = named_id("feature-rows");

Element<Msg> label(std::string text) {
  return std::make_unique<Text<Msg>>(std::move(text), Font{}, [](const Palette& p) { return p.text; });
}

// A button, a field, a drop-down and a list that scrolls.
Element<Msg> view(const State& s) {
  auto col = column<Msg>();
  col->spacing = 8;
  col->padding = 8;
  col->push(label("Pressed " + std::to_string(s.presses)));
  auto go = button::labelled<Msg>("Go");
  go->on_press = Pressed{};
  go->id = kGo;
  col->push(std::move(go));
  // The field shows the name held in the state, so typed text lasts over a new view only because
  // Typed is published and update stores it.
  auto name = text_input::text_field<Msg>("Name", s.name).with_id(kName);
  name.with_on_input(
      std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return Msg(Typed{t}); }));
  name.input.width = 150;
  col->push(std::make_unique<text_input::TextField<Msg>>(std::move(name)));
  auto format = std::make_unique<pick_list::Dropdown<std::string, Msg>>();
  format->options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Raw", "JPEG", "PNG"});
  format->selected = s.format;
  format->on_select =
      std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& f) { return Msg(Picked{f}); });
  format->label = "Format";
  format->id = kFormat;
  format->width = Length::fixed(120);
  col->push(std::move(format));
  auto rows = column<Msg>();
  // Twenty lines of 17 px make 340 px in an area 60 px high, which leaves room for the offset of
  // 34 that a scenario scrolls to.
  for (int i = 0; i < 20; ++i) rows->push(label("row " + std::to_string(i)));
  auto area = std::make_unique<Scrollable<Msg>>(std::move(rows));
  area->id = kRows;
  area->height = Length::fixed(60);
  col->push(std::move(area));
  return col;
}

}  // namespace feature

// The root: the window's own messages and the feature's.
struct Quit {};
using Root = std::variant<Quit, feature::Msg>;
Root to_root(feature::Msg m) { return Root(std::move(m)); }

std::string describe(const Root& r) {
  if (const auto* f = std::get_if<feature::Msg>(&r)) return feature::describe(*f);
  return "quit";
}
// Gives Window one way to reach the feature's message in either message type. The Root overload
// returns null for Quit, and publish then leaves the feature's state alone.
const feature::Msg* feature_of(const feature::Msg& m) { return &m; }
const feature::Msg* feature_of(const Root& r) { return std::get_if<feature::Msg>(&r); }

// The stream prints six significant digits, so 122.33334 reads as 122.333 and a smaller difference
// between two views does not show in the text.
std::string rect(const Rect& r) {
  std::ostringstream s;
  s << r.x << "," << r.y << " " << r.width << "x" << r.height;
  return s.str();
}

// The brackets keep the nesting: two children side by side read "[p [a] [b]]", one inside the
// other "[p [a [b]]]". An added wrapper node would therefore change the text even with equal
// bounds.
std::string nodes(const Node& n) {
  std::string out = "[" + rect(n.bounds);
  for (const auto& c : n.children) out += " " + nodes(c);
  return out + "]";
}

// What a screen reader reads: every node but its number.
std::string reads(const platform::Node& n) {
  // An expanded state that is absent and one that is false both read as nothing; only true adds a
  // word.
  std::ostringstream s;
  s << "(" << static_cast<int>(n.role) << " '" << n.label << "' '" << n.value << "' " << rect(n.bounds)
    << (n.focused ? " focused" : "") << (n.expanded == true ? " expanded" : "") << " actions";
  for (auto a : n.actions) s << " " << static_cast<int>(a);
  for (const auto& c : n.children) s << " " << reads(c);
  s << ")";
  return s.str();
}

// Searches depth first and returns the first match, or null. The pointer leads into the given
// tree, so that tree must outlive its use.
const platform::Node* find(const platform::Node& n, Role role, std::string_view label) {
  if (n.role == role && n.label == label) return &n;
  for (const auto& c : n.children)
    if (auto f = find(c, role, label)) return f;
  return nullptr;
}

// What an operation meets: focusables, scroll areas and texts; it scrolls
// the list when asked to.
struct Seen final : Operation {
  std::vector<std::string> met;
  std::optional<Point> scroll_rows;
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override {
    // A widget without an id is recorded as 0, so it still counts in the comparison.
    met.push_back("focusable " + std::to_string(id.value_or(0)) + " " + rect(r) + (f.is_focused() ? " focused" : ""));
  }
  void scrollable(std::optional<WidgetId> id, const Rect& v, Size c, Point o,
                  const std::function<void(Point)>& to) override {
    // The offset is recorded before the list is scrolled, so this walk tells the old position and
    // only a later walk or drawing shows the new one.
    met.push_back("scrollable " + rect(v) + " " + rect({o.x, o.y, c.width, c.height}));
    if (id == feature::kRows && scroll_rows) to(*scroll_rows);
  }
  void text(std::optional<WidgetId>, const Rect& r, std::string_view t) override {
    met.push_back("text " + std::string(t) + " " + rect(r));
  }
};

// The feature's view, or the root's mapped view of it, in a window of its
// own: events go to the layers above it first, what it publishes updates
// the feature's state and the view is made again, as the runtime does.
template <class M>
struct Window {
  // Stands before ctx because members are built in order and ctx is built from it.
  fake::Shaper shaper;
  Context ctx{shaper, style::theme_for(true, false, false)};
  std::function<Element<M>(const feature::State&)> make;
  feature::State state;
  Element<M> root;
  // The root is replaced on every pass while the tree stays. It holds the widgets' states, such as
  // a scroll offset, and carries them over to the next view.
  Tree tree;
  Node node;
  std::vector<Overlay<M>> layers;
  std::vector<Node> layer_nodes;
  accessibility::Bridge<M> bridge;
  // Never cleared, so said() tells everything published since the window was made, in order.
  std::vector<M> published;
  static constexpr Size room{320, 400};

  explicit Window(std::function<Element<M>(const feature::State&)> view) : make(std::move(view)) { pass(); }

  // The old layers go before the root that gave them is replaced. The layout has to come next,
  // since the overlays are asked for with the new node.
  void pass() {
    layers.clear();
    layer_nodes.clear();
    root = make(state);
    node = layout_root(*root, tree, room, ctx);
    collect_layers();
  }
  // Keeps layer_nodes[i] the layout of layers[i], which the other methods index in step. It clears
  // both lists itself because send_redraw calls it without a pass.
  void collect_layers() {
    layers.clear();
    layer_nodes.clear();
    root->overlay(tree, node, ctx, layers);
    for (auto& l : layers) layer_nodes.push_back(layout_root(*l.element, *l.tree, room, ctx));
  }
  void publish(std::vector<M> messages) {
    for (auto& m : messages) {
      // The state is updated first because f points into m, which the next line moves away.
      if (const auto* f = feature_of(m)) feature::update(state, *f);
      published.push_back(std::move(m));
    }
    // Runs for an empty list too, so a change in the widgets' own states, such as a menu opened
    // without a message, also reaches the layout and the layers.
    pass();
  }
  void send(const WindowEvent& e) {
    Outcome<M> out;
    // Goes from the topmost layer down: with two layers i is 1, then 0. Testing before the
    // decrement keeps the unsigned index from wrapping when there are none. Each later update is
    // told whether something above it captured the event.
    for (std::size_t i = layers.size(); i-- > 0;)
      merge(out, layers[i].element->update(*layers[i].tree, e, layer_nodes[i], ctx, out.captured));
    merge(out, root->update(tree, e, node, ctx, out.captured));
    publish(std::move(out.published));
    send_redraw();
  }
  void send_redraw() {
    // The frame goes to the root alone. If it publishes, the view is made again; the layers are
    // collected afterwards in either case, as the frame may have changed what shows.
    Outcome<M> out = root->update(tree, RedrawRequested{ctx.now}, node, ctx, false);
    if (!out.published.empty()) publish(std::move(out.published));
    collect_layers();
  }
  void click(Point p) {
    send(PointerMoved{p.x, p.y});
    send(ButtonPressed{MouseButton::left, p.x, p.y, {}, 1});
    send(ButtonReleased{MouseButton::left, p.x, p.y, {}});
  }
  void type(const std::string& text) { send(KeyPress{text, PhysicalKey::unidentified, {}, text, false}); }
  // Visits the root first and then the layers upwards, the reverse of the order in which send
  // offers an event.
  void walk(Operation& op) {
    root->operate(tree, node, op, ctx);
    for (std::size_t i = 0; i < layers.size(); ++i)
      layers[i].element->operate(*layers[i].tree, layer_nodes[i], op, ctx);
  }
  // Knows only widgets that report themselves as focusable, so the scroll area's id is not found
  // here. An id that is not met gives a default Rect, and a click on its centre would land
  // elsewhere.
  Rect bounds_of(WidgetId id) {
    struct Find final : Operation {
      WidgetId id;
      Rect found;
      explicit Find(WidgetId i) : id(i) {}
      void focusable(std::optional<WidgetId> w, const Rect& r, Focusable&) override {
        if (w == id) found = r;
      }
    } find(id);
    walk(find);
    return find.found;
  }
  std::string drawn() {
    fake::Renderer r;
    root->draw(tree, node, ctx, r);
    for (std::size_t i = 0; i < layers.size(); ++i) layers[i].element->draw(*layers[i].tree, layer_nodes[i], ctx, r);
    std::string out;
    // Takes each text with its height on the window, and of the other commands only their number.
    // A changed colour or a sideways shift would not alter the result.
    for (const auto& t : r.all<fake::draw::Text>()) out += t.text + "@" + std::to_string(t.origin.y) + " ";
    out += std::to_string(r.commands.size()) + " commands";
    return out;
  }
  // The tree a screen reader gets, as the bridge collects it.
  platform::Node reader() {
    // The window number must be the one request passes to sync, so that the bridge looks for the
    // node in the tree collected here.
    return bridge.refresh_window(
        1, [&](Operation& op) { walk(op); },
        [&] {
          platform::Node w{.role = Role::window, .label = "Feature"};
          root->accessibility(tree, node, w.children);
          for (std::size_t i = 0; i < layers.size(); ++i)
            layers[i].element->accessibility(*layers[i].tree, layer_nodes[i], w.children);
          return w;
        });
  }
  // A screen reader's request on the node with the role and label.
  void request(Role role, std::string_view label, Action action, std::optional<std::string> text = {}) {
    // Reading first gives the node numbers of the view now showing. The tree is kept in a local
    // because n points into it.
    const platform::Node tree_now = reader();
    const platform::Node* n = find(tree_now, role, label);
    ASSERT_NE(n, nullptr) << label;
    Request r{n->id, action};
    r.text = std::move(text);
    auto effects = bridge.sync(1, r);
    // The walks run on the view the request was made for; publish replaces that view, so it comes
    // after them.
    for (auto& w : effects.walks) walk(*w);
    publish(std::move(effects.messages));
  }
  std::string said() {
    std::string out;
    // For a feature::Msg, lookup through the variant's arguments finds feature::describe, which
    // fits exactly and wins over the Root overload that would need a conversion.
    for (const auto& m : published) out += describe(m) + "; ";
    return out;
  }
};

// One scenario over a window, told as text: equal texts for the feature's
// view and the mapped one are the same behaviour.
template <class M>
using Scenario = std::string (*)(Window<M>&);

template <class M>
std::string lays_out(Window<M>& w) {
  return nodes(w.node);
}
template <class M>
std::string draws(Window<M>& w) {
  return w.drawn();
}
// The button's place is read once for both clicks: the count above it changes from 0 to 1 but
// stays one line high, so the button does not move.
template <class M>
std::string a_click_publishes(Window<M>& w) {
  const Rect go = w.bounds_of(feature::kGo);
  w.click(go.center());
  w.click(go.center());
  return w.said() + w.drawn();
}
// Each letter is a send of its own, so the second key meets a field made again from the state the
// first one updated.
template <class M>
std::string typing_publishes(Window<M>& w) {
  w.click(w.bounds_of(feature::kName).center());
  w.type("a");
  w.type("b");
  return w.said() + w.drawn();
}
template <class M>
std::string the_menu_shows_above_and_chooses(Window<M>& w) {
  w.click(w.bounds_of(feature::kFormat).center());
  std::string out =
      std::to_string(w.layers.size()) + " layers " + (w.layer_nodes.empty() ? "" : nodes(w.layer_nodes[0]));
  out += " | " + w.drawn() + " | " + reads(w.reader());
  if (!w.layer_nodes.empty()) {
    const Rect menu = w.layer_nodes[0].bounds;
    // Half the menu's height falls on the middle of the three formats, JPEG. The layers are
    // counted again afterwards to tell whether choosing closed the menu.
    w.send(PointerMoved{menu.x + 10, menu.y + menu.height * 0.5f});
    w.send(ButtonPressed{MouseButton::left, menu.x + 10, menu.y + menu.height * 0.5f, {}, 1});
  }
  return out + " | " + std::to_string(w.layers.size()) + " layers | " + w.said();
}
template <class M>
std::string the_pointer_shape_is_the_contents(Window<M>& w) {
  std::string out;
  for (WidgetId id : {feature::kGo, feature::kName, feature::kFormat}) {
    const auto c = w.root->mouse_interaction(w.tree, w.node, w.bounds_of(id).center(), w.ctx);
    // No shape is written as -1, apart from the shapes' own numbers.
    out += std::to_string(c ? static_cast<int>(*c) : -1) + " ";
  }
  return out;
}
template <class M>
std::string a_screen_reader_reads_and_acts(Window<M>& w) {
  std::string out = reads(w.reader());
  w.request(Role::button, "Go", Action::click);
  w.request(Role::text_input, "Name", Action::set_value, "Ada");
  return out + " | " + w.said() + " | " + reads(w.reader());
}
template <class M>
std::string operations_focus_scroll_and_read(Window<M>& w) {
  Seen before;
  w.walk(before);
  FocusById focus(feature::kName);
  w.walk(focus);
  w.type("z");  // the field took the focus
  Seen after;
  // Two lines of 17 px down.
  after.scroll_rows = Point{0, 34};
  w.walk(after);
  // Drawn right after the walk with no new layout, so the scrolled rows show only if drawing takes
  // the offset from the widget's state.
  std::string scrolled = w.drawn();
  SnapToStart snap(feature::kRows);
  w.walk(snap);
  std::string out;
  for (const auto& m : before.met) out += m + "; ";
  out += "| ";
  for (const auto& m : after.met) out += m + "; ";
  return out + "| " + w.said() + "| " + scrolled + " | " + w.drawn();
}

// Holds one scenario instantiated for both message types, as their windows are different types.
struct Case {
  const char* name;
  Scenario<feature::Msg> plain;
  Scenario<Root> mapped;
};

const Case kCases[] = {
    {"lays out", &lays_out<feature::Msg>, &lays_out<Root>},
    {"draws", &draws<feature::Msg>, &draws<Root>},
    {"a click publishes", &a_click_publishes<feature::Msg>, &a_click_publishes<Root>},
    {"typing publishes", &typing_publishes<feature::Msg>, &typing_publishes<Root>},
    {"the menu shows above and chooses", &the_menu_shows_above_and_chooses<feature::Msg>,
     &the_menu_shows_above_and_chooses<Root>},
    {"the pointer shape is the content's", &the_pointer_shape_is_the_contents<feature::Msg>,
     &the_pointer_shape_is_the_contents<Root>},
    {"a screen reader reads and acts", &a_screen_reader_reads_and_acts<feature::Msg>,
     &a_screen_reader_reads_and_acts<Root>},
    {"operations focus, scroll and read", &operations_focus_scroll_and_read<feature::Msg>,
     &operations_focus_scroll_and_read<Root>},
};

// The window is built directly in the caller's variable, with no move, so references among its
// members stay valid.
Window<Root> mapped_window() {
  return Window<Root>([](const feature::State& s) { return map(feature::view(s), to_root); });
}

TEST(Map, TheMappedViewBehavesAsTheFeaturesOwn) {
  for (const auto& c : kCases) {
    // New windows for every case keep one scenario's presses and text out of the next. Equal texts
    // prove only that the two views agree; the test below states the actual messages.
    Window<feature::Msg> plain(feature::view);
    auto mapped = mapped_window();
    EXPECT_EQ(c.plain(plain), c.mapped(mapped)) << c.name;
  }
}

TEST(Map, WhatTheFeaturePublishesArrivesAsTheRootsMessage) {
  auto w = mapped_window();
  w.click(w.bounds_of(feature::kGo).center());
  w.click(w.bounds_of(feature::kFormat).center());
  ASSERT_EQ(w.layers.size(), 1u);
  const Rect menu = w.layer_nodes[0].bounds;
  // Pressed without moving the pointer there first, unlike the menu scenario: the press alone must
  // choose the option under it.
  w.send(ButtonPressed{MouseButton::left, menu.x + 10, menu.y + menu.height * 0.5f, {}, 1});
  w.request(Role::button, "Go", Action::click);
  w.request(Role::text_input, "Name", Action::set_value, "Ada");
  EXPECT_EQ(w.said(), "pressed; picked JPEG; pressed; typed Ada; ");
  for (const auto& m : w.published) EXPECT_TRUE(std::holds_alternative<feature::Msg>(m));
  // One press came from the pointer and one from the screen reader, so both paths reach the
  // feature's state.
  EXPECT_EQ(w.state.presses, 2);
  EXPECT_EQ(w.state.format, "JPEG");
  EXPECT_EQ(w.state.name, "Ada");
}

TEST(Map, AMapInsideAMapConvertsTwice) {
  // The feature inside a panel inside the root: the panel's message is a
  // text the root's holds.
  using Panel = std::string;
  Window<Root> w([](const feature::State& s) {
    auto panel = map(feature::view(s), [](feature::Msg m) { return Panel("panel: " + feature::describe(m)); });
    // Typed becomes a feature::Msg inside Root, so publish stores "panel: pressed" as the name and
    // does not count a press. The expected text has both prefixes, the panel's inside the root's,
    // which shows that the inner map converts first.
    return map(std::move(panel), [](Panel p) { return Root(feature::Typed{std::move(p)}); });
  });
  w.click(w.bounds_of(feature::kGo).center());
  w.request(Role::button, "Go", Action::click);
  EXPECT_EQ(w.said(), "typed panel: pressed; typed panel: pressed; ");
}

}  // namespace
}  // namespace rudivedava::gui::ui
