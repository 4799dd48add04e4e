// The event loop on the fake shell: events through overlays and element
// trees to messages, the program's update and a redraw of the damage; tasks
// and their operations; subscriptions; scheduled redraws; accessibility;
// the interface scale.
#include "gui/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/subscriptions/windows.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/lazy.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::runtime {
namespace {

using namespace platform;
using Element = ui::Element<Message>;

constexpr WidgetId kField = ui::named_id("search");

Element label(std::string t) { return std::make_unique<ui::Text<Message>>(std::move(t), Font{}, nullptr); }

// A small program: a count, a button that raises it, a search field, and
// whatever a test adds to the view.
struct Counter final : Program {
  int count = 0;
  std::string search;
  std::vector<std::string> received;
  std::function<Task(const Message&)> on_message;
  std::function<void(ui::Linear<Message>&)> extra;
  std::vector<Subscription> subs;
  const Theme* theme_for = &style::theme_for(true, false, false);
  float interface_scale = 1;
  // What the loop reported as failed: the window named, and the cause.
  std::vector<std::pair<std::optional<WindowId>, std::string>> failures;

  Task update(Message m) override {
    received.emplace_back(m.name());
    if (m.is<msg::DisplayChanged>()) ++count;
    if (auto s = m.get<msg::CopiedAndDismissed>())
      if (auto c = std::get_if<features::copied_and_dismissed::CopyText>(&s->msg)) search = c->text;
    return on_message ? on_message(m) : Task{};
  }
  Element view(WindowId) override {
    auto col = ui::column<Message>();
    col->spacing = 10;
    col->padding = 10;
    col->push(label("Count " + std::to_string(count)));
    auto b = button::labelled<Message>("More");
    b->on_press = msg::DisplayChanged{};
    col->push(std::move(b));
    auto field = text_input::text_field<Message>("Search", search).with_id(kField);
    field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>([](const std::string& t) {
      return Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{t}});
    }));
    field.input.width = 200;
    col->push(std::make_unique<text_input::TextField<Message>>(std::move(field)));
    if (extra) extra(*col);
    return col;
  }
  std::string title(WindowId w) override { return "Window " + std::to_string(w) + " (" + std::to_string(count) + ")"; }
  const Theme& theme(WindowId) override { return *theme_for; }
  std::vector<Subscription> subscriptions() override { return subs; }
  float scale_factor(WindowId) override { return interface_scale; }
  Task failed(std::optional<WindowId> window, std::string what) override {
    failures.emplace_back(window, std::move(what));
    return {};
  }
};

// Count 17 px high at 10; the button 29 px at 37 (label 26×17 plus 6 each
// side); the field at 76.
constexpr Point kButton{20, 50};
constexpr Point kFieldAt{20, 85};

struct Rig {
  fake::Shell shell;
  Counter program;
  std::optional<Runtime> runtime;
  WindowId window = 0;
  Instant now{std::chrono::seconds(1000)};

  explicit Rig(std::function<void(Rig&)> setup = {}) {
    window = shell.open_window({.title = "", .size = {400, 300}});
    if (setup) setup(*this);
    runtime.emplace(shell, program);
    runtime->set_clock([this] { return now; });
    runtime->start();
    pump();
  }
  void pump() {
    while (shell.pump(*runtime) > 0) {
    }
  }
  void send(WindowEvent e) {
    shell.inject(window, std::move(e));
    pump();
  }
  void click(Point p) {
    shell.inject(window, PointerMoved{p.x, p.y});
    shell.inject(window, ButtonPressed{MouseButton::left, p.x, p.y, {}, 1});
    shell.inject(window, ButtonReleased{MouseButton::left, p.x, p.y, {}});
    pump();
  }
  std::vector<std::string> texts() {
    fake::Renderer r;
    runtime->draw(window, r);
    return r.texts();
  }
};

TEST(Runtime, AClickBecomesAMessageTheUpdateAndARedrawOfWhatChanged) {
  Rig rig;
  EXPECT_EQ(rig.texts().front(), "Count 0");  // the first frame is drawn whole
  EXPECT_TRUE(rig.runtime->pending_damage(rig.window).empty());
  const int redraws = rig.shell.window(rig.window)->redraws_requested;
  const auto passes = rig.runtime->view_passes();

  rig.click(kButton);
  EXPECT_EQ(rig.program.received, std::vector<std::string>{"DisplayChanged"});
  EXPECT_EQ(rig.runtime->view_passes(), passes + 1);  // the three events were one batch for the view
  EXPECT_GT(rig.shell.window(rig.window)->redraws_requested, redraws);
  // The count's label changed and the button is hovered now: the damage is
  // those two, not the window.
  auto damage = rig.runtime->pending_damage(rig.window);
  ASSERT_EQ(damage.size(), 2u);
  std::sort(damage.begin(), damage.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
  EXPECT_LT(damage[0].bottom(), 30);  // the label's line
  EXPECT_LE(damage[0].height, 17 + 8);
  EXPECT_EQ(damage[1].y, 37);  // the button
  EXPECT_LE(damage[1].height, 29 + 4);
  EXPECT_EQ(rig.texts().front(), "Count 1");
  EXPECT_TRUE(rig.runtime->pending_damage(rig.window).empty());  // painted
}

// A key or a button is answered while its event is delivered, so its frame
// is asked for without waiting for another turn of the loop; pointer motion
// waits for the turn that gathers it; an event that changes nothing asks
// for no turn at all.
TEST(Runtime, KeysAndButtonsAreAnsweredAtOnceAndEventsThatChangeNothingAskForNoTurn) {
  Rig rig;
  auto& shown = *rig.shell.window(rig.window);
  const auto deliver = [&](WindowEvent e) { rig.runtime->on_event({rig.window, std::move(e)}); };

  deliver(PointerMoved{380, 280});  // over nothing: no hover, no message
  EXPECT_EQ(rig.shell.pump(*rig.runtime), 0u);

  deliver(PointerMoved{kButton.x, kButton.y});  // the button's hover waits for the turn
  const int before_turn = shown.redraws_requested;
  EXPECT_EQ(rig.shell.pump(*rig.runtime), 1u);
  EXPECT_GT(shown.redraws_requested, before_turn);

  const int before_press = shown.redraws_requested;
  deliver(ButtonPressed{MouseButton::left, kButton.x, kButton.y, {}, 1});
  EXPECT_GT(shown.redraws_requested, before_press);  // the pressed button, before any turn
  deliver(ButtonReleased{MouseButton::left, kButton.x, kButton.y, {}});
  EXPECT_EQ(rig.program.received, std::vector<std::string>{"DisplayChanged"});
  EXPECT_EQ(rig.texts().front(), "Count 1");  // the update and its view pass came with the release
  EXPECT_EQ(rig.shell.pump(*rig.runtime), 0u);
}

// A paint of the damage draws over a rectangle where the new frame only adds
// to what the window shows there, as the last paint left it, and clears and
// draws whole one where anything beneath changed or went.
TEST(Runtime, APaintDrawsOverWhatTheWindowShowsOnlyWhereTheFrameAddsToIt) {
  Rig rig([](Rig& r) {
    r.program.extra = [&r](ui::Linear<Message>& col) {
      if (r.program.count % 2 == 1) col.push(label("Added"));
    };
  });
  (void)rig.texts();  // painted whole
  struct Painted {
    Rect rect;
    bool over = false;  // drawn over what was there
    std::vector<std::string> texts;
  };
  auto paint = [&] {
    std::vector<Painted> out;
    const auto damage = rig.runtime->damage(rig.window);
    EXPECT_TRUE(damage.has_value());
    for (const Rect& r : damage.value_or(std::vector<Rect>{})) {
      fake::Renderer over;
      if (rig.runtime->draw_over(rig.window, over, r)) {
        out.push_back({r, true, over.texts()});
        continue;
      }
      fake::Renderer whole;
      rig.runtime->draw_region(rig.window, whole, {r});
      out.push_back({r, false, whole.texts()});
    }
    return out;
  };
  auto at = [](const std::vector<Painted>& painted, const Rect& where) {
    for (const auto& p : painted)
      if (p.rect.intersects(where)) return p;
    ADD_FAILURE() << "not painted at " << where.x << "," << where.y;
    return Painted{};
  };
  rig.click(kButton);  // the count changes, "Added" comes below the field
  const auto opened = paint();
  const auto added = std::find_if(opened.begin(), opened.end(), [](const Painted& p) {
    return p.texts == std::vector<std::string>{"Added"};
  });
  ASSERT_NE(added, opened.end());
  EXPECT_TRUE(added->over) << "nothing was there";
  EXPECT_FALSE(at(opened, {20, 15, 1, 1}).over) << "the count's old text is cleared";
  const Rect place = added->rect;
  // It goes: the window shows it, so where it was is cleared.
  rig.click(kButton);
  EXPECT_FALSE(at(paint(), place).over);
  // Three frames before one paint: what the window shows is the frame before them.
  for (int i = 0; i < 3; ++i) rig.click(kButton);
  const auto later = at(paint(), place);
  EXPECT_TRUE(later.over);
  EXPECT_EQ(later.texts, std::vector<std::string>{"Added"});
}

TEST(Runtime, TitlesFollowTheProgramAndTheLastClosedWindowEndsTheLoop) {
  Rig rig;
  EXPECT_EQ(rig.shell.window(rig.window)->settings.title, "Window 1 (0)");
  rig.click(kButton);
  EXPECT_EQ(rig.shell.window(rig.window)->settings.title, "Window 1 (1)");
  rig.shell.close_window(rig.window);
  rig.pump();
  EXPECT_TRUE(rig.shell.quitting());
  EXPECT_EQ(rig.runtime->frame(rig.window), nullptr);
}

TEST(Runtime, ATasksOperationReachesTheFieldOfItsWindowAndKeysThenEditIt) {
  Rig rig;
  WindowId other = 0;
  rig.program.on_message = [&](const Message& m) {
    if (m.is<msg::DisplayChanged>())
      return Task::operation(rig.window, [] { return std::make_unique<FocusById>(kField); });
    return Task{};
  };
  other = rig.shell.open_window({.size = {400, 300}});
  rig.pump();
  ASSERT_NE(rig.runtime->frame(other), nullptr);

  rig.click(kButton);  // focuses the field of the first window only
  struct Focused final : Operation {
    bool field = false;
    void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
      if (id == kField && f.is_focused()) field = true;
    }
  } here, there;
  rig.runtime->window(rig.window)->operate(here);
  rig.runtime->window(other)->operate(there);
  EXPECT_TRUE(here.field);
  EXPECT_FALSE(there.field);

  rig.send(KeyPress{std::string("z"), PhysicalKey::key_z, {}, "z"});
  EXPECT_EQ(rig.program.search, "z");
  EXPECT_EQ(rig.program.received.back(), "CopiedAndDismissed");
}

TEST(Runtime, AFailingHandlerTaskOrOperationIsReportedAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    // What the press of More does besides counting.
    std::function<Task(WindowId, const Message&)> on_press;
    bool names_window;  // the report names the window the failure belongs to
    std::string cause;
  };
  const Case cases[] = {
      {"handler", [](WindowId, const Message&) -> Task { throw Error("the handler broke"); }, false, "the handler broke"},
      {"task step",
       [](WindowId, const Message&) {
         return Task::step([](Shell&, const Task::Publish&) { throw std::runtime_error("the step broke"); });
       },
       false, "the step broke"},
      {"operation",
       [](WindowId w, const Message&) {
         return Task::operation(w, []() -> std::unique_ptr<Operation> { throw Error("the operation broke"); });
       },
       true, "the operation broke"},
      // A message for one window whose handler fails: that window is named.
      {"window's handler",
       [](WindowId w, const Message&) { return Task::message(for_window(w, msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{"x"}})); }, true,
       "the copy broke"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.program.on_message = [&](const Message& m) -> Task {
      if (m.is<msg::DisplayChanged>()) return c.on_press(rig.window, m);
      if (m.is<msg::ForWindow>()) throw Error("the copy broke");
      return {};
    };
    ASSERT_NO_THROW(rig.click(kButton)) << c.name;
    ASSERT_EQ(rig.program.failures.size(), 1u) << c.name;
    EXPECT_EQ(rig.program.failures[0].second, c.cause) << c.name;
    EXPECT_EQ(rig.program.failures[0].first, c.names_window ? std::optional<WindowId>(rig.window) : std::nullopt)
        << c.name;
    // The loop goes on: the next press is handled and drawn.
    rig.program.on_message = nullptr;
    rig.click(kButton);
    EXPECT_EQ(rig.texts().front(), "Count 2") << c.name;
  }
}

// A layer above the window that takes presses in its square.
struct Layer final : ui::Widget<Message> {
  Rect at;
  explicit Layer(Rect r) : at(r) {}
  ui::Node layout(ui::Tree&, const ui::Limits&, ui::Context&) const override { return {at, {}}; }
  void draw(const ui::Tree&, const ui::Node& node, ui::Context&, Renderer& r) const override {
    r.fill_rect(node.bounds, Color{1, 0, 0, 1});
  }
  Outcome<Message> update(ui::Tree&, const WindowEvent& e, const ui::Node& node, ui::Context&,
                          bool captured) const override {
    Outcome<Message> out;
    out.captured = captured;
    if (const auto* p = std::get_if<ButtonPressed>(&e); p && node.bounds.contains({p->x, p->y})) {
      out.published.push_back(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{"layer"}});
      out.captured = true;
    }
    return out;
  }
};
// Shows the layer over the button while `shown` holds.
struct WithLayer final : ui::Widget<Message> {
  const bool* shown;
  mutable ui::Tree layer_tree;
  explicit WithLayer(const bool* s) : shown(s) {}
  ui::Node layout(ui::Tree&, const ui::Limits&, ui::Context&) const override { return {}; }
  void overlay(ui::Tree&, const ui::Node&, ui::Context&, std::vector<ui::Overlay<Message>>& out) const override {
    if (*shown) out.push_back({std::make_unique<Layer>(Rect{0, 30, 100, 40}), &layer_tree});
  }
};

TEST(Runtime, OverlaysTakeEventsBeforeTheTreeAndListenersSeeTheCapture) {
  bool shown = true;
  std::vector<bool> captured_seen;
  Rig rig([&](Rig& r) {
    r.program.extra = [&](ui::Linear<Message>& col) { col.push(std::make_unique<WithLayer>(&shown)); };
    r.program.subs.push_back(listener("presses", [&](const Event& e, bool captured) -> std::optional<Message> {
      if (std::holds_alternative<ButtonPressed>(e.event)) captured_seen.push_back(captured);
      return std::nullopt;
    }));
  });
  rig.click(kButton);
  EXPECT_EQ(rig.program.received, std::vector<std::string>{"CopiedAndDismissed"});  // the button below never saw it
  EXPECT_EQ(captured_seen, std::vector<bool>{true});
  // The layer is drawn above the window's content.
  fake::Renderer r;
  rig.runtime->draw(rig.window, r);
  EXPECT_EQ(r.all<fake::draw::FillRect>().back().color, (Color{1, 0, 0, 1}));

  shown = false;
  rig.click({300, 250});  // anything that makes a new view pass
  rig.click(kButton);
  EXPECT_EQ(rig.program.received.back(), "DisplayChanged");
}

TEST(Runtime, TheCaretBlinksByATimerAndRepaintsOnlyItself) {
  Rig rig;
  rig.click(kFieldAt);
  ASSERT_EQ(rig.shell.timer_intervals().size(), 1u);
  EXPECT_EQ(rig.shell.timer_intervals()[0], std::chrono::milliseconds(500));
  // The input method's window goes to the caret: the text's start, inside the padding.
  const auto ime = rig.shell.window(rig.window)->ime_area;
  ASSERT_TRUE(ime);
  EXPECT_EQ(ime->x, 15);
  EXPECT_EQ(ime->width, 1);
  EXPECT_NEAR(ime->y, 76 + 5 + (13 * 1.3f - 13) / 2, 0.01);
  rig.texts();  // paint
  rig.now += std::chrono::milliseconds(500);
  rig.shell.fire_timers();
  rig.pump();
  const auto damage = rig.runtime->pending_damage(rig.window);
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_LE(damage[0].width, 4);  // the 1 px caret and its edges
  EXPECT_EQ(rig.shell.timer_intervals().size(), 1u);  // the next turn is armed again

  rig.click({300, 250});  // unfocused: no caret, no timer
  EXPECT_TRUE(rig.shell.timer_intervals().empty());
}

TEST(Runtime, OneChangedRowOfALongScrolledListDamagesOnlyThatRow) {
  int changed = 0;
  Rig rig([&](Rig& r) {
    r.shell.resize(r.window, {1920, 1080});
    r.program.subs.push_back(timer("refresh", std::chrono::seconds(1), msg::DisplayChanged{}));
    r.program.extra = [&](ui::Linear<Message>& col) {
      auto rows = ui::column<Message>();
      for (int i = 0; i < 2000; ++i) rows->push(label("Feature" + std::to_string(i) + " = " + std::to_string(i == 500 ? changed : i)));
      auto area = std::make_unique<ui::Scrollable<Message>>(std::move(rows));
      area->height = ui::Length::fixed(900);
      col.push(std::move(area));
    };
  });
  const auto* frame = rig.runtime->frame(rig.window);
  ASSERT_NE(frame, nullptr);
  EXPECT_LT(frame->items.size(), 80u);  // about 53 rows show; 2,000 are laid out
  rig.texts();

  // Scroll row 500 into view (the list starts at 114; rows are 17 apart).
  rig.send(PointerMoved{500, 500});
  rig.send(WheelScrolled{0, -500 * 17 / 40.0f, false});
  rig.texts();
  changed = 42;
  rig.shell.fire_timers();  // a message, so a new view pass with one changed value
  rig.pump();
  const auto damage = rig.runtime->pending_damage(rig.window);
  ASSERT_EQ(damage.size(), 2u);  // the count and the changed row
  for (const auto& d : damage) EXPECT_LE(d.height, 17 + 8);
}

// A list of 2,000 rows made only where they show: each a text field, so
// that one can hold the focus while the list scrolls far from it.
TEST(Runtime, ALongListScrolledPastItsRowsIsMadeAgainBeforeTheFrameAndKeepsTheFocusedRow) {
  Rig rig([](Rig& r) {
    r.program.extra = [](ui::Linear<Message>& col) {
      std::vector<ui::LazyColumn<Message>::Row> rows;
      for (std::uint64_t i = 0; i < 2000; ++i) rows.push_back({i, 4});
      auto list = std::make_unique<ui::LazyColumn<Message>>(std::move(rows), [](std::size_t i) -> Element {
        auto field = text_input::text_field<Message>("Row " + std::to_string(i), "")
                         .with_id(ui::named_id("row:" + std::to_string(i)));
        field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>([i](const std::string& t) {
          return Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{std::to_string(i) + ":" + t}});
        }));
        field.input.width = 200;
        return std::make_unique<text_input::TextField<Message>>(std::move(field));
      });
      auto area = std::make_unique<ui::Scrollable<Message>>(std::move(list));
      area->height = ui::Length::fixed(150);
      col.push(std::move(area));
    };
  });
  auto shows = [&](const std::string& t) {
    const auto texts = rig.texts();
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  EXPECT_TRUE(shows("Row 0"));
  // The list's area starts at 114; its first row is under the pointer.
  rig.click({20, 125});

  const auto passes = rig.runtime->view_passes();
  rig.send(PointerMoved{100, 200});
  rig.send(WheelScrolled{0, -1500, false});  // 60,000 px, well past the rows made
  EXPECT_FALSE(shows("Row 0"));
  EXPECT_FALSE(shows("Row 3"));
  const auto texts = rig.texts();
  const bool far_rows = std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.starts_with("Row ") && std::stoi(t.substr(4)) > 500;
  });
  EXPECT_TRUE(far_rows) << "the rows where the list now shows are drawn in the same frame";
  EXPECT_EQ(rig.runtime->view_passes(), passes + 1) << "one new pass, asked for by the drawing, without a message";

  // Far out of view, the focused field is still made and takes the typing.
  rig.send(Commit{"x"});
  EXPECT_EQ(rig.program.search, "0:x");
}

TEST(Runtime, FramesListenersKeepFramesComingOnlyWhileTheyRun) {
  Rig rig([](Rig& r) { r.program.subs.push_back(frames_listener(1)); });
  rig.texts();  // the first frame is on screen
  const int before = rig.shell.window(rig.window)->redraws_requested;
  rig.send(RedrawRequested{rig.now});
  EXPECT_EQ(rig.shell.window(rig.window)->redraws_requested, before + 1);
  EXPECT_EQ(rig.program.received.back(), "FrameTick");
  rig.program.subs.clear();
  rig.click(kButton);  // a batch: the subscriptions follow the program
  rig.texts();
  const int later = rig.shell.window(rig.window)->redraws_requested;
  rig.send(RedrawRequested{rig.now});
  EXPECT_EQ(rig.shell.window(rig.window)->redraws_requested, later);
}

struct Bridge final : Accessibility {
  std::vector<std::vector<platform::Node>> published;
  std::vector<WindowId> closed_windows;
  std::vector<Message> refresh(WindowTree& w) override {
    Operation walk;  // records refresh on their operate step
    w.operate(walk);
    published.push_back(w.nodes());
    return {};
  }
  std::vector<Message> request(WindowTree&, const Request& r) override {
    if (r.action == Action::click) return {msg::DisplayChanged{}};
    return {};
  }
  void closed(WindowId w) override { closed_windows.push_back(w); }
};

TEST(Runtime, AccessibilityIsPublishedAfterChangesAndRequestsComeBackAsMessages) {
  fake::Shell shell;
  Counter program;
  Bridge bridge;
  const auto w = shell.open_window({.size = {400, 300}});
  Runtime runtime(shell, program, &bridge);
  runtime.start();
  while (shell.pump(runtime) > 0) {
  }
  ASSERT_EQ(bridge.published.size(), 1u);
  const auto& nodes = bridge.published[0];
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].label, "Count 0");
  EXPECT_EQ(nodes[1].role, Role::button);
  EXPECT_EQ(nodes[2].role, Role::text_input);
  shell.inject(w, Request{nodes[1].id, Action::click});
  while (shell.pump(runtime) > 0) {
  }
  EXPECT_EQ(program.count, 1);
  EXPECT_EQ(bridge.published.back()[0].label, "Count 1");
  shell.close_window(w);
  while (shell.pump(runtime) > 0) {
  }
  EXPECT_EQ(bridge.closed_windows, std::vector<WindowId>{w});
}

// ---- the interface scale ----------------------------------------------------

constexpr float kLarger = 1.3f;

Rig larger() {
  return Rig([](Rig& r) { r.program.interface_scale = kLarger; });
}

TEST(Runtime, AtTheLargerScaleTheWindowHoldsFewerUnitsAndDrawsEverythingLarger) {
  Rig standard;
  Rig big = larger();
  const Size units = big.runtime->window(big.window)->size();
  EXPECT_FLOAT_EQ(units.width, 400 / kLarger);
  EXPECT_FLOAT_EQ(units.height, 300 / kLarger);
  EXPECT_EQ(big.shell.window(big.window)->size, (Size{400, 300})) << "the window keeps its points";

  // The same view, every text set 1.3 times as large where it was, 1.3 times as far in.
  fake::Renderer a, b;
  standard.runtime->draw(standard.window, a);
  big.runtime->draw(big.window, b);
  const auto small_texts = a.all<fake::draw::Text>(), large_texts = b.all<fake::draw::Text>();
  ASSERT_EQ(small_texts.size(), large_texts.size());
  ASSERT_FALSE(small_texts.empty());
  for (std::size_t i = 0; i < small_texts.size(); ++i) {
    SCOPED_TRACE(small_texts[i].text);
    EXPECT_EQ(large_texts[i].text, small_texts[i].text);
    EXPECT_FLOAT_EQ(large_texts[i].font.size, small_texts[i].font.size * kLarger);
    EXPECT_NEAR(large_texts[i].origin.x, small_texts[i].origin.x * kLarger, 1e-3);
    EXPECT_NEAR(large_texts[i].origin.y, small_texts[i].origin.y * kLarger, 1e-3);
  }
  const auto small_fills = a.all<fake::draw::FillRect>(), large_fills = b.all<fake::draw::FillRect>();
  ASSERT_EQ(small_fills.size(), large_fills.size());
  for (std::size_t i = 0; i < small_fills.size(); ++i) {
    EXPECT_NEAR(large_fills[i].rect.width, small_fills[i].rect.width * kLarger, 1e-3) << i;
    EXPECT_NEAR(large_fills[i].radius, small_fills[i].radius * kLarger, 1e-3) << i;
  }
}

TEST(Runtime, AtTheLargerScalePointsOnTheWindowReachTheControlDrawnThere) {
  // 80 points down is below the button at the standard size (37 to 66) and
  // on it at the larger (48 to 86 points).
  Rig standard;
  standard.click({20, 80});
  EXPECT_EQ(standard.program.count, 0);
  Rig big = larger();
  big.click({20, 80});
  EXPECT_EQ(big.program.count, 1);

  // The input method's caret area follows the field where it is drawn.
  standard.click(kFieldAt);
  big.click({kFieldAt.x * kLarger, kFieldAt.y * kLarger});
  const auto small_area = standard.shell.window(standard.window)->ime_area;
  const auto large_area = big.shell.window(big.window)->ime_area;
  ASSERT_TRUE(small_area);
  ASSERT_TRUE(large_area);
  EXPECT_NEAR(large_area->x, small_area->x * kLarger, 1e-3);
  EXPECT_NEAR(large_area->y, small_area->y * kLarger, 1e-3);
  EXPECT_NEAR(large_area->height, small_area->height * kLarger, 1e-3);
}

TEST(Runtime, TasksSizeWindowsInTheInterfacesUnitsWhileTheShellKeepsPoints) {
  Rig big = larger();
  WindowId opened = 0;
  std::optional<Size> seen, display;
  big.program.on_message = [&](const Message& m) {
    if (!m.is<msg::DisplayChanged>()) return Task{};
    return Task::step([&](Shell& shell, const Task::Publish&) {
      opened = shell.open_window({.size = {300, 200}, .min_size = {100, 100}, .interface_scale = kLarger});
      seen = shell.size(opened);
      display = shell.display_size(opened);
      shell.set_min_size(opened, Size{200, 150});
      shell.resize(opened, {250, 180});
      shell.move(opened, {10, 20});
    });
  };
  big.click({20, 80});
  ASSERT_NE(opened, 0u);
  ASSERT_TRUE(seen);
  EXPECT_NEAR(seen->width, 300, 1e-3);
  EXPECT_NEAR(seen->height, 200, 1e-3);
  ASSERT_TRUE(display);
  EXPECT_NEAR(display->width, 1440 / kLarger, 1e-3);
  const auto* w = big.shell.window(opened);
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->settings.size.width, 390, 1e-3);
  EXPECT_NEAR(w->settings.min_size.height, 130, 1e-3);
  ASSERT_TRUE(w->min_size);
  EXPECT_NEAR(w->min_size->width, 260, 1e-3);
  EXPECT_NEAR(w->size.width, 325, 1e-3);
  EXPECT_NEAR(w->size.height, 234, 1e-3);
  EXPECT_EQ(w->position, (Point{10, 20})) << "positions stay in points";
  EXPECT_NEAR(big.runtime->window(opened)->size().width, 250, 1e-3);
}

TEST(Runtime, AnotherScaleLaysTheWindowOutAgainAndTellsTheProgramItsNewSize) {
  Rig big([](Rig& r) {
    r.program.interface_scale = kLarger;
    r.program.subs = {listener("resize", [](const Event& e, bool) -> std::optional<Message> {
      if (const auto* z = std::get_if<Resized>(&e.event)) return Message(msg::MainWindowResized{z->size.width, z->size.height});
      return std::nullopt;
    })};
  });
  std::optional<Size> told;
  big.program.on_message = [&](const Message& m) {
    if (const auto* r = m.get<msg::MainWindowResized>()) told = Size{r->width, r->height};
    if (m.is<msg::DisplayChanged>()) big.program.interface_scale = 1;
    return Task{};
  };
  big.click({20, 80});
  EXPECT_EQ(big.runtime->window(big.window)->size(), (Size{400, 300}));
  EXPECT_EQ(told, (Size{400, 300}));
  EXPECT_EQ(big.shell.window(big.window)->size, (Size{400, 300}));
  // Drawn whole at the standard size.
  EXPECT_EQ(big.texts().front(), "Count 1");
  fake::Renderer r;
  big.runtime->draw(big.window, r);
  EXPECT_FLOAT_EQ(r.all<fake::draw::Text>().front().font.size, Font{}.size);
}

}  // namespace
}  // namespace rudivedava::gui::runtime
