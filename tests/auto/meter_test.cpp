/*
 * Checks how meter turns a frame into two numbers from 0 to 1: the mean brightness and the 99th
 * percentile. Frames are built byte by byte for each pixel layout, so the expected values can be
 * worked out by hand. Formats without brightness and frames too small for their stated size must
 * give no result.
 */
#include "auto/meter.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "frame/pixel_format.hpp"

namespace rudivedava::auto_ {
namespace {

namespace pfnc = frame::pfnc;

types::Frame frame(std::uint32_t format, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> data) {
  types::Frame f;
  f.pixel_format = format;
  f.width = w;
  f.height = h;
  f.data = std::move(data);
  return f;
}

// Every pixel the same bytes.
types::Frame uniform(std::uint32_t format, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixel) {
  std::vector<std::uint8_t> data;
  // The count is widened to 64 bits before multiplying. For packed formats the repeated group
  // holds two pixels, so the buffer comes out twice as long as needed, which meter accepts.
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) data.insert(data.end(), pixel.begin(), pixel.end());
  return frame(format, w, h, std::move(data));
}

// Gives the upper edge of the histogram bin that v falls in, with bins 1/1024 wide. For 128 / 255,
// v x 1024 is 514.008, so the result is 515 / 1024.
double bin_top(double v) { return (std::floor(v * 1024) + 1) / 1024; }

TEST(Meter, ReadsEveryMeteredLayoutAtItsOwnDepth) {
  struct Case {
    std::string name;
    types::Frame f;
    double mean;
  };
  std::vector<std::uint8_t> bayer;  // red sites 255, the rest 0
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) bayer.push_back(y % 2 == 0 && x % 2 == 0 ? 255 : 0);
  }
  // Mono12 is low byte first, so 00 08 reads as 0x0800 = 2048. Pure red weighs 54/256: the Bayer
  // mosaic gives exactly that, while RGB8 gives 53.8 of 255, expected as the whole number 53. The
  // alpha of 7 and the chroma of 9 must not count.
  const Case cases[] = {
      {"Mono8", uniform(pfnc::Mono8, 8, 8, {128}), 128.0 / 255},
      {"Mono12", uniform(pfnc::Mono12, 8, 8, {0x00, 0x08}), 2048.0 / 4095},
      {"Mono16", uniform(pfnc::Mono16, 8, 8, {0xFF, 0xFF}), 1.0},
      // Two pixels of 0x800 in three bytes, bit-packed and in the GigE layout.
      {"Mono12p", uniform(pfnc::Mono12p, 8, 8, {0x00, 0x08, 0x80}), 2048.0 / 4095},
      {"Mono12Packed", uniform(pfnc::Mono12Packed, 8, 8, {0x80, 0x00, 0x80}), 2048.0 / 4095},
      {"RGB8", uniform(pfnc::RGB8, 8, 8, {255, 0, 0}), 53.0 / 255},
      {"BGR8", uniform(pfnc::BGR8, 8, 8, {0, 0, 255}), 53.0 / 255},
      {"RGBa8", uniform(pfnc::RGBa8, 8, 8, {0, 255, 0, 7}), 182.0 / 255},
      {"YUV422_8", uniform(pfnc::YUV422_8, 8, 8, {100, 9}), 100.0 / 255},
      {"YUV422_8_UYVY", uniform(pfnc::YUV422_8_UYVY, 8, 8, {9, 100}), 100.0 / 255},
      {"BayerRG8", frame(pfnc::BayerRG8, 8, 8, bayer), 54.0 / 256},
  };
  for (const Case& c : cases) {
    const auto m = meter(c.f);
    ASSERT_TRUE(m) << c.name;
    EXPECT_NEAR(m->mean, c.mean, 1e-9) << c.name;
    // The edge above full scale would be 1025/1024, hence the cap at 1.
    EXPECT_NEAR(m->p99, std::min(1.0, bin_top(c.mean)), 1e-9) << c.name;
  }
}

TEST(Meter, FloorsTheMeanAndFindsThe99thPercentile) {
  const auto black = meter(uniform(pfnc::Mono8, 8, 8, {0}));
  ASSERT_TRUE(black);
  // Black yields the smallest step instead of 0, so the mean can be used as a divisor.
  EXPECT_EQ(black->mean, 1.0 / 1024);
  // 2 % of the pixels at full scale reach the percentile; 1 % does not.
  for (int bright : {1, 2}) {
    // Of 100 pixels the 99th in order decides. One bright pixel leaves 99 dark ones, so it is
    // still 10; two leave 98, and it becomes 255.
    std::vector<std::uint8_t> data(100, 10);
    for (int i = 0; i < bright; ++i) data[i] = 255;
    const auto m = meter(frame(pfnc::Mono8, 10, 10, data));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->p99, bright == 2 ? 1.0 : bin_top(10.0 / 255)) << bright;
  }
}

TEST(Meter, RefusesWhatHoldsNoBrightness) {
  EXPECT_FALSE(meter(uniform(pfnc::Coord3D_C16, 8, 8, {1, 2})));
  EXPECT_FALSE(meter(uniform(pfnc::Confidence8, 8, 8, {1})));
  EXPECT_FALSE(meter(uniform(0x12345678, 8, 8, {1})));
  EXPECT_FALSE(meter(frame(pfnc::Mono8, 0, 0, {})));
  EXPECT_FALSE(meter(frame(pfnc::Mono8, 8, 8, std::vector<std::uint8_t>(63, 1)))) << "shorter than its size";
  // A Bayer frame one pixel wide cannot hold a full 2 x 2 colour tile, although its 8 bytes match
  // its size.
  EXPECT_FALSE(meter(frame(pfnc::BayerRG8, 1, 8, std::vector<std::uint8_t>(8, 1))));
}

TEST(Meter, ASubsampleOfALargeFrameStaysCloseToTheWhole) {
  // 20 megapixels of a horizontal ramp with a fine vertical stripe pattern.
  const std::uint32_t w = 5472, h = 3648;
  std::vector<std::uint8_t> data(std::size_t{w} * h);
  double sum = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The largest value is 199 + 50 = 249, so it fits a byte. Every fourth column is brighter:
      // sampling only those columns would raise the mean by about 0.15, and missing them all would
      // lower it by 0.05, both far outside the allowed 0.005.
      const std::uint8_t v = static_cast<std::uint8_t>((x * 200 / w) + (x % 4 == 0 ? 50 : 0));
      data[std::size_t{y} * w + x] = v;
      sum += v;
    }
  }
  const auto m = meter(frame(pfnc::Mono8, w, h, std::move(data)));
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->mean, sum / (double(w) * h) / 255, 0.005);
}

}  // namespace
}  // namespace rudivedava::auto_
