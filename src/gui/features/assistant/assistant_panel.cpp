/*
 * Collects up to two task blocks into one banner and hands it to the Quick Command view, which
 * builds the whole panel.
 */
#include "gui/features/assistant/assistant_panel.hpp"

#include <utility>

#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/assistant/tasks_view/task_blocks.hpp"

namespace rudivedava::gui::features::assistant {

ui::Element<Msg> conversation_view(const State& state, const Palette& palette, std::uint8_t phase, float height,
                                   const std::optional<cards::ExportPreview>& preview) {
  auto banner = tasks::stack(8);
  // Pushed before the log, so it comes first in the stack.
  if (auto unfinished = tasks::unfinished_view(state.task_sheet, palette)) banner->push(std::move(*unfinished));
  if (state.task_sheet.log_text) banner->push(tasks::log_view(state.task_sheet.log_text, palette));
  // With neither block present, the banner still goes in, without blocks.
  return cards::view(state.quick_command, palette, phase, std::move(banner), preview, height);
}

}  // namespace rudivedava::gui::features::assistant
