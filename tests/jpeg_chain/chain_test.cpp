// The JPEG chain on a host without usable JPEG hardware: every hardware step
// declines and the frame is compressed by libjpeg-turbo at quality 90.

#include <turbojpeg.h>

#include <thread>

#include <gtest/gtest.h>

#include "accel/support.hpp"
#include "efficiency/host.hpp"
#include "jpeg/chain/chain.hpp"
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
  TempDir dir;
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  // JPEG hardware on the host running the tests must not change the bytes:
  // the hardware steps are switched off, and any helper is our stand-in.
  ScopedEnv nvjpeg_off{"RUDIVEDAVA_NVJPEG", "0"};
  ScopedEnv vaapi_off{"RUDIVEDAVA_VAAPI_JPEG", "0"};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", std::string(FAKE_HELPER_PATH)};
};

}  // namespace

TEST_F(JpegChain, FallsBackToSoftwareAtQuality90) {
  types::Frame rgb = rgb_frame(640, 480);
  for (int i = 0; i < 3; ++i) {
    jpeg::Bytes out = jpeg::encode_with_backend(rgb);
    EXPECT_EQ(out, jpeg::compress(rgb.data, 640, 480, jpeg::Layout::Rgb, 90));
    EXPECT_EQ(subsampling(out), TJSAMP_420);
  }
  types::Frame mono = make_frame(64, 40, frame::pfnc::Mono12, 2);
  std::vector<std::uint8_t> gray;
  for (std::size_t i = 0; i < mono.data.size(); i += 2)
    gray.push_back(static_cast<std::uint8_t>(std::min((mono.data[i] | mono.data[i + 1] << 8) >> 4, 255)));
  jpeg::Bytes out = jpeg::encode_with_backend(mono);
  EXPECT_EQ(out, jpeg::compress(gray, 64, 40, jpeg::Layout::Gray, 90));
  EXPECT_EQ(subsampling(out), TJSAMP_GRAY);
}

TEST_F(JpegChain, OnlyTheSoftwareStepFails) {
  types::Frame bgr = make_frame(8, 8, frame::pfnc::BGR8, 3);
  bgr.data.pop_back();
  try {
    jpeg::encode_with_backend(bgr);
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
        for (int i = 0; i < 10; ++i) good[t] += jpeg::encode_with_backend(rgb) == expected;
      });
  }
  for (int g : good) EXPECT_EQ(g, 10);
}

TEST(VideoToolboxJpeg, DeclinesAndReportsNotAvailableOnLinux) {
  EXPECT_EQ(vtjpeg::encode(rgb_frame(1024, 512)), std::nullopt);
  try {
    vtjpeg::probe();
    FAIL() << "the probe found an encoder";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), vtjpeg::enabled() ? "no hardware JPEG encoder (VideoToolbox is not available on linux)"
                                          : "disabled by RUDIVEDAVA_VIDEOTOOLBOX_JPEG=0");
  }
}
