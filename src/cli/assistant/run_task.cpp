/*
 * Runs one assistant task on a worker thread while the calling thread follows it and turns its end
 * into a result or an exception. The two threads meet in a shared Channels: the worker queues
 * events and then stores one ending, while run_task drains the queue, feeds the optional event
 * stream and waits in short slices. The approver, stop handler and event file are set up before
 * the worker starts, so a failure there means no task has run. Only a finished task whose calls
 * all ran as asked returns normally; the other outcomes throw, with the result document attached
 * where a report exists.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "assistant/agent/worker.hpp"
#include "assistant/approval/approvers.hpp"
#include "assistant/limits_defaults/limits.hpp"
#include "assistant/run/task.hpp"
#include "cli/assistant/agent.hpp"
#include "cli/assistant/approver.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/assistant/events.hpp"
#include "cli/failures.hpp"
#include "cli/interrupt.hpp"
#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "cli/tools/assistant_arguments.hpp"
#include "app/services.hpp"
#include "runtime/threads.hpp"
#include "sys/fd.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli::assistant {

namespace {

namespace run_ns = ::rudivedava::assistant::run;
namespace redact = ::rudivedava::tools::redact;
using Clock = std::chrono::steady_clock;
using run_ns::FinalReport;
using run_ns::OutcomeKind;

// Needs prepared.limits and prepared.request to be set, as prepare_run leaves them; both are
// dereferenced without a test.
run_ns::RunRequest task_request(const AssistantCommand::Run& command, const AssistantPrepared& prepared) {
  run_ns::RunRequest request;
  request.limits = *prepared.limits;
  request.goal = *prepared.request;
  request.scope.cameras = command.camera;
  request.scope.destinations = command.destination;
  request.scope.dataset = command.dataset;
  request.scope.allow_images = command.see_images;
  request.scope.allow_data = command.allow_data;
  // Recording and scheduling have no switch of their own here: a limit of 0 turns them off, and
  // any higher limit turns them on.
  request.scope.allow_recordings = request.limits.max_recordings > 0;
  request.scope.allow_schedules = request.limits.max_captures > 0;
  request.scope.effects_may_outlive_run = false;
  // Words other than the ones compared fall to the default: supervised mode here, and pausing on a
  // human change below.
  request.mode = command.mode == "autonomous" ? run_ns::TaskMode::autonomous : run_ns::TaskMode::supervised;
  request.await_answer = false;
  request.on_human_change = command.on_human_change == "stop"     ? run_ns::HumanChangePolicy::stop
                            : command.on_human_change == "inform" ? run_ns::HumanChangePolicy::inform
                                                                  : run_ns::HumanChangePolicy::pause;
  request.provider = prepared.provider;
  return request;
}

// The event file, created new and private, or standard error for "-".
int open_events(const std::filesystem::path& path, std::optional<sys::Fd>& file) {
  if (path == "-") return STDERR_FILENO;
  sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw Error::os(errno).context("Create a new private assistant event file.");
  // Private whatever the creation mask let through.
  if (::fchmod(fd.get(), 0600) != 0) throw Error::os(errno).context("Create a new private assistant event file.");
  const int raw = fd.get();
  file = std::move(fd);
  return raw;
}

// What the task thread hands back: every event in order, then one ending.
struct Channels {
  struct Ending {
    std::optional<Result<FinalReport>> result;  // none: the worker ended abnormally
    // The report carried by the Finished event. It can be present even when result holds an error,
    // and run_task then reports both.
    std::optional<FinalReport> finished;
  };
  std::mutex mutex;
  std::condition_variable ended;
  std::deque<run_ns::TaskEvent> events;
  std::optional<Ending> ending;

  // Takes the whole queue in one exchange, so the caller prints without holding the lock and a
  // slow terminal does not block the worker.
  std::deque<run_ns::TaskEvent> take_events() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  // Waits at most one slice and returns nothing if the task is still running. An ending stored
  // before the call is seen at once, because the condition is tested before waiting. The ending is
  // moved out, so this must not be called again after it has returned a value.
  std::optional<Ending> wait_ending(Clock::duration slice) {
    std::unique_lock lock(mutex);
    ended.wait_for(lock, slice, [&] { return ending.has_value(); });
    if (!ending) return std::nullopt;
    return std::move(*ending);
  }
};

void show_line(std::string_view line) {
  try {
    write_stderr("rudivedava: " + std::string(line) + "\n");
  } catch (const std::exception&) {
    // Notices are for people; a closed standard error loses them.
  }
}

// Only the message of a paused run and progress notices reach the terminal; other events are
// dropped here.
void show(const run_ns::TaskEvent& event) {
  std::optional<std::string> line;
  if (const auto* status = std::get_if<run_ns::RunStatus>(&event.v)) {
    if (status->phase == run_ns::RunPhase::paused) line = status->message;
  } else if (const auto* progress = std::get_if<run_ns::ProgressEvent>(&event.v)) {
    if (const auto* notice = std::get_if<run_ns::ProgressEvent::Notice>(&progress->v)) line = notice->text;
  }
  if (line) show_line(*line);
}

// Keeps the result document and exit status with the failure, so a task that ended badly can still
// report what it did. The cause is attached only when there is one.
[[noreturn]] void fail(std::string message, json::Value result, std::int32_t status, std::optional<Error> cause = std::nullopt) {
  AssistantTaskFailure failure{std::move(message), status, std::move(result)};
  if (cause) throw AssistantTaskFailure::error(std::move(failure), std::move(*cause));
  throw AssistantTaskFailure::error(std::move(failure));
}

// The refused limits on the field people change: the two price sentences
// are about the cost limit, the others about the size of the task.
[[noreturn]] void refuse_limits(const ::rudivedava::assistant::limits::LimitConfigError& refused) {
  bool prices = false;
  for (const auto& issue : refused.issues) {
    prices = prices || issue.find("prices") != std::string::npos;
  }
  throw redacted_error(prices ? "max_cost" : "max_size", refused.text());
}

json::Value run_result_value(const FinalReport& report) {
  json::Value out = json::Value::object();
  out["run_id"] = report.run_id;
  out["outcome"] = std::string(run_ns::outcome_name(report.outcome));
  out["summary"] = report.summary;
  // Whose words the summary is: the model's, or the program's own message.
  out["summary_by"] = report.summary_by_model ? "assistant" : "rudivedava";
  out["totals"] = report.totals.to_value();
  out["leftovers"] = run_ns::leftovers_json(report.leftovers);
  out["log"] = report.log_path.string();
  // What the task did, beside what its model said of it.
  json::Value account = report.account.to_json();
  // The account's members are placed beside the fields above, not nested, so one with the same
  // name would replace the earlier value.
  for (auto& [key, value] : account.items()) out[key] = std::move(value);
  // Redaction comes last so that it covers the summary, the log path and the account together.
  return redact::for_output(std::move(out));
}

}  // namespace

TaskDone run_task(const Invocation& cli, const AssistantCommand::Run& command, AssistantPrepared prepared) {
  if (!cli.session) {
    throw redacted_error("session", "An assistant task needs a running session; start one with rudivedava serve --name NAME.");
  }
  run_ns::RunRequest request = task_request(command, prepared);
  // An explicit choice wins; without one, approvals are asked for only when a person can see and
  // answer them.
  const bool ask_terminal = command.approvals ? *command.approvals == "ask" : interactive_terminal();
  // Approvals are given in the caller's own name: an agent driving the
  // terminal cannot approve its own calls as a person.
  const session::SessionActor actor = caller_actor(cli);
  runtime::Threads& threads = cli.services.threads();
  std::shared_ptr<::rudivedava::assistant::approval::Approver> approver;
  if (ask_terminal) {
    approver = std::make_shared<TerminalApprover>(actor, threads);
  } else {
    approver = std::make_shared<::rudivedava::assistant::approval::DenyApprover>(actor);
  }
  const ra::agent::Deps deps = agent_deps(cli, prepared.settings);
  // Copies of control go to the stop handler and to the worker, while this thread stops the run
  // and reads its status through its own. The code relies on these copies sharing one state.
  const run_ns::RunControl control;
  try {
    // Installed before the worker starts, so an interrupt in the first moments of the task already
    // has a handler.
    install_interrupt_handler([control] { control.stop(); });
  } catch (const Error& e) {
    throw e.context("Install the assistant stop handler.");
  }
  // Declared before stream, and so destroyed after it: the stream's writer holds only the bare
  // descriptor number.
  std::optional<sys::Fd> event_file;
  std::optional<EventStream> stream;
  if (command.events) {
    const int fd = open_events(*command.events, event_file);
    stream.emplace([fd](std::string_view bytes) { sys::write_all(fd, bytes); });
  }

  auto channels = std::make_shared<Channels>();
  auto workers = std::make_shared<ra::run::CredentialWorkers>(threads);
  // The worker shares ownership of the channels, credential workers and approver, but holds
  // threads by reference, so that object must outlive it. The lambda is mutable because the
  // request is moved out of it.
  threads.start("rudivedava-assistant-cli", [channels, workers, request = std::move(request), deps, approver, control,
                                             &threads](std::stop_token) mutable {
    std::optional<FinalReport> finished;
    Channels::Ending ending;
    try {
      const run_ns::EventSink sink = [&](const run_ns::TaskEvent& event) {
        // The report is kept aside as well as queued, so it survives if run_blocking then returns
        // an error.
        if (const auto* f = std::get_if<run_ns::TaskEvent::Finished>(&event.v)) finished = f->report;
        std::lock_guard lock(channels->mutex);
        channels->events.push_back(event);
      };
      ending.result = run_ns::run_blocking(std::move(request), deps, approver, control, sink, {threads, *workers});
    } catch (const std::exception&) {
      // Reported as a worker that ended without a result.
    }
    ending.finished = std::move(finished);
    // The ending is stored after the last event was queued and under the same lock, so whoever
    // sees it can collect every remaining event with one more take_events.
    std::lock_guard lock(channels->mutex);
    channels->ending = std::move(ending);
    channels->ended.notify_all();
  });

  std::optional<Error> stream_error;
  auto pump = [&](std::string_view run_id) {
    // After the first write error the stream is left alone and the task is asked to stop. The loop
    // below still runs until the worker has ended, so the report is not lost.
    if (!stream || stream_error) return;
    try {
      stream->pump(deps.log_dir, run_id);
    } catch (const Error& e) {
      stream_error = e;
      control.stop();
    }
  };
  std::optional<Channels::Ending> ending;
  for (;;) {
    for (const auto& event : channels->take_events()) {
      if (!cli.json) show(event);
    }
    pump(control.status().run_id);
    // New events do not wake this wait, so they may be shown about 100 ms late; the ending does
    // wake it.
    ending = channels->wait_ending(std::chrono::milliseconds(100));
    if (ending) break;
  }
  // Collects events queued between the last drain in the loop and the ending.
  for (const auto& event : channels->take_events()) {
    if (!cli.json) show(event);
  }
  if (!ending->result) throw Error("The assistant task worker ended unexpectedly.");
  Result<FinalReport>& result = *ending->result;
  if (!result) {
    const Error& e = result.error();
    // The usual final pump is further down and is not reached on an error, so the log is streamed
    // one last time here.
    if (stream && !stream_error) {
      try {
        stream->pump(deps.log_dir, control.status().run_id);
      } catch (const Error&) {
        // The task's own error is the one to report.
      }
    }
    // A finished report gives the fullest answer, so it is tried first; refused limits come next,
    // and any other error is thrown as it is.
    if (ending->finished) fail(redact::for_output_text(e.text()), run_result_value(*ending->finished), error_code(e).status, e);
    if (const auto* refused = e.record<::rudivedava::assistant::limits::LimitConfigError>()) refuse_limits(*refused);
    throw e;
  }
  const FinalReport& report = *result;
  // Sends what was logged since the last slice. It may itself set stream_error, so that is tested
  // only afterwards.
  pump(report.run_id);
  json::Value document = run_result_value(report);
  // A broken stream outranks the outcome: even a finished task ends with status 1, because the
  // reader of the events did not get them all.
  if (stream_error) {
    fail("The assistant event stream could not be written. The task has ended; its private action log is available.", std::move(document), 1);
  }
  // The hint is for people who did not choose an approval mode and were denied for lack of a
  // terminal. One denied step is enough, so it is shown at most once.
  if (!cli.json && !command.approvals && !ask_terminal) {
    for (const auto& step : report.account.steps) {
      if (step.outcome != "denied") continue;
      show_line(
          "Approvals were denied because standard input and standard error are not both a terminal; pass --approvals "
          "ask to answer them.");
      break;
    }
  }
  switch (report.outcome) {
    case OutcomeKind::finished:
      // The model's finish is no success while calls it asked for did not run.
      if (const std::uint64_t short_by = report.account.not_run_as_asked(); short_by > 0)
        fail(fmt::format("The assistant task finished, but {} of its calls did not run as asked.", short_by),
             std::move(document), 1);
      return {std::move(document), TaskReport::of(report)};
    case OutcomeKind::needs_user:
      // The model stopped short of finishing: a caller must not go on as if
      // the goal were met, whatever the model's text says.
      fail("The assistant task did not finish; it needs your answer.", std::move(document), 1);
    // fail does not return, so no case runs on into the next one. Only a failed task breaks out,
    // to the general message after the switch.
    case OutcomeKind::stopped:
    case OutcomeKind::app_quit:
      fail("assistant task stopped", std::move(document), 1);
    case OutcomeKind::limit:
      fail(redact::for_output_text(report.summary), std::move(document), 1);
    case OutcomeKind::failed:
      break;
  }
  fail("The assistant task failed. Review its action log.", std::move(document), 1);
}

}  // namespace rudivedava::cli::assistant
