#pragma once
// The camera sign-in sheet's card.

#include <cstdint>
#include <string>

#include "gui/features/sign_in/messages/sign_in_messages.hpp"
#include "gui/features/sign_in/sign_in_sheet.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::sign_in {

// What the card shows: the open sheet, how it names the camera, whether a
// sign-in can be remembered here at all, the spinner's phase and the
// card's height bound.
struct Model {
  const Sheet& sheet;
  std::string camera;
  bool can_remember = false;
  std::uint8_t spinner_phase = 0;
  float max_height = 460;
};

ui::Element<Msg> view(const Model& model, const Palette& palette);

}  // namespace rudivedava::gui::features::sign_in
