// The bridge in the event loop on the fake shell: the window's tree is
// published from the first pass, and a screen reader that types into a
// field (caret first, then the text) sees the edit land where it put the
// caret, with the caret after it.
#include "gui/runtime/accessibility/runtime_bridge.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "gui/toolkit/button/button.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::accessibility {
namespace {

using namespace platform;
namespace column = features::features_column;

// The Features column's input T that a window message carries, if it is one.
template <class T>
const T* column_input(const Message& m) {
  const auto* c = m.get<msg::FeaturesColumn>();
  return c ? std::get_if<T>(&c->msg) : nullptr;
}

struct Form final : runtime::Program {
  std::string address = "10.0.0.2";
  int refreshed = 0;

  Task update(Message m) override {
    // The native input's envelope: applied only while it is current.
    if (auto* e = m.get<msg::NativeEdit>()) {
      text_input::unwrap_edit(*e, [&](Message inner) { update(std::move(inner)); });
      return {};
    }
    if (auto* s = column_input<column::FeatureSearch>(m)) address = s->text;
    if (m.is<msg::DisplayChanged>()) ++refreshed;
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto col = ui::column<Message>();
    col->padding = 10;
    auto b = button::labelled<Message>("Connect");
    b->on_press = msg::DisplayChanged{};
    col->push(std::move(b));
    auto field = text_input::text_field<Message>("Address", address);
    field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
        [](const std::string& t) { return Message(msg::FeaturesColumn{column::FeatureSearch{t}}); }));
    col->push(std::make_unique<text_input::TextField<Message>>(std::move(field)));
    auto port = text_input::text_field<Message>("Port", "3956");
    port.with_on_input(std::make_shared<std::function<Message(const std::string&)>>([](const std::string& t) {
      return Message(msg::FeaturesColumn{column::FeatureDraft{"port", t}});
    }));
    col->push(std::make_unique<text_input::TextField<Message>>(std::move(port)));
    auto formats = std::make_unique<pick_list::Dropdown<std::string, Message>>();
    formats->options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mono8", "RGB8"});
    formats->selected = "Mono8";
    formats->label = "Pixel format";
    formats->on_select = std::make_shared<std::function<Message(const std::string&)>>([](const std::string& o) {
      return Message(msg::FeaturesColumn{column::SetFeature{"format", o}});
    });
    col->push(std::move(formats));
    return col;
  }
  std::string title(WindowId) override { return "Connect"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override { return {}; }
};

const Node* find(const Node& n, Role role, std::string_view label = {}) {
  if (n.role == role && (label.empty() || n.label == label)) return &n;
  for (const auto& c : n.children)
    if (auto f = find(c, role, label)) return f;
  return nullptr;
}

void focused_labels(const Node& n, std::vector<std::string>& out) {
  if (n.focused) out.push_back(n.label);
  for (const auto& c : n.children) focused_labels(c, out);
}

// A window's program (the form unless told) in the loop on the fake shell,
// its published tree at hand.
template <class Program = Form>
struct Loop {
  fake::Shell shell;
  Program program;
  WindowId w = shell.open_window({.size = {400, 300}});
  RuntimeBridge bridge{shell.accessibility()};
  runtime::Runtime loop{shell, program, &bridge};
  Loop() {
    loop.start();
    settle();
  }
  void settle() {
    while (shell.pump(loop) > 0) {
    }
  }
  const Node& tree() { return static_cast<fake::Accessibility&>(shell.accessibility()).trees[w]; }
  const Node& node(Role role, std::string_view label) {
    const Node* n = find(tree(), role, label);
    EXPECT_NE(n, nullptr) << label;
    static const Node none;
    return n ? *n : none;
  }
  void send(Request r) {
    shell.inject(w, std::move(r));
    settle();
  }
  void caret_at(std::string_view field, std::size_t at) {
    const Node& f = node(Role::text_input, field);
    Request r{f.id, Action::set_text_selection};
    r.selection = TextSelection{{f.children.at(0).id, at}, {f.children.at(0).id, at}};
    send(r);
  }
  std::vector<std::string> focused() {
    std::vector<std::string> out;
    focused_labels(tree(), out);
    return out;
  }
};
using Rig = Loop<>;

TEST(RuntimeBridge, AScreenReaderTypesWhereItPutTheCaret) {
  fake::Shell shell;
  Form form;
  const auto w = shell.open_window({.size = {400, 300}});
  RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, form, &bridge);
  loop.start();
  while (shell.pump(loop) > 0) {
  }
  auto& trees = static_cast<fake::Accessibility&>(shell.accessibility()).trees;
  ASSERT_TRUE(trees.count(w));
  EXPECT_EQ(trees[w].label, "Connect");
  const Node* field = find(trees[w], Role::text_input);
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->children.size(), 1u);
  const auto run = field->children[0].id;

  // "10.0" then the caret, then "X": two requests in one go.
  Request caret{field->id, Action::set_text_selection};
  caret.selection = TextSelection{{run, 4}, {run, 4}};
  Request insert{field->id, Action::replace_selected_text};
  insert.text = "X";
  shell.inject(w, caret);
  shell.inject(w, insert);
  while (shell.pump(loop) > 0) {
  }
  EXPECT_EQ(form.address, "10.0X.0.2");
  field = find(trees[w], Role::text_input);
  EXPECT_EQ(field->value, "10.0X.0.2");
  ASSERT_TRUE(field->text_selection);
  EXPECT_EQ(field->text_selection->focus.character, 5u);  // after the X

  shell.inject(w, Request{find(trees[w], Role::button)->id, Action::click});
  while (shell.pump(loop) > 0) {
  }
  EXPECT_EQ(form.refreshed, 1);
}

}  // namespace
}  // namespace rudivedava::gui::accessibility

namespace rudivedava::gui::accessibility {
namespace {

// One control holds the keyboard focus, however the screen reader moved it:
// a caret placed in a second field, a pick list opened, a focus request.
// Two focused fields would both take the next key.
TEST(RuntimeBridge, TheControlARequestFocusesIsTheOnlyOneFocused) {
  Rig r;
  r.caret_at("Address", 2);
  EXPECT_EQ(r.focused(), std::vector<std::string>{"Address"});
  r.caret_at("Port", 1);
  EXPECT_EQ(r.focused(), std::vector<std::string>{"Port"});
  r.send(Request{r.node(Role::combo_box, "Pixel format").id, Action::expand});
  auto focused = r.focused();
  ASSERT_FALSE(focused.empty());
  EXPECT_EQ(focused[0], "Pixel format");  // and its keyboard row
  r.send(Request{r.node(Role::text_input, "Address").id, Action::focus});
  EXPECT_EQ(r.focused(), std::vector<std::string>{"Address"});

  // The key goes to the one focused field.
  r.shell.inject(r.w, KeyPress{std::string("x"), PhysicalKey::key_x, {}, "x"});
  r.settle();
  EXPECT_EQ(r.node(Role::text_input, "Port").value, "3956");
}

// A menu the screen reader opens is published with its rows where the menu
// draws them, not as rows of no height on the closed box.
TEST(RuntimeBridge, AMenuOpenedByRequestPublishesItsRowsInPlace) {
  Rig r;
  const Rect box = r.node(Role::combo_box, "Pixel format").bounds;
  r.send(Request{r.node(Role::combo_box, "Pixel format").id, Action::expand});
  const Node& combo = r.node(Role::combo_box, "Pixel format");
  EXPECT_EQ(combo.expanded, true);
  ASSERT_EQ(combo.children.size(), 2u);
  const Rect first = combo.children[0].bounds, second = combo.children[1].bounds;
  EXPECT_GT(first.height, 10);
  EXPECT_GE(first.y, box.bottom());  // the menu opens below the box
  EXPECT_FLOAT_EQ(second.y, first.bottom());
  EXPECT_FLOAT_EQ(second.height, first.height);
}

// Keys that move the caret change no value, yet the screen reader must hear
// where the caret went.
TEST(RuntimeBridge, ACaretMovedByKeysIsPublished) {
  Rig r;
  r.caret_at("Address", 4);
  r.shell.inject(r.w, KeyPress{NamedKey::arrow_left, PhysicalKey::unidentified, {}, ""});
  r.settle();
  const auto& selection = r.node(Role::text_input, "Address").text_selection;
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->focus.character, 3u);
  r.shell.inject(r.w, KeyPress{NamedKey::end, PhysicalKey::unidentified, {}, ""});
  r.settle();
  EXPECT_EQ(r.node(Role::text_input, "Address").text_selection->focus.character, 8u);
}

}  // namespace
}  // namespace rudivedava::gui::accessibility

namespace rudivedava::gui::accessibility {
namespace {

// A part of the window with its own messages, its view mapped into the
// window's: the pointer, the menu and the screen reader reach it as they
// reach the window's own controls, and every edit of its field lands.
namespace connect_panel {
struct Pressed {};
struct Typed {
  std::string text;
};
struct Picked {
  std::string format;
};
using Msg = std::variant<Pressed, Typed, Picked>;

Message to_window(Msg m) {
  if (auto* t = std::get_if<Typed>(&m)) return msg::FeaturesColumn{column::FeatureSearch{t->text}};
  if (auto* p = std::get_if<Picked>(&m)) return msg::FeaturesColumn{column::SetFeature{"format", p->format}};
  return msg::DisplayChanged{};
}

ui::Element<Msg> view(const std::string& address) {
  auto col = ui::column<Msg>();
  col->padding = 10;
  auto b = button::labelled<Msg>("Connect");
  b->on_press = Pressed{};
  col->push(std::move(b));
  auto field = text_input::text_field<Msg>("Address", address);
  field.with_on_input(
      std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return Msg(Typed{t}); }));
  col->push(std::make_unique<text_input::TextField<Msg>>(std::move(field)));
  auto formats = std::make_unique<pick_list::Dropdown<std::string, Msg>>();
  formats->options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mono8", "RGB8"});
  formats->label = "Pixel format";
  formats->on_select =
      std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& o) { return Msg(Picked{o}); });
  col->push(std::move(formats));
  return col;
}
}  // namespace connect_panel

struct MappedForm final : runtime::Program {
  std::string address = "10.0.0.2";
  std::string format;
  int pressed = 0;

  Task update(Message m) override {
    if (auto* e = m.get<msg::NativeEdit>()) {
      text_input::unwrap_edit(*e, [&](Message inner) { update(std::move(inner)); });
      return {};
    }
    if (auto* s = column_input<column::FeatureSearch>(m)) address = s->text;
    if (auto* f = column_input<column::SetFeature>(m)) format = f->value;
    if (m.is<msg::DisplayChanged>()) ++pressed;
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    return ui::map(connect_panel::view(address), connect_panel::to_window);
  }
  std::string title(WindowId) override { return "Connect"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override { return {}; }
};

TEST(RuntimeBridge, AMappedViewAnswersThePointerTheMenuAndTheScreenReader) {
  fake::Shell shell;
  MappedForm form;
  const auto w = shell.open_window({.size = {400, 300}});
  RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, form, &bridge);
  loop.start();
  auto settle = [&] {
    while (shell.pump(loop) > 0) {
    }
  };
  auto& trees = static_cast<fake::Accessibility&>(shell.accessibility()).trees;
  auto node = [&](Role role) {
    settle();
    const Node* n = find(trees[w], role);
    EXPECT_NE(n, nullptr);
    return n ? *n : Node{};
  };
  auto click = [&](Point p) {
    shell.inject(w, PointerMoved{p.x, p.y});
    shell.inject(w, ButtonPressed{MouseButton::left, p.x, p.y, {}, 1});
    shell.inject(w, ButtonReleased{MouseButton::left, p.x, p.y, {}});
    settle();
  };

  click(node(Role::button).bounds.center());
  EXPECT_EQ(form.pressed, 1);

  // The menu is a layer above the window; its second row chooses RGB8.
  click(node(Role::combo_box).bounds.center());
  const Node combo = node(Role::combo_box);
  EXPECT_EQ(combo.expanded, true);
  ASSERT_EQ(combo.children.size(), 2u);
  click(combo.children[1].bounds.center());
  EXPECT_EQ(form.format, "RGB8");

  // Each edit reaches the window in its envelope, so the next is released.
  for (std::string address : {"10.0.0.3", "10.0.0.4"}) {
    Request set{node(Role::text_input).id, Action::set_value};
    set.text = address;
    shell.inject(w, set);
    settle();
    EXPECT_EQ(form.address, address);
  }
  shell.inject(w, Request{node(Role::button).id, Action::click});
  settle();
  EXPECT_EQ(form.pressed, 2);
}

// A caption drawn before a field of the same name labels it; one that says
// something else, or a field after another field, is left alone.
struct Captioned final : runtime::Program {
  Task update(Message) override { return {}; }
  ui::Element<Message> view(WindowId) override {
    auto col = ui::column<Message>();
    auto add = [&](std::string caption, std::string name) {
      if (!caption.empty())
        col->push(std::make_unique<ui::Text<Message>>(caption, Font{}, [](const Palette& p) { return p.text; }));
      auto f = text_input::text_field<Message>(name, "");
      col->push(std::make_unique<text_input::TextField<Message>>(std::move(f)));
    };
    add("Address", "Address");
    add("", "Address");  // the caption went to the field before
    add("Port number", "Port");
    return col;
  }
  std::string title(WindowId) override { return "Captions"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override { return {}; }
};

TEST(RuntimeBridge, ACaptionLabelsTheFieldItNames) {
  fake::Shell shell;
  Captioned form;
  const auto w = shell.open_window({.size = {400, 300}});
  RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, form, &bridge);
  loop.start();
  while (shell.pump(loop) > 0) {
  }
  const Node& tree = static_cast<fake::Accessibility&>(shell.accessibility()).trees[w];
  std::vector<const Node*> labels, fields;
  for (const auto& n : tree.children) (n.role == Role::label ? labels : fields).push_back(&n);
  ASSERT_EQ(labels.size(), 2u);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0]->labelled_by, std::vector<std::uint64_t>{labels[0]->id});
  EXPECT_TRUE(fields[1]->labelled_by.empty());
  EXPECT_TRUE(fields[2]->labelled_by.empty());
}

// Twenty buttons in a 100 px scroll area: a screen reader's "scroll into
// view" brings one into the area, and its focus request also raises the
// window it is in, hidden or behind another.
struct Scrolled final : runtime::Program {
  Task update(Message) override { return {}; }
  ui::Element<Message> view(WindowId) override {
    auto col = ui::column<Message>();
    for (int i = 0; i < 20; ++i) {
      auto b = button::labelled<Message>("Camera " + std::to_string(i));
      b->height = ui::Length::fixed(30);
      b->on_press = msg::DisplayChanged{};
      col->push(std::move(b));
    }
    auto area = std::make_unique<ui::Scrollable<Message>>(std::move(col));
    area->height = ui::Length::fixed(100);
    return area;
  }
  std::string title(WindowId) override { return "Cameras"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override { return {}; }
};

TEST(RuntimeBridge, ScrollingIntoViewAndFocusBringTheControlToTheScreen) {
  fake::Shell shell;
  Scrolled form;
  const auto w = shell.open_window({.size = {300, 300}});
  RuntimeBridge bridge(shell.accessibility(), &shell);
  runtime::Runtime loop(shell, form, &bridge);
  loop.start();
  auto settle = [&] {
    while (shell.pump(loop) > 0) {
    }
  };
  settle();
  const auto& trees = static_cast<fake::Accessibility&>(shell.accessibility()).trees;
  auto button = [&](const std::string& name) { return *find(trees.at(w), Role::button, name); };
  EXPECT_TRUE(button("Camera 15").offers(Action::scroll_into_view));
  shell.inject(w, Request{button("Camera 15").id, Action::scroll_into_view});
  settle();
  EXPECT_EQ(button("Camera 15").bounds.y, 70);  // its bottom at the area's
  EXPECT_FALSE(button("Camera 15").focused);

  shell.set_mode(w, WindowMode::hidden);
  shell.inject(w, Request{button("Camera 2").id, Action::focus});
  settle();
  EXPECT_EQ(button("Camera 2").bounds.y, 0);
  EXPECT_TRUE(button("Camera 2").focused);
  EXPECT_EQ(shell.mode(w), WindowMode::windowed);
}

// A clock in the window that ticks on its own: the tree follows it at most
// every 250 ms, catches up on a tick held back, and is not built at all
// while no screen reader listens.
struct Ticking final : runtime::Program {
  int ticks = 0;
  Task update(Message m) override {
    if (m.is<msg::SessionChanged>()) ++ticks;
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    return std::make_unique<ui::Text<Message>>("Ticks " + std::to_string(ticks), Font{}, nullptr);
  }
  std::string title(WindowId) override { return "Clock"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override {
    return {timer("tick", std::chrono::milliseconds(100), Message(msg::SessionChanged{}))};
  }
};

TEST(RuntimeBridge, ATreeThatChangesOnItsOwnIsCollectedAtMostEvery250Milliseconds) {
  fake::Shell shell;
  Ticking clock;
  const auto w = shell.open_window({.size = {300, 100}});
  RuntimeBridge bridge(shell.accessibility(), &shell);
  runtime::Runtime loop(shell, clock, &bridge);
  Instant now{std::chrono::seconds(1000)};
  loop.set_clock([&] { return now; });
  bridge.set_clock([&] { return now; });
  auto& access = static_cast<fake::Accessibility&>(shell.accessibility());
  auto settle = [&] {
    while (shell.pump(loop) > 0) {
    }
  };
  auto shown = [&] {
    const auto& t = access.trees[w];
    return t.children.empty() ? std::string() : t.children[0].label;
  };
  loop.start();
  settle();
  now += std::chrono::milliseconds(300);
  shell.fire_timers();  // a tick long after the opening: collected
  settle();
  EXPECT_EQ(shown(), "Ticks 1");

  now += std::chrono::milliseconds(100);
  shell.fire_timers();  // 100 ms later: held back
  settle();
  EXPECT_EQ(clock.ticks, 2);
  EXPECT_EQ(shown(), "Ticks 1");
  now += std::chrono::milliseconds(160);
  shell.fire_timers();  // the clock ticks again, and the held-back pass comes
  settle();
  EXPECT_EQ(shown(), "Ticks 3");

  // A screen reader's request is input: its pass collects at once.
  now += std::chrono::milliseconds(10);
  shell.fire_timers();
  settle();
  EXPECT_EQ(shown(), "Ticks 3");
  shell.inject(w, Request{0, Action::focus});
  settle();
  EXPECT_EQ(shown(), "Ticks 4");

  // Nobody listening: nothing is built, until someone asks.
  access.listening = false;
  now += std::chrono::seconds(1);
  shell.fire_timers();
  settle();
  EXPECT_EQ(shown(), "Ticks 4");
  access.listening = true;
  shell.inject(w, Request{0, Action::focus});
  settle();
  EXPECT_EQ(shown(), "Ticks 5");
}

// A note that comes above the texts of a column ("Note" shows it): the
// texts below it keep their nodes (a screen reader sees one new node, not
// every one renamed). A cover over the form (on the clock's tick, as a sheet
// that a reply opens): what the screen reader still had waiting for its
// field is dropped.
struct Notes final : runtime::Program {
  bool note = false;
  std::string name = "sim";
  Task update(Message m) override {
    if (auto* e = m.get<msg::NativeEdit>()) {
      text_input::unwrap_edit(*e, [&](Message inner) { update(std::move(inner)); });
      return {};
    }
    if (auto* s = column_input<column::FeatureSearch>(m)) name = s->text;
    if (m.is<msg::SessionChanged>()) note = true;
    if (m.is<msg::DisplayChanged>()) return Task::operation([] { return std::make_unique<runtime::ForgetActions>(); });
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto col = ui::column<Message>();
    if (note) col->push(std::make_unique<ui::Text<Message>>("Connected", Font{}, nullptr));
    col->push(std::make_unique<ui::Text<Message>>("Exposure", Font{}, nullptr));
    col->push(std::make_unique<ui::Text<Message>>("Gain", Font{}, nullptr));
    auto show = button::labelled<Message>("Note");
    show->on_press = msg::SessionChanged{};
    col->push(std::move(show));
    auto field = text_input::text_field<Message>("Name", name);
    field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
        [](const std::string& t) { return Message(msg::FeaturesColumn{column::FeatureSearch{t}}); }));
    col->push(std::make_unique<text_input::TextField<Message>>(std::move(field)));
    return col;
  }
  std::string title(WindowId) override { return "Notes"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override {
    return {timer("cover", std::chrono::seconds(1), Message(msg::DisplayChanged{}))};
  }
};

using NotesRig = Loop<Notes>;

TEST(RuntimeBridge, TextsKeepTheirNodesWhenATextComesBeforeThem) {
  NotesRig r;
  const auto exposure = r.node(Role::label, "Exposure").id, gain = r.node(Role::label, "Gain").id;
  r.send(Request{r.node(Role::button, "Note").id, Action::click});
  ASSERT_NE(find(r.tree(), Role::label, "Connected"), nullptr);
  EXPECT_EQ(r.node(Role::label, "Exposure").id, exposure);
  EXPECT_EQ(r.node(Role::label, "Gain").id, gain);
  EXPECT_NE(r.node(Role::label, "Connected").id, exposure);
}

TEST(RuntimeBridge, RequestsHeldForAFieldACoverVoidsAreDropped) {
  for (const bool covered : {false, true}) {
    NotesRig r;
    // The caret and two texts before the loop's next pass: the second
    // waits while the field takes the first.
    const auto type = [&](std::size_t at, std::vector<std::string> texts) {
      const Node* field = find(r.tree(), Role::text_input, "Name");
      ASSERT_NE(field, nullptr);
      const auto run = field->children.at(0).id;
      Request caret{field->id, Action::set_text_selection};
      caret.selection = TextSelection{{run, at}, {run, at}};
      r.loop.on_event({r.w, caret});
      for (auto& t : texts) {
        Request insert{field->id, Action::replace_selected_text};
        insert.text = std::move(t);
        r.loop.on_event({r.w, insert});
      }
    };
    type(3, {"X", "Y"});
    if (covered) r.shell.fire_timers();
    r.settle();
    EXPECT_EQ(r.program.name, covered ? "simX" : "simXY") << covered;
    // The field still takes what the screen reader asks afterwards.
    type(0, {"Z"});
    r.settle();
    EXPECT_EQ(r.program.name, covered ? "ZsimX" : "ZsimXY") << covered;
  }
}

}  // namespace
}  // namespace rudivedava::gui::accessibility
