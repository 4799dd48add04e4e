/*
 * Wraps the IPv4 UDP socket calls and turns raw bytes and durations into text. Addresses and ports
 * stay in host byte order here and are swapped only where an endpoint is converted to or from a
 * sockaddr_in. The setup and send calls hand back errno as their result, with 0 for success, while
 * the lookups return an empty optional on failure. Descriptors are passed as plain ints and none
 * is closed here, so ownership stays with the caller.
 */
#include "transport/gige/socket.hpp"
#include "sys/fd.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

namespace rudivedava::transport::gige {

std::string Ipv4::text() const {
  return fmt::format("{}.{}.{}.{}", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

std::optional<Ipv4> Ipv4::parse(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint32_t out = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t start = i;
    unsigned v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<unsigned>(text[i] - '0');
      // Checking after each digit keeps v at or below 2559, so a long run of digits cannot wrap
      // round to a valid octet.
      if (v > 255) return std::nullopt;
      ++i;
    }
    std::size_t len = i - start;
    // An empty octet fails, as in "1..2.3", and so does "01", while a lone "0" passes.
    if (len == 0 || (len > 1 && text[start] == '0')) return std::nullopt;
    out = (out << 8) | v;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  // Anything left after the fourth octet fails the parse, even a final dot.
  if (i != text.size()) return std::nullopt;
  return Ipv4{out};
}

bool Ipv4::unicast() const { return value != 0 && value != 0xFFFFFFFF && (value >> 28) != 0xE; }

sockaddr_in Endpoint::sockaddr() const {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address.value);
  return sa;
}

Endpoint Endpoint::from(const sockaddr_in& sa) { return Endpoint{Ipv4{ntohl(sa.sin_addr.s_addr)}, ntohs(sa.sin_port)}; }

int udp_socket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

int bind_to(int fd, Endpoint ep) {
  sockaddr_in sa = ep.sockaddr();
  return ::bind(fd, reinterpret_cast<const ::sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

int set_receive_timeout(int fd, std::chrono::nanoseconds t) {
  // A zero timeval would mean waiting without limit, so zero, negative and sub-microsecond times
  // all become 1 µs.
  auto us = std::max<std::int64_t>(t.count() / 1000, 1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : errno;
}

int set_nonblocking(int fd, bool on) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is changed.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

namespace {
enum class End { local, peer };

// Writes *err only on failure. The storage fits any address family, so the family can be checked
// before the cast to sockaddr_in.
std::optional<Endpoint> name_of(int fd, End end, int* err) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int rc = end == End::peer ? ::getpeername(fd, reinterpret_cast<::sockaddr*>(&ss), &len)
                            : ::getsockname(fd, reinterpret_cast<::sockaddr*>(&ss), &len);
  if (rc != 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  if (ss.ss_family != AF_INET) {
    if (err) *err = EAFNOSUPPORT;
    return std::nullopt;
  }
  return Endpoint::from(*reinterpret_cast<sockaddr_in*>(&ss));
}
}  // namespace

std::optional<Endpoint> local_endpoint(int fd, int* err) { return name_of(fd, End::local, err); }
std::optional<Endpoint> peer_endpoint(int fd, int* err) { return name_of(fd, End::peer, err); }

int send_to(int fd, std::span<const std::uint8_t> data, Endpoint to) {
  sockaddr_in sa = to.sockaddr();
  ssize_t n = sys::restart_interrupted(
      [&] { return ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const ::sockaddr*>(&sa), sizeof sa); });
  return n >= 0 ? 0 : errno;
}

std::optional<std::uint64_t> size_receive_buffer(int fd, std::uint64_t payload_size) {
  // Asks for eight payloads, held between 4 MiB and 64 MiB: a payload of 1,000,000 bytes asks for
  // 8,000,000. The upper limit also keeps the value within an int.
  std::uint64_t want = std::min<std::uint64_t>(std::max<std::uint64_t>(8 * payload_size, 4194304), 67108864);
  for (;;) {
    int v = static_cast<int>(want);
    // The last size tried is the first at or below 256 KiB; if that is refused too, the socket
    // keeps the buffer it had.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v) == 0 || want <= 262144) break;
    want /= 2;
  }
  int got = 0;
  socklen_t len = sizeof got;
  // Read back because the system may grant another size than asked: Linux caps it silently and
  // reports double the value set.
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len) != 0 || got < 0) return std::nullopt;
  return static_cast<std::uint64_t>(got);
}

namespace {
// Length of the valid UTF-8 sequence at p, or 0 with *bad set to the number
// of bytes to replace by one U+FFFD.
std::size_t utf8_seq(const std::uint8_t* p, std::size_t n, std::size_t* bad) {
  // Reads p[0] unconditionally, so n must be at least 1.
  std::uint8_t c = p[0];
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // The narrowed second-byte ranges reject overlong forms (after E0 and F0), surrogates (after
    // ED) and values above U+10FFFF (after F4).
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    // The k bytes before the failing one form a valid start and are replaced together. In E2 82
    // 41, k is 2, so one U+FFFD stands for E2 82 and 41 is decoded afresh.
    if (k >= n || p[k] < min || p[k] > max) {
      *bad = k;
      return 0;
    }
  }
  return len;
}
}  // namespace

std::string field_text(std::span<const std::uint8_t> bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    std::size_t bad = 0;
    std::size_t len = utf8_seq(bytes.data() + i, n - i, &bad);
    if (len) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  // Trimming comes after decoding and covers ASCII white space only, so no multi-byte character is
  // cut.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = out.size();
  while (b < e && space(out[b])) ++b;
  while (e > b && space(out[e - 1])) --e;
  return out.substr(b, e - b);
}

std::string format_duration(std::chrono::nanoseconds d) {
  // Negative durations count as zero and print as "0ns".
  auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(d.count(), 0));
  std::uint64_t unit;
  const char* name;
  if (ns >= 1000000000) {
    unit = 1000000000;
    name = "s";
  } else if (ns >= 1000000) {
    unit = 1000000;
    name = "ms";
  } else if (ns >= 1000) {
    unit = 1000;
    name = "µs";
  } else {
    return fmt::format("{}ns", ns);
  }
  // Padding to the unit's digit count keeps leading zeros: 1,050,000,000 ns leaves "050000000",
  // trimmed to "05", giving "1.05s" rather than "1.5s".
  std::string frac = fmt::format("{:0{}}", ns % unit, unit == 1000000000 ? 9 : unit == 1000000 ? 6 : 3);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return frac.empty() ? fmt::format("{}{}", ns / unit, name) : fmt::format("{}.{}{}", ns / unit, frac, name);
}

}  // namespace rudivedava::transport::gige
