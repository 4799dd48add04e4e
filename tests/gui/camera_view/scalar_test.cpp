// Scalar frames as stage pictures: the sampling grid, the stretched range,
// invalid depth, the colour maps, and the refusals.
#include "gui/camera_view/scalar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/pixel_format.hpp"

namespace rudivedava::gui::camera_view {
namespace {

namespace pf = frame::pfnc;

// The `bytes` argument is the size of one pixel, not of the frame. The data is zeroed, so an
// unmodified frame holds one constant value.
types::Frame frame_of(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::size_t bytes) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = format;
  f.data.resize(std::size_t{w} * h * bytes);
  return f;
}

// One row with a pixel per value, so index i in the list is pixel i of the preview as long as the
// width stays under the cap.
types::Frame floats(std::vector<float> values) {
  auto f = frame_of(static_cast<std::uint32_t>(values.size()), 1, pf::Coord3D_C32f, 4);
  std::memcpy(f.data.data(), values.data(), values.size() * 4);
  return f;
}

// Pixels are stored as RGBA; the alpha byte is left out of the comparison.
std::array<std::uint8_t, 3> rgb(const ScalarPreview& p, std::size_t i) {
  return {p.pixels[i * 4], p.pixels[i * 4 + 1], p.pixels[i * 4 + 2]};
}

TEST(ScalarPreview, SamplesOnAGridThatFitsTheCaps) {
  // One step serves both axes: 4096 / 2048 = 2 and 3000 / 1536 = 1.95, rounded up to 2. The
  // picture is 2048 x 1500, while source_width still reports the full 4096.
  const auto big = scalar_preview(frame_of(4096, 3000, pf::Mono16, 2), 0, false, false, 2048, 0, 1536);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 2048u);
  EXPECT_EQ(big->height, 1500u);
  EXPECT_FLOAT_EQ(big->source_width, 4096);
  // Caps of zero still give a picture of at least one pixel. With a single value low equals high,
  // so the stretch must not divide by their difference.
  const auto one = scalar_preview(frame_of(1, 1, pf::Mono8, 1), 0, false, false, 0, 0, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 1u);
  EXPECT_EQ(rgb(*one, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));  // one value: t = 0
}

TEST(ScalarPreview, RefusesOversizedEmptyAndTruncatedFrames) {
  struct Case {
    types::Frame frame;
    const char* error;
  };
  auto cut = frame_of(10, 10, pf::Mono16, 2);
  // 10 x 10 pixels of two bytes need 200, so this is one byte short.
  cut.data.resize(199);
  types::Frame huge;
  // This frame has no data at all, yet the dimension error is expected: the limits are checked
  // before the data size.
  huge.width = huge.height = 8193;
  huge.pixel_format = pf::Mono8;
  for (const auto& c : {Case{huge, "image dimensions exceed conversion limit"},
                        Case{frame_of(0, 10, pf::Mono8, 1), "image dimensions exceed conversion limit"},
                        Case{cut, "truncated scalar frame"}}) {
    const auto r = scalar_preview(c.frame, 0, false, false, 2048, 0, 1536);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ScalarPreview, StretchesValidSamplesAndBlacksOutInvalidOnes) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Masking on: the invalid value is black and stays out of the range.
  const auto masked = scalar_preview(floats({-1, 10, 20, 30, nan}), 0, false, true, 2048, -1, 1536);
  ASSERT_TRUE(masked);
  EXPECT_FLOAT_EQ(masked->low, 10);
  EXPECT_FLOAT_EQ(masked->high, 30);
  EXPECT_EQ(rgb(*masked, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
  // (20 - 10) / (30 - 10) = 0.5, and 0.5 * 255 = 127.5.
  EXPECT_EQ(rgb(*masked, 2), (std::array<std::uint8_t, 3>{128, 128, 128}));  // 127.5 rounds away from zero
  EXPECT_EQ(rgb(*masked, 3), (std::array<std::uint8_t, 3>{255, 255, 255}));
  // Masking off: the same value takes part.
  const auto open = scalar_preview(floats({-1, 10, 20, 30}), 0, false, false, 2048, -1, 1536);
  // NaN and infinities stay out even with masking off, as the next case shows; a finite value such
  // as -1 is left out only by masking.
  EXPECT_FLOAT_EQ(open->low, -1);
  // Nothing valid: an empty range and a black picture.
  const auto none = scalar_preview(floats({nan, inf, -inf}), 1, true, false, 2048, 0, 1536);
  ASSERT_TRUE(none);
  // With no finite sample the range falls back to 0 and 0 instead of keeping infinite or NaN ends.
  EXPECT_FLOAT_EQ(none->low, 0);
  EXPECT_FLOAT_EQ(none->high, 0);
  EXPECT_EQ(rgb(*none, 1), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(ScalarPreview, ColourMapsRunThroughTheirMiddleStop) {
  // The second argument picks the map: 0 here, 1 for the other one below.
  const auto warm = scalar_preview(floats({0, 1, 2}), 0, true, false, 2048, 0, 1536);
  EXPECT_EQ(rgb(*warm, 0), (std::array<std::uint8_t, 3>{35, 20, 100}));
  EXPECT_EQ(rgb(*warm, 1), (std::array<std::uint8_t, 3>{210, 55, 65}));  // t = 0.5: the middle stop
  EXPECT_EQ(rgb(*warm, 2), (std::array<std::uint8_t, 3>{255, 235, 125}));
  // The range is 0 to 4, so the value 1 lies at (1 - 0) / (4 - 0) = 0.25.
  const auto high = scalar_preview(floats({0, 1, 4}), 1, true, false, 2048, 0, 1536);
  // t = 0.25: half way from the first stop to the middle one.
  EXPECT_EQ(rgb(*high, 1), (std::array<std::uint8_t, 3>{29, 143, 213}));
}

TEST(ScalarPreview, InvalidValuesCountOnlyWhereTheCameraMarksThem) {
  auto feature = [](std::string name, std::string kind, json::Value v) {
    genicam::FeatureInfo f;
    f.name = std::move(name);
    f.kind = std::move(kind);
    f.value = std::move(v);
    return f;
  };
  // The full set that turns masking on: a true flag and a finite value. Each variant below spoils
  // one condition by index, 0 being the flag and 1 the value.
  const std::vector<genicam::FeatureInfo> marked{feature("Scan3dInvalidDataFlag", "Boolean", true),
                                                 feature("Scan3dInvalidDataValue", "Float", 0.0)};
  EXPECT_TRUE(invalid_value_enabled(pf::Coord3D_C16, marked));
  EXPECT_FALSE(invalid_value_enabled(pf::Mono16, marked));
  auto other_axis = marked;
  // Without a selector the value is taken to apply. With one naming axis A it says nothing about
  // the C coordinate these formats carry.
  other_axis.push_back(feature("Scan3dCoordinateSelector", "Enumeration", "CoordinateA"));
  EXPECT_FALSE(invalid_value_enabled(pf::Coord3D_C16, other_axis));
  auto unflagged = marked;
  unflagged[0].value = false;
  EXPECT_FALSE(invalid_value_enabled(pf::Coord3D_C32f, unflagged));
  auto infinite = marked;
  infinite[1].value = 1e300;  // not finite as a 32-bit float
  EXPECT_FALSE(invalid_value_enabled(pf::Coord3D_C8, infinite));
}

}  // namespace
}  // namespace rudivedava::gui::camera_view
