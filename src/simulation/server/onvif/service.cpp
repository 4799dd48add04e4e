#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "simulation/server/onvif/service.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::simulation::server::onvif {

namespace {

std::string percent_escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::uint32_t kbps_of(std::string_view text) {
  double multiplier = 0.001;
  if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) {
    multiplier = 1000;
    text.remove_suffix(1);
  } else if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
    multiplier = 1;
    text.remove_suffix(1);
  }
  std::string s(text);
  char* end = nullptr;
  double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) v = 4000000;
  double r = std::max(1.0, multiplier * v);
  return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

}  // namespace

std::string uuid_text(std::uint8_t b[16], unsigned version) {
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | (version << 4));
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string h = sys::hex(b, 16);
  return fmt::format("{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4), h.substr(16, 4), h.substr(20, 12));
}

std::string digest_uuid(std::string_view text) {
  std::string hex = sys::sha256_hex(text);
  std::uint8_t b[16];
  for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return uuid_text(b, 8);
}

std::shared_ptr<Service> make_service(const ServerOptions& o, const std::string& base, std::uint32_t width,
                                      std::uint32_t height, std::string stream_url, std::shared_ptr<LatestFrame> latest,
                                      Flag stop) {
  auto s = std::make_shared<Service>();
  s->name = o.name;
  s->device_url = base + "/onvif/device_service";
  s->media_url = base + "/onvif/media_service";
  s->snapshot_url = base + "/snapshot.jpg";
  s->stream_url = std::move(stream_url);
  s->uuid = digest_uuid(base + "\n" + o.name);
  const std::string prefix = "onvif://www.onvif.org/";
  s->scopes = {prefix + "Profile/Streaming", prefix + "type/video_encoder",
               prefix + "hardware/" + percent_escape("Virtual test camera"), prefix + "name/" + percent_escape(o.name),
               prefix + "location/test"};
  s->stop = std::move(stop);
  s->latest = std::move(latest);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  s->instance_id = secs < 0 ? 1 : static_cast<std::uint64_t>(secs);
  double fps = std::round(o.fps);
  s->fps = !(fps > 0) ? 0 : fps >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(fps);
  s->bitrate_kbps = kbps_of(o.bitrate);
  s->width = width;
  s->height = height;
  s->address = o.advertise;
  return s;
}

}  // namespace rudivedava::simulation::server::onvif
