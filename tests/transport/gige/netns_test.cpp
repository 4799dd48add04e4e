// Broadcast discovery inside network namespaces made for the test, and an
// independent decode of our packets by tshark.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "fake_camera.hpp"
#include "fixtures/netns_pair.hpp"
#include "fixtures/run.hpp"
#include "transport/gige/discovery.hpp"
#include "transport/gige/gige.hpp"

using namespace rudivedava;
using namespace rudivedava::transport::gige;
using rdv_test::FakeCamera;
using rdv_test::FrameSpec;
using rdv_test::Reply;
using rdv_test::Request;
using rdv_fixtures::NetnsPair;
using rdv_fixtures::run;
using std::chrono::milliseconds;

namespace {

// Checks camera discovery across real network namespaces and lets tshark decode a capture of the
// library's own GigE traffic. discovery_answer builds the raw replies that a scripted FakeCamera
// sends back, valid ones as well as ones with a bad status, id or length. In the discovery tests,
// cameras and discover calls run through ns.in, whose flag picks one of the two sides of the
// namespace pair, and results leave the lambdas by captured variables. The wire test uses loopback
// instead: it finishes a whole session first, then compares tshark's output with what the camera
// recorded. Tests that lack root, `ip netns` or tshark are skipped.
std::vector<std::uint8_t> discovery_answer(std::uint64_t mac, Ipv4 ip, std::uint16_t status = 0,
                                           std::uint16_t id = 0xFFFF, int length_delta = 0) {
  std::vector<std::uint8_t> d(8 + 248, 0);
  put16(&d[0], status);
  put16(&d[2], 0x0003);
  // Only the header's length field changes, the buffer stays at 256 bytes: a delta of 4 announces
  // 252 payload bytes where 248 follow.
  put16(&d[4], static_cast<std::uint16_t>(248 + length_delta));
  put16(&d[6], id);
  // The address is split into its upper 16 and lower 32 bits, so 0xBB leaves the first field 0 and
  // the id reads gige:0000000000bb.
  put16(&d[8 + 10], static_cast<std::uint16_t>(mac >> 32));
  put32(&d[8 + 12], static_cast<std::uint32_t>(mac));
  put32(&d[8 + 36], ip.value);
  std::memcpy(&d[8 + 104], "Ns camera", 9);
  return d;
}

}  // namespace

TEST(GigeDiscovery, BroadcastFindsCamerasSortedAndIgnoresForeignAnswers) {
  NetnsPair ns;
  if (!ns.ok()) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";

  std::vector<types::CameraInfo> none;
  // No camera exists yet, so this call must wait out its time and return an empty list rather than
  // fail.
  ns.in(true, [&] { none = discover(milliseconds(150)); });
  EXPECT_TRUE(none.empty());

  std::unique_ptr<FakeCamera> cam;
  // A socket belongs to the network namespace it is created in, so the camera has to be
  // constructed on its own side of the pair.
  ns.in(false, [&] { cam = std::make_unique<FakeCamera>(ns.camera(), true); });
  Ipv4 ip = ns.camera();
  cam->script([ip](const Request&) {
    Reply r{Reply::raw};
    // Six answers to one request: two valid cameras, a repeat of 0xAA, then an error status, a
    // foreign request id and a wrong length. Only 0xAA and 0xBB may remain, each once.
    r.raw_datagrams = {discovery_answer(0xBB, ip),         discovery_answer(0xAA, ip),
                       discovery_answer(0xAA, ip),         discovery_answer(0xCC, ip, 0x8001),
                       discovery_answer(0xDD, ip, 0, 7),   discovery_answer(0xEE, ip, 0, 0xFFFF, 4)};
    return r;
  });
  std::vector<types::CameraInfo> found;
  ns.in(true, [&] { found = discover(milliseconds(300)); });
  ASSERT_EQ(found.size(), 2u);
  // 0xBB answered first, so finding 0xAA in front proves sorting and not order of arrival.
  EXPECT_EQ(found[0].id, "gige:0000000000aa");
  EXPECT_EQ(found[1].id, "gige:0000000000bb");
  EXPECT_EQ(found[0].address, ip.text());
  EXPECT_EQ(found[0].model, "Ns camera");
  // The broadcast went out with the discovery header of flags 0x11 and id 0xFFFF.
  bool broadcast_seen = false;
  for (const auto& r : cam->requests()) broadcast_seen |= r.command == 0x0002 && r.flags == 0x11 && r.id == 0xFFFF;
  EXPECT_TRUE(broadcast_seen);
  ns.in(false, [&] { cam.reset(); });
}

// Discovery on a named list of interfaces sends on those only: with `lo`
// named, nothing reaches the camera behind the other interface, although
// the default route leads there.
TEST(GigeDiscovery, NamedInterfacesOnly) {
  NetnsPair ns;
  if (!ns.ok()) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";
  ASSERT_EQ(run({"ip", "-n", ns.name(true), "route", "add", "default", "via", ns.camera().text()}).status, 0);

  std::unique_ptr<FakeCamera> far, near;
  ns.in(false, [&] {
    far = std::make_unique<FakeCamera>(ns.camera(), true);
    // The two cameras differ in their MAC, 0xB0 here and 0xA0 for the near one, so the id found
    // tells which of them answered.
    far->set_identity(0xB0, "V", "Far", "1");
  });
  ns.in(true, [&] {
    near = std::make_unique<FakeCamera>(Ipv4{0x7F000001}, true);
    near->set_identity(0xA0, "V", "Near", "2");
  });
  std::vector<types::CameraInfo> found;
  ns.in(true, [&] {
    std::vector<InterfaceAddress> lo;
    for (auto& a : ipv4_interfaces()) {
      if (a.name == "lo") lo.push_back(a);
    }
    // A failed ASSERT leaves only this lambda. The list then stays empty and the size check after
    // it ends the test.
    ASSERT_EQ(lo.size(), 1u);
    found = discover_on(lo, milliseconds(300));
  });
  EXPECT_EQ(far->count(0x0002), 0u) << "a discovery left through the other interface";
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "gige:0000000000a0");
  EXPECT_EQ(found[0].address, "127.0.0.1");
  ns.in(true, [&] { near.reset(); });
  ns.in(false, [&] { far.reset(); });
}

TEST(GigeWire, TsharkDecodesOurTrafficAsSent) {
  if (run({"tshark", "--version"}).status != 0) GTEST_SKIP() << "tshark is not installed";
  FakeCamera cam;
  std::string xml = "<?xml version=\"1.0\"?><RegisterDescription/>";
  cam.set_memory(0x10000, std::vector<std::uint8_t>(xml.begin(), xml.end()));
  // The address and length in the URL are hexadecimal: the 43 bytes of XML at 0x10000 give
  // Local:c.xml;10000;2b.
  cam.set_url(0x200, fmt::format("Local:c.xml;10000;{:x}", xml.size()));
  std::uint16_t port = 0;
  {
    types::CameraInfo info;
    info.address = cam.address_text();
    auto b = open(info, milliseconds(300));
    b->xml();
    b->write_memory(0x20000, std::vector<std::uint8_t>(16, 7));
    b->start(20000);
    // The stream port is known only after start, so it is read back from the camera. It is kept
    // outside the block because tshark needs it once the backend is gone.
    port = static_cast<std::uint16_t>(cam.get_register(0x0D00));
    FrameSpec s;
    s.block_id = 3;
    s.width = 100;
    s.height = 100;
    s.packet_size = 1200;
    s.data.assign(10000, 9);
    // Withholding packet 2 forces a resend request, which gives the capture a command whose fields
    // can be checked below.
    s.drop_ids = {2};
    // Packets must match the configured size; ask the camera for it.
    s.packet_size = static_cast<std::uint16_t>(*b->stats()->packet_size);
    cam.send_frame(s);
    EXPECT_EQ(types::take(b->next_frame(milliseconds(1000))).data, s.data);
  }
  std::string pcap = fmt::format("/tmp/rdv-gige-{}.pcap", ::getpid());
  cam.write_pcap(pcap);
  // tshark cannot tell from a varying port number that the stream is GVSP, so every decoding run
  // is told so.
  std::string decode = fmt::format("udp.port=={},gvsp", port);

  auto malformed = run({"tshark", "-r", pcap, "-d", decode, "-Y", "_ws.malformed || _ws.expert.severity >= 8388608"});
  EXPECT_EQ(malformed.status, 0);
  EXPECT_EQ(malformed.out, "") << "tshark flagged packets";

  // Our commands, as tshark reads them: command code and request id in order.
  auto cmds = run({"tshark", "-r", pcap, "-d", decode, "-Y", "gvcp.cmd.command", "-T", "fields", "-e",
                   "gvcp.cmd.command", "-e", "gvcp.cmd.req_id"});
  std::string expected;
  // In the second field the width of 6 includes the 0x prefix, so both columns show four digits,
  // as in 0x0002 and 0x0001. Comparing the whole text also catches extra or reordered commands.
  for (const auto& r : cam.requests()) expected += fmt::format("0x{:04x}\t{:#06x}\n", r.command, r.id);
  EXPECT_EQ(cmds.out, expected);

  auto resend = run({"tshark", "-r", pcap, "-d", decode, "-Y", "gvcp.cmd.command == 0x0040", "-T", "fields", "-e",
                     "gvcp.cmd.resend.blockid", "-e", "gvcp.cmd.resend.firstpacketid", "-e",
                     "gvcp.cmd.resend.lastpacketid"});
  // Exactly one line: block 3, first and last packet both 2. A repeated request would add a line
  // and fail.
  EXPECT_EQ(resend.out, "0x0003\t0x000002\t0x000002\n");

  auto stream = run({"tshark", "-r", pcap, "-d", decode, "-Y", "gvsp", "-T", "fields", "-e", "gvsp.blockid16", "-e",
                     "gvsp.format"});
  std::size_t leaders = 0, payloads = 0, trailers = 0;
  std::istringstream lines(stream.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("3\t")) << line;
    // Each comparison adds 0 or 1, so one pass over the lines counts all three packet formats.
    leaders += line.ends_with("\t0x01");
    trailers += line.ends_with("\t0x02");
    payloads += line.ends_with("\t0x03");
  }
  EXPECT_EQ(leaders, 1u);
  EXPECT_EQ(trailers, 1u);
  EXPECT_EQ(payloads, 2u);  // 10000 bytes in two packets; the lost one arrives once, resent
  // After a failed check the capture stays in /tmp for inspection.
  if (!HasFailure()) std::filesystem::remove(pcap);
}
