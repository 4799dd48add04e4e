#include "gui/features/connect_bar/messages/connect_bar_messages.hpp"

namespace rudivedava::gui::features::connect_bar {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::connect_bar
