// The RTSP wire without a network: requests, transports, RTP-Info, RTCP,
// packetization, the Annex B splitter, the access unit queue and the SDP.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "fixtures/error_of.hpp"
#include "runtime/settings.hpp"
#include "simulation/server/rtsp/rtsp.hpp"

using namespace rudivedava;
using namespace rudivedava::simulation::server::rtsp;
using rdv_fixtures::error_of;

// take_request works on a receive buffer: it cuts one complete request off the front and leaves
// the rest, returns nothing while bytes are missing, and throws on malformed text.
TEST(RtspRequest, ParsesCompleteRequestsAndRefusesMalformedOnes) {
  // The second request lacks its blank line, so it stays in the buffer. Header names are stored in
  // lower case, which makes X-A and x-a the same key, and the blanks around the value 2 are
  // trimmed.
  std::string buffer = "OPTIONS rtsp://h/live RTSP/1.0\r\nCSeq: 2\r\nX-A: 1\r\nx-a:  2 \r\n\r\nDESCRIBE /live RTSP/1.0\r\n";
  auto r = take_request(buffer);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "OPTIONS");
  EXPECT_EQ(r->uri, "rtsp://h/live");
  EXPECT_EQ(r->headers.at("cseq"), "2");
  EXPECT_EQ(r->headers.at("x-a"), "2");  // a later header replaces an earlier one
  EXPECT_EQ(buffer, "DESCRIBE /live RTSP/1.0\r\n");
  EXPECT_FALSE(take_request(buffer));  // incomplete: no request yet

  // The headers are complete but two of four body bytes are missing, so the call must leave the
  // buffer as it is. Once "cd" arrives the body is "abcd", and NEXT remains for the following
  // request.
  std::string with_body = "SET_PARAMETER /live RTSP/1.0\r\nContent-Length: 4\r\n\r\nab";
  EXPECT_FALSE(take_request(with_body));
  with_body += "cdNEXT";
  ASSERT_TRUE(take_request(with_body));
  EXPECT_EQ(with_body, "NEXT");

  // A tab and U+0085 (bytes c2 85) are control characters and refused in a value, even though the
  // latter is valid UTF-8; a lone ff is an encoding error instead. The length 65510 is refused
  // from the header alone, before a body byte has arrived.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"\r\n\r\n", "missing RTSP method"},
      {"OPTIONS\r\n\r\n", "missing RTSP URI"},
      {"OPTIONS * RTSP/2.0\r\n\r\n", "unsupported RTSP request version"},
      {"OPTIONS * RTSP/1.0 x\r\n\r\n", "unsupported RTSP request version"},
      {"OPTIONS * RTSP/1.0\r\nno colon\r\n\r\n", "invalid RTSP header"},
      {"OPTIONS * RTSP/1.0\r\nA: b\tc\r\n\r\n", "invalid RTSP header value"},
      {"OPTIONS * RTSP/1.0\r\nA: \xc2\x85\r\n\r\n", "invalid RTSP header value"},
      {"OPTIONS * RTSP/1.0\r\nContent-Length: -1\r\n\r\n", "invalid RTSP content length"},
      {"OPTIONS * RTSP/1.0\r\nContent-Length: 65510\r\n\r\n", "RTSP request is too large"},
      {"OPTIONS \xff RTSP/1.0\r\n\r\n", "invalid RTSP request encoding"},
  };
  for (auto& c : cases) EXPECT_EQ(error_of([&] { (void)take_request(c.text); }), c.error) << c.text;
}

// The order is fixed: CSeq, Server, the caller's headers, Content-Length, blank line, body. The
// length is sent even when it is 0, so a client knows that no body follows.
TEST(RtspResponse, ExactBytes) {
  EXPECT_EQ(response("0", 503, "Service Unavailable", {}),
            "RTSP/1.0 503 Service Unavailable\r\nCSeq: 0\r\nServer: Rudivedava\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(response("7", 200, "OK", {{"Session", "ab;timeout=60"}}, "xyz"),
            "RTSP/1.0 200 OK\r\nCSeq: 7\r\nServer: Rudivedava\r\nSession: ab;timeout=60\r\nContent-Length: 3\r\n\r\nxyz");
}

// A Transport header lists alternatives separated by commas, and the first usable one wins.
// Channels and ports come in pairs, read by parse_pair.
TEST(RtspTransport, NegotiatesTheFirstAcceptableSpecification) {
  const Ipv4 lo{0x7F000001};
  const Endpoint peer{lo, 40000};
  EXPECT_EQ(parse_pair("+5-6"), (std::pair<std::uint16_t, std::uint16_t>{5, 6}));
  // Both numbers must be there, fit in 16 bits and differ; a leading plus sign is tolerated, as
  // the line above shows.
  for (const char* bad : {"5", "5-5", "-6", "5-", "65536-1", "a-b"}) EXPECT_FALSE(parse_pair(bad)) << bad;

  // Without interleaved the channels default to 0-1, and protocol names match in either case. In
  // the third row the multicast entry is passed over for the TCP one behind the comma. Channel
  // numbers are one byte, so 256-257 is refused, as is a client port of 0. The ssrc is padded to
  // eight hex digits: 0xABCDEF gives 00ABCDEF.
  struct Case {
    const char* header;
    const char* reply;  // null: refused
  } cases[] = {
      {"RTP/AVP/TCP;unicast", "RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=00ABCDEF"},
      {"rtp/avp/tcp;interleaved=2-3", "RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=00ABCDEF"},
      {"RTP/AVP;multicast, RTP/AVP/TCP;interleaved=4-5", "RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=00ABCDEF"},
      {"RTP/AVP/TCP;interleaved=0-0", nullptr},
      {"RTP/AVP/TCP;interleaved=5", nullptr},
      {"RTP/AVP/TCP;interleaved=256-257", nullptr},
      {"RTP/AVP;client_port=0-1", nullptr},
      {"RTP/AVP;client_port=5000", nullptr},
      {"RTP/AVP/TCP;MULTICAST", nullptr},
      {"RAW/RAW/UDP;client_port=5000-5001", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    if (c.reply) {
      EXPECT_EQ(negotiate_transport(c.header, lo, peer, 0xABCDEF).reply, c.reply) << c.header;
    } else {
      EXPECT_EQ(error_of([&] { (void)negotiate_transport(c.header, lo, peer, 1); }), "unsupported RTSP transport") << c.header;
    }
  }
  // The server ports are picked at run time, so the test reads the first from the reply and builds
  // the expected text around it.
  auto udp = negotiate_transport("RTP/AVP;unicast;client_port=5000-5001", lo, peer, 0x12);
  auto at = udp.reply.find("server_port=");
  ASSERT_NE(at, std::string::npos) << udp.reply;
  // "server_port=" is 12 characters long, and stoi stops at the hyphen, which leaves the first
  // port of the pair.
  int p = std::stoi(udp.reply.substr(at + 12));
  // By RTP convention the media takes the even port and RTCP the odd one after it.
  EXPECT_EQ(p % 2, 0);
  EXPECT_EQ(udp.reply, fmt::format("RTP/AVP;unicast;client_port=5000-5001;server_port={}-{};ssrc=00000012", p, p + 1));
  EXPECT_TRUE(std::holds_alternative<Udp>(udp.transport));
}

TEST(RtspTransport, RtpInfoAndContentBase) {
  const Endpoint local{Ipv4{0x0A000002}, 8554};
  EXPECT_EQ(rtp_info("/live", local, 7, 3000), "url=rtsp://10.0.0.2:8554/live/trackID=0;seq=7;rtptime=3000");
  EXPECT_EQ(rtp_info("rtsp://h:1/live/?q=1", local, 0, 1), "url=rtsp://h:1/live/trackID=0;seq=0;rtptime=1");
  EXPECT_EQ(rtp_info("rtsp://h/live/trackID=0", local, 0, 1), "url=rtsp://h/live/trackID=0;seq=0;rtptime=1");
  EXPECT_EQ(content_base("rtsp://h/live//", local), "rtsp://h/live/");
  EXPECT_EQ(content_base("/live", local), "rtsp://10.0.0.2:8554/live/");
  // The RTP clock for video runs at 90000 Hz: 90000/30 = 3000 ticks a frame, and 90000/29.97 =
  // 3003.003, which gives 3003.
  EXPECT_EQ(rtp_timestamp(1, 30), 3000u);
  EXPECT_EQ(rtp_timestamp(1, 29.97), 3003u);
}

// Takes both sides of the payload limit: 1200 bytes go out whole, 1201 are split into fragments.
// The report that follows is checked byte by byte as one compound RTCP packet.
TEST(RtspPackets, FuAFragmentsAndSenderReport) {
  Bytes exact(1200, 0x11), longer(1201, 0x22);
  exact[0] = longer[0] = 0x65;
  EXPECT_EQ(nal_payloads(exact), std::vector<Bytes>{exact});
  auto parts = nal_payloads(longer);
  ASSERT_EQ(parts.size(), 2u);
  // Splitting drops the NAL header byte, which leaves 1200 bytes. Two fragment header bytes leave
  // room for 1198 in the first part, so 2 remain for the second.
  EXPECT_EQ(parts[0].size(), 2u + 1198);
  EXPECT_EQ(parts[1].size(), 2u + 2);
  // 0x65 & 0x60 keeps 0x60, and type 28 is 0x1C, together 0x7C. The second byte holds the start
  // bit 0x80 or the end bit 0x40 over the original type 5.
  EXPECT_EQ(parts[0][0], 0x7C);  // FU indicator: NRI of 0x65, type 28
  EXPECT_EQ(parts[0][1], 0x85);  // start, type 5
  EXPECT_EQ(parts[1][1], 0x45);  // end, type 5

  // 52 bytes are a 28-byte sender report followed by a 24-byte source description. RTCP counts
  // length in 32-bit words less one, so 6 stands for 28 bytes here and 5 for 24 below.
  auto sr = sender_report(0x01020304, 10, 2000, 9000);
  ASSERT_EQ(sr.size(), 52u);
  EXPECT_EQ(sr[0], 0x80);
  EXPECT_EQ(sr[1], 200);
  EXPECT_EQ(transport::gige::be16(&sr[2]), 6);
  EXPECT_EQ(transport::gige::be32(&sr[4]), 0x01020304u);
  // NTP seconds count from 1900, 2208988800 before the Unix epoch; a report carrying plain Unix
  // time would fail this bound.
  EXPECT_GT(transport::gige::be32(&sr[8]), 2208988800u + 1700000000u);
  EXPECT_EQ(transport::gige::be32(&sr[16]), 9000u);
  EXPECT_EQ(transport::gige::be32(&sr[20]), 10u);
  EXPECT_EQ(transport::gige::be32(&sr[24]), 2000u);
  // The explicit count of 10 is needed because the literal holds a zero byte, where a plain C
  // string would end. Its last two bytes are the CNAME item type and the name's length, 10.
  EXPECT_EQ(std::string(sr.begin() + 28, sr.begin() + 38), std::string("\x81\xca\x00\x05\x01\x02\x03\x04\x01\x0a", 10));
  EXPECT_EQ(std::string(sr.begin() + 38, sr.begin() + 48), "rudivedava");
  // The name ends at 48; the remaining four bytes hold the end of the item list and the padding to
  // a full word.
  EXPECT_EQ(sr[48], 0);
}

namespace {
// Joins NAL units into an Annex B stream. With long_codes an extra zero goes in front of the start
// code, which a splitter could wrongly take for the end of the unit before.
Bytes annexb(std::initializer_list<Bytes> nals, bool long_codes = false) {
  Bytes out = {0xAB, 0xCD};  // ignored before the first start code
  for (const Bytes& n : nals) {
    if (long_codes) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}
// The low five bits of the first byte give the type: 9, 7, 8, 5 and 1 in this order. The contents
// matter as well: bytes 42 C0 1E of sps come back as the profile-level-id in the SDP.
const Bytes aud{0x09, 0xF0}, sps{0x67, 0x42, 0xC0, 0x1E, 0x8C}, pps{0x68, 0xCE, 0x3C}, idr{0x65, 0x88, 0x84},
    slice{0x41, 0x9A, 0x02};
}  // namespace

// Follows bytes from the splitter into the stream and out again as access units and SDP. A unit is
// published only when the next delimiter shows that it is complete.
TEST(RtspEncoder, SplitterPublishesUnitsAtDelimitersAndSdpUsesTheirSets) {
  EncodedStream stream;
  AnnexBSplitter splitter;
  auto bytes = annexb({aud, sps, pps, idr, aud, slice, aud, aud, slice}, true);
  // Fed byte by byte, so start codes arrive cut between reads.
  for (std::uint8_t b : bytes) ASSERT_FALSE(splitter.feed(&b, 1, stream, 30));
  ASSERT_EQ(stream.queued(), 2u);  // the last one waits for its delimiter; the slice-less one is dropped
  // The first argument is the index last sent, the second asks for a key unit. Index 1 at 30 fps
  // gives the timestamp 90000/30 = 3000.
  auto first = stream.next_after(0, true);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->key);
  EXPECT_EQ(first->index, 1u);
  EXPECT_EQ(first->timestamp, 3000u);
  EXPECT_EQ(first->nal_units, (std::vector<Bytes>{aud, sps, pps, idr}));  // no trailing zero of the 4-byte codes
  auto second = stream.next_after(1, false);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->key);
  EXPECT_FALSE(stream.next_after(1, true));  // a key unit is required and none follows
  EXPECT_EQ(stream.latest_index(), 2u);

  // The parameter sets come from the stream itself: Z0LAHow= is sps in Base64. They are already
  // there, so this call has nothing to wait for.
  EXPECT_EQ(stream.sdp(Ipv4{0x7F000001}, 642, 482, 29.97),
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Rudivedava simulated camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
            "a=control:*\r\na=range:npt=now-\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
            "a=fmtp:96 packetization-mode=1;profile-level-id=42c01e;sprop-parameter-sets=Z0LAHow=,aM48\r\n"
            "a=framerate:29.97\r\na=framesize:96 642-482\r\na=control:trackID=0\r\n");
  // A recorded failure is kept; a second one does not replace it.
  stream.fail("first");
  stream.fail("second");
  EXPECT_EQ(stream.failure(), "first");
}

// The queue is limited in units and in bytes, and the oldest unit goes first. Indexes keep
// counting: after 129 units 128 are held, the newest still being 129.
TEST(RtspEncoder, QueueIsBoundedAndSdpWaitsThenFails) {
  EncodedStream stream;
  for (std::uint64_t i = 1; i <= 129; ++i) stream.publish({aud, slice}, i, 30);
  EXPECT_EQ(stream.queued(), 128u);
  EXPECT_EQ(stream.latest_index(), 129u);
  // Unit 1 was pushed out, so a session at 0 fell behind and needs a key unit.
  EXPECT_FALSE(stream.next_after(0, false));
  EXPECT_EQ(stream.next_after(1, false)->index, 2u);
  // Two units of 9,000,000 bytes do not fit under the byte limit together, so the second one
  // pushes out the first and the small units before it.
  stream.publish({aud, Bytes(9'000'000, 0x41)}, 130, 30);
  stream.publish({aud, Bytes(9'000'000, 0x41)}, 131, 30);
  EXPECT_LE(stream.queued_bytes(), kMaxQueueBytes);
  EXPECT_EQ(stream.queued(), 1u);

  // With no parameter sets the SDP call waits up to the 30 ms given and then throws. Once a
  // failure is recorded, its text is thrown in place of the timeout message.
  EncodedStream empty;
  EXPECT_EQ(error_of([&] { (void)empty.sdp(Ipv4{1}, 2, 2, 30, std::chrono::milliseconds(30)); }),
            "RTSP encoder has not received camera frames");
  empty.fail("RTSP camera stopped");
  EXPECT_EQ(error_of([&] { (void)empty.sdp(Ipv4{1}, 2, 2, 30); }), "RTSP camera stopped");
}

TEST(RtspEncoder, AJoiningClientStartsAtAKeyUnitWithEnoughUnitsAfterIt) {
  struct Case {
    std::uint64_t units;
    std::vector<std::uint64_t> keys;
    std::uint64_t join;  // the index before the first unit sent
  };
  // Row three: units 31 to 40 are just 10, so the start moves back to key 16, which has 25 up to
  // unit 40; the result is 15, the index before it. In the next row key 16 has only 15 units up to
  // 30, so key 1 is taken and the result is 0.
  const std::vector<Case> cases = {
      {0, {}, 0},             // nothing queued yet
      {10, {}, 10},           // no key unit: from the newest on, waiting for one
      {40, {1, 16, 31}, 15},  // the newest key leaves 10 units, the one before 25
      {30, {1, 16}, 0},       // only the oldest key leaves 21
      {10, {5}, 4},           // fewer than 21 after any key: the oldest key
  };
  for (const Case& c : cases) {
    EncodedStream stream;
    for (std::uint64_t i = 1; i <= c.units; ++i) {
      bool key = std::find(c.keys.begin(), c.keys.end(), i) != c.keys.end();
      stream.publish(key ? std::vector<Bytes>{aud, sps, pps, idr} : std::vector<Bytes>{aud, slice}, i, 30);
    }
    EXPECT_EQ(stream.join_point(), c.join) << c.units << " units";
    // Without a key unit there is nothing to fetch: asking for one would return empty and fail the
    // ASSERT below.
    if (c.keys.empty()) continue;
    // The unit sent first is that key unit, with the parameter sets.
    auto first = stream.next_after(c.join, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index, c.join + 1);
    EXPECT_EQ(first->nal_units[1], sps);
  }
}

// Arguments are checked by position, so adding an option in front of these shifts the indexes and
// the count. The odd size 641x481 is passed on unchanged, and 12.5 fps becomes a whole 13 at
// positions 30 and 32.
TEST(RtspEncoder, CommandLineAndEnvironment) {
  auto args = encoder_arguments("2M", 641, 481, 12.5, 2);
  ASSERT_EQ(args.size(), 44u);
  EXPECT_EQ(args[37], "-threads");
  EXPECT_EQ(args[38], "2");
  EXPECT_EQ(encoder_arguments("2M", 641, 481, 12.5, 1)[38], "1");
  EXPECT_EQ(args[9], "641x481");
  EXPECT_EQ(args[11], "12.5");
  EXPECT_EQ(args[28], "2M");
  EXPECT_EQ(args[30], "13");
  EXPECT_EQ(args[32], "13");
  EXPECT_EQ(args.back(), "pipe:1");
  // Two encoder threads, or one under a limit of one thread or critical
  // pressure.
  rudivedava::runtime::Settings settings(
      rudivedava::efficiency::HostFacts{.memory_total = std::uint64_t{16} << 30, .cpu_cores = 8}, std::nullopt);
  // The host's own thread count plays a part too, so two threads are only expected where at least
  // three are reported; hardware_concurrency may also return 0.
  if (std::thread::hardware_concurrency() >= 3) {
    EXPECT_EQ(encoder_threads(settings), 2u);
  }
  settings.set_cpu_threads(1);
  EXPECT_EQ(encoder_threads(settings), 1u);
  // The limit is lifted first, so that the single thread expected next can come only from the
  // pressure level.
  settings.set_cpu_threads(std::nullopt);
  settings.set_pressure(2);
  EXPECT_EQ(encoder_threads(settings), 1u);
  // The encoder process must not inherit credentials: the API key and the camera password are
  // dropped. The hub variable goes too, although written in lower case, while RUDIVEDAVA_FFMPEG
  // stays, so the RUDIVEDAVA_ prefix alone does not remove a variable.
  EXPECT_EQ(encoder_environment({"PATH=/bin", "rudivedava_hub_x=1", "OPENAI_API_KEY=k", "RUDIVEDAVA_CAMERA_PASSWORD=p",
                                 "RUDIVEDAVA_FFMPEG=/f"}),
            (std::vector<std::string>{"PATH=/bin", "RUDIVEDAVA_FFMPEG=/f"}));
}
