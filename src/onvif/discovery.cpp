/*
 * Finds ONVIF cameras by sending a WS-Discovery probe by multicast through each usable IPv4
 * adapter and collecting the answers on the same socket. discover makes a fresh message id, sends
 * the probe and passes each datagram with that id to parse_probe_matches, which drops answers to
 * other probes and picks a usable service address. The loop ends at the deadline, on a stop
 * request or when the list is full. camera_infos then turns the devices into camera records, with
 * names taken from their scopes.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stop_token>

#include <fmt/format.h>

#include "camera/media_transport.hpp"
#include "network/network.hpp"
#include "onvif/onvif.hpp"
#include "onvif/soap.hpp"
#include "sys/fd.hpp"
#include "sys/random.hpp"

namespace rudivedava::onvif {

namespace {

using namespace std::chrono;

// Bounds the result however many answers arrive; discover stops listening once it is reached.
constexpr std::size_t kMaxDevices = 256;
constexpr std::size_t kMaxList = 64;  // addresses or scopes kept per device
// The well-known WS-Discovery port, used only as the destination. The socket itself listens on a
// port the kernel picks.
constexpr std::uint16_t kPort = 3702;

std::string new_uuid() {
  unsigned char b[16];
  if (!sys::fill_random(b, sizeof b)) throw Error("cannot make a WS-Discovery message id");
  // The high half of byte 6 is set to version 4, a random UUID: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 are set to the standard variant, binary 10: 0xFF becomes 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

// Splits on spaces only, skips runs of them and stops at kMaxList words, dropping the rest. Two
// words with two spaces between them give two entries and no empty one.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < kMaxList) {
    while (i < text.size() && text[i] == ' ') ++i;
    auto j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    // Trailing spaces leave i and j both at the end of the text, so nothing is added and the loop
    // ends.
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::vector<OnvifDevice> parse_probe_matches(std::string_view datagram, std::string_view message_id,
                                             std::string_view source) {
  std::vector<OnvifDevice> out;
  pugi::xml_document doc;
  try {
    doc = soap::parse(datagram, "WS-Discovery answer");
  } catch (const Error&) {
    // Any host may send to the socket, so a malformed datagram counts as no devices and must not
    // end the search.
    return out;
  }
  auto relates = soap::text(soap::find(doc, "RelatesTo"), 256);
  // Accepts the id as sent, or its part after the first colon with "uuid:" in front. For an id
  // without a colon, npos + 1 wraps to 0 and the whole id is used, so X also matches uuid:X.
  if (relates != message_id && relates != fmt::format("uuid:{}", message_id.substr(message_id.find(':') + 1))) {
    return out;
  }
  auto matches = soap::find(doc, "ProbeMatches");
  std::size_t n = 0;
  // At most 16 ProbeMatch elements are read from a datagram. Those later dropped for want of an
  // endpoint count too, while other nodes do not.
  for (auto m = matches.first_child(); m && n < 16; m = m.next_sibling()) {
    if (m.type() != pugi::node_element || soap::local_name(m) != "ProbeMatch") continue;
    ++n;
    OnvifDevice d;
    d.uuid = soap::text(soap::find(soap::child(m, "EndpointReference"), "Address"), 256);
    d.addresses = words(soap::text(soap::child(m, "XAddrs"), 8192));
    d.scopes = words(soap::text(soap::child(m, "Scopes"), 8192));
    d.source = std::string(source);
    // The first http or https address that also parses as a selector becomes the endpoint, in the
    // order the device lists them. One bad address does not rule out the next.
    for (const auto& a : d.addresses) {
      if (a.starts_with("http://") || a.starts_with("https://")) {
        try {
          validate_source("onvif:" + a);
          d.endpoint = a;
          break;
        } catch (const Error&) {
        }
      }
    }
    // Without an endpoint there is nothing to open and no id for camera_infos to build.
    if (d.endpoint.empty()) continue;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<OnvifDevice> discover(milliseconds timeout, std::stop_token stop) {
  sys::Fd sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.get() < 0) throw Error::os(errno, "cannot open ONVIF discovery socket");
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port, and the wildcard address lets answers arrive
  // through any adapter.
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    throw Error::os(errno, "cannot open ONVIF discovery socket");
  }
  const std::string id = "uuid:" + new_uuid();
  const std::string probe = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
      "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
      "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><e:Header><w:MessageID>{}</w:MessageID>"
      "<w:To e:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
      "<w:Action e:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action>"
      "</e:Header><e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body></e:Envelope>",
      id);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kPort);
  inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  std::vector<network::NetworkInterface> adapters;
  try {
    // If the adapters cannot be listed the list stays empty, and the single send after the loop
    // takes over.
    adapters = network::interfaces_with({});
  } catch (const Error&) {
  }
  int sent = 0;
  // The outgoing adapter is switched before each send, so one socket reaches every network. An
  // adapter that fails is passed over, as another may still work.
  for (const auto& a : adapters) {
    if (!a.up || a.kind == network::InterfaceKind::loopback || a.address.starts_with("127.")) continue;
    in_addr ifa{};
    if (inet_pton(AF_INET, a.address.c_str(), &ifa) != 1) continue;
    ::setsockopt(sock.get(), IPPROTO_IP, IP_MULTICAST_IF, &ifa, sizeof ifa);
    if (::sendto(sock.get(), probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) >= 0) {
      ++sent;
    }
  }
  // An error is raised only when no adapter took the probe and this last attempt fails as well.
  if (sent == 0 &&
      ::sendto(sock.get(), probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) < 0) {
    throw Error::os(errno, "cannot send the ONVIF discovery probe");
  }
  std::vector<OnvifDevice> out;
  std::set<std::string> seen;
  // Set after the probes are out, so the full timeout is spent listening.
  auto deadline = steady_clock::now() + timeout;
  // Larger than the biggest UDP payload, so no answer is cut short.
  std::string buf(65536, '\0');
  while (out.size() < kMaxDevices && !stop.stop_requested()) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds::zero()) break;
    // Short waits, so that a stop is heard within one of them.
    pollfd p{sock.get(), POLLIN, 0};
    // Nothing received and a failed poll, such as one interrupted by a signal, are handled alike:
    // the loop goes round and checks the stop request and deadline again.
    if (::poll(&p, 1, static_cast<int>(std::min(left, milliseconds(50)).count())) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(sock.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    char ip[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    std::string source = fmt::format("{}:{}", ip, ntohs(from.sin_port));
    for (auto& d : parse_probe_matches(std::string_view(buf.data(), static_cast<std::size_t>(n)), id, source)) {
      // A device may answer once per adapter with the same uuid, so the first answer is kept and
      // the others are dropped. Devices that send no uuid are told apart by endpoint.
      std::string key = d.uuid.empty() ? d.endpoint : d.uuid;
      if (!seen.insert(key).second || out.size() >= kMaxDevices) continue;
      out.push_back(std::move(d));
    }
  }
  return out;
}

// Blocks for as long as discover does, then builds one record per device without contacting it
// again.
std::vector<types::CameraInfo> camera_infos(milliseconds timeout, std::stop_token stop) {
  std::vector<types::CameraInfo> out;
  for (const auto& d : discover(timeout, std::move(stop))) {
    types::CameraInfo c;
    c.id = "onvif:" + logins::strip_userinfo(d.endpoint);
    c.transport = camera::media_transport;
    c.vendor = "ONVIF";
    c.model = "ONVIF camera";
    for (const auto& s : d.scopes) {
      constexpr std::string_view name = "onvif://www.onvif.org/name/", hw = "onvif://www.onvif.org/hardware/";
      // The name scope fills the vendor and the hardware scope the model. There is no break, so
      // the last matching scope wins, and without one the general text set above stays.
      if (s.starts_with(name)) c.vendor = logins::strip_userinfo(s.substr(name.size()));
      if (s.starts_with(hw)) c.model = s.substr(hw.size());
    }
    c.serial = d.uuid;
    // The address is an extra; if the id does not parse, the record is still returned with that
    // field left as it was.
    try {
      c.address = parse_source(c.id, Https::allowed).host;
    } catch (const Error&) {
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace rudivedava::onvif
