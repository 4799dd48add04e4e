/*
 * Writes the discovery messages of the virtual device and decides which incoming datagrams get an
 * answer. Discovery::open joins the multicast group and returns two handles to one socket: serve
 * receives and replies on the first, while announce sends through the second. Each datagram goes
 * to discovery_reply, which checks encoding, namespaces and message id, then matches a Resolve by
 * address or a Probe by types and scopes. Replies and announcements share discovery_message, which
 * numbers them from one counter in the Service. A datagram that fails a check is dropped without
 * an answer.
 */
#include "simulation/server/onvif/discovery.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <pugixml.hpp>

#include <fmt/format.h>

#include "onvif/onvif.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::simulation::server::onvif {

namespace {

// The To value of multicast messages. Replies use the anonymous address of the request's
// addressing version instead.
constexpr std::string_view kAdHoc = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
// Kept in host byte order; open converts it with htonl for the socket call.
constexpr std::uint32_t kGroup = 0xEFFFFFFA;  // 239.255.255.250
constexpr std::uint16_t kPort = 3702;

std::string e(std::string_view t) { return rudivedava::onvif::escape_xml(t); }

// Random bytes normally; if the system cannot supply them, a digest of the service's uuid and the
// action stands in, so a message still gets an id.
std::string message_uuid(const Service& s, std::string_view action) {
  std::uint8_t b[16];
  if (::getentropy(b, sizeof b) == 0) return uuid_text(b, 4);
  return digest_uuid(s.uuid + std::string(action));
}

// Turns "d:Probe" into "Probe". pugixml does not process namespaces, so its names keep their
// prefixes. The result is a view into the name passed in.
std::string_view local(const char* name) {
  std::string_view n(name);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The namespace bound to a prefix ("" for the default) in scope at e.
std::optional<std::string> resolve(pugi::xml_node e, std::string_view prefix) {
  // Walks from the element towards the root, so the nearest declaration wins. An undeclared prefix
  // gives nullopt, which differs from a declaration with an empty value.
  std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node at = e; at; at = at.parent()) {
    if (auto a = at.attribute(attr.c_str())) return std::string(a.value());
  }
  return std::nullopt;
}

std::optional<std::string> namespace_of(pugi::xml_node e) {
  std::string_view n(e.name());
  auto colon = n.find(':');
  return resolve(e, colon == std::string_view::npos ? std::string_view{} : n.substr(0, colon));
}

// Searches all depths below root in document order, without testing root itself. Only the local
// part of a name counts, so callers check the namespace separately. Without a match the result is
// a null node, which tests false.
pugi::xml_node first_where(pugi::xml_node root, std::initializer_list<std::string_view> names) {
  return root.find_node([&](pugi::xml_node n) {
    if (n.type() != pugi::node_element) return false;
    for (auto name : names)
      if (local(n.name()) == name) return true;
    return false;
  });
}

// Unlike first_where, this looks at direct children only.
pugi::xml_node child_named(pugi::xml_node e, std::string_view name) {
  for (auto c : e.children())
    if (c.type() == pugi::node_element && local(c.name()) == name) return c;
  return {};
}

using sys::trim;

// Splits at runs of blanks, so " a  b " gives "a" and "b", and a blank string gives nothing. The
// results are views into the argument.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A missing or empty Types matches. Otherwise the device must have every type listed, and a single
// unknown one fails the probe. Prefixes inside the text are resolved from the Types element
// itself, so the sender may choose any prefix as long as it is bound to the right namespace.
bool types_match(pugi::xml_node probe) {
  auto types = child_named(probe, "Types");
  if (!types) return true;
  for (auto t : tokens(types.child_value())) {
    auto colon = t.find(':');
    auto prefix = colon == std::string_view::npos ? std::string_view{} : t.substr(0, colon);
    auto name = colon == std::string_view::npos ? t : t.substr(colon + 1);
    auto uri = resolve(types, prefix);
    if (!uri) return false;
    bool known = (*uri == ns::device && name == "Device") || (*uri == ns::network && name == "NetworkVideoTransmitter");
    if (!known) return false;
  }
  return true;
}


// Holds views into the string given to split_scope, which must outlive it.
struct Parts {
  std::string_view scheme, authority;
  std::vector<std::string_view> segments;
};
std::optional<Parts> split_scope(std::string_view s) {
  auto mark = s.find("://");
  if (mark == std::string_view::npos) return std::nullopt;
  Parts p;
  p.scheme = s.substr(0, mark);
  auto rest = s.substr(mark + 3);
  auto slash = rest.find('/');
  p.authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    auto path = rest.substr(slash + 1);
    for (std::size_t from = 0; from <= path.size();) {
      auto to = path.find('/', from);
      auto seg = path.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
      if (!seg.empty()) p.segments.push_back(seg);
      if (to == std::string_view::npos) break;
      from = to + 1;
    }
  }
  return p;
}

bool rfc3986_match(std::string_view wanted, std::string_view have) {
  auto w = split_scope(wanted), h = split_scope(have);
  if (!w || !h || !sys::iequals_ascii(w->scheme, h->scheme) || !sys::iequals_ascii(w->authority, h->authority)) return false;
  if (w->segments.size() > h->segments.size()) return false;
  for (std::size_t i = 0; i < w->segments.size(); ++i)
    if (w->segments[i] != h->segments[i]) return false;
  return true;
}

bool scopes_match(pugi::xml_node probe, const Service& s) {
  auto scopes = child_named(probe, "Scopes");
  if (!scopes) return true;
  bool exact = false;
  if (auto by = scopes.attribute("MatchBy")) {
    std::string_view v = by.value();
    // Both known endings are 8 characters long, and comparing only the ending accepts the rule
    // under either version's URI. A shorter value is refused first, because the substr offset
    // below would wrap around.
    if (v.size() < 8) return false;
    auto tail = v.substr(v.size() - 8);
    if (tail == "/strcmp0") exact = true;
    else if (tail != "/rfc3986") return false;
  }
  // Every wanted scope needs a match among the device's scopes; an empty list asks for nothing and
  // matches.
  for (auto wanted : tokens(scopes.child_value())) {
    bool any = false;
    for (const auto& have : s.scopes) any = any || (exact ? wanted == have : rfc3986_match(wanted, have));
    if (!any) return false;
  }
  return true;
}

}  // namespace

// A fragment, not a document: the prefixes a, d, tds and dn are declared by the envelope that
// discovery_message puts around it.
std::string endpoint_description(const Service& s) {
  std::string scopes;
  for (const auto& scope : s.scopes) scopes += (scopes.empty() ? "" : " ") + scope;
  return fmt::format("<a:EndpointReference><a:Address>urn:uuid:{}</a:Address></a:EndpointReference><d:Types>tds:Device "
                     "dn:NetworkVideoTransmitter</d:Types><d:Scopes>{}</d:Scopes><d:XAddrs>{}</d:XAddrs>"
                     "<d:MetadataVersion>1</d:MetadataVersion>",
                     s.uuid, e(scopes), e(s.device_url));
}

// The body is inserted as it stands, so callers must pass finished XML with its values already
// escaped. The Action header is the discovery namespace, a slash and the action name.
std::string discovery_message(const Service& s, std::string_view a, std::string_view d, std::string_view to,
                              std::string_view action, std::optional<std::string_view> relates_to,
                              std::string_view body) {
  // fetch_add returns the old value, so a counter at 0 gives number 1. Being atomic, it gives the
  // receive thread and an announcing thread different numbers.
  std::uint64_t number = s.message_number.fetch_add(1) + 1;
  std::string relates = relates_to ? fmt::format("<a:RelatesTo>{}</a:RelatesTo>", e(*relates_to)) : "";
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"{}\" xmlns:a=\"{}\" xmlns:d=\"{}\" xmlns:dn=\"{}\" "
      "xmlns:tds=\"{}\"><s:Header><a:MessageID>urn:uuid:{}</a:MessageID>{}<a:To>{}</a:To><a:Action>{}/{}</a:Action>"
      "<d:AppSequence InstanceId=\"{}\" MessageNumber=\"{}\"/></s:Header><s:Body>{}</s:Body></s:Envelope>",
      ns::soap, a, d, ns::network, ns::device, message_uuid(s, action), relates, to, d, action, s.instance_id, number,
      body);
}

// Announcements answer no request, so their protocol versions are fixed here and there is no
// RelatesTo. A Bye carries only the endpoint address.
std::string announcement(const Service& s, Announcement kind) {
  const bool hello = kind == Announcement::hello;
  std::string body = hello ? "<d:Hello>" + endpoint_description(s) + "</d:Hello>"
                           : fmt::format("<d:Bye><a:EndpointReference><a:Address>urn:uuid:{}</a:Address>"
                                         "</a:EndpointReference></d:Bye>",
                                         s.uuid);
  return discovery_message(s, ns::addressing_2004, ns::discovery_2005, kAdHoc, hello ? "Hello" : "Bye", std::nullopt, body);
}

std::optional<std::string> discovery_reply(const Service& s, std::string_view datagram) {
  if (!utf8::is_valid(datagram)) return std::nullopt;
  pugi::xml_document doc;
  // By default pugixml drops a document type without a trace; parse_doctype keeps it as a node, so
  // the loop below can refuse it.
  if (!doc.load_buffer(datagram.data(), datagram.size(), pugi::parse_default | pugi::parse_doctype)) return std::nullopt;
  for (auto n : doc.children())
    if (n.type() == pugi::node_doctype) return std::nullopt;
  auto request = first_where(doc, {"Probe", "Resolve"});
  if (!request) return std::nullopt;
  auto d = namespace_of(request);
  if (!d || (*d != ns::discovery_11 && *d != ns::discovery_2005)) return std::nullopt;
  auto id = first_where(doc, {"MessageID"});
  if (!id) return std::nullopt;
  auto a = namespace_of(id);
  if (!a || (*a != ns::addressing_2005 && *a != ns::addressing_2004)) return std::nullopt;
  // The reply uses the addressing and discovery namespaces found in the request, and the anonymous
  // To address has to belong to the same addressing version.
  std::string to = *a == ns::addressing_2005 ? "http://www.w3.org/2005/08/addressing/anonymous"
                                             : "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
  std::string relates(trim(id.child_value()));
  // WS-Addressing makes the MessageID a URI, and the reply repeats it: one
  // whose character references put control characters, lone surrogates or
  // blanks into it is no URI, and a reply without the RelatesTo that names
  // its request would be no reply, so none is sent.
  if (relates.empty() || !sys::uri_characters(relates, ":/?#[]@")) return std::nullopt;
  if (local(request.name()) == "Resolve") {
    auto reference = child_named(request, "EndpointReference");
    auto address = reference ? first_where(reference, {"Address"}) : pugi::xml_node{};
    // A Resolve asks for one particular device, so any address other than this service's own gets
    // no answer.
    if (!address || trim(address.child_value()) != "urn:uuid:" + s.uuid) return std::nullopt;
    return discovery_message(s, *a, *d, to, "ResolveMatches", relates,
                             "<d:ResolveMatches><d:ResolveMatch>" + endpoint_description(s) +
                                 "</d:ResolveMatch></d:ResolveMatches>");
  }
  if (!types_match(request) || !scopes_match(request, s)) return std::nullopt;
  return discovery_message(s, *a, *d, to, "ProbeMatches",
                           relates, "<d:ProbeMatches><d:ProbeMatch>" + endpoint_description(s) +
                                        "</d:ProbeMatch></d:ProbeMatches>");
}

std::optional<std::pair<sys::Fd, sys::Fd>> Discovery::open(Ipv4 bind) {
  sys::Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  int one = 1;
  // Lets another discovery program on this host that sets the same option bind the port as well.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return std::nullopt;
  // Bound to all addresses because multicast datagrams are addressed to the group; on Linux a
  // socket bound to the interface's own address would not receive them. The interface is chosen
  // below, for sending and for the membership.
  sockaddr_in sa = transport::gige::Endpoint{Ipv4{0}, kPort}.sockaddr();
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return std::nullopt;
  in_addr interface{htonl(bind.value)};
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0) return std::nullopt;
  ip_mreq group{};
  group.imr_multiaddr.s_addr = htonl(kGroup);
  group.imr_interface = interface;
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) return std::nullopt;
  // Wakes the blocking receive every 100 ms so that serve can look at the stop flag.
  if (transport::gige::set_receive_timeout(fd.get(), std::chrono::milliseconds(100)) != 0) return std::nullopt;
  // The duplicate refers to the same socket, so it shares port, options and membership, yet each
  // handle is closed on its own. The membership lasts until both are closed.
  sys::Fd second(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!second) return std::nullopt;
  return std::pair{std::move(fd), std::move(second)};
}

void Discovery::serve(sys::Fd socket, const Service& s) {
  std::vector<char> buffer(16384);
  while (!s.stop->load()) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(socket.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A timeout, an error and an empty datagram all lead back to the stop check.
    if (n <= 0 || from.sin_family != AF_INET) continue;
    auto reply = discovery_reply(s, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!reply) continue;
    ::sendto(socket.get(), reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
  }
}

void Discovery::announce(const Service& s, Announcement kind) const {
  std::string message = announcement(s, kind);
  sockaddr_in to = transport::gige::Endpoint{Ipv4{kGroup}, kPort}.sockaddr();
  ::sendto(sender_.get(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace rudivedava::simulation::server::onvif
