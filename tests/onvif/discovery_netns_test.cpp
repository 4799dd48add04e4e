// WS-Discovery over multicast between two network namespaces made for the
// test: a responder joins the group on one side, discovery runs on the other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "fixtures/run.hpp"
#include "onvif/onvif.hpp"

using namespace rudivedava;
using rdv_fixtures::run;

namespace {

bool enter(const std::string& ns) {
  int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

std::string match(const std::string& relates, const std::string& uuid, const std::string& xaddr) {
  return fmt::format(
      R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
      R"(xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery">)"
      R"(<s:Header><a:RelatesTo>{}</a:RelatesTo></s:Header><s:Body><d:ProbeMatches><d:ProbeMatch>)"
      R"(<a:EndpointReference><a:Address>{}</a:Address></a:EndpointReference>)"
      R"(<d:Scopes>onvif://www.onvif.org/name/NsCam onvif://www.onvif.org/hardware/N1</d:Scopes>)"
      R"(<d:XAddrs>{}</d:XAddrs></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>)",
      relates, uuid, xaddr);
}

}  // namespace

TEST(OnvifDiscoveryNetns, FindsAResponderOverMulticast) {
  const auto pid = ::getpid();
  const std::string a = fmt::format("rdv-wsd-{}-a", pid), b = fmt::format("rdv-wsd-{}-b", pid);
  const std::string va = fmt::format("rdwa{}", pid % 100000), vb = fmt::format("rdwb{}", pid % 100000);
  bool ok = ::geteuid() == 0;
  for (const auto& cmd : std::vector<std::vector<std::string>>{
           {"ip", "netns", "add", a},
           {"ip", "netns", "add", b},
           {"ip", "link", "add", va, "netns", a, "type", "veth", "peer", "name", vb, "netns", b},
           {"ip", "-n", a, "addr", "add", "10.78.1.1/24", "dev", va},
           {"ip", "-n", b, "addr", "add", "10.78.1.2/24", "dev", vb},
           {"ip", "-n", a, "link", "set", va, "up"},
           {"ip", "-n", b, "link", "set", vb, "up"}}) {
    if (!ok) break;
    ok = run(cmd).status == 0;
  }
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      run({"ip", "netns", "del", a});
      run({"ip", "netns", "del", b});
    }
  } cleanup{a, b};
  if (!ok) GTEST_SKIP() << "needs root and `ip netns` to build private network namespaces";

  std::atomic<bool> ready{false}, stop{false};
  std::string probe_seen;
  std::thread responder([&] {
    if (!enter(b)) return;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(3702);
    ::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ip_mreq m{};
    inet_pton(AF_INET, "239.255.255.250", &m.imr_multiaddr);
    inet_pton(AF_INET, "10.78.1.2", &m.imr_interface);
    ::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    ready = true;
    char buf[65536];
    for (int i = 0; i < 100 && !stop; ++i) {
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      probe_seen.assign(buf, static_cast<std::size_t>(n));
      std::smatch id;
      if (!std::regex_search(probe_seen, id, std::regex("MessageID>([^<]+)<"))) continue;
      // A foreign answer first, then two answers from one device, then ours.
      for (const auto& reply : {match("uuid:someone-else", "urn:uuid:x", "http://10.78.1.2/other"),
                                match(id[1], "urn:uuid:cam-1", "http://10.78.1.2:8080/onvif/device_service"),
                                match(id[1], "urn:uuid:cam-1", "http://10.78.1.2:8080/onvif/device_service")}) {
        ::sendto(s, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
    ::close(s);
  });
  for (int i = 0; i < 100 && !ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::vector<onvif::OnvifDevice> found;
  std::vector<types::CameraInfo> infos;
  std::thread seeker([&] {
    if (!enter(a)) return;
    found = onvif::discover(std::chrono::milliseconds(600));
    infos = onvif::camera_infos(std::chrono::milliseconds(600));
  });
  seeker.join();
  stop = true;
  responder.join();

  EXPECT_NE(probe_seen.find("dn:NetworkVideoTransmitter"), std::string::npos);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].endpoint, "http://10.78.1.2:8080/onvif/device_service");
  EXPECT_EQ(found[0].uuid, "urn:uuid:cam-1");
  EXPECT_EQ(found[0].source, "10.78.1.2:3702");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].id, "onvif:http://10.78.1.2:8080/onvif/device_service");
  EXPECT_EQ(infos[0].vendor, "NsCam");
  EXPECT_EQ(infos[0].model, "N1");
  EXPECT_EQ(infos[0].address, "10.78.1.2");
  EXPECT_TRUE(onvif::is_onvif_scheme("urn:uuid:cam-1", infos[0]));
}
