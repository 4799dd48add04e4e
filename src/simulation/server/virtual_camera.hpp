#pragma once
// One running virtual camera: the source camera, the pump that copies its
// newest frame into the shared slot, and the GigE Vision, RTSP and ONVIF
// servers that present the slot to the network.

#include <memory>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "simulation/server/gige/gige.hpp"
#include "simulation/server/onvif/service.hpp"
#include "simulation/server/rtsp/rtsp.hpp"
#include "simulation/server/slot/latest_frame.hpp"

namespace rudivedava::simulation::server {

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
  json::Value endpoints() const;

  struct Impl;

 private:
  explicit VirtualCameraServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::simulation::server
