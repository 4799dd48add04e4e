/*
 * Builds a Camera from a backend and runs streaming, triggering and feature access as ordered
 * sequences of node map and backend calls. from_backend parses the device description, detects the
 * profile and then clears what an earlier session left behind. start records in streaming_,
 * params_locked_ and transfer_started_ what it has done, and stop undoes what those flags say.
 * request_frame fires the targets that software_trigger has probed and cached; set, execute and
 * write_memory drop that cache before they touch the device.
 */
#include "camera/camera.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "camera_profile_detect/detect.hpp"

namespace rudivedava::camera {

namespace {

using genicam::FeatureInfo;
using json::Value;

// Their values decide the camera kind, whether or not the listing shows them.
constexpr std::array<std::string_view, 7> kProfileFeatures = {
    "DeviceType", "CameraType", "SensorType", "PixelFormat", "DeviceScanType", "Scan3dOutputMode", "ComponentSelector",
};
// Streaming is started and stopped only as a whole sequence.
constexpr std::array<std::string_view, 7> kStreamCommands = {
    "AcquisitionStart", "AcquisitionStop", "AcquisitionAbort", "AcquisitionArm",
    "TransferStart",    "TransferStop",    "TransferAbort",
};
// Also the order in which the targets fire: request_frame lets the last one decide, so FrameStart
// has to stay at the end.
constexpr std::array<std::string_view, 3> kTriggerCandidates = {"AcquisitionStart", "FrameBurstStart", "FrameStart"};
constexpr auto kCommandWait = std::chrono::seconds(2);
// One detection plus at most four repeats when opening; the result of the last repeat stands as it
// is.
constexpr int kMaxRedetections = 4;

template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

bool is_text(const Value& v, std::string_view text) {
  return v.is_string() && v.get_ref<const std::string&>() == text;
}

// Runs a step whose failure must not replace the one being reported.
template <class Fn>
void quietly(Fn&& fn) {
  // Swallows every exception type, not just Error, because the destructor and the noexcept move
  // assignment run stop through it.
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace

Camera::Camera(CameraInfo info, std::string xml, std::unique_ptr<Backend> backend, genicam::NodeMap nodes)
    : info_(std::move(info)),
      xml_(std::move(xml)),
      backend_(std::move(backend)),
      nodes_(std::make_unique<genicam::NodeMap>(std::move(nodes))) {}

Camera& Camera::operator=(Camera&& other) noexcept {
  if (this != &other) {
    // The old stream must be stopped while the old backend and node map are still in place, so
    // this comes before any member is replaced. The null checks skip a target that was itself
    // moved from.
    if (backend_ && nodes_) quietly([&] { stop(); });
    info_ = std::move(other.info_);
    xml_ = std::move(other.xml_);
    profile_features_ = std::move(other.profile_features_);
    trigger_selectors_ = std::move(other.trigger_selectors_);
    backend_ = std::move(other.backend_);
    nodes_ = std::move(other.nodes_);
    streaming_ = std::exchange(other.streaming_, false);
    params_locked_ = std::exchange(other.params_locked_, false);
    transfer_started_ = std::exchange(other.transfer_started_, false);
  }
  return *this;
}

Camera::~Camera() {
  // The defaulted move constructor copies streaming_, so a moved-from camera may still claim to
  // stream; its null pointers are what keep stop from being called.
  if (backend_ && nodes_) quietly([&] { stop(); });
}

Camera Camera::from_backend(CameraInfo info, std::unique_ptr<Backend> backend) {
  std::string xml;
  try {
    xml = backend->xml();
  } catch (Error& e) {
    throw std::move(e).context("load camera GenICam XML");
  }
  std::optional<genicam::NodeMap> parsed;
  try {
    parsed.emplace(genicam::NodeMap::parse(xml));
  } catch (Error& e) {
    throw std::move(e).context("parse camera GenICam XML");
  }
  Camera cam(std::move(info), std::move(xml), std::move(backend), std::move(*parsed));
  genicam::NodeMap& nodes = *cam.nodes_;
  Backend& io = *cam.backend_;

  std::vector<FeatureInfo> list;
  for (const genicam::NodeFacts& node : nodes.facts()) {
    // Profile features pass the filters below even when unreachable or invisible, and they are the
    // ones whose value is read here. The other nodes enter the list without a value.
    const bool profile_feature = among(kProfileFeatures, node.name);
    if (!profile_feature) {
      if (!node.reachable) continue;
      if (node.name.starts_with("__")) continue;
      if (node.invisible) continue;
      if (!genicam::listed_kind(node.kind.node())) continue;
    }
    FeatureInfo f;
    f.name = node.name;
    f.display_name = std::string(node.display_name);
    f.kind = node.kind;
    if (node.unit) f.unit = std::string(*node.unit);
    if (profile_feature) {
      try {
        f.value = nodes.value(io, node.name);
      } catch (const Error&) {
        // An unreadable profile feature simply gives no evidence.
      }
    }
    list.push_back(std::move(f));
  }
  cam.info_.profile = camera_profile::detect(cam.info_, list, cam.capabilities().triggered_shots);

  // Evidence named after nodes the device cannot deliver now must not
  // decide the kind: drop it and judge again.
  for (int redetections = 0; cam.info_.profile.source == camera_profile::ProfileSource::features &&
                             redetections < kMaxRedetections;
       ++redetections) {
    std::set<std::string> dropped;
    for (const auto& evidence : cam.info_.profile.evidence) {
      // Evidence that names no node cannot be checked for availability, so it is left standing.
      if (!cam.exists(evidence)) continue;
      bool available = false;
      try {
        // A failed check leaves available false, so such evidence is dropped like that of an
        // unavailable node.
        available = nodes.chain_availability(io, evidence) == genicam::Availability::available;
      } catch (const Error&) {
      }
      if (!available) dropped.insert(evidence);
    }
    if (dropped.empty()) break;
    std::erase_if(list, [&](const FeatureInfo& f) { return dropped.contains(f.name); });
    cam.info_.profile = camera_profile::detect(cam.info_, list, cam.capabilities().triggered_shots);
  }

  // What remains are the profile features with the values read at opening, without those dropped
  // above; features() falls back on them where its own listing lacks one.
  std::erase_if(list, [](const FeatureInfo& f) { return !among(kProfileFeatures, f.name); });
  cam.profile_features_ = std::move(list);
  cam.release_lock();
  cam.stop_left_acquisition();
  return cam;
}

// An acquisition an earlier client left running goes on streaming where its
// stream went; stopped, the next start's own stream takes effect.
void Camera::stop_left_acquisition() {
  if (!backend_->left_streaming() || !exists("AcquisitionStop")) return;
  // A refused command is ignored, so the camera can still be opened.
  quietly([&] { nodes_->execute(*backend_, "AcquisitionStop"); });
}

// A lock left set by an earlier session would freeze the stream parameters.
void Camera::release_lock() {
  if (!exists("TLParamsLocked")) return;
  quietly([&] {
    Value v = nodes_->value(*backend_, "TLParamsLocked");
    // Already unlocked, so nothing is written. Otherwise a lock that is not writable makes
    // check_writable throw, which ends the attempt quietly.
    if (v.is_number_integer() && v.get<std::int64_t>() == 0) return;
    nodes_->check_writable(*backend_, "TLParamsLocked");
    nodes_->set(*backend_, "TLParamsLocked", "0");
  });
}

// Reads the size from the device on each call, since it can change with the settings. Zero, a
// negative number or a non-number is refused; 268435456 still passes, one byte more throws.
std::uint64_t Camera::payload_size() {
  Value v = nodes_->value(*backend_, "PayloadSize");
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() < 1) throw Error("PayloadSize must be a positive integer");
  if (v.get<std::uint64_t>() > kMaxPayloadBytes) throw Error("camera payload exceeds 256 MiB limit");
  return v.get<std::uint64_t>();
}

void Camera::unlock_after_failed_start() {
  // Acts only on a lock that start itself has set, and clears the flag first so that the write is
  // tried once.
  if (std::exchange(params_locked_, false)) quietly([&] { nodes_->set(*backend_, "TLParamsLocked", "0"); });
}

void Camera::start() {
  if (streaming_) return;
  Backend& io = *backend_;
  if (exists("AcquisitionMode")) {
    // The try block only decides; the write stands after it. A failed read therefore leaves the
    // mode alone, while a failed write makes start fail.
    bool switch_mode = false;
    try {
      Value mode = nodes_->value(io, "AcquisitionMode");
      // Both modes end by themselves after one or a set number of frames. Continuous replaces them
      // only if the camera offers it, and stop does not put the old mode back.
      if (is_text(mode, "SingleFrame") || is_text(mode, "MultiFrame")) {
        nodes_->check_writable(io, "AcquisitionMode");
        auto choices = nodes_->choices(io, "AcquisitionMode");
        switch_mode = std::find(choices.begin(), choices.end(), "Continuous") != choices.end();
      }
    } catch (const Error&) {
      // The mode stays as it is; the camera may still stream.
    }
    if (switch_mode) nodes_->set(io, "AcquisitionMode", "Continuous");
  }
  // The lock is set before PayloadSize is read, so the settings behind that size hold still until
  // the stream runs. It comes after the AcquisitionMode write, which a lock could block. A camera
  // whose lock is not writable streams without it.
  if (exists("TLParamsLocked")) {
    bool writable = true;
    try {
      nodes_->check_writable(io, "TLParamsLocked");
    } catch (const Error&) {
      writable = false;
    }
    if (writable) {
      nodes_->set(io, "TLParamsLocked", "1");
      params_locked_ = true;
    }
  }
  try {
    const std::uint64_t payload = payload_size();
    // The backend starts before the camera is told to send, so that it can be ready for the first
    // frame.
    io.start(payload);
    try {
      nodes_->execute(io, "AcquisitionStart");
    } catch (...) {
      quietly([&] { io.stop(); });
      throw;
    }
    if (exists("TransferControlMode") && exists("TransferStart")) {
      bool user_controlled = false;
      // In this mode the camera holds its frames back until TransferStart. A failed read counts as
      // not user-controlled.
      quietly([&] { user_controlled = is_text(nodes_->value(io, "TransferControlMode"), "UserControlled"); });
      if (user_controlled) {
        try {
          nodes_->execute(io, "TransferStart");
        } catch (...) {
          // Undoes the two earlier starts, each on its own so that a failure of one does not skip
          // the other; the caller still gets the TransferStart error.
          quietly([&] { nodes_->execute(io, "AcquisitionStop"); });
          quietly([&] { io.stop(); });
          throw;
        }
        // Set only after the command succeeded, so stop sends TransferStop only for a transfer
        // that was started here.
        transfer_started_ = true;
      }
    }
  } catch (...) {
    unlock_after_failed_start();
    throw;
  }
  // Set last: after a failed start it is still false, and neither stop nor the destructor repeats
  // the cleanup done above.
  streaming_ = true;
}

// Runs every step even if an earlier one fails, then rethrows the first failure: if both
// AcquisitionStop and the backend's stop throw, the caller sees the former. The flags are cleared
// either way, so a second call does nothing.
void Camera::stop() {
  if (!streaming_) return;
  Backend& io = *backend_;
  std::exception_ptr first;
  auto keep = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  keep([&] { nodes_->execute(io, "AcquisitionStop"); });
  if (std::exchange(transfer_started_, false)) keep([&] { nodes_->execute(io, "TransferStop"); });
  keep([&] { io.stop(); });
  streaming_ = false;
  // Unlocking waits until acquisition and backend have been told to stop, since the parameters
  // must not change under a running stream.
  if (std::exchange(params_locked_, false)) keep([&] { nodes_->set(io, "TLParamsLocked", "0"); });
  if (first) std::rethrow_exception(first);
}

// Finds the triggers that are On with source Software. TriggerMode and TriggerSource apply to the
// trigger currently selected, so each candidate is selected, read, and the selector finally put
// back. An empty result is cached as well; it means that request_frame fires no trigger.
std::vector<TriggerTarget> Camera::software_trigger() {
  if (trigger_selectors_) return *trigger_selectors_;
  Backend& io = *backend_;
  std::vector<TriggerTarget> targets;
  if (!exists("TriggerMode") || !exists("TriggerSource") || !exists("TriggerSoftware")) {
    // No software trigger at all.
  } else if (!exists("TriggerSelector")) {
    if (engine::trigger_mode(*this)) targets.emplace_back(std::nullopt);
  } else {
    std::optional<std::string> original;
    quietly([&] {
      Value v = nodes_->value(io, "TriggerSelector");
      if (v.is_string()) original = v.get<std::string>();
    });
    // Without a readable original there would be nothing to restore, so the selector is left
    // untouched and no target is found.
    if (original) {
      std::vector<std::string> offered;
      quietly([&] { offered = nodes_->choices(io, "TriggerSelector"); });
      std::vector<std::string> candidates;
      for (std::string_view c : kTriggerCandidates) {
        if (std::find(offered.begin(), offered.end(), c) != offered.end()) candidates.emplace_back(c);
      }
      // Reached when none of the known names is offered or the choices could not be read: the
      // trigger selected now is then the only one probed.
      if (candidates.empty()) candidates.push_back(*original);
      std::string current = *original;
      for (const auto& candidate : candidates) {
        if (candidate != current) {
          try {
            nodes_->set(io, "TriggerSelector", candidate);
          } catch (const Error&) {
            continue;
          }
          // Changes only after a successful write, so it follows what the device has selected. A
          // candidate that cannot be selected is skipped, as the reads would describe another
          // trigger.
          current = candidate;
        }
        if (engine::trigger_mode(*this)) targets.emplace_back(candidate);
      }
      if (current != *original) quietly([&] { nodes_->set(io, "TriggerSelector", *original); });
    }
  }
  trigger_selectors_ = targets;
  return targets;
}

// Fires TriggerSoftware once per target, restores the selector and then asks the backend for the
// frame. Without targets it goes straight to the backend; a failure kept on the way is thrown
// before the backend is asked.
void Camera::request_frame() {
  if (!streaming_) throw Error("camera is not streaming");
  Backend& io = *backend_;
  const std::vector<TriggerTarget> targets = software_trigger();
  if (!targets.empty()) {
    std::exception_ptr failure;
    std::optional<std::string> original;
    const bool selects = std::any_of(targets.begin(), targets.end(), [](const TriggerTarget& t) { return t.has_value(); });
    if (selects) {
      Value v = nodes_->value(io, "TriggerSelector");  // a failed read fires nothing
      if (v.is_string()) original = v.get<std::string>();
    }
    std::optional<std::string> current = original;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const TriggerTarget& target = targets[i];
      // Saves needless writes: with FrameStart selected and targets AcquisitionStart and
      // FrameStart, the selector is written twice, ends where it began and needs no restoring.
      if (target && target != current) {
        try {
          nodes_->set(io, "TriggerSelector", *target);
        } catch (...) {
          // Going on would fire whichever trigger is still selected, so the loop ends here. The
          // selector is still restored below if an earlier target had moved it.
          failure = std::current_exception();
          break;
        }
        current = target;
      }
      try {
        nodes_->execute(io, "TriggerSoftware");
      } catch (...) {
        // Only the last target's trigger decides; earlier ones may fire late.
        if (i + 1 == targets.size()) failure = std::current_exception();
      }
    }
    if (original && current != original) {
      try {
        nodes_->set(io, "TriggerSelector", *original);
      } catch (...) {
        // A failure from selecting or firing takes precedence over one from restoring.
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
  io.request_frame();
}

void Camera::set(std::string_view name, std::string_view value) {
  if (name == "TLParamsLocked") throw Error::usage("TLParamsLocked follows the stream; start and stop set it");
  // Dropped before the write, so the triggers are probed again even if the write fails: the
  // feature may be one that decides which of them fire.
  trigger_selectors_.reset();
  nodes_->set(*backend_, name, value);
}

void Camera::validate_set(std::string_view name, std::string_view value) {
  if (name == "TLParamsLocked") throw Error::usage("TLParamsLocked follows the stream; start and stop set it");
  nodes_->validate_set(*backend_, name, value);
}

void Camera::execute(std::string_view name) {
  // Sent alone, AcquisitionStop would leave streaming_ set and the backend running, so these
  // commands are refused before anything reaches the device.
  if (among(kStreamCommands, name)) {
    throw Error::usage("use start/stop to manage transport and acquisition together");
  }
  trigger_selectors_.reset();
  nodes_->execute(*backend_, name);
  // A command still running after the wait is not a failure.
  nodes_->wait_done(*backend_, name, kCommandWait);
}

std::vector<FeatureInfo> Camera::features() {
  std::vector<FeatureInfo> list = nodes_->features(*backend_);
  const std::size_t listed = list.size();
  for (const auto& f : profile_features_) {
    // Only the listed part is searched, and begin() is taken anew each time because push_back may
    // move the elements. A current value from the listing wins over the one stored at opening.
    bool present = std::any_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(listed),
                               [&](const FeatureInfo& g) { return g.name == f.name; });
    if (!present) list.push_back(f);
  }
  info_.profile = camera_profile::detect(info_, list, capabilities().triggered_shots);
  // The additions serve detection only: with 40 features listed and 2 added, detect sees 42 and
  // the caller gets 40.
  list.resize(listed);
  return list;
}

genicam::Availability Camera::feature(std::string_view feature, std::string_view entry) {
  return nodes_->entry_availability(*backend_, feature, entry);
}

void Camera::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  // A raw write can change trigger registers without passing through the node map, so the cached
  // targets cannot be kept.
  trigger_selectors_.reset();
  backend_->write_memory(address, bytes);
}

types::NetworkTuning Camera::optimize_network() {
  // Refused before PayloadSize is read, so a running stream is not disturbed.
  if (streaming_) throw Error("stop acquisition before optimizing the camera network");
  return backend_->optimize_network(payload_size());
}

}  // namespace rudivedava::camera

namespace rudivedava::engine {

bool trigger_mode(camera::Camera& camera) {
  try {
    const genicam::NodeMap& nodes = camera.nodes();
    // Answers for the trigger selected at the moment. TriggerSource is not read unless the mode is
    // On.
    return camera::is_text(nodes.value(camera.backend(), "TriggerMode"), "On") &&
           camera::is_text(nodes.value(camera.backend(), "TriggerSource"), "Software");
  } catch (const Error&) {
    return false;
  }
}

}  // namespace rudivedava::engine

namespace rudivedava::genicam {

// Once TriggerMode is On, the answer leans towards yes: Software, a line or an unreadable source
// all count, and only Freerun and FixedRate do not. An unreadable mode means no.
bool is_externally_triggered(camera::Camera& camera) {
  const NodeMap& nodes = camera.nodes();
  try {
    if (!camera::is_text(nodes.value(camera.backend(), "TriggerMode"), "On")) return false;
  } catch (const Error&) {
    return false;
  }
  try {
    json::Value source = nodes.value(camera.backend(), "TriggerSource");
    return !(camera::is_text(source, "Freerun") || camera::is_text(source, "FixedRate"));
  } catch (const Error&) {
    return true;
  }
}

}  // namespace rudivedava::genicam

namespace rudivedava::camera {

Error absent_feature(std::string_view name) {
  // The code lets a caller tell a missing feature from other failures without reading the message.
  return Error(absent_feature_code, fmt::format("unknown GenICam feature {}", name));
}

void require_feature(const Camera& camera, std::string_view name) {
  if (!camera.nodes().contains(name)) throw absent_feature(name);
}

}  // namespace rudivedava::camera
