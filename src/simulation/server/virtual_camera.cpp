/*
 * Presents one source camera through GigE Vision, RTSP and ONVIF servers. Starting checks the
 * options, moves the camera behind a lock, then runs a pump thread and the chosen servers, which
 * share one frame slot and one stop flag. The pump takes frames from the camera and publishes them
 * to the slot; if the source fails, it records the text and ends, and the failure surfaces when
 * the owner asks for it. Teardown raises the stop flag first and stops the camera last.
 */
#include "simulation/server/virtual_camera.hpp"

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "json/fields.hpp"
#include "runtime/threads.hpp"
#include "sys/fd.hpp"
#include "transport/gige/family.hpp"

namespace rudivedava::simulation::server {

using std::chrono::milliseconds;

namespace {

struct SourceError {
  mutable std::mutex mutex;
  std::optional<std::string> text;
};

// Copies the camera's newest frame into the slot while a server needs frames.
void pump(std::shared_ptr<SharedCamera> camera, std::shared_ptr<LatestFrame> latest, Flag started, Flag stop,
          std::shared_ptr<SourceError> failure) {
  while (!stop->load()) {
    if (!started->load()) {
      std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    std::optional<types::FrameResult> got;
    std::optional<Error> error;
    {
      std::lock_guard g(camera->mutex);
      // Looked at again under the lock, because the flag or the camera may have changed while this
      // thread waited for the mutex.
      if (!started->load() || !camera->camera.streaming()) continue;
      try {
        got.emplace(camera->camera.backend().next_frame(milliseconds(100)));
      } catch (const Error& e) {
        error = e;
      } catch (const std::exception& e) {
        error = Error(e.what());
      }
    }
    if (got && *got) {
      latest->publish(**std::move(got));
      // The camera mutex is free during this pause, which gives a thread waiting for it a chance
      // to get in before the next round.
      std::this_thread::sleep_for(milliseconds(1));
      continue;
    }
    // Every source reports its frame-wait time-outs as a miss, never as a
    // thrown error: a time-out is dropped and the pump goes on.
    if (got) {
      if (got->error().kind == types::FrameMissKind::timed_out) {
        std::this_thread::sleep_for(milliseconds(1));
        continue;
      }
      error = got->error().error;
    }
    // A thrown error and a miss that is not a time-out both end here, and for good: no more frames
    // are published after the return.
    std::lock_guard g(failure->mutex);
    failure->text = error->text();
    return;
  }
}

// A server that does not run is left out.
constexpr auto kIfAny = json::Presence::optional;
constexpr auto kOmitted = json::Omit::when_empty;

// Starting fills either the note or the selector, never both, and the unset one is left out of the
// JSON.
constexpr json::Field<GigeEndpoint> kGigeFields[] = {
    json::field<&GigeEndpoint::address>("address"),
    json::field<&GigeEndpoint::note>("note", kIfAny, kOmitted),
    json::field<&GigeEndpoint::port>("port"),
    json::field<&GigeEndpoint::selector>("selector", kIfAny, kOmitted),
};
constexpr json::Record<GigeEndpoint> kGige{"struct GigeEndpoint", kGigeFields};

constexpr json::Field<Endpoints> kEndpointsFields[] = {
    json::field<&Endpoints::authentication>("authentication"),
    json::field<&Endpoints::gige>("gige", kIfAny, kOmitted),
    json::field<&Endpoints::name>("name"),
    json::field<&Endpoints::onvif>("onvif", kIfAny, kOmitted),
    json::field<&Endpoints::rtsp>("rtsp", kIfAny, kOmitted),
    json::field<&Endpoints::snapshot>("snapshot", kIfAny, kOmitted),
    json::field<&Endpoints::ws_discovery>("ws_discovery", kIfAny, kOmitted),
};
constexpr json::Record<Endpoints> kEndpoints{"struct Endpoints", kEndpointsFields};

}  // namespace

// The pointer serves to choose the overload by type and is not read, so it may be null.
const json::Record<GigeEndpoint>& record_of(const GigeEndpoint*) { return kGige; }
const json::Record<Endpoints>& record_of(const Endpoints*) { return kEndpoints; }

// The pump gets its own copies of these shared pointers, so it does not refer to this object.
// Moving the server moves just the pointer to it.
struct VirtualCameraServer::Impl {
  Flag stop = make_flag(false);
  std::shared_ptr<SharedCamera> camera;
  std::shared_ptr<LatestFrame> latest = std::make_shared<LatestFrame>();
  std::shared_ptr<SourceError> source_error = std::make_shared<SourceError>();
  std::optional<gige::GigEServer> gige;
  std::optional<rtsp::RtspServer> rtsp;
  std::optional<onvif::OnvifServer> onvif;
  Endpoints endpoints;
  std::optional<runtime::Threads> source;

  // Also runs when starting throws halfway; resetting an optional that was never filled does
  // nothing. The pump goes before the camera is stopped, so it cannot ask a stopped camera for
  // frames. An exception from the stop is swallowed, since one leaving a destructor would end the
  // process.
  ~Impl() {
    stop->store(true);
    onvif.reset();
    rtsp.reset();
    gige.reset();
    source.reset();
    if (camera) {
      std::lock_guard g(camera->mutex);
      try {
        camera->camera.stop();
      } catch (const std::exception&) {
      }
    }
  }
};

VirtualCameraServer::VirtualCameraServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VirtualCameraServer::VirtualCameraServer(VirtualCameraServer&&) noexcept = default;
VirtualCameraServer& VirtualCameraServer::operator=(VirtualCameraServer&&) noexcept = default;
VirtualCameraServer::~VirtualCameraServer() = default;

VirtualCameraServer VirtualCameraServer::start(camera::Camera source, ServerOptions o, runtime::Settings& settings) {
  // NaN compares false with both limits and would pass them, hence the separate test for
  // finiteness.
  if (!std::isfinite(o.fps) || o.fps < 1 || o.fps > 240) throw Error("virtual camera rate must be 1..=240 Hz");
  if (!o.advertise.unicast() || o.advertise.value == 0) {
    throw Error("virtual camera advertised address must be a unicast IPv4 address");
  }
  bool control = false;
  for (std::size_t i = 0; i < o.name.size(); ++i) {
    auto c = static_cast<unsigned char>(o.name[i]);
    // Besides the ASCII control bytes this finds U+0080 to U+009F, which UTF-8 writes as C2 80 to
    // C2 9F. For example U+0085 is C2 85 and is refused, while C2 A0, a no-break space, passes.
    control |= c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < o.name.size() && static_cast<unsigned char>(o.name[i + 1]) <= 0x9F &&
                                         static_cast<unsigned char>(o.name[i + 1]) >= 0x80);
  }
  if (o.name.empty() || o.name.size() > 128 || control) throw Error("virtual camera name must be 1..=128 printable characters");
  if (!o.gige_port && !o.rtsp_port) throw Error("enable GigE or RTSP serving");
  if (o.onvif_port && !o.rtsp_port) throw Error("ONVIF simulation requires RTSP");

  auto integer = [&](const char* name, const char* message) {
    json::Value v = source.nodes().value(source.backend(), name);
    if (!v.is_number_integer()) throw Error(message);
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  };
  std::uint32_t width = integer("Width", "source Width must be an integer");
  std::uint32_t height = integer("Height", "source Height must be an integer");
  if (o.rtsp_port) source.start();

  auto impl = std::make_unique<Impl>();
  impl->camera = std::make_shared<SharedCamera>(std::move(source));
  // With RTSP the source streams from the beginning and the pump works at once. With GigE alone
  // the pump idles until this flag, which the GigE server also receives, turns true.
  Flag started = make_flag(o.rtsp_port.has_value());
  if ((o.bind.value >> 24) != 127) {
    std::string line = fmt::format(
        "rudivedava: warning: the virtual camera on {} accepts control without sign-in from anyone who can reach it\n",
        o.bind.text());
    sys::try_write_all(2, line.data(), line.size());
  }
  impl->source.emplace(std::chrono::seconds(5));
  try {
    impl->source->start("rudivedava-virtual-source", [camera = impl->camera, latest = impl->latest, started,
                                                      stop = impl->stop, failure = impl->source_error](std::stop_token) {
      pump(camera, latest, started, stop, failure);
    });
  } catch (const Error& e) {
    throw e.context("starting virtual camera source");
  }
  Endpoints& ep = impl->endpoints;
  if (o.gige_port) {
    impl->gige.emplace(gige::GigEServer::start(o, *o.gige_port, impl->camera, impl->latest, started, impl->stop));
    GigeEndpoint g{.address = o.advertise.text(), .port = impl->gige->port()};
    if (impl->gige->port() == 3956) {
      g.selector = transport::gige::selector_at(o.advertise.text());
    } else {
      g.note = "A custom control port requires a client that supports it. Standard GigE discovery and Rudivedava "
               "selectors use port 3956.";
    }
    ep.gige = std::move(g);
  }
  if (o.rtsp_port) {
    // Comes before ONVIF, which is given the address built here.
    impl->rtsp.emplace(rtsp::RtspServer::start(o.bind, *o.rtsp_port, width, height, o.bitrate, o.fps, impl->latest, impl->stop,
                                               o.programs, settings));
    ep.rtsp = fmt::format("rtsp://{}:{}/live", o.advertise.text(), impl->rtsp->local_addr().port);
  }
  if (o.onvif_port) {
    impl->onvif.emplace(onvif::OnvifServer::start(o, *o.onvif_port, width, height, ep.rtsp.value_or(""),
                                                  impl->latest, impl->stop, settings));
    ep.onvif = impl->onvif->service().device_url;
    ep.snapshot = impl->onvif->service().snapshot_url;
    ep.ws_discovery = impl->onvif->discovery();
  }
  ep.name = o.name;
  ep.authentication = "none (test camera)";
  return VirtualCameraServer(std::move(impl));
}

// Looks at what has been recorded so far and does not wait for a failure, so the owner has to call
// it again to notice a later one.
void VirtualCameraServer::check() const {
  if (impl_->rtsp) {
    if (auto f = impl_->rtsp->stream().failure()) throw Error(fmt::format("virtual camera encoder failed: {}", *f));
  }
  std::lock_guard g(impl_->source_error->mutex);
  if (impl_->source_error->text) throw Error(fmt::format("virtual camera source failed: {}", *impl_->source_error->text));
}

const Endpoints& VirtualCameraServer::endpoints() const { return impl_->endpoints; }

}  // namespace rudivedava::simulation::server
