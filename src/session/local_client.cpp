/*
 * Carries a client's calls straight into a session of the same process. An unchecked command is
 * checked once and then takes the same path as a checked one: submitted with the client's origin
 * and actor, answered through a future or a callback. State reads go to the handle's stored or
 * freshly built views, and a watch sleeps on the coordinator's change signal and compares
 * snapshots. The constructor narrows the handle's permissions first, so every later call runs
 * under the narrowed copy.
 */
#include "session/local_client.hpp"

#include <mutex>
#include <shared_mutex>

#include "error/error.hpp"
#include "media/url.hpp"
#include "session/coordinator.hpp"

namespace rudivedava::session {

namespace {

using Clock = std::chrono::steady_clock;

// Waits on the session's change signal: every stored snapshot, every
// change of the activity record and the shut-down wake it.
class LocalWatch final : public Watch {
 public:
  // `last_` is filled by look(), which reads the other three members, so it has to stay declared
  // after them. The watch therefore reports changes from its creation on, not earlier ones.
  LocalWatch(SessionHandle session, std::optional<std::string> camera, unsigned aspects)
      : session_(std::move(session)), camera_(std::move(camera)), aspects_(aspects), last_(look()) {}

  Watched next(std::chrono::milliseconds timeout) override { return next(timeout, {}); }

  // Returns at the first change in the watched aspects, at the session's end, at the timeout or
  // when stopped. The last two give a result without a change, so a caller has to test changed()
  // and `ended`.
  Watched next(std::chrono::milliseconds timeout, std::stop_token stop) override {
    const auto deadline = Clock::now() + timeout;
    ChangeSignal& signal = *session_.coordinator->change_signal;
    for (;;) {
      // Read before the comparison: a change landing after it moves the count past `seen`, and the
      // wait is told what was seen. Read later, such a change could be slept through.
      const std::uint64_t seen = signal.count.load();
      if (session_.stopping()) {
        Watched w;
        w.ended = true;
        w.state = last_;
        return w;
      }
      Watched w = compare_watched(last_, look(), aspects_);
      if (w.changed()) {
        // The baseline moves on just when a change is handed out, so each result is measured
        // against the last one the caller was given.
        last_ = w.state;
        return w;
      }
      // Tested after the comparison, so a timeout of zero still compares once and works as a plain
      // poll.
      if (Clock::now() >= deadline || stop.stop_requested()) return w;
      signal.wait(seen, deadline, stop);
    }
  }

 private:
  // The stored snapshot through the camera; the activity as it stands now,
  // since the stored copy carries it only as of its publication.
  SessionSnapshot look() const {
    SessionSnapshot s = session_.stored_view(camera_);
    if ((aspects_ & activity_changes) != 0) {
      auto [records, revision] = session_.coordinator->activity->list();
      s.activity = std::move(records);
      s.activity_revision = revision;
    }
    return s;
  }

  SessionHandle session_;
  std::optional<std::string> camera_;
  unsigned aspects_;
  SessionSnapshot last_;
};

}  // namespace

LocalClient::LocalClient(const SessionHandle& session, LocalAccess access)
    : session_(session), access_(std::move(access)) {
  session_.allow_hubs = session.allow_hubs && access_.allow_hubs;
  session_.allow_saved_sign_ins = session.allow_saved_sign_ins && access_.allow_saved_sign_ins;
  // The session keeps only its monotonic start; the wall-clock start is
  // read back from it once, so uptime never jumps with a clock change.
  const auto since = Clock::now() - session_.coordinator->started;
  started_at_ =
      std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(since);
}

std::future<json::Value> LocalClient::submit(const SessionCommand& command, const Call& call) {
  return submit(session_.check(command), call);
}

std::future<json::Value> LocalClient::submit(const CheckedCommand& command, const Call& call) {
  return session_.submit_target(call.camera, command, access_.origin, call.actor.value_or(access_.actor));
}

void LocalClient::submit_then(const SessionCommand& command, const Call& call, std::weak_ptr<runtime::Threads> threads,
                              std::function<void(Result<json::Value>)> done) {
  submit_then(session_.check(command), call, std::move(threads), std::move(done));
}

void LocalClient::submit_then(const CheckedCommand& command, const Call& call, std::weak_ptr<runtime::Threads> threads,
                              std::function<void(Result<json::Value>)> done) {
  // Handed over from the thread that carried the operation out: no thread
  // waits for it.
  session_.submit_target_then(call.camera, command, access_.origin, call.actor.value_or(access_.actor),
                              [threads = std::move(threads), done = std::move(done)](Result<json::Value> reply) {
                                // The callback runs while the thread set is held. If the set is
                                // gone or can no longer be held, `done` is dropped without being
                                // called, so a caller must not count on it for clean-up.
                                const auto set = threads.lock();
                                if (!set) return;
                                if (const auto held = set->hold()) done(std::move(reply));
                              });
}

json::Value LocalClient::request(const SessionCommand& command, const Call& call) {
  return request(session_.check(command), call);
}

json::Value LocalClient::request(const CheckedCommand& command, const Call& call) {
  if (call.stop == nullptr) {
    std::future<json::Value> reply = submit(command, call);
    return wait_reply(reply);
  }
  // The session keeps its own stop of this one request, which may outlive
  // the caller's while the operation winds down.
  auto own = std::make_shared<EarlyStop>();
  std::future<json::Value> reply =
      session_.submit_target(call.camera, command, access_.origin, call.actor.value_or(access_.actor), own);
  // The closure shares ownership of the session's stop, so it stays valid however long the
  // caller's stop keeps it.
  call.stop->attach([own] { own->request(); });
  // Detaches on every way out, also when wait_reply throws, so a later request on the caller's
  // stop no longer reaches this finished call.
  struct Detach {
    EarlyStop* stop;
    ~Detach() { stop->detach(); }
  } detach{call.stop};
  return wait_reply(reply);
}

// A stored read returns what was last published. The other two build a new view; client_read also
// calls touch() first, while quiet leaves no such trace.
SessionSnapshot LocalClient::snapshot(SnapshotRead read, const std::optional<std::string>& camera) {
  switch (read) {
    case SnapshotRead::stored: return session_.stored_view(camera);
    case SnapshotRead::client_read: session_.coordinator->touch(); break;
    case SnapshotRead::quiet: break;
  }
  return session_.built_view(camera);
}

// A nullopt means nothing changed since `revision`. touch() comes before that test, so a client
// that polls an unchanged session is still noted. A stored read ignores the revision and returns a
// snapshot each time.
std::optional<SessionSnapshot> LocalClient::snapshot_since(SnapshotRead read, std::uint64_t revision) {
  if (read == SnapshotRead::stored) return snapshot(read, std::nullopt);
  if (read == SnapshotRead::client_read) session_.coordinator->touch();
  if (session_.unchanged_since(revision)) return std::nullopt;
  return session_.built_view(std::nullopt);
}

std::optional<std::string> LocalClient::active_camera() {
  const auto active = session_.active_camera();
  if (!active) return std::nullopt;
  return media::redact_url(*active);
}

std::uint64_t LocalClient::activity_revision() { return session_.activity_revision(); }

Health LocalClient::health() {
  const Coordinator& c = *session_.coordinator;
  return Health{!c.stopping.load() && c.refresh_signal->running.load(), started_at_};
}

std::optional<LatestFrame> LocalClient::latest_frame(std::string_view camera) {
  auto tagged = session_.latest_frame_tagged(camera);
  if (!tagged) return std::nullopt;
  return LatestFrame{tagged->first, std::move(tagged->second), session_.preview_of(camera)};
}

std::uint64_t LocalClient::frame_sequence(const std::vector<std::string>& cameras) {
  return session_.frame_sequence_of(cameras);
}

// With no camera or several it returns at once without sleeping, so a caller that loops on it
// needs a pause of its own and frame_sequence to look for changes.
std::optional<std::uint64_t> LocalClient::wait_frame_sequence(const std::vector<std::string>& cameras,
                                                              std::uint64_t seen, std::chrono::nanoseconds most,
                                                              std::stop_token stop) {
  // One ring is one word to sleep on; several would need a thread each.
  if (cameras.size() != 1) return std::nullopt;
  return session_.wait_frame_sequence_of(cameras.front(), seen, most, std::move(stop));
}

types::SharedFrame LocalClient::captured_frame(const std::optional<std::string>& camera) {
  return session_.captured_frame(camera);
}

types::SharedFrame LocalClient::fresh_frame(std::string_view camera, std::chrono::milliseconds wait) {
  return session_.fresh_frame_for(camera, wait);
}

// The watch takes its own copy of the narrowed handle and does not refer back to this client.
std::unique_ptr<Watch> LocalClient::watch(std::optional<std::string> camera, unsigned aspects) {
  return std::make_unique<LocalWatch>(session_, std::move(camera), aspects);
}

std::shared_ptr<SessionAnalytics> LocalClient::analytics() { return session_.analytics(); }

}  // namespace rudivedava::session
