/*
 * Visits the variant and answers from the type of the alternative held, not from its fields.
 */
#include "gui/features/picture_tools/messages/picture_tools_messages.hpp"

namespace rudivedava::gui::features::picture_tools {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::picture_tools
