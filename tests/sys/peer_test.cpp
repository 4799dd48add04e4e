/*
 * Checks how the user at the other end of a loopback TCP connection is found, by two lookups that
 * must agree. One searches a given text of the kernel's socket table for the row of the peer's
 * end; the other starts from an accepted descriptor. Handmade tables cover rows that must not
 * match or cannot be read, then real connections within this process cover IPv4, IPv6 and IPv4
 * arriving on an IPv6 socket. An owner that cannot be established is an empty result, never user
 * 0.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sys/peer.hpp"
#include "sys/fd.hpp"

namespace rudivedava::sys {
namespace {

// Takes the port in host order and stores it in network order. Port 0 leaves the choice to the
// kernel at bind.
sockaddr_in endpoint(const char* ip, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &sa.sin_addr);
  return sa;
}

// An address as the socket table prints it: the raw network-order word as
// a native integer.
std::string v4(const sockaddr_in& sa) { return fmt::format("{:08X}:{:04X}", sa.sin_addr.s_addr, ntohs(sa.sin_port)); }
std::string mapped(const sockaddr_in& sa) {
  return fmt::format("0000000000000000{:08X}{:08X}:{:04X}", htonl(0xffff), sa.sin_addr.s_addr, ntohs(sa.sin_port));
}

// One row of the table. The uid is text so that a damaged one can be written, and a negative inode
// selects 40000 + slot, which leaves 0 free to be passed as a real value.
std::string line(int slot, const std::string& local, const std::string& remote, const std::string& uid,
                 int inode = -1) {
  return fmt::format("{:4}: {} {} 01 00000000:00000000 00:00000000 00000000 {:5}        0 {} 1 0000000000000000 20 4 "
                     "30 10 -1\n",
                     slot, local, remote, uid, inode < 0 ? 40000 + slot : inode);
}

TEST(PeerOwner, FoundInTheSocketTableByBothEnds) {
  const sockaddr_in server = endpoint("127.0.0.1", 41000), client = endpoint("127.0.0.1", 52000);
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  struct Case {
    const char* what;
    std::string table;
    std::optional<uid_t> owner;
  } cases[] = {
      // The server's own end of the connection comes first and is not the peer's.
      {"IPv4", header + line(0, v4(server), v4(client), "0") + line(1, v4(client), v4(server), "1000"), 1000},
      {"IPv6 socket on a mapped address", header + line(0, mapped(client), mapped(server), "1001"), 1001},
      {"the listener and another connection only",
       header + line(0, v4(server), "00000000:0000", "0") + line(1, v4(client), v4(endpoint("127.0.0.1", 41001)), "7"),
       std::nullopt},
      {"a damaged uid", header + line(0, v4(client), v4(server), "5x"), std::nullopt},
      {"closed at the peer's end: the kernel's, shown as user 0", header + line(0, v4(client), v4(server), "0", 0),
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  // The client is passed as the local end, because the wanted row is the one the peer's own socket
  // has. The server's row holds the same two addresses the other way round.
  for (const Case& c : cases) EXPECT_EQ(owner_in_socket_table(c.table, client, server), c.owner) << c.what << "\n" << c.table;
}

TEST(PeerOwner, AConnectionOfThisProcessIsItsOwnInBothLookups) {
  sys::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa = endpoint("127.0.0.1", 0);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t len = sizeof sa;
  // Reads back the port the kernel chose, which the connect below needs.
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&sa), &len), 0);
  sys::Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Completes before accept is called, since the kernel finishes the handshake for a listening
  // socket. One thread can therefore play both ends.
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  sys::Fd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(loopback_peer_uid(accepted.get()), ::geteuid());
  // The kernel's own text of the table names the same owner.
  sockaddr_in local{}, remote{};
  // getsockname and getpeername overwrite the length, so it is set anew before each call.
  len = sizeof local;
  ASSERT_EQ(::getsockname(client.get(), reinterpret_cast<sockaddr*>(&local), &len), 0);
  len = sizeof remote;
  ASSERT_EQ(::getpeername(client.get(), reinterpret_cast<sockaddr*>(&remote), &len), 0);
  std::ifstream tcp("/proc/self/net/tcp");
  const std::string table{std::istreambuf_iterator<char>(tcp), {}};
  // Here local and remote are seen from the client, which is the peer of the accepted socket.
  EXPECT_EQ(owner_in_socket_table(table, local, remote), ::geteuid()) << table;

  // Closed at the far end, the peer's socket is the kernel's alone (it
  // shows user 0, root's, whoever opened it): no owner, not root.
  client.reset();
  EXPECT_EQ(loopback_peer_uid(accepted.get()), std::nullopt);
  // The table is opened again because the text read earlier still shows the connection as open.
  std::ifstream closed("/proc/self/net/tcp");
  const std::string after{std::istreambuf_iterator<char>(closed), {}};
  EXPECT_EQ(owner_in_socket_table(after, local, remote), std::nullopt) << after;
}

TEST(PeerOwner, IPv6ConnectionsAndIPv4OnesOnAnIPv6SocketHaveTheirOwner) {
  sys::Fd listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;  // dual stack: IPv4 peers arrive mapped
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t len = sizeof any;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&any), &len), 0);

  // Keeps the port that was read back and replaces the wildcard address with the loopback one.
  sockaddr_in6 v6 = any;
  v6.sin6_addr = in6addr_loopback;
  sys::Fd six(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(six.get(), reinterpret_cast<const sockaddr*>(&v6), sizeof v6), 0);
  // Accepted before the next connect, so each accepted socket belongs to the client just made.
  sys::Fd accepted6(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_EQ(loopback_peer_uid(accepted6.get()), ::geteuid());

  // The port is stored in network order and endpoint converts it again, so it must go back to host
  // order first.
  sockaddr_in v4 = endpoint("127.0.0.1", ntohs(any.sin6_port));
  sys::Fd four(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(four.get(), reinterpret_cast<const sockaddr*>(&v4), sizeof v4), 0);
  sys::Fd accepted4(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_EQ(loopback_peer_uid(accepted4.get()), ::geteuid());
}

}  // namespace
}  // namespace rudivedava::sys
