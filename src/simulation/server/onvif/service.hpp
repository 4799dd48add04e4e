#pragma once
// The virtual ONVIF device: SOAP 1.2 device and media operations at any
// path under /onvif/, a JPEG of the newest frame at /snapshot.jpg, the RTSP
// stream as its only stream, and WS-Discovery on a non-loopback bind.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulation/server/slot/latest_frame.hpp"

namespace rudivedava::runtime {
class Settings;
}  // namespace rudivedava::runtime

namespace rudivedava::simulation::server::onvif {

// The device's identity and fixed description, shared by its threads.
struct Service {
  std::string name;
  std::string device_url, media_url, snapshot_url, stream_url;
  std::string uuid;
  std::vector<std::string> scopes;
  Flag stop;
  std::shared_ptr<LatestFrame> latest;
  std::uint64_t instance_id = 1;
  mutable std::atomic<std::uint64_t> message_number{0};  // the last WS-Discovery message number used
  std::uint32_t width = 0, height = 0, fps = 0, bitrate_kbps = 0;
  Ipv4 address;
};

// 16 bytes as an RFC 4122 UUID of that version, 8-4-4-4-12 lower-case hexadecimal.
std::string uuid_text(std::uint8_t bytes[16], unsigned version);
// The version-8 UUID of the first 16 bytes of the text's SHA-256 digest.
std::string digest_uuid(std::string_view text);

// Builds the description of a device reachable at `base` ("http://A:P").
std::shared_ptr<Service> make_service(const ServerOptions& options, const std::string& base, std::uint32_t width,
                                      std::uint32_t height, std::string stream_url, std::shared_ptr<LatestFrame> latest,
                                      Flag stop);

// The answer to one SOAP request body: status 200 or 500 and the envelope.
struct SoapReply {
  int status = 200;
  std::string envelope;
};
SoapReply handle_soap(const Service& service, std::string_view body);

class OnvifServer {
 public:
  // The snapshot's conversion keeps to the thread limits of the process's
  // `settings`, which outlive the server.
  static OnvifServer start(const ServerOptions& options, std::uint16_t port, std::uint32_t width, std::uint32_t height,
                           std::string stream_url, std::shared_ptr<LatestFrame> latest, Flag stop,
                           runtime::Settings& settings);
  OnvifServer(OnvifServer&&) noexcept;
  OnvifServer& operator=(OnvifServer&&) noexcept;
  ~OnvifServer();

  const Service& service() const;
  bool discovery() const;

  struct Impl;

 private:
  explicit OnvifServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::simulation::server::onvif
