#pragma once
// The assistant views' alert line, one for the Quick Command, its step
// fields, the task sheet and the assistant settings: the warning-circle
// glyph at 11 points centred in a box one line (14.3 points) high, so that
// it stands beside the message's first line however many lines follow,
// and the message at 11 points, both in the danger ink, 5 points apart;
// read as an alert. In any of the assistant's message types.

#include <memory>
#include <string>

#include "gui/style/style.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::assistant {

// One line of 11-point text.
inline constexpr float kAlertLineHeight = 14.3f;

template <class M>
ui::Element<M> alert_line(std::string message, const Palette& p) {
  const Color ink = p.ink(p.danger);
  auto r = kit::row<M>(5);
  r->cross = ui::Align::start;
  auto box = std::make_unique<ui::Container<M>>(icon<M>(Icon::warning_circle, ink, 11));
  box->height = ui::Length::fixed(kAlertLineHeight);
  box->align_y = ui::Align::center;
  r->push(std::move(box));
  r->push(kit::paragraph<M>(message, 11, ink));
  r->main_lengths = {ui::Length::shrink(), ui::Length::fill()};
  r->width = ui::Length::fill();
  return accessibility::label::label<M>(std::move(r), platform::Role::alert, std::move(message));
}

}  // namespace rudivedava::gui::features::assistant
