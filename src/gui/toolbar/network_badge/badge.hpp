#pragma once
// A camera's connection in a word or two beside a dot in its level's
// colour; pressed, the network report opens.

#include "gui/message/message.hpp"
#include "gui/network/health.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::network {

ui::Element<Message> connection_badge(const ConnectionStatus& status, const Palette& palette);

}  // namespace rudivedava::gui::network
