#include <fmt/format.h>

#include "assistant/run/state.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/documents.hpp"
#include "match/match.hpp"

namespace rudivedava::cli::assistant {

namespace {

// The results as people read them: a member left out, or of another type,
// reads as absent.
constexpr auto kAbsent = json::Presence::defaulted;
constexpr auto kOthers = json::Unknown::skip;
using Text = std::optional<std::string>;
using Loose = documents::Loose<std::string>;
template <class R>
using LooseList = documents::LooseList<R>;

struct Credential {
  Text source;
  bool operator==(const Credential&) const = default;
};
constexpr json::Field<Credential> kCredentialFields[] = {json::field<&Credential::source, Loose>("source", kAbsent)};
constexpr json::Record<Credential> kCredential{"struct Credential", kCredentialFields, kOthers};
const json::Record<Credential>& record_of(const Credential*) { return kCredential; }

struct ProviderRow {
  Text id;
  Text model;
  std::optional<bool> selected;
  std::optional<Credential> credential;
  bool operator==(const ProviderRow&) const = default;
};
constexpr json::Field<ProviderRow> kProviderRowFields[] = {
    json::field<&ProviderRow::id, Loose>("id", kAbsent),
    json::field<&ProviderRow::model, Loose>("model", kAbsent),
    json::field<&ProviderRow::selected, documents::Loose<bool>>("selected", kAbsent),
    json::field<&ProviderRow::credential, documents::Loose<Credential>>("credential", kAbsent),
};
constexpr json::Record<ProviderRow> kProviderRow{"struct ProviderRow", kProviderRowFields, kOthers};
const json::Record<ProviderRow>& record_of(const ProviderRow*) { return kProviderRow; }

constexpr json::Field<Summarised> kSummarisedFields[] = {json::field<&Summarised::summary, Loose>("summary", kAbsent)};
constexpr json::Record<Summarised> kSummarised{"struct Summarised", kSummarisedFields, kOthers};

struct IssueRow {
  Text message;
  bool operator==(const IssueRow&) const = default;
};
constexpr json::Field<IssueRow> kIssueRowFields[] = {json::field<&IssueRow::message, Loose>("message", kAbsent)};
constexpr json::Record<IssueRow> kIssueRow{"struct IssueRow", kIssueRowFields, kOthers};
const json::Record<IssueRow>& record_of(const IssueRow*) { return kIssueRow; }

struct PlanStep {
  Text summary;
  Text risk;
  std::vector<IssueRow> issues;
  bool operator==(const PlanStep&) const = default;
};
constexpr json::Field<PlanStep> kPlanStepFields[] = {
    json::field<&PlanStep::summary, Loose>("summary", kAbsent),
    json::field<&PlanStep::risk, Loose>("risk", kAbsent),
    json::field<&PlanStep::issues, LooseList<IssueRow>>("issues", kAbsent),
};
constexpr json::Record<PlanStep> kPlanStep{"struct PlanStep", kPlanStepFields, kOthers};
const json::Record<PlanStep>& record_of(const PlanStep*) { return kPlanStep; }

struct Applied {
  std::vector<Summarised> completed;
  bool operator==(const Applied&) const = default;
};
constexpr json::Field<Applied> kAppliedFields[] = {
    json::field<&Applied::completed, LooseList<Summarised>>("completed", kAbsent)};
constexpr json::Record<Applied> kApplied{"struct Applied", kAppliedFields, kOthers};
const json::Record<Applied>& record_of(const Applied*) { return kApplied; }

struct Answer {
  std::vector<PlanStep> steps;
  std::optional<Applied> applied;  // any value says the plan was applied
  Text text;
  Text message;
};
constexpr json::Field<Answer> kAnswerFields[] = {
    json::field<&Answer::steps, LooseList<PlanStep>>("steps", kAbsent),
    json::field<&Answer::applied, documents::Present<Applied>>("applied", kAbsent),
    json::field<&Answer::text, Loose>("text", kAbsent),
    json::field<&Answer::message, Loose>("message", kAbsent),
};
constexpr json::Record<Answer> kAnswer{"struct Answer", kAnswerFields, kOthers};

struct RunRow {
  Text run_id;
  Text outcome;
  std::optional<bool> active;
  Text goal;
  std::optional<std::uint64_t> calls_not_run;
  bool operator==(const RunRow&) const = default;
};
constexpr json::Field<RunRow> kRunRowFields[] = {
    json::field<&RunRow::run_id, Loose>("run_id", kAbsent),
    json::field<&RunRow::outcome, Loose>("outcome", kAbsent),
    json::field<&RunRow::active, documents::Loose<bool>>("active", kAbsent),
    json::field<&RunRow::goal, Loose>("goal", kAbsent),
    json::field<&RunRow::calls_not_run, documents::Loose<std::uint64_t>>("calls_not_run", kAbsent),
};
constexpr json::Record<RunRow> kRunRow{"struct RunRow", kRunRowFields, kOthers};
const json::Record<RunRow>& record_of(const RunRow*) { return kRunRow; }

std::string providers(const json::Value& result) {
  std::string out;
  for (const auto& p : documents::read_list<ProviderRow>(result)) {
    const Text source = p.credential ? p.credential->source : std::nullopt;
    out += fmt::format("{}{}  {}  {}\n", p.selected.value_or(false) ? "* " : "  ", p.id.value_or(""),
                       p.model.value_or(""), source.value_or("Not configured"));
  }
  return out;
}

// The plan first, then what applying it did, and the model's words last.
std::string ask(const Answer& result) {
  std::string out;
  std::size_t n = 0;
  for (const auto& step : result.steps) {
    out += fmt::format("{}. {} [{}]\n", ++n, step.summary.value_or(""), step.risk.value_or(""));
    for (const auto& issue : step.issues) out += "   " + issue.message.value_or("") + "\n";
  }
  if (const auto& applied = result.applied) {
    const std::size_t ran = applied->completed.size();
    out += fmt::format("Applied the plan: {} {} ran.\n", ran, ran == 1 ? "step" : "steps");
    for (const auto& step : applied->completed) out += "   " + step.summary.value_or("Completed step.") + "\n";
  }
  if (result.text && !result.text->empty()) out += "Assistant: " + *result.text + "\n";
  return out;
}

// The outcome and what the task did come before the summary, which is the
// model's own account when the model ended the task.
std::string run(const TaskReport& result) {
  std::string out = "Outcome: " + result.outcome.value_or("") + "\n";
  out += account_lines(result);
  for (const auto& l : result.leftovers) out += "Still active: " + l.summary.value_or("camera work") + "\n";
  out += said_line(result);
  out += "Action log: " + result.log.value_or("") + "\n";
  return out;
}

std::string runs(const json::Value& result) {
  std::string out;
  for (const auto& r : documents::read_list<RunRow>(result)) {
    std::string status = r.outcome.value_or(r.active.value_or(false) ? "running" : "unfinished");
    if (const std::uint64_t n = r.calls_not_run.value_or(0); n > 0)
      status += fmt::format(" ({} {} not run as asked)", n, n == 1 ? "call" : "calls");
    out += fmt::format("{}  {}  {}\n", r.run_id.value_or(""), status, r.goal.value_or(""));
  }
  return out;
}

std::string log(const json::Value& result) {
  std::string out;
  if (!result.is_array()) return out;
  for (const auto& record : result) out += json::dump(record) + "\n";
  return out;
}

constexpr json::Field<TaskStep> kTaskStepFields[] = {
    json::field<&TaskStep::summary, Loose>("summary", kAbsent),
    json::field<&TaskStep::outcome, Loose>("outcome", kAbsent),
    json::field<&TaskStep::note, Loose>("note", kAbsent),
};
constexpr json::Record<TaskStep> kTaskStep{"struct TaskStep", kTaskStepFields, kOthers};
constexpr json::Field<TaskUnlisted> kTaskUnlistedFields[] = {
    json::field<&TaskUnlisted::outcome, Loose>("outcome", kAbsent),
    json::field<&TaskUnlisted::count, documents::Loose<std::uint64_t>>("count", kAbsent),
};
constexpr json::Record<TaskUnlisted> kTaskUnlisted{"struct TaskUnlisted", kTaskUnlistedFields, kOthers};

}  // namespace

const json::Record<TaskStep>& record_of(const TaskStep*) { return kTaskStep; }
const json::Record<TaskUnlisted>& record_of(const TaskUnlisted*) { return kTaskUnlisted; }
const json::Record<Summarised>& record_of(const Summarised*) { return kSummarised; }

namespace {

constexpr json::Field<TaskReport> kTaskReportFields[] = {
    json::field<&TaskReport::run_id, Loose>("run_id", kAbsent),
    json::field<&TaskReport::outcome, Loose>("outcome", kAbsent),
    json::field<&TaskReport::steps, LooseList<TaskStep>>("steps", kAbsent),
    json::field<&TaskReport::unlisted, LooseList<TaskUnlisted>>("unlisted_steps", kAbsent),
    json::field<&TaskReport::observations, documents::Loose<std::uint64_t>>("observations", kAbsent),
    json::field<&TaskReport::files_saved, documents::Loose<std::uint64_t>>("files_saved", kAbsent),
    json::field<&TaskReport::files, documents::LooseTexts>("files", kAbsent),
    json::field<&TaskReport::leftovers, LooseList<Summarised>>("leftovers", kAbsent),
    json::field<&TaskReport::summary, Loose>("summary", kAbsent),
    json::field<&TaskReport::summary_by, Loose>("summary_by", kAbsent),
    json::field<&TaskReport::log, Loose>("log", kAbsent),
};
constexpr json::Record<TaskReport> kTaskReport{"struct TaskReport", kTaskReportFields, kOthers};

}  // namespace

TaskReport TaskReport::read(const json::Value& result) { return documents::read(result, kTaskReport); }

std::string account_lines(const TaskReport& result) {
  std::string out;
  std::size_t n = 0;
  for (const auto& step : result.steps) {
    out += fmt::format("{}. {}", ++n, step.summary.value_or("Review this step."));
    if (step.outcome) {
      out += " [" + std::string(::rudivedava::assistant::run::step_outcome_text(*step.outcome)) +
             (step.note ? ": " + *step.note : std::string()) + "]";
    }
    out += "\n";
  }
  std::vector<::rudivedava::assistant::run::UnlistedSteps> unlisted;
  for (const auto& u : result.unlisted)
    if (u.outcome && u.count) unlisted.push_back({*u.outcome, *u.count});
  if (auto more = ::rudivedava::assistant::run::unlisted_text(unlisted)) out += *more + "\n";
  if (const auto looks = result.observations) {
    out += fmt::format("Looked at the session {} {}.\n", *looks, *looks == 1 ? "time" : "times");
  }
  if (const auto saved = result.files_saved) {
    out += *saved == 0 ? std::string("Saved no files.\n")
                       : fmt::format("Saved {} {}:\n", *saved, *saved == 1 ? "file" : "files");
    for (const auto& file : result.files) {
      if (file) out += "   " + *file + "\n";
    }
  }
  return out;
}

std::string said_line(const TaskReport& result) {
  namespace run = ::rudivedava::assistant::run;
  if (!result.summary || result.summary->empty()) return {};
  const std::string words = run::one_line(*result.summary, run::kShownWords);
  if (words.empty()) return {};
  return (result.summary_by == "assistant" ? "The assistant says: " : "Summary: ") + words + "\n";
}

std::string human(const AssistantCommand& command, const json::Value& result) {
  using A = AssistantCommand;
  // use, key and test say what they did.
  const auto said = [&] {
    const Answer answer = documents::read(result, kAnswer);
    if (answer.message) return *answer.message + "\n";
    if (answer.text) return *answer.text + "\n";
    return std::string("Done.\n");
  };
  return match::match(
      command.value, [&](const A::Providers&) { return providers(result); },
      [&](const match::OneOf<A::Use, A::Key, A::Test> auto&) { return said(); },
      [&](const A::Ask&) { return ask(documents::read(result, kAnswer)); },
      [&](const A::Run&) { return run(TaskReport::read(result)); }, [&](const A::Runs&) { return runs(result); },
      [&](const A::Log&) { return log(result); });
}

}  // namespace rudivedava::cli::assistant
