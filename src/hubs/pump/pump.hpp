#pragma once
// The frame pump of one hub camera: a thread that owns the camera's
// connection to its hub, reads frames into the state it shares with the
// camera's back end, closes the connection while nobody needs it and
// reconnects after failures with a bounded, jittered back-off (or the
// server's Retry-After), and stops for good on a failure that needs the
// user, marking the saved hub rejected when it refused its secret.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "hubs/pump/failure.hpp"
#include "hubs/pump/source.hpp"
#include "hubs/registry/hub.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::hubs::pump {

using Clock = std::chrono::steady_clock;

inline constexpr auto kLinger = std::chrono::seconds(10);

struct Latest {
  Clock::time_point received;
  std::uint64_t sequence = 0;
  types::Frame frame;
};

// One hub camera's state, shared by the pump thread and the back end;
// `mutex` guards every field but `wake`, and `changed` is signalled with
// every change the other side waits for.
struct Shared {
  std::shared_ptr<Wake> wake;
  std::mutex mutex;
  std::condition_variable changed;

  std::optional<std::uint64_t> request;  // deliver a frame newer than this
  std::string status;
  std::optional<std::pair<Category, std::string>> stop_error;
  std::optional<Latest> latest;
  std::optional<Clock::time_point> linger_until;
  std::uint64_t frames = 0;
  std::shared_ptr<http::CancelState> cancel;
  std::uint64_t dropped_other_size = 0;
  std::uint64_t skipped = 0;
  const char* skip_reason = nullptr;
  std::uint64_t reconnects = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  bool acquiring = false;
  bool stop_requested = false;
  bool stopped = false;
};

std::string_view mode_word(std::uint8_t mode);  // "mjpeg", "snapshot", "rtsp"

// The pump thread's own state.
struct Pump {
  std::string hub;
  std::filesystem::path state_dir;
  registry::Fingerprint digest{};
  std::shared_ptr<const SourceFactory> source;
  std::unique_ptr<FrameSession> session;
  std::unique_ptr<Signals> signals;
  Clock::time_point retry_at{};
  std::uint32_t attempts = 0;
  std::optional<Clock::time_point> connected_at;
  Clock::time_point started_at;
  std::shared_ptr<Shared> shared;

  // The clock, the jitter and the rejection mark; tests replace them.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<std::uint8_t()> random_byte;  // none: the system's entropy
  std::function<void(std::uint16_t status)> mark_rejected;  // none: the saved-hub store
};

// The pump thread's body; returns when the back end is dropped (or `stop`
// asks) or a permanent failure stops it.
void run(Pump& pump, std::stop_token stop = {});
// Records a failure; false when the pump is to end.
bool report_failure(Pump& pump, const Failure& failure);

// The first frame from one source within `wait`, or the failure; a frame
// later than the deadline is dropped with its session.
struct First {
  std::unique_ptr<FrameSession> session;
  types::Frame frame;
};
Result<First, Failure> first(const SourceFactory& source, Signals& signals, std::chrono::milliseconds wait,
                             std::string_view address);

// Starts the pump of a camera whose first frame came from `pump.source`
// with `pump.signals`: the shared state holds it as frame 1 with its
// session lingering for `linger`, and the pump runs on `threads`. The
// pump's naming fields and hooks are the caller's. Returns the state to
// hand to the camera's back end.
std::shared_ptr<Shared> start(runtime::Threads& threads, std::shared_ptr<Pump> pump, First first,
                              Clock::duration linger = kLinger);

}  // namespace rudivedava::hubs::pump
