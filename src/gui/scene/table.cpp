/*
 * Builds the refusal text for a word, its line feed included.
 */
#include "gui/scene/table.hpp"

namespace rudivedava::gui::scene {

std::string refusal(std::string_view word) { return "screenshot scene: no area takes " + std::string(word) + "\n"; }

}  // namespace rudivedava::gui::scene
