// The "__vajpeg" helper process against the stand-in driver, found through
// the helper's LD_LIBRARY_PATH: device search, self-test, greeting, serving.

#include <fstream>

#include <gtest/gtest.h>

#include "accel/accelerator.hpp"
#include "jpeg/jpeg.hpp"
#include "../accel/support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;
using accel::StateKind;

namespace {

const std::string kFake = FAKE_HELPER_PATH;

class VaHelper : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(node) << ""; }

  const accel::HelperBackend& backend(std::optional<std::string> device) {
    std::vector<std::pair<std::string, std::string>> env = {{"LD_LIBRARY_PATH", STUB_LIB_DIR}};
    if (device) env.emplace_back("RUDIVEDAVA_VAAPI_DEVICE", *device);
    return test_backend("__vajpeg", env);
  }
  std::string probe_text(std::optional<std::string> device) {
    try {
      return accel::probe(backend(device), threads, 10s);
    } catch (const Error& e) {
      // The prefix lets one string comparison tell a failed probe from a greeting.
      return "error: " + e.text();
    }
  }

  runtime::Threads threads;
  TempDir dir;
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", kFake};
  // Cleared so that backend(std::nullopt) really leaves the choice of device to the helper's own
  // search.
  ScopedEnv unset_device{"RUDIVEDAVA_VAAPI_DEVICE", std::nullopt};
  fs::path node = dir.path() / "renderD128";
};

}  // namespace

TEST_F(VaHelper, GreetsWithTheNodeAndVariantThenServes) {
  EXPECT_EQ(probe_text(node.string()),
            "Stub VA driver (VA-API 1.20) on " + node.string() + " (Variant { quality: 50, natural: false }, gray)");
  accel::Accelerator acc(backend(node.string()), kFake, threads);
  // This first result is ignored; assertions on encoded frames begin only after the state is
  // Ready.
  acc.encode(rgb_frame(64, 48), frame::Work{});
  ASSERT_TRUE(wait_state(acc, StateKind::Ready));
  auto jpeg = acc.encode(rgb_frame(640, 480), frame::Work{});
  ASSERT_TRUE(jpeg);
  EXPECT_TRUE(jpeg::well_formed(*jpeg, 640, 480));
  EXPECT_EQ(acc.encode(rgb_frame(15, 100), frame::Work{}), std::nullopt) << "too small for the engine: software this once";
  EXPECT_EQ(acc.state(), StateKind::Ready);
  auto gray = acc.encode(make_frame(64, 48, frame::pfnc::Mono8, 1), frame::Work{});
  ASSERT_TRUE(gray);
  EXPECT_TRUE(jpeg::well_formed(*gray, 64, 48));
}

TEST_F(VaHelper, GreetingNamesTheVariantThatPassedAndGrayOnlyWhenItWorks) {
  {
    // Below quality 90 the driver now encodes zeroed planes, so the variant with quality 50 fails
    // the self-test and the greeting names 90.
    ScopedEnv floor("STUB_VA_QUALITY_FLOOR", "90");
    EXPECT_TRUE(probe_text(node.string()).ends_with("(Variant { quality: 90, natural: false }, gray)"));
  }
  ScopedEnv gray("STUB_VA_GRAY_GARBAGE", "1");
  EXPECT_TRUE(probe_text(node.string()).ends_with("(Variant { quality: 50, natural: false })"));
  accel::Accelerator acc(backend(node.string()), kFake, threads);
  acc.encode(rgb_frame(64, 48), frame::Work{});
  ASSERT_TRUE(wait_state(acc, StateKind::Ready));
  EXPECT_EQ(acc.encode(make_frame(64, 48, frame::pfnc::Mono8, 1), frame::Work{}), std::nullopt);
  EXPECT_EQ(acc.state(), StateKind::Ready) << "gray frames are unsupported, not a failure";
  EXPECT_TRUE(acc.encode(rgb_frame(64, 48), frame::Work{}));
}

TEST_F(VaHelper, NodesThatFailAreNamedInTheGreeting) {
  const std::string missing = (dir.path() / "missing").string();
  EXPECT_EQ(probe_text(missing), "error: no VA-API JPEG encoder: " + missing + ": cannot open: No such file or directory");
  {
    ScopedEnv no_encode("STUB_VA_NO_ENCODE", "1");
    EXPECT_EQ(probe_text(node.string()),
              "error: no VA-API JPEG encoder: " + node.string() + ": driver decodes JPEG but cannot encode it");
  }
  ::testing::internal::CaptureStderr();
  accel::Accelerator acc(backend(missing), kFake, threads);
  acc.encode(rgb_frame(64, 48), frame::Work{});
  EXPECT_TRUE(wait_state(acc, StateKind::Disabled));
  // Comparing the whole captured text also proves that the message is printed just once.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "rudivedava: Fake unavailable (no VA-API JPEG encoder: " + missing +
                ": cannot open: No such file or directory); using libjpeg-turbo\n");
}

TEST_F(VaHelper, AHostWithoutRenderNodesSaysSo) {
  // Linux numbers render nodes from 128 to 191. One real node would change the search result, so
  // the test is skipped there.
  for (int n = 128; n <= 191; ++n)
    if (fs::exists("/dev/dri/renderD" + std::to_string(n))) GTEST_SKIP() << "this host has render nodes";
  EXPECT_EQ(probe_text(std::nullopt), "error: no DRM render node found");
}
