// The pick list as an element in a running window (fake shell): its menu is
// a layer above the window that takes events first, shows the keyboard
// cursor, scrolls it into view, chooses by keyboard and pointer and reports
// where it is for the accessibility tree.
#include "gui/pick_list/pick_list.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::pick_list {
namespace {

using namespace platform;

constexpr WidgetId kList = ui::named_id("formats");

struct Picker final : runtime::Program {
  std::vector<std::string> options;
  std::optional<std::string> selected;
  std::vector<std::string> chosen;
  float top = 20;  // where the box sits
  bool dark = false;
  // Row height 14 × 1 + 2 × 4 = 22 and a list limited to 300 when set.
  bool rows_of_22 = false;

  Task update(Message m) override {
    const auto* c = m.get<msg::CopiedAndDismissed>();
    if (auto s = c ? std::get_if<features::copied_and_dismissed::CopyText>(&c->msg) : nullptr) {
      chosen.push_back(s->text);
      selected = s->text;
    }
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto d = std::make_unique<Dropdown<std::string, Message>>();
    d->options = std::make_shared<const std::vector<std::string>>(options);
    d->selected = selected;
    d->on_select = std::make_shared<std::function<Message(const std::string&)>>(
        [](const std::string& o) { return Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{o}}); });
    d->id = kList;
    d->label = "Format";
    d->width = ui::Length::fixed(150);
    if (rows_of_22) {
      d->menu_text_size = 14;
      d->menu_line_height = 1;
      d->menu_row_padding = 4;
      d->menu_height = 300;
    }
    auto col = ui::column<Message>();
    col->padding = 20;
    col->push(std::make_unique<ui::Space<Message>>(ui::Length::fixed(1), ui::Length::fixed(top - 20)));
    col->push(std::move(d));
    return col;
  }
  std::string title(WindowId) override { return "Picker"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, dark, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("Format " + std::to_string(i));
  return out;
}

struct Rig {
  fake::Shell shell;
  Picker program;
  std::optional<runtime::Runtime> runtime;
  WindowId window = 0;
  // The box: 150 wide, 13 × 1.3 + 10 high, at (20, top).
  Rect box;

  explicit Rig(int options, float top = 20, std::optional<std::string> selected = std::nullopt,
               bool rows_of_22 = false, Size window_size = {400, 300}, bool dark = false) {
    program.options = numbered(options);
    program.dark = dark;
    program.selected = std::move(selected);
    program.top = top;
    program.rows_of_22 = rows_of_22;
    window = shell.open_window({.size = window_size});
    runtime.emplace(shell, program);
    runtime->start();
    pump();
    box = {20, top, 150, 13 * 1.3f + 10};
  }
  void pump() {
    while (shell.pump(*runtime) > 0) {
    }
  }
  void send(WindowEvent e) {
    shell.inject(window, std::move(e));
    pump();
  }
  void key(NamedKey k) { send(KeyPress{k, PhysicalKey::unidentified, {}, "", false}); }
  void press(Point p) {
    send(PointerMoved{p.x, p.y});
    send(ButtonPressed{MouseButton::left, p.x, p.y, {}, 1});
    send(ButtonReleased{MouseButton::left, p.x, p.y, {}});
  }
  // The control's node as a screen reader would get it now: expanded while
  // open, its options placed where the menu shows them, the cursor's focused.
  Node control() {
    Operation refresh;
    runtime->window(window)->operate(refresh);
    return runtime->window(window)->nodes().at(0);
  }
  bool open() { return control().expanded == true; }
  std::optional<std::size_t> cursor() {
    const auto c = control();
    for (std::size_t i = 0; i < c.children.size(); ++i)
      if (c.children[i].focused) return i;
    return std::nullopt;
  }
  // The rows the menu shows, and the highlighted one.
  std::vector<std::string> shown_rows(std::string* highlighted = nullptr) {
    fake::Renderer r;
    runtime->draw(window, r);
    std::vector<std::string> rows;
    for (const auto& t : r.all<fake::draw::Text>()) {
      if (!t.text.starts_with("Format ") || (t.origin.y < box.bottom() - 20 && t.origin.y > box.y)) continue;
      rows.push_back(t.text);
      if (highlighted && t.color == Color{1, 1, 1, 1}) *highlighted = t.text;
    }
    return rows;
  }
};

TEST(PickListMenu, OpensAsALayerBelowTheBoxAndChoosesByKeyboard) {
  Rig rig(5, 20, "Format 1");
  EXPECT_TRUE(rig.shown_rows().empty() || rig.shown_rows().size() == 1);  // closed: the box's label only
  rig.press(rig.box.center());
  ASSERT_TRUE(rig.open());
  std::string highlighted;
  auto rows = rig.shown_rows(&highlighted);
  EXPECT_EQ(rows.size(), 5u + 1u);  // the box and five rows
  EXPECT_EQ(highlighted, "Format 1");  // the cursor starts on the selection
  EXPECT_EQ(rig.cursor(), 1u);
  EXPECT_GE(rig.control().children.at(0).bounds.y, rig.box.bottom());  // below: more room there

  rig.key(NamedKey::arrow_down);  // the layer gets the key first, and the highlight shows it
  rig.shown_rows(&highlighted);
  EXPECT_EQ(highlighted, "Format 2");
  EXPECT_TRUE(rig.program.chosen.empty());
  rig.key(NamedKey::enter);
  EXPECT_EQ(rig.program.chosen, std::vector<std::string>{"Format 2"});
  EXPECT_FALSE(rig.open());
  EXPECT_EQ(rig.shown_rows().size(), 1u);  // the layer is gone
}

// The closed box in the palette's control fill, the open menu in the
// views' menu look: its own fill, edge, corner and shadow, the
// highlighted row in the accent with white text.
TEST(PickListMenu, TheBoxAndTheMenuTakeTheViewsLooks) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    Rig rig(3, 20, "Format 1", false, {400, 300}, dark);
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& p = Palette::from(theme);
    const style::MenuStyle look = style::menu(theme);
    const auto fills = [&] {
      fake::Renderer r;
      rig.runtime->draw(rig.window, r);
      return r.all<fake::draw::FillRect>();
    };
    const auto closed = fills();
    EXPECT_TRUE(std::any_of(closed.begin(), closed.end(),
                            [&](const fake::draw::FillRect& f) { return f.color == p.control; }));
    rig.press(rig.box.center());
    ASSERT_TRUE(rig.open());
    const Rect menu = rig.control().children.at(0).bounds.united(rig.control().children.at(2).bounds);
    fake::Renderer r;
    rig.runtime->draw(rig.window, r);
    bool background = false, shadow = false, highlight = false;
    for (const auto& f : r.all<fake::draw::FillRect>()) {
      if (f.color == look.background && f.radius == 8 && f.rect.contains(menu.center())) background = true;
      if (f.color == p.accent_fill) highlight = true;
    }
    // The soft shadow: its picture under the menu, reaching below it.
    for (const auto& i : r.all<fake::draw::DrawImage>())
      if (i.target.contains(menu.center()) && i.target.bottom() > menu.bottom()) shadow = true;
    EXPECT_TRUE(background && shadow && highlight) << background << shadow << highlight;
    const auto strokes = r.all<fake::draw::StrokeRect>();
    EXPECT_TRUE(std::any_of(strokes.begin(), strokes.end(), [&](const fake::draw::StrokeRect& s) {
      return s.border.color == p.separator && s.border.radius == 8;
    }));
    std::string highlighted;
    rig.shown_rows(&highlighted);
    EXPECT_EQ(highlighted, "Format 1");
  }
}

TEST(PickListMenu, ThePointerHighlightsAndChoosesARowAndAPressOutsideCloses) {
  Rig rig(5);
  rig.press(rig.box.center());
  const Rect first = rig.control().children.at(0).bounds;
  const float row = first.height;
  rig.send(PointerMoved{first.x + 20, first.y + row * 3.5f});
  EXPECT_EQ(rig.cursor(), 3u);  // hover moves the cursor
  rig.send(ButtonPressed{MouseButton::left, first.x + 20, first.y + row * 3.5f, {}, 1});
  EXPECT_EQ(rig.program.chosen, std::vector<std::string>{"Format 3"});
  EXPECT_FALSE(rig.open());

  rig.press(rig.box.center());
  rig.press({390, 290});  // outside both: closes, chooses nothing
  EXPECT_FALSE(rig.open());
  EXPECT_EQ(rig.program.chosen.size(), 1u);
}

TEST(PickListMenu, ALongListOpensAboveWhenRoomIsThereAndScrollsTheCursorIntoView) {
  Rig rig(60, 250, "Format 40");  // the box near the bottom of a 300 high window
  rig.press(rig.box.center());
  auto control = rig.control();
  ASSERT_EQ(control.children.size(), 60u);
  const float row = control.children[0].bounds.height;
  // Opening scrolled option 40 into the middle of the menu, which lies
  // above the box.
  const Rect cursor_row = control.children[40].bounds;
  EXPECT_LT(cursor_row.bottom(), rig.box.y);
  EXPECT_GT(cursor_row.y, 0);
  EXPECT_GT(control.children[0].bounds.bottom(), -60 * row);
  EXPECT_LT(control.children[0].bounds.y, 0);  // scrolled: the first rows are out of view above
  std::string highlighted;
  rig.shown_rows(&highlighted);
  EXPECT_EQ(highlighted, "Format 40");

  // The wheel scrolls the menu; the option nodes move with it (the offset
  // follows the list through the probe).
  rig.send(PointerMoved{cursor_row.x + 10, cursor_row.y + 2});
  rig.send(WheelScrolled{0, 1, false});
  EXPECT_TRUE(rig.open());
  EXPECT_EQ(rig.control().children[40].bounds.y, cursor_row.y + 40);
}

// 100 rows of 22 in a list 300 high: the highlighted row is centred when the
// menu opens, as far as the list allows.
TEST(PickListMenu, OpeningScrollsTheSelectionToTheMiddle) {
  struct Case {
    std::string selected;
    float offset;
  } cases[] = {{"Format 50", 961}, {"Format 99", 1900}, {"Format 2", 0}};
  for (const auto& c : cases) {
    Rig rig(100, 20, c.selected, true, {400, 800});
    rig.press(rig.box.center());
    const auto control = rig.control();
    ASSERT_EQ(control.children.size(), 100u);
    const Rect first = control.children[0].bounds;
    EXPECT_EQ(first.height, 22);
    EXPECT_EQ(first.width, 150);
    // The list starts right under the box: the first row's top, scrolled.
    EXPECT_FLOAT_EQ(rig.box.bottom() - first.y, c.offset) << c.selected;
  }
}

// A box with more room above opens upwards, the list ending on its top edge;
// equal room opens above too.
TEST(PickListMenu, OpensAboveWhenThereIsAsMuchRoom) {
  for (float top : {250.0f, (300 - (13 * 1.3f + 10)) / 2}) {
    Rig rig(3, top);
    rig.press(rig.box.center());
    const auto control = rig.control();
    ASSERT_EQ(control.children.size(), 3u);
    EXPECT_FLOAT_EQ(control.children[2].bounds.bottom(), rig.box.y) << top;
  }
}

// A long menu scrolls with the toolkit's full scroll bar: its thumb fills
// the bar's 10 points against the list's right edge (shown whatever the
// pointer does with the always-visible scroll bars).
TEST(PickListMenu, ALongMenuShowsAThumbAsWideAsItsBar) {
  const auto kept = display_flags();
  display_flags().legacy_scrollers = true;
  Rig rig(100, 20, "Format 50", true, {400, 800});
  rig.press(rig.box.center());
  const Rect menu = rig.control().children.at(50).bounds;
  fake::Renderer r;
  rig.runtime->draw(rig.window, r);
  display_flags() = kept;
  const Color thumb = Palette::from(style::theme_for(true, false, false)).text_secondary;
  std::vector<Rect> thumbs;
  for (const auto& f : r.all<fake::draw::FillRect>())
    if (f.color == thumb && f.rect.x >= menu.x && f.rect.right() <= menu.right() + 0.01f) thumbs.push_back(f.rect);
  ASSERT_EQ(thumbs.size(), 1u);
  EXPECT_FLOAT_EQ(thumbs[0].width, 10);
  EXPECT_FLOAT_EQ(thumbs[0].right(), menu.right());
}

TEST(PickListMenu, ClosePopupsClosesTheMenuWithoutChoosing) {
  Rig rig(5);
  rig.press(rig.box.center());
  ASSERT_TRUE(rig.open());
  struct ClosePopups final : Operation {
    void custom(std::optional<WidgetId>, const Rect&, std::any s) override {
      if (auto* p = std::any_cast<PopupOpen*>(&s)) (*p)->open = false;
    }
  } close;
  rig.runtime->window(rig.window)->operate(close);
  EXPECT_FALSE(rig.open());
  EXPECT_TRUE(rig.program.chosen.empty());
}

}  // namespace
}  // namespace rudivedava::gui::pick_list
