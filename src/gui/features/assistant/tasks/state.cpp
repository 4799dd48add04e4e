/*
 * Holds the task sheet's state and turns each input into a change of it. update is the entry
 * point: it stamps the time, then one handler per input edits the form, steers the running task or
 * starts a background job. The form can be edited only until a run leaves its mark in status or
 * summary; NewTask then replaces the whole State. attach_worker and queue_event bring in settings,
 * services and capture context from outside. The run itself is reached through worker, whose
 * control carries stop, pause and messages, and whose approver takes answers to approval requests.
 */
#include "gui/features/assistant/tasks/state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "assistant/agent/deps.hpp"
#include "assistant/limits/limiter.hpp"
#include "assistant/prompt/prompt.hpp"
#include "assistant/provider/catalogue.hpp"
#include "sys/text.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::tasks {

namespace approval = rudivedava::assistant::approval;
namespace provider = rudivedava::assistant::provider;

namespace {

// Gathers the call operators of the lambdas it is built from, so std::visit picks a handler by the
// type of the input. An input alternative without a handler in update fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

constexpr const char* kStopping = "Finishing the current capture command and flushing owned data\u2026";

// Turns the validator's result round: no value means the text is fine. The goal, a message to the
// running task and the note on a denial all go through it, so a change to the prompt rules touches
// all three.
std::optional<std::string> prompt_error(std::string_view text) {
  auto checked = rudivedava::assistant::prompt::validate_prompt(text);
  if (checked) return std::nullopt;
  return std::string(checked.error().what());
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// The longest prefix of at most `max` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so n moves back. With "aé" (61 C3 A9) and max 2, text[2] is A9, n becomes 1,
  // text[1] is C3, and "a" is returned.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The explicit length 3 puts the NUL into the searched set; a view made from the bare literal
// would end before it. A secret with a line break or NUL, an empty one or one over the cap is
// refused.
bool usable_secret(std::string_view s) {
  return !s.empty() && s.size() <= kMaxApprovalSecret && s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

// outcome_line also uses these labels, for outcomes that have no sentence of their own. A value
// outside the enumerators falls through to the last return.
std::string_view phase_label(run::RunPhase phase) {
  switch (phase) {
    case run::RunPhase::starting: return "Starting";
    case run::RunPhase::working: return "Working";
    case run::RunPhase::waiting: return "Waiting";
    case run::RunPhase::awaiting_approval: return "Needs approval";
    case run::RunPhase::paused: return "Paused";
    case run::RunPhase::stopping: return "Stopping";
    case run::RunPhase::finished: return "Done";
    case run::RunPhase::needs_user: return "Needs your help";
    case run::RunPhase::stopped: return "Stopped";
    case run::RunPhase::limit_reached: return "Limit reached";
    case run::RunPhase::failed: return "Could not finish";
  }
  return "Could not finish";
}

// The limits here are the member defaults. attach_worker must follow to bring in the settings and
// the limits stored in them, as NewTask does.
State State::with_default_limits(ServicesPtr services, std::shared_ptr<runtime::Threads> threads) {
  State s;
  s.services = std::move(services);
  s.threads = std::move(threads);
  return s;
}

std::uint64_t State::wall_now() const {
  // A wall function, when set, replaces the system clock for every reading taken here.
  if (wall) return wall();
  // Held once: every tick reads it, and a copy of the shared clock counts references.
  static const auto clock = rudivedava::assistant::agent::SystemClock::shared();
  return clock->now_ms();
}

// A run id in status closes the form even after the run has ended, so the choices of a past task
// stay as they were until NewTask.
bool State::form_editable() const { return idle() && !summary && !job && status.run_id.empty(); }

void State::wipe_secret() { approval_secret.clear(); }

// The request, its note and its secret go together, so that nothing typed for one request can be
// sent with the answer to the next.
void State::clear_approval() {
  approval.reset();
  approval_look_.reset();
  approval_note.clear();
  wipe_secret();
}

std::string step_line(const run::StepAccount& step) {
  // Reads as "summary · outcome", with ": note" after it when there is one; a step without a
  // summary shows its tool's name instead.
  std::string line = fmt::format("{} \u00B7 {}", step.summary.empty() ? step.tool : step.summary,
                                 run::step_outcome_text(step.outcome));
  if (step.note && !step.note->empty()) line += ": " + *step.note;
  return line;
}

bool fell_short(const run::FinalReport& report) { return report.account.not_run_as_asked() > 0; }

std::string outcome_line(const run::FinalReport& report) {
  // A summary the model wrote isn't shown as the outcome. A fixed sentence chosen by the recorded
  // outcome takes its place, so the headline rests on the account of the calls and not on the
  // model's claim.
  if (!report.summary_by_model) return report.summary;
  switch (report.outcome) {
    case run::OutcomeKind::finished: {
      // With 2 such calls the line says "The task finished, but 2 of its calls did not run as
      // asked."; with 0 it is the plain sentence.
      const std::uint64_t short_by = report.account.not_run_as_asked();
      if (short_by == 0) return "The task finished.";
      return fmt::format("The task finished, but {} of its calls did not run as asked.", short_by);
    }
    case run::OutcomeKind::needs_user: return "The task needs your help.";
    case run::OutcomeKind::failed: return "The task could not finish.";
    default: return std::string(phase_label(run::outcome_phase(report.outcome)));
  }
}

// Redacts, shortens and appends one row, then drops the oldest rows until both the row cap and the
// byte cap hold. Redaction comes first so that it sees the whole text, before a cut could leave
// half of something it would have matched.
void State::push_activity(std::string_view text, std::uint32_t kind) {
  // One row, one line: no text, the model's least of all, starts a row of
  // its own below it.
  std::string shown = run::one_line(tools::redact::for_output_text(text), kMaxActivityLine);
  if (shown.empty() && kind == kSaid) return;  // only line breaks: nothing said
  // The ellipsis takes three bytes in UTF-8 and is added after the cut, so a shortened row can be
  // three bytes longer than kMaxActivityLine.
  if (shown.size() > kMaxActivityLine) shown = std::string(utf8_prefix(shown, kMaxActivityLine)) + "\u2026";
  activity_bytes += shown.size();
  activity.push_back({std::move(shown), now_ms, kind});
  // Rows to drop are counted first and erased in one go, so the remaining rows shift only once.
  // activity_bytes has to equal the sum of the row sizes: it then reaches 0 when every row is
  // counted out, which keeps activity[drop] in range.
  std::size_t drop = 0;
  while (activity.size() - drop > kMaxActivity || activity_bytes > kMaxActivityBytes) {
    activity_bytes -= activity[drop].text.size();
    ++drop;
  }
  activity.erase(activity.begin(), activity.begin() + static_cast<std::ptrdiff_t>(drop));
}

std::optional<std::string> State::limit_error(std::string_view key) const {
  // A field without a draft holds nothing typed: it is not in error, whatever
  // an empty text would read as.
  auto it = limit_drafts.find(std::string(key));
  if (it == limit_drafts.end()) return std::nullopt;
  return field_error(limits, key, it->second);
}

// Copies the sheet's choices into the form the run is held to. Recordings and schedules have no
// switch of their own: they follow from the limits, so max_recordings = 0 gives allow_recordings =
// false.
run::RunScope State::scope() const {
  run::RunScope s;
  s.cameras.assign(cameras.begin(), cameras.end());
  s.destinations.assign(destinations.begin(), destinations.end());
  s.dataset = dataset;
  s.allow_images = allow_images;
  s.allow_data = allow_data;
  s.allow_recordings = limits.max_recordings > 0;
  s.allow_schedules = limits.max_captures > 0;
  s.effects_may_outlive_run = false;
  return s;
}

// A model named in the provider's settings wins over the catalogue's default. The result is empty
// without a provider, and prices and vision therefore test for one before calling.
std::string State::model_id() const {
  if (!settings.provider) return {};
  if (auto model = settings.provider_settings(*settings.provider).model) return *model;
  return std::string(provider::entry(*settings.provider).default_model);
}

std::optional<rudivedava::assistant::Prices> State::prices() const {
  if (!settings.provider) return std::nullopt;
  return settings.model_prices(*settings.provider, model_id());
}

rudivedava::assistant::vision::VisionDecision State::vision() const {
  if (!settings.provider) return {};
  const auto chosen = settings.provider_settings(*settings.provider).vision;
  return rudivedava::assistant::vision::resolve(*settings.provider, model_id(),
                                                chosen.value_or(provider::VisionSetting::automatic), std::nullopt);
}

// Returns the message of the first check that fails, or nothing when the task can start. The order
// matters beyond the wording: settings.provider is dereferenced only after the test for it, and
// context only after its own. start calls this again, so the answer shown and the one enforced
// come from the same code.
std::optional<std::string> State::start_blocker() const {
  if (!form_editable()) return "Finish the current task before starting another.";
  // PlanFirst can't be started. start relies on that, since it maps RunOnItsOwn to autonomous and
  // anything else to supervised.
  if (mode == TaskMode::PlanFirst) return "Choose a task mode.";
  if (auto e = prompt_error(goal)) return e;
  if (!settings.provider) return "Choose a provider in Settings.";
  {
    const auto errors = provider::ProviderSettings::validate(settings.provider_settings(*settings.provider), *settings.provider);
    if (!errors.empty()) {
      std::vector<std::string> messages;
      for (const auto& e : errors) messages.push_back(e.message);
      return join(messages);
    }
  }
  if (auto valid = scope().validate(); !valid) return std::string(valid.error().what());
  if (!context) return "Waiting for the capture session\u2026";
  if (!context->has_session) return "Open a capture session before starting this task.";
  // Compares slot ids and not mere presence, so a different dataset opened in the meantime doesn't
  // stand in for the chosen one.
  if (dataset) {
    const auto& open = context->snapshot.dataset;
    if (!open || open->slot_id != dataset)
      return "The selected dataset was closed or replaced. Select the current dataset again.";
  }
  for (const auto& id : cameras) {
    const auto& listed = context->snapshot.cameras;
    if (std::none_of(listed.begin(), listed.end(), [&](const auto& c) { return c.info.id == id; }))
      return "Connect each selected camera before starting.";
  }
  for (const auto& name : destinations) {
    const auto& saved = context->destinations;
    if (std::none_of(saved.begin(), saved.end(), [&](const auto& d) { return d.name == name; }))
      return "Choose available saved destinations.";
  }
  // Each draft is first tested alone against limits, in key order, so that the message belongs to
  // one field. The drafts are then parsed together, which catches values that are refused only in
  // combination.
  for (const auto& [key, text] : limit_drafts)
    if (auto e = limit_error(key)) return e;
  auto parsed = parse_limit();
  if (!parsed) return parsed.error();
  // The comparison guards the unsigned subtraction: with 12 bytes used of a maximum of 10, the
  // result is 0 and not a number near 2^64. A known amount of free space can lower it further:
  // maximum 100, used 40, free 25 gives 25.
  std::uint64_t left = context->policy.max_bytes > context->used_bytes ? context->policy.max_bytes - context->used_bytes : 0;
  if (context->free_bytes) left = std::min(left, *context->free_bytes);
  // This limiter is a trial and is dropped on return; only its error matters, so limits that can't
  // be met within the remaining space are reported before anything starts.
  auto limiter = rudivedava::assistant::limits::Limiter::create(*parsed, now_ms, left, prices());
  if (!limiter) return limiter.error().text();
  return std::nullopt;
}

// Applies only to a paused task that may use data. Without a context there is nothing to compare,
// and no blocker is given.
std::optional<std::string> State::resume_blocker() const {
  const bool paused = status.phase == run::RunPhase::paused || status.phase == run::RunPhase::needs_user;
  if (!allow_data || !paused || !context) return std::nullopt;
  const auto& open = context->snapshot.dataset;
  const std::optional<std::string> open_id = open ? open->slot_id : std::nullopt;
  // Two absent ids are equal and let the task go on. A dataset opened during the pause blocks too
  // when none was chosen at the start: dataset is empty, open_id isn't, and they differ.
  if ((dataset && !open_id) || dataset != open_id)
    return "The approved dataset was closed or replaced. Stop this task, then start a new task to approve the current "
           "dataset.";
  return std::nullopt;
}

void State::queue_event(tools::context::Context ctx, std::optional<std::string> focused) {
  if (scene) return;
  focused_camera = std::move(focused);
  // The focused camera is preselected once. After that, or after the person has changed any
  // camera, a change of focus leaves the selection alone.
  if (focused_camera && !cameras_touched) {
    cameras.insert(*focused_camera);
    cameras_touched = true;
  }
  context = std::move(ctx);
}

void State::attach_worker(const Settings& s, ServicesPtr new_services) {
  if (scene) return;
  // The first call applies the stored limits unconditionally. Later calls do so only while the
  // form is editable and the person hasn't touched a limit, so changed settings don't overwrite
  // typed values.
  if (!settings_limits_applied || (!limits_touched && form_editable())) {
    limits = s.autonomy.limits;
    limit_drafts = limit_fields(limits);
    settings_limits_applied = true;
  }
  latest_settings = s;
  // Once a task has begun, settings stays as that task was started with. latest_settings follows
  // every change and is what NewTask hands to the next task.
  if (!worker && !summary && status.run_id.empty()) settings = s;
  services = std::move(new_services);
}

void State::start() {
  // start_blocker must come first: it has just parsed the same drafts, so the unchecked
  // dereference on the next line holds a value.
  if (start_blocker() || scene) return;
  limits = *parse_limit();
  run::RunRequest request;
  request.limits = limits;
  request.goal = goal;
  request.scope = scope();
  request.mode = mode == TaskMode::RunOnItsOwn ? run::TaskMode::autonomous : run::TaskMode::supervised;
  // Questions and approvals wait for the person at the sheet.
  request.await_answer = true;
  request.on_human_change = run::HumanChangePolicy::pause;
  request.provider = settings.provider;
  if (!threads) {
    error = tasks_worker::kNoTaskWorker;
    return;
  }
  auto started = tasks_worker::start(*threads, services, settings, std::move(request));
  if (!started) {
    error = started.error();
    return;
  }
  // Only a successful start gets this far. Up to here a failure has set error and limits, and left
  // worker, status and the text of the form as they were.
  worker.emplace(std::move(*started));
  // Keeps the services the run was started with, because attach_worker may replace services while
  // it runs. Approvals and later jobs take their actor and access from this copy.
  run_services = services;
  status = run::RunStatus{};
  question.clear();
  error.reset();
  provider_message.reset();
  busy = true;
}

void State::stop() {
  // The worker is signalled first; the phase is then set here so the sheet shows the stop at once,
  // without waiting for the run to report it. An open approval is dropped, since its answer no
  // longer has a use.
  if (worker) worker->control.stop();
  if (task_on_view()) {
    status.phase = run::RunPhase::stopping;
    status.message = kStopping;
  }
  clear_approval();
}

void State::stop_for_quit() {
  if (worker) worker->control.stop();
  // The flag is shared with the running job, which is how a job hears of the quit. job_cancel has
  // to point to a flag here even when no job was ever started.
  job_cancel->store(true);
  scene_running = false;
}

Result<std::monostate, std::string> send_message(const run::RunControl& control, const std::string& text) {
  if (auto e = prompt_error(text)) return unexpected(*e);
  auto& shared = control.shared();
  if (shared.stop.load() || shared.ended.load()) return unexpected(std::string("This assistant task has ended."));
  // Tested before locking, so a broken mutex gives a message instead of being locked.
  if (shared.messages_mutex.broken()) return unexpected(std::string("The task message queue is unavailable."));
  // The lock covers both the count and the push, so two senders can't each see one free place and
  // together exceed kMaxQueuedMessages.
  run::MarkedMutex::Lock lock(shared.messages_mutex);
  if (shared.messages.size() >= kMaxQueuedMessages)
    return unexpected(std::string("Wait for the assistant to read your earlier messages."));
  shared.messages.push_back(text);
  return std::monostate{};
}

void State::send() {
  // Needs a worker; update tests for one before calling. A refused message stays in the field so
  // it can be sent again, and only an accepted one is cleared.
  auto sent = send_message(worker->control, message);
  if (!sent) {
    error = sent.error();
    return;
  }
  push_activity("Message sent for the next round.", 0);
  message.clear();
}

// Returns whether the approver took the answer. The secret is stored only for an approval that
// asks for a typed value; for a denial it is never put into secrets.
bool answer_approval(approval::ChannelApprover& approver, tasks_worker::Secrets& secrets,
                     const approval::ApprovalRequest& pending, approval::ApprovalDecision decision,
                     sys::SecretBuffer secret) {
  bool stored = false;
  if (decision.kind == approval::ApprovalDecision::Kind::approved && pending.needs_typed_value) {
    // Stored before the answer is given, so the value is in place by the time the run acts on the
    // approval. In the other order the run could look for it too early.
    secrets.store(pending.call_id, std::string(tasks_worker::kTypedField), std::move(secret));
    stored = true;
  }
  const bool delivered = approver.respond(pending.run_id, pending.request_id, std::move(decision));
  // An answer that wasn't taken has no call to use the value, so it is removed again and not left
  // behind under the call id.
  if (!delivered && stored) secrets.remove(pending.call_id, tasks_worker::kTypedField);
  return delivered;  // an unstored secret zeroes itself as it goes
}

void State::approve(std::uint64_t request_id, bool for_task) {
  // The id ties the click to the request on view: one aimed at an earlier request does nothing.
  // The expiry time itself already counts as expired, as the test is now_ms >= expires_at_ms.
  if (!approval || approval->request_id != request_id || now_ms >= approval->expires_at_ms) return;
  if (for_task && !approval->remember_allowed) return;
  if (approval->needs_typed_value && !usable_secret(approval_secret.view())) {
    error = "Enter the secret access key before approving.";
    return;
  }
  if (!worker) return;
  const auto& who = run_services ? run_services : services;
  auto decision = approval::ApprovalDecision::approved(who->human_actor(), for_task);
  // The approval is cleared only when the answer was delivered. Otherwise it stays with its
  // secret, and can be answered again until it expires.
  if (answer_approval(*worker->approver->approver(), *worker->approver->secrets(), *approval, std::move(decision),
                      approval_secret.copy()))
    clear_approval();
}

// Unlike approve, this has no expiry test, and it clears the approval whether or not the answer
// was delivered. A note of spaces counts as none; one that fails the prompt rules keeps the
// request open with the error shown.
void State::deny(std::uint64_t request_id) {
  if (!approval || approval->request_id != request_id) return;
  std::optional<std::string> note;
  if (!sys::trim(approval_note).empty()) {
    if (auto e = prompt_error(approval_note)) {
      error = *e;
      return;
    }
    note = approval_note;
  }
  if (worker) {
    const auto& who = run_services ? run_services : services;
    answer_approval(*worker->approver->approver(), *worker->approver->secrets(), *approval,
                    approval::ApprovalDecision::denied(who->human_actor(), std::move(note)), sys::SecretBuffer());
  }
  clear_approval();
}

// Runs one background job at a time: a request made while another job is held is dropped without a
// message. Callers such as the log inputs rely on this and don't test job themselves.
void State::start_job(tasks_worker::ReviewJob j) {
  if (job || scene) return;
  if (!threads) {
    error = tasks_worker::kNoReviewWorker;
    return;
  }
  // A fresh flag for each job, so a cancel meant for an earlier job can't stop this one.
  job_cancel = std::make_shared<std::atomic<bool>>(false);
  auto started = tasks_worker::start_job(*threads, run_services ? run_services : services, std::move(j), job_cancel);
  if (!started) {
    error = started.error();
    return;
  }
  job.emplace(std::move(*started));
}

std::optional<std::string> State::known_run_id() const {
  // The finished run comes first, then the one in status, then an unfinished run found earlier, so
  // the log inputs refer to the most current run known.
  if (summary && !summary->run_id.empty()) return summary->run_id;
  if (!status.run_id.empty()) return status.run_id;
  if (unfinished) return unfinished->run_id;
  return std::nullopt;
}

tasks_worker::RunRecord State::run_record() const {
  tasks_worker::RunRecord r;
  r.actor_id = status.actor_id;
  if (summary) {
    r.effects = summary->effects;
    r.recordings = summary->recordings;
  }
  return r;
}

void State::clean_up(std::size_t index) {
  // Covers an index from a list that has since changed as well as a missing summary.
  if (!summary || index >= summary->leftovers.size()) return;
  start_job(tasks_worker::job::PlanLeftover{summary->leftovers[index], run_record()});
}

// Applies one input. A mode is returned only for Mode on an editable form and for NewTask; every
// other input gives none.
std::optional<TaskMode> State::update(Input in) {
  // What the input stamps or checks (the activity line, a limit's start)
  // reads the time it was given.
  if (!scene) now_ms = wall_now();
  // Taken once before the handler runs, so the form handlers judge the state as it was when the
  // input arrived.
  const bool editable = form_editable();
  return std::visit(
      Overload{
          [&](input::Mode& m) -> std::optional<TaskMode> {
            if (!editable) return std::nullopt;
            mode = m.mode;
            return mode;
          },
          [&](input::Goal& g) -> std::optional<TaskMode> {
            if (editable) goal = std::move(g.text);
            return std::nullopt;
          },
          [&](input::Camera& c) -> std::optional<TaskMode> {
            if (!editable) return std::nullopt;
            // Set for switching off as well, so a camera the person removed isn't put back by the
            // next focus change.
            cameras_touched = true;
            if (c.on) {
              cameras.insert(std::move(c.id));
            } else {
              cameras.erase(c.id);
            }
            return std::nullopt;
          },
          [&](input::Destination& d) -> std::optional<TaskMode> {
            if (!editable) return std::nullopt;
            if (d.on) {
              destinations.insert(std::move(d.name));
            } else {
              destinations.erase(d.name);
            }
            return std::nullopt;
          },
          [&](input::AllowImages& a) -> std::optional<TaskMode> {
            if (editable) allow_images = a.on;
            return std::nullopt;
          },
          [&](input::UseDataset& u) -> std::optional<TaskMode> {
            if (!editable) return std::nullopt;
            dataset.reset();
            // Remembers the slot id of the dataset open now, which start_blocker and
            // resume_blocker later compare with the open one. Without an open dataset the choice
            // stays empty.
            if (u.on && context && context->snapshot.dataset) dataset = context->snapshot.dataset->slot_id;
            return std::nullopt;
          },
          [&](input::AllowData& a) -> std::optional<TaskMode> {
            if (editable) allow_data = a.on;
            return std::nullopt;
          },
          [&](input::Preset& p) -> std::optional<TaskMode> {
            if (!editable) return std::nullopt;
            // From here attach_worker no longer replaces the limits with those from the settings.
            limits_touched = true;
            preset = p.preset;
            limits = preset_limits(p.preset);
            limit_drafts = limit_fields(limits);
            return std::nullopt;
          },
          [&](input::ShowLimits& s) -> std::optional<TaskMode> {
            limits_open = s.open;
            return std::nullopt;
          },
          [&](input::LimitText& t) -> std::optional<TaskMode> {
            auto it = limit_drafts.find(t.key);
            // Only keys that already have a draft are accepted, so an unknown key can't add a
            // field.
            if (!editable || it == limit_drafts.end()) return std::nullopt;
            limits_touched = true;
            it->second = std::move(t.text);
            // limits moves on only when all drafts parse together; until then the last good values
            // remain. The typed text isn't rewritten, so it doesn't change under the person's
            // hands.
            if (auto parsed = parse_limit()) limits = *parsed;
            return std::nullopt;
          },
          [&](input::LimitDone& d) -> std::optional<TaskMode> {
            // When the field is finished its text is rewritten in standard form: "+7" for
            // max_rounds reads as 7 and, if within range, comes back as "7". A field in error
            // keeps its text so it can be corrected.
            if (!editable || limit_error(d.key)) return std::nullopt;
            if (auto parsed = parse_limit()) {
              limits = *parsed;
              limit_drafts = limit_fields(limits);
            }
            return std::nullopt;
          },
          [&](input::Start&) -> std::optional<TaskMode> {
            start();
            return std::nullopt;
          },
          [&](input::Stop&) -> std::optional<TaskMode> {
            stop();
            return std::nullopt;
          },
          [&](input::Pause&) -> std::optional<TaskMode> {
            if (!task_on_view()) return std::nullopt;
            if (worker) worker->control.shared().pause.exchange(true);
            clear_approval();
            return std::nullopt;
          },
          [&](input::Resume&) -> std::optional<TaskMode> {
            const bool paused = status.phase == run::RunPhase::paused || status.phase == run::RunPhase::needs_user;
            // Clearing the flag needs all four conditions; resume_blocker is tested again here
            // because the dataset can change after the button was drawn.
            if (task_on_view() && paused && !resume_blocker() && worker) worker->control.shared().pause.exchange(false);
            return std::nullopt;
          },
          [&](input::TakeOver& t) -> std::optional<TaskMode> {
            if (!task_on_view()) return std::nullopt;
            take_over = std::move(t.camera);
            stop();
            return std::nullopt;
          },
          [&](input::Message& m) -> std::optional<TaskMode> {
            if (task_on_view()) message = std::move(m.text);
            return std::nullopt;
          },
          [&](input::SendMessage&) -> std::optional<TaskMode> {
            if (task_on_view() && worker) send();
            return std::nullopt;
          },
          [&](input::ShowChanges& s) -> std::optional<TaskMode> {
            changes_tab = s.on;
            return std::nullopt;
          },
          [&](input::ApprovalNote& n) -> std::optional<TaskMode> {
            if (approval) approval_note = std::move(n.text);
            return std::nullopt;
          },
          [&](input::ApprovalSecret& s) -> std::optional<TaskMode> {
            if (!s.secret) return std::nullopt;
            if (approval && approval->needs_typed_value) {
              // The secret is copied only for a request that asks for one. The release below runs
              // either way, so a secret sent without such a request isn't kept by the input.
              wipe_secret();
              approval_secret = s.secret->copy();
            }
            s.secret->release();
            return std::nullopt;
          },
          [&](input::Approve& a) -> std::optional<TaskMode> {
            approve(a.request_id, a.for_task);
            return std::nullopt;
          },
          [&](input::Deny& d) -> std::optional<TaskMode> {
            deny(d.request_id);
            return std::nullopt;
          },
          [&](input::ReviewRestore&) -> std::optional<TaskMode> {
            if (idle() && summary) start_job(tasks_worker::job::PlanRestore{run_record()});
            return std::nullopt;
          },
          [&](input::ReviewChange& c) -> std::optional<TaskMode> {
            if (!idle() || !summary || c.index >= changes.size()) return std::nullopt;
            tasks_worker::RunRecord record = run_record();
            const ChangeEntry& entry = changes[c.index];
            std::vector<run::SettingChange> one;
            // Narrows the run's record to the changes of one camera and feature, so the restore is
            // planned for that entry alone; several matching changes are all kept. Without a
            // match, one is built from the entry itself.
            for (const auto& change : record.effects.changes)
              if (change.camera == entry.camera && change.feature == entry.feature) one.push_back(change);
            if (one.empty()) one.push_back({entry.camera, entry.feature, entry.before, entry.after, !entry.restorable});
            record.effects.changes = std::move(one);
            start_job(tasks_worker::job::PlanRestore{std::move(record)});
            return std::nullopt;
          },
          [&](input::ApplyRestore&) -> std::optional<TaskMode> {
            if (!idle() || !restore_review) return std::nullopt;
            // Both the review and its plan are moved out and reset before the job starts, so a
            // second click finds nothing to apply and the same steps aren't started twice.
            RestoreReview reviewed = std::move(*restore_review);
            restore_review.reset();
            // all_of is true for an empty list, so a plan without checks passes here; the separate
            // test of calls stops an empty plan.
            const bool passes = std::all_of(reviewed.checks.begin(), reviewed.checks.end(),
                                            [](const tools::exec::Checked& c) { return c.passes(); });
            if (!passes || reviewed.calls.empty() || !review) return std::nullopt;
            tasks_worker::PlanSteps steps;
            // A step takes the id of its check and, beyond the checks, its position counted from
            // 1: with 3 calls and 2 checks the third step gets id 3.
            for (std::size_t i = 0; i < reviewed.calls.size(); ++i)
              steps.emplace_back(i < reviewed.checks.size() ? reviewed.checks[i].id : i + 1, reviewed.calls[i]);
            tasks_worker::Review approved = std::move(*review);
            review.reset();
            start_job(tasks_worker::job::Apply{std::move(approved), std::move(steps), std::move(reviewed.checks)});
            return std::nullopt;
          },
          [&](input::CancelRestore&) -> std::optional<TaskMode> {
            restore_review.reset();
            review.reset();
            return std::nullopt;
          },
          [&](input::CleanUp& c) -> std::optional<TaskMode> {
            if (idle()) clean_up(c.index);
            return std::nullopt;
          },
          [&](input::ExportLog&) -> std::optional<TaskMode> {
            if (auto id = known_run_id()) start_job(tasks_worker::job::ExportLog{*id});
            return std::nullopt;
          },
          [&](input::ViewLog&) -> std::optional<TaskMode> {
            if (auto id = known_run_id()) start_job(tasks_worker::job::ReadLog{*id});
            return std::nullopt;
          },
          [&](input::CloseLog&) -> std::optional<TaskMode> {
            log_text.reset();
            return std::nullopt;
          },
          [&](input::NewTask&) -> std::optional<TaskMode> {
            // Replacing the State would destroy the handles of a running task or job, so both have
            // to be over.
            if (scene_running || run_active() || job) return std::nullopt;
            // What must outlive the task is taken out before the assignment below replaces every
            // member. The order after it matters: attach_worker fills settings and limits on the
            // fresh state, and queue_event then puts the context back.
            ServicesPtr kept_services = services;
            Settings kept_settings = latest_settings;
            std::optional<tools::context::Context> kept_context = std::move(context);
            std::optional<std::string> kept_camera = std::move(focused_camera);
            std::set<std::string> kept_runs = std::move(announced_runs);
            auto kept_threads = std::move(threads);
            WallClock kept_wall = std::move(wall);
            *this = with_default_limits(kept_services, std::move(kept_threads));
            wall = std::move(kept_wall);
            attach_worker(kept_settings, kept_services);
            announced_runs = std::move(kept_runs);
            if (kept_context) queue_event(std::move(*kept_context), std::move(kept_camera));
            return TaskMode::PlanFirst;
          },
          [&](input::Shown& s) -> std::optional<TaskMode> {
            if (!s.shown) {
              // Hiding the sheet wipes a typed secret but leaves the approval open, so it has to
              // be typed again on return.
              wipe_secret();
            } else if (!scene && !scene_running && !run_active() && !unfinished) {
              // With no task running and no unfinished run known, opening the sheet looks up the
              // latest run.
              start_job(tasks_worker::job::LatestRun{});
            }
            return std::nullopt;
          },
          [&](input::BodyPinned& b) -> std::optional<TaskMode> {
            body_pinned = b.pinned;
            return std::nullopt;
          },
          // The workbench handles these.
          [&](input::OpenSettings&) -> std::optional<TaskMode> { return std::nullopt; },
          [&](input::StopAndQuit&) -> std::optional<TaskMode> { return std::nullopt; },
          [&](input::KeepRunning&) -> std::optional<TaskMode> { return std::nullopt; },
      },
      in);
}

std::optional<TaskMode> State::update(InputBox&& box) { return update(std::move(box.input)); }

InputBox::InputBox(Input&& input) : input(std::move(input)) {}
template <class T, class>
InputBox::InputBox(T one) : input(std::in_place_type<T>, std::move(one)) {}
// The constructor template is defined in this source file, so other sources can link only to the
// versions instantiated here. An input type left out of RDV_TASK_INPUTS compiles where it is used
// but fails to link.
#define RDV_MAKE(T) template InputBox::InputBox(input::T);
RDV_TASK_INPUTS(RDV_MAKE)
#undef RDV_MAKE
InputBox::InputBox(const InputBox& other) = default;
InputBox::InputBox(InputBox&& other) noexcept = default;
InputBox& InputBox::operator=(InputBox&& other) noexcept = default;
InputBox::~InputBox() = default;

}  // namespace rudivedava::gui::features::assistant::tasks

namespace rudivedava::gui::features::assistant {

TaskInput task_input(tasks::Input input) { return task_input(tasks::InputBox(std::move(input))); }

// Copies of a TaskInput share one box. It is const, so a receiver has to copy the input out before
// passing it to update, which moves from what it is given.
TaskInput task_input(tasks::InputBox box) { return {std::make_shared<const tasks::InputBox>(std::move(box))}; }

}  // namespace rudivedava::gui::features::assistant
