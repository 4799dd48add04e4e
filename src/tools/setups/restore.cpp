/*
 * Checks a restore step against the context and the state that the plan has reached, and turns it
 * into one command pinned to the setup's digest. It resolves the camera and setup, compares the
 * saved values with the snapshot, and collects issues about model, live view and auto exposure.
 * Only a step that passes gets its approval reasons, facts and command. The plan state is updated
 * last, after the command itself was accepted.
 */
#include <algorithm>

#include <fmt/format.h>

#include "genicam/value.hpp"
#include "tools/arguments/control.hpp"
#include "tools/arguments/observation.hpp"
#include "tools/risk/risk.hpp"
#include "tools/setups/setups.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools::setups {

namespace {

void add(exec::Checked& checked, std::string field, Severity severity, IssueCode code, std::string message) {
  Issue i = issue_for_field(std::move(field), std::move(message), code);
  i.severity = severity;
  checked.issue(std::move(i));
}

// Makes the match word readable for the facts, so same_model would show as "same model".
std::string match_text(setup::MatchKind kind) {
  std::string word(setup::match_word(kind));
  std::replace(word.begin(), word.end(), '_', ' ');
  return word;
}

}  // namespace

void warn_restart(exec::Checked& checked, std::string text) {
  add(checked, "camera", Severity::warning, IssueCode::usage, std::move(text));
}

void warn_auto_off(exec::Checked& checked) {
  add(checked, "name", Severity::warning, IssueCode::usage, "Restoring turns auto exposure off.");
}

void check_restore(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked) {
  auto args = arguments::parse_setup_args(*tools::entry("apply_camera_setup"), checked.call.args);
  if (!args) {
    for (auto& i : args.error()) checked.issue(std::move(i));
    return;
  }
  const auto camera = arguments::require_connected(ctx, state, checked, args->camera);
  if (!camera) return;
  // Without a snapshot there are no features to compare, so neither the changes nor the approval
  // could be worked out.
  if (camera->snapshot == nullptr) {
    add(checked, "camera", Severity::error, IssueCode::usage,
        "Read this camera's features after connecting it, then add the restore step.");
    return;
  }
  const session::CameraSnapshot& snap = *camera->snapshot;
  const context::SavedSetup* saved = find_setup(ctx, args->name);
  if (saved == nullptr) {
    checked.issue(missing_setup(ctx, args->name));
    return;
  }
  const setup::Setup& s = *saved->setup;
  // Replaces the requested spelling with the stored one, as find_setup ignores case and outer
  // white space. The planned call then names the setup exactly.
  checked.call.args["name"] = s.name;

  const setup::Match match = setup::matching(s.camera, snap.info, ctx.families);
  // Does not return, so the checks below can still add their own issues before passes is asked.
  if (match.kind == setup::MatchKind::other_model && !args->allow_other_model) {
    add(checked, "allow_other_model", Severity::error, IssueCode::unsupported, setup::other_model_message(s, snap.info));
  }
  for (auto& w : match_warnings(match, s)) add(checked, "name", Severity::warning, IssueCode::usage, std::move(w));

  const auto rows = compare(s.values, *snap.features);
  const auto names = changed_names(rows);
  std::vector<std::string> locked;
  // The names cover uncompared rows too, so a stream-locked feature whose value is unknown is
  // treated as one that may change.
  for (const auto& n : names) {
    if (genicam::stream_locked(n)) locked.push_back(n);
  }

  const std::string& id = camera->camera.id;
  // Stream-locked features matter only while the camera streams in the plan's state. An entry that
  // holds false counts as stopped.
  if (auto live = state.streaming.find(id); live != state.streaming.end() && live->second && !locked.empty()) {
    std::vector<std::string> blockers;
    // A recording or stream that is planned but not yet running blocks as well, because a
    // live-view restart would cut into it.
    if (state.forwarding.contains(id) || state.forwarding_planned.contains(id)) blockers.push_back("the recording or stream");
    if (auto jobs = state.active_jobs.find(id); jobs != state.active_jobs.end() && jobs->second > 0) {
      blockers.push_back("the scheduled captures");
    }
    // With nothing else depending on the stream the restart is only a warning; with a blocker it
    // becomes an error that names what to stop.
    if (blockers.empty()) {
      warn_restart(checked, fmt::format("Restoring restarts live view once to change {}.", list(locked)));
    } else {
      add(checked, "camera", Severity::error, IssueCode::unavailable,
          fmt::format("Stop {} first: restoring {} changes {}, which needs a live-view restart.", list(blockers), s.name,
                      list(locked)));
    }
  }

  // A setup with saved auto exposure gets the turn-on text, whatever the camera does now. The
  // turn-off warning is for a setup without it on a camera whose auto state is something other
  // than off.
  if (s.auto_) {
    add(checked, "name", Severity::warning, IssueCode::usage, "Restoring turns on Rudivedava's auto exposure.");
  } else if (snap.auto_ && snap.auto_->state != "off") {
    warn_auto_off(checked);
  }
  // Everything below writes the approval, facts, command and plan state, so a step that has failed
  // must leave here.
  if (!checked.passes()) return;

  // The risk is only ever raised here; when the rows need no human, it keeps the value it came
  // with.
  if (approval(rows) == Risk::human_only) {
    checked.risk = Risk::human_only;
    for (auto& r : approval_reasons(rows)) checked.reasons.push_back(std::move(r));
  }

  std::size_t differs = 0;
  std::size_t unknown = 0;
  // The conditional yields the chosen counter itself, so the increment lands on differs or
  // unknown.
  for (const auto& r : rows) (r.status == RowStatus::differs ? differs : unknown) += 1;
  checked.facts.emplace_back("Setup", fmt::format("{}: {} values saved from {} at {}", s.name, grouped(s.values.size()),
                                                  setup::label(s.camera.vendor, s.camera.model), s.saved_at));
  checked.facts.emplace_back("Match", match_text(match.kind));
  checked.facts.emplace_back(
      "Changes", rows.empty() ? std::string("None: the camera already reports every saved value.")
                              : fmt::format("{} of {} values differ from the last reading; the camera compares them again "
                                            "before writing.",
                                            grouped(differs), grouped(s.values.size())));
  if (unknown > 0) {
    checked.facts.emplace_back(
        "Not compared",
        fmt::format("{} values at other selector banks or not in the last reading may also change.", grouped(unknown)));
  }
  // Shows the first 12 rows in the setup's order. With 15 rows the fact after the loop reads "3
  // more".
  for (std::size_t i = 0; i < rows.size() && i < 12; ++i) {
    checked.facts.emplace_back(value_label(*rows[i].value),
                               fmt::format("{} \u2192 {}", rows[i].current.value_or("not compared"), rows[i].value->value.text()));
  }
  if (rows.size() > 12) {
    checked.facts.emplace_back("More", fmt::format("{} more; preview_camera_setup lists them.", grouped(rows.size() - 12)));
  }

  // Names each value off the image-quality allowlist together with its banks, so the confirmation
  // covers that feature at that bank and not the feature as a whole. These are the rows that made
  // the step human_only.
  std::vector<setup::Confirmed> confirmed;
  for (const auto& r : rows) {
    if (risk::image_quality(r.value->feature)) continue;
    setup::Confirmed c{setup::ConfirmedAt{r.value->feature, r.value->at}};
    if (std::find(confirmed.begin(), confirmed.end(), c) == confirmed.end()) confirmed.push_back(std::move(c));
  }
  session::ApplySetup apply;
  apply.name = s.name;
  // Ties the command to the contents compared above, so the approved facts and the command refer
  // to the same version of the setup.
  apply.digest = saved->digest;
  apply.allow_other_model = args->allow_other_model;
  apply.strict = false;
  apply.confirmed_disruptive = std::move(confirmed);
  // The refusal is handled before the plan state is touched, so a refused command leaves
  // changed_features as it was.
  auto command = exec::PlannedCommand::check(session::SessionCommand(std::move(apply)), ctx.families);
  if (const Error* refused = command.refusal()) {
    add(checked, "name", Severity::error, IssueCode::usage, sentence(refused->text()));
    return;
  }
  checked.summary = fmt::format("Restore setup {} on {}.", s.name, id);
  auto& changed = state.changed_features[id];
  changed.insert(names.begin(), names.end());

  // Features saved under a selector are passed on separately, each once, next to the full list of
  // changed names.
  std::vector<std::string> banked;
  for (const auto& r : rows) {
    if (!r.value->at.empty()) banked.push_back(r.value->feature);
  }
  std::sort(banked.begin(), banked.end());
  banked.erase(std::unique(banked.begin(), banked.end()), banked.end());
  exec::Op::ApplySetup op{camera->camera.target, std::move(command), names, std::move(banked), rows.size(), s.auto_.has_value()};
  checked.commands.emplace_back(std::move(op));
}

}  // namespace rudivedava::tools::setups
