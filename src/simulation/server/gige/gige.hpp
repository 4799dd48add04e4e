#pragma once
// The virtual GigE Vision device: one source camera presented over GVCP
// (bootstrap registers, privilege and heartbeat, a device XML rewritten from
// the camera's own) and streamed over GVSP with packet resends.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "simulation/server/slot/latest_frame.hpp"

namespace rudivedava::simulation::server::gige {

// The values written to an acquisition command register that start and
// stop the camera.
struct AcquisitionValues {
  std::uint64_t start_value = 1;
  std::uint64_t stop_value = 0;
  bool operator==(const AcquisitionValues&) const = default;
};

struct WiredXml {
  std::string xml;
  // Device register address -> the values that start and stop acquisition.
  std::map<std::uint64_t, AcquisitionValues> commands;
};

// Relocates the camera's registers above the bootstrap block, ties every
// register to the device port and adds the transport-layer features.
WiredXml wire_xml(std::string_view source);

class GigEServer {
 public:
  // Binds the control port (0: one the system picks) and the stream port on
  // options.bind and starts the device's threads.
  static GigEServer start(const ServerOptions& options, std::uint16_t control_port,
                          std::shared_ptr<SharedCamera> camera, std::shared_ptr<LatestFrame> latest,
                          Flag started, Flag stop);
  GigEServer(GigEServer&&) noexcept;
  GigEServer& operator=(GigEServer&&) noexcept;
  // Sets stop and joins the threads.
  ~GigEServer();

  std::uint16_t port() const;
  // Whether broadcast discovery is answered on the bound interface.
  bool discovery() const;

  struct Impl;

 private:
  explicit GigEServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::simulation::server::gige
