/*
 * Runs one assistant task from request to final report on the calling thread. run_blocking first
 * checks the request against a fresh context, then creates the log and its "start" record, opens
 * the model session, looks at the session again as the task's actor, fills a Runtime and hands it
 * to the round loop. Failures before the log is attached return a bare error; after that, the end
 * steps or EndGuard see to the "end" record. The stop and ended flags in Shared are read again
 * between the stages, as other threads may set them.
 */
#include "assistant/run/task.hpp"

#include <unistd.h>

#include <limits>

#include "assistant/log/log.hpp"
#include "assistant/prompt/prompt.hpp"
#include "assistant/provider/catalogue.hpp"
#include "assistant/run/loop.hpp"
#include "assistant/run/seed.hpp"
#include "assistant/usage/usage.hpp"
#include "runtime/identity.hpp"
#include "runtime/threads.hpp"
#include "tools/run/executor.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

namespace {

using usage::saturating_add;

// Writes a failed "end" record for a task that leaves before either end
// step ran; the ended flag keeps it from writing a second one.
class EndGuard {
 public:
  // Clock and shared state are held by reference and must outlive the guard; the log is co-owned.
  EndGuard(std::shared_ptr<LockedLog> log, const agent::Clock& clock, Shared& shared)
      : log_(std::move(log)), clock_(clock), shared_(shared) {}
  ~EndGuard() {
    // The exchange comes last on purpose: without a log, or with a broken one, `ended` stays as it
    // was. Otherwise it claims the end, and a run that has already ended gets no second record.
    if (!log_ || log_->mutex.broken() || shared_.ended.exchange(true)) return;
    try {
      MarkedMutex::Lock lock(log_->mutex);
      log_->log.record("end",
                       {{"outcome", "failed"}, {"summary", kEndedEarly}, {"totals", RunTotals{}.to_value()},
                        {"leftovers", json::Value::array()}},
                       clock_.now_ms());
    } catch (const std::exception&) {
      // Nothing more can be recorded.
    }
  }
  EndGuard(const EndGuard&) = delete;
  EndGuard& operator=(const EndGuard&) = delete;

 private:
  std::shared_ptr<LockedLog> log_;
  const agent::Clock& clock_;
  Shared& shared_;
};

// The task's secret source; the executor asks it only when a step runs.
std::shared_ptr<tools::exec::SecretSource> secrets_of(const agent::Deps& deps) {
  // The executor is given a source object even when none is configured.
  if (!deps.secret_source) return std::make_shared<tools::exec::NoSecrets>();
  return deps.secret_source;
}

}  // namespace

Result<FinalReport> run_blocking(RunRequest request, const agent::Deps& deps, std::shared_ptr<approval::Approver> approver,
                                 const RunControl& control, const EventSink& events, TaskThreads threads) {
  Shared& shared = control.shared();
  const agent::Clock& clock = *deps.clock;

  // Checking: nothing is recorded yet.
  const std::uint64_t started = clock.now_ms();
  // Nothing has been attached yet, so a stop seen here leaves no log behind.
  if (shared.stop.load()) return unexpected(Error(kStopped));
  if (auto ok = prompt::validate_prompt(request.goal); !ok) return unexpected(std::move(ok).error());
  if (auto ok = request.scope.validate(); !ok) return unexpected(std::move(ok).error());
  // Checked early because the executor is later built from *deps.sources.
  if (!deps.sources) return unexpected(Error("The assistant task has no camera sources to check its actions against."));
  tools::context::Context first;
  try {
    first = deps.gather(*deps.host);
  } catch (const Error& failed) {
    return unexpected(failed);
  }
  if (!first.has_session) return unexpected(Error(kNeedsSession));
  apply_scope(first, request.scope);
  auto bound = bind_scope(request.scope, first);
  if (!bound) return unexpected(std::move(bound).error());
  request.scope = std::move(*bound);
  // Applied a second time because binding has replaced the scope the context was first given.
  apply_scope(first, request.scope);

  // The request's provider wins over the saved one, and below the request's model wins over the
  // saved model, which wins over the catalogue's default.
  const std::optional<ProviderId> chosen = request.provider ? request.provider : deps.settings.provider;
  if (!chosen) return unexpected(Error(kChooseProvider));
  const ProviderId provider = *chosen;
  provider::ProviderSettings settings;
  // A copy, so the request's model override does not reach the saved settings.
  if (auto it = deps.settings.providers.find(provider); it != deps.settings.providers.end()) settings = it->second;
  if (request.model) settings.model = request.model;
  const std::string model = settings.model ? *settings.model : std::string(provider::entry(provider).default_model);
  const auto prices = deps.settings.model_prices(provider, model);

  // The comparison keeps the unsigned subtraction from wrapping when use is at or over the policy.
  // With a maximum of 1000, 400 used and 250 free, the budget is 600, then 250.
  std::uint64_t budget = first.policy.max_bytes > first.used_bytes ? first.policy.max_bytes - first.used_bytes : 0;
  if (first.free_bytes) budget = std::min(budget, *first.free_bytes);
  auto limiter = limits::Limiter::create(request.limits, started, budget, prices);
  if (!limiter) return unexpected(limiter.error().error());
  // Measured from `started`, taken before the checks, so gathering and binding use up wall time
  // too. A start at 1,000 with 60,000 allowed is over once the clock reads 61,000.
  const std::uint64_t deadline = saturating_add(started, request.limits.max_wall_ms);
  if (const std::uint64_t now = clock.now_ms(); now >= deadline)
    return unexpected(limits::LimitReached{"wall", static_cast<double>(now - started),
                                           static_cast<double>(request.limits.max_wall_ms)}
                          .error());

  // Logged: the action log and its "start" record, under the control lock.
  std::shared_ptr<LockedLog> log;
  std::string run_id;
  session::SessionActor actor;
  {
    MarkedMutex::Lock control_lock(shared.log_mutex);
    // Tested under log_mutex, which stop and finish_app_quit take only after setting their flags.
    // Either the flag is seen here, or their records go to the log attached below.
    if (shared.stop.load() || shared.ended.load()) return unexpected(Error(kStopped));
    try {
      log = std::make_shared<LockedLog>(log::ActionLog::create(deps.log_dir, started));
    } catch (const Error& failed) {
      return unexpected(failed);
    }
    // The log supplies the run id and the actor id is derived from it, so the log has to exist
    // before the actor.
    run_id = log->log.run_id();
    auto made = task_actor(task_actor_id(static_cast<std::uint32_t>(::getpid()), run_id), "Assistant", session::ActorKind::agent);
    if (!made) return unexpected(std::move(made).error());
    actor = std::move(*made);
    const json::Value start = {{"actor", actor_value(actor)},
                               {"app_version", runtime::kVersion},
                               {"effort", effort_value(settings.effort)},
                               {"goal", request.goal},
                               {"limits", request.limits.to_value()},
                               {"mode", mode_value(request.mode == TaskMode::autonomous)},
                               {"model", model},
                               {"provider", provider::entry(provider).id},
                               {"scope", request.scope.to_json()}};
    // A log that cannot take its "start" record ends the attempt before it is attached or guarded,
    // so no "end" record follows.
    try {
      MarkedMutex::Lock lock(log->mutex);
      log->log.record("start", start, started);
    } catch (const Error& failed) {
      return unexpected(failed);
    }
    // Assigned directly because attach would lock log_mutex again, and std::mutex is not
    // recursive.
    shared.log = log;
    // The reset happens while log_mutex is still held, so a first stop waiting for that mutex sets
    // its stopping phase after the reset and does not lose it.
    MarkedMutex::Lock status_lock(shared.status_mutex);
    shared.status = RunStatus{};
    shared.status.run_id = run_id;
    shared.status.actor_id = actor.id;
    shared.status.message = kConnecting;
  }
  // Made only once "start" is written. The plain error returns further down, such as a failed
  // second gather, leave their "end" record to this guard.
  EndGuard guard(log, clock, shared);

  // Connecting.
  const EarlyEnd early{run_id, actor.id, log, clock, control, started};
  auto end_early = [&](OutcomeKind outcome, std::string message) {
    return finish_early(early, outcome, std::move(message), events);
  };
  auto fail_early = [&](Error error) -> Result<FinalReport> {
    // The report gets the redacted text while the caller gets the original error. If ending the
    // run fails, that newer error is returned instead.
    if (auto ended = end_early(OutcomeKind::failed, tools::redact::for_output_text(error.text())); !ended)
      return unexpected(std::move(ended).error());
    return unexpected(std::move(error));
  };
  if (shared.stop.load()) return end_early(OutcomeKind::stopped, kStopped);
  tools::context::SharedHost host;
  try {
    host = deps.host->with_actor(actor);
  } catch (const Error& failed) {
    return fail_early(failed);
  }
  if (shared.stop.load() || shared.ended.load()) return end_early(OutcomeKind::stopped, kStopped);
  events(TaskEvent{control.status()});

  // Shares ownership of the whole Shared while pointing at its stop flag, so the flag stays valid
  // for as long as the model opening holds the pointer.
  auto stop_flag = std::shared_ptr<agent::Stop>(control.shared_ptr(), &shared.stop);
  auto opened = initialize_model(threads.workers, deps, provider, settings, request.scope.allow_images, deadline, stop_flag);
  // `ended` is tested before `stop` because finish_app_quit sets both; the other order would
  // report a quit as an ordinary stop.
  if (shared.ended.load()) return end_early(OutcomeKind::app_quit, kAppQuit);
  // Comes before the stop flag and the opening's own result, so a connection that ran out the
  // clock is reported as the time limit, whatever error it returned.
  if (clock.now_ms() >= deadline) {
    // Sets the flag directly, without the "stop" record and the count that RunControl::stop adds.
    shared.stop.store(true);
    return end_early(OutcomeKind::limit, kTimeLimit);
  }
  if (shared.stop.load()) return end_early(OutcomeKind::stopped, kStopped);
  if (auto* failed = std::get_if<Error>(&opened)) return fail_early(std::move(*failed));
  if (std::holds_alternative<Cancelled>(opened)) return end_early(OutcomeKind::stopped, kStopped);
  agent::ModelSession session = std::move(std::get<agent::ModelSession>(opened));
  {
    // Done before the round loop starts, and under the log's mutex because a control thread may be
    // writing a record now.
    MarkedMutex::Lock lock(log->mutex);
    agent::hide_credential(log->log, session.auth);
  }

  tools::context::Context second;
  try {
    second = deps.gather(*host);
  } catch (const Error& failed) {
    return unexpected(failed);
  }
  apply_scope(second, request.scope);
  // The session may have changed while the model was opening, so the scope must still bind. Only
  // failure matters here; the run keeps the scope bound the first time.
  if (auto again = bind_scope(request.scope, second); !again) return unexpected(std::move(again).error());

  // The round loop's starting state.
  Runtime rt(deps, std::move(*limiter), control, log, threads.threads);
  rt.host = host;
  rt.events = events;
  rt.run_id = run_id;
  rt.actor_id = actor.id;
  rt.goal = request.goal;
  rt.autonomous = request.mode == TaskMode::autonomous;
  rt.approvals = approval::ApprovalPolicy(rt.autonomous);
  rt.provider = provider;
  rt.vision = session.vision;
  rt.scope = request.scope;
  rt.bound_dataset = request.scope.dataset;
  rt.human_change_policy = request.on_human_change;
  rt.wait_for_answer = request.await_answer;
  rt.scope_cameras = std::set<std::string>(request.scope.cameras.begin(), request.scope.cameras.end());
  for (const auto& [camera, pid] : scope_worker_pids(second.snapshot.cameras, rt.scope_cameras)) rt.books.task_workers[camera] = pid;
  rt.description = {{"goal", request.goal},
                    {"mode", mode_value(rt.autonomous)},
                    {"model", session.model},
                    {"provider", provider::entry(provider).id},
                    {"run_id", run_id}};

  // Uses the opened session's model, as the description does, while the "start" record holds the
  // model chosen before connecting.
  auto seeded = seed_conversation(provider, session.model, *session.wire, request.goal, request.scope, request.limits,
                                  rt.limiter.remaining(clock.now_ms()), second);
  if (!seeded) return unexpected(std::move(seeded).error());
  rt.conversation.emplace(std::move(*seeded));
  // The order of these moves matters: seeding reads `session` and `second`, and the tracker reads
  // `second`, before either is moved into the runtime. Later code goes through rt.session.
  rt.session.emplace(std::move(session));
  rt.tracker = HumanTracker::make(second, rt.scope_cameras);
  rt.latest_context = std::move(second);
  if (request.scope.allow_images) {
    if (auto withheld = vision::images_withheld(rt.vision, provider::entry(provider).name, rt.session->model))
      rt.notice(*withheld);
  }

  // Running.
  tools::exec::Executor executor(host, secrets_of(deps), *deps.sources);
  // An outcome, whatever its kind, becomes the report. An error is first recorded as a failed end
  // and then returned, unless finish itself fails, whose error then takes its place.
  auto outcome = run_to_outcome(rt, executor, approver, threads.workers);
  if (outcome) return rt.finish(outcome->kind, outcome->message, outcome->by_model);
  Error failure = std::move(outcome).error();
  if (auto ended = rt.finish(OutcomeKind::failed, tools::redact::for_output_text(failure.text())); !ended)
    return unexpected(std::move(ended).error());
  return unexpected(std::move(failure));
}

}  // namespace rudivedava::assistant::run
