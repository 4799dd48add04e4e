/*
 * Builds the sample data of screenshot scenes and writes it over a session snapshot in place.
 * display_fixtures works in a fixed order: it swaps the device list, appends hub cameras to
 * whatever list results, then lays forwarding and the stopped state over both the active camera's
 * entry and the session's own fields. show_camera_kind instead rewrites one listed camera as a
 * scanner or an unclassified one and makes it the connected camera. The rest return fresh values,
 * and nothing here keeps state between calls.
 */
#include "gui/scene/fixtures.hpp"

#include <algorithm>

#include "gui/prefs/prefs.hpp"
#include "gui/scene/words.hpp"
#include "hubs/selector/selector.hpp"
#include "naming/naming.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::gui::scene {

namespace {

using types::Transport;

std::vector<types::CameraInfo> device_set(std::uint8_t set) {
  using transport::simulator::info_named;
  if (set == 0) return {info_named("sim:0")};
  if (set == 2) return {info_named("sim:0"), info_named("sim:line"), info_named("sim:thermal")};
  const std::string gige = "gige:192.168.10.20";
  return {
      fixture_camera("v4l2:/dev/video0", Transport::of("media"), "linux", "Example screen capture", "v4l2:/dev/video0"),
      fixture_camera("v4l2:/dev/video1", Transport::of("media"), "linux", "Example built-in camera", "v4l2:/dev/video1"),
      fixture_camera("v4l2:/dev/video2", Transport::of("media"), "linux", "Example USB webcam", "v4l2:/dev/video2"),
      fixture_camera(gige, Transport::of("gig_e"), "Example Vision", "Area camera (display fixture)", gige.substr(5)),
      fixture_camera("scanner:flatbed", Transport::of("scanner"), "Example Imaging", "Flatbed", std::nullopt),
      fixture_camera("usb:EX0042", Transport::of("usb3"), "Example Vision", "USB3 camera (display fixture)", std::nullopt),
  };
}

const char* const kFixtureEvidence = "Synthetic display profile for UI review; no device of this kind was opened.";

types::CameraInfo hub_camera(const std::string& hub, const std::string& camera, std::string kind, std::string name) {
  types::CameraInfo c;
  // For hub "home" and camera "camera.garage" the id and address are "hub:home/camera.garage" and
  // the serial is the same text without "hub:".
  c.id = "hub:" + hub + "/" + camera;
  c.serial = hub + "/" + camera;
  c.transport = Transport::of("hub");
  c.vendor = std::move(kind);
  c.model = std::move(name);
  c.address = c.id;
  return c;
}

}  // namespace

types::CameraInfo fixture_camera(std::string id, types::Transport transport, std::string vendor, std::string model,
                                 std::optional<std::string> address) {
  types::CameraInfo c;
  // The serial has to be cut out before id is moved away below. Searching from the end matters for
  // ids with several colons: "a:b:c" gives "c", while "v4l2:/dev/video0" gives "/dev/video0". An
  // id that ends in a colon gives an empty serial.
  const std::size_t colon = id.rfind(':');
  c.serial = colon == std::string::npos ? id : id.substr(colon + 1);
  c.id = std::move(id);
  c.transport = transport;
  c.vendor = std::move(vendor);
  c.model = std::move(model);
  c.address = std::move(address);
  return c;
}

genicam::FeatureInfo scanner_feature(std::string name, std::string kind, json::Value value,
                                     std::vector<std::string> choices, std::optional<std::string> unit) {
  genicam::FeatureInfo f;
  f.display_name = name;
  f.kind = std::move(kind);
  f.value = std::move(value);
  f.choices = std::move(choices);
  f.unit = std::move(unit);
  f.description = "Display-only scanner control; no scanner operation is performed.";
  f.writable = true;
  // Compared while name still holds its text; it is moved into the feature only at the end, and
  // display_name above took a copy for the same reason.
  if (name == "ScanResolution") {
    f.min = 75.0;
    f.max = 600.0;
    f.inc = 1.0;
  }
  f.name = std::move(name);
  return f;
}

void display_fixtures(const SceneFixture& f, session::SessionSnapshot& s) {
  // no_devices counts only together with replace_devices; alone it leaves the list as it came.
  if (f.replace_devices) s.devices = f.no_devices ? std::vector<types::CameraInfo>{} : device_set(f.device_set);
  if (f.connected_as_gige && s.connected) s.connected->transport = Transport::of("gig_e");
  // Tested after the replacement, so it sees the final list. One hub camera already present
  // suppresses all three samples, which also keeps a second pass over the same snapshot from
  // adding duplicates.
  if (f.hub_devices && std::none_of(s.devices.begin(), s.devices.end(),
                                    [](const types::CameraInfo& d) { return hubs::is_source(d.id); })) {
    s.devices.push_back(hub_camera("home", "camera.front_door", "Home Assistant", "Front door"));
    s.devices.push_back(hub_camera("home", "camera.garage", "Home Assistant", "Garage"));
    s.devices.push_back(hub_camera("nvr", "driveway", "Frigate", "Driveway"));
  }
  if (!f.forwarding && !f.stopped) return;
  // Generic because the camera entry and the session snapshot are different types that carry the
  // same forwarding fields. Optional fields the fixture leaves unset overwrite the target too, so
  // no earlier recording path or progress shows through.
  const auto overlay = [&](auto& target) {
    target.forwarding = f.forwarding;
    target.forwarding_id = kFixtureForwardingId;
    target.forwarding_since_ms = f.forwarding_since_ms;
    target.forwarding_until_ms = f.forwarding_until_ms;
    target.recording_path = f.recording_path;
    target.forwarding_progress = f.forwarding_progress;
  };
  // Without an active camera only the session's own fields change. With one, both places must
  // agree, since the same state is held in each.
  if (s.active_camera)
    for (auto& c : s.cameras) {
      if (c.info.id != *s.active_camera) continue;
      if (f.forwarding) overlay(c);
      // Stopping can only clear the flag: a camera that was not streaming is never shown as
      // streaming, even when forwarding is laid over it.
      c.streaming = c.streaming && !f.stopped;
    }
  if (f.forwarding) overlay(s);
  s.streaming = s.streaming && !f.stopped;
}

rudivedava::network::NetworkScan network_fixture() {
  rudivedava::network::NetworkScan scan;
  rudivedava::network::NetworkInterface adapter;
  adapter.name = "Ethernet adapter";
  adapter.address = "192.168.10.1";
  adapter.netmask = "255.255.255.0";
  adapter.kind = rudivedava::network::InterfaceKind::wired;
  adapter.speed_mbps = 1000;
  adapter.up = true;
  adapter.mtu = 1500;
  scan.interfaces.push_back(adapter);
  rudivedava::network::NetworkCamera camera;
  // Starts from a simulated camera's info and overwrites the fields below; whatever is not
  // assigned, such as the serial, stays the simulator's.
  camera.camera = transport::simulator::info_named(fixture_camera_ids(1).front());
  camera.camera.id = "gige:demo-laboratory-camera";
  camera.camera.vendor = "Example Imaging";
  camera.camera.model = "Laboratory acquisition camera";
  camera.camera.address = "192.168.10.42";
  camera.camera.transport = Transport::of("gig_e");
  camera.active = false;
  // The camera refers to its adapter by name and address, so both are read from the adapter pushed
  // above and cannot drift apart from it.
  camera.interface = adapter.name;
  camera.host_address = adapter.address;
  camera.reachable = false;
  camera.health = rudivedava::network::Health::unreachable;
  camera.summary =
      "Discovery found this camera, but it did not answer control requests. Check its subnet and Ethernet cable.";
  camera.details = {"A discovery reply does not verify that an image stream can reach this computer."};
  types::NetworkTuning tuning;
  tuning.packet_size = 1500;
  tuning.throughput_limit_bps = 100'000'000;
  tuning.changes = {"Packet size kept within adapter MTU."};
  tuning.warnings = {"Could not apply settings because the camera is unreachable."};
  camera.tuning = tuning;
  scan.cameras.push_back(std::move(camera));
  scan.warnings = {"One discovered camera is unreachable."};
  scan.scanned_at_ms = kFixtureUnixMs;
  return scan;
}

replies::CaptureReply capture_fixture() {
  replies::CaptureReply r;
  r.files = {"capture-0001.png"};
  r.count = 1;
  return r;
}

naming::NamingTime fixture_wall_time() {
  // The constant is in milliseconds, and the division gives 1,792,012,000 whole seconds with no
  // remainder lost. The empty offset leaves the time in UTC.
  return {.utc = std::chrono::sys_seconds(std::chrono::seconds(kFixtureUnixMs / 1000)), .offset = {}};
}

std::string recording_fixture_name() {
  std::string name = naming::preview_numbered(prefs::default_recording_pattern(), "Sim-SIM0", {},
                                              fixture_wall_time(), std::nullopt);
  // Replaces each run of four number signs, so eight in a row become "00010001". The loop ends
  // because the replacement contains no number sign; a shorter run is left as it is.
  for (std::size_t at; (at = name.find("####")) != std::string::npos;) name.replace(at, 4, "0001");
  return name;
}

bool show_camera_kind(session::SessionSnapshot& snapshot, const std::string& camera, bool scanner) {
  auto first = std::find_if(snapshot.cameras.begin(), snapshot.cameras.end(),
                            [&](const session::CameraSnapshot& c) { return c.info.id == camera; });
  if (first == snapshot.cameras.end()) return false;
  // Edited as a copy, then written to every entry with this id and to the connected camera, so
  // that all of them show the same info. Nothing has been changed yet when an unlisted camera
  // returns false.
  types::CameraInfo info = first->info;
  info.vendor = "Example Imaging";
  info.model = scanner ? "Document scanner (display fixture)" : "Unclassified camera (display fixture)";
  using namespace camera_profile;
  info.profile.kind = scanner ? CameraKind::document_scanner : CameraKind::unknown;
  info.profile.source = scanner ? ProfileSource::transport : ProfileSource::unknown;
  info.profile.evidence = {kFixtureEvidence};
  session::FeatureList features;
  if (scanner) {
    info.profile.capabilities = {CameraCapability::scan_resolution, CameraCapability::scan_source};
    info.transport = Transport::of("scanner");
    // One immutable list is shared by the session's features and the camera's, so both point at
    // the same controls.
    features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector<genicam::FeatureInfo>{
        scanner_feature("ScanSource", "Enumeration", "Flatbed", {"Default", "Flatbed", "Feeder"}, std::nullopt),
        scanner_feature("ScanResolution", "Integer", 300, {}, "dpi"),
        scanner_feature("ScanMode", "Enumeration", "Color", {"Color", "Gray", "Lineart"}, std::nullopt),
    });
    // Only the scanner replaces features and stops streaming; an unclassified camera keeps the
    // features, streaming state and capabilities it had.
    snapshot.features = features;
    snapshot.streaming = false;
  }
  for (auto& c : snapshot.cameras) {
    if (c.info.id != camera) continue;
    c.info = info;
    if (scanner) {
      c.features = features;
      c.streaming = false;
    }
  }
  snapshot.connected = info;
  return true;
}

}  // namespace rudivedava::gui::scene
