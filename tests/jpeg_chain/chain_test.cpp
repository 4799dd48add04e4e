// The JPEG chain on a host without usable JPEG hardware: every hardware step
// declines and the frame is compressed by libjpeg-turbo at quality 90.

#include <turbojpeg.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "accel/support.hpp"
#include "efficiency/host.hpp"
#include "jpeg_chain/chain.hpp"
#include "nvjpeg/nvjpeg.hpp"
#include "vajpeg/helper.hpp"
#include "vajpeg/libva.hpp"
#include "vtjpeg/vtjpeg.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;

namespace {

int subsampling(const jpeg::Bytes& jpeg) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, samp = -1, cs = 0;
  tjDecompressHeader3(tj, const_cast<unsigned char*>(jpeg.data()), jpeg.size(), &w, &h, &samp, &cs);
  tjDestroy(tj);
  return samp;
}

class JpegChain : public ::testing::Test {
 protected:
  runtime::Threads threads;
  accel::Accelerators hardware{threads};
  TempDir dir;
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  // JPEG hardware on the host running the tests must not change the bytes:
  // the hardware steps are switched off, and any helper is our stand-in.
  ScopedEnv nvjpeg_off{"RUDIVEDAVA_NVJPEG", "0"};
  ScopedEnv vaapi_off{"RUDIVEDAVA_VAAPI_JPEG", "0"};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", std::string(FAKE_HELPER_PATH)};
};

// Both hardware steps switched on, with the hardware certainly absent: the
// VA-API node named does not exist, and a host with an NVIDIA driver gets a
// stand-in nvJPEG helper that reports no CUDA libraries, so no test ever
// opens a GPU. The accelerators are the test's own, made on its first frame.
class JpegChainWithoutHardware : public ::testing::Test {
 protected:
  runtime::Threads threads;
  accel::Accelerators hardware{threads};
  TempDir dir;
  const std::string node = (dir.path() / "renderD128").string();
  const std::string starts = (dir.path() / "starts.log").string();
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  ScopedEnv nvjpeg_on{"RUDIVEDAVA_NVJPEG", std::nullopt};
  ScopedEnv vaapi_on{"RUDIVEDAVA_VAAPI_JPEG", std::nullopt};
  ScopedEnv device{"RUDIVEDAVA_VAAPI_DEVICE", node};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", std::string(FAKE_HELPER_PATH)};
  ScopedEnv hide_cuda{"FAKE_HELPER_HIDE_CUDA", "1"};
  ScopedEnv start_log{"FAKE_HELPER_STARTS", starts};

  // The helper modes started so far, sorted (the two backends start in
  // parallel).
  std::vector<std::string> started() const {
    std::vector<std::string> modes;
    std::ifstream in(starts);
    for (std::string line; std::getline(in, line);) modes.push_back(line);
    std::sort(modes.begin(), modes.end());
    return modes;
  }
};

bool libva_installed() {
  try {
    vajpeg::Libva::load();
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

TEST_F(JpegChain, FallsBackToSoftwareAtQuality90) {
  types::Frame rgb = rgb_frame(640, 480);
  for (int i = 0; i < 3; ++i) {
    jpeg::Bytes out = jpeg::encode_with_backend(rgb, hardware, frame::Work{});
    EXPECT_EQ(out, jpeg::compress(rgb.data, 640, 480, jpeg::Layout::Rgb, 90));
    EXPECT_EQ(subsampling(out), TJSAMP_420);
  }
  types::Frame mono = make_frame(64, 40, frame::pfnc::Mono12, 2);
  std::vector<std::uint8_t> gray;
  for (std::size_t i = 0; i < mono.data.size(); i += 2)
    gray.push_back(static_cast<std::uint8_t>(std::min((mono.data[i] | mono.data[i + 1] << 8) >> 4, 255)));
  jpeg::Bytes out = jpeg::encode_with_backend(mono, hardware, frame::Work{});
  EXPECT_EQ(out, jpeg::compress(gray, 64, 40, jpeg::Layout::Gray, 90));
  EXPECT_EQ(subsampling(out), TJSAMP_GRAY);
}

TEST_F(JpegChain, OnlyTheSoftwareStepFails) {
  types::Frame bgr = make_frame(8, 8, frame::pfnc::BGR8, 3);
  bgr.data.pop_back();
  try {
    jpeg::encode_with_backend(bgr, hardware, frame::Work{});
    FAIL() << "a short frame was encoded";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "truncated BGR8 frame");
  }
}

TEST_F(JpegChain, ManyThreadsEncodeAtOnce) {
  types::Frame rgb = rgb_frame(96, 64);
  const jpeg::Bytes expected = jpeg::compress(rgb.data, 96, 64, jpeg::Layout::Rgb, 90);
  std::vector<int> good(8, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) good[t] += jpeg::encode_with_backend(rgb, hardware, frame::Work{}) == expected;
      });
  }
  for (int g : good) EXPECT_EQ(g, 10);
}

TEST_F(JpegChainWithoutHardware, AbsentHardwareDisablesBothBackendsAndSoftwareEncodes) {
  const bool nvidia = nvjpeg::nvidia("/");
  const std::size_t children = child_count();
  const types::Frame rgb = rgb_frame(640, 480);
  const jpeg::Bytes expected = jpeg::compress(rgb.data, 640, 480, jpeg::Layout::Rgb, 90);

  ::testing::internal::CaptureStderr();
  // The first frames find the backends idle or starting: declined at once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(jpeg::encode_with_backend(rgb, hardware, frame::Work{}), expected);
  ASSERT_NE(hardware.find(nvjpeg::NVJPEG), nullptr);
  ASSERT_NE(hardware.find(vajpeg::VAAPI), nullptr);
  if (!nvidia) {
    EXPECT_EQ(hardware.find(nvjpeg::NVJPEG)->state(), accel::StateKind::Disabled)
        << "no driver: given up without a helper";
  }
  EXPECT_TRUE(wait_state(*hardware.find(nvjpeg::NVJPEG), accel::StateKind::Disabled, 10s));
  EXPECT_TRUE(wait_state(*hardware.find(vajpeg::VAAPI), accel::StateKind::Disabled, 10s));
  const std::string err = ::testing::internal::GetCapturedStderr();

  // Disabled is final: later frames start nothing and are still software's.
  for (int i = 0; i < 3; ++i) {
    jpeg::Bytes out = jpeg::encode_with_backend(rgb, hardware, frame::Work{});
    EXPECT_EQ(out, expected);
    EXPECT_EQ(subsampling(out), TJSAMP_420);
  }
  EXPECT_EQ(hardware.find(nvjpeg::NVJPEG)->state(), accel::StateKind::Disabled);
  EXPECT_EQ(hardware.find(vajpeg::VAAPI)->state(), accel::StateKind::Disabled);

  // The VA-API helper is started once, declines in its greeting and is
  // reaped; an nvJPEG helper only where an NVIDIA driver is present.
  std::vector<std::string> expected_starts = {"__vajpeg"};
  if (nvidia) expected_starts.insert(expected_starts.begin(), "__nvjpeg");
  EXPECT_EQ(started(), expected_starts);
  EXPECT_TRUE(wait_for([&] { return child_count() <= children; }, 10s)) << "a declining helper is reaped";
  EXPECT_EQ(dir.shm_files(), 0u) << "no shared file for a backend that never served";

  // Missing libraries are silent; a driver stack that cannot open the node
  // says so once, naming only the node asked for.
  EXPECT_EQ(err, libva_installed() ? "rudivedava: VA-API JPEG unavailable (no VA-API JPEG encoder: " + node +
                                         ": cannot open: No such file or directory); using libjpeg-turbo\n"
                                   : "");
}

TEST(VideoToolboxJpeg, DeclinesAndReportsNotAvailableOnLinux) {
  EXPECT_EQ(vtjpeg::encode(rgb_frame(1024, 512)), std::nullopt);
  EXPECT_EQ(error_of([] { vtjpeg::probe(true); }), "no hardware JPEG encoder (VideoToolbox is not available on linux)");
  EXPECT_EQ(error_of([] { vtjpeg::probe(false); }), "disabled by RUDIVEDAVA_VIDEOTOOLBOX_JPEG=0");
}
