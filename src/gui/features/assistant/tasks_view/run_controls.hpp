#pragma once
// The task sheet's run controls (start, steer, close a task), the latest
// view of what the assistant was sent, and the task budget.

#include <cstdint>
#include <string>

#include "gui/features/assistant/tasks_view/task_blocks.hpp"

namespace rudivedava::gui::features::assistant::tasks {

// Elapsed time: "59:59" below an hour, "1:00:00" from it; truncated.
std::string elapsed_text(std::uint64_t ms);
// "1024.0 KiB", "1.0 MiB", "2.00 GiB".
std::string data_text(std::uint64_t bytes);
// A typed message goes to the task: not blank, and the task is not stopping.
bool can_send(const State& state);

ui::Element<Msg> controls_view(const State& state, const Palette& palette);
ui::Element<Msg> latest_view(const State& state, const Palette& palette);
ui::Element<Msg> budget_view(const State& state, const Palette& palette);

}  // namespace rudivedava::gui::features::assistant::tasks
