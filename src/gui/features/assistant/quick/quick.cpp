/*
 * Handles every input to the assistant's quick sheet and keeps its plan, drafts and context in
 * step. QuickCommand::update drops most inputs while work is in progress, applies the rest, and
 * returns an Outcome for the caller to carry out, such as moving focus or opening settings.
 * Changes to the plan are followed by check_plan, which checks the steps again and raises the
 * plan's revision when what the user reviewed has changed. Drafts are keyed by step id and field
 * key, so code that replaces or removes steps must call follow_plan with the old and new lists.
 */
#include "gui/features/assistant/quick/quick.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "match/match.hpp"
#include "tools/camera.hpp"
#include "tools/catalogue.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::quick {

namespace {

// These are the same numbers step_fields_view switches on, so a change to the kinds has to reach
// both places.
constexpr std::size_t kCameraKind = 0;
constexpr std::size_t kNamesKind = 14;
constexpr std::size_t kSecretKind = 15;

using drafts::field_of;
using drafts::kind_of;
using drafts::member;

// An unknown tool or key gives false, so a secret is never stored for a field the tool does not
// have.
bool secret_field(const PlanStep& step, std::string_view key) {
  const auto* f = field_of(step.call.tool, key);
  return f != nullptr && kind_of(*f) == kSecretKind;
}

// Only errors tied to this very field count. Warnings, and errors that name no field, do not
// block.
bool has_blocking_issue(const tools::exec::Checked& c, std::string_view field) {
  return std::any_of(c.issues.begin(), c.issues.end(), [&](const tools::Issue& i) {
    return i.severity == tools::Severity::error && i.field && *i.field == field;
  });
}

}  // namespace

// Gathering blocks a mode change only until a first context exists; a later refresh does not.
bool QuickCommand::can_choose_mode() const { return idle() && !exporting && (!gathering || context); }

// The result points into the plan's own step list. Look the step up again after an edit instead of
// keeping the pointer.
const PlanStep* QuickCommand::find_step(tools::StepId id) const {
  for (const auto& s : plan.steps())
    if (s.id == id) return &s;
  return nullptr;
}

// Work and edits wait for the sheet to be idle; opening, closing, stopping,
// focus, disclosure and copying never do.
template <class M>
constexpr bool kNeverWaits =
    match::OneOf<M, input::Open, input::BodyScrolled, input::Stop, input::OpenSettings, input::FocusStep,
                 input::NewDestination, input::ShowDetails, input::ShowOptions, input::Copy, input::ExportPathChosen>;

Outcome QuickCommand::update(Input in, Instant now) {
  using namespace input;
  // An input that has to wait is dropped, not queued. The visit only looks at it, so it is still
  // whole for the match below.
  if (!idle() && !std::visit([](const auto& m) { return kNeverWaits<decltype(m)>; }, in)) return outcome::None{};
  return match::match<Outcome>(
      in,
      [&](Open& m) -> Outcome {
        if (!m.open) {
          open = false;
          close_sheet();
          return outcome::None{};
        }
        open = true;
        body_scrolled = false;
        gather_context(now);
        return outcome::FocusPrompt{};
      },
      [&](BodyScrolled& m) -> Outcome {
        body_scrolled = m.scrolled;
        return outcome::None{};
      },
      [&](match::OneOf<PromptChanged, UseSuggestion> auto& m) -> Outcome {
        prompt = std::move(m.text);
        return outcome::None{};
      },
      [&](Send&) -> Outcome {
        send(now);
        return outcome::None{};
      },
      [&](Retry&) -> Outcome {
        // Needs both an error and a saved request. Stop clears the saved request, so a stopped
        // turn cannot be retried.
        if (error && retry_request) {
          prompt = *retry_request;
          send(now);
        }
        return outcome::None{};
      },
      [&](Stop&) -> Outcome {
        retry_request.reset();
        // The stopping flag makes a second Stop harmless: the plan is rolled back and the
        // generation raised once per turn. The turn itself stays set here, so the sheet is still
        // busy.
        if (turn && !turn->stopping) {
          turn->stopping = true;
          turn->stop->store(true);
          generation = raised(generation);
          // A copy, not a reference, because the next line replaces the plan and follow_plan needs
          // the old steps as well as the new.
          const std::vector<PlanStep> before = plan.steps();
          plan = Plan::restarted(turn->plan_before, plan);
          drafts.follow_plan(before, plan.steps());
          conversation.reset();
          status = "Stopping…";
          check_plan();
        }
        // A run is only asked to stop; unlike a turn, its plan is left as it is.
        if (run) {
          run->stop->store(true);
          status = "Stopping…";
        }
        return outcome::None{};
      },
      [&](NewConversation&) -> Outcome {
        plan = Plan{};
        conversation.reset();
        drafts.clear();
        transcript.clear();
        prompt.clear();
        status.clear();
        error.reset();
        provider_message.reset();
        step_notes.clear();
        details_open.clear();
        options_open.clear();
        export_path.reset();
        retry_request.reset();
        remaining = false;
        usage = {};
        // Both permissions go back to off with a new conversation. The check_plan call below then
        // carries the withdrawn row permission into the context, which is itself kept.
        see_images = read_rows = false;
        generation = raised(generation);
        check_plan();
        return outcome::FocusPrompt{};
      },
      [&](OpenSettings&) -> Outcome {
        open = false;
        close_sheet();
        return outcome::OpenSettings{};
      },
      [&](RunPlan& m) -> Outcome {
        run_plan(m.revision);
        return outcome::None{};
      },
      [&](ExportPlan&) -> Outcome { return export_plan(); },
      [&](ExportPathChosen& m) -> Outcome {
        export_to(std::move(m.path));
        return outcome::None{};
      },
      [&](SeeImages& m) -> Outcome {
        see_images = m.allow;
        return outcome::None{};
      },
      [&](ReadRows& m) -> Outcome {
        // Only a real change counts, because data_scope_changed discards the conversation and
        // forces a new review.
        if (m.allow != read_rows) {
          read_rows = m.allow;
          data_scope_changed();
        }
        return outcome::None{};
      },
      [&](EditField& m) -> Outcome {
        (void)drafts.edit(plan, m.step, m.key, m.text);
        step_notes.erase(m.step);
        check_plan();
        return outcome::None{};
      },
      [&](SubmitField& m) -> Outcome {
        submit_field(m.step, m.key);
        check_plan();
        return outcome::None{};
      },
      [&](ListRow& m) -> Outcome { return edit_list(m.step, m.key, m.remove); },
      [&](SetSecret& m) -> Outcome {
        // Checked before anything is stored, since the step may be gone or the key may not be a
        // secret one.
        const PlanStep* step = find_step(m.step);
        if (step == nullptr || !secret_field(*step, m.key)) return outcome::None{};  // the secret is wiped
        // A plan whose secrets changed must be reviewed again.
        (void)plan.edit(step->id, step->call, step->check_flag);
        store_secret(m.step, m.key, std::move(m.secret));
        check_plan();
        return outcome::None{};
      },
      [&](Choose& m) -> Outcome {
        (void)edit_value(m.step, m.key, json::Value(m.value));
        step_notes.erase(m.step);
        check_plan();
        return outcome::None{};
      },
      [&](Toggle& m) -> Outcome {
        (void)edit_value(m.step, m.key, json::Value(m.on));
        step_notes.erase(m.step);
        check_plan();
        return outcome::None{};
      },
      [&](ScheduleEnd& m) -> Outcome {
        set_schedule_end(m.step, m.key);
        return outcome::None{};
      },
      [&](RemoveStep& m) -> Outcome {
        // Copied before the removal so follow_plan can compare the lists and keep drafts with
        // their steps.
        const std::vector<PlanStep> before = plan.steps();
        (void)plan.remove(m.step);
        drafts.follow_plan(before, plan.steps());
        step_notes.erase(m.step);
        check_plan();
        return outcome::None{};
      },
      [&](FocusStep& m) -> Outcome { return outcome::FocusStep{m.step}; },
      [&](NewDestination&) -> Outcome {
        // Leaving for the destination form closes the sheet like any other close, so typed secrets
        // are forgotten.
        open = false;
        close_sheet();
        return outcome::NewDestination{};
      },
      [&](ShowDetails& m) -> Outcome {
        if (m.shown) {
          details_open.insert(m.step);
        } else {
          details_open.erase(m.step);
        }
        return outcome::None{};
      },
      [&](ShowOptions& m) -> Outcome {
        if (m.shown) {
          options_open.insert(m.step);
        } else {
          options_open.erase(m.step);
        }
        return outcome::None{};
      },
      [&](Copy& m) -> Outcome { return outcome::Copy{tools::redact::for_output_text(m.text)}; },
      // The assistant's dispatch turns the panel to another mode before the
      // sheet sees the input: nothing is left for the sheet to do.
      [&](ChooseMode&) -> Outcome { return outcome::None{}; });
}

// Checks all steps against the context and adds what the sheet itself knows: unavailable cameras
// and text that was not accepted. Without a context it does nothing, and attention_text asks the
// user to wait.
void QuickCommand::check_plan() {
  if (!context) return;
  context->data_permission = read_rows;
  // Cleared first and granted again only if rows may be read and an open dataset has a path. An
  // approval therefore cannot outlast the permission or the dataset it was given for.
  context->approved_dataset.reset();
  const auto& open_dataset = context->snapshot.dataset;
  if (read_rows && open_dataset && !open_dataset->path.empty()) context->approved_dataset = open_dataset->slot_id;
  // Taken before the recheck. A plan with no checked step has shown the user no result yet, so its
  // first check does not raise the revision; an empty plan counts the same way.
  const bool all_unchecked =
      std::none_of(plan.steps().begin(), plan.steps().end(), [](const PlanStep& s) { return s.checked.has_value(); });
  const json::Value before = review_text(plan.steps());
  plan.recheck(*context, services->actor_id());
  for (const PlanStep& step : plan.steps()) {
    if (!step.checked) continue;
    if (const auto* tool = tools::entry(step.call.tool)) {
      for (const auto& field : tool->fields) {
        if (kind_of(field) != kCameraKind) continue;
        const json::Value& value = member(step.call.args, field.key);
        // Empty or non-string values are passed over; they name no camera to look up.
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) continue;
        const auto resolved = tools::resolve_camera(context->families, context->snapshot, field.key,
                                                    value.get_ref<const std::string&>(), false);
        // Adds the message only when the check has not already reported an error for this field,
        // so the user does not see two.
        if (resolved || has_blocking_issue(*step.checked, field.key)) continue;
        (void)plan.add_issue(step.id, tools::issue_for_field(std::string(field.key), "Choose an available camera from the list.",
                                                             tools::IssueCode::unavailable));
      }
    }
    // A typed text that was not accepted is the field's only problem.
    for (auto it = drafts.errors.lower_bound({step.id, {}}); it != drafts.errors.end() && it->first.first == step.id; ++it) {
      // Dropping comes before adding, or the new issue would be dropped too. The errors are sorted
      // by step and then key, so the loop starts at this step's first key and ends where the step
      // id changes.
      plan.drop_field_issues(step.id, it->first.second);
      (void)plan.add_issue(step.id, tools::issue_for_field(it->first.second, it->second, tools::IssueCode::usage));
    }
  }
  // Compares the whole review before and after. A recheck with the same result leaves the revision
  // alone, so the user need not review again.
  if (!all_unchecked && review_text(plan.steps()) != before) plan.raise_revision();
}

void QuickCommand::close_sheet() {
  // Worked out before the secrets are cleared. Secrets whose step or field is gone do not count,
  // as forgetting them changes nothing in the plan.
  bool held = false;
  for (const auto& [ref, secret] : drafts.secrets)
    if (const PlanStep* step = find_step(ref.first); step != nullptr && secret_field(*step, ref.second)) held = true;
  drafts.secrets.clear();
  drafts.current.reset();
  // The text these errors were about has just been forgotten, so they go with it; errors on other
  // fields stay.
  std::erase_if(drafts.errors, [](const auto& e) { return e.first.second == "secret" || e.first.second == "password"; });
  // A plan whose secrets were forgotten must be reviewed again.
  if (held) plan.raise_revision();
  check_plan();
}

void QuickCommand::data_scope_changed() {
  generation = raised(generation);
  conversation.reset();
  // Remembered so the revision surely moves: if check_plan finds a difference it has already
  // raised it, and otherwise the line below does.
  const std::uint64_t revision = plan.revision();
  check_plan();
  if (plan.revision() == revision) plan.raise_revision();
}

// Adds an empty name, or removes one, and returns the widget that should take focus next. Only the
// names kind is accepted.
Outcome QuickCommand::edit_list(tools::StepId id, const std::string& key, std::optional<std::size_t> remove) {
  const PlanStep* step = find_step(id);
  if (step == nullptr) return outcome::None{};
  const auto* field = field_of(step->call.tool, key);
  if (field == nullptr || kind_of(*field) != kNamesKind) return outcome::None{};
  const json::Value& current = member(step->call.args, key);
  json::Value rows = current.is_array() ? current : json::Value::array();
  std::size_t index = 0;
  if (remove) {
    // A press can carry a row number from an earlier draw, so one past the end is ignored.
    if (*remove >= rows.size()) return outcome::None{};
    rows.erase(*remove);
    // Focus goes to the row that moved into the gap, or to the new last row. Removing row 2 of
    // rows 0 to 2 leaves two, so min(2, 1) gives row 1.
    index = rows.empty() ? 0 : std::min(*remove, rows.size() - 1);
  } else {
    rows.push_back("");
    index = rows.size() - 1;
  }
  const std::size_t left = rows.size();
  // When edit_value returns a text, the function ends before clearing the step's note, rechecking
  // or moving focus.
  if (edit_value(id, key, rows)) return outcome::None{};
  step_notes.erase(id);
  check_plan();
  // The edit and the recheck both changed the plan, so the earlier pointer is not used again.
  step = find_step(id);
  if (step == nullptr) return outcome::None{};
  return outcome::FocusWidget{list_focus_id(*step, key, left, index)};
}

// Makes one of duration, count and until the way a capture schedule ends, and removes the other
// two. Any other key, tool or shape of arguments is ignored.
void QuickCommand::set_schedule_end(tools::StepId id, const std::string& key) {
  if (key != "duration" && key != "count" && key != "until") return;
  const PlanStep* step = find_step(id);
  if (step == nullptr || step->call.tool != "schedule_captures" || !step->call.args.is_object()) return;
  tools::ToolCall call = step->call;
  for (const char* other : {"duration", "count", "until"})
    if (key != other) call.args.erase(other);
  // A value already present is kept; only a missing one gets a start. Switching from a count of 5
  // to duration erases the count and sets "1m".
  if (member(call.args, key).is_null()) {
    if (key == "count") {
      call.args[key] = 1;
    } else if (key == "duration") {
      call.args[key] = "1m";
    } else {
      call.args[key] = context ? default_until(*context) : json::Value(nullptr);
    }
  }
  // The call is edited directly, not through drafts.edit, so the drafts must be brought in line
  // here.
  const std::vector<PlanStep> before = plan.steps();
  (void)plan.edit(id, std::move(call), step->check_flag);
  drafts.follow_plan(before, plan.steps());
  check_plan();
}

void QuickCommand::submit_field(tools::StepId id, const std::string& key) {
  if (find_step(id) == nullptr) return;
  const drafts::FieldRef ref{id, key};
  drafts.current = ref;
  drafts.visited.insert(ref);
  // Accepted text is dropped so the field shows the plan's value. Text with an error is kept so
  // the user can correct it.
  if (!drafts.errors.contains(ref)) drafts.texts.erase(ref);
}

void QuickCommand::store_secret(tools::StepId id, const std::string& key, sys::SecretBuffer secret) {
  const drafts::FieldRef ref{id, key};
  drafts.current = ref;
  drafts.visited.insert(ref);
  // Cleared first, so an error from an earlier try does not remain after a good secret or an empty
  // one.
  drafts.errors.erase(ref);
  if (secret.size() > drafts::kMaxSecretBytes) {
    drafts.errors[ref] = "Enter a secret of at most 4,096 bytes.";
  } else if (secret.empty()) {
    drafts.secrets.erase(ref);
  } else {
    // Moved, so the map takes over the buffer without leaving another copy behind.
    drafts.secrets[ref] = std::move(secret);
  }
}

// Turns a JSON value into the text a user would have typed, so that pick lists, switches and name
// lists share the path of typed edits. A string goes in without quotes, null becomes empty text,
// and true becomes "true".
std::optional<std::string> QuickCommand::edit_value(tools::StepId id, const std::string& key, const json::Value& value) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (!value.is_null()) {
    text = json::dump(value);
  }
  return drafts.edit(plan, id, key, text);
}

// Finds the first thing that keeps the plan from being ready, in step order, with the step to go
// to. An empty plan, or one whose checked steps have no errors, gives nothing.
std::optional<std::pair<tools::StepId, std::string>> attention_text(const QuickCommand& s) {
  const auto& steps = s.plan.steps();
  if (steps.empty()) return std::nullopt;
  if (!s.context) return std::pair{steps.front().id, std::string("Step 1 needs attention: wait for the session details.")};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    // The number shown is the step's place in the plan, while the id returned is its own. After a
    // removal the two can differ.
    if (!step.checked) return std::pair{step.id, fmt::format("Step {} needs attention: wait for the plan check.", i + 1)};
    for (const auto& issue : step.checked->issues)
      if (issue.severity == tools::Severity::error)
        return std::pair{step.id, fmt::format("Step {} needs attention: {}", i + 1, issue.message)};
  }
  return std::nullopt;
}

// Builds the value check_plan compares. A change that should make the user review again has to
// appear in it; an unchecked step has null for its result.
json::Value review_text(const std::vector<PlanStep>& steps) {
  json::Value out = json::Value::array();
  for (const auto& step : steps) {
    json::Value checked = nullptr;
    if (step.checked) {
      checked = step.checked->value();
      json::Value facts = json::Value::array();
      for (const auto& [label, text] : step.checked->facts) facts.push_back(json::Value::array({label, text}));
      checked["facts"] = std::move(facts);
    }
    out.push_back(json::Value{{"id", step.id}, {"call", tools::tool_call_json(step.call)}, {"checked", std::move(checked)}});
  }
  return out;
}

// Presence is enough, because store_secret removes the entry when the secret is empty.
bool secret_typed(const drafts::Drafts& d, tools::StepId step, std::string_view key) {
  return d.secrets.contains({step, std::string(key)});
}

json::Value default_until(const tools::context::Context& context) {
  constexpr std::int64_t kHour = 3'600'000;
  const std::int64_t now = context.now_ms;
  // Tested by subtraction because adding an hour to a time near the limit would overflow, which is
  // undefined for signed numbers. Such a time gives the largest value instead.
  const std::int64_t at = now > std::numeric_limits<std::int64_t>::max() - kHour ? std::numeric_limits<std::int64_t>::max()
                                                                                 : now + kHour;
  return context.zone.rfc3339(at);
}

// Names the widget to focus after a list edit. For step 3 and a key "names", row 2 is
// "step-3-names.2" and an emptied list is "step-3-names-add". If the list is the tool's first
// field, its row 0, or its add button when empty, is "step-3-first".
std::string list_focus_id(const PlanStep& step, std::string_view key, std::size_t rows_left, std::size_t index) {
  const auto* tool = tools::entry(step.call.tool);
  const bool first = tool != nullptr && !tool->fields.empty() && tool->fields.front().key == key;
  if (rows_left > 0) {
    if (index == 0 && first) return fmt::format("step-{}-first", step.id);
    return fmt::format("step-{}-{}.{}", step.id, key, index);
  }
  if (first) return fmt::format("step-{}-first", step.id);
  return fmt::format("step-{}-{}-add", step.id, key);
}

platform::FileDialog export_dialog() {
  platform::FileDialog dialog;
  dialog.kind = platform::FileDialog::Kind::save_file;
  dialog.title = "Export assistant plan";
  dialog.file_name = "rudivedava-plan.json";
  dialog.filters = {platform::FileFilter{"Rudivedava plan", {"json"}}};
  return dialog;
}

// Copies an input of any type. A secret has to be copied through its own copy(), so that one case
// is written out.
Input copy_input(const Input& in) {
  return std::visit(
      [](const auto& m) -> Input {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, input::SetSecret>) {
          return input::SetSecret{m.step, m.key, m.secret.copy()};
        } else {
          return m;
        }
      },
      in);
}

OutcomeBox QuickCommand::update(InputBox&& box, Instant now) { return {update(std::move(box.input), now)}; }

InputBox::InputBox(Input&& input) : input(std::move(input)) {}
// Copying a box goes through copy_input, which also copies a held secret; moving one makes no
// second copy.
InputBox::InputBox(const InputBox& other) : input(copy_input(other.input)) {}
InputBox::InputBox(InputBox&& other) noexcept = default;
InputBox& InputBox::operator=(InputBox&& other) noexcept = default;
InputBox::~InputBox() = default;

OutcomeBox::OutcomeBox(Outcome&& outcome) : outcome(std::move(outcome)) {}
OutcomeBox::OutcomeBox(OutcomeBox&& other) noexcept = default;
OutcomeBox& OutcomeBox::operator=(OutcomeBox&& other) noexcept = default;
OutcomeBox::~OutcomeBox() = default;

}  // namespace rudivedava::gui::features::assistant::quick

namespace rudivedava::gui::features::assistant {

QuickInput quick_input(quick::Input input) { return quick_input(quick::InputBox(std::move(input))); }

// The box is shared and const, so copies of a QuickInput point at the same input. To change or
// consume it, take a copy of the box first.
QuickInput quick_input(quick::InputBox box) { return {std::make_shared<const quick::InputBox>(std::move(box))}; }

}  // namespace rudivedava::gui::features::assistant
