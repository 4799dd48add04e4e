#include "session_protocol/client.hpp"

#include <algorithm>
#include <tuple>

#include "error/error.hpp"

namespace rudivedava::session {

Error shutting_down() { return Error(Category::unavailable, "session is shutting down"); }

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Between two looks at the session, a watch of the recording or of the
// whole snapshot waits at most this long: neither moves the activity
// revision that the long poll waits on.
constexpr milliseconds kLookEvery{250};
// The longest an activity long poll may wait.
constexpr milliseconds kLongestPoll{25000};

auto recording_of(const SessionSnapshot& s) {
  return std::tie(s.forwarding, s.forwarding_id, s.recording_path, s.forwarding_until_ms, s.last_error);
}

// Looks at the session through `status` after each `activity` long poll.
class PollingWatch final : public Watch {
 public:
  PollingWatch(Client& client, std::optional<std::string> camera, unsigned aspects)
      : client_(client), camera_(std::move(camera)), aspects_(aspects),
        last_(client_.snapshot(SnapshotRead::stored, camera_)) {}

  Watched next(milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      std::optional<SessionSnapshot> now = look([&] { return client_.snapshot(SnapshotRead::stored, camera_); });
      if (!now) return ended();
      Watched seen = compare_watched(last_, std::move(*now), aspects_);
      if (seen.changed()) {
        last_ = seen.state;
        return seen;
      }
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return seen;
      const bool polled = (aspects_ & (recording_changes | snapshot_changes)) != 0;
      const milliseconds wait = std::min(polled ? std::min(left, kLookEvery) : left, kLongestPoll);
      const SessionCommand poll(Activity{seen.state.activity_revision, static_cast<std::uint64_t>(wait.count())});
      if (!look([&] { return client_.request(poll); })) return ended();
    }
  }

 private:
  // What `read` gives, or none when the session has gone meanwhile; any
  // other failure is the watcher's to see.
  template <class Read>
  auto look(Read read) -> std::optional<decltype(read())> {
    try {
      return read();
    } catch (const std::exception&) {
      if (client_.health().ready) throw;
      return std::nullopt;
    }
  }

  Watched ended() const {
    Watched w;
    w.ended = true;
    w.state = last_;
    return w;
  }

  Client& client_;
  std::optional<std::string> camera_;
  unsigned aspects_;
  SessionSnapshot last_;
};

}  // namespace

void EarlyStop::request() {
  std::lock_guard lock(mutex_);
  requested_.store(true, std::memory_order_release);
  if (action_) action_();
}

void EarlyStop::attach(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  action_ = std::move(action);
  if (requested() && action_) action_();
}

void EarlyStop::detach() {
  std::lock_guard lock(mutex_);
  action_ = nullptr;
}

std::future<json::Value> Client::submit(const SessionCommand& command, const Call& call) {
  // The future of an asynchronous task waits for it when dropped, so the
  // thread is never left running on its own.
  return std::async(std::launch::async, [this, command, call] { return request(command, call); });
}

namespace {

// How often a wait for a reply looks whether its threads are stopping; a
// reply that is in ends the wait at once.
constexpr std::chrono::milliseconds kStopLook{50};

Result<json::Value> outcome_of(std::future<json::Value>& outcome) {
  try {
    return outcome.get();
  } catch (const std::future_error&) {
    return unexpected(Error("the session worker disconnected"));
  } catch (const Error& e) {
    return unexpected(e);
  } catch (const std::exception& e) {
    return unexpected(Error(e.what()));
  }
}

}  // namespace

void Client::submit_then(const SessionCommand& command, const Call& call, std::weak_ptr<runtime::Threads> threads,
                         std::function<void(Result<json::Value>)> done) {
  hand_over(submit(command, call), threads, std::move(done));
}

void Client::hand_over(std::future<json::Value> reply, const std::weak_ptr<runtime::Threads>& threads,
                       std::function<void(Result<json::Value>)> done) {
  auto outcome = std::make_shared<std::future<json::Value>>(std::move(reply));
  auto set = threads.lock();
  if (!set) return;
  try {
    set->start("rudivedava-operation-wait", [outcome, done = std::move(done)](std::stop_token stop) {
      // A deferred reply is taken by get() below, which runs it here.
      while (outcome->wait_for(kStopLook) == std::future_status::timeout)
        if (stop.stop_requested()) return;
      done(outcome_of(*outcome));
    });
  } catch (const Error& e) {
    // Threads that are stopping take no answer.
    if (e.has(runtime::stopping_code)) return;
    done(unexpected(Error(std::string("Could not wait for the session's reply: ") + e.what())));
  } catch (const std::exception& e) {
    done(unexpected(Error(std::string("Could not wait for the session's reply: ") + e.what())));
  }
}

SessionSnapshot Client::snapshot(SnapshotRead, const std::optional<std::string>& camera) {
  Call how;
  how.camera = camera;
  return call(Status{}, how);
}

std::optional<SessionSnapshot> Client::snapshot_since(SnapshotRead read, std::uint64_t) { return snapshot(read); }

std::optional<std::string> Client::active_camera() { return snapshot(SnapshotRead::stored).active_camera; }

std::uint64_t Client::activity_revision() {
  return call(Activity{std::nullopt, 0}).revision;
}

Health Client::health() {
  Health h;
  try {
    activity_revision();
    h.ready = true;
  } catch (const std::exception&) {
    h.ready = false;
  }
  return h;
}

std::optional<LatestFrame> Client::latest_frame(std::string_view) {
  throw Error(Category::unsupported, "camera frames are only available in the session's own process");
}

std::uint64_t Client::frame_sequence(const std::vector<std::string>&) { return 0; }
std::optional<std::uint64_t> Client::wait_frame_sequence(const std::vector<std::string>&, std::uint64_t,
                                                         std::chrono::nanoseconds, std::stop_token) {
  return std::nullopt;
}

types::SharedFrame Client::captured_frame(const std::optional<std::string>&) {
  throw Error("remote captures require an output file");
}

types::SharedFrame Client::fresh_frame(std::string_view camera, std::chrono::milliseconds) {
  return latest_frame(camera).value_or(LatestFrame{}).frame;
}

std::shared_ptr<SessionAnalytics> Client::analytics() { return nullptr; }

std::unique_ptr<Watch> Client::watch(std::optional<std::string> camera, unsigned aspects) {
  return std::make_unique<PollingWatch>(*this, std::move(camera), aspects);
}

Watched compare_watched(const SessionSnapshot& before, SessionSnapshot changed, unsigned aspects) {
  Watched w;
  if ((aspects & job_changes) != 0) w.jobs = before.jobs != changed.jobs;
  if ((aspects & recording_changes) != 0) w.recording = recording_of(before) != recording_of(changed);
  if ((aspects & activity_changes) != 0) w.activity = before.activity_revision != changed.activity_revision;
  if ((aspects & snapshot_changes) != 0) w.snapshot = !(before == changed);
  w.state = std::move(changed);
  return w;
}

}  // namespace rudivedava::session
