#pragma once
// The virtual RTSP camera: H.264 at rtsp://HOST:PORT/live, encoded by an
// FFmpeg child from the newest source frames and sent over RTP by one
// session thread per connection (at most 16).

#include <cstdint>
#include <memory>
#include <string>

#include "simulation/server/rtsp/encoded_stream.hpp"
#include "simulation/server/slot/latest_frame.hpp"
#include "simulation/server/rtsp/protocol.hpp"
#include "transport/gige/socket.hpp"

namespace rudivedava::runtime {
class Settings;
}  // namespace rudivedava::runtime

namespace rudivedava::simulation::server::rtsp {

class RtspServer {
 public:
  // Returns once the encoder has produced its first parameter sets. The
  // encoder runs the FFmpeg of `programs`, the process's.
  // The frames' conversion and the encoder keep to the thread limits of the
  // process's `settings`, which outlive the server.
  static RtspServer start(Ipv4 bind, std::uint16_t port, std::uint32_t width, std::uint32_t height,
                          const std::string& bitrate, double rate, std::shared_ptr<LatestFrame> latest, Flag stop,
                          std::shared_ptr<media::Programs> programs, runtime::Settings& settings);
  RtspServer(RtspServer&&) noexcept;
  RtspServer& operator=(RtspServer&&) noexcept;
  ~RtspServer();

  Endpoint local_addr() const;
  // The encoder side; its failure text is the server's.
  const EncodedStream& stream() const;

  struct Impl;

 private:
  explicit RtspServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The encoder's arguments after the program name; `threads`: its threads.
std::vector<std::string> encoder_arguments(const std::string& bitrate, std::uint32_t width, std::uint32_t height,
                                           double rate, unsigned threads);
// Two encoder threads, or fewer as the thread limit and the host's pressure
// in `settings` allow.
unsigned encoder_threads(runtime::Settings& settings);
// The encoder's environment: ours without the secrets it has no use for
// (hub, provider and camera credential variables).
std::vector<std::string> encoder_environment(const std::vector<std::string>& env);

}  // namespace rudivedava::simulation::server::rtsp
