#pragma once
// The assistant's panel in Plan first: the Quick Command conversation, with
// the task that did not finish and the task log above it. Built in the
// assistant's own messages, so the window lifts the whole panel at once.

#include <cstdint>
#include <optional>

#include "gui/features/assistant/assistant.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::assistant {

namespace cards {
struct ExportPreview;
}

// `phase` turns the activity indicator; `height` is the most the panel may
// take; `preview` is the exported plan's checks-only command, when the
// window can form it.
ui::Element<Msg> conversation_view(const State& state, const Palette& palette, std::uint8_t phase, float height,
                                   const std::optional<cards::ExportPreview>& preview);

}  // namespace rudivedava::gui::features::assistant
