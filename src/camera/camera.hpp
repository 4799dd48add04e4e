#pragma once
// One opened camera: its backend, the node map parsed from the backend's
// device description, its identity with the detected profile, and the
// streaming state. The start, stop and software-trigger sequences of every
// transport live here, and so do the features the camera manages itself
// (TLParamsLocked, the acquisition and transfer commands), which callers
// may not touch.
//
// A camera is driven by one thread at a time. Failures throw Error.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera/families.hpp"
#include "genicam/feature_info.hpp"
#include "genicam/node_map.hpp"
#include "types/types.hpp"

namespace rudivedava::camera {

// Largest frame a camera may announce through PayloadSize.
inline constexpr std::uint64_t kMaxPayloadBytes = 268435456;  // 256 MiB

// Where a software trigger fires: absent means without choosing a selector.
using TriggerTarget = std::optional<std::string>;

class Camera {
 public:
  // Takes both; on failure both are released.
  static Camera from_backend(CameraInfo info, std::unique_ptr<Backend> backend);
  // The one factory from a selector: checks it, picks the source family by
  // its shape or among the known cameras, and builds the camera. `checked`
  // is what checking the selector read already (checked_selector), if known.
  static Camera open_with_login(const SourceFamilies& families, std::string_view selector,
                                std::span<const CameraInfo> known, Duration timeout,
                                const std::optional<Login>& login, runtime::Settings& settings,
                                const json::Value* checked = nullptr);

  Camera(Camera&&) noexcept = default;
  Camera& operator=(Camera&&) noexcept;
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;
  // Stops the stream first; a failure of that is ignored.
  ~Camera();

  void start();
  void stop();
  void request_frame();
  std::vector<TriggerTarget> software_trigger();

  void set(std::string_view name, std::string_view value);
  void validate_set(std::string_view name, std::string_view value);
  void execute(std::string_view name);
  // Re-detects the profile from the current values as a side effect.
  std::vector<genicam::FeatureInfo> features();
  // Availability of one entry of an enumeration feature.
  genicam::Availability feature(std::string_view feature, std::string_view entry);
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes);
  types::NetworkTuning optimize_network();

  const CameraInfo& info() const { return info_; }
  const std::string& xml() const { return xml_; }
  const std::vector<genicam::FeatureInfo>& profile_features() const { return profile_features_; }
  const genicam::NodeMap& nodes() const { return *nodes_; }
  // Frames and figures are taken from the backend directly.
  Backend& backend() { return *backend_; }
  types::Capabilities capabilities() const { return backend_->capabilities(); }
  bool streaming() const { return streaming_; }
  // The share of its link in bytes per second that network fitting gave it.
  std::optional<std::uint64_t> network_budget() const { return network_budget_; }
  void set_network_budget(std::uint64_t bytes_per_second) { network_budget_ = bytes_per_second; }

 private:
  Camera(CameraInfo info, std::string xml, std::unique_ptr<Backend> backend, genicam::NodeMap nodes);

  std::uint64_t payload_size();
  void release_lock();
  void stop_left_acquisition();
  void unlock_after_failed_start();
  bool exists(std::string_view name) const { return nodes_->contains(name); }

  CameraInfo info_;
  std::string xml_;
  std::vector<genicam::FeatureInfo> profile_features_;
  std::optional<std::vector<TriggerTarget>> trigger_selectors_;
  std::unique_ptr<Backend> backend_;
  // Behind a pointer so a moved-from camera is recognisably empty.
  std::unique_ptr<genicam::NodeMap> nodes_;
  std::optional<std::uint64_t> network_budget_;
  bool streaming_ = false;
  bool params_locked_ = false;
  bool transfer_started_ = false;
};

}  // namespace rudivedava::camera

namespace rudivedava::engine {
// True when TriggerMode reads "On" and TriggerSource reads "Software"; a
// failed read of either means no. Only reads.
bool trigger_mode(camera::Camera& camera);
}  // namespace rudivedava::engine

namespace rudivedava::genicam {
// True when the camera takes its frames from a trigger of any source.
bool is_externally_triggered(camera::Camera& camera);
}  // namespace rudivedava::genicam
