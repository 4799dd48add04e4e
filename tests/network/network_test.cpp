// Network diagnostics without the network: the hint, units, the budget
// rule, link facts from a fake sysfs, the scan records and the report.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "fixtures/error_of.hpp"
#include "fixtures/temp_dir.hpp"
#include "network/network.hpp"

using namespace rudivedava;
using namespace rudivedava::network;
using rdv_fixtures::error_of;

namespace {

// The MTU is fixed at 1500, which the report test prints and the record test clears. A speed of
// nullopt stands for a link that reports none.
NetworkInterface adapter(std::string name, std::string address, std::string mask, InterfaceKind kind,
                         std::optional<std::uint64_t> speed, bool up = true) {
  NetworkInterface i;
  i.name = std::move(name);
  i.address = std::move(address);
  i.netmask = std::move(mask);
  i.kind = kind;
  i.speed_mbps = speed;
  i.up = up;
  i.mtu = 1500;
  return i;
}

// A null address describes a camera whose address is unknown. ScanWith uses it for a camera that
// cannot be probed and for a connected one that can be matched by id alone.
types::CameraInfo gige(std::string id, std::optional<std::string> address) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.transport = types::Transport::of("gig_e");
  c.vendor = "Acme";
  c.model = "GX1";
  c.address = std::move(address);
  return c;
}

// Fills the optional parts too, so that the JSON and report tests cover the tuning output. The
// summary and details are set by hand, not derived from the link.
NetworkCamera sample_camera() {
  NetworkCamera c;
  c.camera = gige("gige:0000000000aa", "192.168.5.20");
  c.active = true;
  c.interface = "eth0";
  c.host_address = "192.168.5.1";
  c.reachable = true;
  c.health = Health::ready;
  c.summary = "Reachable over eth0 at 1000 Mb/s";
  c.details = {"Adapter eth0"};
  types::NetworkTuning t;
  t.packet_size = 8192;
  t.throughput_limit_bps = 50'000'000;
  t.changes = {"GevSCPSPacketSize 1500 -> 8192"};
  c.tuning = t;
  return c;
}

}  // namespace

TEST(LocalNetworkHint, AnswersOnlyForUnreachableLocalPeers) {
  struct Case {
    int err;
    std::optional<std::string_view> peer;
    bool hint;
  } cases[] = {
      {EHOSTUNREACH, std::nullopt, true},     {EHOSTUNREACH, "10.1.2.3", true},
      {EHOSTUNREACH, "172.31.255.1", true},   {EHOSTUNREACH, "172.32.0.1", false},
      {EHOSTUNREACH, "192.168.0.9", true},    {EHOSTUNREACH, "169.254.1.1", true},
      {EHOSTUNREACH, "239.255.255.250", true}, {EHOSTUNREACH, "255.255.255.255", true},
      {EHOSTUNREACH, "8.8.8.8", false},       {EHOSTUNREACH, "fd00::1", true},
      {EHOSTUNREACH, "fe80::1", true},        {EHOSTUNREACH, "ff02::c", true},
      {EHOSTUNREACH, "2001:db8::1", false},   {ECONNREFUSED, "10.1.2.3", false},
      {EHOSTUNREACH, "not an address", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_network_hint(c.err, c.peer).has_value(), c.hint) << c.peer.value_or("(none)");
  }
}

TEST(UnitBytesPerSecond, Table) {
  // A capital B means bytes and a small b bits, so kbps is 1000 / 8 = 125 and kBps is 1000.
  // Prefixes are decimal. The empty unit takes the fallback factor passed as the second argument,
  // 7 here, while unknown units such as mbps give no factor at all.
  struct Case {
    const char* unit;
    std::optional<double> factor;
  } cases[] = {
      {"", 7},          {"Bps", 1},       {"B/s", 1},       {"bytes/s", 1},    {"bps", 0.125},
      {"b/s", 0.125},   {"kbps", 125},    {"Kbps", 125},    {"kb/s", 125},     {"kBps", 1000},
      {"KBps", 1000},   {"kB/s", 1000},   {"KB/s", 1000},   {"Mbps", 125e3},   {"Mb/s", 125e3},
      {"MBps", 1e6},    {"MB/s", 1e6},    {"Gbps", 125e6},  {"Gb/s", 125e6},   {"GBps", 1e9},
      {"GB/s", 1e9},    {"Hz", std::nullopt}, {"mbps", std::nullopt}, {"MiB/s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unit_bytes_per_second(c.unit, 7), c.factor) << c.unit;
}

TEST(BudgetBytesPerSecond, Rule) {
  // eth0 is the plain case. wlan0, veth1, eth1, eth2 and eth3 each break one condition for using
  // the link speed: the kind, a known speed, a contiguous netmask or the up state.
  const std::vector<NetworkInterface> adapters = {
      adapter("eth0", "192.168.5.1", "255.255.255.0", InterfaceKind::wired, 1000),
      adapter("wlan0", "10.0.0.5", "255.255.0.0", InterfaceKind::wireless, 866),
      adapter("veth1", "10.9.0.1", "255.255.255.0", InterfaceKind::other, 10000),
      adapter("eth1", "192.168.7.1", "255.255.255.0", InterfaceKind::wired, std::nullopt),
      adapter("eth2", "192.168.8.1", "255.0.255.0", InterfaceKind::wired, 1000),  // not contiguous
      adapter("eth3", "192.168.9.1", "255.255.255.0", InterfaceKind::wired, 1000, false),
      adapter("eth4", "192.168.10.1", "255.255.255.0", InterfaceKind::wired, UINT64_MAX),
  };
  // A wired adapter on the camera's subnet gives 80 percent of its speed: 1000 Mb/s is 125,000,000
  // bytes/s, of which 100,000,000 count, or 25,000,000 for each of four cameras. The wireless link
  // gives 5,000,000 despite its 866 Mb/s, doubtful links 10,000,000 and an unreachable camera 0.
  // The fallback is shared as well, so two cameras without an interface get 5,000,000 each.
  struct Case {
    const char* what;
    std::optional<std::string> interface, host, address;
    bool reachable;
    std::uint32_t n;
    std::uint64_t want;
  } cases[] = {
      {"unreachable", "eth0", "192.168.5.1", "192.168.5.20", false, 1, 0},
      {"gigabit on subnet", "eth0", "192.168.5.1", "192.168.5.20", true, 1, 100'000'000},
      {"shared by four", "eth0", "192.168.5.1", "192.168.5.20", true, 4, 25'000'000},
      {"n of zero counts as one", "eth0", "192.168.5.1", "192.168.5.20", true, 0, 100'000'000},
      {"off the subnet", "eth0", "192.168.5.1", "192.168.6.20", true, 1, 10'000'000},
      {"no interface", std::nullopt, std::nullopt, "192.168.5.20", true, 2, 5'000'000},
      {"unknown interface", "eth9", std::nullopt, "192.168.5.20", true, 1, 10'000'000},
      {"host address of another", "eth0", "192.168.5.99", "192.168.5.20", true, 1, 10'000'000},
      {"wireless", "wlan0", "10.0.0.5", "10.0.1.1", true, 1, 5'000'000},
      {"virtual link", "veth1", "10.9.0.1", "10.9.0.2", true, 1, 10'000'000},
      {"speed unknown", "eth1", "192.168.7.1", "192.168.7.2", true, 1, 10'000'000},
      {"netmask not contiguous", "eth2", "192.168.8.1", "192.168.8.2", true, 1, 10'000'000},
      {"adapter down", "eth3", "192.168.9.1", "192.168.9.2", true, 1, 10'000'000},
      {"not dotted", "eth0", "192.168.5.1", "cam.local", true, 1, 10'000'000},
      {"saturating speed", "eth4", "192.168.10.1", "192.168.10.2", true, 3, UINT64_MAX / 3},
  };
  // For eth4 the budget must stop at UINT64_MAX instead of wrapping, and only then be divided
  // among the three cameras.
  for (const auto& c : cases) {
    NetworkCamera cam;
    cam.camera = gige("gige:1", c.address);
    cam.interface = c.interface;
    cam.host_address = c.host;
    cam.reachable = c.reachable;
    EXPECT_EQ(budget_bytes_per_second(cam, adapters, c.n), c.want) << c.what;
  }
}

TEST(LinkFacts, KindSpeedAndMediaFromSysfs) {
  rdv_fixtures::TempDir dir;
  // Lays out one adapter directory in the manner of sysfs: small text files ending in a newline,
  // and subdirectories whose mere presence carries meaning. The directory is made even when both
  // lists are empty.
  auto make = [&](const std::string& name, std::map<std::string, std::string> files, std::vector<std::string> dirs) {
    auto d = dir.path() / name;
    std::filesystem::create_directories(d);
    for (const auto& [f, text] : files) std::ofstream(d / f) << text;
    for (const auto& sub : dirs) std::filesystem::create_directories(d / sub);
    return d;
  };
  // The kind follows from type and subdirectories together: type 1 with device is wired, with
  // wireless beside it wireless, and without device other. So veth0 keeps its speed of 10000 but
  // is not taken for a wired port. A speed of -1 gives no speed, and an unknown duplex leaves
  // media empty. An empty directory yields unknown rather than an error.
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> dirs;
    InterfaceKind kind;
    std::optional<std::uint64_t> speed;
    const char* media;
  } cases[] = {
      {"eth0", {{"type", "1\n"}, {"speed", "1000\n"}, {"duplex", "full\n"}}, {"device"}, InterfaceKind::wired, 1000, "full"},
      {"wlan0", {{"type", "1\n"}, {"speed", "-1\n"}}, {"device", "wireless"}, InterfaceKind::wireless, std::nullopt, ""},
      {"lo", {{"type", "772\n"}}, {}, InterfaceKind::loopback, std::nullopt, ""},
      {"veth0", {{"type", "1\n"}, {"speed", "10000\n"}, {"duplex", "unknown\n"}}, {}, InterfaceKind::other, 10000, ""},
      {"tun0", {{"type", "65534\n"}}, {}, InterfaceKind::other, std::nullopt, ""},
      {"gone", {}, {}, InterfaceKind::unknown, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto facts = link_facts(make(c.name, c.files, c.dirs));
    EXPECT_EQ(facts.port_kind, c.kind) << c.name;
    EXPECT_EQ(facts.speed_mbps, c.speed) << c.name;
    EXPECT_EQ(facts.media, c.media) << c.name;
  }
}

TEST(NetworkScanRecord, WritesInOrderAndReadsStrictly) {
  NetworkScan scan;
  scan.interfaces = {adapter("eth0", "192.168.5.1", "255.255.255.0", InterfaceKind::wired, 1000)};
  // Clearing the MTU shows that an absent value is written as null and its key kept.
  scan.interfaces[0].mtu.reset();
  scan.cameras = {sample_camera()};
  scan.warnings = {"w"};
  scan.scanned_at_ms = 1766800000000;
  std::string text;
  json::Writer w(text);
  scan.write(w);
  // Comparing raw text at the start, in the middle and at the end pins the order of the members,
  // which a comparison of parsed values would miss.
  EXPECT_TRUE(text.starts_with(
      R"({"interfaces":[{"name":"eth0","address":"192.168.5.1","netmask":"255.255.255.0","kind":"wired",)"
      R"("speed_mbps":1000,"up":true,"mtu":null}],"cameras":[{"camera":{)"))
      << text;
  EXPECT_NE(text.find(R"("active":true,"interface":"eth0","host_address":"192.168.5.1","reachable":true,)"
                      R"("health":"ready","summary":"Reachable over eth0 at 1000 Mb/s","details":["Adapter eth0"],)"
                      R"("tuning":{"packet_size":8192,)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(R"("warnings":["w"],"scanned_at_ms":1766800000000})")) << text;
  EXPECT_EQ(NetworkScan::from_slice(text), scan);
  EXPECT_EQ(NetworkScan::from_value(scan.to_value()), scan);

  auto value = scan.to_value();
  struct Case {
    const char* what;
    std::function<void(json::Value&)> spoil;
    const char* message_part;
  } cases[] = {
      {"unknown key", [](json::Value& v) { v["extra"] = 1; }, "unknown field `extra`"},
      {"missing member", [](json::Value& v) { v.erase("warnings"); }, "missing field `warnings`"},
      {"bad health", [](json::Value& v) { v["cameras"][0]["health"] = "fine"; }, "unknown variant `fine`"},
      {"bad kind", [](json::Value& v) { v["interfaces"][0]["kind"] = "ethernet"; }, "unknown variant `ethernet`"},
      {"negative time", [](json::Value& v) { v["scanned_at_ms"] = -1; }, "invalid"},
  };
  for (const auto& c : cases) {
    // The spoiling works on a fresh copy, so defects do not add up and the message belongs to this
    // case alone.
    json::Value v = value;
    c.spoil(v);
    std::string err = error_of([&] { NetworkScan::from_value(v); });
    EXPECT_NE(err.find(c.message_part), std::string::npos) << c.what << ": " << err;
  }
}

TEST(PrintReport, AdaptersCamerasAndTuning) {
  NetworkScan scan;
  scan.interfaces = {adapter("eth0", "192.168.5.1", "255.255.255.0", InterfaceKind::wired, 1000)};
  scan.cameras = {sample_camera()};
  std::ostringstream out;
  print_report(scan, out);
  EXPECT_EQ(out.str(),
            "Network adapters\n"
            "  eth0  wired  192.168.5.1/255.255.255.0  1000 Mb/s  MTU 1500  up\n"
            "GigE Vision cameras\n"
            "  Acme GX1 (192.168.5.20)  ready  connected\n"
            "    Reachable over eth0 at 1000 Mb/s\n"
            "    - Adapter eth0\n"
            "    tuning: packet size 8192 bytes, throughput limit 50000000 bytes/s\n"
            "    changed: GevSCPSPacketSize 1500 -> 8192\n");
  std::ostringstream empty;
  print_report(NetworkScan{}, empty);
  EXPECT_EQ(empty.str(), "Network adapters\n  none found\nGigE Vision cameras\n  none found\n");
  std::ostringstream broken;
  // A stream does not throw on a failed write by default, so print_report has to look at the
  // stream state and raise the error itself.
  broken.setstate(std::ios::badbit);
  EXPECT_NE(error_of([&] { print_report(scan, broken); }).find("writing the network report"), std::string::npos);
}

TEST(ScanWith, ProbesGigeCamerasAndJudgesTheirLinks) {
  std::vector<NetworkInterface> adapters = {
      adapter("eth0", "192.168.5.1", "255.255.255.0", InterfaceKind::wired, 1000),
      adapter("eth1", "192.168.6.1", "255.255.255.0", InterfaceKind::wired, 100),
      adapter("wlan0", "10.0.0.5", "255.255.0.0", InterfaceKind::wireless, 300),
  };
  // The cameras cover these outcomes in turn: a gigabit link, a 100 Mb/s link, wireless, a probe
  // that fails, no address to probe, and an answer through an address that no adapter has.
  std::vector<types::CameraInfo> cameras = {gige("gige:a", "192.168.5.20"),
                                            gige("gige:b", "192.168.6.20"), gige("gige:c", "10.0.3.3"),
                                            gige("gige:d", "192.168.5.66"), gige("gige:e", std::nullopt),
                                            gige("gige:f", "172.16.0.9")};
  // A camera counts as active when a connected one shares its address or its id: gige:b matches by
  // address under another id, gige:a by id without an address.
  std::vector<types::CameraInfo> connected = {gige("gige:other-id", "192.168.6.20"), gige("gige:a", std::nullopt)};
  auto probe = [](std::string_view address, std::chrono::milliseconds) -> std::string {
    if (address == "192.168.5.20") return "192.168.5.1";
    if (address == "192.168.6.20") return "192.168.6.1";
    if (address == "10.0.3.3") return "10.0.0.5";
    if (address == "172.16.0.9") return "172.16.0.1";
    throw Error("GVCP read timed out");
  };
  auto scan = scan_with(cameras, connected, std::chrono::milliseconds(1000), adapters, {"inventory note"}, probe);
  ASSERT_EQ(scan.cameras.size(), 6u);
  struct Want {
    const char* id;
    bool active, reachable;
    Health health;
    std::optional<std::string> interface;
  } want[] = {
      {"gige:a", true, true, Health::ready, "eth0"},
      {"gige:b", true, true, Health::limited, "eth1"},
      {"gige:c", false, true, Health::limited, "wlan0"},
      {"gige:d", false, false, Health::unreachable, std::nullopt},
      {"gige:e", false, false, Health::unreachable, std::nullopt},
      {"gige:f", false, true, Health::unverified, std::nullopt},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& c = scan.cameras[i];
    EXPECT_EQ(c.camera.id, want[i].id);
    EXPECT_EQ(c.active, want[i].active) << c.camera.id;
    EXPECT_EQ(c.reachable, want[i].reachable) << c.camera.id;
    EXPECT_EQ(c.health, want[i].health) << c.camera.id << ": " << c.summary;
    EXPECT_EQ(c.interface, want[i].interface) << c.camera.id;
    EXPECT_FALSE(c.summary.empty());
  }
  // The text of the probe's exception becomes the camera's detail; a camera without an address
  // gets a text of its own instead.
  EXPECT_EQ(scan.cameras[3].details, std::vector<std::string>{"GVCP read timed out"});
  EXPECT_EQ(scan.cameras[4].details, std::vector<std::string>{"no IPv4 address is known for this camera"});
  EXPECT_EQ(scan.warnings, std::vector<std::string>{"inventory note"});
  // The bound fits milliseconds since 1970; a count in seconds would be about a thousand times too
  // small.
  EXPECT_GT(scan.scanned_at_ms, 1'600'000'000'000u);
}

TEST(ScanWith, ProbesSideBySideWithinOneTimeout) {
  std::vector<types::CameraInfo> cameras;
  for (int i = 0; i < 20; ++i) cameras.push_back(gige(fmt::format("gige:{}", i), fmt::format("10.1.0.{}", i + 1)));
  // Run one after another at 150 ms, 20 probes would take 3000 ms, twice the limit below. The
  // sleep is cut to the time the scan still allows, and the throw stands for a camera that does
  // not answer, which still gets its record.
  auto probe = [](std::string_view, std::chrono::milliseconds left) -> std::string {
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(150)));
    throw Error("no answer");
  };
  auto started = std::chrono::steady_clock::now();
  auto scan = scan_with(cameras, {}, std::chrono::milliseconds(400), {}, {}, probe);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ(scan.cameras.size(), 20u);
}
