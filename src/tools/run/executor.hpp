#pragma once
// Running checked steps. One Executor serves one run of a call list, plan
// or assistant task: it sends each step's session operations through the
// tool host in order and carries what earlier steps learned into later
// ones (the camera a selector connected to, this run's camera-change
// tokens and recordings, the dataset an earlier step opened). Camera
// operations report the values they write before and after, and a
// recording or stream is watched for 3 s until the session shows it really
// started. A stream password is asked of the SecretSource only when its
// step runs, merged into the stream address, and scrubbed from everything
// that comes back. What the plan checked is sent as checked; only what a
// run makes or fills in is checked here, once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/snapshot.hpp"
#include "tools/call.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/exec/op.hpp"
#include "tools/exec/plan.hpp"
#include "tools/exec/secret_source.hpp"

namespace rudivedava::tools::exec {

// Set by another thread (an interrupt handler) to stop a run between
// operations; never interrupts an operation already sent.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

// The clocks of the start confirmation; tests give their own.
struct ExecClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::int64_t()> wall_ms;  // Unix milliseconds
  std::function<void(std::chrono::nanoseconds)> sleep;
  static ExecClock system();
};

// What a finished step gives.
struct StepResult {
  std::string summary;               // the call's summary, in output form
  std::vector<json::Value> results;  // one per operation, in order, redacted
  std::vector<json::Value> watch;    // the results holding "job" or "until_ms"

  // {"results","summary","watch"}
  json::Value to_json() const;
};

class Executor {
 public:
  // `sources` gives the camera families operations are checked against and
  // what an observation step gathers; it outlives the executor.
  Executor(context::SharedHost host, std::shared_ptr<SecretSource> passwords, context::Sources& sources,
           ExecClock clock = ExecClock::system());

  // The camera id to address: a connection this run made for the target's
  // text, else a camera connected at check time; otherwise "Connect {} before
  // running this camera command.".
  std::string camera_for(const CameraTarget& target) const;

  // Sends one planned camera operation as its check passed it (throwing
  // the check's refusal; it is not checked again), then: "before"/"after"
  // values of the tracked features (and of what a set_many writes), the
  // change token recorded, a forward's id recorded and its start confirmed.
  // Gives the reply in output form; throws the first failure.
  json::Value run_camera_command(const CameraTarget& target, const PlannedCommand& command,
                                 std::vector<std::string> tracked);

  // Runs one checked step's operations in order, checking `stop` before
  // each. Throws the first failure; what earlier operations recorded in
  // this executor stays.
  StepResult run_step(const Checked& checked, const StopFlag& stop);

  // (camera id, token) of the camera changes this run made, oldest first.
  std::vector<std::pair<std::string, std::string>> changes;
  // The current step's redacted replies of camera and dataset operations
  // ({"forwarding_id"} for a forward): after a failed step, what already
  // took effect.
  std::vector<json::Value> effects;
  // The dataset slot the last dataset reply acknowledged.
  std::optional<std::string> dataset;
  // A selector or camera name a step used → the id its connection gave.
  std::map<std::string, std::string> aliases;
  // Camera id → forwarding id of the recordings and streams this run
  // started and has not stopped.
  std::map<std::string, std::string> forwarding;

 private:
  // run_camera_command for an operation checked already.
  json::Value run_checked(const CameraTarget& target, const session::CheckedCommand& checked,
                          std::vector<std::string> tracked);
  // An operation this run makes or fills in (an earlier step's recording,
  // change token or dataset, a stream password), checked once, here.
  session::CheckedCommand check_filled(session::SessionCommand command) const;
  json::Value run_stream(const Checked& checked, const Op::StreamCommand& op);
  json::Value run_connect(const Checked& checked, const Op::Connect& op);
  json::Value run_restartable(const Op::Restartable& op, const StopFlag& stop);
  json::Value run_create_destination(const Op::CreateDestination& op);
  json::Value run_observe(const Checked& checked, const Op::Observe& op, const StopFlag& stop);
  json::Value run_command(const Checked& checked, const Op::Command& op);
  void confirm_start(const std::string& camera, const session::SessionCommand& command, const replies::ForwardReply& reply,
                     const session::SessionSnapshot& before, std::chrono::steady_clock::time_point t0);

  context::SharedHost host_;
  std::shared_ptr<SecretSource> passwords_;
  context::Sources* sources_;
  ExecClock clock_;
};

// {"name","value"} of each tracked feature the camera's snapshot lists, in
// the camera's order; empty when the snapshot lacks the camera.
json::Value feature_values(const session::SessionSnapshot& snapshot, std::string_view camera,
                           const std::vector<std::string>& tracked);

// ---- stream passwords --------------------------------------------------------------

// The stream address with the percent-encoded password merged in: an SRT
// "passphrase" query value, an RTMP key after a final "/", else the user
// information's password. Throws a usage error for an incomplete address,
// one without a host, one that already holds a password, or a scheme other
// than rtsp, rtsps, rtmp, rtmps and srt.
std::string merge_stream_password(std::string_view url, std::string_view password);

// Every occurrence of the password, then of its percent-encoded form,
// replaced by "<redacted>"; the text unchanged for an empty password.
std::string redact_password(std::string_view text, std::string_view password);
// The same for every text of a value (keys are left alone).
void redact_password_in_value(json::Value& value, std::string_view password);

// ---- shared by the runs and the workbench's plan cards ------------------------------

// Whether two resolved destinations are the same for an approved plan:
// name, kind, location, host, the flags and the saved record's digest.
bool same_destination(const std::optional<context::DestinationInfo>& a,
                      const std::optional<context::DestinationInfo>& b);

}  // namespace rudivedava::tools::exec

namespace rudivedava::tools::data {

// Records the dataset a reply acknowledges: its "slot_id", else its
// "dataset"."slot_id"; otherwise the slot keeps its value.
void acknowledge(const json::Value& reply, std::optional<std::string>& slot);

}  // namespace rudivedava::tools::data
