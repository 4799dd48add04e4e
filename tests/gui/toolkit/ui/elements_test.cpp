// The toolkit's elements on the fake platform: the scroll area's clipping,
// culling, wheel, bars and operations; wrapped text; the mouse area; the
// tooltip's overlay; the responsive element; images; the slider.
#include "gui/toolkit/ui/elements.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/slider.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

using namespace platform;
using Msg = std::string;

// 13 px text: 6.5 px per character with the fake shaper, 17 px lines.
struct Rig {
  fake::Shaper shaper;
  Context ctx{shaper, style::theme_for(true, false, false)};
  Tree tree;
  Node node;
  const Widget<Msg>* root = nullptr;
  void lay(const Widget<Msg>& w, Size room = {200, 100}) {
    root = &w;
    node = layout_root(w, tree, room, ctx);
  }
  Outcome<Msg> send(const WindowEvent& e, bool captured = false) { return root->update(tree, e, node, ctx, captured); }
  fake::Renderer draw() {
    fake::Renderer r;
    root->draw(tree, node, ctx, r);
    return r;
  }
};

Element<Msg> text(std::string t) {
  return std::make_unique<Text<Msg>>(std::move(t), Font{}, [](const Palette& p) { return p.text; });
}

// A column of `n` 17 px rows "row 0", "row 1", … in a scroll area.
std::unique_ptr<Scrollable<Msg>> rows(int n) {
  auto col = column<Msg>();
  for (int i = 0; i < n; ++i) col->push(text("row " + std::to_string(i)));
  auto area = std::make_unique<Scrollable<Msg>>(std::move(col));
  area->id = named_id("list");
  return area;
}

ScrollState& scroll_state(Rig& r) { return std::any_cast<ScrollState&>(r.tree.state); }

// A line given less room than it needs ends in "…" at a whole character,
// never drawn past its room; a screen reader reads it whole.
TEST(TextElement, ALineWiderThanItsRoomEndsInAnEllipsis) {
  Rig r;
  const std::string whole = "ONVIF camera 192.0.2.7 unreachable";  // 34 characters, 221 px
  Text<Msg> line(whole, Font{}, nullptr);
  r.lay(line, {100, 20});
  EXPECT_LE(r.node.bounds.width, 100);
  const auto drawn = r.draw().texts();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], "ONVIF camera 1…") << "15 characters of 6.5 px fit in 100";
  std::vector<platform::Node> read;
  line.accessibility(r.tree, r.node, read);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].label, whole);
  // Cut after a space, the space goes; room enough: the whole line; room
  // for the ellipsis alone: just it; less: nothing.
  EXPECT_EQ(cut_with_ellipsis(r.shaper, whole, Font{}, 91, characters(whole)), "ONVIF camera…");
  r.lay(line, {400, 20});
  EXPECT_EQ(r.draw().texts(), std::vector<std::string>{whole});
  EXPECT_EQ(cut_with_ellipsis(r.shaper, whole, Font{}, 7, characters(whole)), "…");
  EXPECT_EQ(cut_with_ellipsis(r.shaper, whole, Font{}, 3, characters(whole)), "");
}

TEST(ScrollArea, DrawsOnlyTheRowsInItsViewportClippedAndShifted) {
  Rig r;
  auto area = rows(100);
  r.lay(*area);
  auto first = r.draw().texts();
  EXPECT_EQ(first.front(), "row 0");
  EXPECT_EQ(first.size(), 6u);  // rows 0..5 touch a 100 px viewport; 94 are culled

  // Three wheel notches down: 120 px, rows 7..12 show, drawn shifted up.
  r.send(PointerMoved{50, 50});
  auto wheel = r.send(WheelScrolled{0, -3, false});
  EXPECT_TRUE(wheel.captured);
  EXPECT_EQ(scroll_state(r).offset.y, 120);
  auto scrolled = r.draw();
  EXPECT_EQ(scrolled.texts().front(), "row 7");
  EXPECT_EQ(scrolled.texts().size(), 6u);
  const auto clips = scrolled.all<fake::draw::PushClip>();
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips.front().rect, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(scrolled.all<fake::draw::PushTranslate>().front().offset, (Point{0, -120}));
}

TEST(ScrollArea, TheWheelStopsAtTheEndsAndThenGoesToTheAreaAround) {
  Rig r;
  auto area = rows(10);  // 170 px of content in 100
  r.lay(*area);
  r.send(PointerMoved{50, 50});
  EXPECT_TRUE(r.send(WheelScrolled{0, -10, false}).captured);
  EXPECT_EQ(scroll_state(r).offset.y, 70);  // clamped to the end
  EXPECT_FALSE(r.send(WheelScrolled{0, -1, false}).captured);
  EXPECT_TRUE(r.send(WheelScrolled{0, 30, true}).captured);  // touchpad pixels
  EXPECT_EQ(scroll_state(r).offset.y, 40);
  r.send(PointerMoved{500, 50});  // outside: the wheel is not this area's
  EXPECT_FALSE(r.send(WheelScrolled{0, 1, false}).captured);
}

TEST(ScrollArea, HiddenContentNeverSeesThePointer) {
  Rig r;
  int entered = 0;
  auto col = column<Msg>();
  for (int i = 0; i < 10; ++i) {
    auto area = std::make_unique<MouseArea<Msg>>(text("row"));
    area->on_enter = "enter " + std::to_string(i);
    col->push(std::move(area));
  }
  Scrollable<Msg> area(std::move(col));
  r.lay(area);
  r.send(PointerMoved{5, 50});
  r.send(WheelScrolled{0, -1, false});
  // Row 2 was under the pointer; 40 px down, row 5 (at 85..102) is.
  auto moved = r.send(PointerMoved{5, 50});
  ASSERT_EQ(moved.published.size(), 1u);
  EXPECT_EQ(moved.published[0], "enter 5");
  // Below the viewport lies row 8, hidden: the pointer there reaches nothing.
  for (const auto& m : r.send(PointerMoved{5, 101}).published) entered += m.starts_with("enter");
  EXPECT_EQ(entered, 0);
}

TEST(ScrollArea, BarsShowOnHoverAndDraggingTheThumbScrolls) {
  Rig r;
  auto area = rows(20);  // 340 px in 100
  r.lay(*area);
  auto thumbs = [&] {
    std::vector<fake::draw::FillRect> out;
    for (const auto& f : r.draw().all<fake::draw::FillRect>())
      if (f.rect.width == 6) out.push_back(f);
    return out;
  };
  EXPECT_TRUE(thumbs().empty());  // overlay bars: invisible while idle
  auto hover = r.send(PointerMoved{195, 10});
  EXPECT_TRUE(hover.redraw);
  ASSERT_EQ(thumbs().size(), 1u);
  EXPECT_FLOAT_EQ(thumbs()[0].color.a, 0.5f);  // over the vertical bar
  display_flags().legacy_scrollers = true;
  r.send(PointerMoved{500, 500});
  EXPECT_FLOAT_EQ(thumbs().at(0).color.a, 1.0f);  // legacy bars always show
  display_flags() = {};

  const Rect thumb = area->vertical_thumb(scroll_state(r), r.node.bounds);
  EXPECT_TRUE(r.send(ButtonPressed{MouseButton::left, 195, thumb.y + 5, {}, 1}).captured);
  r.send(PointerMoved{195, 100 - thumb.height + 5});  // drag to the bottom
  EXPECT_EQ(scroll_state(r).offset.y, 240);
  EXPECT_TRUE(r.send(ButtonReleased{MouseButton::left, 195, 90, {}}).captured);
  EXPECT_EQ(scroll_state(r).dragging, ScrollState::Bar::none);
}

struct FindScrollable final : Operation {
  std::function<void(Point)> to;
  Point offset;
  Size content;
  std::vector<Rect> texts;
  void scrollable(std::optional<WidgetId> id, const Rect&, Size c, Point o,
                  const std::function<void(Point)>& scroll_to) override {
    if (id == named_id("list")) {
      content = c;
      offset = o;
      to = scroll_to;
    }
  }
  void text(std::optional<WidgetId>, const Rect& r, std::string_view) override { texts.push_back(r); }
};

TEST(ScrollArea, OperationsReadAndMoveTheOffsetAndSeeScrolledPositions) {
  Rig r;
  auto area = rows(20);
  area->anchor_end = true;
  r.lay(*area);
  FindScrollable find;
  area->operate(r.tree, r.node, find, r.ctx);
  EXPECT_EQ(find.content, (Size{39, 340}));
  find.to({0, 0});  // anchored at the end: 0 from the end is the bottom
  EXPECT_EQ(scroll_state(r).offset.y, 240);
  FindScrollable again;
  area->operate(r.tree, r.node, again, r.ctx);
  EXPECT_EQ(again.offset.y, 240);
  EXPECT_EQ(again.texts[0].y, -240);  // the first row, scrolled out above
  // The accessibility tree sees the scrolled positions too, inside the area.
  const auto nodes = accessibility_nodes(*area, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].role, Role::scroll_view);
  EXPECT_EQ(nodes[0].children.size(), 20u);
  EXPECT_EQ(nodes[0].children[14].bounds.y, 14 * 17 - 240);
}

TEST(Paragraph, WrapsAtSpacesKeepsLineFeedsAndDrawsEachLine) {
  fake::Shaper shaper;
  const Font f{};
  // 6.5 px a character: "alpha beta" is 65 px, "gamma" 32.5.
  EXPECT_EQ(wrap_lines(shaper, "alpha beta gamma", f, 70), (std::vector<std::string>{"alpha beta", "gamma"}));
  EXPECT_EQ(wrap_lines(shaper, "one\r\ntwo three", f, 1000), (std::vector<std::string>{"one", "two three"}));
  EXPECT_EQ(wrap_lines(shaper, "unbreakable", f, 10), (std::vector<std::string>{"unbreakable"}));
  EXPECT_EQ(wrap_lines(shaper, "", f, 10), (std::vector<std::string>{""}));
  // Cut between characters when asked: never inside one, never an empty line.
  EXPECT_EQ(wrap_lines(shaper, "ab 0123456789abcdef x", f, 40, true),
            (std::vector<std::string>{"ab", "012345", "6789ab", "cdef x"}));
  EXPECT_EQ(wrap_lines(shaper, "\u00e9\u00e9\u00e9\u00e9", f, 4, true),
            (std::vector<std::string>{"\u00e9", "\u00e9", "\u00e9", "\u00e9"}));

  Rig r;
  Paragraph<Msg> p("alpha beta gamma", f, [](const Palette& pal) { return pal.text; });
  r.lay(p, {70, 300});
  EXPECT_EQ(r.node.bounds.height, 2 * 17);
  EXPECT_EQ(r.draw().texts(), (std::vector<std::string>{"alpha beta", "gamma"}));
  const auto nodes = accessibility_nodes<Msg>(p, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].label, "alpha beta gamma");  // read whole, not by line
}

// Counts the lines shaped, so a test sees what a layout pass redid.
struct CountingShaper final : TextShaper {
  fake::Shaper inner;
  int shaped = 0;
  ShapedLine shape(std::string_view utf8, const Font& font, Direction direction) override {
    ++shaped;
    return inner.shape(utf8, font, direction);
  }
  FontMetrics metrics(const Font& font) override { return inner.metrics(font); }
};

// A long text shared with its paragraph (a task log's tail) is wrapped
// once while it, or a copy of the same words, comes back, and anew when it
// changes; only the lines the scroll area shows are drawn.
TEST(Paragraph, ASharedTextIsWrappedOnceAndOnlyItsShownLinesDrawn) {
  CountingShaper shaper;
  Context ctx{shaper, style::theme_for(true, false, false)};
  std::string lines;
  for (int i = 0; i < 500; ++i) lines += "line " + std::to_string(i) + "\n";
  const auto shared = std::make_shared<const std::string>(lines);
  Tree tree;
  Node node;
  std::unique_ptr<Scrollable<Msg>> area;
  const auto lay = [&](std::shared_ptr<const std::string> text) {
    area = std::make_unique<Scrollable<Msg>>(std::make_unique<Paragraph<Msg>>(std::move(text), Font{}, nullptr));
    node = layout_root(*area, tree, {200, 100}, ctx);
    return shaper.shaped;
  };
  const int wrapped = lay(shared);
  EXPECT_GT(wrapped, 500);
  EXPECT_EQ(lay(shared), wrapped);
  EXPECT_EQ(lay(std::make_shared<const std::string>(lines)), wrapped);
  EXPECT_GT(lay(std::make_shared<const std::string>(lines + "line 500")), wrapped);

  std::any_cast<ScrollState&>(tree.state).offset.y = 120;
  fake::Renderer r;
  area->draw(tree, node, ctx, r);
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"line 7", "line 8", "line 9", "line 10", "line 11", "line 12"}));
}

// Widths that differ by letter, so a width taken for the wrong word shows
// in the wrapping; counts the words and lines it measures.
struct LetteredShaper final : TextShaper {
  fake::Shaper inner;
  int shaped = 0;
  ShapedLine shape(std::string_view utf8, const Font& font, Direction direction) override {
    ++shaped;
    ShapedLine line = inner.shape(utf8, font, direction);
    line.width = 0;
    for (const char c : utf8) line.width += c == 'w' || c == 'm' ? 14 : c == ' ' ? 4 : 6;
    return line;
  }
  FontMetrics metrics(const Font& font) override { return inner.metrics(font); }
};

// A paragraph whose text changes takes again what it measured of the text
// before (words at the same place, lines that read the same) and wraps as a
// paragraph laid out afresh would.
TEST(Paragraph, AChangedTextWrapsAsAFreshOneMeasuringOnlyWhatIsNew) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"rate 12 fps now", "rate 1234 fps now"},
      {"wide mill ii ii ii", "ii ii ii wide mill"},  // the same words elsewhere
      {"one two three four", "zero one two three four"},
      {"alpha beta\ngamma delta", "alpha beta gamma\ndelta"},
      {"a  b  c", "a  b  w"},  // empty words between spaces
      {"www www www", "iii iii iii"},  // same sizes, other widths
      {"", "mm ii mm"},
  };
  for (const auto& c : cases) {
    for (const float room : {40.0f, 75.0f, 1000.0f}) {
      LetteredShaper shaper;
      Context ctx{shaper, style::theme_for(true, false, false)};
      Tree tree;
      const auto lay = [&](Tree& t, const char* text) {
        Paragraph<Msg> p(text, Font{}, nullptr);
        return layout_root(p, t, {room, 500}, ctx);
      };
      lay(tree, c.before);
      const Node changed = lay(tree, c.after);
      fake::Renderer shown;
      Paragraph<Msg>(c.after, Font{}, nullptr).draw(tree, changed, ctx, shown);
      Tree fresh_tree;
      const Node fresh = lay(fresh_tree, c.after);
      fake::Renderer expected;
      Paragraph<Msg>(c.after, Font{}, nullptr).draw(fresh_tree, fresh, ctx, expected);
      EXPECT_EQ(shown.texts(), expected.texts()) << c.after << " in " << room;
      EXPECT_EQ(changed.bounds, fresh.bounds) << c.after << " in " << room;
    }
  }
  // What is measured: the new number and the line it changed; another font
  // or shaper measures everything again.
  LetteredShaper shaper;
  Context ctx{shaper, style::theme_for(true, false, false)};
  Tree tree;
  const auto shapes = [&](const char* text, Font font, Context& on) {
    const int before = shaper.shaped;
    Paragraph<Msg> p(text, font, nullptr);
    layout_root(p, tree, {1000, 100}, on);
    return shaper.shaped - before;
  };
  EXPECT_EQ(shapes("rate 12 fps now", Font{}, ctx), 6) << "a space, four words, one line";
  EXPECT_EQ(shapes("rate 1234 fps now", Font{}, ctx), 2);
  EXPECT_EQ(shapes("rate 1234 fps now", Font{FontFamily::sans, 20}, ctx), 6);
  LetteredShaper other;
  Context elsewhere{other, style::theme_for(true, false, false)};
  shapes("rate 1234 fps now", Font{FontFamily::sans, 20}, elsewhere);
  EXPECT_EQ(other.shaped, 0) << "laid out by the same text and font: nothing shaped";
  shapes("rate 12 fps now", Font{FontFamily::sans, 20}, elsewhere);
  EXPECT_EQ(other.shaped, 6) << "measured by another shaper: all again";
}

TEST(MouseArea, ReportsEnterMoveLeaveAndDoubleClicks) {
  Rig r;
  auto area = std::make_unique<MouseArea<Msg>>(std::make_unique<Space<Msg>>(Length::fixed(50), Length::fixed(20)));
  area->on_enter = "enter";
  area->on_exit = "exit";
  area->on_move = [](Point p) { return "move " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); };
  area->on_press = "press";
  area->on_double_click = "double";
  area->interaction = CursorShape::grab;
  auto stack = column<Msg>();
  stack->padding = 10;
  stack->push(std::move(area));
  r.lay(*stack);
  EXPECT_EQ(r.send(PointerMoved{15, 12}).published, (std::vector<Msg>{"enter", "move 5,2"}));
  EXPECT_EQ(r.send(PointerMoved{16, 12}).published, (std::vector<Msg>{"move 6,2"}));
  EXPECT_EQ(stack->mouse_interaction(r.tree, r.node, {16, 12}, r.ctx), CursorShape::grab);
  EXPECT_EQ(r.send(ButtonPressed{MouseButton::left, 16, 12, {}, 1}).published, (std::vector<Msg>{"press"}));
  EXPECT_EQ(r.send(ButtonPressed{MouseButton::left, 16, 12, {}, 2}).published, (std::vector<Msg>{"double"}));
  EXPECT_TRUE(r.send(ButtonPressed{MouseButton::left, 16, 12, {}, 1}, true).published.empty());
  EXPECT_EQ(r.send(PointerMoved{100, 12}).published, (std::vector<Msg>{"exit"}));
  EXPECT_EQ(r.send(PointerLeft{}).published, std::vector<Msg>{});
}

TEST(Tooltip, ShowsAboveTheWindowAfterItsDelayAndDescribesItsContent) {
  Rig r;
  const Instant t0{std::chrono::seconds(100)};
  auto col = column<Msg>();
  col->padding = 20;
  col->push(std::make_unique<Tooltip<Msg>>(text("Save"), "Capture one frame and save it"));
  r.lay(*col, {400, 300});
  r.ctx.now = t0;
  auto hover = r.send(PointerMoved{25, 25});
  EXPECT_FALSE(hover.redraw);
  std::vector<Overlay<Msg>> layers;
  col->overlay(r.tree, r.node, r.ctx, layers);
  EXPECT_TRUE(layers.empty());
  r.draw();
  EXPECT_EQ(r.ctx.next_redraw, t0 + std::chrono::milliseconds(500));  // scheduled, not polled

  r.ctx.now = t0 + std::chrono::milliseconds(500);
  col->overlay(r.tree, r.node, r.ctx, layers);
  ASSERT_EQ(layers.size(), 1u);
  diff(*layers[0].tree, *layers[0].element);
  Node tip = layers[0].element->layout(*layers[0].tree, {{0, 0}, {400, 300}}, r.ctx);
  EXPECT_GE(tip.bounds.y, 20 + 17);  // below the content
  fake::Renderer drawn;
  layers[0].element->draw(*layers[0].tree, tip, r.ctx, drawn);
  EXPECT_EQ(drawn.texts(), std::vector<std::string>{"Capture one frame and save it"});
  EXPECT_TRUE(r.send(KeyPress{NamedKey::enter}).redraw);  // a key puts it away

  const auto nodes = accessibility_nodes(*col, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].label, "Save");
  EXPECT_EQ(nodes[0].description, "Capture one frame and save it");
}

// An icon-only control is named by its tip; a named one keeps its name.
TEST(Tooltip, NamesAControlWithoutANameAndDescribesOneWithIt) {
  const struct {
    std::string label, description, tip, named, described;
  } cases[] = {
      {"Button", "", "Session analytics", "Session analytics", ""},
      {"", "", "Close Activity", "Close Activity", ""},
      {"Options", "", "Pixel format", "Pixel format", ""},
      {"Button", "", "Record all\r\nEvery camera with its own file", "Record all",
       "Record all\r\nEvery camera with its own file"},
      {"Button", "", "Pause\nthe schedule", "Pause", "Pause\nthe schedule"},
      {"Button", "", "", "", ""},
      {"Capture All", "", "Capture one frame from every camera", "Capture All", "Capture one frame from every camera"},
      {"button", "", "Lower case is a name", "button", "Lower case is a name"},
      {"Save", "Writes the frame", "Capture one frame", "Save", "Writes the frame"},
  };
  for (const auto& c : cases) {
    platform::Node n{.role = platform::Role::button, .label = c.label};
    n.description = c.description;
    name_by_tip(n, c.tip);
    EXPECT_EQ(n.label, c.named) << c.label << " / " << c.tip;
    EXPECT_EQ(n.description, c.described) << c.label << " / " << c.tip;
  }
}

// What the layers above the window say: each tip's text.
std::vector<std::string> tips_shown(const Widget<Msg>& root, Rig& r) {
  std::vector<Overlay<Msg>> layers;
  root.overlay(r.tree, r.node, r.ctx, layers);
  std::vector<std::string> out;
  for (auto& layer : layers) {
    diff(*layer.tree, *layer.element);
    const Node tip = layer.element->layout(*layer.tree, {{0, 0}, {400, 300}}, r.ctx);
    fake::Renderer drawn;
    layer.element->draw(*layer.tree, tip, r.ctx, drawn);
    for (auto& t : drawn.texts()) out.push_back(std::move(t));
  }
  return out;
}

// The tip of a control near the window's right edge, as the window of that
// size shows it once the pointer rested on the control: where its card
// stands and the lines it draws.
struct ShownTip {
  Rect card;
  std::vector<std::string> lines;
  fake::Renderer drawn{};
};
ShownTip tip_over_control(std::string tip, Size window, std::string title = {}) {
  Rig r;
  r.ctx.now = Instant{std::chrono::seconds(100)};
  auto col = column<Msg>();
  col->padding = 10;
  col->cross = Align::end;
  col->width = Length::fill();
  auto tooltip = std::make_unique<Tooltip<Msg>>(text("Save"), std::move(tip));
  tooltip->title = std::move(title);
  col->push(std::move(tooltip));
  r.lay(*col, window);
  const Rect control = r.node.children[0].bounds;
  r.send(PointerMoved{control.x + 2, control.y + 2});
  r.ctx.now += std::chrono::seconds(1);
  std::vector<Overlay<Msg>> layers;
  col->overlay(r.tree, r.node, r.ctx, layers);
  if (layers.size() != 1) return ShownTip{};
  diff(*layers[0].tree, *layers[0].element);
  ShownTip shown;
  shown.card = layers[0].element->layout(*layers[0].tree, {{0, 0}, window}, r.ctx).bounds;
  layers[0].element->draw(*layers[0].tree, Node{shown.card, {}}, r.ctx, shown.drawn);
  shown.lines = shown.drawn.texts();
  return shown;
}

// The card keeps 5 px from every edge of the window.
bool inside(const Rect& card, Size window) {
  return card.x >= 5 && card.y >= 5 && card.right() <= window.width - 5 && card.bottom() <= window.height - 5;
}

// A tip wraps at its card's 360 (342 of text between 9 of padding; 12 px
// text is 6 px a character here, 57 to a line), breaks at its line feeds,
// stays inside the window, and shows as many lines as its text has while
// the window holds them (800 px: 48 lines of 16 px within the padding and
// the room at the edges), the last ending in "…" when the text goes on; a
// word longer than a line is cut anywhere.
TEST(Tooltip, WrapsAtItsWidthBreaksAtLineFeedsAndStaysInsideTheWindow) {
  const Size window{1280, 800};
  std::string sentence;
  for (int i = 0; i < 20; ++i) sentence += "Resource safeguards pace background work. ";
  const struct {
    std::string name, tip;
    std::size_t lines;
    bool ellipsis;
  } cases[] = {
      {"a long sentence, whole", sentence, 16, false},
      {"line feeds", "Could not save\nThe disk is full\r\nFree some space", 3, false},
      {"one unbroken word", std::string(200, 'x'), 4, false},
      {"ten thousand characters", std::string(10'000, 'y'), 48, true},
      {"words ten thousand long", [] {
         std::string t;
         while (t.size() < 10'000) t += "frame ";
         return t;
       }(), 48, true},
  };
  for (const auto& c : cases) {
    const ShownTip s = tip_over_control(c.tip, window);
    ASSERT_FALSE(s.lines.empty()) << c.name;
    EXPECT_EQ(s.lines.size(), c.lines) << c.name;
    EXPECT_LE(s.card.width, 360) << c.name;
    EXPECT_TRUE(inside(s.card, window)) << c.name << ": " << s.card.x << "," << s.card.y << " " << s.card.width;
    for (const auto& line : s.lines) {
      EXPECT_LE(characters(line), 57u) << c.name << ": " << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << c.name;
    }
    EXPECT_EQ(s.lines.back().ends_with(kEllipsis), c.ellipsis) << c.name << ": " << s.lines.back();
    EXPECT_EQ(s.card.height, 16 * static_cast<float>(s.lines.size()) + 10) << c.name;
  }
  const ShownTip feeds = tip_over_control("Could not save\nThe disk is full\r\nFree some space", window);
  EXPECT_EQ(feeds.lines, (std::vector<std::string>{"Could not save", "The disk is full", "Free some space"}));
  EXPECT_EQ(feeds.card.width, 16 * 6 + 18) << "as wide as its widest line";
}

// A tip with a title shows it as its first line, in the semibold weight of
// the text's size, above the text; a screen reader hears the title as the
// content's name and the whole tip as its description. In a window that
// holds two lines the title keeps one and the text the other.
TEST(Tooltip, ATitleStandsAboveTheTextInTheSemiboldWeight) {
  const std::string body = "Stream lost; reconnecting. Frames resume on their own once the stream is back.";
  const ShownTip s = tip_over_control(body, {1280, 800}, "Reconnecting\u2026");
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0], "Reconnecting\u2026");
  EXPECT_EQ(s.lines[1] + " " + s.lines[2], body);
  const auto texts = s.drawn.all<fake::draw::Text>();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].font.weight, platform::FontWeight::semibold);
  EXPECT_EQ(texts[0].font.size, 12);
  EXPECT_EQ(texts[1].font.weight, platform::FontWeight::regular);
  EXPECT_EQ(texts[1].origin.y - texts[0].origin.y, 16) << "one line step below the title";
  EXPECT_EQ(s.card.height, 3 * 16 + 10);

  const ShownTip two = tip_over_control(body, {400, 2 * 16 + 10 + 10}, "Reconnecting\u2026");
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_EQ(two.lines[0], "Reconnecting\u2026");
  EXPECT_TRUE(two.lines[1].ends_with(kEllipsis)) << two.lines[1];

  Rig r;
  auto col = column<Msg>();
  auto tooltip = std::make_unique<Tooltip<Msg>>(text("Reconnecting"), body);
  tooltip->title = "Reconnecting\u2026";
  col->push(std::move(tooltip));
  r.lay(*col, {400, 300});
  const auto nodes = accessibility_nodes(*col, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].description, "Reconnecting\u2026\n" + body);
}

// A window too small for a whole tip keeps it inside, 5 px from its edges:
// narrower than 360 and no taller than the window, its last line ending in
// "…".
TEST(Tooltip, InASmallWindowTheTipShrinksToIt) {
  std::string tip;
  for (int i = 0; i < 40; ++i) tip += "word ";
  const Size window{200, 90};
  const ShownTip s = tip_over_control(tip, window);
  ASSERT_FALSE(s.lines.empty());
  EXPECT_TRUE(inside(s.card, window)) << s.card.x << "," << s.card.y << " " << s.card.width << "x" << s.card.height;
  EXPECT_EQ(s.lines.size(), 4u) << "as many 16 px lines as 90 px hold with the padding and the room at the edges";
  EXPECT_TRUE(s.lines.back().ends_with(kEllipsis));
}

// A text wider than its room ends in "…" (the longest start that fits with
// it), reads whole to a screen reader, and tells itself whole in a tip once
// the pointer rests on it; inside a tooltip that tooltip's tip tells it,
// first, and then its own text.
TEST(Text, CutToItsRoomWithAnEllipsisReadWholeAndTippedWhole) {
  Rig r;
  const Instant t0{std::chrono::seconds(100)};
  r.ctx.now = t0;
  // 6.5 px per character: 80 px hold eleven characters and "…" at most.
  auto row = ui::row<Msg>();
  auto cut = text("Saved Fake-GV01-20240601.png");
  row->push(std::move(cut));
  r.lay(*row, {80, 40});
  EXPECT_EQ(r.draw().texts(), std::vector<std::string>{"Saved Fake-\u2026"});
  EXPECT_LE(r.node.children[0].bounds.width, 80);
  const auto nodes = accessibility_nodes(*row, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].label, "Saved Fake-GV01-20240601.png");

  r.send(PointerMoved{20, 8});
  r.draw();
  EXPECT_EQ(r.ctx.next_redraw, t0 + std::chrono::milliseconds(500));
  r.ctx.now = t0 + std::chrono::milliseconds(500);
  EXPECT_EQ(tips_shown(*row, r), std::vector<std::string>{"Saved Fake-GV01-20240601.png"});

  // Room enough: whole, and no tip however long the pointer rests.
  r.lay(*row, {400, 40});
  EXPECT_EQ(r.draw().texts(), std::vector<std::string>{"Saved Fake-GV01-20240601.png"});
  r.send(PointerMoved{20, 8});
  r.ctx.now += std::chrono::seconds(1);
  EXPECT_TRUE(tips_shown(*row, r).empty());

  // Not even "…" fits: nothing is drawn.
  r.lay(*row, {5, 40});
  for (const auto& drawn_text : r.draw().texts()) EXPECT_EQ(drawn_text, "");

  // Inside a tooltip one tip shows, the tooltip's, which tells the cut text
  // whole first; with room enough it tells its own text alone.
  const auto tipped_by = [&](std::string tip, Size room) {
    Rig t;
    t.ctx.now = t0;
    auto tipped = ui::row<Msg>();
    tipped->push(std::make_unique<Tooltip<Msg>>(text("Saved Fake-GV01-20240601.png"), std::move(tip)));
    t.lay(*tipped, room);
    t.send(PointerMoved{20, 8});
    t.ctx.now = t0 + std::chrono::seconds(1);
    return tips_shown(*tipped, t);
  };
  EXPECT_EQ(tipped_by("Saved in /data/run", {80, 40}),
            (std::vector<std::string>{"Saved Fake-GV01-20240601.png", "Saved in /data/run"}));
  EXPECT_EQ(tipped_by("Saved in /data/run", {400, 40}), std::vector<std::string>{"Saved in /data/run"});
}

// A tooltip around a cut text tells the text whole, once: before its own
// tip, or in place of the tip's first line when the text ends with it.
TEST(Tooltip, ACutTextInsideIsToldWholeAndOnce) {
  const struct {
    std::string cut, tip, shown;
  } cases[] = {
      {"", "Saved in /data/run", "Saved in /data/run"},
      {"Saved Fake-GV01.png", "Saved in /data/run", "Saved Fake-GV01.png\nSaved in /data/run"},
      {"Saved Fake-GV01.png", "Saved Fake-GV01.png in /data", "Saved Fake-GV01.png in /data"},
      {"Saved Fake-GV01.png", "", "Saved Fake-GV01.png"},
      {"Capture failed: disk full", "disk full\nfree some space", "Capture failed: disk full\nfree some space"},
      {"Computer resources are busy", "Resource safeguards pace background work.",
       "Computer resources are busy\nResource safeguards pace background work."},
  };
  for (const auto& c : cases) EXPECT_EQ(tip_with_cut(c.cut, c.tip), c.shown) << c.cut << " / " << c.tip;
}

TEST(Text, TheCutKeepsWholeCharactersAndIsMadeInFewShapings) {
  fake::Shaper shaper;
  const Font font{};
  // 6.5 px a character: 40 px hold five characters and "…".
  EXPECT_EQ(cut_with_ellipsis(shaper, "\u00e9t\u00e9 \u00e0 Z\u00fcrich", font, 40, 100), "\u00e9t\u00e9 \u00e0\u2026");
  EXPECT_EQ(cut_with_ellipsis(shaper, "abcdef", font, 40, 3), "abc\u2026") << "no more than asked";
  EXPECT_EQ(cut_with_ellipsis(shaper, "abcdef", font, 7, 100), "\u2026");
  EXPECT_EQ(cut_with_ellipsis(shaper, "abcdef", font, 6, 100), "");
  EXPECT_EQ(characters("\u00e9t\u00e9"), 3u);
}

TEST(Responsive, BuildsForTheRoomItGetsAndAgainOnlyWhenItChanges) {
  Rig r;
  int built = 0;
  Responsive<Msg> wide([&](Size room) -> Element<Msg> {
    ++built;
    return text(room.width < 300 ? "narrow" : "wide");
  });
  r.lay(wide, {200, 100});
  EXPECT_EQ(r.draw().texts(), std::vector<std::string>{"narrow"});
  Node again = wide.layout(r.tree, {{0, 0}, {200, 100}}, r.ctx);
  EXPECT_EQ(built, 1);
  r.lay(wide, {400, 100});  // a new view pass at another size
  EXPECT_EQ(r.draw().texts(), std::vector<std::string>{"wide"});
  EXPECT_EQ(built, 2);
  (void)again;
}

// A fitting that tries other candidates before the one it keeps: the kept
// one finds the states it had (a tooltip's hover, a button's focus), as a
// toolbar whose fit tries narrower notices keeps its focused Details.
TEST(Responsive, TheCandidateKeptFindsItsStatesWhateverWasTriedBefore) {
  Rig r;
  const Instant t0{std::chrono::seconds(100)};
  r.ctx.now = t0;
  bool try_first = false;
  const auto fitted = [&] {
    return std::make_unique<Responsive<Msg>>([&](Size, const Responsive<Msg>::Trial& trial) {
      if (try_first) trial(std::make_unique<Space<Msg>>(Length::fixed(10), Length::fixed(10)));
      trial(std::make_unique<Tooltip<Msg>>(text("Save"), "Capture one frame"));
    });
  };
  auto first = fitted();
  r.lay(*first, {400, 100});
  r.send(PointerMoved{5, 5});  // the pointer comes to rest on it
  try_first = true;
  auto second = fitted();
  r.lay(*second, {400, 100});
  r.ctx.now = t0 + std::chrono::seconds(1);
  EXPECT_EQ(tips_shown(*second, r), std::vector<std::string>{"Capture one frame"}) << "its hover was kept";
}

TEST(ImageView, KeepsItsProportionsAndIsReadOnlyWithADescription) {
  Rig r;
  Image img{200, 100, std::make_shared<const std::vector<std::uint8_t>>(200 * 100 * 4, 0)};
  ImageView<Msg> view(img);
  view.width = Length::fixed(100);
  r.lay(view, {400, 400});
  EXPECT_EQ(r.node.bounds, (Rect{0, 0, 100, 50}));
  view.fit = ContentFit::contain;
  EXPECT_EQ(view.fitted({0, 0, 100, 100}), (Rect{0, 25, 100, 50}));
  EXPECT_TRUE(accessibility_nodes<Msg>(view, r.tree, r.node).empty());
  view.description = "Camera preview";
  const auto nodes = accessibility_nodes<Msg>(view, r.tree, r.node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].role, Role::image);
}

TEST(Slider, DragPublishesSnappedPositionsOnceEachAndTheRelease) {
  Rig r;
  // 114 px wide: the handle's centre travels 100 px, from x 17 to 117.
  Slider<Msg> s(0.25, [](double p) { return "at " + std::to_string(static_cast<int>(std::lround(p * 100))); });
  s.step = 0.1;
  s.on_release = "released";
  auto col = column<Msg>();
  col->padding = 10;
  auto box = std::make_unique<Container<Msg>>(std::make_unique<Slider<Msg>>(std::move(s)));
  box->width = Length::fixed(114);
  col->push(std::move(box));
  r.lay(*col, {300, 100});
  EXPECT_TRUE(r.send(ButtonPressed{MouseButton::left, 200, 18, {}, 1}).published.empty()) << "outside";
  EXPECT_TRUE(r.send(PointerMoved{60, 18}).published.empty()) << "no drag yet";
  auto press = r.send(ButtonPressed{MouseButton::left, 60, 18, {}, 1});
  EXPECT_EQ(press.published, std::vector<Msg>{"at 40"});  // 43 px of 100, to the step
  EXPECT_TRUE(press.captured);
  EXPECT_TRUE(r.send(PointerMoved{61, 18}).published.empty()) << "the same step";
  EXPECT_EQ(r.send(PointerMoved{500, 90}).published, std::vector<Msg>{"at 100"}) << "followed off the rail, clamped";
  EXPECT_EQ(r.send(PointerMoved{0, 18}).published, std::vector<Msg>{"at 0"});
  EXPECT_EQ(r.send(ButtonReleased{MouseButton::left, 0, 18, {}}).published, std::vector<Msg>{"released"});
  EXPECT_TRUE(r.send(PointerMoved{60, 18}).published.empty()) << "the drag ended";
  EXPECT_TRUE(r.send(ButtonPressed{MouseButton::left, 60, 18, {}, 1}, true).published.empty()) << "taken above";
}

TEST(Slider, HandleRingFollowsThePalette) {
  const auto coloured = slider_style(style::theme_for(true, false, false), false);
  EXPECT_EQ(coloured.handle_border_width, 1);
  EXPECT_EQ(coloured.handle_border, Palette::from(style::theme_for(true, false, false)).accent);
  EXPECT_EQ(coloured.handle_radius, 7);
  // The increased-contrast palettes (pure white or black text), light and
  // dark, ring the handle in black, twice as wide.
  for (const auto* theme : {&style::theme_for(true, false, true), &style::theme_for(true, true, true)}) {
    const auto look = slider_style(*theme, true);
    EXPECT_EQ(look.handle_border, (Color{0, 0, 0, 1}));
    EXPECT_EQ(look.handle_border_width, 2);
    EXPECT_EQ(look.handle_radius, 8) << "dragged";
  }
}

}  // namespace
}  // namespace rudivedava::gui::ui
