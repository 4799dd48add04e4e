// Where the workers' results reach the Quick Command: every channel read
// without waiting, events of a stopped or superseded request recognised,
// finished jobs ended, a worker that vanished told as a readable error, and
// the session details gathered again every few seconds while the sheet is
// open.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "tools/catalogue.hpp"
#include "gui/features/assistant/quick/quick.hpp"
#include "sys/text.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::quick {

namespace {

// These limits count bytes of the text that is kept. limit_text adds its "…" after the cut, so a
// shortened text can be up to three bytes longer than its limit.
constexpr std::size_t kReplyLimit = 65'536;
constexpr std::size_t kNoticeLimit = 4'096;
constexpr std::size_t kObservationLimit = 2'048;
constexpr auto kRefresh = std::chrono::seconds(5);

using drafts::member;
using rudivedava::assistant::usage::saturating_add;

// Whether the byte starts a character of UTF-8 text.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

// Cuts by bytes but never inside a character. With limit 2, "aéb" has a second byte of "é" at
// index 2, so the cut steps back to 1 and the result is "a…". A text of exactly the limit comes
// back unchanged.
std::string limit_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The byte at the cut is the first one dropped, so it is the one that has to start a character.
  // The size check above keeps this index inside the text.
  std::size_t cut = limit;
  while (cut > 0 && !starts_character(text[cut])) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

namespace {

// "free_bytes" as "Free bytes".
std::string label_of(std::string_view key) {
  std::string out(key);
  std::replace(out.begin(), out.end(), '_', ' ');
  // Only an ASCII lower-case first letter is raised. A key that starts with a digit, a capital or
  // a byte of a longer character keeps it, and an empty key stays empty.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Strings appear without JSON quotes, while numbers fall through to json::dump.
std::string scalar_text(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  if (v.is_null()) return "none";
  return json::dump(v);
}

// What names an item of a list: its first name-like member, or itself.
std::string item_name(const json::Value& item) {
  // A list inside a list has no name; the empty string tells list_text to pass over it.
  if (!item.is_object()) return item.is_array() ? std::string() : scalar_text(item);
  // The order is the preference, and a member that is not a string is passed over: {"id": 7,
  // "path": "a"} is named "a".
  for (const char* key : {"name", "label", "title", "id", "model", "feature", "path", "camera"}) {
    const auto it = item.find(key);
    if (it != item.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// Declared ahead because object_text and value_text call each other. The recursion ends after one
// level, since object_text skips members that are objects and list_text only names its items.
std::string value_text(const json::Value& v, bool inner);

// Gives the count first, then up to five names: seven named cameras read as "7 (a, b, c, d, e,
// …)".
std::string list_text(const json::Value& list) {
  if (list.empty()) return "none";
  constexpr std::size_t kNamed = 5;
  std::vector<std::string> names;
  for (const auto& item : list) {
    // Counts the names found, not the items visited, so items without a name do not use up the
    // five places.
    if (names.size() == kNamed) break;
    if (std::string name = item_name(item); !name.empty()) names.push_back(std::move(name));
  }
  std::string out = std::to_string(list.size());
  // The "…" appears whenever some item is not named, whether it came after the fifth name or had
  // none. Three items with two names give "3 (a, b, …)"; with no names at all only the count is
  // left.
  if (!names.empty()) out += fmt::format(" ({}{})", fmt::join(names, ", "), list.size() > names.size() ? ", …" : "");
  return out;
}

// An object inside the result: its plain members, "key value" apart.
std::string object_text(const json::Value& o) {
  constexpr std::size_t kShown = 4;
  std::vector<std::string> parts;
  std::size_t more = 0;
  for (const auto& [key, member] : o.items()) {
    // Nested objects are left out before the count, so they add no "…" to a text that shows other
    // members.
    if (member.is_object()) continue;
    if (parts.size() == kShown) {
      ++more;
      continue;
    }
    std::string label = label_of(key);
    // label_of raised the first letter for the start of a sentence; here the label stands in the
    // middle of one. {"free_bytes": 10, "ready": true} gives parts reading "free bytes 10" and
    // "ready yes".
    if (!label.empty()) label[0] = sys::ascii_lower(label[0]);
    parts.push_back(label + " " + value_text(member, true));
  }
  // An empty object reads "none"; one that holds nothing but nested objects reads "…", so the two
  // can be told apart.
  if (parts.empty()) return o.empty() ? "none" : "…";
  return fmt::format("{}{}", fmt::join(parts, ", "), more != 0 ? ", …" : "");
}

std::string value_text(const json::Value& v, bool inner) {
  if (v.is_array()) return list_text(v);
  if (v.is_object()) return inner ? std::to_string(v.size()) + " values" : object_text(v);
  return scalar_text(v);
}

}  // namespace

// A non-empty string "summary" stands for the whole result. Otherwise each member becomes a
// sentence such as "Free bytes: 10.", and an empty object gives an empty text. Nothing is redacted
// here, so the caller passes a value that already is.
std::string observation_text(const json::Value& result) {
  if (!result.is_object()) return value_text(result, false);
  if (const auto it = result.find("summary"); it != result.end() && it->is_string() && !it->get<std::string>().empty())
    return it->get<std::string>();
  std::vector<std::string> sentences;
  for (const auto& [key, member] : result.items())
    sentences.push_back(fmt::format("{}: {}.", label_of(key), value_text(member, false)));
  return fmt::format("{}", fmt::join(sentences, " "));
}

// Returns a new sum and changes neither argument, so a caller can add a growing running total to
// the same starting value again and again.
rudivedava::assistant::Usage add_usage(const rudivedava::assistant::Usage& total, const rudivedava::assistant::Usage& more) {
  rudivedava::assistant::Usage out = total;
  out.input = saturating_add(total.input, more.input);
  out.output = saturating_add(total.output, more.output);
  out.cache_read = saturating_add(total.cache_read, more.cache_read);
  out.cache_write = saturating_add(total.cache_write, more.cache_write);
  // A missing reasoning count means unknown, not zero: two counts are added, a single one is kept,
  // and none stays missing.
  if (total.reasoning && more.reasoning) {
    out.reasoning = saturating_add(*total.reasoning, *more.reasoning);
  } else {
    out.reasoning = total.reasoning ? total.reasoning : more.reasoning;
  }
  out.estimated = total.estimated || more.estimated;
  // Tells a total that has counted nothing yet from one whose cost is unknown. Both lack a cost,
  // but only the first may take over the cost of the added usage.
  const bool empty = total.input == 0 && total.output == 0 && total.cache_read == 0 && total.cache_write == 0 &&
                     !total.provider_cost_usd;
  if (empty) {
    out.provider_cost_usd = more.provider_cost_usd;
  } else if (total.provider_cost_usd && more.provider_cost_usd &&
             std::isfinite(*total.provider_cost_usd + *more.provider_cost_usd)) {
    out.provider_cost_usd = *total.provider_cost_usd + *more.provider_cost_usd;
  } else {
    // A sum with an unknown part is itself unknown. 100 tokens without a cost plus usage costing
    // 0.02 gives no cost rather than 0.02, which would be too low. A sum that is not finite ends
    // here too.
    out.provider_cost_usd.reset();
  }
  return out;
}

void QuickCommand::handle_event(Instant now) {
  if (screenshot) return;

  if (gathering) {
    std::optional<runner::GatherResult> got;
    const auto poll = gathering->try_receive(got);
    if (poll != runner::Channel<runner::GatherResult>::Poll::empty) {
      // Reached for a result and for a closed channel alike; an empty got below means that the
      // worker ended without sending one.
      gathering.reset();
      if (got && std::holds_alternative<tools::context::Context>(*got)) {
        context = std::get<tools::context::Context>(std::move(*got));
        check_plan();
      } else {
        // Old details stay in use when a refresh fails.
        const std::string message = got ? std::get<runner::Failure>(*got).message
                                        : std::string("The session-details worker stopped. Try again.");
        if (!context) show_error(message);
      }
    }
  }

  // Tested again after each event because apply_turn_event empties turn on the finishing event,
  // and its channel must not be read after that. A disconnect seen in this loop therefore means
  // that the worker ended without such an event.
  while (turn) {
    std::optional<runner::TurnEvent> event;
    const auto poll = turn->events.try_receive(event);
    if (poll == runner::Channel<runner::TurnEvent>::Poll::empty) break;
    if (poll == runner::Channel<runner::TurnEvent>::Poll::disconnected) {
      // The exchange empties turn before turn_closed runs, so that method works on its own copy
      // and the member already shows that no turn is active.
      turn_closed(std::move(*std::exchange(turn, std::nullopt)));
      break;
    }
    apply_turn_event(std::move(*event));
  }

  // Same pattern as for the turn: apply_run_event empties run on the finishing event, which ends
  // the loop.
  while (run) {
    std::optional<runner::ApplyEvent> event;
    const auto poll = run->events.try_receive(event);
    if (poll == runner::Channel<runner::ApplyEvent>::Poll::empty) break;
    if (poll == runner::Channel<runner::ApplyEvent>::Poll::disconnected) {
      run_closed();
      break;
    }
    apply_run_event(std::move(*event));
  }

  if (exporting) {
    std::optional<runner::ExportResult> got;
    const auto poll = exporting->try_receive(got);
    if (poll != runner::Channel<runner::ExportResult>::Poll::empty) {
      exporting.reset();
      if (got && std::holds_alternative<runner::Exported>(*got)) {
        export_path = std::get<runner::Exported>(*got).path;
        notice = QuickNotice{"Plan exported.", std::nullopt, NoticeTone::success};
      } else {
        show_error(got ? std::get<runner::ExportFailed>(*got).text : std::string("The plan export worker stopped."));
      }
    }
  }

  // Checked last, so a run that ended earlier in this call no longer holds it back. For a request
  // made at second 10, second 14 is too early and second 15 is due. A now before the stored time
  // does not count as due.
  if (open && !run && (!context_requested_at || (now >= *context_requested_at && now - *context_requested_at >= kRefresh)))
    gather_context(now);
}

// Needs turn to be set. Handles the finishing event first, then events of a turn that is no longer
// current, and only then shows the rest.
void QuickCommand::apply_turn_event(runner::TurnEvent event) {
  namespace te = runner::turn_event;
  // Worked out before turn is emptied below, because both of its tests read turn.
  const bool current = !turn->stopping && turn->generation == generation;
  if (auto* finished = std::get_if<te::Finished>(&event)) {
    PendingTurn ended = std::move(*std::exchange(turn, std::nullopt));
    if (current) return finish_turn(std::move(*finished), std::move(ended));
    // A stopped or superseded turn only moves the plan's counters on.
    if (auto* result = std::get_if<std::unique_ptr<rudivedava::assistant::agent::PlanTurnOutcome>>(&finished->result)) {
      plan = Plan::restarted(plan, (*result)->plan);
      check_plan();
    }
    status = "Stopped";
    notice = QuickNotice{"Assistant stopped. The plan was restored.", std::nullopt, NoticeTone::info};
    return;
  }
  // Texts, images and usage of such a turn are dropped; a changed plan is used only through
  // Plan::restarted, never taken over as it is.
  if (!current) {
    if (auto* changed = std::get_if<te::PlanChanged>(&event)) {
      plan = Plan::restarted(plan, changed->plan);
      check_plan();
    }
    return;
  }
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, te::Asking>) {
          status = tools::redact::for_output_text(e.text);
        } else if constexpr (std::is_same_v<E, te::Reply>) {
          // Redacted before it is cut: a cut could leave part of a secret that is no longer
          // recognised as one.
          push_transcript(entry::Reply{limit_text(tools::redact::for_output_text(e.text), kReplyLimit)});
        } else if constexpr (std::is_same_v<E, te::Observation>) {
          const auto* tool = tools::entry(e.call.name);
          // A tool name that the catalogue does not know is shown as it came.
          std::string title = tool != nullptr ? std::string(tool->title) : e.call.name;
          std::string detail = limit_text(observation_text(tools::redact::for_output(e.value)), kObservationLimit);
          push_transcript(entry::Images{std::move(title), std::move(detail), std::move(e.images)});
        } else if constexpr (std::is_same_v<E, te::PlanChanged>) {
          // Copied before the plan is replaced, because follow_plan compares the old steps with
          // the new ones.
          const std::vector<PlanStep> before = plan.steps();
          plan = std::move(e.plan);
          drafts.follow_plan(before, plan.steps());
          check_plan();
        } else if constexpr (std::is_same_v<E, te::Usage>) {
          // Each event carries the turn's running total.
          usage = add_usage(turn->usage_before, e.usage);
        } else if constexpr (std::is_same_v<E, te::Notice>) {
          push_transcript(entry::Note{limit_text(tools::redact::for_output_text(e.text), kNoticeLimit)});
        } else if constexpr (std::is_same_v<E, te::Image>) {
          // Copied first, because the image that owns the label is moved away in the next
          // statement.
          std::string label = e.image.label;
          push_transcript(entry::Images{"Inspected camera image", std::move(label), {std::move(e.image)}});
        }
      },
      event);
}

// Has three ways out. A failure keeps the plan as the events left it, a stopped turn goes back to
// the plan from before the turn, and any other result replaces plan and conversation.
void QuickCommand::finish_turn(runner::turn_event::Finished finished, PendingTurn ended) {
  // Reads error when it is called, not here, so the normal path has to set error first.
  auto attention_notice = [this] {
    notice = error ? QuickNotice{"The assistant needs attention.", error, NoticeTone::info}
                   : QuickNotice{"The assistant finished its response.", std::nullopt, NoticeTone::success};
  };
  if (auto* failure = std::get_if<runner::Failure>(&finished.result)) {
    retry_request = ended.request;
    error = failure->message;
    provider_message = failure->provider_message;
    status = "Failed";
    notice = QuickNotice{"The assistant request failed.", failure->message, NoticeTone::failure};
    return;
  }
  auto& result = *std::get<std::unique_ptr<rudivedava::assistant::agent::PlanTurnOutcome>>(finished.result);
  const std::vector<PlanStep> before = plan.steps();
  if (result.stopped) {
    retry_request.reset();
    // Starts from the plan saved before the turn and passes the present one along, while
    // follow_plan brings the drafts into line with the steps that result.
    plan = Plan::restarted(ended.plan_before, plan);
    drafts.follow_plan(before, plan.steps());
    conversation.reset();
    status = "Stopped";
    attention_notice();
    return;
  }
  plan = std::move(result.plan);
  drafts.follow_plan(before, plan.steps());
  conversation = std::move(result.conversation);
  check_plan();
  // Added to the usage from before the turn, not to the member, which already holds the running
  // total. With 100 before, 40 reported on the way and 50 at the end, the result is 150, not 190.
  usage = add_usage(ended.usage_before, result.usage);
  // A result can carry a failure and still bring a plan and a conversation. Both are kept, and the
  // request is held for a retry.
  error = result.failure;
  retry_request = error ? std::optional<std::string>(ended.request) : std::nullopt;
  status = error ? "Needs attention" : "Ready";
  if (!result.answer.empty()) {
    // The reply as shown, cut like the one the turn already showed.
    std::string shown = limit_text(result.answer, kReplyLimit);
    // Only the newest entry is compared; if it is not a reply, the pointer is null and the answer
    // is added.
    const auto* last = transcript.empty() ? nullptr : std::get_if<entry::Reply>(&transcript.back());
    if (last == nullptr || last->text != shown) push_transcript(entry::Reply{std::move(shown)});
  }
  attention_notice();
}

void QuickCommand::turn_closed(PendingTurn ended) {
  show_error_str("The assistant worker stopped. Try the request again.");
  // A turn that was already being stopped offers no retry.
  if (!ended.stopping) retry_request = ended.request;
}

void QuickCommand::apply_run_event(runner::ApplyEvent event) {
  if (auto* p = std::get_if<runner::apply_event::Progress>(&event)) {
    const auto& progress = p->progress;
    // Steps count from 1. Zero would wrap around in the subtraction below, and a number past the
    // end names no step of this run.
    if (progress.step < 1 || progress.step > run->steps.size()) return;
    // Kept under the step's id, not its position, so a note still fits its step after others leave
    // the plan.
    step_notes[run->steps[progress.step - 1].first] = StepNote{progress.text, progress.state};
    status = progress.text;
    return;
  }
  ApplyJob ended = std::move(*std::exchange(run, std::nullopt));
  finish_run(std::move(std::get<runner::apply_event::Finished>(event)), std::move(ended));
}

// Takes completed steps out of the plan and leaves the rest, with a failed one marked. For three
// steps failing at the third with two results, steps one and two go and the third gets the error
// as its note.
void QuickCommand::finish_run(runner::apply_event::Finished finished, ApplyJob ended) {
  // Details from before the run are not kept: without new ones from the worker, context ends up
  // empty.
  context = finished.context ? std::optional<tools::context::Context>(std::move(*finished.context)) : std::nullopt;
  std::vector<json::Value> results;
  std::optional<std::string> message;
  // Zero stands for no failed step, as step numbers start at 1.
  std::uint64_t failed_step = 0;
  std::visit(
      [&](auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, runner::Completed>) {
          const json::Value& completed = member(o.value, "completed");
          if (completed.is_array()) results.assign(completed.begin(), completed.end());
        } else if constexpr (std::is_same_v<O, runner::PlanFailed>) {
          // A failed run still lists what it completed, so those steps leave the plan just as
          // after a full run.
          if (o.failure.completed.is_array()) results.assign(o.failure.completed.begin(), o.failure.completed.end());
          message = tools::redact::for_output_text(o.error.text());
          failed_step = o.failure.failed_step;
        } else {
          // This outcome brings no results, so no step is removed and the message alone is
          // reported.
          message = std::string(kPlanChanged);
        }
      },
      finished.outcome);
  const std::vector<PlanStep> before = plan.steps();
  // Results match the steps of the run by position; the loop stops at the shorter of the two
  // lists.
  for (std::size_t i = 0; i < results.size() && i < ended.steps.size(); ++i) {
    const tools::StepId id = ended.steps[i].first;
    const json::Value& summary = member(results[i], "summary");
    const std::string text = summary.is_string() ? summary.get<std::string>() : std::string("Step completed.");
    push_transcript(entry::Status{tools::redact::for_output_text(text), NoticeTone::success});
    (void)plan.remove(id);
    step_notes.erase(id);
  }
  drafts.follow_plan(before, plan.steps());
  // Looks the number up in the steps the run started with, because the plan has just lost its
  // completed ones and its positions have shifted.
  if (message && failed_step >= 1 && failed_step <= ended.steps.size())
    step_notes[ended.steps[failed_step - 1].first] = StepNote{*message, StepState::failed};
  remaining = message && !plan.steps().empty();
  error = message;
  retry_request.reset();
  check_plan();
  // A stop wins over an error in the status and the title, though the notice still carries the
  // error text.
  const bool stopped = ended.stop->load();
  status = stopped ? "Stopped" : error ? "Needs attention" : "Done";
  const char* title = stopped ? "The plan stopped. Completed steps were kept."
                      : error ? "The plan needs attention. Completed steps were kept."
                              : "The assistant plan finished.";
  notice = QuickNotice{title, error, stopped || error ? NoticeTone::info : NoticeTone::success};
}

// No finishing event came, so the step notes are the only record of what was done. Steps not
// marked done stay in the plan with their notes.
void QuickCommand::run_closed() {
  run.reset();
  const std::vector<PlanStep> before = plan.steps();
  // Steps the worker reported done did happen.
  for (auto it = step_notes.begin(); it != step_notes.end();) {
    if (it->second.state != StepState::done) {
      ++it;
      continue;
    }
    (void)plan.remove(it->first);
    push_transcript(entry::Status{it->second.text, NoticeTone::success});
    // Comes last, because the id and the text used above belong to the erased entry; erase returns
    // the next one to visit.
    it = step_notes.erase(it);
  }
  drafts.follow_plan(before, plan.steps());
  show_error_str("The plan worker stopped. Check the session before running remaining steps.");
  remaining = true;
  // The run may have changed the session before it ended, so the earlier details no longer count.
  context.reset();
}

}  // namespace rudivedava::gui::features::assistant::quick
