/*
 * Names a menu-bar message by reading the static `name` of the alternative it holds.
 */
#include "gui/menus/desktop/messages/desktop_messages.hpp"

namespace rudivedava::gui::menus::desktop {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::menus::desktop
