#include <gtest/gtest.h>

#include "frame/frames.hpp"
#include "frame/measure.hpp"
#include "frame/pixel_format.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using test::error_of;
using test::make_frame;

namespace {
std::uint64_t total(const Histogram& h) {
  std::uint64_t n = 0;
  for (auto c : h) n += c;
  return n;
}
}  // namespace

TEST(Exposure, UniformGrayFrame) {
  auto e = exposure(make_frame(pfnc::Mono8, 16, 16, std::vector<std::uint8_t>(256, 128)));
  EXPECT_FLOAT_EQ(e.mean, 128.0f / 255.0f);
  EXPECT_EQ(e.shadows, 0.0f);
  EXPECT_EQ(e.highlights, 0.0f);
  EXPECT_EQ(e.luma_histogram[32], 256u);
  EXPECT_FALSE(e.channel_histograms);
}

TEST(Exposure, SampleCounts) {
  EXPECT_EQ(total(exposure(make_frame(pfnc::Mono8, 300, 300, std::vector<std::uint8_t>(90000))).luma_histogram),
            90000u);
  EXPECT_EQ(total(exposure(make_frame(pfnc::Mono8, 1000, 1000, std::vector<std::uint8_t>(1000000))).luma_histogram),
            66667u);
  // Bayer frames are sampled by 2 x 2 tile: 4 tiles here.
  auto bayer = exposure(make_frame(pfnc::BayerRG8, 4, 4, std::vector<std::uint8_t>(16, 9)));
  EXPECT_EQ(total(bayer.luma_histogram), 4u);
  ASSERT_TRUE(bayer.channel_histograms);
  // A 1 x 1 Bayer frame is sampled by pixel.
  EXPECT_EQ(total(exposure(make_frame(pfnc::BayerRG8, 1, 1, {9})).luma_histogram), 1u);
  // 512 x 256 tiles: the step counts tiles (2), not pixels (8).
  EXPECT_EQ(total(exposure(make_frame(pfnc::BayerRG8, 1024, 512, std::vector<std::uint8_t>(1024 * 512))).luma_histogram),
            65536u);
}

TEST(Exposure, ShadowsHighlightsAndChannels) {
  auto e = exposure(make_frame(pfnc::RGB8, 2, 1, {255, 0, 0, 1, 1, 1}));
  EXPECT_EQ(luma(255, 0, 0), 53);
  EXPECT_FLOAT_EQ(e.highlights, 0.5f);
  EXPECT_FLOAT_EQ(e.shadows, 0.5f);
  EXPECT_EQ(e.luma_histogram[53 >> 2], 1u);
  ASSERT_TRUE(e.channel_histograms);
  EXPECT_EQ((*e.channel_histograms)[0][63], 1u);
  EXPECT_EQ((*e.channel_histograms)[1][0], 2u);
  EXPECT_EQ(error_of([] { exposure(make_frame(pfnc::Coord3D_C32f, 1, 1, std::vector<std::uint8_t>(4))); }),
            "unsupported PFNC format 0x012000bf; capture with --format raw to preserve bytes");
}

TEST(Sharpness, SmallFramesAndUniformImages) {
  EXPECT_EQ(error_of([] { sharpness(make_frame(pfnc::Mono8, 2, 2, {1, 2, 3, 4}), {0, 0, 2, 2}); }),
            "frame is too small to measure sharpness");
  // A 4 x 4 Bayer frame is measured on pixels, not tiles.
  EXPECT_NO_THROW(sharpness(make_frame(pfnc::BayerGB8, 4, 4, std::vector<std::uint8_t>(16, 3)), {0, 0, 4, 4}));
  auto u = sharpness(make_frame(pfnc::Mono8, 20, 20, std::vector<std::uint8_t>(400, 77)), {0, 0, 20, 20});
  EXPECT_EQ(u.laplacian, 0.0f);
  EXPECT_EQ(u.tenengrad, 0.0f);
  EXPECT_EQ(u.brenner, 0.0f);
  EXPECT_EQ(u.variance, 0.0f);
}

TEST(Sharpness, SinglePointScores) {
  // 3 x 3: only (1, 1) is measured.
  auto s = sharpness(make_frame(pfnc::Mono8, 3, 3, {0, 0, 0, 0, 100, 0, 0, 0, 0}), {0, 0, 3, 3});
  EXPECT_EQ(s.laplacian, 0.0f);  // one point: no variance
  EXPECT_EQ(s.tenengrad, 0.0f);
  EXPECT_EQ(s.brenner, 0.0f);
  EXPECT_EQ(s.variance, 0.0f);
  auto edge = sharpness(make_frame(pfnc::Mono8, 3, 3, {0, 0, 10, 0, 0, 10, 0, 0, 10}), {0, 0, 3, 3});
  EXPECT_EQ(edge.tenengrad, 1600.0f);  // gx = 10 + 20 + 10
  EXPECT_EQ(edge.brenner, 50.0f);      // (10^2 + 0) / 2
}

TEST(Sharpness, LargeBayerFramesAreMeasuredOnTiles) {
  // 8 x 8 BayerRG8 of gray tiles whose value is 10 x tile column: the window
  // is tiles 1..2 in each direction, so the scores are those of a tile ramp
  // (a pixel grid would see the ramp 0, 0, 10, 10, ... instead).
  std::vector<std::uint8_t> px(64);
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 8; ++x) px[y * 8 + x] = static_cast<std::uint8_t>(10 * (x / 2));
  }
  auto s = sharpness(make_frame(pfnc::BayerRG8, 8, 8, px), {0, 0, 8, 8});
  EXPECT_EQ(s.laplacian, 0.0f);
  EXPECT_EQ(s.tenengrad, 6400.0f);  // gx = 4 x 20
  EXPECT_EQ(s.brenner, 200.0f);     // (20^2 + 0) / 2
  EXPECT_FLOAT_EQ(s.variance, 25.0f / 15.0f);
}

TEST(Sharpness, RegionsAreClampedIntoTheInterior) {
  std::vector<std::uint8_t> px(10 * 10, 0);
  for (std::size_t y = 0; y < 10; ++y) px[y * 10 + 9] = 200;  // a bright last column
  auto f = make_frame(pfnc::Mono8, 10, 10, px);
  // A zero-width region beyond the frame measures column 8, next to the bright edge.
  auto beyond = sharpness(f, {50, 0, 0, 10});
  EXPECT_GT(beyond.brenner, 0.0f);
  // A zero-width region at the left measures column 1: flat.
  EXPECT_EQ(sharpness(f, {0, 0, 0, 10}).brenner, 0.0f);
}
