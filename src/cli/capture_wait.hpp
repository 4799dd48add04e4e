#pragma once
// What capture and recording commands watch while they wait: the state of
// a camera's forwarding as the command line sees it, the verdict of one
// check of a timed recording, the record printed when it ran its whole
// duration, and the lines people see meanwhile.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/capture_summary.hpp"
#include "json/json.hpp"
#include "replies/forward.hpp"
#include "replies/forward_stats.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::cli {

struct RecordingObservation {
  bool forwarding = false;
  std::optional<std::string> forwarding_id;
  std::optional<std::string> last_error;
  // The newest error the session log holds for the connected camera: when
  // it was logged, and what it says.
  std::optional<std::uint64_t> camera_error_ms;
  std::optional<std::string> camera_error;
};

enum class RecordingVerdict : std::uint8_t { keep_waiting, completed, stop_conditionally, stopped_early };

// A timed recording from its reply on: the baseline taken before the
// request (updated while the recording is seen running), its forwarding id,
// its duration and its nominal end.
struct RecordingWait {
  std::optional<std::string> last_error;
  std::optional<std::uint64_t> camera_error_ms;
  std::string forwarding_id;
  std::chrono::nanoseconds duration{0};
  std::uint64_t until_ms = 0;
};

// From the state of a session, as its client reads it.
RecordingObservation observe_recording(const session::SessionSnapshot& state);

// The wait of a timed recording from its `forward` reply: an end time and a
// valid forwarding id are required.
RecordingWait timed_recording(const replies::ForwardReply& reply, std::uint64_t duration_ms,
                              const RecordingObservation& baseline);

// Whether the person asked (Ctrl-C) for the recording to stop.
enum class StopAsked : std::uint8_t { no, yes };

RecordingVerdict judge_recording(RecordingWait& wait, const RecordingObservation& seen, std::uint64_t now_ms,
                                 std::chrono::nanoseconds elapsed, StopAsked stop);

// {"by":"duration","forwarding":null} and, when the statistics belong to
// this recording, "stats" without their "id". A recording that ended
// before its time says why instead: "interrupt" (Ctrl-C) or "request" (a
// stop someone asked the session for).
summary::ForwardEnd recording_completion(std::string_view forwarding_id,
                                         const std::optional<replies::ForwardingStats>& stats,
                                         std::string_view by = "duration");

// The error the camera logged since the recording was last seen running,
// told by its time, not its text: a failure that repeats the one before it
// word for word is still this recording's.
std::optional<std::string> camera_fault(const RecordingWait& wait, const RecordingObservation& seen);

// Why a timed recording ended before its time: the camera's newer error
// (camera_fault), else an error text new since the recording was last seen
// running (the observation's, or that of its own statistics). None when
// nothing failed: the recording was stopped on request.
std::optional<std::string> early_stop_fault(const RecordingWait& wait, const RecordingObservation& seen,
                                            const std::optional<replies::ForwardingStats>& stats);

// Why a timed recording or stream that this command saw running past its
// end, and then could not stop because the session no longer had it, had
// ended: the session ended it at its time, but FFmpeg held on. A listener
// waits so for a client; otherwise the camera's newer error says why (an
// FFmpeg killed at its shutdown deadline, say), or, for a stream, that
// FFmpeg could not finish sending it. None unless the forwarding that ended
// is this command's own (another may have taken its place), and for a
// recording that ended without an error.
std::optional<std::string> stop_race_fault(std::string_view target, bool stream, const RecordingWait& wait,
                                           const session::SessionSnapshot& state);

// The stop someone asked the session for after `since_ms`, from the
// session's activity: the operation and actor of the newest one, if any.
std::optional<summary::StopRequest> stop_request(const session::SessionSnapshot& state, std::uint64_t since_ms);

// The time to sleep before the next look: what is left until `until`, kept
// within 100 ms and 1 s.
std::chrono::milliseconds next_look(std::chrono::nanoseconds left);

namespace summary {
// "{}/{} saved", and " · next in …" while another shot is due a second or
// more from now.
std::string job_progress(const scheduling::CaptureJob& job, std::uint64_t now_ms);
// "Recording 1m30s to out.mp4 (Ctrl-C stops early)…" or, untimed,
// "Streaming to rtsp://… . Press Ctrl-C to stop."; streaming for a URL of
// any scheme but file.
std::string waiting(std::string_view target, std::optional<std::uint64_t> duration_ms);
}  // namespace summary

}  // namespace rudivedava::cli
