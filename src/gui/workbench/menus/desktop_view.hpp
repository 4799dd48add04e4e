#pragma once
// The in-window menu bar as the window draws it: while it is active, the
// five titles along the top of the window and the open menu below its
// title, over everything else; nothing while it is not. Its keys sit in
// front of the window's content.

#include <functional>
#include <vector>

#include "gui/menus/desktop/desktop.hpp"
#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::menus::desktop {

struct BarModel {
  const State& state;
  std::vector<Menu> menus;  // as bar_menus built them
  Size window;              // the window's logical size
};

using Lift = std::function<Message(Msg)>;

// The bar's layer alone (empty while the bar is not active).
ui::Element<Message> view(const BarModel& model, const Palette& palette, const Lift& lift);

// The window's content with the bar's keys in front of it and its layer
// over it.
ui::Element<Message> with_bar(ui::Element<Message> content, BarModel model, const Palette& palette,
                              const Lift& lift);

}  // namespace rudivedava::gui::menus::desktop
