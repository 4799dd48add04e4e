// USB3 Vision streaming: transfer plans, image assembly and the manifest.
#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fake_usb.hpp"
#include "transport/usb/usb.hpp"

using namespace rudivedava;
using rdv_fixtures::error_of;
using namespace rdv_usb;
using rudivedava::transport::usb::UsbBackend;
using std::chrono::milliseconds;

namespace {

// The test and the backend share one camera, so a test can edit registers, queue transfers or
// change how cancellation behaves while the backend is running.
struct Streaming : ::testing::Test {
  std::shared_ptr<Camera> cam = std::make_shared<Camera>();
  std::unique_ptr<UsbBackend> b;
  // The required payload is written after bootstrap() so that it is the value that stays. The
  // backend reads this register again at each start, so a test may also change it between a stop
  // and the next start.
  void open(std::uint64_t payload = 4096) {
    cam->bootstrap();
    cam->set_u64(kSirm + wire::sirm::kRequiredPayload, payload);
    b = UsbBackend::create(claimed(cam), milliseconds(20));
  }
  // Byte i is i + seed modulo 256, so buffers with different seeds differ at every position and a
  // mixed-up image cannot compare equal.
  std::vector<std::uint8_t> pixels(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i + seed);
    return d;
  }
};

}  // namespace

TEST(UsbPlan, TransfersForPayloadsAndAlignments) {
  struct Case {
    std::uint64_t payload, alignment, size, count, final_size, in_flight;
  };
  // The payload is cut into transfers of at most 1 MiB, and the rest is rounded up to the
  // alignment: 1048577 gives one full transfer plus 1 byte, which becomes 1024. 4000 has no full
  // transfer, only a final one of 4096. The expected in_flight is two frames' worth with leader
  // and trailer counted: 2 * (1 + 1 + 2) = 8 for the second case, 2 * (3 + 0 + 2) = 10 for the
  // last.
  for (const Case& c : {Case{1048576, 1024, 1048576, 1, 0, 6}, Case{1048577, 1024, 1048576, 1, 1024, 8},
                        Case{4000, 512, 4096, 0, 4096, 6}, Case{3 * 1048576, 512, 1048576, 3, 0, 10}}) {
    auto p = rudivedava::transport::usb::stream_plan(c.payload, 512, 512, c.alignment);
    EXPECT_EQ(p.transfer_size, c.size) << c.payload;
    EXPECT_EQ(p.transfer_count, c.count) << c.payload;
    EXPECT_EQ(p.final_size, c.final_size) << c.payload;
    EXPECT_EQ(p.in_flight, c.in_flight) << c.payload;
  }
  EXPECT_EQ(error_of([] { rudivedava::transport::usb::align_up(10, 3); }), "invalid USB transfer alignment");
  // The last multiple of 16 below 2^64 is 2^64 - 16, so rounding the largest value up would wrap
  // to 0.
  EXPECT_EQ(error_of([] { rudivedava::transport::usb::align_up(~std::uint64_t{0}, 16); }), "USB transfer size overflow");
}

TEST_F(Streaming, StartConfiguresTheStreamRegisters) {
  open();
  b->start(0);
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kControl), 1u);
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kMaxLeader),
            512u);  // leader size 0 still reserves 52, aligned to the endpoint
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kMaxTrailer), 512u);
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kTransferSize), 4096u);
  // 4096 is already a multiple of 512, so the whole payload goes out as one full transfer and no
  // final one is needed.
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kTransferCount), 1u);
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kFinalTransfer1), 0u);
  EXPECT_EQ(cam->resets, 1);
  EXPECT_EQ(error_of([&] { b->start(0); }), "USB acquisition already started");
  b->stop();
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kControl), 0u);
  EXPECT_EQ(error_of([&] { (void)types::take(b->next_frame(milliseconds(5))); }), "USB acquisition has not started");

  // With a payload size of zero the start has to fail before the camera is switched on, so the
  // control register must still read 0 afterwards.
  cam->set_u64(kSirm + wire::sirm::kRequiredPayload, 0);
  EXPECT_EQ(error_of([&] { b->start(0); }), "USB stream required payload is outside 1..256 MiB");
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kControl), 0u);
  EXPECT_FALSE(b->streaming());
}

TEST_F(Streaming, BuffersLiveUntilTheirTransfersComeBack) {
  // Cancelled transfers still bring data into their buffers: neither a stop
  // nor a start that fails part-way may free a buffer before that.
  open();
  // These 600 bytes are written into the buffers when cancelled transfers are collected, so a
  // buffer freed too early would be written after its release.
  cam->arrived_before_cancel = pixels(600, 7);
  b->start(0);
  b->stop();
  EXPECT_FALSE(b->streaming());

  // The count still includes the first start's submissions. Reset to zero, it lets exactly three
  // through, so the start fails with transfers already queued that must be collected again.
  cam->submitted = 0;
  cam->submit_limit = 3;
  EXPECT_EQ(error_of([&] { b->start(0); }), "Insufficient memory");
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kControl), 0u);
  EXPECT_FALSE(b->streaming());

  cam->submit_limit = ~std::size_t{0};
  // The failed start must leave nothing behind that keeps the next one from delivering a frame.
  b->start(0);
  auto p = pixels(4096, 4);
  cam->transfers = {leader(1, 64, 64), p, trailer(1, 4096)};
  EXPECT_EQ(types::take(b->next_frame(milliseconds(50))).data, p);

  // Transfers that outlast the cancellation keep their buffers; they come
  // back when the backend is dropped.
  cam->cancels_stuck = true;
  EXPECT_EQ(error_of([&] { b->stop(); }), "USB transfer cancellation timed out");
  EXPECT_FALSE(b->streaming());
  // Released before the backend is dropped, so that its destructor can still collect the transfers
  // the stop left out.
  cam->cancels_stuck = false;
  b.reset();
}

TEST_F(Streaming, TransfersThatNeverComeBackKeepTheirBuffersAfterTheBackendIsGone) {
  // A device whose cancelled transfers are still out when the camera is
  // dropped: the library may complete them later, so their endpoint and
  // buffers must still be there to be written into.
  open();
  b->start(0);
  cam->cancels_stuck = true;
  b.reset();
  // FakeStream's destructor clears cam->stream and sets this flag, so both checks show that the
  // endpoint outlived the backend. They are assertions because the pointer is used below.
  ASSERT_FALSE(cam->stream_destroyed);
  ASSERT_NE(cam->stream, nullptr);
  cam->cancels_stuck = false;
  cam->arrived_before_cancel = pixels(600, 7);
  std::size_t returned = 0;
  // The deadline has already been reached, so wait() hands over what is ready and the loop ends at
  // the first empty result.
  while (auto c = cam->stream->wait(Clock::now())) {
    EXPECT_EQ(c->error, TransferKind::cancelled);
    ++returned;
  }
  // Without this the test would also pass if no transfer had been left out at all.
  EXPECT_GT(returned, 0u);
}

TEST_F(Streaming, ImagesFromLeaderPayloadAndTrailer) {
  open();
  b->start(0);
  auto p1 = pixels(4096, 1);
  cam->transfers = {pixels(100, 9), leader(1, 64, 64), p1, trailer(1, 4096)};  // stray data first
  auto f = types::take(b->next_frame(milliseconds(50)));
  EXPECT_EQ(f.frame_id, 1u);
  EXPECT_EQ(f.width, 64u);
  EXPECT_EQ(f.timestamp_ns, 777u);
  EXPECT_EQ(f.data, p1);

  // A new leader before the trailer: reported once, then the new image.
  auto p3 = pixels(4096, 3);
  // Leader 3 ends image 2 and also opens image 3. It has to be kept across the error, since the
  // second call finds only p3 and the trailer left in the queue.
  cam->transfers = {leader(2, 64, 64), p1, leader(3, 64, 64), p3, trailer(3, 4096)};
  EXPECT_EQ(error_of([&] { (void)types::take(b->next_frame(milliseconds(50))); }), "USB stream image ended without a trailer");
  EXPECT_EQ(types::take(b->next_frame(milliseconds(50))).data, p3);

  struct Case {
    std::vector<std::vector<std::uint8_t>> transfers;
    const char* error;
  };
  // Each case breaks one rule: 1000 bytes where 4096 are due, block 5 closed by trailer 6, a
  // nonzero trailer status, an unsupported payload type, a width of zero. The stream is not
  // restarted in between, so an error must leave it ready for the next leader.
  for (const Case& c : {Case{{leader(4, 64, 64), pixels(1000, 0)}, "short USB image payload transfer"},
                        Case{{leader(5, 64, 64), p1, trailer(6, 4096)}, "USB stream frame ID mismatch"},
                        Case{{leader(7, 64, 64), p1, trailer(7, 4096, 1)}, "USB stream trailer reports an incomplete frame"},
                        Case{{leader(8, 64, 64, 0x01080001, 0x4001)},
                             "USB stream payload type is unsupported (only unchunked images are supported)"},
                        Case{{leader(9, 0, 64)}, "camera returned zero image dimensions"}}) {
    // Assigning replaces the queue, so nothing unread from one case reaches the next.
    cam->transfers.assign(c.transfers.begin(), c.transfers.end());
    EXPECT_EQ(error_of([&] { (void)types::take(b->next_frame(milliseconds(50))); }), c.error);
  }
  cam->transfers.clear();
  auto late = b->next_frame(milliseconds(5));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, types::FrameMissKind::timed_out);
  EXPECT_EQ(late.error().error.text(), "USB frame capture timed out");
}

TEST_F(Streaming, TrailerInTheLastPayloadTransfer) {
  // 4000 bytes are requested as one transfer of 4096, which leaves 96 bytes where the trailer can
  // arrive behind the pixels. The frame's data must stop at 4000.
  open(4000);
  b->start(0);
  auto p = pixels(4000, 5);
  auto last = p;
  auto t = trailer(1, 4000);
  last.insert(last.end(), t.begin(), t.end());
  cam->transfers = {leader(1, 40, 100), last};
  EXPECT_EQ(types::take(b->next_frame(milliseconds(50))).data, p);
}

TEST_F(Streaming, StalledEndpointIsRecoveredInPlace) {
  open();
  b->start(0);
  cam->transfer_errors = {TransferKind::stalled};
  EXPECT_EQ(error_of([&] { (void)types::take(b->next_frame(milliseconds(50))); }), "USB stream transfer failed: Pipe error");
  // One reset comes from start() and one from the recovery. The control register reads 1 again, so
  // the next frame arrives without another start().
  EXPECT_EQ(cam->resets, 2);
  EXPECT_EQ(cam->u32(kSirm + wire::sirm::kControl), 1u);
  auto p = pixels(4096, 2);
  cam->transfers = {leader(1, 64, 64), p, trailer(1, 4096)};
  EXPECT_EQ(types::take(b->next_frame(milliseconds(50))).data, p);

  // A recovery that fails replaces the stall's error.
  cam->script = [this](const Command& c) {
    // Only writes to the stream control register are refused. Other commands get their normal
    // answer, so the failure comes from the recovery's own register access.
    bool si_control = c.request == 0x0802 && c.address() == kSirm + wire::sirm::kControl;
    return std::vector<std::vector<std::uint8_t>>{cam->answer(c, si_control ? 0x8006 : 0)};
  };
  cam->transfer_errors = {TransferKind::stalled};
  // Caught by hand because the category is checked as well as the text.
  try {
    (void)types::take(b->next_frame(milliseconds(50)));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(),
              "cannot recover the stalled USB stream endpoint: camera rejected USB3 Vision command with status 0x8006");
    EXPECT_EQ(e.category(), Category::operation_failed);
  }
}

TEST_F(Streaming, DeviceXmlFromTheNewestGoodManifestEntry) {
  open();
  const std::string xml =
      "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"M\" VendorName=\"V\" SchemaMajorVersion=\"1\" "
      "SchemaMinorVersion=\"1\"><Integer Name=\"Width\"><Value>5</Value></Integer><Port Name=\"Device\"/>"
      "</RegisterDescription>";
  cam->set_u64(wire::abrm::kManifestTable, 0x40000);
  cam->set_u64(0x40000, 3);
  auto entry = [&](int k, std::uint32_t version, std::uint32_t type, std::uint64_t address, std::uint64_t size) {
    // The table starts with a 64-bit count, followed by entries of 64 bytes, so entry 1 lies at
    // 0x40048.
    std::uint64_t at = 0x40008 + 64 * static_cast<std::uint64_t>(k);
    cam->set_u32(at, version);
    cam->set_u32(at + 4, type);
    cam->set_u64(at + 8, address);
    cam->set_u64(at + 16, size);
  };
  entry(0, 1, 0, 0x50000, xml.size());         // raw XML, older
  entry(1, 3, 0x0400, 0x60000, 64);            // newest: a broken archive
  entry(2, 9, 0x0001, 0x70000, 64);            // not a device description
  cam->set_bytes(0x50000, std::vector<std::uint8_t>(xml.begin(), xml.end()));
  std::vector<std::uint8_t> junk = {'P', 'K', 3, 4};
  // Padded to the 64 bytes its entry declares: the archive signature is there, but nothing usable
  // follows it.
  junk.resize(64, 0);
  cam->set_bytes(0x60000, junk);
  EXPECT_EQ(b->xml(), xml);

  cam->set_u64(0x40000, 65);
  EXPECT_EQ(error_of([&] { b->xml(); }), "invalid USB3 Vision manifest entry count");
  // With a single entry there is no older one to fall back to, so its own error comes out, behind
  // the loader's prefix.
  cam->set_u64(0x40000, 1);
  entry(0, 1, 0, 0x50000, 0);
  EXPECT_EQ(error_of([&] { b->xml(); }),
            "cannot load USB3 Vision GenICam XML: GenICam manifest XML size is outside 1..32 MiB");
}
