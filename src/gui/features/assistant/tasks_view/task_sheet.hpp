#pragma once
// The whole task sheet: the mode choice, the status line and the provider
// button above; the set-up form, or the task's goal, status, panels,
// activity and changes, the approval it waits for, what it left for review
// and the restore review; the run controls as the footer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/features/assistant/tasks_view/task_blocks.hpp"

namespace rudivedava::gui::features::assistant::tasks {

// Milliseconds the pending approval has left, at least 0; none without one.
std::optional<std::uint64_t> approval_left_ms(const State& state);
// "Expires in 2:00", or the expired sentence.
std::string expiry_note(const State& state);
// Why the typed approval secret cannot be sent: its length first, then a
// line break or NUL, then "Enter the secret key …" when empty.
std::optional<std::string> secret_problem(std::string_view secret);
// Approve and Approve for this task send: not expired, and any secret asked
// for is typed and valid.
bool can_approve(const State& state);
// The approval card's announcement: "Approval needed. {title}. {summary}"
// with its facts and warnings.
std::string approval_announcement(const rudivedava::assistant::approval::ApprovalRequest& approval);
// The button of an item left for review, by its kind.
std::string_view clean_up_label(std::string_view kind);
// The tone of an end summary by its outcome.
Tone outcome_tone(run::OutcomeKind kind);
// The tone of a task's end: by its outcome, but a finished task one of whose
// steps did not run as asked is a warning.
Tone summary_tone(const run::FinalReport& report);

// The sheet's body without its frame.
ui::Element<Msg> body_view(const State& state, const Palette& palette, std::uint64_t spinner);
// The mode choice, the status line and the provider button.
ui::Element<Msg> top_view(const State& state, const Palette& palette, std::uint64_t spinner);
// The framed sheet, at most `max_height` high.
ui::Element<Msg> sheet_view(const State& state, const Palette& palette, std::uint64_t spinner, float max_height);

}  // namespace rudivedava::gui::features::assistant::tasks
