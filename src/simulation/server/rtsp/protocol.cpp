/*
 * Parses RTSP requests from a connection's text buffer, formats the replies, agrees with a client
 * on how RTP travels, and lays out RTCP reports and H.264 payloads as bytes. The functions keep no
 * state between calls: the receive buffer belongs to the caller, and sockets opened during
 * negotiation are handed over in the result. A session takes a request, negotiates a transport at
 * SETUP, describes the first packet at PLAY, and then cuts NAL units into payloads. Malformed
 * requests and unusable transports surface as an Error, while input that is merely incomplete
 * gives an empty optional.
 */
#include "simulation/server/rtsp/protocol.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "transport/gige/socket.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::simulation::server::rtsp {

namespace {

using sys::ascii_lower;
using sys::ascii_upper;
using sys::is_ascii_space;
using sys::trim;

// Keeps empty pieces, so "a,,b" gives three and an empty string gives one. The result therefore
// has at least one element, which negotiate_transport relies on when it reads parts[0].
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    auto at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// A control character of the value: U+0000-U+001F or U+007F-U+009F.
bool has_control(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // In UTF-8 the range U+0080-U+009F is the byte 0xC2 followed by 0x80-0x9F; take_request has
    // already checked that the text is valid UTF-8.
    if (c == 0xC2 && i + 1 < value.size()) {
      auto d = static_cast<unsigned char>(value[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

enum class Plus { refused, allowed };

std::optional<std::uint64_t> decimal(std::string_view s, Plus plus) {
  // A lone "+" is left in place and then fails the digit test.
  if (plus == Plus::allowed && s.size() > 1 && s.front() == '+') s.remove_prefix(1);
  // The largest 19-digit number, 9999999999999999999, is below 2^64, so the loop cannot overflow.
  // Leading zeros count towards the 19.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace

// The buffer stays untouched until head and body are both there, so an incomplete request is
// parsed again from its start when more bytes have come. The body is skipped, not returned.
std::optional<Request> take_request(std::string& buffer) {
  auto end = buffer.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  std::string_view head(buffer.data(), end);
  if (!utf8::is_valid(head)) throw Error("invalid RTSP request encoding");
  auto lines = std::vector<std::string_view>();
  for (std::size_t from = 0;;) {
    auto at = head.find("\r\n", from);
    lines.push_back(head.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 2;
  }
  std::vector<std::string_view> words;
  {
    std::string_view first = lines[0];
    std::size_t i = 0;
    while (i < first.size()) {
      while (i < first.size() && is_ascii_space(first[i])) ++i;
      std::size_t j = i;
      while (j < first.size() && !is_ascii_space(first[j])) ++j;
      if (j > i) words.push_back(first.substr(i, j - i));
      i = j;
    }
  }
  if (words.empty()) throw Error("missing RTSP method");
  if (words.size() < 2) throw Error("missing RTSP URI");
  if (words.size() != 3 || words[2] != "RTSP/1.0") throw Error("unsupported RTSP request version");
  Request r;
  r.method = std::string(words[0]);
  r.uri = std::string(words[1]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The first colon ends the name, so a value may contain colons itself. A repeated header
    // replaces the earlier one.
    auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) throw Error("invalid RTSP header");
    auto value = lines[i].substr(colon + 1);
    if (has_control(value)) throw Error("invalid RTSP header value");
    r.headers[ascii_lower(trim(lines[i].substr(0, colon)))] = std::string(trim(value));
  }
  std::uint64_t body = 0;
  if (auto it = r.headers.find("content-length"); it != r.headers.end()) {
    auto n = decimal(it->second, Plus::refused);
    if (!n) throw Error("invalid RTSP content length");
    body = *n;
  }
  // The size is checked before waiting for the body, so an oversized announcement fails at once.
  // With the blank line found at 40 and a body of 10 bytes, the request takes 40 + 4 + 10 = 54
  // bytes. The sum stays within 64 bits because decimal accepts at most 19 digits.
  if (end + 4 + body > kMaxRequestBytes) throw Error("RTSP request is too large");
  if (buffer.size() < end + 4 + body) return std::nullopt;
  // head, lines and words point into the buffer and are invalid from here on; r holds copies.
  buffer.erase(0, end + 4 + body);
  return r;
}

std::string response(std::string_view cseq, std::uint16_t status, std::string_view reason, const Headers& headers,
                     std::string_view body) {
  std::string out = fmt::format("RTSP/1.0 {} {}\r\nCSeq: {}\r\nServer: Rudivedava\r\n", status, reason, cseq);
  for (const auto& [name, value] : headers) out += fmt::format("{}: {}\r\n", name, value);
  out += fmt::format("Content-Length: {}\r\n\r\n", body.size());
  out += body;
  return out;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_pair(std::string_view text) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto a = decimal(text.substr(0, dash), Plus::allowed), b = decimal(text.substr(dash + 1), Plus::allowed);
  // Zero passes here because "0-1" is a usable channel pair; the UDP branch of negotiate_transport
  // refuses it for ports.
  if (!a || !b || *a > 65535 || *b > 65535 || *a == *b) return std::nullopt;
  return std::pair{static_cast<std::uint16_t>(*a), static_cast<std::uint16_t>(*b)};
}

namespace {

// Two UDP sockets on an even port and the next one.
std::optional<std::pair<sys::Fd, sys::Fd>> even_pair(Ipv4 bind) {
  using namespace transport::gige;
  // Port 0 lets the system choose. If it gives 40001 the socket is closed and another try begins;
  // if it gives 40002 the second socket must get 40003, and a taken 40003 also costs one try.
  // After 32 tries the caller gets nothing.
  for (int attempt = 0; attempt < 32; ++attempt) {
    sys::Fd rtp(udp_socket());
    if (!rtp) throw Error::os(errno);
    if (int err = bind_to(rtp.get(), Endpoint{bind, 0})) throw Error::os(err);
    int err = 0;
    auto ep = local_endpoint(rtp.get(), &err);
    if (!ep) throw Error::os(err);
    if (ep->port % 2 || ep->port == 65535) continue;
    sys::Fd rtcp(udp_socket());
    if (!rtcp) throw Error::os(errno);
    if (bind_to(rtcp.get(), Endpoint{bind, static_cast<std::uint16_t>(ep->port + 1)}) != 0) continue;
    return std::pair{std::move(rtp), std::move(rtcp)};
  }
  return std::nullopt;
}

// Connecting a UDP socket fixes its peer: send needs no address, and datagrams from other senders
// are not delivered.
void connect_to(int fd, Endpoint to) {
  sockaddr_in sa = to.sockaddr();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) throw Error::os(errno);
}

}  // namespace

// Goes through the client's choices in their order and takes the first that can be served. A
// choice with unusable parameters is skipped, not fatal, but a failing system call on the sockets
// throws straight away.
Negotiated negotiate_transport(std::string_view header, Ipv4 bind, Endpoint peer, std::uint32_t ssrc) {
  for (std::string_view choice : split(header, ',')) {
    auto parts = split(trim(choice), ';');
    std::string protocol = ascii_upper(trim(parts[0]));
    std::map<std::string, std::string> params;
    bool multicast = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (ascii_lower(parts[i]) == "multicast") multicast = true;
      auto eq = parts[i].find('=');
      if (eq != std::string_view::npos) params[ascii_lower(trim(parts[i].substr(0, eq)))] = std::string(trim(parts[i].substr(eq + 1)));
    }
    if (multicast) continue;
    if (protocol == "RTP/AVP/TCP") {
      std::pair<std::uint16_t, std::uint16_t> channels{0, 1};
      if (auto it = params.find("interleaved"); it != params.end()) {
        auto pair = parse_pair(it->second);
        if (!pair) continue;
        channels = *pair;
      }
      // The channel is a single byte in the interleaved frame header.
      if (channels.first > 255 || channels.second > 255) continue;
      Interleaved t{static_cast<std::uint8_t>(channels.first), static_cast<std::uint8_t>(channels.second)};
      return {t, fmt::format("RTP/AVP/TCP;unicast;interleaved={}-{};ssrc={:08X}", channels.first, channels.second, ssrc)};
    }
    if (protocol == "RTP/AVP" || protocol == "RTP/AVP/UDP") {
      auto it = params.find("client_port");
      if (it == params.end()) continue;
      auto ports = parse_pair(it->second);
      if (!ports || ports->first == 0 || ports->second == 0) continue;
      auto sockets = even_pair(bind);
      if (!sockets) continue;
      int err = 0;
      auto server = transport::gige::local_endpoint(sockets->first.get(), &err);
      if (!server) throw Error::os(err);
      connect_to(sockets->first.get(), Endpoint{peer.address, ports->first});
      connect_to(sockets->second.get(), Endpoint{peer.address, ports->second});
      timeval tv{0, 500000};
      // RTP sends may block for up to half a second. The RTCP socket is non-blocking instead,
      // because the session loop reads it until nothing is left.
      if (::setsockopt(sockets->first.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) throw Error::os(errno);
      if (int e = transport::gige::set_nonblocking(sockets->second.get(), true)) throw Error::os(e);
      Udp t{std::move(sockets->first), std::move(sockets->second)};
      std::string reply = fmt::format("RTP/AVP;unicast;client_port={}-{};server_port={}-{};ssrc={:08X}", ports->first,
                                      ports->second, server->port, server->port + 1, ssrc);
      return {std::move(t), std::move(reply)};
    }
  }
  throw Error("unsupported RTSP transport");
}

std::string content_base(std::string_view uri, Endpoint local) {
  // Trailing slashes are reduced to exactly one: without it a relative URL would replace the last
  // path segment instead of being appended.
  if (uri.starts_with("rtsp://")) {
    while (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
    return std::string(uri) + "/";
  }
  return fmt::format("rtsp://{}:{}/live/", local.address.text(), local.port);
}

std::string rtp_info(std::string_view uri, Endpoint local, std::uint16_t sequence, std::uint32_t timestamp) {
  if (!uri.starts_with("rtsp://")) {
    return fmt::format("url=rtsp://{}:{}/live/trackID=0;seq={};rtptime={}", local.address.text(), local.port, sequence,
                       timestamp);
  }
  uri = uri.substr(0, uri.find('?'));
  while (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
  std::string url(uri);
  if (!url.ends_with("/trackID=0")) url += "/trackID=0";
  return fmt::format("url={};seq={};rtptime={}", url, sequence, timestamp);
}

Bytes sender_report(std::uint32_t ssrc, std::uint32_t packets, std::uint32_t octets, std::uint32_t last_timestamp) {
  using transport::gige::put16;
  using transport::gige::put32;
  // The report takes 28 bytes and the source description 24. Their length fields count 32-bit
  // words less one: 28 / 4 - 1 = 6 and 24 / 4 - 1 = 5. The name ends at byte 48, and the last four
  // bytes stay zero to end the item list.
  Bytes p(52, 0);
  auto since = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t seconds = 2208988800u, fraction = 0;
  if (since.count() > 0) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    seconds += static_cast<std::uint64_t>(ns / 1000000000);
    // The fraction is in units of 2^-32 second: 500000000 ns gives 2147483648. The shifted value
    // stays below 2^62, so it fits.
    fraction = (static_cast<std::uint64_t>(ns % 1000000000) << 32) / 1000000000u;
  }
  p[0] = 0x80;
  p[1] = 200;
  put16(&p[2], 6);
  put32(&p[4], ssrc);
  put32(&p[8], static_cast<std::uint32_t>(seconds));
  put32(&p[12], static_cast<std::uint32_t>(fraction));
  put32(&p[16], last_timestamp);
  put32(&p[20], packets);
  put32(&p[24], octets);
  p[28] = 0x81;
  p[29] = 202;
  put16(&p[30], 5);
  put32(&p[32], ssrc);
  p[36] = 1;
  p[37] = 10;
  std::copy_n("rudivedava", 10, p.begin() + 38);
  return p;
}

std::vector<Bytes> nal_payloads(const Bytes& nal) {
  if (nal.size() <= 1200) return {nal};
  std::vector<Bytes> out;
  const std::uint8_t header = nal[0];
  const std::size_t body = nal.size() - 1;
  // A NAL unit of 3000 bytes has its body cut into 1198, 1198 and 603 bytes. Its header byte is
  // not copied but rebuilt from the first two bytes of the fragments: 0x65 becomes 0x7C, followed
  // by 0x85 in the first, 0x05 in the middle and 0x45 in the last. More than 1200 bytes means at
  // least two fragments, so the start and end bits never meet in one.
  for (std::size_t from = 1; from < nal.size(); from += 1198) {
    std::size_t n = std::min<std::size_t>(1198, nal.size() - from);
    Bytes p(2 + n);
    p[0] = static_cast<std::uint8_t>((header & 0xE0) | 28);
    p[1] = static_cast<std::uint8_t>(header & 0x1F);
    if (from == 1) p[1] |= 0x80;
    if (from + n == nal.size()) p[1] |= 0x40;
    std::copy_n(nal.begin() + static_cast<std::ptrdiff_t>(from), n, p.begin() + 2);
    out.push_back(std::move(p));
  }
  (void)body;
  return out;
}

}  // namespace rudivedava::simulation::server::rtsp
