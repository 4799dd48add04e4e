#pragma once
// What the window works out from the assistant's state when it routes the
// sheets' inputs: the widget a plan step's focus lands on, and the storage
// figures the assistant's services take from the window's policy.

#include <cstdint>
#include <optional>
#include <string>

#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/features/assistant/quick/quick.hpp"
#include "gui/features/assistant/tasks/state.hpp"
#include "storage/policy.hpp"

namespace rudivedava::gui::features::assistant {

// The widget that focusing a plan step lands on: its first field with a
// value, named as the step's card names it; the prompt when the step is
// gone.
std::string step_focus_id(const quick::QuickCommand& state, tools::StepId step);

// "Stop and quit" with a task on view: the run ends as the application
// quits (its stop and end records written now), the approver's typed
// secrets are cleared, a review job is cancelled, and the sheet shows the
// task stopped with nothing pending.
inline constexpr std::string_view kStoppedForQuit = "The assistant stopped because Rudivedava quit.";
void stop_for_app_quit(tasks::State& sheet);

// The window closes: a Quick Command request or plan run in flight is
// stopped at once, so that no provider request outlives the window.
void stop_for_close(quick::QuickCommand& quick);

// The window's storage settings as the assistant's services need them.
struct StorageFigures {
  double quota_gib = 10;
  std::uint32_t quota_files = 10000;
  bool retention_enabled = false;
  std::uint64_t retention_days = 7;
  std::string quota_action = "stop";
};
// Days in seconds when retention is on (the largest value when it
// overflows), and GiB in bytes rounded, 0 below 0 and the largest value
// above the 64-bit range.
storage::StoragePolicy storage_policy(const StorageFigures& figures);

}  // namespace rudivedava::gui::features::assistant
