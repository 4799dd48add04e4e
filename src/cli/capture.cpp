#include "cli/capture.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/services.hpp"
#include "capture_file/capture_file.hpp"
#include "cli/arguments.hpp"
#include "cli/capture_wait.hpp"
#include "cli/datasets.hpp"
#include "cli/interrupt.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"
#include "cli/storage_options.hpp"
#include "cli/summary.hpp"
#include "destination/resolve.hpp"
#include "engine/capture.hpp"
#include "engine/forwarding.hpp"
#include "engine/metadata.hpp"
#include "engine/output.hpp"
#include "error/error.hpp"
#include "frame/kernels.hpp"
#include "jpeg_chain/chain.hpp"
#include "json/codecs.hpp"
#include "media/url.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::cli {

namespace {

using namespace std::chrono_literals;
using session::op_of;
using session::SessionCommand;
using Clock = std::chrono::steady_clock;

constexpr auto kJobMissingLimit = 5s;

// Progress lines are a courtesy: a closed standard error must not end the
// wait.
void notice(const std::string& line) {
  try {
    write_stderr(line + "\n");
  } catch (const Error&) {
  }
}

bool numbered(const naming::OnExists& on_exists) { return on_exists.value == naming::OnExists::number; }

// The operation rebuilt with the checked storage limits, and checked as
// the operation it now is.
template <class Fields>
Fields with_limits(const camera::SourceFamilies& families, std::optional<session::CheckedCommand>& prepared,
                   const SessionCommand& resolved, const storage::StoragePolicy& limits) {
  Fields op = resolved.as<Fields>();
  op.storage = limits;
  prepared = session::CheckedCommand::check(SessionCommand(op), families).value();
  return op;
}

// What a capture's output names, as typed: a sequence that needs a
// template, or a format its extension contradicts.
template <class Fields>
void check_capture_names(const SessionCommand& prepared) {
  const Fields& op = prepared.as<Fields>();
  if (op.output == "-") return;
  if (auto hint = naming::sequence_needs_template(op.output, op.count)) throw invalid_input(*hint);
  if (auto mismatch = naming::format_mismatch(op.output, op.format)) throw invalid_input(*mismatch);
}

// The output in its destination, and the files it will write.
void check_capture_files(const std::string& output, std::uint32_t count, const std::string& format,
                         const std::optional<std::string>& destination, bool number) {
  if (output == "-") return;
  const destination::Resolved resolved = destination::resolve(destination, output);
  engine::capture_count(resolved.path, count, format, number);
}

// ---- capture ---------------------------------------------------------------------------

void capture_to_stdout(const RequestContext& context, const session::Capture& op, const replies::CaptureReply& reply,
                       accel::Accelerators& hardware, const frame::Work& work) {
  session::Client& client = *context.client;
  const types::SharedFrame frame = client.captured_frame(std::nullopt);
  engine::CaptureSettings settings;
  if (auto connected = client.snapshot(session::SnapshotRead::stored).connected) {
    settings.vendor = connected->vendor;
    settings.model = connected->model;
  }
  std::uint64_t wall_ms = engine::wall_clock_ms();
  if (!reply.frames.empty()) {
    const replies::CapturedFrame& first = reply.frames.front();
    if (first.settings && first.settings->is_object()) settings.values = *first.settings;
    wall_ms = first.wall_ms;
  }
  const auto bytes =
      frame::encode_with_meta(*frame, op.format, engine::capture_metadata(*frame, wall_ms, settings, op.context),
                              jpeg::capture_encoder(hardware, work), work);
  write_stdout_bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

const scheduling::CaptureJob* find_job(const session::SessionSnapshot& state, std::uint64_t id) {
  for (const auto& j : state.jobs)
    if (j.id == id) return &j;
  return nullptr;
}

// The job this command followed, as it ended: {"job"} with --json.
void print_ended(const Invocation& cli, const scheduling::CaptureJob& job) {
  print_record(cli, Answered<replies::ScheduleReply>{json::Value{{"job", job.to_value()}}, {job, std::nullopt}},
               [&](const auto& ended) { print_job(cli, ended.record.job); });
}

// Follows a job of the temporary session until it ends, the session shuts
// down (Ctrl-C: success, nothing more printed) or it goes missing.
void follow_job(const Invocation& cli, RequestContext& context, session::SessionHandle& temporary, std::uint64_t id) {
  session::Client& client = *context.client;
  auto watch = client.watch(std::nullopt, session::job_changes);
  std::uint32_t seen = 0;
  std::optional<Clock::time_point> missing_since;
  std::chrono::milliseconds look{0};
  for (;;) {
    const session::Watched w = watch->next(look);
    if (w.ended) {
      // Ctrl-C: the shut-down cancels the job once the shot in hand is
      // saved; what it left behind is the result.
      temporary.shutdown();
      const session::SessionSnapshot last = client.snapshot(session::SnapshotRead::stored);
      if (const scheduling::CaptureJob* job = find_job(last, id)) print_ended(cli, *job);
      return;
    }
    const scheduling::CaptureJob* job = find_job(w.state, id);
    if (job == nullptr) {
      if (!missing_since) missing_since = Clock::now();
      if (Clock::now() - *missing_since >= kJobMissingLimit) throw Error("capture job disappeared");
      look = 100ms;
      continue;
    }
    missing_since.reset();
    if (!cli.json && job->captured > seen) {
      for (std::uint32_t n = seen + 1; n < job->captured; ++n) notice(fmt::format("{}/{} saved", n, job->count));
      notice(summary::job_progress(*job, scheduling::now_ms()));
    }
    seen = std::max(seen, job->captured);
    if (job->status == scheduling::JobStatus::failed) throw Error(job->error.value_or("scheduled capture failed"));
    if (job->status == scheduling::JobStatus::cancelled) throw Error("capture job cancelled");
    if (job->status == scheduling::JobStatus::complete) return print_ended(cli, *job);
    const std::uint64_t now = scheduling::now_ms();
    look = next_look(std::chrono::milliseconds(job->next_at_ms > now ? job->next_at_ms - now : 0));
  }
}

// A schedule runs on in a running session; the temporary session's job is
// followed here until it ends.
void run_schedule(const Invocation& cli, RequestContext& context, const session::CheckedCommand& prepared) {
  const auto reply = request_reply<session::Schedule>(context, prepared);
  if (!context.temporary) {
    return print_record(cli, reply, [&](const auto& scheduled) { print_job(cli, scheduled.record.job); });
  }
  const scheduling::CaptureJob& job = reply.record.job;
  if (!cli.json) {
    notice(fmt::format("Capture job {} scheduled: {} frames every {}. Keep this process running; Ctrl-C cancels.",
                       job.id, job.count, summary::duration(job.interval_ms)));
  }
  follow_job(cli, context, *context.temporary, job.id);
}

void run_capture(const Invocation& cli, const cmd::Capture& c, const session::CheckedCommand& prepared) {
  RequestContext context = session_context(cli, ConnectFirst::yes, AnalyticsReaders::none);
  attach_dataset_option(context, c.dataset);
  set_features(context, parse_assignments(c.settings));
  send_auto(context, c.auto_args);

  if (prepared->op() != op_of<session::Capture>) return run_schedule(cli, context, prepared);
  const bool to_stdout = prepared->writes_stdout();
  const session::Capture capture = prepared->as<session::Capture>();
  // In a running session Ctrl-C asks the session to stop taking frames; the
  // temporary session's shut-down does the same by itself.
  std::shared_ptr<session::EarlyStop> early;
  if (!context.temporary) {
    early = std::make_shared<session::EarlyStop>();
    install_interrupt_handler([early] { early->request(); });
  }
  auto stopped_by_user = [&] {
    return context.temporary ? context.temporary->stopping() : early != nullptr && early->requested();
  };
  Answered<replies::CaptureReply> reply;
  try {
    reply = request_reply<session::Capture>(context, prepared, early.get());
  } catch (const Error& e) {
    // Only a session that is shutting down stops a capture nobody here
    // asked to stop: the session is going away, so it is unavailable.
    if (!stopped_by_user() && e.has(engine::capture_interrupted_code)) throw Error(Category::unavailable, e.text());
    // Ctrl-C before the first file was saved: nothing was taken.
    if (to_stdout || !stopped_by_user()) throw;
    reply.document = json::Value{{"count", capture.count}, {"files", json::Value::array()},
                                 {"frames", json::Value::array()}, {"interrupted", true}};
    reply.record.count = capture.count;
    reply.record.interrupted = true;
  }
  if (to_stdout) {
    return capture_to_stdout(context, capture, reply.record, cli.services.accelerators(),
                             frame::work_of(cli.services.settings()));
  }
  const auto saved = [](const Answered<replies::CaptureReply>& r) { write_stdout(summary::saved_files(r.record)); };
  // Stopped by the session rather than by this command's Ctrl-C (it is
  // shutting down, so unavailable as above): what was saved, then the failure.
  if (reply.record.interrupted && !stopped_by_user()) {
    if (!cli.json) saved(reply);
    throw Error(Category::unavailable, "capture interrupted: the session stopped taking frames before all were saved");
  }
  print_record(cli, reply, saved);
}

// ---- forward -----------------------------------------------------------------------------

std::uint64_t unix_now_ms() { return scheduling::now_ms(); }

void print_forward_result(const Invocation& cli, const ForwardResult& result) {
  print_record(cli, result, [&](const ForwardResult& r) { print_forwarded(cli, r.started, r.stopped); });
}

// Prints the result with how the forwarding ended, noted under "stopped".
void print_forward_end(const Invocation& cli, ForwardResult result, summary::ForwardEnd end) {
  result.document["stopped"] = json::value_of(end);
  result.stopped = std::move(end);
  print_forward_result(cli, result);
}

// Sends the conditional stop and prints the result with its answer.
void stop_and_print(const Invocation& cli, RequestContext& context, ForwardResult result,
                    const std::string& forwarding_id) {
  auto stopped = request_reply(context, session::StopForwardIf{forwarding_id});
  result.document["stopped"] = std::move(stopped.document);
  result.stopped = summary::ForwardEnd{.forwarding = std::move(stopped.record.forwarding),
                                       .stats = std::move(stopped.record.stats)};
  print_forward_result(cli, result);
}

// The recording's statistics as the session last stored them.
std::optional<replies::ForwardingStats> stored_progress(const session::SessionSnapshot& state) {
  if (!state.forwarding_progress) return std::nullopt;
  return json::read_value<replies::ForwardingStats>(json::parse(state.forwarding_progress->to_json()));
}

// Waits for a recording or stream to end, timed or untimed, in the temporary
// session or a running one, watching the camera's recording. Ctrl-C ends a
// temporary session, which ends the recording; in a running session it asks
// for a stop of this recording only.
void wait_recording(const Invocation& cli, RequestContext& context, ForwardResult result,
                    std::optional<RecordingWait> wait, const std::string& target) {
  const bool temporary = context.temporary.has_value();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  if (!temporary) install_interrupt_handler([stop] { stop->store(true); });
  std::optional<std::uint64_t> duration_ms;
  if (wait) duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait->duration).count();
  if (!cli.json) notice(summary::waiting(target, duration_ms));
  const std::string forwarding_id = wait ? wait->forwarding_id : result.started.forwarding_id;
  const std::optional<std::string> camera = call_of(context, SessionCommand(session::Status{})).camera;
  auto watch = context.client->watch(camera, session::recording_changes);
  const auto began = Clock::now();
  for (;;) {
    session::Watched w =
        watch->next(wait ? next_look(wait->duration - (Clock::now() - began)) : std::chrono::milliseconds(1s));
    if (w.ended && temporary) {
      // Ctrl-C shuts the temporary session down, which ends the recording;
      // the file it finished is the result.
      context.temporary->shutdown();
      return print_forward_end(cli, std::move(result),
                         recording_completion(forwarding_id,
                                              stored_progress(context.client->snapshot(session::SnapshotRead::stored)),
                                              "interrupt"));
    }
    // A running session that stopped answering is asked for its status once
    // more: when that fails too, its error (which names the session) ends
    // the command; a session that answers after all is judged by the answer.
    const session::SessionSnapshot state =
        w.ended ? context.client->snapshot(session::SnapshotRead::stored, camera) : std::move(w.state);
    if (!wait) {
      if (state.forwarding) continue;
      throw Error(state.last_error.value_or("forwarding stopped"));
    }
    switch (judge_recording(*wait, observe_recording(state), unix_now_ms(), Clock::now() - began,
                            stop->load() ? StopAsked::yes : StopAsked::no)) {
      case RecordingVerdict::keep_waiting: continue;
      case RecordingVerdict::completed:
        return print_forward_end(cli, std::move(result), recording_completion(wait->forwarding_id, stored_progress(state)));
      case RecordingVerdict::stop_conditionally: {
        const bool stream = !result.started.path.has_value();
        try {
          return stop_and_print(cli, context, std::move(result), wait->forwarding_id);
        } catch (const Error& e) {
          // It ended while it was being stopped: say why, not that a
          // recording was kept.
          if (!e.has(engine::forward_changed_code)) throw;
          const session::SessionSnapshot after = temporary ? context.client->snapshot(session::SnapshotRead::stored)
                                                           : context.client->snapshot(session::SnapshotRead::stored, camera);
          if (auto fault = stop_race_fault(target, stream, *wait, after)) throw Error(*fault);
          throw;
        }
      }
      case RecordingVerdict::stopped_early: {
        // Nobody else reaches a temporary session: its recording ended on
        // its own.
        if (temporary) throw Error(state.last_error.value_or("forwarding stopped"));
        const std::optional<replies::ForwardingStats> stats = stored_progress(state);
        if (auto fault = early_stop_fault(*wait, observe_recording(state), stats)) throw Error(*fault);
        if (!state.forwarding_progress || state.forwarding_progress->id != wait->forwarding_id)
          throw Error("forwarding stopped before its duration elapsed");
        // Nothing failed: someone stopped it (stop-forward, stop,
        // disconnect), and the file it finished is the result.
        summary::ForwardEnd end = recording_completion(wait->forwarding_id, stats, "request");
        result.document["stopped"] = json::value_of(end);
        if (auto request = stop_request(state, result.started.since_ms)) {
          // Both named, as the session's activity has them.
          result.document["stopped"]["request"] =
              json::Value{{"operation", request->operation.value_or("")}, {"actor", request->actor.value_or("")}};
          end.request = std::move(request);
        }
        result.stopped = std::move(end);
        return print_forward_result(cli, result);
      }
    }
  }
}

void run_forward(const Invocation& cli, const cmd::Forward& f, const session::CheckedCommand& prepared) {
  const std::optional<std::uint64_t> duration_ms = prepared->as<session::Forward>().duration_ms;
  RequestContext context = session_context(cli, ConnectFirst::yes, AnalyticsReaders::none);
  attach_dataset_option(context, f.dataset);
  send_auto(context, f.auto_args);

  std::optional<RecordingObservation> baseline;
  if (duration_ms) {
    const SessionCommand status(session::Status{});
    baseline = observe_recording(context.temporary
                                     ? context.client->snapshot(session::SnapshotRead::client_read)
                                     : context.client->call(session::Status{}, call_of(context, status)));
  }
  auto reply = request_reply<session::Forward>(context, prepared);
  ForwardResult result{std::move(reply.document), std::move(reply.record), std::nullopt};
  std::optional<RecordingWait> wait;
  if (duration_ms) wait = timed_recording(result.started, *duration_ms, *baseline);
  const std::string target = result.started.path.value_or(media::redact_url(f.output));

  // Only a temporary session ends with this process: an untimed forwarding
  // of a running session goes on after it.
  if (!context.temporary && !wait) return print_forward_result(cli, result);
  wait_recording(cli, context, std::move(result), std::move(wait), target);
}

}  // namespace

void check_capture_outputs(const Invocation& cli, std::optional<session::CheckedCommand>& prepared,
                           SessionCommand resolved) {
  const camera::SourceFamilies& families = cli.services.families();
  const Command& command = *cli.command;
  const cmd::Capture* c = command.get<cmd::Capture>();
  const cmd::Forward* f = command.get<cmd::Forward>();
  const auto unlimited = [&] { prepared = checked_as_changed(families, std::move(*prepared), std::move(resolved)); };
  if (c == nullptr && f == nullptr) return unlimited();
  // The names first, as typed; then the storage options and the files.
  if (resolved.op() == op_of<session::Capture>) check_capture_names<session::Capture>(prepared->command());
  if (resolved.op() == op_of<session::Schedule>) check_capture_names<session::Schedule>(prepared->command());
  const storage::StoragePolicy limits = storage_policy_from_args(c != nullptr ? c->storage : f->storage);
  switch (resolved.op()) {
    case op_of<session::Capture>: {
      const auto op = with_limits<session::Capture>(families, prepared, resolved, limits);
      check_capture_files(op.output, op.count, op.format, op.destination, numbered(op.on_exists));
      break;
    }
    case op_of<session::Schedule>: {
      const auto op = with_limits<session::Schedule>(families, prepared, resolved, limits);
      check_capture_files(op.output, op.count, op.format, op.destination, numbered(op.on_exists));
      break;
    }
    case op_of<session::Forward>: {
      const auto op = with_limits<session::Forward>(families, prepared, resolved, limits);
      engine::resolve_output(op.output, op.destination, numbered(op.on_exists));
      break;
    }
    default: unlimited(); break;
  }
}

namespace {

session::CheckedCommand take_prepared(const Invocation& cli, Prepared& p) {
  if (!p.operation) throw Error(cli.command->display() + " prepared no operation");
  check_session_routed(cli);
  session::CheckedCommand op = std::move(*p.operation);
  p.operation.reset();
  return op;
}

}  // namespace

void run_capture_command(const Invocation& cli, Prepared& p) {
  const session::CheckedCommand op = take_prepared(cli, p);
  run_capture(cli, *cli.command->get<cmd::Capture>(), op);
}

void run_forward_command(const Invocation& cli, Prepared& p) {
  const session::CheckedCommand op = take_prepared(cli, p);
  run_forward(cli, *cli.command->get<cmd::Forward>(), op);
}

void send_auto(RequestContext& context, const AutoArgs& args) {
  if (!args.auto_) return;
  request_session(context, SessionCommand(session::Auto{args.balance}));
}

void attach_dataset_option(RequestContext& context, const DatasetArg& dataset) { attach_dataset(dataset.dataset, context); }

}  // namespace rudivedava::cli
