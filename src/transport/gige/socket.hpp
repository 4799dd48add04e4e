#pragma once
// The small UDP layer under GVCP and GVSP: IPv4 values, owned descriptors
// and the socket calls the protocols need.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <netinet/in.h>

#include "sys/fd.hpp"

namespace rudivedava::transport::gige {

// An IPv4 address in host byte order.
struct Ipv4 {
  std::uint32_t value = 0;
  std::string text() const;
  // Strict dotted form: four decimal octets 0-255 without leading zeros.
  static std::optional<Ipv4> parse(std::string_view text);
  bool unicast() const;
  bool operator==(const Ipv4&) const = default;
};

struct Endpoint {
  Ipv4 address;
  std::uint16_t port = 0;
  sockaddr_in sockaddr() const;
  static Endpoint from(const sockaddr_in& sa);
  bool operator==(const Endpoint&) const = default;
};

// Sockets are held as the program's one descriptor type.
using sys::Fd;

// A close-on-exec UDP socket; -1 with errno on failure.
int udp_socket();
// Binds to address:port; returns errno (0 on success).
int bind_to(int fd, Endpoint ep);
// SO_RCVTIMEO with microsecond resolution, at least 1 µs; returns errno.
int set_receive_timeout(int fd, std::chrono::nanoseconds t);
int set_nonblocking(int fd, bool on);
std::optional<Endpoint> local_endpoint(int fd, int* err = nullptr);
std::optional<Endpoint> peer_endpoint(int fd, int* err = nullptr);
// sendto; returns errno (0 on success).
int send_to(int fd, std::span<const std::uint8_t> data, Endpoint to);

// Receive buffer sizing shared by the stream and the network test: as large
// as wanted, halving while the system refuses; the size it reports back.
std::optional<std::uint64_t> size_receive_buffer(int fd, std::uint64_t payload_size);

// Big-endian helpers.
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }
inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v >> 16));
  put16(p + 2, static_cast<std::uint16_t>(v));
}
inline void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v >> 32));
  put32(p + 4, static_cast<std::uint32_t>(v));
}

// Text of a fixed-size field: up to the first zero byte, invalid UTF-8
// replaced by U+FFFD, white space stripped at both ends.
std::string field_text(std::span<const std::uint8_t> bytes);

// "1.5s", "750ms", "333.333333ms": the largest unit with a non-zero integer part.
std::string format_duration(std::chrono::nanoseconds d);

}  // namespace rudivedava::transport::gige
