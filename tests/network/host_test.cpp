// The adapter inventory of the real host and of a network namespace the
// test builds, and the scan against an in-test GigE Vision device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "transport/gige/fake_camera.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/run.hpp"
#include "network_scan/scan.hpp"

using namespace rudivedava;
using namespace rudivedava::network;
using rdv_fixtures::run;
using std::chrono::milliseconds;

TEST(NetworkInventory, HostListsLoopbackWithItsFacts) {
  auto adapters = interfaces_with(link_metadata());
  // The adapter is found by its address rather than its name, and ASSERT_NE stops the test before
  // the end iterator could be dereferenced.
  auto lo = std::find_if(adapters.begin(), adapters.end(), [](const auto& a) { return a.address == "127.0.0.1"; });
  ASSERT_NE(lo, adapters.end());
  EXPECT_EQ(lo->kind, InterfaceKind::loopback);
  EXPECT_EQ(lo->netmask, "255.0.0.0");
  EXPECT_TRUE(lo->up);
  EXPECT_TRUE(lo->mtu.has_value());
}

TEST(NetworkInventory, NamespaceWithVethAndDummyLinks) {
  const auto pid = ::getpid();
  const std::string ns = fmt::format("rdv-net-{}", pid);
  // Linux allows 15 characters in an interface name, so the pid is cut to five digits: pid 4194303
  // gives rdvv94303, nine characters.
  const std::string veth = fmt::format("rdvv{}", pid % 100000), peer = fmt::format("rdvp{}", pid % 100000);
  bool ok = ::geteuid() == 0;
  // The steps build on each other: the links need the namespace, and the address needs its link.
  // Without root ok starts false and none of them run; otherwise the first failing command ends
  // the setup.
  for (const auto& cmd : std::vector<std::vector<std::string>>{
           {"ip", "netns", "add", ns},
           {"ip", "-n", ns, "link", "add", veth, "mtu", "9000", "type", "veth", "peer", "name", peer},
           {"ip", "-n", ns, "addr", "add", "10.88.2.1/16", "dev", veth},
           {"ip", "-n", ns, "link", "set", veth, "up"},
           {"ip", "-n", ns, "link", "set", peer, "up"}}) {
    if (!ok) break;
    ok = run(cmd).status == 0;
  }
  // Declared before the skip and the assertions, so leaving the test by either still deletes the
  // namespace, even one set up only in part. The links inside go with it, and the status of the
  // deletion is ignored.
  struct Cleanup {
    std::string ns;
    ~Cleanup() { run({"ip", "netns", "del", ns}); }
  } cleanup{ns};
  if (!ok) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";
  // Dummy links need a kernel module that containers often lack.
  const bool dummy_made = run({"ip", "-n", ns, "link", "add", "dum0", "type", "dummy"}).status == 0 &&
                          run({"ip", "-n", ns, "addr", "add", "10.88.1.1/24", "dev", "dum0"}).status == 0 &&
                          run({"ip", "-n", ns, "link", "set", "dum0", "up"}).status == 0;

  // Adapters belong to a network namespace, so the inventory runs as a separate process inside ns
  // and its JSON is read back, instead of calling interfaces_with in this process.
  auto out = run({"ip", "netns", "exec", ns, RDV_INVENTORY});
  ASSERT_EQ(out.status, 0) << out.err;
  auto scan = NetworkScan::from_slice(out.out);
  std::map<std::string, NetworkInterface> by_name;
  for (const auto& i : scan.interfaces) by_name[i.name] = i;
  // lo is down and unaddressed; the peer has no IPv4 address.
  ASSERT_EQ(by_name.size(), dummy_made ? 2u : 1u) << out.out;
  if (dummy_made) {
    const auto& dummy = by_name.at("dum0");
    EXPECT_EQ(dummy.address, "10.88.1.1");
    EXPECT_EQ(dummy.netmask, "255.255.255.0");
    EXPECT_EQ(dummy.kind, InterfaceKind::other);
    EXPECT_TRUE(dummy.up);
  }

  const auto& v = by_name.at(veth);
  EXPECT_EQ(v.address, "10.88.2.1");
  EXPECT_TRUE(v.up);
  EXPECT_EQ(v.netmask, "255.255.0.0");
  EXPECT_EQ(v.kind, InterfaceKind::other);
  EXPECT_EQ(v.mtu, 9000u);
  EXPECT_EQ(v.speed_mbps, 10000u);
}

TEST(NetworkScanHost, FindsAnInTestGigeDeviceAndExplainsASilentOne) {
  rdv_test::FakeCamera answering(0);
  rdv_test::FakeCamera silent(1);
  // The silent device drops each request, so its probe can only end by running out of the 600 ms
  // given to the scan.
  silent.script([](const rdv_test::Request&) { return rdv_test::Reply{rdv_test::Reply::drop}; });
  auto info = [](const rdv_test::FakeCamera& cam, std::string id) {
    types::CameraInfo c;
    c.id = std::move(id);
    c.transport = types::Transport::of("gig_e");
    c.vendor = "Test";
    c.model = "Fake";
    c.address = cam.address_text();
    return c;
  };
  // A camera of another family is not probed over GigE Vision control, and
  // a connected one at a camera's address does not make that camera active.
  types::CameraInfo usb = info(answering, "usb:1");
  usb.transport = types::Transport::of("usb3");
  types::CameraInfo stream = info(silent, "rtsp://" + silent.address_text() + "/live");
  stream.transport = types::Transport::of("media");
  std::vector<types::CameraInfo> cameras = {info(answering, "gige:answering"), usb, info(silent, "gige:silent")};
  auto scan = network::scan(rdv_fixtures::families(), cameras, std::vector<types::CameraInfo>{cameras[0], stream},
                            milliseconds(600));
  // Two of the three cameras are GigE Vision, so two records come back, in input order. The usb
  // entry shares the answering device's address, so probing it by mistake would succeed and show
  // up as a third record.
  ASSERT_EQ(scan.cameras.size(), 2u);
  EXPECT_EQ(scan.cameras[1].camera.id, "gige:silent");

  const auto& a = scan.cameras[0];
  EXPECT_TRUE(a.active);
  EXPECT_TRUE(a.reachable) << a.summary;
  EXPECT_EQ(a.host_address, "127.0.0.1");
  EXPECT_EQ(a.interface, "lo");
  EXPECT_EQ(a.health, Health::unverified) << a.summary;  // a loopback link has no speed to check
  // Loopback is not a wired link with a known speed, so the budget falls back to 10,000,000 bytes
  // per second, undivided for one camera.
  EXPECT_EQ(budget_bytes_per_second(a, scan.interfaces, 1), 10'000'000u);

  const auto& s = scan.cameras[1];
  EXPECT_FALSE(s.active);
  EXPECT_FALSE(s.reachable);
  EXPECT_EQ(s.health, Health::unreachable);
  ASSERT_EQ(s.details.size(), 1u);
  EXPECT_NE(s.details[0].find("GVCP"), std::string::npos) << s.details[0];
}
