#include "gui/features/settings_window/messages/settings_window_messages.hpp"

namespace rudivedava::gui::features::settings_window {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::settings_window
