#pragma once
// The Quick Command conversation and the assistant task sheet as the
// window's tick meets them: their activity, the plan step the conversation
// hands the sheet, the notices they leave, the approval the sheet waits for
// and the hand-back of control. The runner comes with the assistant; until
// then no event of the conversation arrives and it keeps its defaults.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gui/features/assistant/tasks/state.hpp"
#include "gui/notice/notice.hpp"

namespace rudivedava::gui::features::assistant {

using Instant = std::chrono::steady_clock::time_point;

// A notice a sheet leaves for the window's notice slot.
struct PendingNotice {
  std::string text;
  std::optional<std::string> detail;
  notice::Level level = notice::Level::info;
  friend bool operator==(const PendingNotice&, const PendingNotice&) = default;
};

// One step of a Quick Command plan, as the task sheet carries it out.
struct PlanStep {
  std::string id;
  std::string action;
  friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

namespace quick {

struct QuickCommand {
  bool plan_running = false, gathering_context = false, exporting_plan = false;
  bool thinking = false, streaming = false;  // activity markers
  std::optional<PlanStep> plan_step;
  std::optional<PendingNotice> notice;

  // A plan run, context gathering or plan export in flight, or a marker set.
  bool has_work() const;
  // Applies the runner's events to the conversation.
  void handle_event(Instant now);
};

}  // namespace quick

namespace tasks {

// The approval request the window announces, by run and request number.
struct Approval {
  std::string request_id;
  std::uint64_t number = 0;
  friend bool operator==(const Approval&, const Approval&) = default;
};

// Control given back to the person: of the camera dataset, or of a camera.
struct CameraDataset {
  friend bool operator==(const CameraDataset&, const CameraDataset&) = default;
};
using HandBack = std::variant<CameraDataset, std::string>;

}  // namespace tasks

}  // namespace rudivedava::gui::features::assistant
