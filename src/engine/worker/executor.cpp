// The executor: every session operation for the worker's camera ends
// here, either in the unit that carries it out or in a refusal, so that
// operations of the session coordinator never act inside a worker.

#include <fmt/format.h>

#include "auto/features.hpp"
#include "camera/failures.hpp"
#include "engine/worker/engine.hpp"
#include "engine/worker/history.hpp"
#include "session_protocol/handlers.hpp"
#include "json/codecs.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::engine {

namespace {

constexpr std::uint64_t kMaxMemory = 65536;

void check_timeout(std::uint64_t ms) {
  if (ms < 1 || ms > 60000) throw Error("timeout must be 1..60000 milliseconds");
}

// Applies to the length of a read and to the data size of a write, so an empty write is refused
// just as a zero-length read is.
void check_memory_length(std::uint64_t length) {
  if (length < 1 || length > kMaxMemory) throw Error("memory length must be 1..65536");
}

// Asks the controller to read the camera again at its next step.
void refresh_controller(Engine& e) {
  if (!e.controller) return;
  e.controller->replan = true;
  e.controller->retake = true;
}

bool managed(const auto_::AutoController& c, std::string_view feature) {
  return std::find(c.managed.begin(), c.managed.end(), feature) != c.managed.end();
}

// set and set_many call this ahead of before_write, so a refused feature or value throws before it
// can end automatic mode. TLParamsLocked is turned down by name, without asking the camera.
void check_settable(camera::Camera& camera, std::string_view feature, std::string_view value) {
  if (feature == "TLParamsLocked") throw Error("TLParamsLocked follows the stream; start and stop set it");
  camera.validate_set(feature, value);
}

// A write of a feature the controller manages hands control back to the
// user; any other write makes the controller read the camera again.
void before_write(Engine& e, std::string_view feature) {
  if (!e.controller) return;
  if (managed(*e.controller, feature)) {
    // The release comes before the caller's write, so the controller no longer steers the feature
    // when the new value arrives. A failed release throws, and the write then does not happen.
    leave_auto(e, auto_::Release::keep_values);
    push_log(e.handle, "info", fmt::format("Switched to manual mode because {} was set", feature));
  } else {
    refresh_controller(e);
  }
}

session::FeatureReading get(Engine& e, const session::Get& op) {
  camera::Camera& camera = require_camera(e);
  camera::require_feature(camera, op.feature);
  return {op.feature, camera.nodes().value(camera.backend(), op.feature)};
}

// The order matters: check, release or re-read of the controller, write, read back. The reply
// carries the value the camera reports after the write, which can differ from the text requested;
// the log line holds the requested text.
session::SetReply set(Engine& e, const session::Set& op) {
  camera::Camera& camera = require_camera(e);
  check_settable(camera, op.feature, op.value);
  bool had_auto = e.controller.has_value();
  before_write(e, op.feature);
  camera.set(op.feature, op.value);
  session::SetReply out;
  out.name = op.feature;
  out.value = camera.nodes().value(camera.backend(), op.feature);
  out.left_auto = had_auto && !e.controller;
  refresh_camera(e.handle, &camera, history::Features::reread);
  push_log(e.handle, "info", fmt::format("Set {} = {}", op.feature, op.value));
  return out;
}

json::Value execute_command(Engine& e, const session::Execute& op) {
  if (e.controller) {
    // Loading a user set replaces the camera's settings as a whole, which can include those the
    // controller manages, so automatic mode ends before the command runs. Other commands just make
    // the controller read the camera again.
    if (op.feature == "UserSetDefault" || op.feature == "UserSetLoad") {
      leave_auto(e, auto_::Release::keep_values);
      push_log(e.handle, "info", fmt::format("Switched to manual mode because {} was executed", op.feature));
    } else {
      refresh_controller(e);
    }
  }
  camera::Camera& camera = require_camera(e);
  camera::require_feature(camera, op.feature);
  camera.execute(op.feature);
  refresh_camera(e.handle, &camera, history::Features::reread);
  json::Value out = json::Value::object();
  out["executed"] = op.feature;
  out["history_unavailable"] = "Camera commands may have irreversible effects and cannot be replayed safely.";
  return out;
}

session::FeaturesReply features(Engine& e) {
  // Works without a camera too: refresh_camera then stores an empty list, and that is the reply.
  // If the camera fails to list its features, the reply is the list the snapshot already held.
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, history::Features::reread);
  return {*read_shared(e.handle).features};
}

json::Value xml(Engine& e) {
  json::Value out = json::Value::object();
  out["xml"] = require_camera(e).xml();
  return out;
}

json::Value read_memory(Engine& e, const session::ReadMemory& op) {
  check_memory_length(op.length);
  camera::Camera& camera = require_camera(e);
  auto bytes = camera.backend().read_memory(op.address, static_cast<std::size_t>(op.length));
  json::Value out = json::Value::object();
  out["address"] = op.address;
  out["data"] = bytes_json(bytes);
  return out;
}

json::Value write_memory(Engine& e, const session::WriteMemory& op) {
  check_memory_length(op.data.size());
  refresh_controller(e);
  camera::Camera& camera = require_camera(e);
  camera.write_memory(op.address, op.data);
  json::Value out = json::Value::object();
  out["address"] = op.address;
  out["written"] = op.data.size();
  out["history_unavailable"] = "Raw memory writes have device-specific side effects and cannot be replayed safely.";
  return out;
}

json::Value status(Engine& e) {
  // Passing kept spares a status request the reading of the whole feature list; identity,
  // streaming flag and transport statistics are still renewed. Without a camera the status is
  // still answered, where get or set would throw through require_camera.
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, history::Features::kept);
  return read_shared(e.handle).to_value();
}

json::Value grab(Engine& e, const session::Grab& op) {
  check_timeout(op.timeout_ms);
  // The deadline is fixed before the stream starts, so with a time-out of 1000 ms and a start that
  // takes 300 ms, 700 ms are left for the frame.
  auto deadline = Clock::now() + std::chrono::milliseconds(op.timeout_ms);
  camera::Camera& camera = require_camera(e);
  if (camera.capabilities().triggered_shots) {
    throw Error("a document scanner cannot be inspected without scanning a page");
  }
  bool was_streaming = camera.streaming();
  camera.start();
  std::optional<json::Value> result;
  // Errors are held back instead of thrown at once, so that a stream started here is stopped again
  // and the snapshot refreshed before the caller hears of the failure.
  std::optional<Error> wait_error, stop_error;
  try {
    result = wait_frame(was_streaming, e.controller ? &*e.controller : nullptr, camera, *e.host, deadline);
  } catch (const Error& err) {
    wait_error = err;
  }
  if (!was_streaming) {
    try {
      camera.stop();
    } catch (const Error& err) {
      stop_error = err;
    }
  }
  refresh_camera(e.handle, &camera, history::Features::kept);
  // A failed wait is reported ahead of a failed stop; a stop failure alone still fails the grab,
  // even though a frame came.
  if (wait_error) throw *wait_error;
  if (stop_error) throw *stop_error;
  return *std::move(result);
}

json::Value optimize_network(Engine& e, const session::OptimizeNetwork& op) {
  // Checked first, because the work below stops a running stream, which would interrupt forwarding
  // and scheduled captures.
  if (e.parts.forwarding() || e.parts.jobs_active()) {
    throw Error("Stop recording, forwarding and scheduled captures, then scan again to apply network defaults");
  }
  camera::Camera& camera = require_camera(e);
  if (!camera.capabilities().network_budget) throw Error("network optimization requires a GigE camera");
  bool was_streaming = camera.streaming();
  std::optional<types::NetworkTuning> tuning;
  // Two errors are kept apart because a stream that was running is started again even after a
  // failed fit, and that start can fail as well.
  std::optional<Error> fit_error, restart_error;
  bool stopped = true;
  if (was_streaming) {
    try {
      camera.stop();
    } catch (const Error& err) {
      fit_error = err;
      // With the stream possibly still running, the fit is skipped and the stop's error takes the
      // place of the fit's error.
      stopped = false;
    }
  }
  if (stopped) {
    try {
      tuning = e.parts.fit_network_budget(e, op.bytes_per_second);
    } catch (const Error& err) {
      fit_error = err;
    }
  }
  refresh_controller(e);
  if (was_streaming) {
    try {
      camera.start();
    } catch (const Error& err) {
      restart_error = err;
    }
  }
  refresh_camera(e.handle, &camera, history::Features::reread);
  if (!fit_error && !restart_error) {
    push_log(e.handle, "info", "GigE network defaults applied");
    json::Value out = json::Value::object();
    out["tuning"] = tuning->to_value();
    return out;
  }
  // Three failures remain: the restart alone, reported with context; fit and restart both, joined
  // into one message; the fit alone, rethrown unchanged.
  if (!fit_error) throw Error(*restart_error).context("resuming stream after network scan");
  if (restart_error) {
    throw Error(fmt::format("Network defaults failed: {}; stream could not resume: {}", fit_error->text(),
                            restart_error->text()));
  }
  throw *fit_error;
}

}  // namespace

// Each pair is checked, written and read back before the next is looked at, so a later pair is
// checked against the camera as the earlier ones left it. If the third of four pairs is refused,
// the exception leaves with two already written and the fourth untried, and the refresh and log
// line after the loop are skipped.
json::Value set_many(Engine& e, const session::SetMany& op, const std::function<void(std::string_view)>& before_set) {
  bool had_auto = e.controller.has_value();
  json::Value values = json::Value::array();
  std::string written;
  for (const auto& pair : op.values) {
    camera::Camera& camera = require_camera(e);
    check_settable(camera, pair.feature, pair.value);
    before_write(e, pair.feature);
    if (before_set) before_set(pair.feature);
    camera.set(pair.feature, pair.value);
    // Read back straight after its own write, so a value that a later pair changes as a side
    // effect is reported as it was at this point.
    values.push_back(json::value_of(session::FeatureReading{pair.feature, camera.nodes().value(camera.backend(), pair.feature)}));
    if (!written.empty()) written += ", ";
    written += fmt::format("{} = {}", pair.feature, pair.value);
  }
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, history::Features::reread);
  push_log(e.handle, "info", "Set " + written);
  json::Value out = json::Value::object();
  out["values"] = std::move(values);
  // The key appears when this call ended automatic mode, with null as its value; otherwise it is
  // absent.
  if (had_auto && !e.controller) out["auto"] = nullptr;
  return out;
}

json::Value bytes_json(const std::vector<std::uint8_t>& bytes) {
  json::Value out = json::Value::array();
  for (std::uint8_t b : bytes) out.push_back(b);
  return out;
}

namespace {

using session::on;
using session::CheckedCommand;

// A handler that refuses with a fixed message.
constexpr auto refuse(std::string_view message) {
  // The last parameter is generic, so one refusal fits operations of different types and a whole
  // scope. The lambda keeps just a view of the message and is stored in constexpr tables, so the
  // message must have static storage, as a string literal does.
  return [message](Engine&, const CheckedCommand&, const auto&) -> json::Value { throw Error(std::string(message)); };
}

// The plain work of the operations the camera journal records: what runs
// inside their recording.
constexpr auto kRecorded = session::handlers(
    on<session::Set>([](Engine& e, const CheckedCommand&, const session::Set& op) { return json::value_of(set(e, op)); }),
    on<session::SetMany>([](Engine& e, const CheckedCommand&, const session::SetMany& op) { return set_many(e, op, {}); }),
    on<session::Start>([](Engine& e, const CheckedCommand&, const session::Start&) { return start_stream(e); }),
    on<session::Stop>([](Engine& e, const CheckedCommand&, const session::Stop&) { return stop_stream(e); }),
    on<session::Auto>([](Engine& e, const CheckedCommand&, const session::Auto& op) { return run_auto(e, op.balance); }),
    on<session::Manual>([](Engine& e, const CheckedCommand&, const session::Manual& op) {
      return run_manual(e, op.revert ? auto_::Release::revert : auto_::Release::keep_values);
    }),
    on<session::ApplySetup>(refuse("saved setups are handled by camera history")));
static_assert(session::covers<RecordedOps>(kRecorded), "each recorded operation has its plain handler once");

// A connected or disconnected camera starts a history of its own.
json::Value forgetting_history(Engine& e, json::Value result) {
  {
    // This lock ends with the block, before the snapshot lock is taken, so the two are not held
    // together here.
    std::lock_guard lock(e.handle->journal.lock);
    e.handle->journal.journal.reset();
  }
  std::unique_lock lock(e.handle->snapshot_lock);
  e.handle->snapshot.history = {};
  return result;
}

const session::SetupDiff& resolved(const session::SetupDiff& op) {
  if (!op.setup) throw Error("setup names are resolved by the session coordinator");
  return op;
}
const session::ApplySetup& resolved(const session::ApplySetup& op) {
  if (!op.setup) throw Error("setup names are resolved by the session coordinator");
  return op;
}

// Every operation a camera worker is sent ends here: in the unit that
// carries it out, or in a refusal for those the session keeps.
constexpr auto kWorker = session::handlers(
    on<session::Discover>([](Engine& e, const CheckedCommand&, const session::Discover& op) { return discover(e, op); }),
    on<session::NetworkScan>(refuse("network scan belongs to the coordinator")),
    on<session::OptimizeNetwork>(
        [](Engine& e, const CheckedCommand&, const session::OptimizeNetwork& op) { return optimize_network(e, op); }),
    on<session::Connect>([](Engine& e, const CheckedCommand&, const session::Connect& op) {
      // connect runs as an argument, before forgetting_history is entered: if it throws, the
      // journal and the snapshot's history are not cleared here.
      return forgetting_history(e, connect(e, op));
    }),
    on<session::Select>(refuse("selection belongs to the coordinator")),
    on<session::Disconnect>([](Engine& e, const CheckedCommand&, const session::Disconnect&) {
      e.parts.before_disconnect(e);
      return forgetting_history(e, disconnect(e));
    }),
    on<session::Get>([](Engine& e, const CheckedCommand&, const session::Get& op) { return json::value_of(get(e, op)); }),
    session::on_set<RecordedOps>([](Engine& e, const CheckedCommand& command, const auto& op) {
      // This lambda is instantiated for each recorded operation, but resolved has no overload for
      // most of them, hence the compile-time test. It runs before run_recorded, so an unresolved
      // setup is refused before any recording begins.
      if constexpr (std::is_same_v<std::decay_t<decltype(op)>, session::ApplySetup>) (void)resolved(op);
      return run_recorded(e, command);
    }),
    on<session::Execute>([](Engine& e, const CheckedCommand&, const session::Execute& op) { return execute_command(e, op); }),
    on<session::Undo, session::Redo, session::ReplayCameraChange>(
        [](Engine& e, const CheckedCommand& command, const auto&) { return run_replay(e, command); }),
    on<session::ReadSetup>([](Engine& e, const CheckedCommand&, const session::ReadSetup&) { return run_read_setup(e); }),
    on<session::SetupDiff>(
        [](Engine& e, const CheckedCommand&, const session::SetupDiff& op) { return run_setup_diff(e, resolved(op)); }),
    session::on_set<CaptureOps>([](Engine& e, const CheckedCommand& command, const auto&) { return e.parts.run(e, command); }),
    on<session::Status>([](Engine& e, const CheckedCommand&, const session::Status&) { return status(e); }),
    on<session::Frame>(refuse("frames belong to the coordinator")),
    on<session::Grab>([](Engine& e, const CheckedCommand&, const session::Grab& op) { return grab(e, op); }),
    on<session::Activity>(refuse("activity belongs to the coordinator")),
    on<session::Features>([](Engine& e, const CheckedCommand&, const session::Features&) { return json::value_of(features(e)); }),
    on<session::Xml>([](Engine& e, const CheckedCommand&, const session::Xml&) { return xml(e); }),
    on<session::ReadMemory>([](Engine& e, const CheckedCommand&, const session::ReadMemory& op) { return read_memory(e, op); }),
    on<session::WriteMemory>(
        [](Engine& e, const CheckedCommand&, const session::WriteMemory& op) { return write_memory(e, op); }),
    session::on_scope<session::Scope::dataset>(refuse("datasets belong to the coordinator")));
static_assert(session::each_once(kWorker), "a camera worker handles each operation once");

// Neither list leaves an operation without its handler; this is never called.
[[noreturn]] json::Value unhandled(Engine&, const CheckedCommand& command, const auto&) {
  throw Error(fmt::format("the camera worker has no handler for {}", command->word()));
}

}  // namespace

// Looks the operation up in kRecorded and so does the plain work: a Set reaches set directly.
// handle_operation sends the same Set to run_recorded, so code that runs inside a recording must
// use this one, or it would start the recording again from within.
json::Value execute(Engine& e, const session::CheckedCommand& op) {
  return session::dispatch(kRecorded, op, [](Engine& en, const CheckedCommand& c, const auto& f) -> json::Value {
    return unhandled(en, c, f);
  }, e);
}

json::Value handle_operation(Engine& e, const session::CheckedCommand& op) {
  return session::dispatch(kWorker, op, [](Engine& en, const CheckedCommand& c, const auto& f) -> json::Value {
    return unhandled(en, c, f);
  }, e);
}

// The camera is read first, without the lock, and the snapshot is then updated in one go under it,
// so readers do not wait for camera traffic or see the fields half changed. A null camera means
// that none is connected.
void refresh_camera(const WorkerHandle& h, camera::Camera* camera, history::Features features) {
  std::optional<std::vector<genicam::FeatureInfo>> list;
  std::optional<types::TransportStats> stats;
  if (camera) {
    stats = camera->backend().stats();
    if (features == history::Features::reread) {
      try {
        list = camera->features();
      } catch (const std::exception&) {
        // The list the snapshot holds stays.
      }
    }
  }
  std::unique_lock lock(h->snapshot_lock);
  auto& s = h->snapshot;
  s.connected = camera ? std::optional(camera->info()) : std::nullopt;
  s.streaming = camera && camera->streaming();
  s.transport = std::move(stats);
  if (list) {
    // The list is replaced by a new shared object, not edited, so a reader that took the old
    // pointer keeps an unchanged list. With a camera but no fresh list, the old one stays.
    s.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(*list));
  } else if (!camera) {
    // Features of a camera that is gone would mislead every reader.
    s.features = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  }
}

void refresh_writable(const WorkerHandle& h, camera::Camera* camera) {
  if (!camera) return;
  std::vector<std::string> names;
  {
    // Names are copied out under a shared lock, the camera is asked with no lock held, and the
    // answers are merged under an exclusive one.
    std::shared_lock lock(h->snapshot_lock);
    for (const auto& f : *h->snapshot.features) {
      if (!f.writable) names.push_back(f.name);
    }
  }
  if (names.empty()) return;
  std::vector<std::pair<std::string, bool>> answers;
  for (const auto& name : names) {
    bool writable = true;
    try {
      camera->nodes().check_writable(camera->backend(), name);
    } catch (const std::exception&) {
      writable = false;
    }
    answers.emplace_back(name, writable);
  }
  std::unique_lock lock(h->snapshot_lock);
  // Starts from the list the snapshot holds now, which may have been replaced while the camera was
  // asked. Answers are matched by name, and a name that has gone is skipped.
  auto list = *h->snapshot.features;
  for (const auto& [name, writable] : answers) {
    auto it = std::find_if(list.begin(), list.end(), [&](const genicam::FeatureInfo& f) { return f.name == name; });
    if (it != list.end()) it->writable = writable;
  }
  h->snapshot.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
}

}  // namespace rudivedava::engine
