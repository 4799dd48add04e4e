/*
 * Turns snapshots of a session into decisions about a timed recording, and words how it ended. An
 * observation taken beforehand becomes the baseline of a RecordingWait; judge_recording compares
 * later observations with it and moves it forward while the recording is seen running. The fault
 * functions read that same wait, so they belong after the last judgement, when it holds the errors
 * known while the recording still ran. Nothing here sleeps or reads a clock: snapshot, current
 * time and elapsed time come in as arguments.
 */
#include "cli/capture_wait.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "cli/report.hpp"
#include "cli/summary.hpp"
#include "error/error.hpp"
#include "media/url.hpp"
#include "session/handle.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/settings.hpp"

namespace rudivedava::cli {

namespace {

using namespace std::chrono_literals;

// Compares with the maximum less b, which cannot wrap, so a sum that would overflow is never
// formed. A wrapped sum would turn a far time into one long past.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

RecordingObservation observe_recording(const session::SessionSnapshot& state) {
  RecordingObservation o;
  o.forwarding = state.forwarding.has_value();
  o.forwarding_id = state.forwarding_id;
  o.last_error = state.last_error;
  // Without a connected camera there is no id to look up in the log; the forwarding fields are
  // already filled and the camera's stay empty.
  if (!state.connected) return o;
  if (auto logged = session::camera_error_logged(state.logs, state.connected->id)) {
    o.camera_error_ms = logged->ms;
    o.camera_error = std::move(logged->message);
  }
  return o;
}

RecordingWait timed_recording(const replies::ForwardReply& reply, std::uint64_t duration_ms,
                              const RecordingObservation& baseline) {
  RecordingWait w;
  // Both checks come first: the end time is dereferenced below, and the id is what later tells
  // this recording from another in the same session.
  if (!reply.until_ms) throw Error("The timed recording reply is missing its end time.");
  if (!session::valid_forwarding_id(reply.forwarding_id)) {
    throw Error("The recording reply is missing a valid forwarding identity.");
  }
  w.last_error = baseline.last_error;
  w.camera_error_ms = baseline.camera_error_ms;
  w.forwarding_id = reply.forwarding_id;
  w.duration = std::chrono::milliseconds(duration_ms);
  w.until_ms = *reply.until_ms;
  return w;
}

RecordingVerdict judge_recording(RecordingWait& wait, const RecordingObservation& seen, std::uint64_t now_ms,
                                 std::chrono::nanoseconds elapsed, StopAsked stop) {
  // Another forwarding that took this one's place has a different id, so it counts as this
  // recording having ended and leaves the baseline alone.
  if (seen.forwarding && seen.forwarding_id == wait.forwarding_id) {
    wait.last_error = seen.last_error;
    wait.camera_error_ms = seen.camera_error_ms;
    if (stop == StopAsked::yes) return RecordingVerdict::stop_conditionally;
    // Two seconds of grace let the session end the recording itself. A 10 s recording still waits
    // at 11.9 s and is stopped at 12 s; a duration too near the clock's maximum takes the maximum,
    // since adding to it would overflow.
    const auto limit = wait.duration > std::chrono::nanoseconds::max() - 2s ? std::chrono::nanoseconds::max()
                                                                             : wait.duration + 2s;
    return elapsed >= limit ? RecordingVerdict::stop_conditionally : RecordingVerdict::keep_waiting;
  }
  // Early only when both clocks agree. With until_ms at 100000, a now_ms of 97999 is early and
  // 98000 is not; once the elapsed time reaches the duration, a wall clock that was set back no
  // longer matters.
  if (saturating_add(now_ms, 2000) < wait.until_ms && elapsed < wait.duration) return RecordingVerdict::stopped_early;
  if (wait.last_error != seen.last_error) return RecordingVerdict::stopped_early;
  if (!seen.camera_error_ms) return RecordingVerdict::completed;
  // Strictly newer: an error with the same logged time was known while the recording still ran.
  if (!wait.camera_error_ms || *seen.camera_error_ms > *wait.camera_error_ms) return RecordingVerdict::stopped_early;
  return RecordingVerdict::completed;
}

summary::ForwardEnd recording_completion(std::string_view forwarding_id,
                                         const std::optional<replies::ForwardingStats>& stats, std::string_view by) {
  summary::ForwardEnd end{.by = std::string(by)};
  // Statistics of another forwarding are left out. The id is cleared in the copy only, after it
  // has served for the match.
  if (stats && stats->id == forwarding_id) {
    end.stats = stats;
    end.stats->id.reset();
  }
  return end;
}

std::optional<std::string> camera_fault(const RecordingWait& wait, const RecordingObservation& seen) {
  // With a baseline of 5000, an error logged at 5000 is the old one and 5001 is a new one. With no
  // baseline, any logged error counts.
  if (!seen.camera_error_ms || (wait.camera_error_ms && *seen.camera_error_ms <= *wait.camera_error_ms))
    return std::nullopt;
  return seen.camera_error.value_or("forwarding stopped before its duration elapsed");
}

std::optional<std::string> early_stop_fault(const RecordingWait& wait, const RecordingObservation& seen,
                                            const std::optional<replies::ForwardingStats>& stats) {
  if (auto fault = camera_fault(wait, seen)) return fault;
  // An error the camera held before the recording began is not why it ended.
  if (seen.last_error && seen.last_error != wait.last_error) return seen.last_error;
  // The id must match here too, or an error of the forwarding that followed would be blamed on
  // this one.
  if (stats && stats->id == wait.forwarding_id && stats->error) return stats->error;
  return std::nullopt;
}

std::optional<std::string> stop_race_fault(std::string_view target, bool stream, const RecordingWait& wait,
                                           const session::SessionSnapshot& state) {
  if (state.forwarding || !state.forwarding_progress || state.forwarding_progress->id != wait.forwarding_id)
    return std::nullopt;
  const std::string ran =
      summary::duration(static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(wait.duration).count()));
  // Asked before the camera's error is looked at, so a listener is explained by its missing client
  // even if the camera logged an error too.
  if (stream && media::url_listens(target)) {
    return fmt::format(
        "the stream to {} ended after {} without a viewer: no client connected to its listener, so no video was sent; "
        "start the receiver while forward runs, or give a longer --duration",
        target, ran);
  }
  // Only the camera's own error counts: the session's newest may be the
  // refused stop itself.
  if (auto fault = camera_fault(wait, observe_recording(state))) return fault;
  if (!stream) return std::nullopt;
  return fmt::format(
      "the stream to {} ended after {} but FFmpeg could not finish sending it; check that the receiver is running "
      "and takes the stream, then forward again",
      target, ran);
}

std::optional<summary::StopRequest> stop_request(const session::SessionSnapshot& state, std::uint64_t since_ms) {
  using session::op_of;
  std::optional<summary::StopRequest> found;
  std::uint64_t newest = 0;
  for (const auto& entry : state.activity) {
    const session::Op op = entry.operation;
    if (op != op_of<session::StopForward> && op != op_of<session::Stop> && op != op_of<session::Disconnect>) continue;
    if (entry.state != session::activity::ActivityState::succeeded) continue;
    const auto finished = entry.finished_at_ms;
    // Entries that have not finished are passed over. Only strictly older ones are skipped, so of
    // two that finished in the same millisecond the later in the list wins.
    if (!finished || *finished < since_ms || *finished < newest) continue;
    newest = *finished;
    found = summary::StopRequest{std::string(session::op_word(op)), entry.actor.name};
  }
  return found;
}

// Rounds up before clamping, so 1500 ms left gives 1000, 40 ms gives 100, and a time already past
// gives 100 as well.
std::chrono::milliseconds next_look(std::chrono::nanoseconds left) {
  return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(100),
                    std::chrono::milliseconds(1000));
}

namespace summary {

std::string job_progress(const scheduling::CaptureJob& job, std::uint64_t now_ms) {
  std::string out = fmt::format("{}/{} saved", job.captured, job.count);
  if (job.status == scheduling::JobStatus::complete || job.captured >= job.count) return out;
  // The times are unsigned: a shot already due must give 0, as the plain difference would wrap to
  // a huge wait.
  const std::uint64_t left = job.next_at_ms > now_ms ? job.next_at_ms - now_ms : 0;
  if (left >= 1000) out += " · next " + due_in(left);
  return out;
}

std::string waiting(std::string_view target, std::optional<std::uint64_t> duration_ms) {
  const auto scheme = media::url_scheme(target);
  // A target without a scheme is taken for a path, so it reads as a recording, like a file URL.
  const char* verb = scheme && *scheme != "file" ? "Streaming" : "Recording";
  if (duration_ms) return fmt::format("{} {} to {} (Ctrl-C stops early)…", verb, duration(*duration_ms), target);
  return fmt::format("{} to {}. Press Ctrl-C to stop.", verb, target);
}

}  // namespace summary

}  // namespace rudivedava::cli
