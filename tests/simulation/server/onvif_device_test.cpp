// The virtual ONVIF device: SOAP answers and faults from envelope fixtures,
// HTTP with curl, our own ONVIF client, and WS-Discovery in a namespace.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "fixtures/netns_pair.hpp"
#include "fixtures/run.hpp"
#include "fixtures/settings.hpp"
#include "frame/pixel_format.hpp"
#include "onvif/onvif.hpp"
#include "simulation/server/onvif/discovery.hpp"
#include "simulation/server/onvif/service.hpp"

using namespace rudivedava;
using namespace rudivedava::simulation::server;
using namespace rudivedava::simulation::server::onvif;
using rdv_fixtures::run;
using std::chrono::milliseconds;

namespace {

// The default namespace set on the operation element also covers its unprefixed children, so rows
// can pass plain elements such as ProfileToken as inner. An empty ns gives xmlns="", which puts
// the operation in no namespace. Nothing is escaped here, so inner has to be well-formed XML
// already.
std::string request(std::string_view op, std::string_view ns = "http://www.onvif.org/ver10/media/wsdl",
                    std::string_view inner = "") {
  return fmt::format(
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
      "<{0} xmlns=\"{1}\">{2}</{0}></s:Body></s:Envelope>",
      op, ns, inner);
}

std::shared_ptr<Service> service(std::string name = "A&B", std::uint16_t port = 8080) {
  ServerOptions o;
  o.name = std::move(name);
  o.fps = 29.5;
  o.bitrate = "2M";
  o.advertise = Ipv4{0x0A000005};
  return make_service(o, fmt::format("http://10.0.0.5:{}", port), 1280, 720, "rtsp://10.0.0.5:8554/live",
                      std::make_shared<LatestFrame>(), make_flag(false));
}

bool has(const SoapReply& r, std::string_view text) { return r.envelope.find(text) != std::string::npos; }

}  // namespace

// Calls the SOAP handler directly, with no socket in between, and checks the HTTP status together
// with a piece of the envelope. One service answers the whole table, so a row must not depend on
// what an earlier one left behind.
TEST(VirtualOnvifSoap, AnswersAndFaults) {
  auto s = service();
  // GetProfiles is answered under the device namespace as well as its own, while a foreign or
  // empty namespace is a fault. The row with both a refused protocol and an unknown token expects
  // NoProfile, so the token has to be checked before the transport. Configured values come back
  // converted: 29.5 fps as 30, "2M" as 2000, and the two ports, 8080 and 8554, as found in the
  // device and stream URLs.
  struct Case {
    std::string body;
    int status;
    // A substring of the envelope, not the whole of it, so a row fixes just the elements it is
    // about.
    std::string expect;
  } cases[] = {
      {request("GetHostname", "http://www.onvif.org/ver10/device/wsdl"), 200, "<tt:Name>A&amp;B</tt:Name>"},
      {request("GetProfiles", "http://www.onvif.org/ver10/device/wsdl"), 200,
       "<trt:Profiles token=\"main\" fixed=\"true\"><tt:Name>A&amp;B</tt:Name>"},
      {request("GetProfiles", "urn:other"), 500, "<s:Value>ter:ActionNotSupported</s:Value>"},
      {request("GetProfiles", ""), 500, "<s:Value>ter:ActionNotSupported</s:Value>"},
      {request("GetStreamUri", "http://www.onvif.org/ver10/media/wsdl",
               "<ProfileToken>main</ProfileToken><Protocol>UDP</Protocol>"),
       200, "<tt:Uri>rtsp://10.0.0.5:8554/live</tt:Uri>"},
      {request("GetStreamUri", "http://www.onvif.org/ver10/media/wsdl", "<Protocol>HTTP</Protocol>"), 500,
       "ter:InvalidStreamSetup"},
      {request("GetStreamUri", "http://www.onvif.org/ver10/media/wsdl", "<Stream>RTP-Multicast</Stream>"), 500,
       "ter:InvalidStreamSetup"},
      {request("GetStreamUri", "http://www.onvif.org/ver10/media/wsdl",
               "<Protocol>HTTP</Protocol><ProfileToken>other</ProfileToken>"),
       500,
       "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value><s:Subcode><s:Value>"
       "ter:NoProfile</s:Value></s:Subcode></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">unknown profile "
       "token</s:Text></s:Reason>"},
      {request("GetVideoEncoderConfiguration", "http://www.onvif.org/ver10/media/wsdl",
               "<ConfigurationToken>sourceconfig0</ConfigurationToken>"),
       200, "<trt:Configuration token=\"encoder0\"><tt:Name>H264 test stream</tt:Name>"},
      {request("GetVideoEncoderConfiguration", "http://www.onvif.org/ver10/media/wsdl",
               "<ConfigurationToken>x</ConfigurationToken>"),
       500, "ter:NoConfig"},
      {request("GetVideoEncoderConfigurations"), 200,
       "<tt:FrameRateLimit>30</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>2000"},
      {request("GetServices", "http://www.onvif.org/ver10/device/wsdl", "<IncludeCapability>True</IncludeCapability>"), 200,
       "<tds:XAddr>http://10.0.0.5:8080/onvif/device_service</tds:XAddr><tds:Version>"},
      {request("GetServiceCapabilities"), 200, "<trt:GetServiceCapabilitiesResponse><trt:Capabilities SnapshotUri=\"true\">"},
      {request("GetNetworkProtocols", "http://www.onvif.org/ver10/device/wsdl"), 200,
       "<tt:Port>8080</tt:Port></tds:NetworkProtocols><tds:NetworkProtocols><tt:Name>RTSP</tt:Name><tt:Enabled>true"
       "</tt:Enabled><tt:Port>8554</tt:Port>"},
      {request("GetAudioSources"), 200, "<s:Body><trt:GetAudioSourcesResponse/></s:Body>"},
      {request("Reboot", "http://www.onvif.org/ver10/device/wsdl"), 500, "operation is not implemented by the test camera"},
      {"<s:Envelope xmlns:s=\"x\"><s:Body/></s:Envelope>", 500, "ter:WellFormed"},
      {"<!DOCTYPE x><x/>", 500, "ter:WellFormed"},
      {"not xml", 500, "malformed SOAP request"},
  };
  for (const auto& c : cases) {
    auto r = handle_soap(*s, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_TRUE(has(r, c.expect)) << c.body << "\n" << r.envelope;
    // Checked for faults as well as answers: both must open with the same declaration and envelope
    // start.
    EXPECT_TRUE(r.envelope.starts_with("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                                       "xmlns:tds="));
  }
  // Scopes: the name percent-escaped, the model too.
  auto scopes = handle_soap(*s, request("GetScopes", "http://www.onvif.org/ver10/device/wsdl"));
  // The ampersand becomes %26 before the scope is written, so no XML entity shows up in this item,
  // unlike in the Name elements above.
  EXPECT_TRUE(has(scopes, "<tt:ScopeItem>onvif://www.onvif.org/name/A%26B</tt:ScopeItem>")) << scopes.envelope;
  EXPECT_TRUE(has(scopes, "onvif://www.onvif.org/hardware/Virtual%20test%20camera"));
}

// Builds separate services from equal inputs and compares their uuids, so a value drawn at random
// on start would fail here. Changing just the port from 8080 to 8081 must change it, which keeps
// two cameras on one host apart.
TEST(VirtualOnvifSoap, SerialIsStablePerNameAddressAndPort) {
  auto serial = [](std::shared_ptr<Service> s) { return s->uuid; };
  EXPECT_EQ(serial(service("cam", 8080)), serial(service("cam", 8080)));
  EXPECT_NE(serial(service("cam", 8080)), serial(service("cam", 8081)));
  auto u = serial(service());
  // 32 hex digits and four hyphens make 36 characters. The groups are 8-4-4-4-12, so the third
  // starts at 8+1+4+1 = 14 and the fourth at 14+4+1 = 19.
  EXPECT_EQ(u.size(), 36u);
  EXPECT_EQ(u[14], '8');  // version 8
  // The top two bits of this digit are the variant, binary 10, which leaves 8, 9, a or b. The
  // search string is lower case, so an upper-case digit fails too.
  EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
}

// Goes through discovery_reply without a network: an empty optional means the message is left
// unanswered. It covers both protocol generations, the matching of types and scopes, Resolve by
// uuid, and the message numbering.
TEST(VirtualOnvifDiscovery, ProbeTypeAndScopeRules) {
  auto s = service("cam");
  // The prefixes e, w and d are picked here, so the parser has to match on namespaces and not on
  // prefix text. The blanks around the MessageID must be gone from the reply. extra_ns is pasted
  // straight behind a closing quote and so has to begin with a space.
  auto probe = [](std::string_view d, std::string_view a, std::string_view inner, std::string_view extra_ns = "") {
    return fmt::format("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:w=\"{}\" xmlns:d=\"{}\"{}>"
                       "<e:Header><w:MessageID> urn:uuid:1 </w:MessageID></e:Header><e:Body><d:Probe>{}</d:Probe>"
                       "</e:Body></e:Envelope>",
                       a, d, extra_ns, inner);
  };
  // The reply must follow the generation of the request: a Probe in the 1.1 namespace gets the 1.1
  // ProbeMatches action and the 2005 anonymous address.
  auto reply = discovery_reply(*s, probe(ns::discovery_11, ns::addressing_2005, ""));
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("<a:RelatesTo>urn:uuid:1</a:RelatesTo><a:To>http://www.w3.org/2005/08/addressing/anonymous</a:To>"
                        "<a:Action>http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01/ProbeMatches</a:Action>"),
            std::string::npos)
      << *reply;
  // Types holds qualified names as text, so the dn prefix needs a binding in scope. The prefix x
  // has none, and that row goes unanswered although its local name is right.
  const std::string dn = " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"";
  // Without MatchBy, the scheme and host of a scope compare without regard to case, but the path
  // keeps its case: /name matches the service's /name/cam as a leading segment, /NAME/cam does
  // not. strcmp0 asks for an exact string, so the same upper-case prefix fails there, and the ldap
  // rule is not answered even for a scope that would otherwise match.
  struct Case {
    std::string inner;
    bool answered;
  } cases[] = {
      {"<d:Types>dn:NetworkVideoTransmitter</d:Types>", true},
      {"<d:Types>x:NetworkVideoTransmitter</d:Types>", false},
      {"<d:Types>dn:Printer</d:Types>", false},
      {"<d:Scopes>ONVIF://WWW.ONVIF.ORG/name</d:Scopes>", true},
      {"<d:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0\">ONVIF://WWW.ONVIF.ORG/name</d:Scopes>", false},
      {"<d:Scopes>onvif://www.onvif.org/NAME/cam</d:Scopes>", false},
      {"<d:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/ldap\">onvif://www.onvif.org/name</d:Scopes>", false},
  };
  for (const auto& c : cases) {
    // This table uses the 2005 discovery and 2004 addressing pair, so the older generation is
    // covered by the same rules.
    EXPECT_EQ(discovery_reply(*s, probe(ns::discovery_2005, ns::addressing_2004, c.inner, dn)).has_value(), c.answered) << c.inner;
  }
  std::string upper = s->uuid;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Resolve names one device by its endpoint address, so the reply hangs on the uuid alone and not
  // on types or scopes.
  auto resolve = [&](std::string_view id) {
    return fmt::format("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:w=\"{}\" xmlns:d=\"{}\">"
                       "<e:Header><w:MessageID>m</w:MessageID></e:Header><e:Body><d:Resolve><w:EndpointReference>"
                       "<w:Address>urn:uuid:{}</w:Address></w:EndpointReference></d:Resolve></e:Body></e:Envelope>",
                       ns::addressing_2004, ns::discovery_2005, id);
  };
  EXPECT_TRUE(discovery_reply(*s, resolve(s->uuid)));
  // A uuid made of digits only would equal its upper-case form and rightly be answered, so the
  // case check is skipped then.
  if (upper != s->uuid) {
    EXPECT_FALSE(discovery_reply(*s, resolve(upper)));
  }
  // Every message takes the next number; all share the instance id.
  auto numbered = [](const std::string& m) { return m.substr(m.find("MessageNumber=\"") + 15, 1); };
  // A fresh service, because the replies above have already moved the counter of the first one.
  auto s2 = service("two");
  // Declarators in one declaration are initialized from left to right, so hello is built first,
  // then the match, then bye. Reordering them would change the numbers expected below.
  auto hello = announcement(*s2, Announcement::hello),
       match = *discovery_reply(*s2, probe(ns::discovery_11, ns::addressing_2005, "")),
       bye = announcement(*s2, Announcement::bye);
  // The helper takes a single digit after MessageNumber=", so the joined text reads 1, 2, 3. It
  // would cut off numbers from 10 on.
  EXPECT_EQ(numbered(hello) + numbered(match) + numbered(bye), "123");
  EXPECT_NE(hello.find("<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To><a:Action>"
                       "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello</a:Action>"),
            std::string::npos)
      << hello;
}

// A reply repeats the request's MessageID, so one that is no URI (a
// control character, a lone surrogate, a blank) would put text into the
// reply that is not XML or not UTF-8: such a Probe is not answered.
TEST(VirtualOnvifDiscovery, OnlyAMessageIdThatIsAUriIsRepeated) {
  auto s = service("cam");
  // The id goes in as raw XML, so a row can carry a character reference and have the parser decode
  // it before the URI check.
  auto probe = [](std::string_view id) {
    return fmt::format("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:w=\"{}\" xmlns:d=\"{}\">"
                       "<e:Header><w:MessageID>{}</w:MessageID></e:Header><e:Body><d:Probe/></e:Body></e:Envelope>",
                       ns::addressing_2005, ns::discovery_11, id);
  };
  struct Case {
    std::string id;
    // The text as it stands in the reply, still XML-escaped: a decoded & has to come out as &amp;
    // again. Empty means no reply.
    std::optional<std::string> repeated;
  } cases[] = {
      {"urn:uuid:0d8c4a1e-5f0b-4c9e-9b1e-7a2f3c4d5e6f", "urn:uuid:0d8c4a1e-5f0b-4c9e-9b1e-7a2f3c4d5e6f"},
      {"uuid:1", "uuid:1"},
      {"http://x.example/p?q=1&amp;r=%2F#f", "http://x.example/p?q=1&amp;r=%2F#f"},
      {"&#x1;", std::nullopt},
      {"urn:uuid:&#x1;", std::nullopt},
      {"urn:uuid:&#xD800;", std::nullopt},
      {"urn:uuid:&#x7F;", std::nullopt},
      {"urn:a b", std::nullopt},
      {"urn:a&lt;b", std::nullopt},
      {"urn:\xC3\xA9", std::nullopt},
      {"urn:%zz", std::nullopt},
      {"urn:%4", std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = discovery_reply(*s, probe(c.id));
    // An ASSERT because the lines below dereference both optionals, which is only valid when they
    // agree.
    ASSERT_EQ(reply.has_value(), c.repeated.has_value()) << c.id << "\n" << reply.value_or("");
    if (!reply) continue;
    EXPECT_NE(reply->find("<a:RelatesTo>" + *c.repeated + "</a:RelatesTo>"), std::string::npos) << *reply;
    // The whole reply, not just the repeated id, has to be printable ASCII, so a line break would
    // fail too. Taking the character as unsigned char keeps bytes from 0x80 up from turning
    // negative and being counted as control characters.
    EXPECT_EQ(std::find_if(reply->begin(), reply->end(), [](unsigned char ch) { return ch < 0x20 || ch >= 0x7F; }),
              reply->end())
        << c.id;
  }
}

namespace {
// A running server with its frame slot and stop flag, on loopback unless another address is given.
// The port is not fixed here: tests read it back from the device URL, so parallel runs do not
// collide.
struct Device {
  explicit Device(Ipv4 bind = Ipv4{0x7F000001}) {
    ServerOptions o;
    o.name = "Lobby";
    o.fps = 15;
    o.bitrate = "2M";
    o.bind = o.advertise = bind;
    server.emplace(OnvifServer::start(o, 0, 64, 48, "rtsp://127.0.0.1:8554/live", latest, stop, rdv_fixtures::settings()));
  }
  // RGB8 takes three bytes a pixel, so the buffer is 64*48*3 = 9216 bytes. The size has to agree
  // with the 64 and 48 given to start.
  void publish() {
    types::Frame f;
    f.width = 64;
    f.height = 48;
    f.pixel_format = frame::pfnc::RGB8;
    f.data.assign(64 * 48 * 3, 128);
    latest->publish(std::move(f));
  }
  // Cuts the device URL before "/onvif/", leaving scheme, host and port, so path must bring its
  // own leading slash. An empty path returns just that base.
  std::string url(std::string_view path) const {
    auto u = server->service().device_url;
    return u.substr(0, u.find("/onvif/")) + std::string(path);
  }
  // The slot and the flag are declared before the server so that they are destroyed after it. Both
  // are already initialized when the constructor body hands them to start.
  std::shared_ptr<LatestFrame> latest = std::make_shared<LatestFrame>();
  Flag stop = make_flag(false);
  std::optional<OnvifServer> server;
};
}  // namespace

TEST(VirtualOnvifHttp, CurlAndOurClient) {
  Device d;
  EXPECT_FALSE(d.server->discovery());  // loopback: no WS-Discovery
  // -w prints a newline and the status code after the body, so one string shows both and a test
  // can check its end. The ten seconds keep a hanging server from blocking the run.
  auto curl = [](std::vector<std::string> args) {
    std::vector<std::string> all = {"curl", "-s", "-o", "-", "-w", "\n%{http_code}"};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, std::chrono::seconds(10)).out;
  };
  // The path names no real service, yet the request is answered: below /onvif/ the operation and
  // its namespace decide, not the path.
  auto info = curl({"-H", "Content-Type: application/soap+xml", "--data-binary",
                    request("GetDeviceInformation", "http://www.onvif.org/ver10/device/wsdl"), d.url("/onvif/anything")});
  EXPECT_TRUE(info.ends_with("</s:Envelope>\n200")) << info;
  EXPECT_NE(info.find("<tds:Manufacturer>Rudivedava</tds:Manufacturer>"), std::string::npos);
  // With no header given, curl labels the body as form data, so this also shows that the content
  // type is not required to be SOAP.
  auto fault = curl({"--data-binary", request("GetProfile", "http://www.onvif.org/ver10/media/wsdl",
                                              "<ProfileToken>nope</ProfileToken>"),
                     d.url("/onvif/media_service")});
  EXPECT_TRUE(fault.ends_with("\n500")) << fault;
  EXPECT_NE(fault.find("ter:NoProfile"), std::string::npos);
  // Without data curl sends a GET, which the SOAP path refuses with a hint instead of a fault.
  EXPECT_EQ(curl({d.url("/onvif/device_service")}), "Use /onvif/device_service, /onvif/media_service or /snapshot.jpg\n404");
  // The snapshot path is compared with its query included, so ?x=1 makes it an unknown path.
  EXPECT_TRUE(curl({d.url("/snapshot.jpg?x=1")}).ends_with("\n404"));
  // No Content-Length: an empty body, the malformed-request fault.
  auto empty = run({"curl", "-s", "-w", "\n%{http_code}", "-X", "POST", d.url("/onvif/device_service")}).out;
  EXPECT_TRUE(empty.ends_with("\n500")) << empty;
  EXPECT_NE(empty.find("ter:WellFormed"), std::string::npos);

  // This must run before publish: with an empty slot the snapshot request waits for a first frame
  // and only then gives up with 503. The bound of 900 ms shows that it did wait.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(curl({d.url("/snapshot.jpg")}), "No test frame available\n503");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(900));
  d.publish();
  // The image goes to /dev/null because it is binary; what remains in the output is the line
  // written by -w.
  auto jpeg = run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{content_type} %{size_download}", d.url("/snapshot.jpg")});
  EXPECT_TRUE(jpeg.out.starts_with("200 image/jpeg ")) << jpeg.out;

  // Closes the loop with our own client: the token, the URI given to start and the width must
  // survive being written as SOAP and parsed again.
  auto streams = rudivedava::onvif::resolve(d.server->service().device_url, std::nullopt, std::nullopt, milliseconds(3000));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].token, "main");
  EXPECT_EQ(streams[0].uri, "rtsp://127.0.0.1:8554/live");
  EXPECT_EQ(streams[0].width, 64u);
}

// Runs the camera in one network namespace and the client in the other, so multicast crosses a
// real link and no other device on the host's network can add to the result.
TEST(VirtualOnvifDiscovery, HelloAndProbeInANamespace) {
  rdv_fixtures::NetnsPair ns("vonvif");
  if (!ns.ok()) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";
  // Multicast needs a route to pick an interface, and a new namespace has none. The names rdvb and
  // rdva plus the process id have to match the links NetnsPair created, or ip fails here.
  ASSERT_EQ(run({"ip", "-n", ns.name(false), "route", "add", "224.0.0.0/4", "dev", fmt::format("rdvb{}", ::getpid() % 100000)}).status, 0);
  ASSERT_EQ(run({"ip", "-n", ns.name(true), "route", "add", "224.0.0.0/4", "dev", fmt::format("rdva{}", ::getpid() % 100000)}).status, 0);
  std::unique_ptr<Device> d;
  // A socket belongs to the network namespace of the thread that opens it, so the device has to be
  // started inside the camera side.
  ns.in(false, [&] { d = std::make_unique<Device>(ns.camera()); });
  EXPECT_TRUE(d->server->discovery());
  std::vector<rudivedava::onvif::OnvifDevice> found;
  ns.in(true, [&] { found = rudivedava::onvif::discover(milliseconds(1500)); });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].uuid.find(d->server->service().uuid) != std::string::npos, true) << found[0].uuid;
  EXPECT_EQ(found[0].endpoint, d->server->service().device_url);
  // Torn down on the side where it was started, so that anything opened while stopping belongs to
  // the same namespace.
  ns.in(false, [&] { d.reset(); });
}

// Fills the sixteen places with idle connections and checks that the next one is turned away with
// a complete response, although it sends no request.
TEST(VirtualOnvifHttp, SeventeenthConnectionGets503) {
  Device d;
  // The base URL ends in the port, so the digits after its last colon are the number to connect
  // to.
  const auto port = static_cast<std::uint16_t>(std::stoi(d.url("").substr(d.url("").rfind(':') + 1)));
  // connect succeeds once the kernel has finished the handshake, so a refusal by the server only
  // shows up when the socket is read.
  auto connect = [&] {
    sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa = transport::gige::Endpoint{Ipv4{0x7F000001}, port}.sockaddr();
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    return fd;
  };
  // The descriptors own their sockets; letting one go would free a place and let the extra client
  // in.
  std::vector<sys::Fd> held;
  for (int i = 0; i < 16; ++i) held.push_back(connect());
  // The listener takes connections in the order they were made, so the
  // sixteen are counted before the seventeenth is looked at.
  sys::Fd extra = connect();
  // Two seconds at most for a read, so a server that keeps the connection open fails the test
  // instead of hanging it.
  timeval tv{2, 0};
  ::setsockopt(extra.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char buf[512];
  // Ends at 0 when the server closes, or at -1 on the timeout. The response may arrive in pieces,
  // so they are joined before the check.
  for (ssize_t n; (n = ::recv(extra.get(), buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_TRUE(got.starts_with("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 28\r\n")) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\nToo many test camera clients")) << got;
}
