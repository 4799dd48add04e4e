/*
 * Turns a preset and its optional overrides into a running virtual camera. Starting validates the
 * options, opens a replay of the given source or a simulator camera set to the wanted size and
 * rate, and hands the camera on to be served, with the options translated for the servers. Where
 * size, rate or bitrate is needed, an override wins over the preset's default. A separate part
 * describes the presets as JSON from its own written-out values, so a change to a default has to
 * be made in both places.
 */
#include "simulation/simulation.hpp"

#include <cmath>

#include <fmt/format.h>

#include "camera/camera.hpp"
#include "json/fields.hpp"
#include "media/program.hpp"
#include "scheduling/time.hpp"
#include "transport/simulator/family.hpp"
#include "transport/simulator/replay/replay.hpp"
#include "transport/simulator/simulator.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::simulation {

namespace {

struct Defaults {
  std::uint32_t width, height;
  double fps;
  const char* bitrate;
};

Defaults defaults(Preset p) {
  switch (p) {
    case Preset::gige: return {640, 480, 30, "4M"};
    case Preset::rtsp: return {1920, 1080, 30, "4M"};
    case Preset::onvif: return {1280, 720, 15, "2M"};
    case Preset::vision: return {640, 480, 60, "4M"};
  }
  return {640, 480, 30, "4M"};
}

// A code point of U+0000..U+001F or U+007F..U+009F.
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Decoding moves the index forward. Bytes that do not decode give no code point to test, so
    // validity has to be checked separately, as is done for the source path.
    auto c = utf8::next_code_point(text, i);
    if (c && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F))) return true;
  }
  return false;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty text is blank too, which is how validation refuses an empty name. A byte that does not
// decode makes the text not blank.
bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = utf8::next_code_point(text, i);
    if (!c || !is_unicode_space(*c)) return false;
  }
  return true;
}

// One unit letter is dropped, then one to nine digits must remain, not all zero. So 2M leaves 2
// and passes, while M leaves nothing, 000k leaves zeros and 2.5M leaves a dot, and these three
// fail.
bool bitrate_syntax(std::string_view b) {
  if (!b.empty() && (b.back() == 'k' || b.back() == 'K' || b.back() == 'm' || b.back() == 'M')) b.remove_suffix(1);
  if (b.empty() || b.size() > 9 || b.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return b.find_first_not_of('0') != std::string_view::npos;
}

bool multicast_or_broadcast(Ipv4 a) { return (a.value >> 28) == 0xE || a.value == 0xFFFFFFFF; }

}  // namespace

std::string_view preset_word(Preset p) {
  switch (p) {
    case Preset::gige: return "gige";
    case Preset::rtsp: return "rtsp";
    case Preset::onvif: return "onvif";
    case Preset::vision: return "vision";
  }
  return "onvif";
}

std::string_view preset_help(Preset p) {
  switch (p) {
    case Preset::gige: return "Lossless RGB GigE Vision camera for industrial acquisition";
    case Preset::rtsp: return "1080p H.264 stream for NVR recording and computer vision ingestion";
    case Preset::onvif: return "Discoverable 720p ONVIF camera with an H.264 RTSP stream";
    case Preset::vision: return "Lossless RGB GigE Vision at 60 fps for computer vision pipelines";
  }
  return "";
}

// An override replaces just its own value: the onvif preset with a width of 640 still has a height
// of 720 at 15 fps.
std::uint32_t RunOptions::effective_width() const { return width.value_or(defaults(preset).width); }
std::uint32_t RunOptions::effective_height() const { return height.value_or(defaults(preset).height); }
double RunOptions::effective_fps() const { return fps.value_or(defaults(preset).fps); }
std::string RunOptions::effective_bitrate() const { return bitrate.value_or(defaults(preset).bitrate); }

void RunOptions::validate() const {
  const auto w = effective_width(), h = effective_height();
  const double f = effective_fps();
  if (w < 64 || w > 1920 || h < 64 || h > 1080) throw Error("simulation dimensions must be 64..1920 by 64..1080");
  if (!std::isfinite(f) || f < 1 || f > 120) throw Error("simulation fps must be a finite number within 1..120");
  bool h264 = preset == Preset::rtsp || preset == Preset::onvif;
  // H.264 video is commonly 4:2:0, with colour at half the width and height, which odd sizes do
  // not divide into. The GigE presets accept 641 by 481.
  if (h264 && (w % 2 || h % 2)) throw Error("H.264 simulation dimensions must be even");
  if (multicast_or_broadcast(bind)) throw Error("simulation bind must be a local unicast IP or 0.0.0.0");
  if (bind.value == 0 && !advertise) throw Error("--bind 0.0.0.0 requires --advertise with the camera's reachable LAN IP");
  Ipv4 advertised = advertise.value_or(bind);
  if (advertised.value == 0 || multicast_or_broadcast(advertised)) throw Error("simulation advertise must be a reachable unicast IP");
  if (blank(name) || name.size() > 128 || has_control(name)) {
    throw Error("simulation name must contain 1..128 bytes without control characters");
  }
  // Two zeros are no clash, as port 0 asks the system for a free port.
  if (preset == Preset::onvif && rtsp_port != 0 && rtsp_port == onvif_port) {
    throw Error("RTSP and ONVIF need different listening ports");
  }
  if (source) {
    const std::string& text = source->native();
    if (text.empty()) throw Error("simulation source path must be nonempty");
    if (!utf8::is_valid(text) || has_control(text)) throw Error("simulation source path must be UTF-8 without control characters");
  }
  if (duration) {
    // Parsed just to report bad text before anything starts; the result is dropped.
    auto parsed = scheduling::parse_duration(*duration);
    if (!parsed) throw parsed.error();
  }
  if (!bitrate_syntax(effective_bitrate())) {
    throw Error("simulation bitrate must be a positive number optionally followed by k or M, for example 2M");
  }
}

// A port left unset keeps that server from running. The onvif preset sets both the RTSP and the
// ONVIF port, as the server refuses ONVIF without RTSP.
server::ServerOptions RunOptions::server_options(std::shared_ptr<media::Programs> programs) const {
  server::ServerOptions o;
  o.programs = std::move(programs);
  o.name = name;
  o.bitrate = effective_bitrate();
  o.fps = effective_fps();
  if (preset == Preset::gige || preset == Preset::vision) o.gige_port = gige_port;
  if (preset == Preset::rtsp || preset == Preset::onvif) o.rtsp_port = rtsp_port;
  if (preset == Preset::onvif) o.onvif_port = onvif_port;
  o.bind = bind;
  o.advertise = advertise.value_or(bind);
  return o;
}

server::VirtualCameraServer RunOptions::start(const camera::SourceFamilies& families, std::chrono::milliseconds timeout,
                                             runtime::Settings& settings,
                                             std::shared_ptr<media::Programs> programs) const {
  validate();
  std::optional<camera::Camera> cam;
  if (source) {
    std::string selector = std::string(transport::simulator::kReplayPrefix) + source->native();
    // The replay gets size and rate as arguments, whereas the simulator below is set through its
    // nodes. The programs are passed without a move because serving needs them afterwards.
    auto backend = transport::simulator::replay::open(source->native(), effective_width(), effective_height(), timeout,
                                                      effective_fps(), media::work_of(settings, programs));
    cam.emplace(camera::Camera::from_backend(transport::simulator::info_named(selector), std::move(backend)));
  } else {
    cam.emplace(camera::Camera::open_with_login(families, "sim:0", {}, timeout, std::nullopt, settings));
    cam->set("Width", std::to_string(effective_width()));
    cam->set("Height", std::to_string(effective_height()));
    cam->set("PixelFormat", "RGB8");
    // Formatting with {} keeps the digits needed to read the same double back, where
    // std::to_string would round to six decimals.
    cam->set("AcquisitionFrameRate", fmt::format("{}", effective_fps()));
  }
  return serve(std::move(*cam), std::move(programs), settings);
}

// Does not call validate, so a camera handed in directly meets the payload test here and the
// server's own checks, which allow up to 240 Hz rather than 120.
server::VirtualCameraServer RunOptions::serve(camera::Camera camera, std::shared_ptr<media::Programs> programs,
                                             runtime::Settings& settings) const {
  json::Value payload = camera.nodes().value(camera.backend(), "PayloadSize");
  if (!payload.is_number_integer() || payload.get<std::int64_t>() == 0) throw Error("simulation source has no image payload");
  return server::VirtualCameraServer::start(std::move(camera), server_options(std::move(programs)), settings);
}

namespace {

constexpr auto kIfAny = json::Presence::optional;
constexpr auto kOmitted = json::Omit::when_empty;

// Unset fields are left out: the GigE presets list a pixel format, the H.264 ones a codec and a
// bitrate.
constexpr json::Field<PresetInfo> kPresetInfoFields[] = {
    json::field<&PresetInfo::bitrate>("bitrate", kIfAny, kOmitted),
    json::field<&PresetInfo::codec>("codec", kIfAny, kOmitted),
    json::field<&PresetInfo::fps>("fps"),
    json::field<&PresetInfo::height>("height"),
    json::field<&PresetInfo::name>("name"),
    json::field<&PresetInfo::pixel_format>("pixel_format", kIfAny, kOmitted),
    json::field<&PresetInfo::protocol>("protocol"),
    json::field<&PresetInfo::purpose>("purpose"),
    json::field<&PresetInfo::width>("width"),
};
constexpr json::Record<PresetInfo> kPresetInfo{"struct PresetInfo", kPresetInfoFields};

constexpr json::Field<PresetListing> kPresetListingFields[] = {json::field<&PresetListing::presets>("presets")};
constexpr json::Record<PresetListing> kPresetListing{"struct PresetListing", kPresetListingFields};

}  // namespace

const json::Record<PresetInfo>& record_of(const PresetInfo*) { return kPresetInfo; }
const json::Record<PresetListing>& record_of(const PresetListing*) { return kPresetListing; }

// Rates are whole numbers here, while the defaults hold a double, so a fractional default could
// not be listed exactly.
PresetListing preset_listing() {
  auto preset = [](const char* name, const char* protocol, std::uint64_t w, std::uint64_t h, std::uint64_t fps,
                   const char* purpose) {
    PresetInfo p;
    p.name = name;
    p.protocol = protocol;
    p.width = w;
    p.height = h;
    p.fps = fps;
    p.purpose = purpose;
    return p;
  };
  auto gige = preset("gige", "GigE Vision", 640, 480, 30, "Lossless industrial camera acquisition and GenICam control");
  gige.pixel_format = "RGB8";
  auto rtsp = preset("rtsp", "RTSP", 1920, 1080, 30, "NVR recording, reconnects and computer vision stream ingestion");
  rtsp.codec = "H.264";
  rtsp.bitrate = "4M";
  auto onvif = preset("onvif", "ONVIF + RTSP", 1280, 720, 15, "Camera discovery, media profile resolution and NVR onboarding");
  onvif.codec = "H.264";
  onvif.bitrate = "2M";
  auto vision = preset("vision", "GigE Vision", 640, 480, 60, "Lossless RGB test data for computer vision pipelines");
  vision.pixel_format = "RGB8";
  return PresetListing{{gige, rtsp, onvif, vision}};
}

json::Value presets() { return json::record_value(preset_listing(), kPresetListing); }

}  // namespace rudivedava::simulation
