#include "gui/features/sign_in/messages/sign_in_messages.hpp"

namespace rudivedava::gui::features::sign_in {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::sign_in
