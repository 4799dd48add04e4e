// A backend's helper from first frame to give-up, against the fake helper
// executable: greeting, replies, crashes, hangs, oversized lines, idleness.

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accel/accelerator.hpp"
#include "jpeg/jpeg.hpp"
#include "support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;
using accel::Accelerator;
using accel::StateKind;

namespace {

const std::string kFake = FAKE_HELPER_PATH;

accel::Timing fast_timing() {
  accel::Timing t;
  t.frame_timeout = 2s;
  t.idle_timeout = 60s;
  t.start_timeout = 3s;
  return t;
}

class HelperLifecycle : public ::testing::Test {
 protected:
  runtime::Threads threads;  // outlives every accelerator of a test
  TempDir dir;
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};

  // An accelerator whose helper has greeted.
  std::unique_ptr<Accelerator> ready(const std::string& mode, accel::Timing timing = fast_timing()) {
    auto acc = std::make_unique<Accelerator>(test_backend(mode), kFake, threads, timing);
    EXPECT_EQ(acc->encode(rgb_frame(32, 16), frame::Work{}), std::nullopt) << "the first frame never waits";
    EXPECT_TRUE(wait_state(*acc, StateKind::Ready)) << mode;
    return acc;
  }
};

std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST_F(HelperLifecycle, FramesAreEncodedOnceTheHelperGreets) {
  auto acc = ready("greet-ok");
  types::Frame rgb = rgb_frame(64, 48);
  auto jpeg = acc->encode(rgb, frame::Work{});
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(*jpeg, jpeg::compress(rgb.data, 64, 48, jpeg::Layout::Rgb, 90));

  // Mono12 goes as one channel, each sample shifted right by 4.
  types::Frame mono = make_frame(20, 10, frame::pfnc::Mono12, 2);
  std::vector<std::uint8_t> gray;
  for (std::size_t i = 0; i < mono.data.size(); i += 2)
    gray.push_back(static_cast<std::uint8_t>(std::min((mono.data[i] | mono.data[i + 1] << 8) >> 4, 255)));
  auto gray_jpeg = acc->encode(mono, frame::Work{});
  ASSERT_TRUE(gray_jpeg);
  EXPECT_EQ(*gray_jpeg, jpeg::compress(gray, 20, 10, jpeg::Layout::Gray, 90));

  // BayerRG12 is reduced, demosaiced and sent as RGB.
  types::Frame bayer = make_frame(16, 8, frame::pfnc::BayerRG12, 2);
  auto bayer_jpeg = acc->encode(bayer, frame::Work{});
  ASSERT_TRUE(bayer_jpeg);
  jpeg::Raster r = jpeg::Raster::from_frame(bayer, frame::Work{});
  EXPECT_EQ(r.channels, 3u);
  EXPECT_EQ(*bayer_jpeg, jpeg::compress(r.pixels, 16, 8, jpeg::Layout::Rgb, 90));

  EXPECT_EQ(dir.shm_files(), 0u) << "the file is unlinked after its first reply";
  EXPECT_EQ(acc->state(), StateKind::Ready);
}

TEST_F(HelperLifecycle, SharedFileIsReusedUntilAFrameNeedsMore) {
  ScopedEnv log("FAKE_HELPER_LOG", (dir.path() / "requests.log").string());
  auto acc = ready("greet-ok");
  for (auto [w, h] : {std::pair{640u, 480u}, {320u, 240u}, {1280u, 960u}}) {
    ASSERT_TRUE(acc->encode(rgb_frame(w, h), frame::Work{}));
    EXPECT_EQ(dir.shm_files(), 0u);
  }
  auto lines = read_lines(dir.path() / "requests.log");
  ASSERT_EQ(lines.size(), 3u);
  std::vector<accel::Request> r;
  for (auto& l : lines) r.push_back(accel::Request::deserialize(l));
  EXPECT_EQ(r[0].capacity, 2u * 640 * 480 * 3 + 1048576);
  EXPECT_EQ(r[1].capacity, r[0].capacity) << "a smaller frame names the larger file's size";
  EXPECT_EQ(r[1].buffer, r[0].buffer);
  EXPECT_EQ(r[2].capacity, 2u * 1280 * 960 * 3 + 1048576);
  EXPECT_NE(r[2].buffer, r[0].buffer);
  EXPECT_EQ(fs::path(r[0].buffer).parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(fs::path(r[0].buffer).filename().string(), std::regex("greet-ok-[0-9a-f]{16}\\.shm")))
      << r[0].buffer;
}

TEST_F(HelperLifecycle, FailedStartsDisableTheBackend) {
  struct Case {
    std::string mode;
    std::string executable;
    std::string line;  // on standard error; empty: none
  };
  const std::vector<Case> cases = {
      {"greet-fail", kFake, "rudivedava: Fake unavailable (device busy); using libjpeg-turbo\n"},
      {"greet-fail-noerror", kFake, "rudivedava: Fake unavailable (unavailable); using libjpeg-turbo\n"},
      {"greet-notfound", kFake, ""},
      {"exit-early", kFake, "rudivedava: Fake unavailable (helper exited); using libjpeg-turbo\n"},
      {"oversized", kFake, "rudivedava: Fake unavailable (invalid JPEG helper message); using libjpeg-turbo\n"},
      {"no-newline", kFake, "rudivedava: Fake unavailable (invalid JPEG helper message); using libjpeg-turbo\n"},
      {"greet-ok", (dir.path() / "missing").string(),
       "rudivedava: Fake unavailable (launch Fake helper: No such file or directory); using libjpeg-turbo\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    Accelerator acc(test_backend(c.mode), c.executable, threads, fast_timing());
    EXPECT_EQ(acc.encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
    EXPECT_TRUE(wait_state(acc, StateKind::Disabled)) << c.mode;
    EXPECT_EQ(acc.encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.mode;
  }
}

TEST_F(HelperLifecycle, AHelperThatNeverGreetsIsGivenUp) {
  accel::Timing t = fast_timing();
  t.start_timeout = 300ms;
  const std::size_t children = child_count();
  ::testing::internal::CaptureStderr();
  Accelerator acc(test_backend("hang"), kFake, threads, t);
  EXPECT_EQ(acc.encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
  EXPECT_EQ(acc.state(), StateKind::Starting);
  EXPECT_TRUE(wait_state(acc, StateKind::Disabled));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "rudivedava: Fake unavailable (helper did not start within 300ms); using libjpeg-turbo\n");
  EXPECT_TRUE(wait_for([&] { return child_count() <= children; })) << "the silent helper is killed and reaped";
}

TEST_F(HelperLifecycle, GreetingLinesUpToTheLimitAreAccepted) {
  auto acc = ready("exact-4096");
  EXPECT_TRUE(acc->encode(rgb_frame(32, 16), frame::Work{}));
}

TEST_F(HelperLifecycle, MisbehavingHelpersAreGivenUpForTheProcess) {
  struct Case {
    std::string mode;
    std::string reason;  // prefix of the reason in the line
  };
  const std::vector<Case> cases = {
      {"crash", "JPEG helper exited"},
      {"hang-reply", "hardware encode exceeded its deadline"},
      {"bad-jpeg", "helper returned a malformed JPEG"},
      {"huge", "helper reported an implausible size"},
      {"fail", "GPU fell off the bus after "},
      {"long-error", "invalid JPEG helper message)"},
  };
  const std::size_t children = child_count();
  for (const auto& c : cases) {
    auto acc = ready(c.mode);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(acc->encode(rgb_frame(32, 16), frame::Work{}), std::nullopt) << c.mode;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("rudivedava: Fake disabled (" + c.reason)) << err;
    EXPECT_TRUE(err.ends_with("); using libjpeg-turbo\n")) << err;
    EXPECT_EQ(acc->state(), StateKind::Disabled);
    EXPECT_EQ(dir.shm_files(), 0u) << c.mode;
    EXPECT_EQ(acc->encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
  }
  EXPECT_TRUE(wait_for([&] { return child_count() <= children; })) << "given-up helpers are killed and reaped";
}

TEST_F(HelperLifecycle, UnsupportedFramesFallBackAndKeepTheHelper) {
  auto acc = ready("unsupported-once");
  EXPECT_EQ(acc->encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
  EXPECT_EQ(acc->state(), StateKind::Ready);
  EXPECT_TRUE(acc->encode(rgb_frame(32, 16), frame::Work{}));
}

TEST_F(HelperLifecycle, FramesTheParentCannotPrepareAreDeclinedQuietly) {
  auto acc = ready("greet-ok");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(acc->encode(make_frame(0, 0, frame::pfnc::RGB8, 3), frame::Work{}), std::nullopt);
  EXPECT_EQ(acc->encode(make_frame(8, 8, frame::pfnc::Coord3D_C32f, 4), frame::Work{}), std::nullopt);
  types::Frame short_bgr = make_frame(8, 8, frame::pfnc::BGR8, 3);
  short_bgr.data.pop_back();
  EXPECT_EQ(acc->encode(short_bgr, frame::Work{}), std::nullopt);
  {
    // A session directory others can read gets no shared file.
    TempDir open_dir;
    ::chmod(open_dir.path().c_str(), 0755);
    ScopedEnv other("RUDIVEDAVA_SESSION_DIR", open_dir.path().string());
    EXPECT_EQ(acc->encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
    EXPECT_EQ(open_dir.shm_files(), 0u);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(acc->state(), StateKind::Ready);
  EXPECT_TRUE(acc->encode(rgb_frame(32, 16), frame::Work{}));
}

TEST_F(HelperLifecycle, IdleHelpersStopAndRestartOnTheNextFrame) {
  // The idle time passes on a clock of the test's own, so a slow host
  // cannot stop the helper early; the watcher rechecks within 200 ms.
  using Clock = std::chrono::steady_clock;
  auto now = std::make_shared<std::atomic<Clock::rep>>(0);
  accel::Timing t = fast_timing();
  t.idle_timeout = 200ms;
  t.clock = [now] { return Clock::time_point(Clock::duration(now->load())); };
  auto advance = [&](Clock::duration by) { *now += by.count(); };
  auto acc = ready("greet-ok", t);
  advance(150ms);
  EXPECT_TRUE(acc->encode(rgb_frame(32, 16), frame::Work{})) << "a frame pushes the idle stop back";
  advance(150ms);  // 300 ms after the start, 150 ms after the frame
  EXPECT_FALSE(wait_state(*acc, StateKind::Idle, 600ms)) << "stopped before the idle time after its frame";
  advance(60ms);
  EXPECT_TRUE(wait_state(*acc, StateKind::Idle));
  EXPECT_EQ(acc->encode(rgb_frame(32, 16), frame::Work{}), std::nullopt) << "the frame after an idle stop never waits";
  EXPECT_TRUE(wait_state(*acc, StateKind::Ready));
  EXPECT_TRUE(acc->encode(rgb_frame(32, 16), frame::Work{}));
}

// The caller never waits for a helper's start, its I/O or its idle watch,
// yet none of them is left running: at shut-down a start still waiting for
// a greeting (30 s allowed) and a served helper's threads (60 s idle) all
// heed the stop within the bound, and every helper process is reaped.
TEST_F(HelperLifecycle, HelperThreadsStillRunningAtShutdownAreStoppedAndJoined) {
  const std::size_t children = child_count();
  accel::Timing t = fast_timing();
  t.start_timeout = 30s;
  t.idle_timeout = 60s;
  runtime::Threads owner(5s);
  {
    Accelerator hanging(test_backend("hang"), kFake, owner, t);
    Accelerator serving(test_backend("greet-ok"), kFake, owner, t);
    EXPECT_EQ(hanging.encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
    EXPECT_EQ(serving.encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
    ASSERT_TRUE(wait_state(serving, StateKind::Ready));
    EXPECT_TRUE(serving.encode(rgb_frame(32, 16), frame::Work{}));
    ASSERT_TRUE(wait_for([&] { return child_count() == children + 2; }, 10s)) << "both helpers running";
    EXPECT_EQ(hanging.state(), StateKind::Starting);
    EXPECT_GE(owner.running(), 3u) << "start, I/O and idle watch";
  }
  EXPECT_THAT(owner.stop(), ::testing::IsEmpty());
  EXPECT_EQ(owner.running(), 0u);
  EXPECT_EQ(child_count(), children) << "a helper was left unreaped";
}

TEST_F(HelperLifecycle, MissingHardwareDisablesWithoutStarting) {
  g_present = false;
  Accelerator acc(test_backend("greet-ok"), kFake, threads, fast_timing());
  EXPECT_EQ(acc.encode(rgb_frame(32, 16), frame::Work{}), std::nullopt);
  EXPECT_EQ(acc.state(), StateKind::Disabled);
  g_present = true;
}

TEST_F(HelperLifecycle, SwitchAndPlatformDeclineBeforeAnyState) {
  const auto& backend = test_backend("greet-ok", {}, "RDV_TEST_SWITCH_A");
  accel::Accelerators hardware(threads, fast_timing());
  {
    ScopedEnv off("RDV_TEST_SWITCH_A", "0");
    EXPECT_EQ(hardware.encode(backend, rgb_frame(32, 16), frame::Work{}), std::nullopt);
    EXPECT_EQ(hardware.find(backend), nullptr) << "a switched-off backend never makes its accelerator";
  }
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", kFake);
  for (const char* value : {"00", "false", ""}) {
    ScopedEnv on("RDV_TEST_SWITCH_A", std::string(value));
    hardware.encode(backend, rgb_frame(32, 16), frame::Work{});
    ASSERT_NE(hardware.find(backend), nullptr) << value;
    // The helper starts on a thread of its own that copies the environment:
    // it must be done before the next value changes the environment.
    ASSERT_TRUE(wait_state(*hardware.find(backend), StateKind::Ready)) << value;
  }
  EXPECT_TRUE(hardware.encode(backend, rgb_frame(32, 16), frame::Work{}));
  {
    ScopedEnv off("RDV_TEST_SWITCH_A", "0");
    EXPECT_EQ(hardware.encode(backend, rgb_frame(32, 16), frame::Work{}), std::nullopt) << "read on every call";
  }
  const auto& other = test_backend("greet-ok", {}, "RDV_TEST_SWITCH_B");
  const_cast<accel::HelperBackend&>(other).supported = false;
  EXPECT_EQ(hardware.encode(other, rgb_frame(32, 16), frame::Work{}), std::nullopt);
  EXPECT_EQ(hardware.find(other), nullptr);
}
