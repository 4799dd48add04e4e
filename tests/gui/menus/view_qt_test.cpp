// The in-window menu bar as the window draws it (offscreen Qt), against
// golden images in both palettes: File opened from the keyboard, Edit with
// an undo label, File under a close confirmation, and View's checks.
#include "gui/workbench/menus/desktop_view.hpp"
#include "gui/menus/fixture.hpp"
#include "gui/platform/qt/scenes.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
using menus::desktop::Event;
using menus::desktop::State;

Message lift(menus::desktop::Msg m) { return msg::MenuBar{std::move(m)}; }

TEST(MenuBarGoldens, TheBarInItsStates) {
  struct Case {
    const char* name;
    std::function<void(menus::testing::Fixture&)> set_up;
    std::vector<Event> keys;  // what the person pressed
  };
  const Case cases[] = {
      {"menu_file_keyboard", [](menus::testing::Fixture&) {},
       {{menus::desktop::press_title, 0}, {menus::desktop::down}, {menus::desktop::down}, {menus::desktop::down},
        {menus::desktop::down}}},
      {"menu_edit_undo",
       [](menus::testing::Fixture& f) {
         f.w.undo_label = "Edit ExposureTime";
         f.w.text_focus = true;
       },
       {{menus::desktop::mnemonic, 'e'}}},
      {"menu_file_close_confirmation", [](menus::testing::Fixture& f) { f.w.close_confirmation = true; },
       {{menus::desktop::mnemonic, 'f'}}},
      {"menu_view_checks",
       [](menus::testing::Fixture& f) {
         f.w.sidebar_visible = true;
         f.w.inspector_visible = true;
         f.w.panel = 0;
         f.w.picture = true;
         f.w.histogram = true;
       },
       {{menus::desktop::mnemonic, 'v'}, {menus::desktop::end}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menus::testing::Fixture f;
    c.set_up(f);
    State state;
    for (const Event& e : c.keys) menus::desktop::update(state, e, f.window());
    const Size size{720, 620};
    Scene scene;
    scene.padding = 0;
    scene.build = [&](const Palette& palette) {
      auto content = std::make_unique<ui::Container<Message>>(label("Your capture workbench", 22, FontWeight::semibold));
      content->padding = 48;
      return menus::desktop::with_bar(std::move(content),
                                      {state, menus::desktop::bar_menus(state, f.window()), size}, palette, lift);
    };
    check(c.name, size, scene);
  }
}

}  // namespace
}  // namespace rudivedava::gui
