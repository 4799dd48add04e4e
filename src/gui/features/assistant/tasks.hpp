#pragma once
// The Quick Command conversation and the assistant task sheet as the
// window's tick meets them: their activity, the plan step the conversation
// hands the sheet, the notices they leave, the approval the sheet waits for
// and the hand-back of control. The runner and the task worker come with
// the assistant; until then no event arrives and both keep their defaults.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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

struct Run {
  bool finished = false, stop_requested = false, worker_ended = false;
};

// The request the sheet waits for a person to approve: its id and number.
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

struct State {
  bool starting = false, setting_up = false, active = false;  // markers
  std::optional<Run> run;
  std::optional<HandBack> hand_back;
  std::string agent_actor;
  std::optional<PendingNotice> notice;
  std::optional<Approval> approval;
  bool closing = false;
  // The conversation's current step and the camera in view, queued for the run.
  std::optional<std::pair<PlanStep, std::optional<std::string>>> queued;

  // A run whose stop flag is clear and whose worker has not reported its end.
  bool run_live() const;
  // The tick hands the same step every time it stays current: only a
  // change is stored.
  void queue_event(const PlanStep& step, const std::optional<std::string>& camera);
  // Applies the task worker's events.
  void apply_event(Instant now);
};

}  // namespace tasks

}  // namespace rudivedava::gui::features::assistant
