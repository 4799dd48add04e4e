#include "assistant/run/runtime.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "runtime/threads.hpp"
#include "tools/issue.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

using approval::ApprovalDecision;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

Result<std::monostate> write_record(LockedLog& log, std::string_view kind, const json::Value& fields, std::uint64_t t_ms) {
  if (log.mutex.broken()) return unexpected(Error(kLogUnavailable));
  MarkedMutex::Lock lock(log.mutex);
  try {
    log.log.record(kind, fields, t_ms);
  } catch (const Error& failed) {
    return unexpected(failed);
  }
  return std::monostate{};
}

std::filesystem::path log_path(const std::shared_ptr<LockedLog>& log) {
  if (!log) return {};
  MarkedMutex::Lock lock(log->mutex);
  return log->log.path();
}

}  // namespace

Result<std::monostate> Runtime::log_record(std::string_view kind, const json::Value& fields) {
  if (!log) return unexpected(Error(kLogUnavailable));
  return write_record(*log, kind, fields, now_ms());
}

void Runtime::notice(std::string text) { events(TaskEvent{ProgressEvent{ProgressEvent::Notice{std::move(text)}}}); }

void Runtime::publish_notices() {
  for (auto& n : limiter.notices(now_ms())) notice(std::move(n.text));
}

std::vector<Leftover> Runtime::leftovers() const { return books.leftovers(latest_context.snapshot.cameras); }

void Runtime::set_status(RunPhase phase, std::string_view message) {
  const std::uint64_t now = now_ms();
  RunStatus status;
  status.totals = limiter.used();
  status.run_id = run_id;
  status.actor_id = actor_id;
  status.message = tools::redact::for_output_text(message);
  status.elapsed_ms = now > limiter.started_ms() ? now - limiter.started_ms() : 0;
  status.rounds = limiter.used().rounds;
  status.phase = phase;
  {
    MarkedMutex::Lock lock(shared().status_mutex);
    shared().status = status;
  }
  events(TaskEvent{status});
  json::Value summary{{"totals", status.totals.to_value()}, {"leftovers", leftovers_json(leftovers())}};
  MarkedMutex::Lock lock(shared().summary_mutex);
  shared().summary = std::move(summary);
}

std::optional<limits::LimitReached> Runtime::wall_reached(std::uint64_t now) const {
  const std::uint64_t start = limiter.started_ms();
  const std::uint64_t max = limiter.limits().max_wall_ms;
  if (now < saturating_add(start, max)) return std::nullopt;
  return limits::LimitReached{"wall", static_cast<double>(now > start ? now - start : 0), static_cast<double>(max)};
}

void Runtime::complete_view(tools::context::Context& view) const { apply_scope(view, scope); }

Result<std::monostate> Runtime::observe_humans() {
  tools::context::Context fresh;
  try {
    fresh = deps.context->gather(*host);
  } catch (const Error& failed) {
    return unexpected(failed);
  }
  complete_view(fresh);

  // People who took over a recording or automatic exposure the task started.
  for (const auto* record : tracker.fresh_activity(fresh)) {
    if (record->actor.id == actor_id || !record->camera) continue;
    using session::op_of;
    if (record->operation == op_of<session::Forward> || record->operation == op_of<session::StopForward>) {
      books.forwarding_cameras.erase(*record->camera);
      books.forwarding_ids.erase(*record->camera);
    } else if (record->operation == op_of<session::Auto> || record->operation == op_of<session::Manual>) {
      books.auto_cameras.erase(*record->camera);
    }
  }

  auto apply_policy = [&] {
    switch (human_change_policy) {
      case HumanChangePolicy::pause: shared().pause.store(true); break;
      case HumanChangePolicy::inform: break;
      case HumanChangePolicy::stop: control.stop(); break;
    }
  };
  const ValueMap fresh_values = values(fresh.snapshot.cameras, scope_cameras);
  for (const auto& change : tracker.camera_changes(fresh, scope_cameras, actor_id)) {
    approvals.invalidate_camera(change.camera);
    for (const auto& [key, value] : fresh_values)
      if (key.first == change.camera && (!change.feature || key.second == *change.feature)) human_values[key] = value;
    if (auto written = log_record("human_change", {{"camera", change.camera}, {"label", change.message}}); !written)
      return written;
    human_changes.push_back(change.message);
    human_change_notes.push_back(change.message);
    notice(change.message);
    apply_policy();
  }
  for (const auto& change : tracker.dataset_changes(fresh, bound_dataset.has_value())) {
    dataset_changed = true;
    approvals.invalidate_data_resource(change.resource);
    if (auto written = log_record("human_change", {{"resource", change.resource}, {"label", change.message}}); !written)
      return written;
    human_changes.push_back(change.message);
    human_change_notes.push_back(change.message);
    notice(change.message);
    apply_policy();
  }
  tracker.accept(fresh, scope_cameras);

  // Only forwarding the session still shows as the task's stays confirmed.
  std::erase_if(books.forwarding_cameras, [&](const std::string& camera) {
    for (const auto& record : fresh.snapshot.cameras) {
      if (record.info.id != camera) continue;
      auto worker = books.task_workers.find(camera);
      auto id = books.forwarding_ids.find(camera);
      return !(worker != books.task_workers.end() && worker->second == record.worker_pid && id != books.forwarding_ids.end() &&
               record.forwarding_id == id->second && record.forwarding);
    }
    return true;
  });
  latest_context = std::move(fresh);
  return std::monostate{};
}

namespace {

// The one answer of an approval thread.
struct AnswerSlot {
  std::mutex mutex;
  std::optional<ApprovalDecision> answer;
  bool closed = false;
};

}  // namespace

Result<ApprovalDecision> Runtime::approve(const tools::exec::Checked& call, const std::shared_ptr<approval::Approver>& approver) {
  const std::uint64_t now = now_ms();
  const std::uint64_t wall_end = saturating_add(limiter.started_ms(), limiter.limits().max_wall_ms);
  if (auto reached = wall_reached(now)) return unexpected(reached->error());
  const std::uint64_t budget = std::min(limiter.limits().approval_timeout_ms, wall_end - now);
  const std::uint64_t deadline = saturating_add(now, budget);
  auto request = approval::ApprovalRequest::make(next_request_id, run_id, call, deadline);
  if (next_request_id < std::numeric_limits<std::uint64_t>::max()) ++next_request_id;

  set_status(RunPhase::awaiting_approval, call.summary);
  events(TaskEvent{request});

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto slot = std::make_shared<AnswerSlot>();
  try {
    threads.start(kApprovalThread, [approver, request, cancel, slot, budget](std::stop_token token) {
      std::stop_callback on_stop(token, [cancel] { cancel->store(true); });
      std::optional<ApprovalDecision> answer;
      try {
        answer = approver->request(request, cancel, std::chrono::milliseconds(budget));
      } catch (const std::exception&) {
        answer.reset();  // an approver that fails gave no answer
      }
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(answer);
      slot->closed = true;
    });
  } catch (const Error& refused) {
    return unexpected(refused);
  }

  auto give_up = [&](ApprovalDecision decision) {
    cancel->store(true);
    return decision;
  };
  while (!stopped()) {
    const std::uint64_t t = now_ms();
    if (auto reached = wall_reached(t)) {
      cancel->store(true);
      return unexpected(reached->error());
    }
    if (auto observed = observe_humans(); !observed) {
      cancel->store(true);
      return unexpected(std::move(observed).error());
    }
    if (shared().pause.load()) return give_up(ApprovalDecision::cancelled());
    if (t >= deadline) return give_up(ApprovalDecision::timeout());
    {
      std::lock_guard lock(slot->mutex);
      if (slot->answer) return give_up(std::move(*slot->answer));
      if (slot->closed) return give_up(ApprovalDecision::timeout());
    }
    deps.clock->wait(std::chrono::milliseconds(std::min<std::uint64_t>(250, deadline - t)), shared().stop);
  }
  return give_up(ApprovalDecision::cancelled());
}

std::string wait_status_text(const json::Value& args) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
  };
  static const std::map<std::string, std::string, std::less<>> kConditions = {
      {"time", "the chosen delay"},
      {"frames", "new camera frames"},
      {"job_done", "the capture schedule to finish"},
      {"activity", "session activity"},
      {"auto_settled", "auto exposure to settle"},
      {"recording_stopped", "the recording to stop"},
  };
  const auto until = text("until");
  auto condition = until ? kConditions.find(*until) : kConditions.end();
  const auto camera = text("camera");
  return fmt::format("Waiting up to {} for {}{}.", text("timeout").value_or("the checked timeout"),
                     condition != kConditions.end() ? condition->second : std::string("the checked condition"),
                     camera ? " on " + *camera : std::string());
}

Result<conversation::ResultRecord> Runtime::run_observation(const conversation::CallRecord& model_call,
                                                           const tools::exec::Checked& call) {
  const auto& tool = call.call;
  if (tool.tool == "wait_for") set_status(RunPhase::waiting, wait_status_text(tool.args));
  else set_status(RunPhase::working, call.summary);

  auto interrupt = std::make_shared<HumanChangeInterrupt>(*this);
  tools::read::ReadOptions options(tools::exec::Audience::model);
  const std::uint64_t now = now_ms();
  const std::uint64_t end = saturating_add(limiter.started_ms(), limiter.limits().max_wall_ms);
  options.time_left = std::chrono::milliseconds(end > now ? end - now : 0);
  options.stop = std::shared_ptr<const std::atomic<bool>>(control.shared_ptr(), &shared().stop);
  options.observer = interrupt;
  options.discovery = activity_mark;
  options.image_number = std::max<std::uint32_t>(1, limiter.used().images);
  options.images = scope.allow_images && vision.sends_images();
  auto read = tools::read::run_read(*host, latest_context, tool, options);
  if (auto reached = wall_reached(now_ms())) return unexpected(reached->error());

  const std::string& id = model_call.id;
  if (!read) {
    json::Value issues = json::Value::array();
    for (const auto& issue : read.error()) issues.push_back(tools::issue_json(issue));
    if (auto written = log_record("tool", {{"call_id", id}, {"name", tool.tool}, {"risk", "observe"}, {"args", tool.args},
                                           {"outcome", "error"}, {"issues", issues}, {"summary", call.summary}});
        !written)
      return unexpected(std::move(written).error());
    if (auto observed = observe_humans(); !observed) return unexpected(std::move(observed).error());
    return conversation::ResultRecord{id, tool.tool, {{"issues", std::move(issues)}}, true, {}};
  }
  if (auto written = log_record("tool", {{"call_id", id}, {"name", tool.tool}, {"risk", "observe"}, {"args", tool.args},
                                         {"outcome", "ok"}, {"summary", call.summary}});
      !written)
    return unexpected(std::move(written).error());
  std::vector<conversation::ImagePart> images;
  for (const auto& image : read->images)
    images.push_back(conversation::ImagePart::make(image.caption, image.mime, image.data ? *image.data : std::string(),
                                                   image.width, image.height));
  if (tool.tool == "inspect_frame") {
    json::Value sent = json::Value::array();
    for (const auto& image : images)
      sent.push_back({{"w", image.width}, {"h", image.height}, {"bytes", image.bytes().size()}, {"sha256", image.sha256()}});
    const json::Value camera = tool.args.is_object() && tool.args.contains("camera") ? tool.args.at("camera") : json::Value(nullptr);
    if (auto written = log_record("observation", {{"camera", camera}, {"metrics", read->value}, {"sent", std::move(sent)}}); !written)
      return unexpected(std::move(written).error());
  }
  for (const auto& image : images) events(TaskEvent{ProgressEvent{ProgressEvent::Image{image}}});
  events(TaskEvent{ProgressEvent{ProgressEvent::ToolResult{{id, tool.tool, tool.args}, images, read->value}}});
  if (auto observed = observe_humans(); !observed) return unexpected(std::move(observed).error());
  return conversation::ResultRecord{id, tool.tool, read->value, false, std::move(images)};
}

std::optional<std::string> HumanChangeInterrupt::check() {
  if (rt_.wall_reached(rt_.now_ms())) return "The task reached its time limit.";
  if (rt_.shared().pause.load()) return "The task is paused.";
  try {
    context_.snapshot = rt_.host->snapshot();
  } catch (const Error&) {
    return std::nullopt;  // no view is no change; the wait goes on
  }
  if (auto changes = tracker_.camera_changes(context_, scope_cameras_, rt_.actor_id); !changes.empty())
    return changes.front().message;
  if (auto changes = tracker_.dataset_changes(context_, rt_.bound_dataset.has_value()); !changes.empty())
    return changes.front().message;
  return std::nullopt;
}

void Runtime::account_step(std::string_view tool, std::string_view summary, std::string outcome,
                           std::optional<std::string_view> note) {
  // A call's texts may hold the model's own (an unknown tool's name, a
  // file name): one bounded line each, so that a step reads as one step.
  constexpr std::size_t kStepChars = 512;
  StepAccount step{one_line(tools::redact::for_output_text(tool), kStepChars),
                   one_line(tools::redact::for_output_text(summary), kStepChars), std::move(outcome), std::nullopt};
  if (note) step.note = one_line(tools::redact::for_output_text(*note), kStepChars);
  // A step that ran shows as its result; the others are told as they happen,
  // as long as the account lists them.
  const bool told = step.outcome != "ran";
  StepAccount shown = told ? step : StepAccount{};
  if (account.add(std::move(step)) && told) events(TaskEvent{ProgressEvent{ProgressEvent::Step{std::move(shown)}}});
}

Result<FinalReport> Runtime::finish(OutcomeKind outcome, std::string_view message, bool by_model) {
  try {
    auto view = deps.context->gather(*host);
    complete_view(view);
    books.settle_forwarding(view.snapshot.cameras);
    latest_context = std::move(view);
  } catch (const Error&) {
    // The leftovers then come from the last view the task had.
  }
  if (shared().ended.load()) {
    // The program quit and wrote the task's end itself.
    outcome = OutcomeKind::app_quit;
    message = kAppQuit;
    by_model = false;
  }
  FinalReport report;
  report.outcome = outcome;
  report.summary = tools::redact::for_output_text(message);
  report.summary_by_model = by_model;
  report.totals = limiter.used();
  report.leftovers = leftovers();
  report.run_id = run_id;
  report.log_path = log_path(log);
  report.description = description;
  report.effects = books.run_effects();
  report.recordings = books.owned_recordings();
  report.account = account;
  report.account.count_files(latest_context.snapshot, actor_id);
  if (!shared().ended.exchange(true)) {
    if (auto written = log_record("end", {{"outcome", outcome_name(outcome)},
                                          {"summary", report.summary},
                                          {"totals", report.totals.to_value()},
                                          {"leftovers", leftovers_json(report.leftovers)}});
        !written) {
      // Whoever watches the task still learns that it ended, and why.
      report.outcome = OutcomeKind::failed;
      report.summary = tools::redact::for_output_text(written.error().text());
      set_status(RunPhase::failed, report.summary);
      events(TaskEvent{TaskEvent::Finished{report}});
      return unexpected(std::move(written).error());
    }
  }
  set_status(outcome_phase(outcome), report.summary);
  events(TaskEvent{TaskEvent::Finished{report}});
  return report;
}

Result<FinalReport> finish_early(const EarlyEnd& context, OutcomeKind outcome, std::string message, const EventSink& sink) {
  Shared& shared = context.control.shared();
  if (shared.ended.load()) {
    outcome = OutcomeKind::app_quit;
    message = kAppQuit;
  }
  FinalReport report;
  report.outcome = outcome;
  report.summary = message;
  report.run_id = context.run_id;
  report.log_path = log_path(context.log);
  report.description = {{"run_id", context.run_id}};
  const std::uint64_t now = context.clock.now_ms();
  std::optional<Error> failure;
  if (!shared.ended.exchange(true)) {
    auto written = context.log ? write_record(*context.log, "end",
                                              {{"outcome", outcome_name(outcome)},
                                               {"summary", message},
                                               {"totals", RunTotals{}.to_value()},
                                               {"leftovers", json::Value::array()}},
                                              now)
                               : Result<std::monostate>(unexpected(Error(kLogUnavailable)));
    if (!written) {
      failure = std::move(written).error();
      outcome = OutcomeKind::failed;
      message = tools::redact::for_output_text(failure->text());
      report.outcome = outcome;
      report.summary = message;
    }
  }
  RunStatus status;
  status.run_id = context.run_id;
  status.actor_id = context.actor_id;
  status.message = message;
  status.elapsed_ms = now > context.started_ms ? now - context.started_ms : 0;
  status.phase = outcome_phase(outcome);
  {
    MarkedMutex::Lock lock(shared.status_mutex);
    shared.status = status;
  }
  sink(TaskEvent{status});
  sink(TaskEvent{TaskEvent::Finished{report}});
  if (failure) return unexpected(std::move(*failure));
  return report;
}

}  // namespace rudivedava::assistant::run
