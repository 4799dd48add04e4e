/*
 * Turns a selected hub camera into an ordered list of frame sources. open() picks a function by
 * hub kind; that function queries the hub before building anything, so a missing camera or an
 * unreadable answer ends in a Failure rather than in sources that cannot work. modes() decides
 * which sources are wanted and in what order, and the small builders fill in their requests and
 * limits. The HTTP sources of one camera share a single access object made beforehand. No frames
 * are fetched here, as the result holds only factories and a name.
 */
#include "hubs/connect/open.hpp"

#include <cmath>

#include <fmt/format.h>

#include "hubs/frigate/frigate.hpp"
#include "hubs/go2rtc/go2rtc.hpp"
#include "hubs/homeassistant/homeassistant.hpp"
#include "hubs/sources/hub_sources.hpp"
#include "hubs/unifi/unifi.hpp"

namespace rudivedava::hubs::client {

using pump::Failure;
using namespace std::chrono_literals;

namespace {

using Sources = std::vector<std::shared_ptr<const pump::SourceFactory>>;

// 32 * 1024 * 1024 bytes, the body cap of a single still image.
constexpr std::uint64_t k32MiB = 33'554'432;

// An empty `cap` or `total` leaves that limit unset, which the MJPEG callers rely on: their
// response has no natural end, so a size cap or an overall time limit would cut off a healthy
// stream. Their read time-out is still set.
http::Limits limits(std::optional<std::uint64_t> cap, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds read, std::optional<std::chrono::milliseconds> total) {
  http::Limits l;
  l.body_cap = cap;
  l.timeout = timeout;
  l.read_timeout = read;
  l.total = total;
  return l;
}

// Only the automatic mode uses the caller's list, and its order becomes the order of the sources.
// With {rtsp, snapshot}, automatic gives both with RTSP first, while an explicit mjpeg gives just
// {mjpeg}. The result therefore never contains `automatic` itself, so the loops below need no case
// for it.
std::vector<StreamMode> modes(StreamMode asked, std::vector<StreamMode> automatic) {
  if (asked == StreamMode::automatic) return automatic;
  return {asked};
}

// The fallback is tested after cleaning, so a name that is present but cleans to nothing also
// gives way to the camera's ID.
std::string display_name(const std::optional<std::string>& candidate, const std::string& camera) {
  std::string name = candidate ? clean_text(*candidate, 128) : std::string();
  return name.empty() ? camera : name;
}

std::string bracketed(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// `idle` is passed on as reconnect_when_idle; only Home Assistant streams set it.
std::shared_ptr<const pump::SourceFactory> mjpeg(std::string path, http::Limits l, std::string camera,
                                                 std::shared_ptr<const sources::Access> access, bool idle) {
  auto s = std::make_shared<sources::MjpegSource>();
  s->request = {l, std::move(path), "the camera stream", "multipart/x-mixed-replace"};
  s->camera = std::move(camera);
  s->access = std::move(access);
  s->reconnect_when_idle = idle;
  return s;
}

// `offline` names a response header for the source to look at. Frigate passes one; the other hubs
// leave it empty.
std::shared_ptr<const pump::SourceFactory> snapshot(std::string path, http::Limits l, std::string accept,
                                                    std::string camera, std::shared_ptr<const sources::Access> access,
                                                    double fps, std::optional<std::string> offline = std::nullopt) {
  auto s = std::make_shared<sources::SnapshotSource>();
  s->request = {l, std::move(path), "the camera image", std::move(accept)};
  s->camera = std::move(camera);
  s->access = std::move(access);
  s->fps = fps;
  s->offline_header = std::move(offline);
  return s;
}

// `stream` must be the raw name, because it is encoded here and encoding it earlier would do so
// twice. No access object is passed on, unlike with the HTTP sources.
std::shared_ptr<const pump::SourceFactory> rtsp(const std::string& host, std::uint16_t port, const std::string& stream,
                                                std::string camera, const media::Work& work) {
  auto s = std::make_shared<sources::RtspSource>(work);
  s->url = fmt::format("rtsp://{}:{}/{}", bracketed(host), port, encode(stream));
  // The plain host is kept beside the URL, without the brackets an IPv6 address has there.
  s->host = host;
  s->port = port;
  s->camera = std::move(camera);
  return s;
}

Failure not_found(const std::string& camera, const registry::Hub& hub) {
  return refusal(fmt::format("camera {} not found on hub {}; list cameras with `rudivedava hub cameras {}`", camera,
                             hub.name, hub.name),
                 Category::unavailable);
}

// Asks for the entity's state first: this proves that the token and the entity work and supplies
// the friendly name. Both source kinds then go through Home Assistant's camera proxy paths.
Result<Opened, Failure> home_assistant(const registry::Hub& hub, std::optional<secret::Secret> secret,
                                       const Selector& sel, const Connection& connection, const std::string& label) {
  // Checked before any request, since the token is dereferenced on the next line.
  if (!secret) return unexpected(refusal("Home Assistant hubs need an access token"));
  // Shared ownership lets the state request and the access object use one token, which can then
  // outlive this call along with the sources.
  auto token = std::make_shared<const secret::Secret>(std::move(*secret));
  const std::string entity = encode(sel.camera);
  const Item item{"the camera state", sel.camera};
  auto answered = homeassistant::get(hub, connection, token->text(), item, "/api/states/" + entity,
                                     limits(1 << 20, 12s, 12s, 12s));
  if (!answered) return unexpected(std::move(answered).error());
  // The 1 MiB cap matches the one given to the request above; change both together.
  auto body = read_body(*answered, 1 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto state = homeassistant::parse_state(*body);
  if (!state) return unexpected(refusal(fmt::format("Home Assistant hub {} sent an unreadable camera state", hub.name)));
  Opened out;
  out.name = display_name(state->friendly_name, sel.camera);
  auto access = std::make_shared<const homeassistant::HaAccess>(hub, connection, token, sel.camera);
  for (StreamMode m : modes(sel.stream, {StreamMode::mjpeg, StreamMode::snapshot})) {
    if (m == StreamMode::snapshot) {
      out.sources.push_back(snapshot("/api/camera_proxy/" + entity, limits(k32MiB, 12s, 12s, 12s), "image/*", label,
                                     access, sel.fps.value_or(1.0)));
    } else {
      // A silent stream is given 120 s here, against 30 s for the MJPEG streams of the other hubs.
      out.sources.push_back(
          mjpeg("/api/camera_proxy_stream/" + entity, limits(std::nullopt, 12s, 120s, std::nullopt), label, access, true));
    }
  }
  return out;
}

// Needs two answers from Frigate before it builds sources: the configuration, which holds the
// camera's settings, and the profile, which may narrow the cameras this login can see.
Result<Opened, Failure> frigate_camera(const registry::Hub& hub, std::optional<secret::Secret> secret,
                                       const Selector& sel, const Connection& connection, const std::string& label,
                                       const media::Work& work) {
  auto made = frigate::Frigate::make(hub, connection, std::move(secret));
  if (!made) return unexpected(std::move(made).error());
  std::shared_ptr<const frigate::Frigate> client = *made;
  auto config = frigate::config(*client, 0ms);
  if (!config) return unexpected(std::move(config).error());
  auto allowed = frigate::profile(*client, 0ms);
  if (!allowed) return unexpected(std::move(allowed).error());
  const auto found = config->cameras.find(sel.camera);
  // An empty `allowed` means no restriction, whereas a list that is present but lacks the camera
  // hides it. Unknown, disabled and hidden cameras all get the same message. The end() test must
  // stay first, because the later ones dereference `found`.
  if (found == config->cameras.end() || !found->second.enabled ||
      (*allowed && std::find((*allowed)->begin(), (*allowed)->end(), sel.camera) == (*allowed)->end()))
    return unexpected(not_found(sel.camera, hub));
  const frigate::Camera& settings = found->second;
  Opened out;
  out.name = display_name(settings.friendly_name, sel.camera);
  // Empty when the camera has no restream, which decides the RTSP case below.
  const auto restream = frigate::restream_name(sel.camera, settings, frigate::restream_names(*config));
  registry::Url url;
  // parse_url reports a bad URL by throwing, so the exception is turned into a Failure here to
  // keep this function's errors in its Result.
  try {
    url = registry::parse_url(hub.url);
  } catch (const Error& e) {
    return unexpected(refusal(e.text()));
  }
  // The frame rate in Frigate's MJPEG query is a whole number, 3 unless the selector gives one.
  // Clamping comes before the cast because converting a double outside the integer's range is
  // undefined; the cast then drops the fraction, so 7.9 becomes 7.
  std::uint64_t mjpeg_fps = 3;
  if (sel.fps) mjpeg_fps = static_cast<std::uint64_t>(std::clamp(*sel.fps, 0.0, 4294967295.0));
  const std::uint16_t port = hub.rtsp_port.value_or(8554);
  const std::string name = encode(sel.camera);
  auto access = std::make_shared<const frigate::FrigateAccess>(client, sel.camera);
  for (StreamMode m : modes(sel.stream, {StreamMode::rtsp, StreamMode::snapshot})) {
    switch (m) {
      case StreamMode::mjpeg:
        // A height of 0 is sent when the configuration gives no detect height.
        out.sources.push_back(mjpeg(fmt::format("/api/{}?fps={}&height={}", name, mjpeg_fps,
                                                settings.detect_height.value_or(0)),
                                    limits(std::nullopt, 10s, 30s, std::nullopt), label, access, false));
        break;
      case StreamMode::rtsp:
        // Without a restream, automatic mode skips RTSP and goes on to the snapshot source. An
        // explicit request for RTSP has nothing to fall back on, so it fails with a hint at the
        // modes that work.
        if (restream) {
          out.sources.push_back(rtsp(url.host, port, *restream, label, work));
        } else if (sel.stream == StreamMode::rtsp) {
          return unexpected(refusal(fmt::format("{} has no RTSP restream; use stream=snapshot or stream=mjpeg", label),
                                    Category::unsupported));
        }
        break;
      // Takes snapshot, the one mode left once modes() has replaced automatic.
      default:
        out.sources.push_back(snapshot("/api/" + name + "/latest.jpg", limits(k32MiB, 10s, 10s, 10s), "image/jpeg",
                                       label, access, sel.fps.value_or(1.0), "x-frigate-offline"));
    }
  }
  return out;
}

// Checks the camera against the server's own stream list, then reads the server information to
// learn whether its RTSP port can be used from here.
Result<Opened, Failure> go2rtc_stream(const registry::Hub& hub, std::optional<secret::Secret> secret,
                                      const Selector& sel, const Connection& connection, const std::string& label,
                                      const media::Work& work) {
  auto made = go2rtc::Go2rtc::make(hub, connection, std::move(secret));
  if (!made) return unexpected(std::move(made).error());
  std::shared_ptr<const go2rtc::Go2rtc> client = *made;
  auto streams = client->streams(0ms);
  if (!streams) return unexpected(std::move(streams).error());
  if (std::find(streams->begin(), streams->end(), sel.camera) == streams->end())
    return unexpected(not_found(sel.camera, hub));
  auto info = client->server(0ms);
  if (!info) return unexpected(std::move(info).error());
  // Judged from the listen address the server reports and the host this connection uses. `port` is
  // used only when `reachable` is true.
  const auto [reachable, port] = rtsp_reachable(info->listen, connection.id.url.host);
  Opened out;
  out.name = clean_text(sel.camera, 128);
  const std::string name = encode(sel.camera);
  auto access = std::make_shared<const go2rtc::Go2rtcAccess>(client, sel.camera);
  for (StreamMode m : modes(sel.stream, {StreamMode::rtsp, StreamMode::snapshot})) {
    switch (m) {
      case StreamMode::mjpeg:
        out.sources.push_back(mjpeg("/api/stream.mjpeg?src=" + name, limits(std::nullopt, 15s, 30s, std::nullopt),
                                    label, access, false));
        break;
      case StreamMode::rtsp:
        if (reachable) {
          // Passes sel.camera rather than `name`, since rtsp() does the encoding itself.
          out.sources.push_back(rtsp(connection.id.url.host, port, sel.camera, label, work));
        } else if (sel.stream == StreamMode::rtsp) {
          return unexpected(refusal(fmt::format("go2rtc's RTSP server is not reachable for {}; use stream=snapshot", label),
                                    Category::unsupported));
        }
        break;
      default:
        out.sources.push_back(snapshot("/api/frame.jpeg?src=" + name, limits(k32MiB, 15s, 15s, 15s), "image/jpeg",
                                       label, access, sel.fps.value_or(1.0)));
    }
  }
  return out;
}

// Offers one snapshot source whatever stream mode was asked for, so there is no loop over modes().
Result<Opened, Failure> unifi_camera(const registry::Hub& hub, std::optional<secret::Secret> secret,
                                     const Selector& sel, const Connection& connection, const std::string& label) {
  auto made = unifi::Protect::make(hub, connection, std::move(secret));
  if (!made) return unexpected(std::move(made).error());
  std::shared_ptr<const unifi::Protect> client = *made;
  const std::string id = encode(sel.camera);
  // The cap of 16 MiB is repeated in read_body below; the two belong together.
  const http::Request r = json_get(std::string(unifi::kBase) + "/cameras/" + id, "the camera", 16 << 20, 10s, 10s, 30s);
  auto answered = client->send(r, nullptr, {r.what, sel.camera});
  if (!answered) return unexpected(std::move(answered).error());
  auto body = read_body(*answered, 16 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto camera = unifi::parse_camera(*body);
  if (!camera) return unexpected(refusal(fmt::format("UniFi Protect hub {} sent an unreadable the camera", hub.name)));
  Opened out;
  out.name = display_name(camera->name, sel.camera);
  auto access = std::make_shared<const unifi::ProtectAccess>(client, sel.camera);
  // The high quality parameter is added only for cameras that report full HD snapshots. The
  // default of 0.5 frames per second means one image every two seconds, half the rate used for the
  // other hubs.
  out.sources.push_back(snapshot(fmt::format("{}/cameras/{}/snapshot{}", unifi::kBase, id,
                                             camera->full_hd_snapshot ? "?highQuality=true" : ""),
                                 limits(k32MiB, 10s, 10s, 10s), "image/jpeg", label, access, sel.fps.value_or(0.5)));
  return out;
}

}  // namespace

// The secret is moved into the function chosen, so it is spent after this call. `work` goes only
// to the two kinds that can build RTSP sources.
Result<Opened, Failure> open(const registry::Hub& hub, std::optional<secret::Secret> secret, const Selector& selector,
                             const Connection& connection, const media::Work& work) {
  // Names the camera in source labels and refusals, for example "camera porch on hub home".
  const std::string label = fmt::format("camera {} on hub {}", selector.camera, hub.name);
  switch (hub.kind) {
    case registry::Kind::home_assistant:
      return home_assistant(hub, std::move(secret), selector, connection, label);
    case registry::Kind::frigate:
      return frigate_camera(hub, std::move(secret), selector, connection, label, work);
    case registry::Kind::go2rtc:
      return go2rtc_stream(hub, std::move(secret), selector, connection, label, work);
    case registry::Kind::unifi_protect:
      return unifi_camera(hub, std::move(secret), selector, connection, label);
  }
  // Reached only if `kind` holds a value outside the cases above. With no default in the switch,
  // compilers can warn when a new enumerator is left out.
  return unexpected(refusal("unknown hub kind"));
}

}  // namespace rudivedava::hubs::client
