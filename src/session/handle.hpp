#pragma once
// A running capture session inside the process that opened it, as the
// session runtime holds it; front ends reach it through session::Client
// (session/local_client.hpp). Copies share one Coordinator, the session's
// state. Operations enter through submit_target already checked (once, by
// whoever took them in), are admitted within the session's limits, given
// their place in their camera's order, recorded as queued and run on a
// command thread of their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camera/families.hpp"
#include "efficiency/efficiency.hpp"
#include "json/json.hpp"
#include "resources/limits.hpp"
#include "session_protocol/activity.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/analytics.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/log.hpp"
#include "session_protocol/snapshot.hpp"
#include "storage/manager.hpp"
#include "types/types.hpp"

namespace rudivedava::media {
class Programs;
}

namespace rudivedava::runtime {
class Settings;
class Threads;
}  // namespace rudivedava::runtime

namespace rudivedava::session {

using activity::ActivityOrigin;

class SessionHandle;
class Process;
class Feed;
class EarlyStop;  // session_protocol/client.hpp

// Runs one operation of the session; admission and the command threads
// call it. The session's own answers (status, activity) live in the
// default; camera execution plugs in here. `stop`, when not null, is the
// operation's own early stop (a capture's client asking it to end).
using Executor = std::function<json::Value(const SessionHandle&, const std::optional<std::string>& camera,
                                           const SessionCommand&, ActivityOrigin, const SessionActor&,
                                           EarlyStop* stop)>;

// The shared state of one running session, the session runtime's own
// (session/coordinator.hpp).
struct Coordinator;

// A frame for an inspection, with its publication time and arrival number.
struct InspectionFrame {
  types::SharedFrame frame;
  std::uint64_t published_ms = 0;
  std::uint32_t arrival = 0;
};

struct ReplyTo;

class SessionHandle {
 public:
  // A new session, both permissions given, on the families of the process
  // that opens it, its status refresh "rudivedava-status" and its commands
  // on that process's `threads` (once they have stopped, reads refresh the
  // snapshot themselves and a command fails to start), its discovery and
  // efficiency decision those of the process's `settings` and its workers'
  // buffers within its `resources`, its dataset and its ended workers'
  // saves read through its `ledgers`, all outliving the session. `executor`
  // replaces the default execution (tests, and the session's camera layer).
  // Its workers decode with the hardware acceleration `programs` chose.
  static SessionHandle create(camera::SourceFamilies families, std::shared_ptr<const media::Programs> programs,
                              runtime::Threads& threads, runtime::Settings& settings, resources::Monitor& resources,
                              storage::Ledgers& ledgers, Executor executor = {});

  std::shared_ptr<Coordinator> coordinator;
  bool allow_hubs = true;
  bool allow_saved_sign_ins = true;

  // The session's capture analytics: whoever opens the session attaches
  // its store before connecting cameras; without one nothing is recorded.
  void attach_analytics(std::shared_ptr<SessionAnalytics> store) const;
  std::shared_ptr<SessionAnalytics> analytics() const;

  // Notes activity: the status refresh keeps its fast pace for 3 s, and a
  // refresh waiting idle is woken.
  void mark_active() const;
  // The session is closing or closed.
  bool is_closing() const { return stopping(); }

  // Orderly shut-down, callable from any thread, any number of times.
  void shutdown() const;
  // A shut-down has begun.
  bool stopping() const;
  // Blocks until the first shut-down has completed.
  void wait_until_shut_down() const;
  // The stored snapshot, its active camera and the activity revision.
  SessionSnapshot stored() const;
  std::optional<std::string> active_camera() const;
  std::uint64_t activity_revision() const;
  // A freshly built snapshot; records the client's read.
  SessionSnapshot snapshot() const;
  // The stored snapshot, or a snapshot built now without noting a read,
  // viewed through a connected camera (as `status` with a camera views it)
  // when one is named; camera ids redacted either way.
  SessionSnapshot stored_view(const std::optional<std::string>& camera) const;
  SessionSnapshot built_view(const std::optional<std::string>& camera) const;

  // The id of the connected or known camera that a name (id, serial or
  // address) names, or the name itself.
  std::string camera_key(std::string_view name) const;

  // Admission; never waits for a camera. The receiver yields the result or
  // the operation's error ("coordinator stopped" when it ends unanswered).
  // A capture's `stop`, asked by its client, ends that capture only: one
  // still waiting for its turn leaves the queue without taking a frame, one
  // running stops taking frames and answers with those it took.
  std::future<json::Value> submit_target(std::optional<std::string> target, CheckedCommand command,
                                         ActivityOrigin origin, SessionActor actor,
                                         std::shared_ptr<EarlyStop> stop = nullptr) const;
  // The same, handing the reply or its failure to `done` on the thread
  // that carried the operation out (on the caller's for a status or an
  // activity read); an operation dropped unanswered is "session is
  // shutting down". A refusal to queue is thrown and `done` never called.
  void submit_target_then(std::optional<std::string> target, CheckedCommand command, ActivityOrigin origin,
                          SessionActor actor, std::function<void(Result<json::Value>)> done) const;
  // An operation checked against the session's families; throws its row's
  // first failing check.
  CheckedCommand check(SessionCommand command) const;
  // The session's own callers: each operation is checked here, once.
  std::future<json::Value> submit_to_as(std::string_view camera, SessionCommand command, ActivityOrigin origin,
                                        SessionActor actor) const;
  json::Value request_to_as(std::string_view camera, SessionCommand command, ActivityOrigin origin,
                            SessionActor actor) const;
  json::Value request_as(SessionCommand command, ActivityOrigin origin, SessionActor actor) const;
  json::Value request(SessionCommand command) const;

  // Runs one operation on the calling thread through the session's executor.
  json::Value execute(const std::optional<std::string>& camera, const SessionCommand& command, ActivityOrigin origin,
                      const SessionActor& actor, EarlyStop* stop = nullptr) const;

  // Records a failure of an operation (its word, the camera it went to) in
  // the last error and the session log.
  void record_failure(const Error& error, std::string_view operation, const std::optional<std::string>& camera) const;
  // A success of an operation: the last error goes when the same operation
  // on the same camera left it and nothing failed since.
  void record_success(std::string_view operation, const std::optional<std::string>& camera) const;

  // The workers in ascending id order, taken under the read lock.
  std::vector<std::pair<std::string, std::shared_ptr<Process>>> worker_list() const;
  // The worker of a named camera, or of the active one.
  std::pair<std::string, std::shared_ptr<Process>> worker_for(const std::optional<std::string>& name) const;
  // A fresh record: live camera records from free workers, the last
  // published copy of busy ones, the activity and the log as they stand.
  // Stores nothing; `log_revision` receives the log's revision read.
  SessionSnapshot build_snapshot(std::uint64_t* log_revision = nullptr) const;
  // A record built now would be the one numbered `revision` (never 0):
  // its sources are read, no record is built.
  bool unchanged_since(std::uint64_t revision) const;
  // Builds a record, puts `record` in place of that camera's carried-over
  // copy, and stores it; the analytics store observes it.
  void publish(std::optional<CameraSnapshot> record = std::nullopt) const;
  // The analytics store's last look at a camera that is leaving: a record
  // built now with the camera's own final `record` in it.
  void observe_final(CameraSnapshot record) const;

  // The network tuning scan of the `network_scan` operation.
  json::Value scan_network(std::chrono::milliseconds timeout, ActivityOrigin origin, const SessionActor& actor) const;

  // ---- frames ----
  std::shared_ptr<Feed> feed_for(std::string_view name) const;
  // The newest frame and a tag that changes with it: the worker's pid in
  // the upper half, the frame's ring sequence in the lower.
  std::optional<std::pair<std::uint64_t, types::SharedFrame>> latest_frame_tagged(std::string_view camera) const;
  // The camera's full frame size when its frames arrive as reduced previews.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> preview_of(std::string_view camera) const;
  // A frame published after the call, waiting up to `timeout`; the newest
  // one there is when the time runs out.
  types::SharedFrame fresh_frame_for(std::string_view camera, std::chrono::milliseconds timeout) const;
  // A frame that arrived at least `min_advance` frames after the arrival
  // count `start`, waiting until `deadline`; none when it passes. Fails when
  // the camera stops streaming, the session stops, or the frame in the ring
  // is a reduced preview.
  std::optional<InspectionFrame> inspection_frame(std::string_view camera, std::uint32_t start,
                                                  std::uint32_t min_advance,
                                                  std::chrono::steady_clock::time_point deadline) const;
  // Grows whenever one of the named cameras has a new frame.
  std::uint64_t frame_sequence_of(const std::vector<std::string>& cameras) const;
  // Sleeps until the camera's frame sequence differs from `seen`, `most` at
  // the longest or until `stop`; none while the camera has no frame feed.
  std::optional<std::uint64_t> wait_frame_sequence_of(const std::string& camera, std::uint64_t seen,
                                                      std::chrono::nanoseconds most, std::stop_token stop) const;
  // The frame a capture just took, from the camera that took it (the active
  // one when none is named): the worker publishes every captured frame, so
  // it is the newest in the ring. A reduced preview is refused, since it is
  // not the captured image.
  types::SharedFrame captured_frame(const std::optional<std::string>& camera = std::nullopt) const;

 private:
  SessionSnapshot viewed(SessionSnapshot s, const std::optional<std::string>& camera) const;
  // Admits and queues the operation; the reply goes to `reply`.
  void enqueue(std::optional<std::string> target, CheckedCommand command, ActivityOrigin origin, SessionActor actor,
               std::shared_ptr<EarlyStop> stop, ReplyTo reply) const;
};

// One refresh exchange with every worker that is free; failures are absorbed.
void refresh_workers(const SessionHandle& handle);

// Waits for a receiver: its value, the operation's error, or "coordinator
// stopped" when the channel closed without a reply.
json::Value wait_reply(std::future<json::Value>& reply);

// The session's own answers: `status` and `activity`; everything else says
// that no camera layer runs it.
json::Value execute_default(const SessionHandle& handle, const std::optional<std::string>& camera,
                            const SessionCommand& command, ActivityOrigin origin, const SessionActor& actor,
                            EarlyStop* stop = nullptr);

// The newest error the session log holds for a camera: when it was logged,
// and its message without the camera's "[id] " prefix.
struct LoggedError {
  std::uint64_t ms = 0;
  std::string message;
};
std::optional<LoggedError> camera_error_logged(const std::vector<log::LogEntry>& entries, std::string_view camera);
// Its time alone.
std::optional<std::uint64_t> camera_error_logged_ms(const std::vector<log::LogEntry>& entries,
                                                    std::string_view camera);

}  // namespace rudivedava::session
