/*
 * Finds GigE Vision cameras by broadcast and checks single addresses over a control connection.
 * Both broadcast entry points run discover_over, which first sends from every usable socket, then
 * polls those sockets until the deadline and merges the answers by camera id. probe asks one
 * address for its identity block, decoded by the same parse_identity, and turns refusals and
 * timeouts into advice about the host's adapters. probe_network instead repeats a register read
 * and reports which local address leads to the camera.
 */
#include "transport/gige/discovery.hpp"

#include <array>
#include <cerrno>
#include <future>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <set>
#include <sys/socket.h>
#include <thread>

#include <fmt/format.h>

#include "network/network.hpp"
#include "transport/gige/family.hpp"
#include "transport/gige/gvcp.hpp"

namespace rudivedava::transport::gige {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

namespace {

constexpr std::array<std::uint8_t, 8> kBroadcastDiscovery = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF};
const Endpoint kEverywhere{Ipv4{0xFFFFFFFF}, kGvcpPort};

// Keeps the first hint only: once text is set, later send failures do not replace it.
// discover_over shows it when no socket could send or when no camera answered.
struct Hint {
  std::optional<std::string> text;
  void record(int err, Endpoint to) {
    if (text) return;
    std::string peer = to.address.text();
    text = network::local_network_hint(err, std::string_view(peer));
  }
};

// Sends the discovery; records the hint when the send fails.
bool send_discovery(int fd, Endpoint to, Hint& hint) {
  if (int err = send_to(fd, kBroadcastDiscovery, to)) {
    hint.record(err, to);
    return false;
  }
  return true;
}

// An empty Fd means some step failed, and callers then skip this socket. With a device name the
// socket is tied to that interface; without one only the bind address applies. Non-blocking mode
// is essential, because the receive loop reads each socket until recvfrom fails, and a blocking
// socket would hold it past the deadline.
Fd broadcast_socket(Endpoint bind_ep, const std::string* device) {
  Fd fd(udp_socket());
  if (!fd) return fd;
  int one = 1;
  if (device && ::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, device->c_str(),
                             static_cast<socklen_t>(device->size())) != 0) {
    return Fd();
  }
  if (bind_to(fd.get(), bind_ep) != 0 ||
      ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
      set_nonblocking(fd.get(), true) != 0) {
    return Fd();
  }
  return fd;
}

// Returns true only for a well-formed acknowledgement whose identity was stored. Anything else on
// the socket is dropped without ending the discovery.
bool accept_answer(const std::uint8_t* d, std::size_t n, const sockaddr_storage& from,
                   std::map<std::string, types::CameraInfo>& found) {
  if (from.ss_family != AF_INET) return false;
  auto sender = Endpoint::from(*reinterpret_cast<const sockaddr_in*>(&from));
  if (sender.port != kGvcpPort || n < 8) return false;
  // The header takes 8 bytes and the length field counts only what follows, so a 248-byte identity
  // must arrive as exactly 256 bytes. The status must be zero, the command the discovery
  // acknowledgement, and the request id 0xFFFF.
  if (std::size_t{be16(d + 4)} + 8 != n || be16(d) != 0 || be16(d + 2) != 0x0003 || be16(d + 6) != 0xFFFF) {
    return false;
  }
  try {
    auto info = parse_identity(std::span(d + 8, n - 8), sender.address);
    std::string id = info.id;
    // One camera can answer several sockets; the id keeps it to one entry, and the latest answer
    // replaces the earlier one.
    found.insert_or_assign(std::move(id), std::move(info));
    return true;
  } catch (const Error&) {
    return false;
  }
}

enum class Reach { listed, everywhere };

std::vector<types::CameraInfo> discover_over(std::span<const InterfaceAddress> interfaces, nanoseconds timeout,
                                             Reach reach, const std::stop_token& stop = {});

}  // namespace

// Gives one entry per address, not per interface, so an interface with two IPv4 addresses appears
// twice under the same name and index.
std::vector<InterfaceAddress> ipv4_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw Error::os(errno, "enumerating IPv4 interfaces");
  std::vector<InterfaceAddress> out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // getifaddrs may list an interface with no address at all, so the pointer is tested before its
    // family is read.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    InterfaceAddress a;
    a.name = it->ifa_name;
    a.address = Endpoint::from(*reinterpret_cast<const sockaddr_in*>(it->ifa_addr)).address;
    // The flag must be tested first: on point-to-point links the same field holds the peer's
    // address instead of a broadcast address.
    if ((it->ifa_flags & IFF_BROADCAST) && it->ifa_broadaddr && it->ifa_broadaddr->sa_family == AF_INET) {
      a.broadcast = Endpoint::from(*reinterpret_cast<const sockaddr_in*>(it->ifa_broadaddr)).address;
    }
    // if_nametoindex returns 0 on failure, for instance when the interface has just gone; index
    // then stays unset.
    if (unsigned idx = if_nametoindex(it->ifa_name)) a.index = idx;
    if (it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET) {
      a.netmask = Endpoint::from(*reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)).address;
    }
    out.push_back(std::move(a));
  }
  freeifaddrs(list);
  return out;
}

// Decodes both a discovery answer and a bootstrap memory read, which share this layout. The size
// check covers every fixed offset below, the furthest field ending at byte 232 of 248.
types::CameraInfo parse_identity(std::span<const std::uint8_t> block, Ipv4 address) {
  if (block.size() < kIdentitySize) throw Error("truncated GigE discovery data");
  const std::uint8_t* b = block.data();
  // The MAC is split into 16 high and 32 low bits: 0x0011 and 0x22334455 join to 0x001122334455,
  // giving the id "gige:001122334455". A zero MAC falls back to the address as id.
  std::uint64_t mac = (std::uint64_t{be16(b + 10)} << 32) | be32(b + 12);
  // The address the caller knows wins; the one inside the block serves only when that is zero.
  Ipv4 addr = address.value ? address : Ipv4{be32(b + 36)};
  types::CameraInfo info;
  info.id = mac ? fmt::format("gige:{:012x}", mac) : "gige:" + addr.text();
  info.transport = gige::transport;
  info.vendor = field_text(block.subspan(72, 32));
  info.model = field_text(block.subspan(104, 32));
  info.serial = field_text(block.subspan(216, 16));
  info.address = addr.text();
  return info;
}

std::vector<types::CameraInfo> discover(nanoseconds timeout, std::stop_token stop) {
  auto interfaces = ipv4_interfaces();
  return discover_over(interfaces, timeout, Reach::everywhere, stop);
}

std::vector<types::CameraInfo> discover_on(std::span<const InterfaceAddress> interfaces, nanoseconds timeout) {
  return discover_over(interfaces, timeout, Reach::listed);
}

namespace {

// Reaching everywhere, a last unbound broadcast also reaches interfaces that
// the list missed; a named list keeps the discovery on its interfaces.
std::vector<types::CameraInfo> discover_over(std::span<const InterfaceAddress> interfaces, nanoseconds timeout,
                                             Reach reach, const std::stop_token& stop) {
  // The clock starts before the sockets are opened, so time spent sending shortens the listening.
  auto deadline = Clock::now() + Control::clamp_timeout(timeout);
  Hint hint;
  std::vector<Fd> listening;
  std::set<std::uint32_t> seen_addresses;
  std::set<unsigned> used_indexes;

  for (const auto& entry : interfaces) {
    // insert reports false for an address already seen, so a repeated entry sends nothing twice.
    if (entry.address.value == 0 || !seen_addresses.insert(entry.address.value).second) continue;
    bool bound_sent = false;
    // This extra socket is tied to the interface by name, which makes the limited broadcast leave
    // through it whatever the routing table says. One per interface is enough. The index is
    // inserted as the last condition, so an entry that fails an earlier test does not use it up.
    if ((entry.address.value >> 24) != 127 && entry.broadcast && entry.index && *entry.index != 0 &&
        used_indexes.insert(*entry.index).second) {
      Fd fd = broadcast_socket(Endpoint{Ipv4{0}, 0}, &entry.name);
      if (fd) {
        if (send_discovery(fd.get(), kEverywhere, hint)) {
          bound_sent = true;
          listening.push_back(std::move(fd));
        }
      }
    }
    // The second socket is bound to the entry's own address. It asks that address directly, then
    // the subnet's broadcast address, and sends the limited broadcast only if the device-bound
    // socket did not.
    Fd fd = broadcast_socket(Endpoint{entry.address, 0}, nullptr);
    if (!fd) continue;
    bool any = send_discovery(fd.get(), Endpoint{entry.address, kGvcpPort}, hint);
    if (entry.broadcast) {
      // The send stands left of the "||" so that it runs even when an earlier one succeeded;
      // swapped, short-circuiting would skip it.
      any = send_discovery(fd.get(), Endpoint{*entry.broadcast, kGvcpPort}, hint) || any;
      if (!bound_sent) any = send_discovery(fd.get(), kEverywhere, hint) || any;
    }
    if (any) listening.push_back(std::move(fd));
  }
  if (reach == Reach::everywhere) {
    if (Fd fd = broadcast_socket(Endpoint{Ipv4{0}, 0}, nullptr)) {
      if (send_discovery(fd.get(), kEverywhere, hint)) listening.push_back(std::move(fd));
    }
  }
  // Only sockets that sent something are kept, so an empty list means no discovery went out and
  // waiting would be pointless.
  if (listening.empty()) {
    throw Error("no usable IPv4 broadcast socket; " + hint.text.value_or("check network interfaces"));
  }

  std::map<std::string, types::CameraInfo> found;
  std::array<std::uint8_t, 2048> buf;
  for (;;) {
    // A stop request ends the listening like the deadline does: cameras found so far are still
    // returned.
    if (Clock::now() >= deadline || stop.stop_requested()) break;
    bool received = false;
    for (auto& fd : listening) {
      // The limit of 64 datagrams per round keeps one busy socket from starving the others or the
      // deadline check.
      for (int count = 0; count < 64; ++count) {
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        received = true;
        if (accept_answer(buf.data(), static_cast<std::size_t>(n), from, found) && Clock::now() >= deadline) {
          break;
        }
      }
    }
    // Sleeps only after a round in which every socket was empty, for 2 ms or the time left if that
    // is shorter.
    if (!received) {
      auto left = deadline - Clock::now();
      if (left > nanoseconds::zero()) std::this_thread::sleep_for(std::min<nanoseconds>(std::chrono::milliseconds(2), left));
    }
  }
  // An empty result after a failed send is an error, since cameras may have been missed. If any
  // camera answered, the hint is dropped.
  if (found.empty() && hint.text) {
    throw Error("some GigE Vision discovery broadcasts could not be sent; " + *hint.text);
  }
  std::vector<types::CameraInfo> out;
  out.reserve(found.size());
  // The map is ordered, so the cameras come out sorted by id.
  for (auto& [id, info] : found) out.push_back(std::move(info));
  return out;
}

}  // namespace

types::CameraInfo probe(Ipv4 address, nanoseconds timeout, runtime::Threads& threads) {
  if (!address.unicast()) throw Error("expected a unicast camera IPv4 address");
  nanoseconds c = Control::clamp_timeout(timeout);
  try {
    // Half the timeout is passed on because two exchanges may have to wait in turn: the discovery
    // and, if that fails, the bootstrap read.
    Control control = Control::connect(address, c / 2);
    std::optional<std::vector<std::uint8_t>> ack;
    try {
      // A failure here is not final: ack stays empty and the identity is read from memory instead.
      ack = control.transact(cmd::discovery, {});
    } catch (const Error&) {
    }
    // An answered discovery decides: a malformed identity is reported, not
    // replaced by a second guess from the bootstrap registers.
    if (ack) return parse_identity(*ack, address);
    std::vector<std::uint8_t> block;
    try {
      block = control.read_memory(0, kIdentitySize);
    } catch (const Error& e) {
      throw e.context("camera did not answer discovery or bootstrap identity read");
    }
    auto info = parse_identity(block, address);
    if (info.model.empty()) info.model = "GigE Vision camera";
    return info;
  } catch (const Error& e) {
    throw explain_probe_failure(address, c, e, threads);
  }
}

types::CameraInfo probe(Ipv4 address, nanoseconds timeout) {
  runtime::Threads threads;
  return probe(address, timeout, threads);
}

// Rewrites only refused or reset connections and unanswered GVCP commands; any other error comes
// back unchanged. The whole chain is searched because the system error may lie beneath added
// context.
Error explain_probe_failure(Ipv4 address, nanoseconds timeout, const Error& error, runtime::Threads& threads) {
  bool refused = false;
  for (const auto& link : error.chain()) {
    if (auto os = link.as<OsError>(); os && (os->number == ECONNREFUSED || os->number == ECONNRESET)) refused = true;
  }
  auto command = gvcp_timeout_command(error);
  if (!refused && !command) return error;

  std::vector<network::NetworkInterface> adapters;
  // For loopback addresses the adapter list stays empty, as no adapter lies on that path.
  if ((address.value >> 24) != 127) {
    auto started = Clock::now();
    std::map<std::string, network::LinkMetadata> links;
    try {
      // The promise is shared because the thread may still be running when this function returns;
      // a local promise would be destroyed under it.
      auto promise = std::make_shared<std::promise<std::map<std::string, network::LinkMetadata>>>();
      auto future = promise->get_future();
      // A slow sysfs read must not hold the answer: the thread is left to
      // finish on its own and joined when its set stops.
      threads.start("rudivedava-gige-links", [promise](std::stop_token) {
        try {
          promise->set_value(network::link_metadata());
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      });
      // After 500 ms links stays empty and the work goes on. get rethrows what the thread caught,
      // and the outer handler drops it.
      if (future.wait_until(started + std::chrono::milliseconds(500)) == std::future_status::ready) {
        links = future.get();
      }
    } catch (...) {
      // Without the link facts the inventory is still useful.
    }
    try {
      adapters = network::interfaces_with(links);
    } catch (const Error&) {
      adapters.clear();
    }
  }
  std::string advice = network::gige_unreachable_advice(address.text(), adapters, refused, timeout);
  std::string detail = command ? fmt::format("GVCP command 0x{:04x} went unanswered", *command)
                               : "GVCP: " + error.chain().back().message;
  // When the error holds both a refusal and an unanswered command, the refusal decides the
  // category, while the detail names the command.
  return Error(refused ? Category::unavailable : Category::timeout, fmt::format("{} ({})", advice, detail));
}

// Returns the host's own address on the route to the camera, not the camera's, and only after
// three register reads in a row have succeeded.
Ipv4 probe_network(Ipv4 address, nanoseconds timeout) {
  if (!address.unicast()) throw Error("expected a unicast camera IPv4 address");
  nanoseconds c = Control::clamp_timeout(timeout);
  auto deadline = Clock::now() + c;
  Control control = Control::connect(address, c);
  for (int n = 1; n <= 3; ++n) {
    auto remaining = deadline - Clock::now();
    if (remaining <= nanoseconds::zero()) {
      throw Error("camera control path did not pass three reads before the deadline");
    }
    // Each read gets only what is left of the one deadline, so a slow first read shortens the next
    // two. The value read is ignored; an answer is the proof.
    control.timeout = remaining;
    try {
      control.read_register(reg::gvcp_capability);
    } catch (const Error& e) {
      throw e.context(fmt::format("camera control path failed check {} of 3", n));
    }
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(control.socket.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) throw Error::os(errno);
  if (ss.ss_family != AF_INET) throw Error("camera control route is not IPv4");
  return Endpoint::from(*reinterpret_cast<sockaddr_in*>(&ss)).address;
}

}  // namespace rudivedava::transport::gige
