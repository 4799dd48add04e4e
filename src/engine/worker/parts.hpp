#pragma once
// The seam between the engine loop and the units that capture, schedule
// and forward. The loop and the executor own the camera, automatic control
// and the stream; an implementation of `Parts` owns the capture jobs, the
// saver and the forwarder, answers the operations that belong to them and
// takes its turn at fixed points of every cycle. The base class is what a
// build without those units does: their operations fail as not available,
// and every hook does nothing.
//
// Every member runs on the engine thread only.

#include <optional>
#include <string_view>

#include "engine/worker/state.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/handlers.hpp"
#include "types/types.hpp"

namespace rudivedava::engine {

struct Engine;

// "{op} is not available in this build yet", category unsupported.
Error not_available(std::string_view what);

// The operations that belong to the capture units.
using CaptureOps = session::OpSet<session::Capture, session::Schedule, session::Jobs, session::CancelJob,
                                  session::Forward, session::StopForward, session::StopForwardIf>;

class Parts {
 public:
  virtual ~Parts() = default;

  // ---- operations: one of CaptureOps, validated already ----
  virtual json::Value run(Engine& engine, const session::CheckedCommand& op);
  // Fits a GigE camera's bandwidth; the stream is stopped already.
  virtual types::NetworkTuning fit_network_budget(Engine& engine, std::uint64_t bytes_per_second);

  // ---- questions of the loop and the executor ----
  // A forwarder runs (forwarding or recording).
  virtual bool forwarding() const { return false; }
  // The frame rate the running forwarder was started with.
  virtual std::optional<double> forwarding_fps() const { return std::nullopt; }
  // Some job is "pending" or "running".
  virtual bool jobs_active() const { return false; }
  // Some active job has a triggered shot still waiting for its frame.
  virtual bool shot_triggered() const { return false; }
  // The earliest time the loop must wake for a job or for the end of a
  // timed forwarding; none when nothing is due.
  virtual std::optional<Clock::time_point> next_wake(Engine&) { return std::nullopt; }

  // ---- steps of every cycle ----
  // After receiving: collect save results, take due shots (starting and
  // stopping the stream for jobs), end a timed forwarding.
  virtual void after_receive(Engine&) {}
  // Forwarding statistics into the snapshot.
  virtual void forwarding_statistics(Engine&) {}
  // A streamed frame after it was published: its job targets, the
  // forwarder and the saver.
  virtual void frame(Engine&, const types::SharedFrame&) {}
  // A transport error while a scanner streams: the triggered shots fail.
  virtual void scanner_failed(Engine&, const Error&) {}
  // An operation was answered, or a lost stream resumed: cached capture
  // settings are read again.
  virtual void drop_settings_cache() {}

  // ---- winding down ----
  // Every active job becomes "cancelled" and the jobs are published.
  virtual void cancel_jobs(Engine&) {}
  // Stops forwarding and recording; throws its failure.
  virtual void stop_forwarding(Engine&) {}
  // Before a disconnect: every queued save finishes and is attributed.
  virtual void before_disconnect(Engine&) {}
  // At the end of the engine thread, before the forwarder stops.
  virtual void shutdown(Engine&) {}
};

}  // namespace rudivedava::engine
