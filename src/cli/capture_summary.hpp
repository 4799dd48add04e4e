#pragma once
// Texts for people from the results of `capture`, `forward` and `serve`;
// each returns its text and prints nothing. They read the replies'
// records and those of what the command line reports itself: how a
// forwarding it watched ended (ForwardEnd) and serve's ready report
// (ServeReady), each with a field table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "replies/capture.hpp"
#include "replies/forward.hpp"
#include "replies/forward_stats.hpp"
#include "scheduling/jobs.hpp"

namespace rudivedava::cli::summary {

// "Captured {} of {} frames → {dir}/ (last: {name})…" of a finished job,
// with its error; "Saved 0 frames." when nothing was captured.
std::string capture(const scheduling::CaptureJob& job);
// A job that runs on in a session, with the commands that watch and cancel it.
std::string schedule(const scheduling::CaptureJob& job, const std::optional<std::string>& camera,
                     std::string_view session);
// The files a capture saved: one line for one file, else the count, the
// common folder and the names (the middle elided past ten), then the
// destination and the tags.
std::string saved_files(const replies::CaptureReply& result);
// A stream or recording that goes on in a session, with how to stop it.
std::string forwarding(std::string_view target, const replies::ForwardReply& started, std::string_view session,
                       const std::optional<std::string>& camera);
// Who asked for a stop, as the session's activity recorded it.
struct StopRequest {
  std::optional<std::string> operation;
  std::optional<std::string> actor;
  bool operator==(const StopRequest&) const = default;
};

// How a stream or recording this command watched ended, as the command
// line notes it beside the reply that started it ({"by"?, "forwarding":
// null, "stats"?, "request"?}): why, the statistics when they are its own,
// and who asked when someone did.
struct ForwardEnd {
  std::optional<std::string> by;
  json::Value forwarding;  // always null: nothing forwards after its end
  std::optional<replies::ForwardingStats> stats;
  std::optional<StopRequest> request;
  bool operator==(const ForwardEnd&) const = default;
};

const json::Record<StopRequest>& record_of(const StopRequest*);
const json::Record<ForwardEnd>& record_of(const ForwardEnd*);

// A stream or recording that has ended: how long it ran, what was written,
// and the warnings for standard error (dropped frames, stalls, errors).
// `started` is the reply that started it, when this command started it;
// `stopped` is how it ended.
std::pair<std::string, std::vector<std::string>> recording(std::string_view target,
                                                           const replies::ForwardReply* started,
                                                           const ForwardEnd& stopped, std::uint64_t now_ms);
// What `serve` reports once its session is up: the session's name, the
// process that holds it, and the browser's address when it listens.
struct ServeReady {
  std::string session;
  std::uint64_t pid = 0;
  bool ready = true;
  std::optional<std::string> remote_url;
  bool operator==(const ServeReady&) const = default;
};

const json::Record<ServeReady>& record_of(const ServeReady*);

// "Session {} is ready (pid {})…", the browser address, how to stop it.
std::string serve_banner(std::string_view name, const ServeReady& ready);

}  // namespace rudivedava::cli::summary

namespace rudivedava::cli {
struct Invocation;

// A forward's result: the session's reply as it came, with how the
// forwarding ended under "stopped" when this command waited for that, and
// both as read once.
struct ForwardResult {
  json::Value document;
  replies::ForwardReply started;
  std::optional<summary::ForwardEnd> stopped;
};
// A forwarding that goes on in a session, or how it ended, with its warnings.
void print_forwarded(const Invocation& cli, const replies::ForwardReply& started,
                     const std::optional<summary::ForwardEnd>& stopped);

// The printers of `capture` and `forward` replies as they came (`rpc`):
// true when one printed.
bool print_capture(const Invocation& cli, const json::Value& result);
// A capture job: running on in a session, or how it ended.
void print_job(const Invocation& cli, const scheduling::CaptureJob& job);
bool print_forward(const Invocation& cli, const json::Value& result);
// Any result that reads as a capture's reply; false, with nothing printed,
// for others.
bool print_saved_files(const json::Value& result);
}  // namespace rudivedava::cli
