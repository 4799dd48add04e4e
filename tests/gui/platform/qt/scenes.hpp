#pragma once
// Scenes of the real widgets in a running window on Qt (offscreen): a
// program that shows what a scene builds, the events a user makes, and the
// comparison of the painted frame with golden images in both palettes.
#include <gtest/gtest.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/qt/golden.hpp"
#include "gui/platform/qt/offscreen.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::scenes {

using namespace platform;
using Element = ui::Element<Message>;

using testing::settle;
using testing::shell;

// A window showing what `build` makes from the palette of its theme (that of
// `active`, `dark` and the increase-contrast flag).
struct Scene final : runtime::Program {
  std::function<Element(const Palette&)> build;
  bool active = true, dark = false;
  float padding = 16;
  float interface_scale = 1;  // Larger draws text and controls 1.3 times as large
  WidgetId focus_target = 0;  // what F12 focuses, as a task's operation would
  Task update(Message m) override {
    const auto* l = m.get<msg::Layout>();
    if (!l || !std::holds_alternative<features::layout::FocusConnect>(l->msg)) return {};
    return Task::operation([id = focus_target] { return std::make_unique<FocusById>(id); });
  }
  Element view(WindowId) override {
    const Palette& palette = Palette::from(theme(0));
    auto page = std::make_unique<ui::Container<Message>>(build(palette));
    page->width = page->height = ui::Length::fill();
    page->padding = padding;
    page->background = palette.background;
    return page;
  }
  std::string title(WindowId) override { return "Scene"; }
  float scale_factor(WindowId) override { return interface_scale; }
  const Theme& theme(WindowId) override { return style::theme_for(active, dark, display_flags().increase_contrast); }
  std::vector<Subscription> subscriptions() override {
    return {listener("focus", [](const Event& e, bool) -> std::optional<Message> {
      if (const auto* k = std::get_if<KeyRelease>(&e.event); k && k->key == LogicalKey{NamedKey::f12})
        return Message(msg::Layout{features::layout::FocusConnect{}});
      return std::nullopt;
    })};
  }
};

// Shows the scene, lets `act` send it events, and compares the painted frame
// with the golden image `name`_light or `name`_dark.
inline void check(const std::string& name, Size size, Scene& scene,
           const std::function<void(runtime::Runtime&, WindowId)>& act = {}) {
  auto& sh = shell();
  for (bool dark : {false, true}) {
    scene.dark = dark;
    runtime::Runtime loop(sh, scene);
    const Instant now{std::chrono::seconds(100)};  // carets blink by this clock: it stands still
    loop.set_clock([now] { return now; });
    sh.attach(loop);
    const auto id = sh.open_window({.title = name, .size = size});
    loop.start();
    ASSERT_TRUE(settle([&] { return loop.frame(id) && loop.pending_damage(id).empty(); }));
    if (act) {
      act(loop, id);
      loop.flush();
      ASSERT_TRUE(settle([&] { return loop.pending_damage(id).empty(); }));
    }
    auto image = sh.grab(id);
    ASSERT_TRUE(image);
    EXPECT_EQ(testing::compare_golden(*image, name + (dark ? "_dark" : "_light")), "");
    sh.close_window(id);
    QCoreApplication::processEvents();
  }
}

inline Element label(std::string text, float size = 13, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Message>>(std::move(text), Font{FontFamily::sans, size, weight}, nullptr);
}

inline std::unique_ptr<button::Button<Message>> push(std::string text, button::StyleFn look, bool enabled = true) {
  auto b = button::labelled<Message>(std::move(text));
  b->style = std::move(look);
  if (enabled) b->on_press = msg::DisplayChanged{};
  b->padding = 7;
  return b;
}

// One event and the turn it causes, as the posted turn would run it before
// the next event arrives: what the event opened (a menu) sees the next one.
template <class E>
inline void send(runtime::Runtime& loop, WindowId id, E event) {
  loop.on_event({id, std::move(event)});
  loop.flush();
}

inline void click(runtime::Runtime& loop, WindowId id, Point p) {
  send(loop, id, PointerMoved{p.x, p.y});
  send(loop, id, ButtonPressed{MouseButton::left, p.x, p.y, {}, 1});
  send(loop, id, ButtonReleased{MouseButton::left, p.x, p.y, {}});
}

inline void focus(Scene& scene, runtime::Runtime& loop, WindowId id, WidgetId widget) {
  scene.focus_target = widget;
  send(loop, id, KeyRelease{NamedKey::f12, PhysicalKey::unidentified, {}});
}

inline std::unique_ptr<pick_list::Dropdown<std::string, Message>> formats() {
  auto d = std::make_unique<pick_list::Dropdown<std::string, Message>>();
  d->options = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"Mono8", "Mono12", "BayerRG8", "BayerRG12", "RGB8"});
  d->selected = "BayerRG8";
  d->on_select = std::make_shared<std::function<Message(const std::string&)>>(
      [](const std::string& o) { return Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{o}}); });
  d->width = ui::Length::fixed(180);
  d->label = "Pixel format";
  return d;
}

inline Element controls(const Palette&) {
  auto col = ui::column<Message>();
  col->spacing = 10;
  auto buttons = ui::row<Message>();
  buttons->spacing = 8;
  auto save = push("Capture & save", style::emphasis);
  save->id = ui::named_id("save");
  buttons->push(std::move(save)).push(push("Cancel", style::secondary));
  col->push(std::move(buttons));
  auto field = text_input::text_field<Message>("Camera address", "10.0.0.2").with_id(ui::named_id("address"));
  field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
      [](const std::string& t) { return Message(msg::ConnectBar{features::connect_bar::ConnectAddressChanged{t}}); }));
  field.input.width = 220;
  col->push(std::make_unique<text_input::TextField<Message>>(std::move(field)));
  col->push(formats());
  return col;
}

}  // namespace rudivedava::gui::scenes
