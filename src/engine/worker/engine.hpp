#pragma once
// The engine thread of a camera worker: its private state, the cycle of
// its loop, the executor of single operations, automatic control, camera
// connection and the stream. Everything here runs on the engine thread;
// only the handle's members are shared.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "engine/capture.hpp"
#include "engine/history/replay.hpp"
#include "engine/metadata.hpp"
#include "engine/worker/handle.hpp"
#include "engine/worker/host.hpp"
#include "engine/worker/parts.hpp"
#include "genicam/feature_info.hpp"
#include "json/json.hpp"
#include "replies/setup.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::engine {

// The private state of the engine loop.
struct Engine {
  Engine(WorkerHandle h, std::shared_ptr<WorkerHost> w, Parts& p)
      : handle(std::move(h)), host(std::move(w)), parts(p) {}

  WorkerHandle handle;
  // The handles as captures, the saver, jobs and forwarding use them.
  std::shared_ptr<WorkerHost> host;
  Parts& parts;
  std::optional<camera::Camera> camera;
  std::optional<auto_::AutoController> controller;
  // The stream runs only because scheduled captures started it.
  bool stream_started_for_jobs = false;
  std::uint32_t transport_errors_in_row = 0;
  bool stream_lost = false;
  // The connect's time-out, for opening the camera again.
  std::uint64_t connect_timeout_ms = 0;
  // Control was taken again since the last frame: a camera that forgets it
  // again at once is not opened a second time.
  bool took_control_again = false;
  // The frame-rate window.
  Clock::time_point window_start = Clock::now();
  std::uint64_t window_frames = 0;
  // The operation whose failure was last logged as an error, by its word,
  // and that error's text: a later success of the same operation clears
  // `last_error` while it still holds that text.
  std::optional<std::pair<std::string, std::string>> failed_operation;
};

// Runs the engine until it is interrupted, then shuts it down in order.
void worker_loop(WorkerHandle handle, Parts& parts);

// One checked operation handed to its handler; throws its error.
json::Value handle_operation(Engine& e, const session::CheckedCommand& op);
// The plain work of an operation the camera journal records (RecordedOps,
// history.hpp), without its recording; throws its error.
json::Value execute(Engine& e, const session::CheckedCommand& op);
// set_many; `before_set` runs for each pair after its checks, before its write.
json::Value set_many(Engine& e, const session::SetMany& op, const std::function<void(std::string_view)>& before_set);

// "no camera connected; select --camera or use connect in a session"
camera::Camera& require_camera(Engine& e);
Error no_camera();

// Brings the snapshot's camera identity, streaming flag, statistics and,
// when asked, features up to date.
void refresh_camera(const WorkerHandle& h, camera::Camera* camera, history::Features features);
// Re-checks the features the snapshot marks as not writable.
void refresh_writable(const WorkerHandle& h, camera::Camera* camera);

json::Value bytes_json(const std::vector<std::uint8_t>& bytes);

// ---- automatic control ----
// Enters automatic control, or changes its balance; its status then.
auto_::AutoStatus enter_auto(Engine& e, std::optional<double> balance);
// The `auto` operation: {"auto": that status}.
json::Value run_auto(Engine& e, std::optional<double> balance);
json::Value run_manual(Engine& e, auto_::Release values);
// Leaves automatic mode for another operation; logs and throws a failed release.
void leave_auto(Engine& e, auto_::Release values);
void publish_auto(const WorkerHandle& h, const auto_::AutoController& controller);

// ---- connection ----
json::Value discover(Engine& e, const session::Discover& op);
json::Value connect(Engine& e, const session::Connect& op);
json::Value disconnect(Engine& e);
// A camera that has forgotten this connection (one that restarted) is
// opened again in place, as a disconnect and a connect would, its stream
// started again when `restream`; the old connection goes only once the new
// one works. Logs what it did; false, with the failure logged, when the
// camera could not be opened again.
bool take_control_again(Engine& e, const Error& why, bool restream);

// ---- the stream ----
json::Value start_stream(Engine& e);
json::Value stop_stream(Engine& e);
// Starts the stream again after a rollback.
void restart_stream(Engine& e);
// After a setup restore that stopped the stream: starts it again and sets
// the result's "restarted_stream"; the result unchanged otherwise.
replies::SetupReply finish_setup_restore(Engine& e, bool stream_was_stopped, replies::SetupReply result);
// Step 11 of the cycle: pull one frame and handle what came.
void pull_frame(Engine& e);
// Clears a `last_error` that reports a lost stream.
void clear_stream_lost(const WorkerHandle& h);

}  // namespace rudivedava::engine
