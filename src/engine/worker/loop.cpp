// The engine loop: between operations it pulls frames, ticks automatic
// control and the other units' steps, and keeps the snapshot current.

#include <algorithm>

#include "camera/failures.hpp"
#include "engine/forwarding.hpp"
#include "engine/worker/history.hpp"
#include "engine/worker/engine.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::engine {

namespace {

constexpr auto kIdleWait = std::chrono::seconds(1);
constexpr auto kHeldFrameWait = std::chrono::milliseconds(100);
constexpr auto kFpsWindow = std::chrono::seconds(1);

// The ring lock is released on return, before receive starts to wait, so the wait itself never
// holds it.
bool ring_holds_frame(const WorkerHandle& h) {
  std::lock_guard lock(h->ring_lock);
  return h->ring && h->ring->holds_frame();
}

bool scanner(const Engine& e) { return e.camera && e.camera->capabilities().triggered_shots; }

// Frames are expected: the loop polls the queue and waits in next_frame.
bool frames_expected(const Engine& e) {
  // A scanner that streams with no triggered shot counts as idle, so the loop sleeps on the queue
  // instead of asking for frames.
  return e.camera && e.camera->streaming() && (!scanner(e) || e.parts.shot_triggered());
}

// With frames expected the queue is only polled, because pull_frame does the waiting. Otherwise
// the wait lasts up to 1 s, or 100 ms while the ring holds a frame, so that ring_flush soon tries
// that frame again.
std::optional<Request> receive(Engine& e) {
  if (frames_expected(e)) return e.handle->commands.try_receive();
  auto now = Clock::now();
  auto deadline = now + (ring_holds_frame(e.handle) ? Clock::duration(kHeldFrameWait) : Clock::duration(kIdleWait));
  // A wake time already past is raised to now. One due in 300 ms cuts an idle wait of 1 s to 300
  // ms; one due in 5 s changes nothing.
  if (auto wake = e.parts.next_wake(e)) deadline = std::min(deadline, std::max(*wake, now));
  return e.handle->commands.receive_until(deadline);
}

// Failures refused here still reach the requester, but leave no log line and no failed_operation
// to clear later.
bool logs_failure(const session::SessionCommand& op, const Error& error) {
  if (op.is<session::Grab>()) return false;
  return !error.has(forward_changed_code) && !error.has(camera::absent_feature_code);
}

// Turns each standard exception into a failed Outcome, so an operation that throws is answered and
// the loop goes on.
void answer(Engine& e, Request& request) {
  const session::CheckedCommand& op = *request.op;
  Outcome outcome = [&]() -> Outcome {
    try {
      return handle_operation(e, op);
    } catch (const Error& err) {
      return unexpected(err);
    } catch (const std::exception& err) {
      return unexpected(Error(err.what()));
    }
  }();
  const std::string_view word = op->row().traits.word;
  if (!outcome && logs_failure(op.command(), outcome.error())) {
    push_log(e.handle, "error", outcome.error().text());
    e.failed_operation.emplace(word, outcome.error().text());
  } else if (outcome && e.failed_operation && e.failed_operation->first == word) {
    // The same kind of operation went through: its earlier refusal is no
    // longer the camera's problem (the log keeps it).
    clear_error(e.handle, e.failed_operation->second);
    e.failed_operation.reset();
  }
  // The outcome is moved away here, so every use of it has to come before this line. A request
  // without a reply has still been carried out.
  if (request.reply) request.reply->set_value(std::move(outcome));
  e.parts.drop_settings_cache();
  // The operation may have blocked the loop for long. Measuring from here keeps its duration out
  // of the frame rate, and earlier transport errors no longer count towards the limit.
  e.window_start = Clock::now();
  e.window_frames = 0;
  e.transport_errors_in_row = 0;
}

void ring_flush(Engine& e) {
  std::optional<FrameRing::Outcome> outcome;
  std::optional<Error> failure;
  std::uint64_t bytes = 0, slot = 0;
  {
    std::lock_guard lock(e.handle->ring_lock);
    auto& ring = e.handle->ring;
    if (!ring || !ring->holds_frame()) return;
    // Both sizes are read before the flush, so they describe the frame that was held going in.
    bytes = ring->held_bytes();
    slot = ring->slot_capacity();
    try {
      outcome = ring->flush();
    } catch (const Error& err) {
      failure = err;
    } catch (const std::exception& err) {
      failure = Error(err.what());
    }
  }
  // Reported after the block above has released ring_lock, with the outcome or the failure,
  // whichever the flush gave.
  report_ring(e.handle, outcome, failure, bytes, slot);
}

void stream_statistics(Engine& e) {
  std::optional<types::TransportStats> stats;
  bool streaming = false;
  if (e.camera) {
    stats = e.camera->backend().stats();
    streaming = e.camera->streaming();
  }
  {
    std::shared_lock lock(e.handle->snapshot_lock);
    const auto& c = e.handle->snapshot;
    // The comparison needs only the shared lock, so a cycle without a change does not shut out the
    // snapshot's readers.
    if (stats == c.transport && c.streaming == streaming) return;
  }
  std::unique_lock lock(e.handle->snapshot_lock);
  e.handle->snapshot.transport = std::move(stats);
  e.handle->snapshot.streaming = streaming;
}

void frame_rate(Engine& e) {
  auto now = Clock::now();
  auto elapsed = now - e.window_start;
  // A window is closed by the first cycle at or past 1 s and divided by its real length: 45 frames
  // in 1.5 s give 30.
  if (elapsed < kFpsWindow) return;
  double seconds = std::chrono::duration<double>(elapsed).count();
  e.handle->counters.set_fps(static_cast<double>(e.window_frames) / seconds);
  e.window_start = now;
  e.window_frames = 0;
}

// Failures of the guarded steps are contained, so the camera is still dropped after a forwarder
// that would not stop. Automatic control is left while e.camera still exists, because the camera
// is stopped and reset last.
void shut_down(Engine& e) {
  e.parts.shutdown(e);
  try {
    e.parts.stop_forwarding(e);
  } catch (const std::exception&) {
  }
  try {
    leave_auto(e, auto_::Release::revert);
  } catch (const std::exception&) {
  }
  if (e.camera) {
    try {
      e.camera->stop();
    } catch (const std::exception& err) {
      push_log(e.handle, "warn", "Acquisition cleanup: " + error_text(err));
    }
    e.camera.reset();
  }
}

// One cycle; false when the engine is to end.
bool cycle(Engine& e) {
  if (interrupted(e.handle)) return false;
  // The wait can end without a request, and a request may carry no operation; the steps below run
  // in either case.
  if (auto request = receive(e); request && request->op) answer(e, *request);
  e.parts.after_receive(e);
  if (e.controller && e.camera && e.controller->tick(*e.camera, Clock::now())) publish_auto(e.handle, *e.controller);
  ring_flush(e);
  stream_statistics(e);
  e.parts.forwarding_statistics(e);
  pull_frame(e);
  frame_rate(e);
  return true;
}

}  // namespace

Error no_camera() { return Error("no camera connected; select --camera or use connect in a session"); }

camera::Camera& require_camera(Engine& e) {
  if (!e.camera) throw no_camera();
  return *e.camera;
}

void worker_loop(WorkerHandle handle, Parts& parts) {
  // The host gets its own copy of the handle before the next line moves the original into the
  // engine.
  auto host = std::make_shared<WorkerHost>(handle);
  Engine e(std::move(handle), std::move(host), parts);
  while (cycle(e)) {
  }
  shut_down(e);
  // Closed only after the wind-down, once the camera is gone.
  e.handle->commands.close();
}

}  // namespace rudivedava::engine
