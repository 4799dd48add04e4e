#include "gui/features/copied_and_dismissed/messages/copied_and_dismissed_messages.hpp"

namespace rudivedava::gui::features::copied_and_dismissed {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::copied_and_dismissed
