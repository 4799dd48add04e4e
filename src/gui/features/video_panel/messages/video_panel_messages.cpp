#include "gui/features/video_panel/messages/video_panel_messages.hpp"

namespace rudivedava::gui::features::video_panel {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::video_panel
