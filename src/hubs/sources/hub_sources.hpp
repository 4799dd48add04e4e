#pragma once
// The frame sources of hub cameras: an MJPEG stream read part by part, still
// images fetched at a rate or on request, and the hub's RTSP restream
// decoded by FFmpeg. Each kind of hub reaches its media through its own
// authenticated `Access`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "hubs/http/request.hpp"
#include "hubs/multipart/multipart.hpp"
#include "hubs/pump/source.hpp"
#include "media/program.hpp"

namespace rudivedava::media {
class MediaBackend;
}

namespace rudivedava::hubs::sources {

// The request part of a picture source; always a GET without a body.
struct MediaRequest {
  http::Limits limits;
  std::string path;
  std::string what;
  std::string accept;

  http::Request request() const {
    http::Request r;
    r.path = path;
    r.accept = accept;
    r.what = what;
    r.limits = limits;
    return r;
  }
};

// One camera's way to its hub's media: authentication and status judgement
// of its kind; the response of a 2xx status, or the failure.
class Access {
 public:
  virtual ~Access() = default;
  virtual Result<http::Response, pump::Failure> media(const MediaRequest& request,
                                                      std::shared_ptr<http::CancelState> cancel) const = 0;
};

class MjpegSource final : public pump::SourceFactory {
 public:
  MediaRequest request;
  std::string camera;  // "camera {} on hub {}"
  std::shared_ptr<const Access> access;
  bool reconnect_when_idle = false;

  std::uint8_t mode() const override { return 1; }
  Result<std::unique_ptr<pump::FrameSession>, pump::Failure> open(pump::Signals&) const override;
};

class SnapshotSource final : public pump::SourceFactory {
 public:
  MediaRequest request;
  std::string camera;
  std::shared_ptr<const Access> access;
  double fps = 1.0;
  std::optional<std::string> offline_header;  // lower case

  std::uint8_t mode() const override { return 2; }
  Result<std::unique_ptr<pump::FrameSession>, pump::Failure> open(pump::Signals&) const override;
  double snapshot_fps() const override { return fps; }
};

class RtspSource final : public pump::SourceFactory {
 public:
  explicit RtspSource(media::Work decoder_work) : work(std::move(decoder_work)) {}
  std::string url;  // never with a user or password
  std::string host;
  std::string camera;
  std::uint16_t port = 0;
  media::Work work;

  std::uint8_t mode() const override { return 3; }
  Result<std::unique_ptr<pump::FrameSession>, pump::Failure> open(pump::Signals&) const override;
  std::chrono::milliseconds first_frame_allowance() const override { return std::chrono::seconds(15); }
};

// The boundary parameter of a multipart content type, when it has one of
// 1 to 200 bytes.
std::optional<std::string> boundary_of(std::string_view content_type);

// The session over an MJPEG answer, from its body bytes; for tests and the
// source itself.
std::unique_ptr<pump::FrameSession> mjpeg_session(multipart::Reader::Fill fill, std::optional<std::string> boundary,
                                                  std::string camera, bool reconnect_when_idle);

// The failures of an RTSP restream that FFmpeg could not open or start.
pump::Failure rtsp_failure(std::string_view camera, const Error& error);
pump::Failure rtsp_start_failure(std::string_view camera);

}  // namespace rudivedava::hubs::sources
