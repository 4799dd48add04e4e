#pragma once
// Who holds the other end of a loopback connection. TCP carries no
// credentials, but both ends of a loopback connection live in this host's
// socket table, which records the user that opened each socket: the
// servers look the peer's socket up there by its address (the request
// server to count its slots per user, the RTSP relay to serve only its
// own user).

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace rudivedava::sys {

// The user that opened the socket at the far end of the accepted TCP
// connection `fd` (IPv4, IPv6, or IPv4 on an IPv6 socket); none when the
// table holds no such socket of this host, or no process holds it any more
// (the peer has gone or closed its end, or it is on another machine).
std::optional<uid_t> loopback_peer_uid(int fd);

// The owner of the socket whose own address is `local` and whose peer is
// `remote`, found in a socket table in the text form of /proc/net/tcp or
// /proc/net/tcp6 (an IPv6 socket connected to an IPv4 address shows it
// mapped, ::ffff:a.b.c.d).
std::optional<uid_t> owner_in_socket_table(std::string_view table, const sockaddr_in& local, const sockaddr_in& remote);

}  // namespace rudivedava::sys
