// USB3 Vision control, discovery, opening and streaming against fake bulk
// endpoints and a fake device list.
#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fake_usb.hpp"
#include "transport/usb/usb.hpp"

using namespace rudivedava;
using rdv_fixtures::error_of;
using namespace rdv_usb;
using std::chrono::milliseconds;

namespace {

// Wraps a single packet as the list of answers that Camera::script returns.
std::vector<std::vector<std::uint8_t>> one(std::vector<std::uint8_t> d) { return {std::move(d)}; }

// Drives ControlState directly, without a backend. The order of the members matters: endpoints is
// built from cam, and state keeps a plain pointer to endpoints, so it is declared last and
// destroyed first.
struct Control : ::testing::Test {
  std::shared_ptr<Camera> cam = std::make_shared<Camera>();
  FakeControl endpoints{cam};
  ControlState state;
  void SetUp() override {
    state.endpoints = &endpoints;
    state.timeout = milliseconds(400);
    // The register that most control tests read. A result of 0xCAFE shows that the right answer
    // was taken.
    cam->set_u32(0x100, 0xCAFE);
  }
};

}  // namespace

TEST(UvcpAck, ChecksInOrder) {
  // This packet passes every check. The failing cases change one thing about it, or use a packet
  // cut off before a later check could matter.
  auto good = ack_bytes(0, 0x0801, 5, {1, 2, 3, 4});
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint16_t id;
    const char* error;
  };
  auto bad_magic = good;
  bad_magic[0] = 0;
  auto truncated = good;
  // The header takes 12 bytes and announces 4 bytes of payload, so at 14 bytes only 2 of them are
  // left.
  truncated.resize(14);
  // The two short packets fail on length: the first stops inside the magic, the second has the
  // whole magic but not the whole header. A packet with the right ID and an error status reports
  // the status, even though its payload is empty.
  for (const Case& c : {Case{{0x55, 0x33}, 5, "truncated USB3 Vision packet"},
                        Case{bad_magic, 5, "invalid UVCP acknowledgement magic"},
                        Case{{0x55, 0x33, 0x56, 0x43, 0, 0}, 5, "truncated USB3 Vision packet"},
                        Case{good, 6, "unexpected UVCP request ID"},
                        Case{ack_bytes(0x8003, 0x0801, 5, {}), 5, "camera rejected USB3 Vision command with status 0x8003"},
                        Case{truncated, 5, "truncated UVCP acknowledgement payload"}}) {
    EXPECT_EQ(error_of([&] { ack(c.bytes, c.bytes.size(), c.id); }), c.error);
  }
  auto [id, body] = ack(good, good.size(), 5);
  // The first value returned is the acknowledgement's command code, not the request ID, which was
  // 5.
  EXPECT_EQ(id, 0x0801);
  EXPECT_EQ(body, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(UvcpStatus{0x8007}.debug(), "UvcpStatus(32775)");
}

TEST_F(Control, RequestIdsStartAtOneAndSkipZero) {
  EXPECT_EQ(state.read_u32(0x100), 0xCAFEu);
  // request_id holds the last ID used. The next one after 0xFFFF would wrap to 0, which is
  // skipped, so the second command goes out with ID 1 again.
  state.request_id = 0xFFFF;
  state.read_u32(0x100);
  EXPECT_EQ(cam->commands[0].id, 1);
  EXPECT_EQ(cam->commands[0].flags, 0x4000);
  EXPECT_EQ(cam->commands[1].id, 1);
}

TEST_F(Control, BusyResendsAndStaleAnswers) {
  // Busy four times: new ids, no resend flag, then the attempts text.
  cam->script = [this](const Command& c) { return one(cam->answer(c, 0x8007)); };
  EXPECT_EQ(error_of([&] { state.read_u32(0x100); }),
            "USB3 Vision command failed after 4 attempts: camera rejected USB3 Vision command with status 0x8007");
  ASSERT_EQ(cam->commands.size(), 4u);
  // The state is fresh, so the four attempts carry the IDs 1 to 4.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cam->commands[i].id, i + 1);
    EXPECT_EQ(cam->commands[i].flags, 0x4000);
  }

  // A lost answer: resent with the same id and flags 0xC000; refused with
  // 0xA001, it goes again as a new command.
  cam->commands.clear();
  int n = 0;
  // The return type is spelled out because the branches return braced lists, from which none can
  // be deduced. In the third answer the stale packet carries c.id - 1, the ID of the lost attempt,
  // and the data 9, 9, 9, 9, so accepting it would show up in the value read.
  cam->script = [this, &n](const Command& c) -> std::vector<std::vector<std::uint8_t>> {
    ++n;
    if (n == 1) return {};
    if (n == 2) return {cam->answer(c, 0xA001)};
    // A stale answer first, then the real one.
    return {ack_bytes(0, 0x0801, static_cast<std::uint16_t>(c.id - 1), {9, 9, 9, 9}), cam->answer(c)};
  };
  EXPECT_EQ(state.read_u32(0x100), 0xCAFEu);
  ASSERT_EQ(cam->commands.size(), 3u);
  EXPECT_EQ(cam->commands[1].id, cam->commands[0].id);
  EXPECT_EQ(cam->commands[1].flags, 0xC000);
  EXPECT_EQ(cam->commands[2].id, cam->commands[0].id + 1);
  EXPECT_EQ(cam->commands[2].flags, 0x4000);

  // Other statuses are final.
  cam->commands.clear();
  // 0x8003 is not a busy status, so one command is sent and the error comes without the text about
  // attempts.
  cam->script = [this](const Command& c) { return one(cam->answer(c, 0x8003)); };
  EXPECT_EQ(error_of([&] { state.read_u32(0x100); }), "camera rejected USB3 Vision command with status 0x8003");
  EXPECT_EQ(cam->commands.size(), 1u);

  // A disconnected device ends at the first failure.
  cam->commands.clear();
  // An answer of one byte makes the fake's receive fail instead of returning data: 2 stands for a
  // device that is gone, and 1, used below, for a stalled endpoint.
  cam->script = [](const Command&) { return std::vector<std::vector<std::uint8_t>>{{2}}; };
  EXPECT_EQ(error_of([&] { state.read_u32(0x100); }), "USB control read failed or timed out: No such device");
  EXPECT_EQ(cam->commands.size(), 1u);

  // A stall clears both halts and tries again.
  cam->commands.clear();
  n = 0;
  cam->script = [this, &n](const Command& c) {
    return ++n == 1 ? std::vector<std::vector<std::uint8_t>>{{1}} : one(cam->answer(c));
  };
  EXPECT_EQ(state.read_u32(0x100), 0xCAFEu);
  // One stall leads to one clear_halts() call, which covers both control endpoints.
  EXPECT_EQ(cam->halts_cleared, 1);
}

TEST_F(Control, PendingAcknowledgementsHaveALimit) {
  cam->script = [](const Command& c) {
    std::vector<std::vector<std::uint8_t>> out;
    // Each packet carries the current ID, so it counts as pending and not as stale. The wait it
    // asks for is a little-endian number in bytes 2 and 3, here 100 ms.
    for (int i = 0; i < 64; ++i) out.push_back(ack_bytes(0, 0x0805, c.id, {0, 0, 100, 0}));
    return out;
  };
  auto text = error_of([&] { state.read_u32(0x100); });
  // Only the end is compared, because the text about the attempts comes before it.
  EXPECT_TRUE(text.ends_with("too many pending or stale UVCP acknowledgements")) << text;
  // Running into the limit is handled like a lost answer: the same request is sent again with the
  // resend flag.
  EXPECT_EQ(cam->commands[1].flags, 0xC000);

  cam->commands.clear();
  cam->script = [this](const Command& c) {
    // A single pending packet only extends the wait, and the real answer behind it is accepted.
    return std::vector{ack_bytes(0, 0x0805, c.id, {0, 0, 5, 0}), cam->answer(c)};
  };
  EXPECT_EQ(state.read_u32(0x100), 0xCAFEu);
  // A wait of zero is rejected as an error in its own right and not taken as an answer that is due
  // at once.
  cam->script = [](const Command& c) { return one(ack_bytes(0, 0x0805, c.id, {0, 0, 0, 0})); };
  EXPECT_TRUE(error_of([&] { state.read_u32(0x100); }).ends_with("camera sent zero pending acknowledgement timeout"));
}

TEST_F(Control, ReadsAndWritesSplitAtTheCameraLimits) {
  std::vector<std::uint8_t> data(100000);
  // The pattern repeats every 256 bytes while a read chunk has 1012, so chunks that are swapped or
  // repeated do not match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
  cam->set_bytes(0x100000, data);
  state.max_ack = 1024;
  EXPECT_EQ(state.read_memory(0x100000, data.size()), data);
  // The acknowledgement limit of 1024 less the 12-byte header leaves 1012 bytes of data. The
  // requested length sits at offset 10 of the payload, behind the 8-byte address and 2 more bytes.
  EXPECT_EQ(le16(&cam->commands[0].payload[10]), 1012);
  // Division rounded up: 98 reads cover 99176 bytes, so a 99th fetches the remaining 824.
  EXPECT_EQ(cam->commands.size(), (100000 + 1011) / 1012);

  cam->commands.clear();
  EXPECT_TRUE(state.read_memory(0x100000, 0).empty());
  EXPECT_TRUE(cam->commands.empty());
  // One byte more than 256 MiB. This and the next two requests are refused before anything is
  // sent, which the empty command list confirms.
  EXPECT_EQ(error_of([&] { state.read_memory(0x100000, 0x10000001); }), "USB memory request exceeds size limit");
  // The first byte would be the last one of the address space, and the second would wrap around to
  // address 0.
  EXPECT_EQ(error_of([&] { state.read_memory(~std::uint64_t{0}, 2); }), "USB memory range overflow");
  EXPECT_EQ(error_of([&] { state.transact(0x0802, std::vector<std::uint8_t>(65540)); }),
            "UVCP command exceeds camera transfer limit");
  EXPECT_TRUE(cam->commands.empty());

  // A write also carries its 8-byte address, so 1024 - 12 - 8 = 1004 bytes fit and 3000 are split
  // into 1004, 1004 and 992.
  state.max_command = 1024;
  std::vector<std::uint8_t> w(3000, 0x5A);
  state.write_memory(0x200000, w);
  EXPECT_EQ(cam->commands.size(), 3u);  // 1004 bytes each
  EXPECT_EQ(cam->bytes(0x200000, 3000), w);
  // The acknowledgement claims that 1 byte was written where the command carried 1004. A
  // successful status alone is not enough, the count has to match too.
  cam->script = [](const Command& c) { return one(ack_bytes(0, 0x0803, c.id, {0, 0, 1, 0})); };
  EXPECT_EQ(error_of([&] { state.write_memory(0x200000, w); }), "camera returned invalid UVCP write acknowledgement");
}

namespace {

// An opened device that answers from plain fields. Tests that only read descriptors can leave cam
// empty, but endpoints() needs it.
struct FakeOpened final : OpenedDevice {
  std::vector<ConfigDesc> configs;
  std::map<std::uint8_t, std::string> strings;
  std::array<std::uint8_t, 3> indices{1, 2, 3};
  std::shared_ptr<Camera> cam;
  // While this is set, claiming fails with this kind of error and nothing is recorded.
  std::optional<UsbErrorKind> claim_failure;
  // Owned by the test, and null when claims are not of interest.
  std::vector<std::uint8_t>* claims = nullptr;
  std::vector<ConfigDesc> configurations() override { return configs; }
  std::optional<std::uint8_t> active_configuration() override { return 1; }
  std::array<std::uint8_t, 3> string_indices() override { return indices; }
  std::optional<std::vector<std::uint8_t>> raw_string(std::uint8_t index) override {
    auto it = strings.find(index);
    if (it == strings.end()) return std::nullopt;
    // Builds a USB string descriptor: total length, type 3, then two bytes per character, low byte
    // first. "GUID-1" gives a length of 14. The length is a single byte, so strings must stay
    // within 126 characters, and the zero high byte makes this right for ASCII only.
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * it->second.size()), 3};
    for (char ch : it->second) {
      d.push_back(static_cast<std::uint8_t>(ch));
      d.push_back(0);
    }
    return d;
  }
  void claim_interface(std::uint8_t n) override {
    if (claim_failure) throw usb_error(*claim_failure, "Resource busy");
    if (claims) claims->push_back(n);
  }
  void set_alternate(std::uint8_t, std::uint8_t) override {}
  // The numbers passed in are ignored, as the camera has just one set of fake endpoints.
  ClaimedInterfaces endpoints(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override {
    return claimed(cam);
  }
};

struct FakeListed final : ListedDevice {
  int* opens = nullptr;
  std::function<std::unique_ptr<FakeOpened>()> make;
  std::unique_ptr<OpenedDevice> open() override {
    // Counted before the failure below, so an attempt that is denied counts as an open as well.
    if (opens) ++*opens;
    // A device without make cannot be opened, which is how listing is shown to work without the
    // right to open a device.
    if (!make) throw usb_error(UsbErrorKind::permission_denied, "Access denied");
    return make();
  }
};

struct FakeList final : DeviceList {
  // Called for every listing, because the devices are handed over to the caller and have to be
  // built anew each time.
  std::function<std::vector<std::unique_ptr<ListedDevice>>()> devices;
  std::vector<std::unique_ptr<ListedDevice>> list() override { return devices(); }
};

// Describes a vision interface with bulk endpoints (attribute 2). Bit 0x80 of the address marks
// the direction towards the host, so interface 0 gets 0x81 for input and 0x01 for output. The
// tests use protocol 0 for control and protocol 2, without the output endpoint, for streaming.
InterfaceDesc vision_interface(std::uint8_t number, std::uint8_t protocol, bool out = true) {
  InterfaceDesc i;
  i.number = number;
  i.cls = 0xEF;
  i.subclass = 0x05;
  i.protocol = protocol;
  i.endpoints.push_back({static_cast<std::uint8_t>(0x81 + number), 2, 512});
  if (out) i.endpoints.push_back({static_cast<std::uint8_t>(0x01 + number), 2, 512});
  return i;
}

std::unique_ptr<FakeListed> camera_device(std::uint16_t pid, std::optional<std::string> serial, int* opens = nullptr) {
  auto d = std::make_unique<FakeListed>();
  d->bus_id = "3";
  d->device_address = 7;
  d->vendor_id = 0x1ab2;
  d->product_id = pid;
  d->manufacturer = "Acme";
  // The spaces show where a name is trimmed and where it is kept as the device gave it.
  d->product = " Cam ";
  d->serial = serial;
  d->interfaces = {{0, 0xEF, 0x05, 0x00}};
  d->opens = opens;
  return d;
}

}  // namespace

TEST(UsbDiscovery, ListsVisionDevicesSortedAndOpensOnlyWhenNeeded) {
  FakeList none;
  none.devices = [] { return std::vector<std::unique_ptr<ListedDevice>>{}; };
  EXPECT_TRUE(discover_from(none).empty());

  int opens = 0;
  FakeList list;
  list.devices = [&opens] {
    std::vector<std::unique_ptr<ListedDevice>> v;
    // Listed with the higher ID first, so the order checked below has to come from sorting.
    v.push_back(camera_device(0x0002, "S2", &opens));
    v.push_back(camera_device(0x0001, "S1", &opens));
    auto other = std::make_unique<FakeListed>();  // a keyboard: never opened
    other->opens = &opens;
    other->interfaces = {{0, 3, 1, 1}};
    v.push_back(std::move(other));
    // A composite device whose interfaces the host does not list, and
    // without a serial: found through its configuration, named by address.
    auto composite = camera_device(0x0003, std::nullopt, &opens);
    composite->interfaces.clear();
    // The class triple that USB uses for devices that group their interfaces by association. It
    // does not prove a camera, so the configuration has to be read.
    composite->cls = 0xEF;
    composite->subclass = 0x02;
    composite->protocol = 0x01;
    composite->make = [] {
      auto o = std::make_unique<FakeOpened>();
      o->configs = {ConfigDesc{1, {vision_interface(0, 0)}}};
      return o;
    };
    v.push_back(std::move(composite));
    return v;
  };
  auto found = discover_from(list);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].id, "usb:1ab2:0001:S1");
  EXPECT_EQ(found[1].id, "usb:1ab2:0002:S2");
  // The opened device has no strings either, so the ID falls back to bus 3 and address 7.
  EXPECT_EQ(found[2].id, "usb:1ab2:0003:3:7");
  EXPECT_EQ(found[0].address, "3:7");
  EXPECT_EQ(found[0].transport, types::Transport::of("usb3"));
  EXPECT_EQ(opens, 2);  // the composite twice (check, describe); the keyboard and the named ones never

  FakeList broken;
  // A lambda that only throws would be deduced as returning void, so the return type is given.
  broken.devices = []() -> std::vector<std::unique_ptr<ListedDevice>> { throw usb_error(UsbErrorKind::io, "No memory"); };
  EXPECT_EQ(error_of([&] { discover_from(broken); }), "cannot enumerate USB devices: No memory");
}

TEST(UsbDiscovery, IdentityFromTheDeviceInfoDescriptor) {
  auto d = camera_device(0x0009, std::nullopt);
  // Without a manufacturer from the host, the vendor has to come from the descriptor's string 11.
  d->manufacturer.reset();
  d->make = [] {
    auto o = std::make_unique<FakeOpened>();
    auto ifc = vision_interface(0, 0);
    ifc.extra.assign(20, 0);
    ifc.extra[0] = 20;
    // The header of the descriptor: a length of 20, then the type and subtype by which it is
    // recognized. The bytes set after it are string indices, and the others stay 0.
    ifc.extra[1] = 0x24;
    ifc.extra[2] = 0x01;
    ifc.extra[11] = 10;  // GUID
    ifc.extra[12] = 11;  // vendor
    ifc.extra[17] = 13;  // serial (absent: falls back to the device's index 3)
    o->configs = {ConfigDesc{1, {ifc}}};
    o->strings = {{10, "GUID-1"}, {11, " Vision Co "}, {3, "DEV-SERIAL"}};
    return o;
  };
  auto info = rudivedava::transport::usb::camera_info(*d);
  EXPECT_EQ(info.vendor, "Vision Co");
  // The product name given by the host is kept with its spaces, while the vendor read from a
  // string descriptor was trimmed.
  EXPECT_EQ(info.model, " Cam ");
  EXPECT_EQ(info.serial, "DEV-SERIAL");
  EXPECT_EQ(info.id, "usb:1ab2:0009:DEV-SERIAL");
}

TEST(UsbOpen, FindsEndpointsReadsLimitsAndExplainsFailures) {
  auto cam = std::make_shared<Camera>();
  cam->bootstrap();
  std::vector<std::uint8_t> claims;
  std::optional<UsbErrorKind> claim_failure;
  FakeList list;
  // The lambdas capture by reference, so changing claim_failure later affects the next open
  // without building a new list.
  list.devices = [&] {
    std::vector<std::unique_ptr<ListedDevice>> v;
    auto d = camera_device(0x0001, "S1");
    d->make = [&] {
      auto o = std::make_unique<FakeOpened>();
      // Control and streaming share interface 0.
      o->configs = {ConfigDesc{1, {vision_interface(0, 0), vision_interface(0, 2, false)}}};
      o->cam = cam;
      o->claims = &claims;
      o->claim_failure = claim_failure;
      return o;
    };
    v.push_back(std::move(d));
    return v;
  };
  types::CameraInfo info;
  info.id = "usb:1ab2:0001:S1";
  info.transport = types::Transport::of("usb3");
  auto b = rudivedava::transport::usb::open_from(list, info, milliseconds(5));
  auto& u = static_cast<rudivedava::transport::usb::UsbBackend&>(*b);
  // Both descriptors belong to interface 0, so it may be claimed only once.
  EXPECT_EQ(claims, std::vector<std::uint8_t>{0});
  EXPECT_EQ(u.sirm(), 0x30000u);
  EXPECT_EQ(u.control().max_ack, 1024u);
  // The 50 ms come from the response time that bootstrap() wrote. They replace the shorter 5 ms
  // passed to open_from.
  EXPECT_EQ(u.control().timeout, milliseconds(50));
  EXPECT_EQ(error_of([&] { b->optimize_network(1); }), "network tuning is only available for GigE Vision cameras");

  claim_failure = UsbErrorKind::busy;
  try {
    rudivedava::transport::usb::open_from(list, info, milliseconds(5));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(),
              "USB3 Vision camera Cam is in use by another application (for example a vendor viewer or SDK). Close it "
              "and connect again. (USB: Resource busy)");
    EXPECT_EQ(e.category(), Category::unavailable);
  }
  claim_failure.reset();
  // No listed device has this serial, so the camera counts as gone although another of the same
  // model is present.
  info.id = "usb:1ab2:0001:S9";
  EXPECT_EQ(error_of([&] { rudivedava::transport::usb::open_from(list, info, milliseconds(5)); }),
            "USB3 Vision camera disconnected or its USB address changed; discover again");
  // The transport still says usb3, so it is the ID's prefix that leads to the refusal.
  info.id = "gige:00112233aabb";
  EXPECT_EQ(error_of([&] { rudivedava::transport::usb::open_from(list, info, milliseconds(5)); }),
            "camera is not a USB3 Vision device");
}

TEST(UsbOpen, BootstrapLimits) {
  struct Case {
    std::uint32_t cmd, ack, response;
    const char* error;
  };
  // Values on both sides of each limit. The smallest command, 24 bytes, holds a header of 12, an
  // address of 8 and 4 bytes of data. The smallest acknowledgement, 16, holds a header and 4
  // bytes. The upper limits are 65536 above a command's 24 and an acknowledgement's 12, and the
  // response time ends at 60000 ms. A null error means that creation must succeed.
  for (const Case& c : {Case{24, 16, 60000, nullptr}, Case{65560, 65548, 0, nullptr},
                        Case{23, 1024, 0, "invalid USB3 Vision control transfer limits"},
                        Case{65561, 1024, 0, "invalid USB3 Vision control transfer limits"},
                        Case{1024, 15, 0, "invalid USB3 Vision control transfer limits"},
                        Case{1024, 65549, 0, "invalid USB3 Vision control transfer limits"},
                        Case{1024, 1024, 60001, "camera reports an invalid maximum response time"}}) {
    auto cam = std::make_shared<Camera>();
    cam->bootstrap(c.cmd, c.ack, c.response);
    auto text = error_of([&] { rudivedava::transport::usb::UsbBackend::create(claimed(cam), milliseconds(5)); });
    EXPECT_EQ(text, c.error ? c.error : "(no error)") << c.cmd << " " << c.ack << " " << c.response;
  }
  auto cam = std::make_shared<Camera>();
  cam->bootstrap();
  // This entry of the technology-specific map holds the address of the streaming registers, and
  // zero means that there are none.
  cam->set_u64(0x20000 + 0x20, 0);
  EXPECT_EQ(error_of([&] { rudivedava::transport::usb::UsbBackend::create(claimed(cam), milliseconds(5)); }),
            "camera has no USB3 Vision stream register map");
}

TEST(UsbDiscovery, HostListingReportsNoFailureWithoutCameras) {
  // This machine has no USB3 Vision camera attached.
  std::vector<types::CameraInfo> found;
  // Runs against the real USB stack of the host. An attached camera does not break the test, since
  // the loop only asks that whatever is found is reported as usb3.
  EXPECT_NO_THROW(found = rudivedava::transport::usb::discover());
  for (const auto& c : found) EXPECT_EQ(c.transport, types::Transport::of("usb3"));
}
