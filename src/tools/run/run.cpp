/*
 * Runs a list of calls that a person approved, on the condition that a new check still gives the
 * same result. Both public entry points go through one function, which refuses bad lists, gathers
 * a context, checks the calls against it, compares each with its approved form and then sends the
 * steps through a single executor. Refusals found before the first step carry the checked calls,
 * while failures from a step carry the steps completed before it. The comparison ignores details
 * that shift by themselves between two checks, such as a start time of "now".
 */
#include "tools/run/run.hpp"

#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "error/error.hpp"
#include "scheduling/time.hpp"
#include "sys/text.hpp"
#include "tools/catalogue.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::exec {

namespace {

// A missing key, an explicit null and arguments that are no object all read as null, so
// comparisons treat them alike. The reference points into the arguments and lives only as long as
// they do.
const json::Value& arg(const json::Value& args, const char* key) {
  static const json::Value null_value = nullptr;
  if (!args.is_object()) return null_value;
  const auto it = args.find(key);
  return it == args.end() ? null_value : *it;
}

std::optional<std::string> stream_host(const json::Value& args) {
  const json::Value& url = arg(args, "url");
  if (!url.is_string()) return std::nullopt;
  const std::string& text = url.get_ref<const std::string&>();
  const std::size_t sep = text.find("://");
  if (sep == std::string::npos) return std::nullopt;
  const std::size_t from = sep + 3;
  const std::size_t to = std::min(text.find_first_of("#/?", from), text.size());
  std::string host = text.substr(from, to - from);
  if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  return sys::ascii_lower(host);
}

bool same_time(const json::Value& a, const json::Value& b) {
  auto read = [](const json::Value& v) -> std::optional<std::uint64_t> {
    if (!v.is_string()) return std::nullopt;
    auto at = scheduling::parse_at(v.get_ref<const std::string&>());
    return at ? std::optional<std::uint64_t>(*at) : std::nullopt;
  };
  const auto ta = read(a);
  const auto tb = read(b);
  // The smaller value is subtracted from the larger because the numbers are unsigned and would
  // wrap below zero. A difference of exactly 60'000 still counts as the same time.
  if (ta && tb) return (*ta > *tb ? *ta - *tb : *tb - *ta) <= 60'000;
  // When neither side parses, the raw values decide, so two absent times are equal. One readable
  // and one unreadable time always differ.
  if (!ta && !tb) return a == b;
  return false;
}

bool is_capture(std::string_view tool) {
  return tool == "capture_photos" || tool == "start_recording" || tool == "schedule_captures";
}

bool unscheduled(const Checked& c) { return c.call.tool == "schedule_captures" && arg(c.call.args, "start_at").is_null(); }

// Works on its own copy. Times are compared with a tolerance by same_time, and leaving them in
// would make a small shift count as changed arguments.
json::Value without_times(json::Value args) {
  if (args.is_object()) {
    args.erase("start_at");
    args.erase("until");
  }
  return args;
}

Issue run_issue(std::string message) { return issue_for_field(std::nullopt, std::move(message), IssueCode::usage); }

json::Value checked_json(const std::vector<Checked>& checked) {
  json::Value out = json::Value::array();
  for (const auto& c : checked) out.push_back(c.value());
  return out;
}

Error check_failure(std::vector<CheckFailure::StepIssues> issues, json::Value checked) {
  return CheckFailure::error(CheckFailure{std::move(issues), std::move(checked)});
}

json::Value steps_json(const std::vector<StepResult>& steps) {
  json::Value out = json::Value::array();
  for (const auto& s : steps) out.push_back(s.to_json());
  return out;
}

Error plan_failure(const std::vector<StepResult>& completed, std::uint64_t step, std::uint64_t count, Error source) {
  PlanFailure failure;
  failure.completed = steps_json(completed);
  failure.failed_step = step;
  failure.step_count = count;
  return PlanFailure::error(std::move(failure), std::move(source));
}

Completed run(RunInputs in, bool progress_after) {
  if (in.sources == nullptr || !in.host || !in.context) throw Error("A run of tool calls needs its host, context and sources.");
  const std::uint64_t count = in.steps.size();
  // Quiet wins over everything, then the progress callback, then the line writer; stderr is used
  // only when neither is set.
  auto line = [&](const Progress& p) {
    if (in.quiet) return;
    if (in.progress) return in.progress(p);
    const std::string text = progress_line(p);
    if (in.write_line) {
      in.write_line(text);
    } else {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    }
  };

  // 1. The list itself.
  std::vector<CheckFailure::StepIssues> refused;
  // A bad count is reported on step 1, which is given even for an empty list. The ID check still
  // runs, so one refusal can hold both kinds of issue.
  if (count == 0 || count > check::kMaxPlanSteps) refused.push_back({1, {run_issue("Use a plan with 1 to 64 steps.")}});
  std::set<StepId> seen;
  for (std::uint64_t n = 1; n <= count; ++n) {
    // The later use of an ID is refused, not the first: IDs a, b, a put the issue on step 3.
    if (!seen.insert(in.steps[n - 1].first).second) {
      if (!refused.empty() && refused.back().step == n) {
        refused.back().issues.push_back(run_issue("Give each step its own stable ID."));
      } else {
        refused.push_back({n, {run_issue("Give each step its own stable ID.")}});
      }
    }
  }
  if (!refused.empty()) throw check_failure(std::move(refused), json::Value::array());

  // 2. and 3. A fresh context and the calls checked against it.
  std::optional<context::Context> ctx;
  try {
    ctx = in.context();
  } catch (const Error& failed) {
    // No step has run yet, so the failure names step 1 with nothing completed.
    throw plan_failure({}, 1, count, failed);
  }
  PlanState state(*ctx, in.audience);
  state.actor_id = in.host->actor_id();
  state.actor_kind = in.host->actor_kind();
  const std::vector<Checked> checked = check::check_plan_with(*ctx, state, in.steps);

  // 4. What the person approved.
  if (in.approved.size() != checked.size()) {
    throw check_failure({{1, {run_issue("The plan changed since you approved it. Review the plan again.")}}},
                        checked_json(checked));
  }
  // Indexing both lists together relies on the size comparison above. The first changed step ends
  // the run before anything is sent.
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (auto label = changed(in.approved[i], checked[i])) {
      throw check_failure(
          {{i + 1, {run_issue(fmt::format("Step {} changed since you approved it: {}. Review the plan again.", i + 1,
                                          *label))}}},
          checked_json(checked));
    }
  }

  // 5. Errors stop the whole list; warnings alone never do.
  std::vector<CheckFailure::StepIssues> blocking;
  // Since the comparison above includes the issues, a step stopped here had the same errors when
  // it was approved. All failing steps are collected into one refusal.
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (!checked[i].passes()) blocking.push_back({i + 1, checked[i].issues});
  }
  if (!blocking.empty()) throw check_failure(std::move(blocking), checked_json(checked));

  // 6. The steps, one after the other.
  Executor executor(in.host, in.secrets, *in.sources, in.clock);
  Completed completed;
  for (std::uint64_t n = 1; n <= count; ++n) {
    const Checked& step = checked[n - 1];
    const ToolEntry* entry = tools::entry(step.call.tool);
    // Earlier steps take time, so the destination is looked up again in a new context right before
    // use. Configure tools skip this.
    if (step.destination && entry != nullptr && entry->kind != ToolKind::configure) {
      std::optional<context::Context> fresh;
      try {
        fresh = in.context();
      } catch (const Error& failed) {
        throw plan_failure(completed.steps, n, count, failed);
      }
      // Stays empty when no destination has that name any more, and the comparison then sees an
      // approved destination against none.
      std::optional<context::DestinationInfo> now;
      for (const auto& d : fresh->destinations) {
        if (d.name == step.destination->name) {
          now = d;
          break;
        }
      }
      if (!same_destination(step.destination, now)) {
        throw plan_failure(
            completed.steps, n, count,
            Error(fmt::format("Step {} changed since you approved it: the destination. Review the plan again.", n)));
      }
    }
    // The redacted summary serves both the line before the step and the one after it.
    const std::string text = redact::for_output_text(step.summary);
    line({text, n, count, false});
    StepResult result;
    try {
      result = executor.run_step(step, in.stop);
    } catch (const Error& failed) {
      // The step's own arguments go to the redaction along with the error text. Only finished
      // steps are in the completed list; the failing one is named by its number.
      throw plan_failure(completed.steps, n, count, Error(redact::for_output_error(failed.text(), step.call.args)));
    }
    completed.steps.push_back(std::move(result));
    if (progress_after) line({text, n, count, true});
  }
  return completed;
}

}  // namespace

std::string progress_line(const Progress& progress) {
  return fmt::format("rudivedava: step {} of {}: {}\n", progress.step, progress.count, progress.text);
}

json::Value Completed::to_json() const {
  json::Value out = json::Value::object();
  out["completed"] = steps_json(steps);
  return redact::for_output(std::move(out));
}

// Announces each step before it starts; run_plan also reports it once it has finished.
Completed run_calls(RunInputs inputs) { return run(std::move(inputs), false); }

Completed run_plan(RunInputs inputs) { return run(std::move(inputs), true); }

context::Context gather_context(const context::ToolHost& host, const std::filesystem::path& folder,
                                const storage::StoragePolicy& policy, context::Sources& sources) {
  return context::Context::gather(host, folder, policy, context::RecordingDefaults{"h264", "4M", 30.0}, sources);
}

// Leaves out facts that may differ between two checks of an unchanged call, since changed() would
// otherwise refuse it. The exceptions for files and storage apply to capture tools only.
std::vector<std::pair<std::string, std::string>> comparable_facts(const Checked& c) {
  const bool capture = is_capture(c.call.tool);
  bool time_named = false;
  if (capture) {
    const json::Value& name = arg(c.call.args, "file_name");
    if (name.is_string()) {
      const std::string& n = name.get_ref<const std::string&>();
      // A file name built from the clock shows a different "File" fact at each check.
      time_named = n.find("{time}") != std::string::npos || n.find("{date}") != std::string::npos ||
                   n.find("{datetime}") != std::string::npos;
    }
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [label, value] : c.facts) {
    if (label == "File" && time_named) continue;
    if (label == "Schedule" && unscheduled(c)) continue;
    if (capture && label == "Storage") {
      // Only the part before the first separator is kept: "Disk A · 120 GB free" compares as "Disk
      // A". Without a separator find gives npos and the whole value stays.
      out.emplace_back(label, value.substr(0, value.find(" · ")));
      continue;
    }
    out.emplace_back(label, value);
  }
  return out;
}

// The operations as JSON, a schedule without a start time written with its
// first capture at 0 (it is "now" for each check).
std::optional<json::Value> comparable_ops(const Checked& c) {
  json::Value ops;
  try {
    ops = ops_json(c.commands);
  } catch (const Error&) {
    // An empty result makes changed() report the operations as different, even if both sides fail,
    // so operations that can't be written out never pass as equal.
    return std::nullopt;
  }
  if (unscheduled(c)) {
    // Each entry of the JSON is matched to its command by index, so ops_json must keep the order
    // of the commands.
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      const auto* camera = c.commands[i].as<Op::CameraCommand>();
      if (camera != nullptr && camera->command->is<session::Schedule>())
        ops[i]["command"]["first_at_ms"] = std::uint64_t{0};
    }
  }
  return ops;
}

// Gives the label of the first difference, or nothing when the approval still holds. Specific
// checks come before broad ones so that the person reads the most telling reason: a new stream
// host is named as such, although it would also alter the arguments.
std::optional<std::string_view> changed(const Checked& approved, const Checked& rechecked) {
  const json::Value& a = approved.call.args;
  const json::Value& b = rechecked.call.args;
  if (approved.id != rechecked.id || approved.call.tool != rechecked.call.tool) return "the action";
  if (arg(a, "camera") != arg(b, "camera")) return "the camera";
  if (arg(a, "destination") != arg(b, "destination")) return "the destination";
  // The argument can name the same destination while the record behind that name has changed, so
  // the resolved destinations are compared too.
  if (!same_destination(approved.destination, rechecked.destination)) return "the destination";
  if (approved.folder != rechecked.folder) return "the output folder";
  if (stream_host(a) != stream_host(b)) return "the stream host";
  if (!same_time(arg(a, "start_at"), arg(b, "start_at")) || !same_time(arg(a, "until"), arg(b, "until"))) {
    return "the scheduled time";
  }
  if (approved.risk != rechecked.risk) return "the risk";
  if (approved.issues != rechecked.issues) return "the warnings or errors";
  if (approved.title != rechecked.title || approved.summary != rechecked.summary ||
      comparable_facts(approved) != comparable_facts(rechecked) || approved.reasons != rechecked.reasons) {
    return "the displayed camera facts";
  }
  // Catches what the narrower checks let through, such as a stream address with the same host but
  // another path.
  if (without_times(a) != without_times(b)) return "the arguments";
  const auto ops_a = comparable_ops(approved);
  const auto ops_b = comparable_ops(rechecked);
  if (approved.resources != rechecked.resources || !ops_a || !ops_b || *ops_a != *ops_b) return "the checked operations";
  return std::nullopt;
}

}  // namespace rudivedava::tools::exec
