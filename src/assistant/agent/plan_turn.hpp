#pragma once
// Plan mode: one planning turn turns a person's request into an editable
// plan without changing anything. Observation tools run at once and their
// results go back to the model; every action tool call becomes a plan step
// (new, or replacing one) and the model sees the checked step instead of an
// effect. The turn keeps its own action log and ends when the model answers
// without tool calls, within ten rounds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/agent/deps.hpp"
#include "agent_plan/plan.hpp"
#include "assistant/agent/session.hpp"
#include "assistant/conversation/conversation.hpp"
#include "assistant/usage/usage.hpp"
#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::log {
class ActionLog;
}

namespace rudivedava::assistant::agent {

inline constexpr std::uint32_t kPlanRounds = 10;

inline constexpr std::string_view kTwiceInvalid =
    "The model returned an invalid tool call twice. Try again or choose another model.";
inline constexpr std::string_view kCutOff = "The response was cut off; try a shorter request.";
inline constexpr std::string_view kRequestLimit =
    "This conversation has reached its request limit. Start a new conversation; your plan is kept.";
inline constexpr std::string_view kImageLimit =
    "This conversation has reached its image limit. Start a new conversation; your plan is kept.";
inline constexpr std::string_view kMoreSteps =
    "The assistant needed more steps than allowed; try a more specific request.";
inline constexpr std::string_view kNoVision = "This model can't see images; continuing with measurements only.";
inline constexpr std::string_view kNoProvider =
    "Choose an AI provider in Settings, or run rudivedava assistant use PROVIDER.";

// What a planning turn tells its caller while it runs, on the turn's thread.
struct ProgressEvent {
  struct Activity {
    std::string text;
  };
  struct Text {
    std::string text;  // redacted for output
  };
  struct Plan {
    agent::Plan plan;  // a copy after a change
  };
  struct Usage {
    assistant::Usage usage;  // the turn's totals so far
  };
  struct Notice {
    std::string text;
  };
  struct ToolResult {
    conversation::CallRecord call;
    json::Value value;
    std::vector<conversation::ImagePart> images;
  };
  std::variant<Activity, Text, Plan, Usage, Notice, ToolResult> v;
};
using ProgressSink = std::function<void(const ProgressEvent&)>;

struct PlanTurnOutcome {
  Usage usage;
  std::string answer;  // the last reply text, redacted for output
  Plan plan;
  conversation::Conversation conversation;
  std::string run_id;
  std::filesystem::path log_path;
  std::optional<std::string> failure;  // a turn that ended without an answer
  bool stopped = false;
};

struct PlanRequest {
  std::string text;
  Plan plan;
  std::optional<std::string> model;  // replaces the settings' model for this turn
  std::optional<conversation::Conversation> conversation;  // the previous turn's
  bool allow_images = false;
  bool allow_data = false;
  std::optional<ProviderId> provider;  // else the settings' selected provider
};

// The plan-mode system prompt and tool declarations.
const std::string& plan_system_prompt();
const std::vector<conversation::ToolDef>& plan_tools();

// The images of one turn's tool results, in order; none for other turns.
std::vector<const conversation::ImagePart*> tool_result_images(const conversation::Turn& turn);

// The model rounds of one planning turn, on the caller's thread.
struct PlanRounds {
  Plan plan;
  conversation::Conversation conversation;
  std::shared_ptr<Stop> stop;
  const Plan& plan_at_start;
  ModelSession& session;
  std::string run_id;
  std::filesystem::path log_path;
  const ProgressSink& events;
  const Deps& deps;
  std::string request;
  bool allow_data = false;
  const tools::context::Context& context;
  log::ActionLog& action_log;
};
Result<PlanTurnOutcome> plan_rounds(PlanRounds in);

// One planning turn: checks the request, opens the model session, reuses
// the previous conversation where it still fits, writes the turn's action
// log around the rounds. Fails before the log exists for a refused request,
// a stop, no provider, or a context or session that cannot be had.
Result<PlanTurnOutcome> plan_turn(PlanRequest request, const Deps& deps, const ProgressSink& events,
                                  const std::shared_ptr<Stop>& stop);

}  // namespace rudivedava::assistant::agent
