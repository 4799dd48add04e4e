#include "compatibility/compatibility.hpp"

#include "sys/text.hpp"

#include <string>

namespace rudivedava::compatibility {

namespace {

struct Route {
  const char* family;
  const char* connection;
  const char* selector;  // null: the route has no selector of its own
  const char* discover;
  const char* features;
};

// Host cameras and scanners are reached through V4L2 and SANE on Linux, so
// the example selectors are the ones that open here.
constexpr Route kRoutes[] = {
    {"GigE Vision", "Ethernet", "gige:192.168.1.10", "rudivedava discover",
     "GenICam XML description; the program's own GVCP control and GVSP streaming"},
    {"USB3 Vision", "USB 3", "discovered usb3 ID", "rudivedava discover",
     "GenICam XML description; the program's own USB3 Vision bulk transfers; operating-system USB permissions "
     "required"},
    {"Document scanners", "platform scanner driver", "scanner:sane:DEVICE", "rudivedava scanners --json",
     "SANE scanimage / Windows WIA / ImageCaptureCore; on-demand pages with ScanResolution, ScanMode and "
     "ScanSource; driver-dependent settings; scanner build feature required; physical hardware not validated"},
    {"UVC / webcams / HDMI capture cards", "host camera driver", "v4l2:/dev/video0", "rudivedava native",
     "AVFoundation / V4L2 / DirectShow; device must expose a video input"},
    {"ONVIF IP cameras", "network", "onvif:http://192.168.1.10/onvif/device_service", "rudivedava onvif discover",
     "profile/RTSP resolution; WS-Security and HTTP authentication"},
    {"Camera hubs and NVRs (Home Assistant, Frigate, go2rtc, UniFi Protect)", "network service", "hub:NAME/CAMERA",
     "rudivedava hub cameras",
     "read-only frames: MJPEG, snapshots or the hub's RTSP restream; camera settings stay in the hub; save the "
     "server first with rudivedava hub add-\u2026; not validated against physical cameras"},
    {"network / files / virtual camera drivers", "media source", "rtsp://host/stream or srt://host:9000 or video.mkv",
     "explicit stream URI or rudivedava native",
     "bundled FFmpeg protocols and codecs; native virtual devices work through host drivers"},
    {"DSLR / mirrorless / action cameras",
     "clean HDMI to host capture device, or vendor-provided UVC/virtual camera/RTSP output", nullptr,
     "rudivedava native",
     "works when a supported video transport is exposed; proprietary USB PTP/tether controls and camera Wi-Fi "
     "apps are not implemented"},
};

bool names_gx85(std::string_view model) {
  const std::string lower = sys::ascii_lower(model);
  return lower.find("gx85") != std::string::npos || lower.find("gx80") != std::string::npos;
}

json::Value gx85_guidance() {
  json::Value g = json::Value::object();
  g["direct_usb_tether"] = "not implemented; do not assume USB supplies video";
  g["instructions"] = json::Value::array({
      "Connect the camera HDMI output to a capture device, then connect that device to this computer.",
      "Enable clean HDMI output in camera settings; select a capture-device-compatible resolution.",
      "Run rudivedava native, then use the displayed device ID with --camera to capture or record.",
  });
  g["model"] = "Panasonic Lumix DMC-GX85 / GX80";
  // No maker's address has been confirmed, and an invented one would mislead.
  g["source"] = nullptr;
  g["supported_route"] = "clean HDMI -> HDMI capture card -> host video driver -> Rudivedava";
  g["verified_with_this_model"] = false;
  return g;
}

}  // namespace

json::Value guide(std::optional<std::string_view> model) {
  json::Value routes = json::Value::array();
  for (const Route& r : kRoutes) {
    json::Value route = json::Value::object();
    route["connection"] = r.connection;
    route["discover"] = r.discover;
    route["family"] = r.family;
    route["features"] = r.features;
    if (r.selector) route["selector"] = r.selector;
    routes.push_back(std::move(route));
  }
  json::Value doc = json::Value::object();
  doc["guidance"] = model && names_gx85(*model) ? gx85_guidance() : json::Value(nullptr);
  doc["model"] = model ? json::Value(std::string(*model)) : json::Value(nullptr);
  doc["principle"] =
      "Discover transports and report capabilities; an unsupported vendor control is a clear error, not a "
      "fabricated success.";
  doc["routes"] = std::move(routes);
  return doc;
}

}  // namespace rudivedava::compatibility
