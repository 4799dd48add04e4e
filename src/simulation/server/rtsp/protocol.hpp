#pragma once
// The wire of the virtual RTSP camera: requests and responses, transport
// negotiation, RTP packetization of H.264 (RFC 6184, mode 1) and RTCP
// sender reports.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "simulation/server/rtsp/encoded_stream.hpp"
#include "sys/fd.hpp"
#include "transport/gige/socket.hpp"

namespace rudivedava::simulation::server::rtsp {

using transport::gige::Endpoint;

inline constexpr std::size_t kMaxRequestBytes = 65539;

struct Request {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;  // names lower-cased
};

// Takes one complete request off the front of `buffer`: nothing while it is
// incomplete, an Error when it is malformed.
std::optional<Request> take_request(std::string& buffer);

using Headers = std::vector<std::pair<std::string, std::string>>;
std::string response(std::string_view cseq, std::uint16_t status, std::string_view reason, const Headers& headers,
                     std::string_view body = {});

// "a-b": two different 16-bit numbers, an optional "+" before each.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_pair(std::string_view text);

struct Udp {
  sys::Fd rtp, rtcp;
};
struct Interleaved {
  std::uint8_t rtp_channel = 0, rtcp_channel = 1;
};
using RtpTransport = std::variant<Udp, Interleaved>;

struct Negotiated {
  RtpTransport transport;
  std::string reply;
};
Negotiated negotiate_transport(std::string_view header, Ipv4 bind, Endpoint peer, std::uint32_t ssrc);

std::string rtp_info(std::string_view uri, Endpoint local, std::uint16_t sequence, std::uint32_t timestamp);
std::string content_base(std::string_view uri, Endpoint local);

Bytes sender_report(std::uint32_t ssrc, std::uint32_t packets, std::uint32_t octets, std::uint32_t last_timestamp);

// The RTP payloads of one NAL unit: itself when it fits in 1,200 bytes,
// otherwise FU-A fragments of at most 1,198 body bytes.
std::vector<Bytes> nal_payloads(const Bytes& nal);

}  // namespace rudivedava::simulation::server::rtsp
