#pragma once
// The notices a Features column update raises, for its tests.

#include <variant>
#include <vector>

#include "gui/features/features_column/features_column.hpp"

namespace rudivedava::gui::features::features_column {

// The notices the update raises, in order.
inline std::vector<events::Notice> told(const Update& u) {
  std::vector<events::Notice> out;
  for (const auto& e : u.events)
    if (const auto* n = std::get_if<events::Notice>(&e)) out.push_back(*n);
  return out;
}

}  // namespace rudivedava::gui::features::features_column
