#include "gui/features/update_checks/messages/update_checks_messages.hpp"

namespace rudivedava::gui::features::update_checks {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::update_checks
