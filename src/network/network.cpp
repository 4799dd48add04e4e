/*
 * Surveys the host's network adapters, probes cameras over them and rates how well each can be
 * reached. interfaces_with builds the adapter inventory from getifaddrs, joined by name with link
 * facts that link_metadata reads from sysfs. scan_with probes the cameras in parallel and passes
 * each one that answered to judge, which looks up the host address from the probe in that
 * inventory. The finished scan goes out as JSON through the field tables or as text through
 * print_report, and budget_bytes_per_second turns its records into a data rate. IPv4 addresses are
 * compared as integers in host byte order.
 */
#include "network/network.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "error/error.hpp"
#include "json/fields.hpp"

namespace rudivedava::network {

namespace {

// Private, link-local and multicast ranges, plus the broadcast address. Two addresses share a
// network when their leading bits agree: for 12 bits both are shifted right by 20. bits must stay
// between 1 and 32, as a shift by 32 is undefined.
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
  // Some sysfs attributes open but fail on reading, so both steps are tested. An empty line is a
  // value, not a failure.
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// A positive decimal number; drivers write -1 or fail the read for "unknown".
std::optional<std::uint64_t> read_number(const std::string& path) {
  auto line = read_line(path);
  // Nineteen digits reach at most 9,999,999,999,999,999,999, which fits in 64 bits, so the sum
  // below cannot overflow.
  if (!line || line->empty() || line->size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : *line) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v == 0) return std::nullopt;
  return v;
}

std::string dotted(std::uint32_t host_order) {
  return fmt::format("{}.{}.{}.{}", host_order >> 24, (host_order >> 16) & 0xFF, (host_order >> 8) & 0xFF,
                     host_order & 0xFF);
}

// The inverse of dotted, again in host byte order; names, IPv6 text and an empty string give no
// value.
std::optional<std::uint32_t> parse_v4(std::string_view text) {
  in_addr a{};
  std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

}  // namespace

std::optional<std::string> local_network_hint(int os_error, std::optional<std::string_view> peer) {
  if (os_error != EHOSTUNREACH) return std::nullopt;
  // Without a peer the hint is given on the error alone. A peer has to be a numeric local address;
  // a host name parses as neither family and gets no hint.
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

LinkMetadata link_facts(const std::filesystem::path& dir) {
  LinkMetadata m;
  auto type = read_number((dir / "type").string());
  // Without a readable type the link keeps its default values, and speed and duplex are not read.
  if (!type) return m;
  // The error_code overloads keep exists from throwing; a failed check counts as absent.
  std::error_code ec;
  bool wireless = std::filesystem::exists(dir / "wireless", ec) || std::filesystem::exists(dir / "phy80211", ec);
  // The numbers are Linux link types, 1 for Ethernet and 772 for loopback. Wi-Fi adapters report
  // type 1 as well and usually have a device entry, so wireless is tested before wired.
  if (*type == 772) {
    m.port_kind = InterfaceKind::loopback;
  } else if (*type == 1 && wireless) {
    m.port_kind = InterfaceKind::wireless;
  } else if (*type == 1 && std::filesystem::exists(dir / "device", ec)) {
    m.port_kind = InterfaceKind::wired;
  } else {
    // Ethernet-typed links without a device (veth, bridges, dummies) and
    // every other link type carry no physical port.
    m.port_kind = InterfaceKind::other;
  }
  m.speed_mbps = read_number((dir / "speed").string());
  m.media = read_line((dir / "duplex").string()).value_or("");
  if (m.media == "unknown") m.media.clear();
  return m;
}

std::map<std::string, LinkMetadata> link_metadata(const std::filesystem::path& sysfs) {
  std::map<std::string, LinkMetadata> out;
  ifaddrs* list = nullptr;
  // Failure gives an empty map here, while interfaces_with throws; adapters then simply lack kind
  // and speed.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // getifaddrs lists a name once for each of its addresses, so the sysfs files are read on the
    // first one.
    if (!it->ifa_name || out.contains(it->ifa_name)) continue;
    out.emplace(it->ifa_name, link_facts(sysfs / it->ifa_name));
  }
  freeifaddrs(list);
  return out;
}

// One entry per IPv4 address, not per adapter: a port with two addresses appears twice under the
// same name, which is why later matching uses the address.
std::vector<NetworkInterface> interfaces_with(const std::map<std::string, LinkMetadata>& links,
                                              const std::filesystem::path& sysfs) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw Error::os(errno, "enumerating network interfaces");
  std::vector<NetworkInterface> out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // ifa_addr may be null for an interface without an address, so it is tested before the family.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    NetworkInterface n;
    n.name = it->ifa_name;
    n.address = dotted(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr));
    n.netmask = it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET
                    ? dotted(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr))
                    : "0.0.0.0";
    n.up = (it->ifa_flags & IFF_UP) != 0;
    auto mtu = read_number((sysfs / n.name / "mtu").string());
    if (mtu && *mtu <= 0xFFFFFFFFu) n.mtu = static_cast<std::uint32_t>(*mtu);
    if (auto l = links.find(n.name); l != links.end()) {
      n.kind = l->second.port_kind;
      n.speed_mbps = l->second.speed_mbps;
    }
    out.push_back(std::move(n));
  }
  freeifaddrs(list);
  return out;
}

std::string gige_unreachable_advice(std::string_view camera, std::span<const NetworkInterface> adapters,
                                    bool refused, std::chrono::nanoseconds waited) {
  // A refusal is itself an answer, so advice about subnets and cables would mislead.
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
    // Adapters that are down, on loopback or without readable addresses do not count as a way to
    // the camera.
    if (!addr || !mask || !a.up || (*addr >> 24) == 127) continue;
    any_up = true;
    if (cam && (*addr & *mask) == (*cam & *mask)) shares_subnet = true;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  // The subnet advice needs a numeric camera address outside loopback and a non-empty inventory;
  // without those the general advice below is given. The word active appears when adapters exist
  // but none of them counted above.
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


// ---- records ------------------------------------------------------------------

namespace {

// The order must follow the enumerators: print_report indexes these tables by enum value, and
// words_of hands the same tables to the JSON code.
constexpr std::string_view kKindWords[] = {"wired", "wireless", "loopback", "other", "unknown"};
constexpr std::string_view kHealthWords[] = {"unreachable", "limited", "unverified", "ready", "unstable"};

struct InfoCodec {
  static types::CameraInfo read(const json::In& in) { return types::CameraInfo::read(in); }
  static void write(json::Writer& w, const types::CameraInfo& c) { c.write(w); }
  static json::Value value(const types::CameraInfo& c) { return c.to_value(); }
};

// Maps an absent tuning to JSON null and null back to absent, in all three functions.
struct TuningCodec {
  using T = std::optional<types::NetworkTuning>;
  static T read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    return types::NetworkTuning::read(in);
  }
  static void write(json::Writer& w, const T& t) {
    if (t) {
      t->write(w);
    } else {
      w.null();
    }
  }
  static json::Value value(const T& t) { return t ? t->to_value() : json::Value(nullptr); }
};

using json::Presence;

// Each table drives reading, writing and to_value together, so a member left out here is missing
// from all three.
constexpr json::Field<LinkMetadata> kLinkFields[] = {
    json::field<&LinkMetadata::port_kind>("port_kind"),
    json::field<&LinkMetadata::speed_mbps>("speed_mbps", Presence::optional),
    json::field<&LinkMetadata::media>("media"),
};
constexpr json::Record<LinkMetadata> kLink{"struct LinkMetadata", kLinkFields};

constexpr json::Field<NetworkInterface> kInterfaceFields[] = {
    json::field<&NetworkInterface::name>("name"),
    json::field<&NetworkInterface::address>("address"),
    json::field<&NetworkInterface::netmask>("netmask"),
    json::field<&NetworkInterface::kind>("kind"),
    json::field<&NetworkInterface::speed_mbps>("speed_mbps", Presence::optional),
    json::field<&NetworkInterface::up>("up"),
    json::field<&NetworkInterface::mtu>("mtu", Presence::optional),
};
constexpr json::Record<NetworkInterface> kInterface{"struct NetworkInterface", kInterfaceFields};

constexpr json::Field<NetworkCamera> kCameraFields[] = {
    json::field<&NetworkCamera::camera, InfoCodec>("camera"),
    json::field<&NetworkCamera::active>("active"),
    json::field<&NetworkCamera::interface>("interface", Presence::optional),
    json::field<&NetworkCamera::host_address>("host_address", Presence::optional),
    json::field<&NetworkCamera::reachable>("reachable"),
    json::field<&NetworkCamera::health>("health"),
    json::field<&NetworkCamera::summary>("summary"),
    json::field<&NetworkCamera::details>("details"),
    json::field<&NetworkCamera::tuning, TuningCodec>("tuning", Presence::optional),
};
constexpr json::Record<NetworkCamera> kCamera{"struct NetworkCamera", kCameraFields};

constexpr json::Field<NetworkScan> kScanFields[] = {
    json::field<&NetworkScan::interfaces>("interfaces"),
    json::field<&NetworkScan::cameras>("cameras"),
    json::field<&NetworkScan::warnings>("warnings"),
    json::field<&NetworkScan::scanned_at_ms>("scanned_at_ms"),
};
constexpr json::Record<NetworkScan> kScan{"struct NetworkScan", kScanFields};

}  // namespace

json::WordSet words_of(InterfaceKind) { return {kKindWords, "enum InterfaceKind"}; }
json::WordSet words_of(Health) { return {kHealthWords, "enum Health"}; }

const json::Record<NetworkInterface>& record_of(const NetworkInterface*) { return kInterface; }
const json::Record<NetworkCamera>& record_of(const NetworkCamera*) { return kCamera; }

json::Value LinkMetadata::to_value() const { return json::record_value(*this, kLink); }
void LinkMetadata::write(json::Writer& w) const { json::write_record(w, *this, kLink); }
LinkMetadata LinkMetadata::read(const json::In& in) { return json::read_record(in, kLink); }

json::Value NetworkInterface::to_value() const { return json::record_value(*this, kInterface); }
void NetworkInterface::write(json::Writer& w) const { json::write_record(w, *this, kInterface); }
NetworkInterface NetworkInterface::read(const json::In& in) { return json::read_record(in, kInterface); }

json::Value NetworkCamera::to_value() const { return json::record_value(*this, kCamera); }
void NetworkCamera::write(json::Writer& w) const { json::write_record(w, *this, kCamera); }
NetworkCamera NetworkCamera::read(const json::In& in) { return json::read_record(in, kCamera); }

json::Value NetworkScan::to_value() const { return json::record_value(*this, kScan); }
void NetworkScan::write(json::Writer& w) const { json::write_record(w, *this, kScan); }
NetworkScan NetworkScan::read(const json::In& in) { return json::read_record(in, kScan); }
NetworkScan NetworkScan::from_value(const json::Value& v) { return read(json::In(v)); }
NetworkScan NetworkScan::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

// ---- bandwidth ------------------------------------------------------------------

namespace {

// A netmask of contiguous leading ones.
bool contiguous(std::uint32_t mask) { return mask == 0 || (~mask & (~mask + 1)) == 0; }

// False when an address or mask does not parse. A mask with gaps is refused too: for 0xFF00FF00
// the test in contiguous leaves 0x00FF0000, for 0xFFFFFF00 it leaves 0. Camera and adapter must
// then agree in all masked bits.
bool on_subnet(std::string_view camera, const NetworkInterface& i) {
  auto c = parse_v4(camera);
  auto a = parse_v4(i.address);
  auto m = parse_v4(i.netmask);
  // Only the dotted form counts: inet_pton takes nothing else for AF_INET.
  return c && a && m && contiguous(*m) && (*c & *m) == (*a & *m);
}

// Bytes per second granted when a link is unknown, and the cap for links that are not confirmed as
// good.
constexpr std::uint64_t kUnknownShare = 10'000'000;

}  // namespace

// Starts from the adapter's speed, lowers it for weaker links and divides by n. Wired gigabit, up
// and on the camera's subnet, with n of 4: 1000 * 100,000 / 4 = 25,000,000 bytes per second. An
// unreachable camera gets 0.
std::uint64_t budget_bytes_per_second(const NetworkCamera& camera, std::span<const NetworkInterface> interfaces,
                                      std::uint32_t n) {
  if (!camera.reachable) return 0;
  const std::uint64_t count = std::max<std::uint32_t>(n, 1);
  const NetworkInterface* adapter = nullptr;
  if (camera.interface) {
    for (const auto& i : interfaces) {
      // The name alone may match several entries, so a known host address has to agree as well.
      if (i.name == *camera.interface && (!camera.host_address || i.address == *camera.host_address)) {
        adapter = &i;
        break;
      }
    }
  }
  if (!adapter) return kUnknownShare / count;
  std::uint64_t d = kUnknownShare;
  if (adapter->speed_mbps) {
    // One Mb/s is 125,000 bytes per second, so the factor grants 80 percent of the nominal speed.
    // Speeds that would overflow the product are held at the maximum.
    d = *adapter->speed_mbps > UINT64_MAX / 100'000 ? UINT64_MAX : *adapter->speed_mbps * 100'000;
  }
  if (adapter->kind == InterfaceKind::wireless) {
    // A fast Wi-Fi link gains nothing: 300 Mb/s would give 30,000,000 and is cut to 5,000,000.
    d = std::min<std::uint64_t>(d, 5'000'000);
  } else if (adapter->kind != InterfaceKind::wired) {
    d = std::min(d, kUnknownShare);
  }
  // A routed camera, an unknown camera address or an adapter that is down lowers even a fast wired
  // link to the unknown share.
  if (!(camera.camera.address && on_subnet(*camera.camera.address, *adapter) && adapter->up)) {
    d = std::min(d, kUnknownShare);
  }
  return d / count;
}

// A blank unit gives the default factor, a listed one its own, and any other no value, which lets
// the caller choose; camera_link_speed falls back to its default.
std::optional<double> unit_bytes_per_second(std::string_view unit, double default_factor) {
  struct Unit {
    std::string_view text;
    double factor;
  };
  // Spelling and case matter: bps is bits and takes an eighth, Bps is bytes and takes 1. Prefixes
  // are decimal, so kbps is 1000 / 8 = 125.
  static constexpr Unit kUnits[] = {
      {"Bps", 1},           {"B/s", 1},           {"bytes/s", 1},          {"byte/s", 1},
      {"Bytes/s", 1},       {"bps", 0.125},       {"b/s", 0.125},          {"bits/s", 0.125},
      {"bit/s", 0.125},     {"kbps", 125},        {"Kbps", 125},           {"kb/s", 125},
      {"kbit/s", 125},      {"Kbit/s", 125},      {"kBps", 1e3},           {"KBps", 1e3},
      {"kB/s", 1e3},        {"KB/s", 1e3},        {"kbytes/s", 1e3},       {"KBytes/s", 1e3},
      {"Mbps", 125e3},      {"Mb/s", 125e3},      {"Mbit/s", 125e3},       {"MBps", 1e6},
      {"MB/s", 1e6},        {"Mbytes/s", 1e6},    {"MBytes/s", 1e6},       {"Gbps", 125e6},
      {"Gb/s", 125e6},      {"Gbit/s", 125e6},    {"GBps", 1e9},           {"GB/s", 1e9},
      {"Gbytes/s", 1e9},    {"GBytes/s", 1e9},
  };
  while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
  while (!unit.empty() && unit.back() == ' ') unit.remove_suffix(1);
  if (unit.empty()) return default_factor;
  for (const auto& u : kUnits) {
    if (u.text == unit) return u.factor;
  }
  return std::nullopt;
}

// ---- the scan ------------------------------------------------------------------

namespace {

std::string speed_text(const NetworkInterface& i) {
  return i.speed_mbps ? fmt::format("{} Mb/s", *i.speed_mbps) : std::string("unknown speed");
}

// Rates a camera that answered. host_address must be set, since it is read without a test;
// scan_with assigns it just before the call.
void judge(NetworkCamera& c, std::span<const NetworkInterface> interfaces) {
  const NetworkInterface* adapter = nullptr;
  for (const auto& i : interfaces) {
    if (i.address == *c.host_address) {
      adapter = &i;
      break;
    }
  }
  // interface stays empty here, so budget_bytes_per_second later uses the unknown share.
  if (!adapter) {
    c.health = Health::unverified;
    c.summary = fmt::format("Reachable from {}, an address of no adapter in the inventory", *c.host_address);
    return;
  }
  c.interface = adapter->name;
  c.details.push_back(fmt::format("Adapter {}: {}/{}, {}, MTU {}", adapter->name, adapter->address,
                                  adapter->netmask, speed_text(*adapter),
                                  adapter->mtu ? std::to_string(*adapter->mtu) : std::string("unknown")));
  if (c.camera.address && !on_subnet(*c.camera.address, *adapter)) {
    c.details.push_back(fmt::format("The camera is not on {}'s subnet: its traffic is routed", adapter->name));
  }
  switch (adapter->kind) {
    case InterfaceKind::wireless:
      c.health = Health::limited;
      c.summary = fmt::format("Reachable over Wi-Fi ({}); Wi-Fi drops GigE Vision stream packets under load",
                              adapter->name);
      return;
    case InterfaceKind::wired:
      // An unknown speed is handled before the comparison reads it. After that 100 Mb/s is
      // limited, and 1000 or 2500 Mb/s is ready.
      if (!adapter->speed_mbps) {
        c.health = Health::unverified;
        c.summary = fmt::format("Reachable over {}; its link speed is not known", adapter->name);
      } else if (*adapter->speed_mbps < 1000) {
        c.health = Health::limited;
        c.summary = fmt::format("Reachable over {} at only {} Mb/s; GigE Vision cameras need 1000 Mb/s",
                                adapter->name, *adapter->speed_mbps);
      } else {
        c.health = Health::ready;
        c.summary = fmt::format("Reachable over {} at {} Mb/s", adapter->name, *adapter->speed_mbps);
      }
      return;
    default:
      c.health = Health::unverified;
      c.summary = fmt::format("Reachable over {}, an adapter without a physical port whose speed cannot be checked",
                              adapter->name);
      return;
  }
}

bool is_connected(const types::CameraInfo& c, std::span<const types::CameraInfo> connected) {
  for (const auto& k : connected) {
    // Two missing addresses do not count as equal; such cameras match by id.
    if (k.id == c.id || (k.address && c.address && *k.address == *c.address)) {
      return true;
    }
  }
  return false;
}

}  // namespace

NetworkScan scan_with(std::span<const types::CameraInfo> cameras, std::span<const types::CameraInfo> connected,
                      std::chrono::milliseconds timeout, std::vector<NetworkInterface> interfaces,
                      std::vector<std::string> warnings, const Probe& probe) {
  NetworkScan scan;
  scan.interfaces = std::move(interfaces);
  scan.warnings = std::move(warnings);
  // The list is completed before any probe starts, because the threads below hold references into
  // it and growth would move its elements.
  for (const auto& info : cameras) {
    NetworkCamera c;
    c.camera = info;
    c.active = is_connected(info, connected);
    scan.cameras.push_back(std::move(c));
  }
  // Probes run side by side, a bounded number at a time, each within what
  // is left of the one timeout.
  constexpr std::size_t kParallel = 16;
  // One deadline covers all batches: with a timeout of 2000 ms and a first batch that takes 1500,
  // the second has 500 left.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One slot per camera. A thread writes only to its own index, so no lock is needed, and the
  // joins make the results visible here.
  std::vector<std::optional<std::string>> hosts(scan.cameras.size());
  std::vector<std::string> failures(scan.cameras.size());
  // Forty cameras run as batches of 16, 16 and 8; a batch starts when the slowest probe of the one
  // before has ended.
  for (std::size_t first = 0; first < scan.cameras.size(); first += kParallel) {
    std::vector<std::thread> threads;
    for (std::size_t i = first; i < std::min(first + kParallel, scan.cameras.size()); ++i) {
      const auto& address = scan.cameras[i].camera.address;
      if (!address || !parse_v4(*address)) {
        failures[i] = "no IPv4 address is known for this camera";
        continue;
      }
      // i is copied because the loop changes it while threads run. The rest is taken by reference,
      // which holds since the threads are joined before those variables go.
      threads.emplace_back([&, i] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
          failures[i] = "the scan's time ran out before this camera was probed";
          return;
        }
        // An exception that left the thread function would end the process, so it is kept as text
        // for the report.
        try {
          hosts[i] = probe(*scan.cameras[i].camera.address, left);
        } catch (const std::exception& e) {
          failures[i] = error_text(e);
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  for (std::size_t i = 0; i < scan.cameras.size(); ++i) {
    auto& c = scan.cameras[i];
    if (!hosts[i]) {
      c.reachable = false;
      c.health = Health::unreachable;
      c.summary = "No answer to GigE Vision control traffic";
      c.details.push_back(failures[i]);
      continue;
    }
    c.reachable = true;
    c.host_address = *hosts[i];
    judge(c, scan.interfaces);
  }
  scan.scanned_at_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  return scan;
}

// ---- the report ------------------------------------------------------------------

void print_report(const NetworkScan& scan, std::ostream& out) {
  out << "Network adapters\n";
  if (scan.interfaces.empty()) out << "  none found\n";
  for (const auto& i : scan.interfaces) {
    out << fmt::format("  {}  {}  {}/{}  {}  MTU {}  {}\n", i.name, kKindWords[static_cast<std::size_t>(i.kind)],
                       i.address, i.netmask, speed_text(i), i.mtu ? std::to_string(*i.mtu) : std::string("unknown"),
                       i.up ? "up" : "down");
  }
  out << "GigE Vision cameras\n";
  if (scan.cameras.empty()) out << "  none found\n";
  for (const auto& c : scan.cameras) {
    std::string name = fmt::format("{} {}", c.camera.vendor, c.camera.model);
    if (c.camera.address) name += fmt::format(" ({})", *c.camera.address);
    out << fmt::format("  {}  {}{}\n", name, kHealthWords[static_cast<std::size_t>(c.health)],
                       c.active ? "  connected" : "");
    out << "    " << c.summary << "\n";
    for (const auto& d : c.details) out << "    - " << d << "\n";
    if (c.tuning) {
      const auto& t = *c.tuning;
      out << fmt::format("    tuning: packet size {}, throughput limit {}\n",
                         t.packet_size ? fmt::format("{} bytes", *t.packet_size) : std::string("unchanged"),
                         t.throughput_limit_bps ? fmt::format("{} bytes/s", *t.throughput_limit_bps)
                                                : std::string("none"));
      for (const auto& ch : t.changes) out << "    changed: " << ch << "\n";
      for (const auto& w : t.warnings) out << "    warning: " << w << "\n";
    }
  }
  // Pushes buffered text out, so that a failed write shows in the stream state tested next.
  out.flush();
  // errno may be 0 even though the stream failed; EIO then stands in.
  if (!out) throw Error::os(errno ? errno : EIO, "writing the network report");
}

}  // namespace rudivedava::network
