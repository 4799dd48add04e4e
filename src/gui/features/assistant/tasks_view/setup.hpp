#pragma once
// The task sheet's set-up form: the goal, the cameras, dataset and
// destinations in scope, the image permission, the limit preset and the
// sixteen limit fields, and the cost estimate. Read-only once a task began.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/features/assistant/tasks_view/task_blocks.hpp"

namespace rudivedava::gui::features::assistant::tasks {

// One limit field: its key, its label and the range it takes.
struct LimitRow {
  std::string_view key, label, hint;
};
std::span<const LimitRow> limit_rows();

// A summary's time: "59 s", "90 min", "1 h"; truncated.
std::string summary_duration(std::uint64_t ms);
// What the vision status note says of the image decision.
std::string vision_note(const State& state);
// "Estimated model cost: $0.00–$12.75. …", none without usable prices.
std::optional<std::string> cost_estimate(const State& state);

ui::Element<Msg> setup_view(const State& state, const Palette& palette);

}  // namespace rudivedava::gui::features::assistant::tasks
