#pragma once
// A running capture session inside the process that opened it. Every client
// holds a SessionHandle; copies share one Coordinator, the session's state.
// Operations enter through submit_target: they are checked, admitted within
// the session's limits, given their place in their camera's order, recorded
// as queued and run on a command thread of their own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dataset/layer.hpp"
#include "efficiency/efficiency.hpp"
#include "json/json.hpp"
#include "session/activity/store.hpp"
#include "session/protocol/actor.hpp"
#include "session/protocol/command.hpp"
#include "session/protocol/log.hpp"
#include "session/protocol/snapshot.hpp"

namespace rudivedava::runtime {
class Settings;
}  // namespace rudivedava::runtime

namespace rudivedava::session {

using activity::ActivityOrigin;

// The per-camera ticket queue: the front ticket holds the camera's turn.
struct CommandOrder {
  std::mutex mutex;
  std::condition_variable turn_changed;
  std::deque<std::uint64_t> queue;
  std::uint64_t next_ticket = 0;
};

// One operation's place in its camera's order; released, its ticket leaves
// the queue and every waiter is woken.
class CommandTurn {
 public:
  CommandTurn(std::shared_ptr<CommandOrder> order, std::uint64_t ticket) : order_(std::move(order)), ticket_(ticket) {}
  CommandTurn(CommandTurn&&) noexcept = default;
  CommandTurn& operator=(CommandTurn&&) = delete;
  ~CommandTurn();
  // Waits until this ticket is at the front, or `stop` is asked.
  void wait(const std::stop_token& stop) const;
  std::uint64_t ticket() const { return ticket_; }

 private:
  std::shared_ptr<CommandOrder> order_;
  std::uint64_t ticket_ = 0;
};

class SessionHandle;
class Process;
class Feed;

// Runs one operation of the session; admission and the command threads
// call it. The session's own answers (status, activity) live in the
// default; camera execution plugs in here.
using Executor = std::function<json::Value(const SessionHandle&, const std::optional<std::string>& camera,
                                           const SessionCommand&, ActivityOrigin, const SessionActor&)>;

// How the refresh thread is woken; it outlives the coordinator it serves.
struct RefreshSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  void notify() {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    wake.notify_all();
  }
};

// The shared state of one running session.
struct Coordinator {
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<std::atomic<std::uint64_t>> changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<activity::Activity> activity = activity::Activity::create();
  mutable std::shared_mutex snapshot_lock;
  SessionSnapshot snapshot;
  // One publisher builds and stores at a time: a snapshot built before a
  // camera was connected or disconnected must not be stored over the one
  // published after it.
  std::mutex publish_mutex;
  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::atomic<std::uint64_t> pending_commands{0};
  std::atomic<std::uint64_t> waiting_inspections{0};
  std::mutex connecting;
  std::mutex orders_mutex;
  std::map<std::optional<std::string>, std::weak_ptr<CommandOrder>> orders;
  std::atomic<std::uint64_t> last_activity_ms{0};
  std::mutex log_mutex;
  log::SessionLog log;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint8_t> cadence{2};
  // One worker per connected camera, keyed by the camera's id.
  mutable std::shared_mutex workers_lock;
  std::map<std::string, std::shared_ptr<Process>> workers;
  mutable std::shared_mutex feeds_lock;
  std::map<std::string, std::shared_ptr<Feed>> feeds;
  Executor executor;
  // The session's one open dataset; saved files reach it from every worker.
  std::shared_ptr<dataset::LazySlot> dataset = std::make_shared<dataset::LazySlot>();
  // The process's efficiency decision, set by whoever opens the session;
  // it outlives the session. None: workers keep the mode they started in
  // and the refresh runs at the smooth cadence.
  efficiency::State* efficiency = nullptr;
  // The process's settings, set by whoever opens the session and outliving
  // it: what the session's own discovery uses. None: discovery makes its
  // own.
  runtime::Settings* settings = nullptr;
  std::shared_ptr<RefreshSignal> refresh_signal = std::make_shared<RefreshSignal>();
  std::thread refresh;  // "rudivedava-status"; unset when it could not start

  ~Coordinator();

  // Records a client's read and wakes a slow refresh.
  void touch();
};

// A frame for an inspection, with its publication time and arrival number.
struct InspectionFrame {
  types::SharedFrame frame;
  std::uint64_t published_ms = 0;
  std::uint32_t arrival = 0;
};

class SessionHandle {
 public:
  // A new session, both permissions given. `executor` replaces the default
  // execution (tests, and the session's camera layer); `efficiency`, the
  // process's decision that outlives the session, is in place before the
  // status refresh starts reading it; so are the process's `settings`.
  static SessionHandle create(Executor executor = {}, efficiency::State* efficiency = nullptr,
                              runtime::Settings* settings = nullptr);

  std::shared_ptr<Coordinator> coordinator;
  bool allow_hubs = true;
  bool allow_saved_sign_ins = true;

  // Orderly shut-down, callable from any thread, any number of times.
  void shutdown() const;
  // The camera's capture in progress (the active camera's when none is
  // named) stops taking frames and answers with those it took. When none
  // runs yet, the next one to begin is stopped, while `still_waiting`
  // holds; false when none was. Throws when the camera is not connected.
  bool stop_capture(const std::optional<std::string>& camera, const std::function<bool()>& still_waiting) const;

  // The stored snapshot, its active camera and the activity revision.
  SessionSnapshot stored() const;
  std::optional<std::string> active_camera() const;
  std::uint64_t activity_revision() const;
  // A freshly built snapshot; records the client's read.
  SessionSnapshot snapshot() const;

  // The id of the connected or known camera that a name (id, serial or
  // address) names, or the name itself.
  std::string camera_key(std::string_view name) const;

  // Admission; never waits for a camera. The receiver yields the result or
  // the operation's error ("coordinator stopped" when it ends unanswered).
  std::future<json::Value> submit_target(std::optional<std::string> target, SessionCommand command,
                                         ActivityOrigin origin, SessionActor actor) const;
  std::future<json::Value> submit_to_as(std::string_view camera, SessionCommand command, ActivityOrigin origin,
                                        SessionActor actor) const;
  json::Value request_to_as(std::string_view camera, SessionCommand command, ActivityOrigin origin,
                            SessionActor actor) const;
  json::Value request_as(SessionCommand command, ActivityOrigin origin, SessionActor actor) const;
  json::Value request(SessionCommand command) const;

  // Runs one operation on the calling thread through the session's executor.
  json::Value execute(const std::optional<std::string>& camera, const SessionCommand& command, ActivityOrigin origin,
                      const SessionActor& actor) const;

  // Records a failure of an operation in the last error and the session log.
  void record_failure(const Error& error) const;

  // The workers in ascending id order, taken under the read lock.
  std::vector<std::pair<std::string, std::shared_ptr<Process>>> worker_list() const;
  // The worker of a named camera, or of the active one.
  std::pair<std::string, std::shared_ptr<Process>> worker_for(const std::optional<std::string>& name) const;
  // A fresh record: live camera records from free workers, the last
  // published copy of busy ones, the activity and the log as they stand.
  // Stores nothing; `log_revision` receives the log's revision read.
  SessionSnapshot build_snapshot(std::uint64_t* log_revision = nullptr) const;
  // Builds a record, puts `record` in place of that camera's carried-over
  // copy, and stores it.
  void publish(std::optional<CameraSnapshot> record = std::nullopt) const;

  // The network tuning scan of the `network_scan` operation.
  json::Value scan_network(std::chrono::milliseconds timeout, ActivityOrigin origin, const SessionActor& actor) const;

  // ---- frames ----
  std::shared_ptr<Feed> feed_for(std::string_view name) const;
  // The newest frame and a tag that changes with it: the worker's pid in
  // the upper half, the frame's ring sequence in the lower.
  std::optional<std::pair<std::uint64_t, types::SharedFrame>> latest_frame_tagged(std::string_view camera) const;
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
  // The frame a capture just took, from the camera that took it (the active
  // one when none is named): the worker publishes every captured frame, so
  // it is the newest in the ring. A reduced preview is refused, since it is
  // not the captured image.
  types::SharedFrame captured_frame(const std::optional<std::string>& camera = std::nullopt) const;
};

// One refresh exchange with every worker that is free; failures are absorbed.
void refresh_workers(const SessionHandle& handle);

// Waits for a receiver: its value, the operation's error, or "coordinator
// stopped" when the channel closed without a reply.
json::Value wait_reply(std::future<json::Value>& reply);

// The session's own answers: `status` and `activity`; everything else says
// that no camera layer runs it.
json::Value execute_default(const SessionHandle& handle, const std::optional<std::string>& camera,
                            const SessionCommand& command, ActivityOrigin origin, const SessionActor& actor);

// The time of the newest error the session log holds for a camera.
std::optional<std::uint64_t> camera_error_logged_ms(const std::vector<log::LogEntry>& entries,
                                                    std::string_view camera);

}  // namespace rudivedava::session
