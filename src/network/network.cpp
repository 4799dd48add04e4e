#include "network/network.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "error/error.hpp"

namespace rudivedava::network {

namespace {

bool local_v4(std::uint32_t a) {
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16) ||
         in(0xE0000000, 4) || a == 0xFFFFFFFF;
}

bool local_v6(const in6_addr& a) {
  const auto* b = a.s6_addr;
  return (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || b[0] == 0xFF;
}

std::optional<std::string> read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<std::uint32_t> read_number(const std::string& path) {
  auto line = read_line(path);
  if (!line || line->empty()) return std::nullopt;
  try {
    long long v = std::stoll(*line);
    if (v <= 0 || v > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  } catch (...) {
    return std::nullopt;
  }
}

std::string dotted(std::uint32_t host_order) {
  return fmt::format("{}.{}.{}.{}", host_order >> 24, (host_order >> 16) & 0xFF, (host_order >> 8) & 0xFF,
                     host_order & 0xFF);
}

std::optional<std::uint32_t> parse_v4(std::string_view text) {
  in_addr a{};
  std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

}  // namespace

std::optional<std::string> local_network_hint(int os_error, std::optional<std::string_view> peer) {
  if (os_error != EHOSTUNREACH) return std::nullopt;
  if (peer) {
    std::string s(*peer);
    in_addr a4{};
    in6_addr a6{};
    bool local = false;
    if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
      local = local_v4(ntohl(a4.s_addr));
    } else if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
      local = local_v6(a6);
    }
    if (!local) return std::nullopt;
  }
  return std::string(
      "a firewall on this host may be blocking local network access: allow Rudivedava's UDP traffic in the "
      "firewall settings (nftables, firewalld or ufw), or run it from a user allowed to reach the local network");
}

std::map<std::string, LinkMetadata> link_metadata() {
  std::map<std::string, LinkMetadata> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name || out.contains(it->ifa_name)) continue;
    std::string base = std::string("/sys/class/net/") + it->ifa_name;
    LinkMetadata m;
    struct stat st{};
    auto type = read_number(base + "/type");
    if (stat((base + "/wireless").c_str(), &st) == 0 || stat((base + "/phy80211").c_str(), &st) == 0) {
      m.port_kind = "wifi";
    } else if (type && *type == 772) {
      m.port_kind = "loopback";
    } else if (type && *type == 1) {
      m.port_kind = "ethernet";
    } else {
      m.port_kind = "other";
    }
    m.speed_mbps = read_number(base + "/speed");
    m.media = read_line(base + "/duplex").value_or("");
    out.emplace(it->ifa_name, std::move(m));
  }
  freeifaddrs(list);
  return out;
}

std::vector<NetworkInterface> interfaces_with(const std::map<std::string, LinkMetadata>& links) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw Error::os(errno, "enumerating network interfaces");
  std::vector<NetworkInterface> out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    NetworkInterface n;
    n.name = it->ifa_name;
    n.address = dotted(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr));
    n.netmask = it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET
                    ? dotted(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr))
                    : "0.0.0.0";
    n.up = (it->ifa_flags & IFF_UP) != 0;
    n.mtu = read_number("/sys/class/net/" + n.name + "/mtu");
    if (auto l = links.find(n.name); l != links.end()) {
      n.kind = l->second.port_kind;
      n.speed_mbps = l->second.speed_mbps;
    } else {
      n.kind = "unknown";
    }
    out.push_back(std::move(n));
  }
  freeifaddrs(list);
  return out;
}

std::string gige_unreachable_advice(std::string_view camera, std::span<const NetworkInterface> adapters,
                                    bool refused, std::chrono::nanoseconds waited) {
  if (refused) {
    return fmt::format(
        "Nothing at {} accepts GigE Vision control traffic (UDP port 3956 refused); check the camera's address "
        "and that it is a GigE Vision device, or try the built-in simulator with `rudivedava simulate run "
        "--preset gige`.",
        camera);
  }
  auto cam = parse_v4(camera);
  bool shares_subnet = false;
  bool any_up = false;
  for (const auto& a : adapters) {
    auto addr = parse_v4(a.address);
    auto mask = parse_v4(a.netmask);
    if (!addr || !mask || !a.up || (*addr >> 24) == 127) continue;
    any_up = true;
    if (cam && (*addr & *mask) == (*cam & *mask)) shares_subnet = true;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  if (cam && (*cam >> 24) != 127 && !adapters.empty() && !shares_subnet) {
    return fmt::format(
        "The camera at {} did not answer within {} ms and no {}network adapter of this host is on its subnet; "
        "give an adapter an address in the camera's subnet or set the camera's IP configuration.",
        camera, ms, any_up ? "" : "active ");
  }
  return fmt::format(
      "The camera at {} did not answer GigE Vision control traffic within {} ms; check its power, cable and "
      "address, and that no firewall drops UDP port 3956, or try the built-in simulator with `rudivedava "
      "simulate run --preset gige`.",
      camera, ms);
}

}  // namespace rudivedava::network
