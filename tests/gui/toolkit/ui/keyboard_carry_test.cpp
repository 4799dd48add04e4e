// Typing reaches the field it was typed into: a named field's focus, caret
// and selection follow its name when what stands before it, or before any
// of its containers, comes or goes, when it moves among its siblings and
// when keyed rows reorder; a jump into a field by its name selects the value
// so typing replaces it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/lazy.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

using namespace platform;

struct Typed {
  std::string field;
  std::string text;
};
struct Pressed {};
using Msg = std::variant<Typed, Pressed>;

// What the view is made from: the fields' texts, whether the line that
// comes and goes shows, and the rows' order.
struct State {
  std::map<std::string, std::string> text;
  bool line = false;
  std::vector<std::string> order{"a", "b", "c", "d"};
};

Element<Msg> field(const State& s, const std::string& name) {
  auto f = text_input::text_field<Msg>("", s.text.count(name) ? s.text.at(name) : "").with_id(named_id(name));
  f.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
      [name](const std::string& t) { return Msg(Typed{name, t}); }));
  return std::make_unique<text_input::TextField<Msg>>(std::move(f));
}

// A line of another kind (a note) or of the same kind (an unnamed field
// whose state would be the focused field's if states went by place).
Element<Msg> line(bool same_kind) {
  if (!same_kind) return std::make_unique<Space<Msg>>(Length::fixed(40), Length::fixed(18));
  auto f = text_input::text_field<Msg>("", "note");
  return std::make_unique<text_input::TextField<Msg>>(std::move(f));
}

struct Window {
  fake::Shaper shaper;
  Context ctx{shaper, style::theme_for(true, false, false)};
  std::function<Element<Msg>(const State&)> make;
  State state;
  Element<Msg> root;
  Tree tree;
  Node node;
  std::vector<Msg> published;

  explicit Window(std::function<Element<Msg>(const State&)> view) : make(std::move(view)) { pass(); }
  void pass() {
    root = make(state);
    node = layout_root(*root, tree, {320, 600}, ctx);
  }
  void publish(std::vector<Msg> messages) {
    for (auto& m : messages) {
      if (const auto* t = std::get_if<Typed>(&m)) state.text[t->field] = t->text;
      published.push_back(std::move(m));
    }
    pass();
  }
  void send(const WindowEvent& e) {
    Outcome<Msg> out = root->update(tree, e, node, ctx, false);
    publish(std::move(out.published));
  }
  void type(const std::string& text) {
    for (char c : text) {
      const std::string one(1, c);
      send(KeyPress{one, PhysicalKey::unidentified, {}, one, false});
    }
  }
  void focus(const std::string& name) {
    FocusById op(named_id(name));
    root->operate(tree, node, op, ctx);
    pass();
  }
  // The field's editing state, wherever it stands.
  struct Seen {
    bool found = false;
    bool focused = false;
    std::size_t start = 0, end = 0;
    int focused_fields = 0;
  };
  Seen seen(const std::string& name) {
    struct Walk final : Operation {
      WidgetId id;
      Seen s;
      bool next_is_field = false;
      void text_input(std::optional<WidgetId>, const Rect&) override { next_is_field = true; }
      void focusable(std::optional<WidgetId> w, const Rect&, Focusable& f) override {
        if (next_is_field && f.is_focused()) ++s.focused_fields;
        if (w == id) s.found = true, s.focused = f.is_focused();
        next_is_field = false;
      }
      void custom(std::optional<WidgetId> w, const Rect&, std::any state) override {
        auto* r = std::any_cast<accessibility::Record<Msg>*>(&state);
        if (!r || w != id || !(*r)->node.text_selection) return;
        const auto& sel = *(*r)->node.text_selection;
        s.start = std::min(sel.anchor.character, sel.focus.character);
        s.end = std::max(sel.anchor.character, sel.focus.character);
      }
    } walk;
    walk.id = named_id(name);
    root->operate(tree, node, walk, ctx);
    return walk.s;
  }
};

// The views of the table, each with a line that comes and goes.
struct Case {
  const char* name;
  std::function<Element<Msg>(const State&)> view;
  std::string field = "f";
  std::function<void(State&)> change = [](State& s) { s.line = !s.line; };
};

std::vector<Case> cases() {
  std::vector<Case> out;
  for (bool same : {false, true}) {
    out.push_back({same ? "a field of the same kind before the field" : "a line before the field",
                   [same](const State& s) -> Element<Msg> {
                     auto col = column<Msg>();
                     if (s.line) col->push(line(same));
                     col->push(field(s, "f"));
                     return col;
                   }});
    out.push_back({same ? "a field of the same kind two levels up" : "a line two levels up",
                   [same](const State& s) -> Element<Msg> {
                     auto outer = column<Msg>();
                     if (s.line) outer->push(line(same));
                     auto middle = row<Msg>();
                     auto inner = column<Msg>();
                     inner->push(std::make_unique<Space<Msg>>(Length::fixed(10), Length::fixed(10)));
                     inner->push(field(s, "f"));
                     middle->push(std::move(inner));
                     outer->push(std::move(middle));
                     return outer;
                   }});
  }
  out.push_back({"a field that moves from the fourth place to the second",
                 [](const State& s) -> Element<Msg> {
                   auto col = column<Msg>();
                   col->push(field(s, "x"));
                   if (!s.line) {
                     col->push(field(s, "y"));
                     col->push(field(s, "z"));
                   }
                   col->push(field(s, "f"));
                   return col;
                 }});
  out.push_back({"keyed rows that reorder",
                 [](const State& s) -> Element<Msg> {
                   auto col = column<Msg>();
                   for (const auto& key : s.order) {
                     auto r = row<Msg>();
                     r->push(field(s, "row-" + key));
                     col->push(std::move(r));
                   }
                   return col;
                 },
                 "row-c", [](State& s) { std::reverse(s.order.begin(), s.order.end()); }});
  out.push_back({"a long list made as it shows, its rows reordering",
                 [](const State& s) -> Element<Msg> {
                   std::vector<LazyColumn<Msg>::Row> rows;
                   for (const auto& key : s.order) rows.push_back({sys::fnv1a_64(key), 4, false});
                   auto order = s.order;
                   auto lazy = std::make_unique<LazyColumn<Msg>>(std::move(rows), [order, &s](std::size_t i) {
                     auto col = column<Msg>();
                     if (s.line && order[i] == "c") col->push(line(true));
                     col->push(field(s, "row-" + order[i]));
                     return Element<Msg>(std::move(col));
                   });
                   return lazy;
                 },
                 "row-c",
                 [](State& s) {
                   std::reverse(s.order.begin(), s.order.end());
                   s.line = !s.line;
                 }});
  return out;
}

TEST(KeyboardCarry, TypingKeepsItsFieldWhateverComesOrGoesAroundIt) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    Window w(c.view);
    w.focus(c.field);
    w.type("rtsp:");
    // The line comes, and goes again: the field keeps the keyboard and its
    // caret both times.
    for (int round = 0; round < 2; ++round) {
      c.change(w.state);
      w.pass();
      const auto s = w.seen(c.field);
      ASSERT_TRUE(s.found);
      EXPECT_TRUE(s.focused);
      EXPECT_EQ(s.focused_fields, 1);  // nothing else took it along
      EXPECT_EQ(s.start, w.state.text[c.field].size());
      w.type(round == 0 ? "//h" : "/y");
    }
    EXPECT_EQ(w.state.text[c.field], "rtsp://h/y");
    for (const auto& m : w.published) {
      ASSERT_TRUE(std::holds_alternative<Typed>(m));
      EXPECT_EQ(std::get<Typed>(m).field, c.field);  // every key reached the field
    }
  }
}

TEST(KeyboardCarry, AFieldRemovedWithTheKeyboardLeavesNoFocusBehind) {
  Window w([](const State& s) -> Element<Msg> {
    auto col = column<Msg>();
    if (!s.line) col->push(field(s, "gone"));
    col->push(line(true));  // an unnamed field now stands where it stood
    col->push(field(s, "other"));
    return col;
  });
  w.focus("gone");
  w.type("ab");
  w.state.line = true;
  w.pass();
  EXPECT_FALSE(w.seen("gone").found);
  EXPECT_EQ(w.seen("other").focused_fields, 0);
  w.type("cd");  // typed to no field: nothing published, nothing crashes
  EXPECT_EQ(w.state.text["gone"], "ab");
  EXPECT_EQ(w.state.text.count("other"), 0u);
  // It comes back unfocused: the state kept aside went with the pass.
  w.state.line = false;
  w.pass();
  EXPECT_FALSE(w.seen("gone").focused);
}

TEST(KeyboardCarry, AJumpIntoAFieldSelectsItsValueSoTypingReplacesIt) {
  struct Row {
    const char* value;
    std::string typed, after;
  };
  const std::string long_value(10000, '7');
  for (const auto& [value, typed, after] :
       std::vector<Row>{{"3000", "500", "500"}, {"", "77", "77"}, {long_value.c_str(), "5", "5"}}) {
    Window w([](const State& s) -> Element<Msg> {
      auto col = column<Msg>();
      col->push(field(s, "exposure"));
      return col;
    });
    w.state.text["exposure"] = value;
    w.pass();
    w.focus("exposure");
    const auto s = w.seen("exposure");
    EXPECT_TRUE(s.focused);
    if (std::string_view(value).size() < 100) {  // a long value's selection spans several runs
      EXPECT_EQ(s.start, 0u);
      EXPECT_EQ(s.end, std::string(value).size());
    }
    w.type(typed);
    EXPECT_EQ(w.state.text["exposure"], after) << value;
  }
}

TEST(KeyboardCarry, FocusGivenBackKeepsItsCaretAndAJumpAgainSelectsAgain) {
  Window w([](const State& s) -> Element<Msg> {
    auto col = column<Msg>();
    col->push(field(s, "f"));
    return col;
  });
  w.focus("f");
  w.type("1m30");
  // Focus given back (a field enabled again, Undo's focus) keeps the caret
  // after "1m30".
  {
    FocusById op(named_id("f"), FocusById::Caret::keep);
    w.root->operate(w.tree, w.node, op, w.ctx);
  }
  EXPECT_EQ(w.seen("f").start, 4u);
  EXPECT_EQ(w.seen("f").end, 4u);
  w.type("s");
  EXPECT_EQ(w.state.text["f"], "1m30s");
  // A jump asked again while the field holds the keyboard (Ctrl+L twice)
  // selects the value again, so the next address replaces it.
  w.focus("f");
  EXPECT_EQ(w.seen("f").start, 0u);
  EXPECT_EQ(w.seen("f").end, 5u);
  w.type("2m");
  EXPECT_EQ(w.state.text["f"], "2m");
}

TEST(KeyboardCarry, AnOpenDropDownKeepsItsMenuWhenALineComesAbove) {
  Window w([](const State& s) -> Element<Msg> {
    auto col = column<Msg>();
    if (s.line) col->push(line(false));
    auto d = std::make_unique<pick_list::Dropdown<std::string, Msg>>();
    d->options = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"PNG", "JPEG"});
    d->selected = std::string("PNG");
    d->id = named_id("format");
    d->on_select = std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& f) {
      return Msg(Typed{"format", f});
    });
    col->push(std::move(d));
    return col;
  });
  w.focus("format");
  EXPECT_EQ(w.seen("format").focused_fields, 0);
  w.state.line = true;
  w.pass();
  struct Focused final : Operation {
    bool focused = false;
    void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
      if (id == named_id("format")) focused = f.is_focused();
    }
  } probe;
  w.root->operate(w.tree, w.node, probe, w.ctx);
  EXPECT_TRUE(probe.focused);
}

}  // namespace
}  // namespace rudivedava::gui::ui
