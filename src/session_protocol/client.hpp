#pragma once
// One door to a session, for every front end: the command line, the
// request and browser servers, the workbench and agent tools reach a
// session through a Client, whether it runs in this process or another.
// Operations go through `call` (by field record, the reply read into its
// record) or `request` (the reply as a document); beside them the session's snapshot,
// a camera's newest frame, and a watch that waits for changes.
//
// The defaults are what the request interface carries between processes:
// snapshots and the activity revision come from the `status` and
// `activity` operations, a watch looks again after each activity long poll,
// and frames are refused. The in-process client answers all of it from the
// session itself.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/analytics.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::session {

// Lets another thread (Ctrl-C) ask one operation in flight to end early: a
// capture stops taking frames and answers with those it took, and one still
// waiting for its camera ends without taking any; nobody else's capture is
// touched. Each layer carrying the operation attaches what asking means for
// it (the request interface shuts the sending side of its connection, the
// session wakes the waiting operation or tells its worker); asked before
// that, the action runs as soon as it is attached.
class EarlyStop {
 public:
  void request();
  // Read without the lock, so a waiter may test it under a lock of its own
  // that the attached action takes.
  bool requested() const { return requested_.load(std::memory_order_acquire); }
  // The operation in flight, from its send to its reply. The action runs
  // under this object's lock, so what it uses stays valid until detach.
  void attach(std::function<void()> action);
  void detach();

 private:
  std::mutex mutex_;
  std::function<void()> action_;
  std::atomic<bool> requested_{false};
};

// How one operation travels.
struct Call {
  // None: the session routes it (to the active camera, or to itself).
  std::optional<std::string> camera;
  // None: the client's own actor.
  std::optional<SessionActor> actor;
  // How long a client in another process waits for the reply; none: the
  // operation's own deadline. A client in the session's process waits for
  // the reply however long it takes, as the session bounds its work itself.
  std::optional<std::chrono::milliseconds> timeout;
  EarlyStop* stop = nullptr;
};

enum class SnapshotRead : std::uint8_t {
  stored,       // as last published; the cheapest read, noting nothing
  client_read,  // built now, noting a client's read (the refresh stays fast)
  quiet,        // built now without noting a read (health checks)
};

// A camera's newest frame: a tag that changes whenever the frame does, the
// frame, and the full size when the frame is a reduced preview of it.
struct LatestFrame {
  std::uint64_t tag = 0;
  types::SharedFrame frame;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> full_size;
};

struct Health {
  bool ready = false;  // answering, and not shutting down
  std::optional<std::chrono::system_clock::time_point> started_at;
};

// What a watch waits for; any combination.
enum Aspect : unsigned {
  snapshot_changes = 1,  // anything of the stored snapshot
  job_changes = 2,       // capture jobs: added, progressed, ended
  recording_changes = 4, // forwarding or recording started, ended or failed
  activity_changes = 8,  // the activity record's revision
};

// One report of a watch: what changed since its previous report (nothing
// when the time ran out), and the state it compared.
struct Watched {
  bool ended = false;  // the session shut down
  bool snapshot = false;
  bool jobs = false;
  bool recording = false;
  bool activity = false;
  SessionSnapshot state;  // viewed through the watch's camera, ids redacted
  bool changed() const { return snapshot || jobs || recording || activity; }
};

class Watch {
 public:
  virtual ~Watch() = default;
  // Blocks until a watched aspect changed since the previous report (or
  // since the watch began), the session ended, or `timeout` passed.
  virtual Watched next(std::chrono::milliseconds timeout) = 0;
  // The same, ending early (with nothing changed) once `stop` is asked, so
  // that a watcher that is told to stop is not kept by its wait. A watch
  // that cannot be woken waits as next() does.
  virtual Watched next(std::chrono::milliseconds timeout, std::stop_token stop) {
    (void)stop;
    return next(timeout);
  }
};

class Client {
 public:
  virtual ~Client() = default;

  // ---- operations ----
  // One operation and its reply, or its error; blocks until then. A client
  // that carries operations to a session checks an unchecked one once, as
  // it enters, throwing its row's first failing check.
  virtual json::Value request(const SessionCommand& command, const Call& call = {}) = 0;
  // The same for an operation the caller checked already, carried without
  // checking it again. By default as an unchecked one, for clients that
  // check nothing themselves; a client that checks overrides each checked
  // form below too.
  virtual json::Value request(const CheckedCommand& command, const Call& call = {}) {
    return request(command.command(), call);
  }
  // The same without waiting. Refusals to queue may be thrown at once or
  // come through the future; a broken promise means the session ended
  // without a reply. By default a thread of its own runs `request`.
  virtual std::future<json::Value> submit(const SessionCommand& command, const Call& call = {});
  virtual std::future<json::Value> submit(const CheckedCommand& command, const Call& call = {}) {
    return submit(command.command(), call);
  }
  // The same, handing the reply or its failure to `done` once it is in,
  // under a hold of `threads` (runtime::Threads::hold): never once their
  // stop has begun, since what `done` reaches may be gone then. A refusal
  // to queue is thrown at once. `done` may run on any thread, before this
  // returns too. By default a thread of `threads` waits for submit's reply;
  // a session in this process hands it over from its own thread.
  virtual void submit_then(const SessionCommand& command, const Call& call, std::weak_ptr<runtime::Threads> threads,
                           std::function<void(Result<json::Value>)> done);
  virtual void submit_then(const CheckedCommand& command, const Call& call, std::weak_ptr<runtime::Threads> threads,
                           std::function<void(Result<json::Value>)> done) {
    submit_then(command.command(), call, std::move(threads), std::move(done));
  }
  // One operation by its field record, its reply read into the record its
  // row names (command.hpp). A reply that does not read fails as an
  // operation failure naming the operation and the reader's message.
  template <Operation T>
  reply_of<T> call(const T& fields, const Call& how = {}) {
    return read_reply<T>(request(SessionCommand(fields), how));
  }
  // `request` with the reply read into a record of the caller's choice.
  template <class R>
  R call_as(const SessionCommand& command, const Call& how = {}) {
    return reply_as<R>(command.word(), request(command, how));
  }

  // ---- state ----
  // The session's snapshot, or its view through a camera (as `status` with
  // a camera gives it); camera ids redacted.
  virtual SessionSnapshot snapshot(SnapshotRead read, const std::optional<std::string>& camera = std::nullopt);
  // The session's own view as `snapshot` reads it, or none when a record
  // built now would still be the one numbered `revision` (a window's quiet
  // tick keeps the record it holds). By default always read.
  virtual std::optional<SessionSnapshot> snapshot_since(SnapshotRead read, std::uint64_t revision);
  virtual std::optional<std::string> active_camera();
  virtual std::uint64_t activity_revision();
  virtual Health health();

  // ---- frames (the session's process only) ----
  // None when the camera has no frame yet.
  virtual std::optional<LatestFrame> latest_frame(std::string_view camera);
  // A number that grows whenever one of the cameras has a new frame, read
  // without taking a frame (a window's frame watcher polls it); 0 where
  // frames are refused.
  virtual std::uint64_t frame_sequence(const std::vector<std::string>& cameras);
  // Sleeps until frame_sequence(cameras) differs from `seen`, `most` at the
  // longest or until `stop`, and returns it; none where the frames cannot be
  // waited on (the caller looks again by its own clock). By default none.
  virtual std::optional<std::uint64_t> wait_frame_sequence(const std::vector<std::string>& cameras, std::uint64_t seen,
                                                           std::chrono::nanoseconds most, std::stop_token stop);
  // The frame a capture to standard output just took (the active camera's
  // when none is named).
  virtual types::SharedFrame captured_frame(const std::optional<std::string>& camera);
  // A frame the camera publishes after the call, waiting up to `wait`; the
  // newest there is when the time runs out, none when it has no frames.
  virtual types::SharedFrame fresh_frame(std::string_view camera, std::chrono::milliseconds wait);
  // ---- capture analytics (the session's process only) ----
  // The session's store, or null (a session in another process, or one
  // that keeps none).
  virtual std::shared_ptr<SessionAnalytics> analytics();

  // ---- changes ----
  // A watch of the given aspects (a combination of Aspect), viewed through
  // `camera` (or the session's own view).
  virtual std::unique_ptr<Watch> watch(std::optional<std::string> camera, unsigned aspects);

 protected:
  // What submit_then does by default with submit's reply: a thread of
  // `threads` waits for it and hands it to `done`.
  static void hand_over(std::future<json::Value> reply, const std::weak_ptr<runtime::Threads>& threads,
                        std::function<void(Result<json::Value>)> done);
};

// What a stopping session answers every operation it refuses or ends: it is
// going away, as one that is not there, so the caller is told `unavailable`.
Error shutting_down();

// The aspects of `changed` that differ from `before`, as a watch reports
// them: jobs by value, the recording by its identity, target, path, end
// and error, the activity by its revision; `snapshot` when any differs.
Watched compare_watched(const SessionSnapshot& before, SessionSnapshot changed, unsigned aspects);

}  // namespace rudivedava::session
