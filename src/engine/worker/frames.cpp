// Frame waits on the engine thread: one frame before a deadline, the wait
// for automatic exposure to settle, and the grab built from both.

#include <algorithm>

#include "engine/worker/engine.hpp"

namespace rudivedava::engine {

namespace {

// Longest single wait asked of the camera in receive_frame; between such waits it looks for an
// interruption and lets the controller act.
constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr auto kMaxSettle = std::chrono::seconds(3);

void tick_controller(Engine& e, bool publish_always) {
  if (!e.controller || !e.camera) return;
  bool changed = e.controller->tick(*e.camera, Clock::now());
  if (changed || publish_always) publish_auto(e.handle, *e.controller);
}

}  // namespace

Received receive_frame(Engine& e, Clock::time_point deadline) {
  camera::Camera& camera = require_camera(e);
  for (;;) {
    if (interrupted(e.handle)) return Error("capture interrupted");
    tick_controller(e, false);
    auto now = Clock::now();
    if (now >= deadline) return FrameTimeout{};
    // Rounded up so that a remainder below a millisecond still waits: 0.4 ms becomes 1 ms, where
    // truncation would give 0. With 250 ms left, the waits are at most 100, 100 and about 50 ms.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    auto slice = std::min<std::chrono::milliseconds>(left, kSlice);
    std::optional<Error> failure;
    if (!camera.streaming()) {
      failure = Error("camera is not streaming");
    } else {
      try {
        types::FrameResult got = camera.backend().next_frame(slice);
        if (got) {
          // A frame that arrives at or past the deadline is dropped, unseen by the controller.
          if (Clock::now() >= deadline) return FrameTimeout{};
          auto frame = types::share(*std::move(got));
          if (e.controller) e.controller->observe(*frame, Clock::now());
          return frame;
        }
        if (got.error().kind == types::FrameMissKind::timed_out) {
          failure = std::move(got).error().error.context(frame_wait_code, "frame timeout");
        } else {
          failure = std::move(got).error().error;
        }
      } catch (const Error& err) {
        failure = err;
      } catch (const std::exception& err) {
        failure = Error(err.what());
      }
    }
    // A timed-out slice goes round again until the deadline; any other failure ends the wait at
    // once.
    if (!is_timeout(*failure)) return *std::move(failure);
    if (interrupted(e.handle)) return Error("capture interrupted");
  }
}

bool settle_auto(Engine& e, Clock::duration budget, bool force) {
  tick_controller(e, true);
  // Half the budget at most, so that time remains for the frame itself: 4 s allows 2 s of
  // settling, 10 s allows 3 s. Frames received meanwhile are published, and running out of time
  // returns false, not an error.
  auto wait = std::min<Clock::duration>(budget / 2, kMaxSettle);
  auto deadline = Clock::now() + std::max<Clock::duration>(wait, Clock::duration::zero());
  for (;;) {
    if (!e.controller || e.controller->not_metered() || e.controller->status().settled()) return true;
    Received got = receive_frame(e, deadline);
    if (auto* err = std::get_if<Error>(&got)) throw *err;
    if (std::holds_alternative<FrameTimeout>(got)) return false;
    publish_frame(e.handle, std::get<types::SharedFrame>(got), force);
  }
}

json::Value wait_frame(Engine& e, bool was_streaming, Clock::time_point deadline) {
  camera::Camera& camera = require_camera(e);
  bool settled = true;
  if (!was_streaming && e.controller) {
    // settle_auto does not request frames itself, so with a software trigger settling is passed
    // over and the reply says that auto_settled is false.
    if (!camera.software_trigger().empty()) {
      settled = false;
    } else {
      settled = settle_auto(e, std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()), true);
    }
  }
  // Settling can overrun its share of the time; no frame is requested once the deadline has
  // passed.
  if (Clock::now() >= deadline) throw frame_timeout();
  camera.request_frame();
  Received got = receive_frame(e, deadline);
  if (auto* err = std::get_if<Error>(&got)) throw *err;
  if (std::holds_alternative<FrameTimeout>(got)) throw frame_timeout();
  const auto& frame = std::get<types::SharedFrame>(got);
  json::Value out = json::Value::object();
  out["frame"] = frame_json(*frame);
  if (!settled) out["auto_settled"] = false;
  publish_frame(e.handle, frame, true);
  return out;
}

}  // namespace rudivedava::engine
