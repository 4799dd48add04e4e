// Document scanners through the helper and SANE's test backend, enabled
// for the test alone by SANE_CONFIG_DIR.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "camera/camera.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/scanner.hpp"

using namespace rudivedava;
using namespace rudivedava::scanner;
using rdv_fixtures::error_of;
using std::chrono::milliseconds;

namespace {

// The members set up a private SANE world before SetUp runs: the two directories come first
// because the environment values below are built from their paths. Members go in reverse order, so
// the variables end before the directories they name.
class SaneTest : public ::testing::Test {
 protected:
  // dll.conf names the backends SANE loads, here the test backend alone, and test.conf sets how
  // that backend behaves. Opening each file truncates it, so a second call replaces the settings
  // that SetUp wrote instead of adding to them.
  void configure(const std::string& test_conf) {
    std::ofstream(dir.path() / "dll.conf") << "test\n";
    std::ofstream(dir.path() / "test.conf") << test_conf;
  }
  void SetUp() override { configure("number_of_devices 2\n"); }

  rdv_fixtures::TempDir dir{"rdv-sane"};
  rdv_fixtures::TempDir session{"rdv-scan-session"};
  rdv_fixtures::ScopedEnv config{"SANE_CONFIG_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv helper{"RUDIVEDAVA_SCANNER_HELPER", RDV_SCANNER_HELPER};
  rdv_fixtures::ScopedEnv runtime{"RUDIVEDAVA_SESSION_DIR", session.path().string()};
};

// Joins the two halves of a scanner camera: the record parsed from the selector and the backend
// opened from that same record. The default page deadline of 30 s is longer than the 20 s the
// tests wait for a frame.
camera::Camera open_camera(const std::string& selector, milliseconds page_deadline = milliseconds(30000)) {
  auto record = info(selector);
  return camera::Camera::from_backend(record, scanner::open(record, page_deadline));
}

}  // namespace

// Everything after "scanner:sane:" is the device name, further colons included, so
// "scanner:sane:hpaio:/usb/Deskjet?serial=1" yields "hpaio:/usb/Deskjet?serial=1". The prefix is
// matched by case, and the name of 1025 bytes is one over the limit.
TEST(ScannerSelector, Syntax) {
  struct Case {
    std::string selector;
    std::string result;
  } cases[] = {
      {"scanner:sane:test:0", "test:0"},
      {"scanner:sane:hpaio:/usb/Deskjet?serial=1", "hpaio:/usb/Deskjet?serial=1"},
      {"scanner:sane:", "scanner selector must be scanner:sane:DEVICE, for example scanner:sane:test:0"},
      {"scanner:twain:x", "scanner selector must be scanner:sane:DEVICE, for example scanner:sane:test:0"},
      {"Scanner:sane:x", "scanner selector must be scanner:sane:DEVICE, for example scanner:sane:test:0"},
      {"scanner:sane:a\tb", "scanner device name must not contain control characters"},
      {"scanner:sane:" + std::string(1025, 'd'), "scanner device name is longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    std::string got;
    // The empty fallback marks success, so one column of the table can hold either the parsed
    // device or the refusal.
    std::string err = error_of([&] { got = parse_selector(c.selector).device; }, "");
    EXPECT_EQ(err.empty() ? got : err, c.result) << c.selector;
  }
  auto i = info("scanner:sane:test:0");
  EXPECT_EQ(i.transport, types::Transport::of("scanner"));
  EXPECT_EQ(i.id, "scanner:sane:test:0");
}

TEST_F(SaneTest, ListsTheTestDevices) {
  auto found = discover(milliseconds(20000));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, "scanner:sane:test:0");
  EXPECT_EQ(found[0].vendor, "Noname");
  EXPECT_EQ(found[0].model, "frontend-tester");
  EXPECT_EQ(found[1].id, "scanner:sane:test:1");
  auto report = doctor();
  EXPECT_EQ(report["backend"], "SANE drivers (installed separately)");
  EXPECT_EQ(report["supported"], true);
}

// The order matters: features are set before start, and each page needs its own request_frame
// before next_frame can deliver it. Without a request the wait ends in a timed_out miss, which is
// a returned value and not an exception.
TEST_F(SaneTest, StartNeverScansAndEachRequestedFrameIsOnePage) {
  auto cam = open_camera("scanner:sane:test:0");
  cam.set("ScanResolution", "25");
  cam.set("ScanMode", "Color");
  // The feature value has no spaces, while scan_page below knows the same source by the device's
  // own name, "Automatic Document Feeder".
  cam.set("ScanSource", "AutomaticDocumentFeeder");
  cam.start();
  // Nothing was asked for, so nothing comes.
  auto none = cam.backend().next_frame(milliseconds(300));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, types::FrameMissKind::timed_out);
  for (int page = 1; page <= 3; ++page) {
    cam.request_frame();
    auto f = types::take(cam.backend().next_frame(milliseconds(20000)));
    EXPECT_EQ(f.frame_id, static_cast<std::uint64_t>(page));
    EXPECT_EQ(f.pixel_format, 0x02180014u);  // RGB8
    EXPECT_GT(f.width, 0u);
    // Three bytes a pixel with no padding at the line ends; a backend that passed padded lines
    // through would fail here.
    EXPECT_EQ(f.data.size(), std::size_t{f.width} * f.height * 3);
  }
  EXPECT_EQ(cam.nodes().value(cam.backend(), "PixelFormat"), "RGB8");
  // The resolution is locked while acquiring, and unsupported values fail.
  cam.stop();
  // error_of gives "(no error)" when nothing is thrown, so these two accept a refusal with
  // whatever text.
  EXPECT_NE(error_of([&] { cam.set("ScanResolution", "5000"); }), "(no error)");
  EXPECT_NE(error_of([&] { cam.set("ScanMode", "Lineart"); }), "(no error)");
}

// Calls scan_page directly, without a camera, so mode and source are the device's own words. Each
// call has one value the device lacks and is otherwise valid, which ties each message to one
// check.
TEST_F(SaneTest, RefusesWhatTheDeviceDoesNotOffer) {
  EXPECT_EQ(error_of([] { scan_page("test:0", 50, "Lineart", "Flatbed", milliseconds(20000)); }),
            "the scanner offers no mode Lineart (it offers Gray, Color)");
  EXPECT_EQ(error_of([] { scan_page("test:0", 50, "Gray", "Glass", milliseconds(20000)); }),
            "the scanner offers no source Glass (it offers Flatbed, Automatic Document Feeder)");
  EXPECT_EQ(error_of([] { scan_page("test:0", 5000, "Gray", "Flatbed", milliseconds(20000)); }),
            "the scanner offers no resolution of 5000 dpi");
  // A Mono8 page from the flatbed.
  auto page = scan_page("test:0", 50, "Gray", "Flatbed", milliseconds(20000));
  EXPECT_EQ(page.pixel_format, 0x01080001u);
  EXPECT_EQ(page.data.size(), std::size_t{page.width} * page.height);
}

// The request itself succeeds; the failure comes out of next_frame as an exception, unlike the
// timed_out miss of a frame nobody asked for.
TEST_F(SaneTest, AnEmptyFeederFailsTheFrame) {
  // Must come before the camera is opened, so that the helper finds these settings when it reads
  // the configuration.
  configure("number_of_devices 1\nenable-test-options true\nread-status-code \"SANE_STATUS_NO_DOCS\"\n");
  auto cam = open_camera("scanner:sane:test:0");
  cam.set("ScanSource", "AutomaticDocumentFeeder");
  cam.start();
  cam.request_frame();
  EXPECT_EQ(error_of([&] { (void)cam.backend().next_frame(milliseconds(20000)); }),
            "scanning a page on test:0: the document feeder is empty");
}

TEST(ScannerHelper, AHungHelperIsKilledAtItsDeadline) {
  rdv_fixtures::TempDir dir{"rdv-hung"};
  auto script = dir.path() / "hung-helper";
  // The temporary stream closes at the semicolon, so the script is complete before it is run. With
  // exec the sleep takes over the shell's process, so killing the helper's pid ends the sleep too.
  std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
  ::chmod(script.c_str(), 0700);
  rdv_fixtures::ScopedEnv helper{"RUDIVEDAVA_SCANNER_HELPER", script.string()};
  auto started = std::chrono::steady_clock::now();
  try {
    discover(milliseconds(300));
    FAIL() << "a hung helper answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "timeout waiting for scanner helper");
    EXPECT_EQ(e.category(), Category::timeout);
  }
  // Far below the script's 30 s sleep, so passing shows the helper was not waited for to its end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  // Overrides the same variable while the first override is still in scope. With no helper at that
  // path, doctor reports supported as false without throwing, while discover throws.
  rdv_fixtures::ScopedEnv missing{"RUDIVEDAVA_SCANNER_HELPER", (dir.path() / "absent").string()};
  EXPECT_EQ(doctor()["supported"], false);
  EXPECT_EQ(error_of([] { discover(milliseconds(300)); }).find("document scanners need the scanner helper"), 0u);
}

// A set bit is black and the highest bit is the leftmost pixel. Line one, 101, becomes 0, 255, 0
// and line two, 010, becomes 255, 0, 255. The 0xFF is padding: with 3 pixels a line, the second
// byte of each line must be skipped.
TEST(ScannerLineart, BitsBecomeMono8) {
  const std::uint8_t bits[] = {0b10100000, 0xFF, 0b01000000, 0x00};  // two lines of 3 pixels, 2 bytes each
  EXPECT_EQ(lineart_to_mono8(bits, 3, 2, 2), (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
}
