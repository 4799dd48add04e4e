// Starting and stopping the stream on request, and pulling frames in every
// cycle with what each kind of failure means: a quiet timeout, a counted
// transport error, a lost stream that may come back, the end of a file.

#include <thread>

#include "camera/failures.hpp"
#include "engine/worker/engine.hpp"

namespace rudivedava::engine {

namespace {

// While streaming the loop only polls its queue, so this wait also bounds how quickly a new
// request is noticed.
constexpr auto kFrameWait = std::chrono::milliseconds(100);
constexpr auto kSpinGuard = std::chrono::milliseconds(10);
constexpr std::uint32_t kMaxTransportErrors = 10;

constexpr std::string_view kScannerHistory =
    "Scanner acquisition may move or consume a document; it cannot be undone or replayed safely.";
constexpr std::string_view kBusyStopHistory =
    "Stopping also closes forwarding or cancels capture jobs; those effects cannot be undone.";

bool is_scanner(const camera::Camera& camera) { return camera.capabilities().triggered_shots; }

// Swallows the failure so that the caller can still log its reason and refresh the snapshot.
void stop_quietly(camera::Camera& camera) {
  try {
    camera.stop();
  } catch (const std::exception&) {
  }
}

void on_frame(Engine& e, types::Frame&& received) {
  // Runs only for the first frame after a loss, since the flag is cleared below.
  if (e.stream_lost) {
    push_log(e.handle, "info", "Stream resumed");
    clear_stream_lost(e.handle);
    e.parts.drop_settings_cache();
  }
  auto frame = types::share(std::move(received));
  if (e.controller) e.controller->observe(*frame, Clock::now());
  publish_frame(e.handle, frame, types::Publish::when_due);
  e.parts.frame(e, frame);
  ++e.window_frames;
  e.stream_lost = false;
  e.transport_errors_in_row = 0;
  e.took_control_again = false;
}

// The camera forgot this connection while streaming (it restarted): it is
// opened again and streams on, once; one that forgets it again at once, or
// cannot be opened, stops.
void on_lost_control(Engine& e, const Error& error) {
  // took_control_again bars a second attempt until on_frame receives a frame and clears it.
  if (!e.took_control_again && take_control_again(e, error, true)) return;
  camera::Camera& camera = *e.camera;
  stop_quietly(camera);
  push_log(e.handle, "error", "Acquisition stopped: " + error.text());
  e.stream_lost = false;
  refresh_camera(e.handle, &camera, history::Features::kept);
}

// A lost stream is not stopped here: pull_frame keeps asking, and the next frame lets on_frame
// report the return. A finished, ended or abandoned one stops the camera, and the snapshot is
// refreshed to show it.
void on_miss(Engine& e, camera::Camera& camera, types::FrameMiss&& miss) {
  switch (miss.kind) {
    case types::FrameMissKind::timed_out:
      break;
    case types::FrameMissKind::lost:
      push_log(e.handle, "error", "Stream lost; " + miss.error.text());
      e.stream_lost = true;
      break;
    case types::FrameMissKind::finished:
      stop_quietly(camera);
      push_log(e.handle, "info", "Video file finished");
      e.stream_lost = false;
      refresh_camera(e.handle, &camera, history::Features::kept);
      break;
    case types::FrameMissKind::ended:
    case types::FrameMissKind::abandoned:
      stop_quietly(camera);
      push_log(e.handle, "error", "Acquisition stopped: " + miss.error.text());
      e.stream_lost = false;
      refresh_camera(e.handle, &camera, history::Features::kept);
      break;
  }
}

// Each error counts as dropped, but only the first in a row is logged. The second to ninth pass
// silently and the tenth stops the camera; a received frame or an answered operation starts the
// row again.
void on_transport_error(Engine& e, camera::Camera& camera, const Error& error) {
  e.handle->counters.dropped.fetch_add(1, std::memory_order_relaxed);
  // A scanner gets no such tolerance: one error fails its triggered shots and stops the stream.
  if (is_scanner(camera)) {
    e.parts.scanner_failed(e, error);
    stop_quietly(camera);
    e.stream_started_for_jobs = false;
    refresh_camera(e.handle, &camera, history::Features::reread);
    return;
  }
  if (e.transport_errors_in_row == 0) {
    push_log(e.handle, "warn", error.text());
    e.transport_errors_in_row = 1;
    return;
  }
  if (++e.transport_errors_in_row == kMaxTransportErrors) {
    stop_quietly(camera);
    push_log(e.handle, "error", "Acquisition stopped after repeated transport errors");
    refresh_camera(e.handle, &camera, history::Features::kept);
  }
}

}  // namespace

void clear_stream_lost(const WorkerHandle& h) {
  std::unique_lock lock(h->snapshot_lock);
  auto& last = h->snapshot.last_error;
  // Only a loss message is removed; another error that has replaced it stays.
  if (last && last->size() > 10 && last->starts_with("Stream lost")) last.reset();
}

json::Value start_stream(Engine& e) {
  e.stream_started_for_jobs = false;
  require_camera(e);
  // A camera that forgot this connection is taken again once, as a
  // reconnect would, and then started.
  bool taken_again = false;
  try {
    e.camera->start();
  } catch (const Error& err) {
    // Only the reopen code earns a second attempt. If control cannot be taken again, the first
    // error is thrown on; if the second start fails, its own error is.
    if (!err.has(camera::reopen_code) || !take_control_again(e, err, false)) throw;
    e.camera->start();
    taken_again = true;
  }
  camera::Camera& camera = *e.camera;
  refresh_camera(e.handle, &camera, history::Features::kept);
  push_log(e.handle, "info", "Acquisition started");
  json::Value out = json::Value::object();
  out["streaming"] = true;
  if (taken_again) out["control_taken_again"] = true;
  if (is_scanner(camera)) out["history_unavailable"] = kScannerHistory;
  return out;
}

json::Value stop_stream(Engine& e) {
  // Asked before jobs are cancelled and forwarding stops, because afterwards both would be
  // expected to answer no.
  bool busy = e.parts.forwarding() || e.parts.jobs_active();
  e.stream_started_for_jobs = false;
  e.parts.cancel_jobs(e);
  std::optional<Error> forward_error;
  try {
    e.parts.stop_forwarding(e);
  } catch (const Error& err) {
    // Held back so that a forwarder that fails to stop does not leave the camera streaming.
    forward_error = err;
  }
  camera::Camera& camera = require_camera(e);
  std::optional<Error> stop_error;
  try {
    camera.stop();
  } catch (const Error& err) {
    stop_error = err;
  }
  // Refreshed before either error is thrown, so the snapshot follows the camera even when stopping
  // failed. If both steps failed, the forwarding error is the one reported.
  refresh_camera(e.handle, &camera, history::Features::kept);
  refresh_writable(e.handle, &camera);
  if (forward_error) throw *forward_error;
  if (stop_error) throw *stop_error;
  push_log(e.handle, "info", "Acquisition stopped");
  json::Value out = json::Value::object();
  out["streaming"] = false;
  // For a scanner the document note takes precedence, even if jobs or forwarding were ended too.
  if (is_scanner(camera)) {
    out["history_unavailable"] = kScannerHistory;
  } else if (busy) {
    out["history_unavailable"] = kBusyStopHistory;
  }
  return out;
}

void restart_stream(Engine& e) { require_camera(e).start(); }

replies::SetupReply finish_setup_restore(Engine& e, bool stream_was_stopped, replies::SetupReply result) {
  // Only a stream that the restore itself had stopped is started again; otherwise the result goes
  // back unchanged.
  if (!stream_was_stopped) return result;
  camera::Camera& camera = require_camera(e);
  camera.start();
  refresh_camera(e.handle, &camera, history::Features::kept);
  result.restarted_stream = true;
  return result;
}

void pull_frame(Engine& e) {
  bool pulls = e.camera && e.camera->streaming() && (!is_scanner(*e.camera) || e.parts.shot_triggered());
  if (!pulls) {
    // With no more frames to come, on_frame cannot clear the loss, so the flag and its message are
    // removed here.
    if (e.stream_lost) {
      e.stream_lost = false;
      clear_stream_lost(e.handle);
    }
    return;
  }
  camera::Camera& camera = *e.camera;
  auto began = Clock::now();
  std::optional<Error> failure;
  try {
    // Trouble arrives in two ways: as a returned miss, handled by kind, or as an exception, kept
    // and sorted below. A timed-out miss goes on to the spin guard.
    types::FrameResult got = camera.backend().next_frame(kFrameWait);
    if (got) return on_frame(e, *std::move(got));
    if (got.error().kind != types::FrameMissKind::timed_out) return on_miss(e, camera, std::move(got).error());
  } catch (const Error& err) {
    failure = err;
  } catch (const std::exception& err) {
    failure = Error(err.what());
  }
  // Tested before the transport errors, so a forgotten connection is reopened and not counted as
  // dropped. A scanner is left out and has its triggered shots failed instead.
  if (failure && failure->has(camera::reopen_code) && !is_scanner(camera)) return on_lost_control(e, *failure);
  if (failure && !is_timeout(*failure)) return on_transport_error(e, camera, *failure);
  // A backend that fails at once must not spin the loop.
  if (Clock::now() - began < kSpinGuard) std::this_thread::sleep_for(kSpinGuard);
}

}  // namespace rudivedava::engine
