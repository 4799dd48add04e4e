#pragma once
// The Save-to picker of the capture and video panels: the output field with
// its problem line. Each panel wraps its input in a message of its own.

#include <optional>
#include <string>
#include <variant>

#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/ui/ui.hpp"

namespace rudivedava::gui::destinations {

// The output template or path as typed.
struct OutputEdited {
  std::string text;
  friend bool operator==(const OutputEdited&, const OutputEdited&) = default;
};
// Open the picker's editor of saved destinations (the editor comes with
// the destinations sheet; until then the picker leaves it closed).
struct OpenEditor {
  friend bool operator==(const OpenEditor&, const OpenEditor&) = default;
};
using Input = std::variant<OutputEdited, OpenEditor>;

// The labelled output field (widget id `id`) with the problem under it;
// every edit becomes `wrap`(input).
ui::Element<Message> save_to_view(const std::string& output, const std::string& label, const std::string& id,
                                  const std::optional<std::string>& problem, const Palette& palette,
                                  std::function<Message(Input)> wrap);

}  // namespace rudivedava::gui::destinations
