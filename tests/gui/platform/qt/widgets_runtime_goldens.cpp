// The real widgets in a running window on Qt (offscreen), driven by the
// events a user makes and compared with golden images in both palettes: an
// open pick-list menu, hovered and pressed buttons, a chosen radio member,
// scroll bars, the sheet frame, an inactive window, increased contrast,
// activity lines with their time in the monospace face, and the Larger
// interface size.
#include <cmath>

#include "gui/platform/qt/scenes.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/wrappers/radio_group.hpp"

namespace rudivedava::gui {
namespace {

using namespace platform;
using namespace scenes;

TEST(WidgetGoldens, AnOpenPickListMenuShowsItsKeyboardCursor) {
  Scene scene;
  scene.build = [](const Palette&) {
    auto col = ui::column<Message>();
    col->spacing = 6;
    col->push(label("Pixel format", 12, FontWeight::medium)).push(formats());
    return col;
  };
  // The box sits at 16 + 16 (label) + 6; a click opens it, Down moves the cursor.
  check("menu_open", {300, 230}, scene, [](runtime::Runtime& loop, WindowId id) {
    click(loop, id, {100, 50});
    send(loop, id, KeyPress{NamedKey::arrow_down, PhysicalKey::unidentified, {}, "", false});
  });
}

// Near the window's bottom the menu opens upwards, ending on the box's top edge.
TEST(WidgetGoldens, APickListNearTheBottomOpensItsMenuAbove) {
  Scene scene;
  scene.build = [](const Palette&) {
    auto col = ui::column<Message>();
    col->spacing = 6;
    col->push(std::make_unique<ui::Space<Message>>(ui::Length::fixed(1), ui::Length::fixed(150)));
    col->push(label("Pixel format", 12, FontWeight::medium)).push(formats());
    return col;
  };
  check("menu_open_above", {300, 230}, scene, [](runtime::Runtime& loop, WindowId id) {
    click(loop, id, {100, 200});
  });
}

Element button_rows(const Palette&) {
  auto col = ui::column<Message>();
  col->spacing = 10;
  auto first = ui::row<Message>();
  first->spacing = 8;
  first->push(push("Cancel", style::secondary)).push(push("Refresh", style::secondary)).push(push("Off", style::secondary, false));
  auto second = ui::row<Message>();
  second->spacing = 8;
  auto save = push("Capture & save", style::emphasis);
  save->id = ui::named_id("save");
  second->push(std::move(save)).push(push("Delete", style::tinted)).push(push("Details", style::plain));
  col->push(std::move(first)).push(std::move(second));
  return col;
}

TEST(WidgetGoldens, HoveredAndPressedButtons) {
  Scene scene;
  scene.build = button_rows;
  // The pointer rests on "Refresh"; "Capture & save" has the keyboard focus.
  check("buttons_hovered", {340, 120}, scene, [&scene](runtime::Runtime& loop, WindowId id) {
    send(loop, id, PointerMoved{110, 30});
    focus(scene, loop, id, ui::named_id("save"));
  });
  // A press held on "Capture & save".
  check("buttons_pressed", {340, 120}, scene, [](runtime::Runtime& loop, WindowId id) {
    send(loop, id, PointerMoved{60, 72});
    send(loop, id, ButtonPressed{MouseButton::left, 60, 72, {}, 1});
  });
}

TEST(WidgetGoldens, AChosenRadioMemberWithTheFocus) {
  Scene scene;
  scene.build = [](const Palette&) {
    auto members = ui::row<Message>();
    members->spacing = 8;  // room for the focus ring outside the chosen member
    const char* names[] = {"Continuous", "Single frame", "Triggered"};
    for (int i = 0; i < 3; ++i) {
      auto b = push(names[i], i == 1 ? button::StyleFn(style::emphasis) : button::StyleFn(style::secondary));
      b->role = Role::radio_button;
      b->selected = i == 1;
      b->id = 100 + i;
      members->push(std::move(b));
    }
    auto group = std::make_unique<wrappers::radio_group::RadioGroup<Message>>(
        std::vector<Message>{msg::DisplayChanged{}, msg::DisplayChanged{}, msg::DisplayChanged{}}, std::move(members),
        "Acquisition mode");
    auto col = ui::column<Message>();
    col->spacing = 6;
    col->push(label("Acquisition mode", 12, FontWeight::medium)).push(std::move(group));
    return col;
  };
  check("radio_chosen", {340, 90}, scene, [&scene](runtime::Runtime& loop, WindowId id) { focus(scene, loop, id, 101); });
}

TEST(WidgetGoldens, ScrollBarsShowOverTheAreaTheyScroll) {
  Scene scene;
  scene.build = [](const Palette& p) {
    auto rows = ui::column<Message>();
    rows->spacing = 4;
    rows->padding = 6;
    for (int i = 0; i < 30; ++i) rows->push(label("ExposureTime[" + std::to_string(i) + "] = " + std::to_string(1000 + i * 250) + " us"));
    auto area = std::make_unique<ui::Scrollable<Message>>(std::move(rows));
    area->height = ui::Length::fixed(150);
    area->width = ui::Length::fixed(240);
    auto box = std::make_unique<ui::Container<Message>>(std::move(area));
    box->border = {p.separator, 1, 6};
    return box;
  };
  // Scrolled a little and hovered: the thumb shows; over the bar it darkens.
  check("scroll_bars", {280, 190}, scene, [](runtime::Runtime& loop, WindowId id) {
    send(loop, id, PointerMoved{100, 80});
    send(loop, id, WheelScrolled{0, -3, false});
    send(loop, id, PointerMoved{250, 80});
  });
}

TEST(WidgetGoldens, TheSheetFrameOverTheWindow) {
  Scene scene;
  scene.padding = 0;  // the scrim covers the whole window
  scene.build = [](const Palette& p) {
    auto content = ui::column<Message>();
    content->spacing = 6;
    for (int i = 0; i < 8; ++i) content->push(label("Camera " + std::to_string(i + 1) + " · streaming"));
    auto body = ui::column<Message>();
    body->spacing = 10;
    body->push(label("Connect an agent", 15, FontWeight::bold));
    body->push(label("Agents reach this session through its command line."));
    auto actions = ui::row<Message>();
    actions->spacing = 8;
    actions->push(push("Close", style::secondary)).push(push("Copy command", style::emphasis));
    body->push(std::move(actions));
    auto card = std::make_unique<ui::Container<Message>>(std::move(body));
    card->padding = 16;
    card->background = p.surface;
    card->border = {p.separator, 1, 10};
    auto behind = std::make_unique<ui::Container<Message>>(std::move(content));
    behind->width = behind->height = ui::Length::fill();
    behind->padding = 16;
    return sheet_frame<Message>(std::move(behind), std::move(card), std::nullopt, 1.0f, p, false);
  };
  check("sheet_frame", {420, 260}, scene);
}

TEST(WidgetGoldens, AnInactiveWindowShowsNoAccent) {
  Scene scene;
  scene.active = false;
  scene.build = controls;
  check("inactive_window", {300, 150}, scene, [](runtime::Runtime& loop, WindowId id) {
    click(loop, id, {60, 63});  // the field has the focus and a text selection would be grey
    send(loop, id, FocusLost{});
  });
}

TEST(WidgetGoldens, IncreasedContrast) {
  display_flags().increase_contrast = true;
  Scene scene;
  scene.build = controls;
  check("increased_contrast", {300, 150}, scene, [&scene](runtime::Runtime& loop, WindowId id) {
    focus(scene, loop, id, ui::named_id("save"));
  });
  display_flags() = {};
}

TEST(WidgetGoldens, ActivityLinesKeepTheirTimesInOneColumn) {
  Scene scene;
  scene.build = [](const Palette& p) {
    struct Line {
      const char* time;
      const char* what;
    };
    const Line lines[] = {{"09:41:07", "Camera 1 connected"},
                          {"09:41:11", "Streaming started at 30.0 fps"},
                          {"11:18:40", "Saved capture-0007.png"},
                          {"11:18:41", "Exposure set to 8000 us"}};
    auto col = ui::column<Message>();
    col->spacing = 2;
    std::uint64_t node = 1;
    for (const auto& l : lines) {
      time_format::TimeTexts texts;
      texts.time = l.time;
      texts.detail = std::string("2026-12-20 ") + l.time;
      auto row = ui::row<Message>();
      row->cross = ui::Align::center;
      row->push(time_format::log_line_view<Message>(texts, p, node++)).push(label(l.what));
      col->push(std::move(row));
    }
    return col;
  };
  check("log_lines", {320, 110}, scene);
}

// The light scene as its window shows it.
Image shown(Scene& scene, Size size) {
  auto& sh = shell();
  scene.dark = false;
  runtime::Runtime loop(sh, scene);
  const Instant now{std::chrono::seconds(100)};
  loop.set_clock([now] { return now; });
  sh.attach(loop);
  const auto id = sh.open_window({.title = "scaled", .size = size});
  loop.start();
  EXPECT_TRUE(settle([&] { return loop.frame(id) && loop.pending_damage(id).empty(); }));
  auto image = sh.grab(id);
  sh.close_window(id);
  QCoreApplication::processEvents();
  return image.value_or(Image{});
}

// The rectangle of the pixels that are not the page's background.
Rect drawn_extent(const Image& image, Color background) {
  const auto near = [](std::uint8_t v, float c) { return std::abs(v - c * 255.0f) <= 8; };
  std::uint32_t left = image.width, top = image.height, right = 0, bottom = 0;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixels->data() + y * image.stride() + x * 4;
      if (near(p[0], background.r) && near(p[1], background.g) && near(p[2], background.b)) continue;
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
    }
  if (right <= left) return {};
  return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
          static_cast<float>(bottom - top)};
}

TEST(WidgetGoldens, TheLargerInterfaceSizeDrawsTextAndControlsThirtyPercentLarger) {
  Scene scene;
  scene.build = controls;
  scene.interface_scale = 1.3f;
  // The window of 300 x 150 units takes 390 x 195 points.
  check("interface_larger", {390, 195}, scene);

  const Color page = Palette::from(style::theme_for(true, false, false)).background;
  const Rect larger = drawn_extent(shown(scene, {390, 195}), page);
  scene.interface_scale = 1;
  const Rect standard = drawn_extent(shown(scene, {300, 150}), page);
  ASSERT_GT(standard.width, 100);
  ASSERT_GT(standard.height, 60);
  // The controls' corner and size, each 1.3 times the standard one (a
  // pixel of antialiasing either way).
  EXPECT_NEAR(larger.x, standard.x * 1.3f, 2);
  EXPECT_NEAR(larger.y, standard.y * 1.3f, 2);
  EXPECT_NEAR(larger.width, standard.width * 1.3f, 2);
  EXPECT_NEAR(larger.height, standard.height * 1.3f, 2);
}

}  // namespace
}  // namespace rudivedava::gui
