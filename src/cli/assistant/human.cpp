/*
 * Turns the result of an assistant command into the text printed for people. human() chooses a
 * formatter by the type of the result, and for a bare document by the command that was given. A
 * task's result goes through TaskReport, filled either from a JSON document by read() or from a
 * finished run by of(), so both routes share account_lines() and said_line(). Those two print the
 * report's texts as they stand, since of() has already put them through shown().
 */
#include <fmt/format.h>

#include "assistant/run/state.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/documents.hpp"
#include "match/match.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli::assistant {

namespace {

// The results as people read them: a member left out, or of another type,
// reads as absent.
constexpr auto kAbsent = json::Presence::defaulted;
// Members that a record doesn't name are skipped, so a document with additional members can still
// be read.
constexpr auto kOthers = json::Unknown::skip;
using Text = std::optional<std::string>;
using Loose = documents::Loose<std::string>;
template <class R>
using LooseList = documents::LooseList<R>;

constexpr json::Field<Summarised> kSummarisedFields[] = {json::field<&Summarised::summary, Loose>("summary", kAbsent)};
constexpr json::Record<Summarised> kSummarised{"struct Summarised", kSummarisedFields, kOthers};

// A text of a result as its document shows it.
std::string shown(const std::string& text) {
  // The text is wrapped as a JSON value so that it passes through the redaction used for output
  // documents; the conversion back relies on a text coming back as a text.
  return ::rudivedava::tools::redact::for_output(json::Value(text)).get<std::string>();
}

std::string providers(const ProviderList& result) {
  std::string out;
  for (const auto& p : result.providers)
    out += fmt::format("{}{}  {}  {}\n", p.selected ? "* " : "  ", ra::provider::entry(p.id).id, p.model, p.credential.source);
  return out;
}

// The plan first, then what applying it did, and the model's words last.
std::string ask(const Asked& result) {
  std::string out;
  // Raised before use, so steps are numbered from 1.
  std::size_t n = 0;
  for (const auto& step : result.steps) {
    out += fmt::format("{}. {} [{}]\n", ++n, shown(step.summary), ::rudivedava::tools::risk_word(step.risk));
    for (const auto& issue : step.issues) out += "   " + shown(issue.message) + "\n";
  }
  // Absent when no plan was applied, and then the whole block is left out. The count is of the
  // steps recorded as run, which may differ from the number planned above.
  if (const auto& applied = result.applied) {
    const std::size_t ran = applied->steps.size();
    out += fmt::format("Applied the plan: {} {} ran.\n", ran, ran == 1 ? "step" : "steps");
    for (const auto& step : applied->steps)
      out += "   " + (step.summary.empty() ? std::string("Completed step.") : shown(step.summary)) + "\n";
  }
  if (!result.text.empty()) out += "Assistant: " + shown(result.text) + "\n";
  return out;
}

// The outcome and what the task did come before the summary, which is the
// model's own account when the model ended the task.
std::string run(const TaskReport& result) {
  // A missing outcome still prints its label, so the report always opens with this line.
  std::string out = "Outcome: " + result.outcome.value_or("") + "\n";
  out += account_lines(result);
  for (const auto& l : result.leftovers) out += "Still active: " + l.summary.value_or("camera work") + "\n";
  out += said_line(result);
  out += "Action log: " + result.log.value_or("") + "\n";
  return out;
}

std::string runs(const RunList& result) {
  std::string out;
  for (const auto& [r, path] : result.runs) {
    // A recorded outcome wins over the active flag; only without one does the flag decide between
    // "running" and "unfinished". An inactive run with no outcome and two such calls shows
    // "unfinished (2 calls not run as asked)".
    std::string status = r.outcome.value_or(r.active ? "running" : "unfinished");
    if (const std::uint64_t n = r.calls_not_run; n > 0)
      status += fmt::format(" ({} {} not run as asked)", n, n == 1 ? "call" : "calls");
    out += fmt::format("{}  {}  {}\n", r.run_id, status, r.goal.value_or(""));
  }
  return out;
}

// What use, key and test did.
std::string said(const std::string& message, const std::string& text) {
  // The message wins over the text, and "Done." covers a result with neither, so the command never
  // prints nothing.
  if (!message.empty()) return message + "\n";
  if (!text.empty()) return text + "\n";
  return "Done.\n";
}

// Writes one compact JSON record to a line, which keeps the output usable as JSONL. A document
// that isn't an array gives empty text, not an error.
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

// The pointer serves only to select the overload by type and is never read, so a null one will do.
// The references stay valid because the records are constants at namespace scope.
const json::Record<TaskStep>& record_of(const TaskStep*) { return kTaskStep; }
const json::Record<TaskUnlisted>& record_of(const TaskUnlisted*) { return kTaskUnlisted; }
const json::Record<Summarised>& record_of(const Summarised*) { return kSummarised; }

namespace {

// The quoted names are the document's keys and need not match the members: "unlisted_steps" fills
// unlisted. Renaming a key here makes that part read as absent, without an error.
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

// Builds from a live run the same report that read() builds from a document. Redaction happens
// here, once for each text, so a new text member must go through shown() as well.
TaskReport TaskReport::of(const ::rudivedava::assistant::run::FinalReport& report) {
  TaskReport out;
  out.run_id = shown(report.run_id);
  out.outcome = shown(std::string(::rudivedava::assistant::run::outcome_name(report.outcome)));
  // A missing note stays missing instead of becoming empty, so that no stray colon is printed
  // after the outcome.
  for (const auto& step : report.account.steps)
    out.steps.push_back({shown(step.summary), shown(step.outcome), step.note ? std::optional(shown(*step.note)) : std::nullopt});
  for (const auto& u : report.account.unlisted) out.unlisted.push_back({shown(u.outcome), u.count});
  out.observations = report.account.observations;
  out.files_saved = report.account.files_saved;
  for (const auto& file : report.account.files) out.files.push_back(shown(file));
  for (const auto& l : report.leftovers) out.leftovers.push_back({shown(l.summary)});
  out.summary = shown(report.summary);
  // said_line() compares with this exact word "assistant" to attribute the summary, so the two
  // must change together.
  out.summary_by = report.summary_by_model ? "assistant" : "rudivedava";
  out.log = shown(report.log_path.string());
  return out;
}

std::string account_lines(const TaskReport& result) {
  std::string out;
  std::size_t n = 0;
  for (const auto& step : result.steps) {
    out += fmt::format("{}. {}", ++n, step.summary.value_or("Review this step."));
    // The note is printed only inside the outcome's brackets, so a step without an outcome shows
    // neither.
    if (step.outcome) {
      out += " [" + std::string(::rudivedava::assistant::run::step_outcome_text(*step.outcome)) +
             (step.note ? ": " + *step.note : std::string()) + "]";
    }
    out += "\n";
  }
  // An entry needs both its outcome and its count to be worded; one lacking either is dropped.
  std::vector<::rudivedava::assistant::run::UnlistedSteps> unlisted;
  for (const auto& u : result.unlisted)
    if (u.outcome && u.count) unlisted.push_back({*u.outcome, *u.count});
  if (auto more = ::rudivedava::assistant::run::unlisted_text(unlisted)) out += *more + "\n";
  // Tests whether the count is present, not whether it is above zero: a reported 0 prints "Looked
  // at the session 0 times."
  if (const auto looks = result.observations) {
    out += fmt::format("Looked at the session {} {}.\n", *looks, *looks == 1 ? "time" : "times");
  }
  // No count prints nothing, 0 prints "Saved no files." and 1 prints "Saved 1 file:" followed by
  // the paths. The number comes from the count and not from the list, so the two can differ when
  // the list is shorter.
  if (const auto saved = result.files_saved) {
    out += *saved == 0 ? std::string("Saved no files.\n")
                       : fmt::format("Saved {} {}:\n", *saved, *saved == 1 ? "file" : "files");
    for (const auto& file : result.files) {
      // An entry that wasn't text was read as absent and is passed over.
      if (file) out += "   " + *file + "\n";
    }
  }
  return out;
}

std::string said_line(const TaskReport& result) {
  namespace run = ::rudivedava::assistant::run;
  if (!result.summary || result.summary->empty()) return {};
  const std::string words = run::one_line(*result.summary, run::kShownWords);
  // Checked again because shortening to one line can leave nothing, and a label without words
  // would mislead.
  if (words.empty()) return {};
  // An absent author compares unequal, so words are credited to the assistant only when the report
  // says so.
  return (result.summary_by == "assistant" ? "The assistant says: " : "Summary: ") + words + "\n";
}

std::string human(const AssistantCommand& command, const AssistantResult& result) {
  using A = AssistantCommand;
  // A Reported result carries just a document, so the command has to tell how to print it: a log
  // by record, the rest as indented JSON.
  const auto reported = [&](const Reported& r) {
    return match::match(
        command.value, [&](const A::Log&) { return log(r.document); },
        [&](const match::OneOf<A::Providers, A::Use, A::Key, A::Test, A::Ask, A::Run, A::Runs> auto&) {
          // The commands are named instead of accepting any type, so a newly added command isn't
          // silently printed as raw JSON by this handler.
          return json::dump_pretty(r.document) + "\n";
        });
  };
  return match::match(
      result, [](const ProviderList& r) { return providers(r); },
      [](const Selected& r) { return said(r.message, {}); }, [](const KeyChange& r) { return said(r.message, {}); },
      [](const ra::agent::ConnectionTest& r) { return said(r.message, r.text); },
      [](const RunList& r) { return runs(r); }, [](const Asked& r) { return ask(r); },
      [](const TaskDone& r) { return run(r.report); }, reported);
}

}  // namespace rudivedava::cli::assistant
