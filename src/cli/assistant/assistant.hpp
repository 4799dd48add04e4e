#pragma once
// The `assistant` command: choosing, keying and testing an AI provider,
// asking for an editable camera-tool plan, and reading the local action
// logs. Its preparation refuses everything that can be refused offline
// before a provider, a session or a file is touched; its handler does the
// subcommand's work; its printers say the result to people.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/agent/connection_check.hpp"
#include "assistant/credential_resolve/resolve.hpp"
#include "assistant/limits_defaults/limits.hpp"
#include "assistant/log/reader.hpp"
#include "assistant/run/state.hpp"
#include "assistant/provider/settings.hpp"
#include "cli/assistant/prepared.hpp"
#include "cli/invocation.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "tools/catalogue.hpp"
#include "tools/issue.hpp"
#include "tools/plan/document.hpp"
#include "tools/run/run.hpp"

namespace rudivedava::cli::assistant {

namespace ra = ::rudivedava::assistant;
using ra::provider::ProviderId;
using ra::provider::ProviderSettings;

// ---- preparation -------------------------------------------------------------------

// The preparation of one `assistant` command line. Throws the first refusal:
// a check failure with one usage issue on the field at fault.
AssistantPrepared prepare(const Invocation& cli, const AssistantCommand& command);

// The catalogue entry whose id is exactly `text`.
ProviderId choose_provider(std::string_view text);
// `requested` when given, else the saved choice.
ProviderId provider_hint(std::optional<ProviderId> saved, const std::optional<std::string>& requested);
// The saved settings with the options of `use` applied, then checked.
ProviderSettings provider_settings_from_args(ProviderId provider, ProviderSettings saved,
                                             const AssistantCommand::ProviderArgs& options);
// One issue per refusal of the provider's settings check, in its order.
void provider_settings(ProviderId provider, const ProviderSettings& settings);
// The words joined by single spaces, or the file ("-": standard input)
// read whole up to 16,000 bytes; checked as a request.
std::string request_text(const AssistantCommand::PromptArgs& request);
// A path where a new file can be made: nothing there yet, not even a
// dangling link, in an existing writable directory.
void output_file(const std::filesystem::path& path, std::string_view field);
// The saved limits with the options applied, then checked.
ra::limits_defaults::Limits task_limits_from_args(const ra::limits_defaults::Limits& saved,
                                                  const AssistantCommand::LimitArgs& options);
// {"code","field","message","severity","step"} of one issue of a refused plan.
json::Value plan_issue_json(std::uint64_t step, const ::rudivedava::tools::Issue& issue);

// Standard input and standard error are both terminals.
bool interactive_terminal();

// ---- results -----------------------------------------------------------------------

// One provider of `providers`: its catalogue entry, whether it is the
// chosen one, its model, where its credential comes from, and what it does
// with camera images.
struct ProviderListing {
  ProviderId id;
  bool selected = false;
  std::string model;
  ra::credentials::CredentialStatus credential;
  json::Value vision;  // the image decision's document

  json::Value to_json() const;
};
struct ProviderList {
  std::vector<ProviderListing> providers;

  // The providers in catalogue order.
  json::Value to_json() const;
};
// The provider `use` chose.
struct Selected {
  ProviderId id;
  std::string model;
  json::Value settings;  // the saved entry's document
  std::string message;
  bool host_changed = false;

  // {"message","model","provider","settings","warning"}
  json::Value to_json() const;
};
// A key `key set` saved or `key remove` removed.
struct KeyChange {
  ProviderId id;
  bool saved = false;
  std::string message;

  // {"message","provider","saved"}
  json::Value to_json() const;
};
// One task of `runs`, its log's path as text.
struct RunListing {
  ra::log::RunSummary run;
  std::string path;
};
struct RunList {
  std::vector<RunListing> runs;

  // {"active","calls_not_run","complete","goal","last_ms","outcome","path",
  //  "run_id","started_ms","summary"} of each, in order.
  json::Value to_json() const;
};
// One step of an answer's plan as `ask` shows it: what its check found, or
// the review a step without a check needs.
struct PlannedStep {
  std::uint64_t step = 0;  // from 1
  std::string tool;
  std::string title;
  std::string summary;
  std::vector<::rudivedava::tools::Issue> issues;
  ::rudivedava::tools::Risk risk = ::rudivedava::tools::Risk::human_only;
  bool leaves_computer = false;
};
// The answer of `ask`: the model's words, its plan and, with --apply, the
// steps that ran.
struct Asked {
  std::string text;
  ::rudivedava::tools::plan::PlanDocument plan;
  std::vector<PlannedStep> steps;
  std::optional<::rudivedava::tools::exec::Completed> applied;

  // {"applied"?,"plan","steps","text"} in output form
  json::Value to_json() const;
};
// The records of `log`, as the action log holds them.
struct Reported {
  json::Value document;
};

// One step a task took, and what became of it.
struct TaskStep {
  std::optional<std::string> summary;
  std::optional<std::string> outcome;
  std::optional<std::string> note;
  bool operator==(const TaskStep&) const = default;
};
// A line of text a step or a leftover carries.
struct Summarised {
  std::optional<std::string> summary;
  bool operator==(const Summarised&) const = default;
};
// The steps past a task's listed ones that came to the same end.
struct TaskUnlisted {
  std::optional<std::string> outcome;
  std::optional<std::uint64_t> count;
  bool operator==(const TaskUnlisted&) const = default;
};
const json::Record<TaskStep>& record_of(const TaskStep*);
const json::Record<TaskUnlisted>& record_of(const TaskUnlisted*);
const json::Record<Summarised>& record_of(const Summarised*);

// A task's result document as people read it: a member left out, or of
// another type, reads as absent.
struct TaskReport {
  std::optional<std::string> run_id;
  std::optional<std::string> outcome;
  std::vector<TaskStep> steps;
  std::vector<TaskUnlisted> unlisted;
  std::optional<std::uint64_t> observations;
  std::optional<std::uint64_t> files_saved;
  std::vector<std::optional<std::string>> files;
  std::vector<Summarised> leftovers;  // camera work the task left running
  std::optional<std::string> summary;
  std::optional<std::string> summary_by;  // "assistant" when the summary is the model's words
  std::optional<std::string> log;

  static TaskReport read(const json::Value& result);
  // A task's final report as its result document shows it.
  static TaskReport of(const ::rudivedava::assistant::run::FinalReport& report);
};
// The result of a task that `run` waited for: its document and its report.
struct TaskDone {
  json::Value document;
  TaskReport report;
};
// What an `assistant` run gives.
using AssistantResult =
    std::variant<ProviderList, Selected, KeyChange, ra::agent::ConnectionTest, RunList, Asked, TaskDone, Reported>;

// ---- the handler -------------------------------------------------------------------

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Runs the subcommand with what its preparation left.
AssistantResult run(const Invocation& cli, const AssistantCommand& command, AssistantPrepared prepared);

// A plan-mode turn for the request, exported and applied as asked.
Asked ask(const Invocation& cli, const AssistantCommand::Ask& command, AssistantPrepared prepared);

// The bounded task of `run` in the selected session, waited for.
TaskDone run_task(const Invocation& cli, const AssistantCommand::Run& command, AssistantPrepared prepared);

// The tools `ask --apply` may run when no --allow-tools is given.
std::span<const std::string_view> default_apply_tools();

// ---- output ------------------------------------------------------------------------

// The lines people read for a result of `command`.
std::string human(const AssistantCommand& command, const AssistantResult& result);

// What a task or a plan did, from its steps (each "{n}. {summary}", with
// what became of it when the step says), then the task's looks at the
// session and the files it saved: the facts that come before anything the
// model said.
std::string account_lines(const TaskReport& result);
// The task's summary on one line after its account: "The assistant says:
// …" when it is the model's words, "Summary: …" when it is the program's;
// nothing without one.
std::string said_line(const TaskReport& result);

}  // namespace rudivedava::cli::assistant
