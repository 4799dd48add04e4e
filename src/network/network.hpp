#pragma once
// Host network adapters, their link facts and advice for unreachable
// GigE Vision cameras.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::network {

// Advice for a send or receive that failed with "host unreachable" towards a
// local-network peer (or no known peer); none otherwise.
std::optional<std::string> local_network_hint(int os_error, std::optional<std::string_view> peer);

// Facts of one link, read from /sys/class/net.
struct LinkMetadata {
  std::string port_kind;  // "ethernet", "wifi", "loopback", "other"
  std::optional<std::uint32_t> speed_mbps;
  std::string media;  // duplex ("full", "half") when the driver says, else empty
};

// Link facts keyed by interface name.
std::map<std::string, LinkMetadata> link_metadata();

struct NetworkInterface {
  std::string name;
  std::string address;  // dotted IPv4
  std::string netmask;  // dotted IPv4
  std::string kind;     // the link's port kind, or "unknown"
  std::optional<std::uint32_t> speed_mbps;
  bool up = false;
  std::optional<std::uint32_t> mtu;
};

// The host's IPv4 adapters; throws with the context "enumerating network interfaces".
std::vector<NetworkInterface> interfaces_with(const std::map<std::string, LinkMetadata>& links);

// One sentence for people about why a GigE Vision camera at `camera` did not answer.
std::string gige_unreachable_advice(std::string_view camera, std::span<const NetworkInterface> adapters,
                                    bool refused, std::chrono::nanoseconds waited);

}  // namespace rudivedava::network
