#pragma once
// The Save-to picker of the capture and video panels: the output field with
// its problem line. Each panel wraps its input (the picker's messages) in
// a message of its own.

#include <optional>
#include <string>
#include <variant>

#include "gui/features/destinations/messages/messages.hpp"
#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/ui/ui.hpp"

namespace rudivedava::gui::destinations {

// The labelled output field (widget id `id`) with the problem under it;
// every edit becomes `wrap`(input).
ui::Element<Message> save_to_view(const std::string& output, const std::string& label, const std::string& id,
                                  const std::optional<std::string>& problem, const Palette& palette,
                                  std::function<Message(Input)> wrap);

}  // namespace rudivedava::gui::destinations
