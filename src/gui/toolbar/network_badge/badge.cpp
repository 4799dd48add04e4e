/*
 * Builds a pressable badge, a dot and the title in one ink chosen by level, whose press asks for
 * the network report and whose tooltip carries the detail.
 */
#include "gui/toolbar/network_badge/badge.hpp"

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui::network {

ui::Element<Message> connection_badge(const ConnectionStatus& status, const Palette& palette) {
  // Level 0 takes the success colour and 1 the warning colour; any other value falls to danger.
  const Color ink = palette.ink(status.level == 0 ? palette.success : status.level == 1 ? palette.warning : palette.danger);
  auto content = kit::row(6);
  content->push(status_dot(ink, 6));
  content->push(kit::text(status.title, 12, ink));
  auto badge = std::make_unique<button::Button<Message>>(kit::sided(std::move(content), 5));
  badge->style = style::plain;
  badge->padding = 5;
  badge->label = fmt::format("GigE connection: {}. Open network report", status.title);
  badge->on_press = Message(msg::Discovery{features::discovery::ShowNetworkReport{true}});
  return tip(std::move(badge), status.detail);
}

}  // namespace rudivedava::gui::network
