// The executor: every session operation for the worker's camera ends
// here, either in the unit that carries it out or in a refusal, so that
// operations of the session coordinator never act inside a worker.

#include <fmt/format.h>

#include "auto/features.hpp"
#include "engine/worker/engine.hpp"

namespace rudivedava::engine {

namespace {

using session::Op;

constexpr std::uint64_t kMaxMemory = 65536;

void check_timeout(std::uint64_t ms) {
  if (ms < 1 || ms > 60000) throw Error("timeout must be 1..60000 milliseconds");
}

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

void check_settable(camera::Camera& camera, std::string_view feature, std::string_view value) {
  if (feature == "TLParamsLocked") throw Error("TLParamsLocked follows the stream; start and stop set it");
  camera.validate_set(feature, value);
}

// A write of a feature the controller manages hands control back to the
// user; any other write makes the controller read the camera again.
void before_write(Engine& e, std::string_view feature) {
  if (!e.controller) return;
  if (managed(*e.controller, feature)) {
    leave_auto(e, auto_::Release::keep_values);
    push_log(e.handle, "info", fmt::format("Switched to manual mode because {} was set", feature));
  } else {
    refresh_controller(e);
  }
}

json::Value get(Engine& e, const session::Get& op) {
  camera::Camera& camera = require_camera(e);
  json::Value out = json::Value::object();
  out["name"] = op.feature;
  out["value"] = camera.nodes().value(camera.backend(), op.feature);
  return out;
}

json::Value set(Engine& e, const session::Set& op) {
  camera::Camera& camera = require_camera(e);
  check_settable(camera, op.feature, op.value);
  bool had_auto = e.controller.has_value();
  before_write(e, op.feature);
  camera.set(op.feature, op.value);
  json::Value out = json::Value::object();
  out["name"] = op.feature;
  out["value"] = camera.nodes().value(camera.backend(), op.feature);
  if (had_auto && !e.controller) out["auto"] = nullptr;
  refresh_camera(e.handle, &camera, history::Features::reread);
  push_log(e.handle, "info", fmt::format("Set {} = {}", op.feature, op.value));
  return out;
}

json::Value execute_command(Engine& e, const session::Execute& op) {
  if (e.controller) {
    if (op.feature == "UserSetDefault" || op.feature == "UserSetLoad") {
      leave_auto(e, auto_::Release::keep_values);
      push_log(e.handle, "info", fmt::format("Switched to manual mode because {} was executed", op.feature));
    } else {
      refresh_controller(e);
    }
  }
  camera::Camera& camera = require_camera(e);
  camera.execute(op.feature);
  refresh_camera(e.handle, &camera, history::Features::reread);
  json::Value out = json::Value::object();
  out["executed"] = op.feature;
  out["history_unavailable"] = "Camera commands may have irreversible effects and cannot be replayed safely.";
  return out;
}

json::Value features(Engine& e) {
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, history::Features::reread);
  session::SessionSnapshot copy = read_shared(e.handle);
  json::Value out = json::Value::object();
  out["features"] = features_json(*copy.features);
  return out;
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
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, history::Features::kept);
  return read_shared(e.handle).to_value();
}

json::Value grab(Engine& e, const session::Grab& op) {
  check_timeout(op.timeout_ms);
  auto deadline = Clock::now() + std::chrono::milliseconds(op.timeout_ms);
  camera::Camera& camera = require_camera(e);
  if (camera.info().transport == types::Transport::scanner) {
    throw Error("a document scanner cannot be inspected without scanning a page");
  }
  bool was_streaming = camera.streaming();
  camera.start();
  std::optional<json::Value> result;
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
  if (wait_error) throw *wait_error;
  if (stop_error) throw *stop_error;
  return *std::move(result);
}

json::Value optimize_network(Engine& e, const session::OptimizeNetwork& op) {
  if (e.parts.forwarding() || e.parts.jobs_active()) {
    throw Error("Stop recording, forwarding and scheduled captures, then scan again to apply network defaults");
  }
  camera::Camera& camera = require_camera(e);
  if (camera.info().transport != types::Transport::gig_e) throw Error("network optimization requires a GigE camera");
  bool was_streaming = camera.streaming();
  std::optional<types::NetworkTuning> tuning;
  std::optional<Error> fit_error, restart_error;
  bool stopped = true;
  if (was_streaming) {
    try {
      camera.stop();
    } catch (const Error& err) {
      fit_error = err;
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
  if (!fit_error) throw Error(*restart_error).context("resuming stream after network scan");
  if (restart_error) {
    throw Error(fmt::format("Network defaults failed: {}; stream could not resume: {}", fit_error->text(),
                            restart_error->text()));
  }
  throw *fit_error;
}

}  // namespace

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
    json::Value item = json::Value::object();
    item["name"] = pair.feature;
    item["value"] = camera.nodes().value(camera.backend(), pair.feature);
    values.push_back(std::move(item));
    if (!written.empty()) written += ", ";
    written += fmt::format("{} = {}", pair.feature, pair.value);
  }
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, history::Features::reread);
  push_log(e.handle, "info", "Set " + written);
  json::Value out = json::Value::object();
  out["values"] = std::move(values);
  if (had_auto && !e.controller) out["auto"] = nullptr;
  return out;
}

json::Value features_json(const std::vector<genicam::FeatureInfo>& features) {
  json::Value out = json::Value::array();
  for (const auto& f : features) out.push_back(f.to_value());
  return out;
}

json::Value bytes_json(const std::vector<std::uint8_t>& bytes) {
  json::Value out = json::Value::array();
  for (std::uint8_t b : bytes) out.push_back(b);
  return out;
}

json::Value execute(Engine& e, const session::SessionCommand& op) {
  switch (op.op()) {
    case Op::discover:
      return discover(e, op.as<session::Discover>());
    case Op::network_scan:
      throw Error("network scan belongs to the coordinator");
    case Op::optimize_network:
      return optimize_network(e, op.as<session::OptimizeNetwork>());
    case Op::connect:
      return connect(e, op.as<session::Connect>());
    case Op::select:
      throw Error("selection belongs to the coordinator");
    case Op::disconnect:
      return disconnect(e);
    case Op::get:
      return get(e, op.as<session::Get>());
    case Op::set:
      return set(e, op.as<session::Set>());
    case Op::set_many:
      return set_many(e, op.as<session::SetMany>(), {});
    case Op::execute:
      return execute_command(e, op.as<session::Execute>());
    case Op::start:
      return start_stream(e);
    case Op::stop:
      return stop_stream(e);
    case Op::undo:
    case Op::redo:
    case Op::replay_camera_change:
      throw Error("history commands must be handled by the camera journal");
    case Op::read_setup:
    case Op::setup_diff:
    case Op::apply_setup:
      throw Error("saved setups are handled by camera history");
    case Op::auto_:
      return run_auto(e, op.as<session::Auto>().balance);
    case Op::manual:
      return run_manual(e, op.as<session::Manual>().revert ? auto_::Release::revert : auto_::Release::keep_values);
    case Op::capture:
    case Op::schedule:
    case Op::jobs:
    case Op::cancel_job:
    case Op::forward:
    case Op::stop_forward:
    case Op::stop_forward_if:
      return e.parts.run(e, op);
    case Op::status:
      return status(e);
    case Op::frame:
      throw Error("frames belong to the coordinator");
    case Op::grab:
      return grab(e, op.as<session::Grab>());
    case Op::activity:
      throw Error("activity belongs to the coordinator");
    case Op::features:
      return features(e);
    case Op::xml:
      return xml(e);
    case Op::read_memory:
      return read_memory(e, op.as<session::ReadMemory>());
    case Op::write_memory:
      return write_memory(e, op.as<session::WriteMemory>());
    case Op::dataset_open:
    case Op::dataset_close:
    case Op::dataset_status:
    case Op::dataset_note:
    case Op::dataset_query:
    case Op::dataset_export:
    case Op::dataset_open_if:
    case Op::dataset_close_if:
    case Op::dataset_note_if:
    case Op::dataset_query_if:
    case Op::dataset_model_query_if:
    case Op::dataset_export_if:
      throw Error("datasets belong to the coordinator");
  }
  throw Error("unknown operation");
}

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
  auto list = *h->snapshot.features;
  for (const auto& [name, writable] : answers) {
    auto it = std::find_if(list.begin(), list.end(), [&](const genicam::FeatureInfo& f) { return f.name == name; });
    if (it != list.end()) it->writable = writable;
  }
  h->snapshot.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
}

}  // namespace rudivedava::engine
