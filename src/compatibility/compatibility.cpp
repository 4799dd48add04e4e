/*
 * Builds the guide to camera routes from a constant table and adds step-by-step guidance when the
 * model text names one particular camera. guide_for fills a Guide that owns its strings, and guide
 * turns the same Guide into a JSON document by way of the field tables below. No state is kept
 * between calls, so equal input gives an equal guide. A new route needs only a new table row,
 * while a new member needs an entry in its field table to reach the document.
 */
#include "compatibility/compatibility.hpp"

#include "json/codecs.hpp"
#include "json/fields.hpp"
#include "sys/text.hpp"

namespace rudivedava::compatibility {

namespace {

// One table row. It holds pointers to literals so that the table can be a compile-time constant;
// guide_for copies each row into a Route, which owns its text.
struct RouteText {
  const char* family;
  const char* connection;
  const char* selector;  // null: the route has no selector of its own
  const char* discover;
  const char* features;
};

// Host cameras and scanners are reached through V4L2 and SANE on Linux, so
// the example selectors are the ones that open here.
constexpr RouteText kRoutes[] = {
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

// Looks for the name anywhere in the text, whatever the case of its ASCII letters: "Panasonic
// DMC-GX85" and "gx80 body" both match, an empty text does not. The text is lowered first, so the
// names searched for must be written in lower case.
bool names_gx85(std::string_view model) {
  const std::string lower = sys::ascii_lower(model);
  return lower.find("gx85") != std::string::npos || lower.find("gx80") != std::string::npos;
}

// The initializers must stay in the order in which Guidance declares its members, or this does not
// compile. The model is the fixed name of the pair, not the text the user typed; that one goes
// into Guide::model.
Guidance gx85_guidance() {
  return Guidance{
      .model = "Panasonic Lumix DMC-GX85 / GX80",
      .verified_with_this_model = false,
      .supported_route = "clean HDMI -> HDMI capture card -> host video driver -> Rudivedava",
      .direct_usb_tether = "not implemented; do not assume USB supplies video",
      // No maker's address has been confirmed, and an invented one would mislead.
      .source = std::nullopt,
      .instructions =
          {
              "Connect the camera HDMI output to a capture device, then connect that device to this computer.",
              "Enable clean HDMI output in camera settings; select a capture-device-compatible resolution.",
              "Run rudivedava native, then use the displayed device ID with --camera to capture or record.",
          },
  };
}

constexpr json::Field<Guidance> kGuidanceFields[] = {
    json::field<&Guidance::model>("model"),
    json::field<&Guidance::verified_with_this_model>("verified_with_this_model"),
    json::field<&Guidance::supported_route>("supported_route"),
    json::field<&Guidance::direct_usb_tether>("direct_usb_tether"),
    json::field<&Guidance::source>("source"),
    json::field<&Guidance::instructions>("instructions"),
};
constexpr json::Record<Guidance> kGuidance{"struct Guidance", kGuidanceFields};

// The selector is the one entry in these three tables that asks to be left out when empty. A row
// with a null selector, such as the one for DSLR cameras, therefore gives a route without that
// member rather than an empty one.
constexpr json::Field<Route> kRouteFields[] = {
    json::field<&Route::family>("family"),
    json::field<&Route::connection>("connection"),
    json::field<&Route::selector>("selector", json::Presence::optional, json::Omit::when_empty),
    json::field<&Route::discover>("discover"),
    json::field<&Route::features>("features"),
};
constexpr json::Record<Route> kRoute{"struct Route", kRouteFields};

constexpr json::Field<Guide> kGuideFields[] = {
    json::field<&Guide::guidance>("guidance"),
    json::field<&Guide::model>("model"),
    json::field<&Guide::principle>("principle"),
    json::field<&Guide::routes>("routes"),
};
constexpr json::Record<Guide> kGuide{"struct Guide", kGuideFields};

}  // namespace

// The pointer is unnamed and never read. It only lets the overload be picked by type, so a null
// pointer of the right type is enough.
const json::Record<Guidance>& record_of(const Guidance*) { return kGuidance; }
const json::Record<Route>& record_of(const Route*) { return kRoute; }
const json::Record<Guide>& record_of(const Guide*) { return kGuide; }

// The routes and the principle are the same for any model. Without a model, guidance and model
// stay empty; with an unknown one, the model is repeated back and guidance stays empty; with a
// GX85 or GX80 both are set.
Guide guide_for(std::optional<std::string_view> model) {
  Guide g;
  for (const RouteText& r : kRoutes) {
    // The null test has to come first, because building a std::string from a null pointer is
    // undefined. Spelling out the optional type gives both branches of the conditional a common
    // type.
    g.routes.push_back({r.family, r.connection, r.selector ? std::optional<std::string>(r.selector) : std::nullopt,
                        r.discover, r.features});
  }
  if (model && names_gx85(*model)) g.guidance = gx85_guidance();
  // Kept as given, whether recognised or not. An empty text that was passed in stays a present,
  // empty model, which differs from no model at all.
  if (model) g.model = std::string(*model);
  g.principle =
      "Discover transports and report capabilities; an unsupported vendor control is a clear error, not a "
      "fabricated success.";
  return g;
}

// Goes through guide_for, so the document and the struct cannot come to disagree about their
// content.
json::Value guide(std::optional<std::string_view> model) { return json::value_of(guide_for(model)); }

}  // namespace rudivedava::compatibility
