#pragma once
// One running virtual camera: the source camera, the pump that copies its
// newest frame into the shared slot, and the GigE Vision, RTSP and ONVIF
// servers that present the slot to the network.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "json/record.hpp"
#include "simulation/server/gige/gige.hpp"
#include "simulation/server/onvif/service.hpp"
#include "simulation/server/rtsp/rtsp.hpp"
#include "simulation/server/slot/latest_frame.hpp"

namespace rudivedava::simulation::server {

// The GigE Vision device: where it answers and, on the standard port, the
// selector that opens it; on another port a note about clients.
struct GigeEndpoint {
  std::string address;
  std::optional<std::string> note;
  std::uint16_t port = 0;
  std::optional<std::string> selector;
  bool operator==(const GigeEndpoint&) const = default;
};

// What a running virtual camera serves, each server when it runs.
struct Endpoints {
  std::string authentication;
  std::optional<GigeEndpoint> gige;
  std::string name;
  std::optional<std::string> onvif;
  std::optional<std::string> rtsp;
  std::optional<std::string> snapshot;
  std::optional<bool> ws_discovery;
  bool operator==(const Endpoints&) const = default;
};

const json::Record<GigeEndpoint>& record_of(const GigeEndpoint*);
const json::Record<Endpoints>& record_of(const Endpoints*);

class VirtualCameraServer {
 public:
  // The servers' conversions and encoder keep to the thread limits of the
  // process's `settings`, which outlive the server.
  static VirtualCameraServer start(camera::Camera camera, ServerOptions options, runtime::Settings& settings);
  VirtualCameraServer(VirtualCameraServer&&) noexcept;
  VirtualCameraServer& operator=(VirtualCameraServer&&) noexcept;
  // Stops the ONVIF device, the RTSP server and the GigE Vision device, in
  // that order, joins the pump and stops the camera.
  ~VirtualCameraServer();

  // The first recorded failure (encoder before source), again on every call.
  void check() const;
  const Endpoints& endpoints() const;

  struct Impl;

 private:
  explicit VirtualCameraServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::simulation::server
