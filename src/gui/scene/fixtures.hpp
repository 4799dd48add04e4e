#pragma once
// The cameras a screenshot scene shows whatever hardware the machine has:
// a fixture laid over every session snapshot the window receives (the
// devices replaced by sample cameras, sample hub cameras added, the
// connected camera shown as GigE Vision, forwarding shown as running,
// streaming shown as stopped). Only the window's copy changes.

#include <cstdint>
#include <optional>
#include <string>

#include "naming/naming.hpp"
#include "network/network.hpp"
#include "replies/capture.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::scene {

// The fixture wall clock, milliseconds since the epoch: 2026-10-14
// 21:06:40 UTC.
inline constexpr std::uint64_t kFixtureUnixMs = 1'792'012'000'000;

// A screenshot run's time of day: the fixture instant, in UTC, so that
// dates and file names read the same whenever and wherever it runs.
naming::NamingTime fixture_wall_time();

// A camera's address on a private network, as scenes type or list it.
inline constexpr const char* kPrivateAddress = "192.168.1.42";

// Shown as the forwarding id of a forwarding overlay.
inline constexpr const char* kFixtureForwardingId = "00000000000000000000000000000001";

struct SceneFixture {
  std::optional<std::uint64_t> forwarding_since_ms, forwarding_until_ms;
  std::optional<std::string> forwarding;  // a target shown as running
  std::optional<std::string> recording_path;
  std::optional<media::ForwardingProgress> forwarding_progress;
  bool stopped = false;
  bool replace_devices = false;
  bool no_devices = false;
  std::uint8_t device_set = 0;  // 0 one simulated camera, 2 three, else the six display fixtures
  bool hub_devices = false;
  bool connected_as_gige = false;
  // Whether the fixture changes anything at all.
  bool active() const {
    return forwarding || stopped || replace_devices || hub_devices || connected_as_gige;
  }
};

// The given fields; the serial is the id after its last ":" (the whole id
// without one), the profile empty.
types::CameraInfo fixture_camera(std::string id, types::Transport transport, std::string vendor, std::string model,
                                 std::optional<std::string> address);

// A display-only feature of the scanner fixture; "ScanResolution" has its
// range 75 to 600 in steps of 1.
genicam::FeatureInfo scanner_feature(std::string name, std::string kind, json::Value value,
                                     std::vector<std::string> choices, std::optional<std::string> unit);

// Lays the fixture over the snapshot, in place.
void display_fixtures(const SceneFixture& fixture, session::SessionSnapshot& snapshot);

// The stream faults a scene shows as the selected camera's last error: a
// frame that never came, and a lost stream being reconnected.
inline constexpr const char* kFrameTimeoutFault = "Frame timeout: the camera sent no frame within 2000 ms";
inline constexpr const char* kReconnectingFault =
    "Stream lost; reconnecting to rtsp://<redacted>@192.168.1.50:8554/line-1 (attempt 3): timed out after the stream "
    "ended (Connection refused)";

// The report of a scan that found one camera that does not answer, on a
// wired adapter of a private network.
rudivedava::network::NetworkScan network_fixture();

// The scenes' capture: one file saved.
replies::CaptureReply capture_fixture();

// The default recording pattern's file for the simulated camera, numbered 1.
std::string recording_fixture_name();

// The camera shown as a document scanner (its scanner controls as its
// features, not streaming) or as an unclassified camera, and as the
// connected one; false when the snapshot does not list it.
bool show_camera_kind(session::SessionSnapshot& snapshot, const std::string& camera, bool scanner);

}  // namespace rudivedava::gui::scene
