// The "__nvjpeg" helper process against stand-in CUDA and nvJPEG libraries
// found through RUDIVEDAVA_CUDA_LIB_DIR.

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include "accel/accelerator.hpp"
#include "jpeg/jpeg.hpp"
#include "../accel/support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;
using accel::StateKind;

namespace {

const std::string kFake = FAKE_HELPER_PATH;

// Folds version and error into one string, so a test can compare either outcome without handling
// the exception.
std::string probe_text(const accel::HelperBackend& backend) {
  runtime::Threads threads;
  try {
    return accel::probe(backend, threads, 10s);
  } catch (const Error& e) {
    return "error: " + e.text();
  }
}

// The members are built in this order: dir must exist before session takes its path, and the
// environment is in place before a test body starts a helper that depends on it.
class NvjpegHelper : public ::testing::Test {
 protected:
  runtime::Threads threads;
  TempDir dir;
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", kFake};
  ScopedEnv libs{"RUDIVEDAVA_CUDA_LIB_DIR", std::string(STUB_LIB_DIR)};
};

}  // namespace

TEST_F(NvjpegHelper, GreetsWithTheLibraryVersionAndEncodes) {
  EXPECT_EQ(probe_text(test_backend("__nvjpeg")), "12.4");
  // Both runs must give the same JPEG, with the stub's integrated setting present or absent. The
  // casts give the two list elements one type, since a literal and nullptr would not deduce
  // together.
  for (const char* integrated : {static_cast<const char*>("1"), static_cast<const char*>(nullptr)}) {
    ScopedEnv zero_copy("STUB_CUDA_INTEGRATED", integrated ? std::optional<std::string>(integrated) : std::nullopt);
    accel::Accelerator acc(test_backend("__nvjpeg"), kFake, threads);
    // The first frame gets no result because the helper is not ready yet, so the test waits for
    // Ready before expecting a JPEG.
    EXPECT_EQ(acc.encode(rgb_frame(64, 32), frame::Work{}), std::nullopt);
    ASSERT_TRUE(wait_state(acc, StateKind::Ready));
    types::Frame rgb = rgb_frame(64, 32);
    auto colour = acc.encode(rgb, frame::Work{});
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, jpeg::compress(rgb.data, 64, 32, jpeg::Layout::Rgb, 90)) << "quality 90, 4:2:0";
    types::Frame mono = make_frame(40, 20, frame::pfnc::Mono8, 1);
    auto gray = acc.encode(mono, frame::Work{});
    ASSERT_TRUE(gray);
    EXPECT_EQ(*gray, jpeg::compress(mono.data, 40, 20, jpeg::Layout::Gray, 90));
  }
}

TEST_F(NvjpegHelper, EncoderFailuresGiveTheBackendUp) {
  ScopedEnv fail("STUB_NVJPEG_FAIL", "7");
  accel::Accelerator acc(test_backend("__nvjpeg"), kFake, threads);
  acc.encode(rgb_frame(64, 32), frame::Work{});
  ASSERT_TRUE(wait_state(acc, StateKind::Ready));
  ::testing::internal::CaptureStderr();
  // Capturing begins after Ready, so err holds what this failing frame causes. Only the start of
  // the line is compared, up to the point where the rest may vary.
  EXPECT_EQ(acc.encode(rgb_frame(64, 32), frame::Work{}), std::nullopt);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("rudivedava: Fake disabled (nvjpegEncodeImage failed with status 7 after ")) << err;
  EXPECT_EQ(acc.state(), StateKind::Disabled);
}

TEST_F(NvjpegHelper, MissingLibrariesDisableWithoutALine) {
  // Overrides the fixture's setting with a directory that holds no libraries. The probe reports
  // the reason, while an accelerator with the same backend turns itself off silently.
  ScopedEnv none("RUDIVEDAVA_CUDA_LIB_DIR", dir.path().string());
  std::string text = probe_text(test_backend("__nvjpeg"));
  EXPECT_TRUE(text.starts_with("error: CUDA runtime and nvJPEG libraries not found (")) << text;
  ::testing::internal::CaptureStderr();
  accel::Accelerator acc(test_backend("__nvjpeg"), kFake, threads);
  acc.encode(rgb_frame(64, 32), frame::Work{});
  EXPECT_TRUE(wait_state(acc, StateKind::Disabled));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
