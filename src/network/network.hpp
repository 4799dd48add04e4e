#pragma once
// Host network adapters, their link facts, the records of a network scan,
// the bandwidth share of a GigE Vision camera and advice for cameras that
// do not answer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::camera {
class Camera;
}

namespace rudivedava::network {

// Advice for a send or receive that failed with "host unreachable" towards a
// local-network peer (or no known peer); none otherwise.
std::optional<std::string> local_network_hint(int os_error, std::optional<std::string_view> peer);

enum class InterfaceKind : std::uint8_t { wired, wireless, loopback, other, unknown };
json::WordSet words_of(InterfaceKind);

inline constexpr const char* kSysClassNet = "/sys/class/net";

// Facts of one link, read from <sysfs>/<name>/{type,speed,wireless,device,duplex}.
struct LinkMetadata {
  InterfaceKind port_kind = InterfaceKind::unknown;
  std::optional<std::uint64_t> speed_mbps;
  std::string media;  // duplex ("full", "half") when the driver says, else empty

  bool operator==(const LinkMetadata&) const = default;
  json::Value to_value() const;
  void write(json::Writer& w) const;
  static LinkMetadata read(const json::In& in);
};

// The facts of one interface directory; a missing one is all unknown.
LinkMetadata link_facts(const std::filesystem::path& interface_dir);

// Link facts of every interface the host lists, keyed by name.
std::map<std::string, LinkMetadata> link_metadata(const std::filesystem::path& sysfs = kSysClassNet);

struct NetworkInterface {
  std::string name;
  std::string address;  // dotted IPv4
  std::string netmask;  // dotted IPv4
  InterfaceKind kind = InterfaceKind::unknown;
  std::optional<std::uint64_t> speed_mbps;
  bool up = false;
  std::optional<std::uint32_t> mtu;

  bool operator==(const NetworkInterface&) const = default;
  json::Value to_value() const;
  void write(json::Writer& w) const;
  static NetworkInterface read(const json::In& in);
};

// The host's IPv4 adapters in listing order; a name without link facts is of
// unknown kind. Throws with the context "enumerating network interfaces".
std::vector<NetworkInterface> interfaces_with(const std::map<std::string, LinkMetadata>& links,
                                              const std::filesystem::path& sysfs = kSysClassNet);

// One sentence for people about why a GigE Vision camera at `camera` did not answer.
std::string gige_unreachable_advice(std::string_view camera, std::span<const NetworkInterface> adapters,
                                    bool refused, std::chrono::nanoseconds waited);

enum class Health : std::uint8_t { unreachable, limited, unverified, ready, unstable };
json::WordSet words_of(Health);

struct NetworkCamera {
  types::CameraInfo camera;
  bool active = false;  // connected in the session
  std::optional<std::string> interface;
  std::optional<std::string> host_address;  // dotted IPv4
  bool reachable = false;
  Health health = Health::unreachable;
  std::string summary;
  std::vector<std::string> details;
  std::optional<types::NetworkTuning> tuning;

  json::Value to_value() const;
  void write(json::Writer& w) const;
  static NetworkCamera read(const json::In& in);
  bool operator==(const NetworkCamera&) const = default;
};

struct NetworkScan {
  std::vector<NetworkInterface> interfaces;
  std::vector<NetworkCamera> cameras;
  std::vector<std::string> warnings;
  std::uint64_t scanned_at_ms = 0;

  json::Value to_value() const;
  void write(json::Writer& w) const;
  // Strict: every member, no other keys; throws the reader's error.
  static NetworkScan read(const json::In& in);
  static NetworkScan from_value(const json::Value& v);
  static NetworkScan from_slice(std::string_view text);
  bool operator==(const NetworkScan&) const = default;
};

// The bytes per second a camera may use: its adapter's capacity shared by
// the n active cameras on it (0 when the camera is not reachable).
std::uint64_t budget_bytes_per_second(const NetworkCamera& camera, std::span<const NetworkInterface> interfaces,
                                      std::uint32_t n);

// Bytes per second of one unit of a bandwidth feature: "Mbps" is 125000;
// the empty unit gives default_factor; none for a unit not recognised.
std::optional<double> unit_bytes_per_second(std::string_view unit, double default_factor);

// The camera's link speed in bytes per second: DeviceLinkSpeed (counted in
// bytes per second) or else GevLinkSpeed (in megabits per second), each in
// the unit its feature names when it names one; none when neither reads as
// a positive number.
std::optional<std::uint64_t> camera_link_speed(camera::Camera& camera);

// Proves the control path to a camera address within the timeout and returns
// the host address the route uses; throws why not.
using Probe = std::function<std::string(std::string_view address, std::chrono::milliseconds timeout)>;

// The scan over given adapters and probe: one NetworkCamera for each
// camera of the list, in list order, probed side by side within the
// timeout. `connected` marks the active ones (same id or address): cameras
// of the kind scanned, as the list is.
NetworkScan scan_with(std::span<const types::CameraInfo> cameras, std::span<const types::CameraInfo> connected,
                      std::chrono::milliseconds timeout, std::vector<NetworkInterface> interfaces,
                      std::vector<std::string> warnings, const Probe& probe);

// The human report: adapters, speeds, MTU and the GigE cameras. Throws the
// stream's failure.
void print_report(const NetworkScan& scan, std::ostream& out);

}  // namespace rudivedava::network
