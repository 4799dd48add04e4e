#pragma once
// Running an approved list of tool calls against a session: the list is
// refused when it is empty, too long or repeats a step id; every call is
// checked again against a fresh context and compared with what the person
// approved; any step with an error refuses the whole list; a step that
// writes into a destination first makes sure the destination did not
// change; then the steps run one after the other through one Executor,
// stopping at the first failure. Nothing is rolled back: the steps that
// finished travel with the failure.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "storage/policy.hpp"
#include "tools/check/check.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/exec/plan.hpp"
#include "tools/run/executor.hpp"
#include "tools/failure.hpp"

namespace rudivedava::tools::exec {

// Gives a fresh context, or throws why it cannot.
using ContextSource = std::function<context::Context()>;

// One progress event: the step's summary in output form, its number from 1,
// the step count, and whether the step has finished.
struct Progress {
  std::string text;
  std::uint64_t step = 0;
  std::uint64_t count = 0;
  bool done = false;
};
using ProgressSink = std::function<void(const Progress&)>;

struct RunInputs {
  // Whose calls these are decides the form of what the checks show.
  explicit RunInputs(Audience audience) : audience(audience) {}

  Audience audience;
  context::SharedHost host;
  std::shared_ptr<SecretSource> secrets;
  ContextSource context;
  context::Sources* sources = nullptr;  // non-null: the executor's families and observations
  std::vector<check::PlanStep> steps;   // (stable id, call), in order
  std::vector<Checked> approved;        // what the person approved, one per step
  bool quiet = false;                   // no progress lines (JSON output)
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  // Where progress lines go; standard error when unset.
  std::function<void(std::string_view)> write_line;
  // Takes each progress event itself instead of its line (a window shows
  // them as it likes).
  ProgressSink progress;
  ExecClock clock = ExecClock::system();
};

// The steps a run finished, in order.
struct Completed {
  std::vector<StepResult> steps;

  // {"completed": [step result…]} in output form
  json::Value to_json() const;
};

// The command line's run: a progress line before each step. Gives the
// steps it finished; throws the run's failure, an Error whose outermost
// link carries a CheckFailure (nothing ran) or a PlanFailure (a step failed
// or a destination changed; the cause says why).
Completed run_calls(RunInputs inputs);

// The assistant's run: a progress line before each step and again after
// each that finished. Otherwise as run_calls.
Completed run_plan(RunInputs inputs);

// The terminal's context: gathered through the host with the working
// directory, the storage policy the caller read and the recording defaults
// h264, 4M, 30 fps.
context::Context gather_context(const context::ToolHost& host, const std::filesystem::path& folder,
                                const storage::StoragePolicy& policy, context::Sources& sources);

// A call's facts without those that change by themselves: a "File" of a
// capture whose file name holds {time}, {date} or {datetime}, the "Storage"
// of a capture after its first " · ", the "Schedule" of a schedule_captures
// without start_at.
std::vector<std::pair<std::string, std::string>> comparable_facts(const Checked& checked);
// The session commands a call would run, with an unscheduled capture's
// start time set aside; none when they cannot be written.
std::optional<json::Value> comparable_ops(const Checked& checked);

// The first aspect in which a re-checked call differs from its approved
// form ("the action", "the camera", "the destination", "the output folder",
// "the stream host", "the scheduled time", "the risk", "the warnings or
// errors", "the displayed camera facts", "the arguments", "the checked
// operations"), or none when it is unchanged.
std::optional<std::string_view> changed(const Checked& approved, const Checked& rechecked);

// "rudivedava: step {n} of {count}: {text}\n"
std::string progress_line(const Progress& progress);

}  // namespace rudivedava::tools::exec
