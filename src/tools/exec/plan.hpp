#pragma once
// The two records that carry a plan through checking and running.
//
// PlanState is what the checks know of the session while they walk the
// steps of one plan: first as the context shows it, then as the earlier
// steps will have changed it. Checking copies it for each step and keeps
// the copy only when the step passes, so step five is checked against the
// state steps one to four leave.
//
// Checked is one tool call after checking: the call as it will run, its
// title, summary and facts, its issues, its risk and why, whether data
// leaves the computer, and the session operations it sends.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "session_protocol/snapshot.hpp"
#include "tools/call.hpp"
#include "tools/camera.hpp"
#include "tools/catalogue.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/op.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::exec {

// Whom the calls come from and their results go to. Never a default: a
// model's calls get a model's narrower reach only when the caller says so.
enum class Audience : std::uint8_t { person, model };

// What an assistant task owns, and what people did while it ran.
struct TaskOwnership {
  std::string actor_id;  // the task's actor in the activity records
  std::vector<std::pair<std::string, std::string>> change_tokens;  // (camera, token) of its own changes
  std::set<std::string> scope_cameras;
  std::set<std::pair<std::string, std::uint64_t>> own_jobs;  // (camera, job id) it started
  std::set<std::string> own_recordings;                      // cameras whose current forwarding it started
  // The worker under which it recorded each camera: jobs, tokens and
  // recordings belong to one worker's lifetime.
  std::map<std::string, std::uint32_t> camera_workers;
  // (camera, feature) a person changed during the task, with what they did.
  std::map<std::pair<std::string, std::string>, std::string> person_changes;
};

// The features of the context's cameras by name ignoring ASCII case. A
// camera's list is walked for its first few look-ups and indexed once a
// plan asks it for more: a plan of many settings steps does not walk a
// long feature list for every value, and one that sets a value or two per
// camera does not index every list.
class FeatureIndex {
 public:
  // The first feature of the list whose name equals `name` ignoring ASCII
  // case, or null.
  const genicam::FeatureInfo* find(const session::FeatureList& features, std::string_view name);

  // Look-ups of one list answered by walking it before it is indexed.
  static constexpr std::uint32_t kWalks = 8;

 private:
  struct FoldedHash {
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  struct List {
    std::uint32_t walks = 0;
    // Names as views into the list, which the context keeps alive.
    std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual> names;
  };
  std::map<const std::vector<genicam::FeatureInfo>*, List> lists_;
};

struct PlanState {
  // The state the context shows. The audience decides `output_form`.
  PlanState(const context::Context& ctx, Audience audience);

  std::vector<context::DestinationInfo> destinations;
  std::optional<std::string> dataset;  // slot id of the dataset open at this point
  std::optional<std::string> actor_id;
  std::optional<session::ActorKind> actor_kind;
  std::optional<TaskOwnership> ownership;
  std::set<std::string> connected;                    // camera ids
  std::map<std::string, bool> streaming;              // live view, by camera id
  std::set<std::string> forwarding;                   // cameras recording or streaming
  std::map<std::string, std::string> forwarding_ids;  // their forwarding's id, where known
  std::map<std::string, std::uint64_t> active_jobs;   // pending or running capture jobs, by camera
  std::set<std::pair<std::string, std::uint64_t>> canceled_jobs;  // (camera, job id) earlier steps cancel
  std::map<std::string, std::set<std::string>> changed_features;  // features earlier steps set, by camera
  std::uint64_t planned_bytes = 0;  // written or reserved by earlier steps
  std::uint64_t planned_files = 0;
  bool opens_dataset = false;  // an earlier step opens a dataset
  bool output_form = true;     // a person's calls, shown to people
  // Cameras whose recording or stream an earlier step starts: its id is
  // known only when that step runs.
  std::set<std::string> forwarding_planned;
  // Shared by the copies of one plan's state; the context it indexes
  // outlives the plan's check.
  std::shared_ptr<FeatureIndex> features = std::make_shared<FeatureIndex>();

  // The camera `text` names at this point of the plan, or one issue on
  // `field`: a connected camera by its id first (blanks and ASCII case
  // aside), then tools::resolve_camera. A model may not connect a camera
  // whose selector carries a password or another secret.
  Result<ResolvedCamera, Issue> resolve_camera(const context::Context& ctx, std::string_view field, std::string_view text) const;
};

struct Checked {
  // The call with its catalogue title and risk (the requested name and
  // observe for a tool the catalogue lacks).
  Checked(StepId id, const ToolCall& call);

  StepId id = 0;
  ToolCall call;  // checks may write the canonical form of arguments back
  std::string title;
  std::string summary;
  std::vector<std::pair<std::string, std::string>> facts;
  std::vector<Issue> issues;
  Risk risk = Risk::observe;
  std::vector<std::string> reasons;  // why the risk was raised
  bool leaves_computer = false;
  std::vector<Op> commands;
  std::optional<context::DestinationInfo> destination;  // the destination the step creates
  std::optional<std::string> actor_id;
  std::optional<session::ActorKind> actor_kind;
  std::optional<std::filesystem::path> folder;  // the capture folder the step is pinned to
  std::set<std::string> resources;              // such as "dataset:" and a slot id

  // The only way issues are added: the message redacted of the call's
  // argument credentials, then for output.
  void issue(Issue issue);
  // No issue of severity error.
  bool passes() const;
  // {"call","commands","facts","id","issues","leaves_computer","reasons",
  //  "risk","summary","title"} in output form.
  json::Value value() const;
};

// The JSON text of value().
std::string debug_text(const Checked& checked);

// Raises the risk of an action call that needs more supervision than its
// tool, to disruptive (human_only stays), adding each reason once. Reads
// only the context, the task's ownership record and the call.
void classify(const context::Context& ctx, const std::optional<TaskOwnership>& ownership, Checked& checked);

// Raises to disruptive with one reason, redacted, listed once.
void raise_risk(Checked& checked, std::string reason);

// Whether the activity of `actor` is the caller's own: the same actor; or,
// for a person at the command line who named no actor, any other command-
// line process of a person who named none. Each such process acts as its
// own "cli:PID", yet only the session's owner holds its token, so an
// earlier `set` from the same terminal is no other person's change.
bool own_activity(const std::optional<std::string>& caller_id, std::optional<session::ActorKind> caller_kind,
                  const session::SessionActor& actor);

}  // namespace rudivedava::tools::exec
