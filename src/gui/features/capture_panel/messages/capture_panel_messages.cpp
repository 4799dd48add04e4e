#include "gui/features/capture_panel/messages/capture_panel_messages.hpp"

namespace rudivedava::gui::features::capture_panel {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::capture_panel
