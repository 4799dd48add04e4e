#include "sys/peer.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "sys/fd.hpp"

namespace rudivedava::sys {

namespace {

enum class Lookup : std::uint8_t { found, absent, unavailable };

// A TCP endpoint as the kernel's socket table keys it: the family of the
// socket and its address words and port, in network order. An IPv4 address
// mapped into IPv6 is the IPv4 socket's at the other end.
struct Endpoint {
  int family = AF_INET;
  std::uint32_t address[4] = {};
  std::uint16_t port = 0;
};

std::optional<Endpoint> endpoint_of(const sockaddr_storage& sa) {
  Endpoint e;
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    e.address[0] = in.sin_addr.s_addr;
    e.port = in.sin_port;
    return e;
  }
  if (sa.ss_family != AF_INET6) return std::nullopt;
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
  e.port = in6.sin6_port;
  if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
    std::memcpy(&e.address[0], in6.sin6_addr.s6_addr + 12, 4);
    return e;
  }
  e.family = AF_INET6;
  std::memcpy(e.address, in6.sin6_addr.s6_addr, sizeof e.address);
  return e;
}

sockaddr_in ipv4_of(const Endpoint& e) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = e.address[0];
  in.sin_port = e.port;
  return in;
}

// One exact lookup in the kernel's socket table through sock_diag: cheap
// whatever the size of the table, so a peer that opens many sockets cannot
// slow the accept loop down.
Lookup diag_lookup(const Endpoint& local, const Endpoint& remote, uid_t& uid) {
  sys::Fd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!nl) return Lookup::unavailable;
  const timeval limit{1, 0};
  if (::setsockopt(nl.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return Lookup::unavailable;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(local.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = local.port;
  message.request.id.idiag_dport = remote.port;
  std::memcpy(message.request.id.idiag_src, local.address, sizeof local.address);
  std::memcpy(message.request.id.idiag_dst, remote.address, sizeof remote.address);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sys::restart_interrupted([&] {
        return ::sendto(nl.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
      }) != static_cast<ssize_t>(sizeof message)) {
    return Lookup::unavailable;
  }
  alignas(nlmsghdr) char buffer[8192];
  const ssize_t got = sys::restart_interrupted([&] { return ::recv(nl.get(), buffer, sizeof buffer, 0); });
  if (got <= 0) return Lookup::unavailable;
  int left = static_cast<int>(got);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Lookup::unavailable;
      return static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT ? Lookup::absent : Lookup::unavailable;
    }
    if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // A socket no process holds (closed at its end, waiting out the
      // connection's close) shows user 0 whoever opened it: it has no owner.
      if (found->idiag_inode == 0) return Lookup::absent;
      uid = found->idiag_uid;
      return Lookup::found;
    }
  }
  return Lookup::unavailable;
}

// The fields of one table line, split at blanks.
std::string_view next_field(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = std::min(line.find(' '), line.size());
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

bool hex_word(std::string_view text, std::uint32_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "AAAAAAAA:PPPP", or "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW:PPPP" for IPv6, as the
// table prints them: each address word is the raw network-order word read as
// a native integer, the port a plain number.
bool same_endpoint(std::string_view field, const sockaddr_in& endpoint) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint32_t port = 0;
  if (!hex_word(field.substr(colon + 1), port) || port != ntohs(endpoint.sin_port)) return false;
  const std::string_view address = field.substr(0, colon);
  std::uint32_t words[4] = {};
  if (address.size() == 8) return hex_word(address, words[0]) && words[0] == endpoint.sin_addr.s_addr;
  if (address.size() != 32) return false;
  for (int i = 0; i < 4; ++i) {
    if (!hex_word(address.substr(static_cast<std::size_t>(i) * 8, 8), words[i])) return false;
  }
  return words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff) && words[3] == endpoint.sin_addr.s_addr;
}

std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::optional<uid_t> owner_in_socket_table(std::string_view table, const sockaddr_in& local, const sockaddr_in& remote) {
  while (!table.empty()) {
    const std::size_t end = std::min(table.find('\n'), table.size());
    std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    // sl, local, remote, state, queues, timer, retransmits, uid, timeout,
    // inode. Inode 0 is a socket no process holds, shown as user 0.
    std::string_view fields[10];
    for (auto& f : fields) f = next_field(line);
    if (!same_endpoint(fields[1], local) || !same_endpoint(fields[2], remote) || fields[9] == "0") continue;
    uid_t uid = 0;
    const auto [at, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (ec == std::errc() && at == fields[7].data() + fields[7].size()) return uid;
  }
  return std::nullopt;
}

std::optional<uid_t> loopback_peer_uid(int fd) {
  sockaddr_storage ours{}, peer{};
  socklen_t ours_len = sizeof ours, peer_len = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
    return std::nullopt;
  }
  auto local = endpoint_of(ours);
  auto remote = endpoint_of(peer);
  if (!local || !remote || local->family != remote->family) return std::nullopt;
  // The peer's socket: its own address is our peer address, its peer us.
  uid_t uid = 0;
  switch (diag_lookup(*remote, *local, uid)) {
    case Lookup::found: return uid;
    case Lookup::absent: return std::nullopt;
    case Lookup::unavailable: break;
  }
  // Without sock_diag (a kernel built without it), the table's text form.
  if (local->family != AF_INET) return std::nullopt;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    if (auto owner = owner_in_socket_table(file_text(table), ipv4_of(*remote), ipv4_of(*local))) return owner;
  }
  return std::nullopt;
}

}  // namespace rudivedava::sys
