// Frame inspection by camera kind on small frames.
#include "inspect/inspect.hpp"

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "frame/measure.hpp"
#include "frame/pixel_format.hpp"
#include "frame/work.hpp"

using namespace rudivedava;
using namespace rudivedava::inspect;
using camera_profile::CameraKind;
using rdv_fixtures::error_of;
namespace pfnc = rudivedava::frame::pfnc;

namespace {

// Builds a frame of one repeated byte. `bpp` counts bytes per pixel, not bits, and `w` is widened
// first so that the product is formed in `size_t`. The frame id 7 is what the crop test looks for
// afterwards.
types::Frame make(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::uint32_t bpp, std::uint8_t fill = 0) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = format;
  f.frame_id = 7;
  f.data.assign(std::size_t{w} * h * bpp, fill);
  return f;
}

// A gradient: mid-grey on average, with edges to focus on.
types::Frame gradient(std::uint32_t w, std::uint32_t h) {
  auto f = make(w, h, pfnc::Mono8, 1);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Dividing by w - 1 brings the last column to 255: at width 64, x = 63 gives 63 * 255 / 63.
    // The width must therefore be at least 2.
    for (std::uint32_t x = 0; x < w; ++x) f.data[y * w + x] = static_cast<std::uint8_t>((x * 255) / (w - 1));
  }
  return f;
}

// The preview limit applies to the longer side: 1920 x 1080 at 64 becomes 64 x 36, since 1080 * 64
// / 1920 = 36. A limit of 0 asks for no preview at all.
TEST(Inspect, WholeFrameMeasuresAndPreview) {
  auto f = gradient(1920, 1080);
  auto r = inspect::inspect(f, CameraKind::area_scan, std::nullopt, 64, "auto", frame::Work{});
  EXPECT_EQ(r.region, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(r.normalized.width, 1.0);
  EXPECT_EQ(r.normalized.x, 0.0);
  ASSERT_TRUE(r.exposure);
  EXPECT_NEAR(r.exposure->mean, 0.5, 0.02);
  EXPECT_NEAR(r.exposure->p50, 0.5, 0.03);
  EXPECT_FALSE(r.exposure->channels);
  EXPECT_TRUE(r.auto_meter);
  EXPECT_TRUE(r.focus);
  ASSERT_TRUE(r.image);
  EXPECT_EQ(r.image->mime, "image/jpeg");
  EXPECT_EQ(r.image->width, 64u);
  EXPECT_EQ(r.image->height, 36u);
  auto png = inspect::inspect(f, CameraKind::unknown, std::nullopt, 64, "png", frame::Work{});
  EXPECT_EQ(png.image->mime, "image/png");
  EXPECT_EQ(inspect::inspect(f, CameraKind::unknown, std::nullopt, 0, "auto", frame::Work{}).image, std::nullopt);
}

// Edges are rounded to pixels: 0.5 * 1001 = 500.5 starts at 501 and leaves 500 columns. A region
// 0.01 pixel wide still gets one column. On the Bayer frame, columns 3 to 10 widen to 2 to 10 and
// rows 5 to 12 to 4 to 12, so the rectangle starts on even pixels and keeps the 2 x 2 colour
// pattern in phase.
TEST(Inspect, RegionsBecomePixelRectangles) {
  struct Case {
    std::uint32_t w, h, format;
    Region region;
    Rect rect;
  } cases[] = {
      {1001, 1001, pfnc::Mono8, {0.5, 0.5, 0.5, 0.5}, {501, 501, 500, 500}},
      {100, 10, pfnc::Mono8, {0, 0, 0.0001, 1}, {0, 0, 1, 10}},
      {640, 480, pfnc::BayerRG8, {3 / 640.0, 5 / 480.0, 7 / 640.0, 7 / 480.0}, {2, 4, 8, 8}},
  };
  for (const auto& c : cases) {
    auto f = make(c.w, c.h, c.format, 1, 100);
    auto r = inspect::inspect(f, CameraKind::area_scan, c.region, 0, "auto", frame::Work{});
    EXPECT_EQ(r.region, c.rect) << c.w;
  }
}

TEST(Inspect, KindsAndUndecodableFormats) {
  auto f = gradient(64, 64);
  struct Case {
    CameraKind kind;
    std::string note;
  } cases[] = {
      {CameraKind::thermal, "Thermal images hold temperatures, not brightness; exposure and focus are not measured"},
      {CameraKind::depth, "Depth images hold distances, not brightness; exposure and focus are not measured"},
      {CameraKind::line_scan, "Line-scan images are built line by line; exposure and focus are not measured"},
  };
  for (const auto& c : cases) {
    auto r = inspect::inspect(f, c.kind, std::nullopt, 64, "auto", frame::Work{});
    EXPECT_EQ(r.notes, std::vector<std::string>{c.note});
    EXPECT_FALSE(r.exposure);
    EXPECT_FALSE(r.auto_meter);
    EXPECT_FALSE(r.focus);
    EXPECT_TRUE(r.image);  // a preview still comes
  }
  // This format cannot be decoded, yet the region is still worked out, as that needs only the
  // frame size: half of 64 is 32.
  auto odd = make(64, 64, 0x12345678, 1);
  auto r = inspect::inspect(odd, CameraKind::area_scan, Region{0.5, 0.5, 0.5, 0.5}, 64, "auto", frame::Work{});
  EXPECT_EQ(r.notes, std::vector<std::string>{
                         "0x12345678 frames cannot be decoded; exposure, focus and the preview are unavailable"});
  EXPECT_FALSE(r.image);
  EXPECT_EQ(r.region, (Rect{32, 32, 32, 32}));
  EXPECT_EQ(pixel_format_label(pfnc::Mono8), "Mono8");
}

// A mean of 0.25 draws no dark note: 63.75 is stored as 64, which measures 0.251. Half a percent
// of clipped pixels stays unmentioned too, while 123 of 10000 pixels are reported and printed as
// 1.2 %.
TEST(Inspect, NotesOnClippingAndBrightness) {
  struct Case {
    float highlights, shadows, mean;
    std::vector<std::string> notes;
  } cases[] = {
      {0.0123f, 0, 0.5f, {"highlights clipped: 1.2 % of the image at full scale"}},
      {0.005f, 0, 0.5f, {}},
      {0, 0, 0.25f, {}},
      {0, 0.02f, 0.2f, {"shadows crushed: 2.0 % of the image at black", "dark: mean brightness 0.20 is below 0.25"}},
      {0, 0, 0.7f, {"bright: mean brightness 0.70 is above 0.65"}},
  };
  for (const auto& c : cases) {
    // Built from a frame whose measured exposure has these figures.
    std::uint32_t n = 10000;
    auto f = make(100, 100, pfnc::Mono8, 1);
    const auto full = static_cast<std::uint32_t>(std::lround(c.highlights * n));
    const auto black = static_cast<std::uint32_t>(std::lround(c.shadows * n));
    // mean = (full*255 + rest*v) / (255 n)
    const double rest = n - full - black;
    // In the first row, 123 pixels at 255 leave 9877 that must average (1275000 - 31365) / 9877 =
    // 125.9, stored as 126.
    const double v = rest > 0 ? (c.mean * 255.0 * n - full * 255.0) / rest : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      f.data[i] = i < full ? 255 : i < full + black ? 0 : static_cast<std::uint8_t>(std::lround(v));
    }
    auto r = inspect::inspect(f, CameraKind::area_scan, std::nullopt, 0, "auto", frame::Work{});
    ASSERT_TRUE(r.exposure);
    std::vector<std::string> notes;
    for (const auto& note : r.notes) {
      // Notes on focus are left out, because the rows describe clipping and brightness alone.
      if (!note.starts_with("focus")) notes.push_back(note);
    }
    EXPECT_EQ(notes, c.notes) << c.highlights << " " << c.shadows << " " << c.mean << " mean " << r.exposure->mean;
  }
}

TEST(Inspect, PreviewQualityFollowsCropAndSize) {
  auto big = gradient(800, 600);
  // The crop measures 400 x 300 and the limit is 2048, so the preview keeps that size and is not
  // enlarged.
  auto crop = inspect::inspect(big, CameraKind::area_scan, Region{0, 0, 0.5, 0.5}, 2048, "jpeg", frame::Work{});
  ASSERT_TRUE(crop.image);
  EXPECT_EQ(crop.image->width, 400u);
  EXPECT_EQ(crop.image->height, 300u);
}

TEST(Crop, KeepsIdentityAndUnpacks) {
  auto f = make(8, 4, pfnc::RGB8, 3);
  // Each byte holds its own index, the last being 95, so the first byte of the crop tells where it
  // was taken from: row 1, column 2 of a frame 8 wide is (8 + 2) * 3 = 30.
  for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(i);
  auto c = inspect::crop(f, Rect{2, 1, 3, 2});
  EXPECT_EQ(c.width, 3u);
  EXPECT_EQ(c.height, 2u);
  EXPECT_EQ(c.frame_id, 7u);
  EXPECT_EQ(c.data[0], (1 * 8 + 2) * 3);
  auto short_frame = make(8, 4, pfnc::Mono8, 1);
  // Ten bytes still cover the pixels asked for, at indexes 0, 1, 8 and 9; the crop is refused
  // because the frame as a whole is too short.
  short_frame.data.resize(10);
  EXPECT_NE(error_of([&] { inspect::crop(short_frame, Rect{0, 0, 2, 2}); }).find("truncated"), std::string::npos);
}

TEST(BoxFilter, RoundedMeans) {
  const std::uint8_t src[] = {0, 10, 20, 30, 1, 2, 3, 4};  // 4 x 2
  // Adding 2 before dividing by 4 rounds to the nearest value: 13 + 2 gives 3 and 57 + 2 gives 14.
  EXPECT_EQ(box_reduce(src, 4, 2, 1, 2, 1), (std::vector<std::uint8_t>{(0 + 10 + 1 + 2 + 2) / 4, (20 + 30 + 3 + 4 + 2) / 4}));
  EXPECT_EQ(box_reduce(src, 4, 2, 1, 3, 2).size(), 6u);
}

// The first row has a bad count, wait and preview size and must report the count. A width of
// 1.0000000005 is let through as rounding error, while NaN has to be refused even though ordered
// comparisons with it are false.
TEST(Validate, FirstFailingCheck) {
  struct Case {
    std::uint32_t fresh;
    std::uint64_t wait;
    std::uint32_t max;
    std::optional<Region> region;
    std::string error;
  } cases[] = {
      {11, 0, 1, std::nullopt, "fresh frames must be 0..10"},
      {0, 0, 0, std::nullopt, "inspection wait must be 1..10000 milliseconds"},
      {0, 10001, 0, std::nullopt, "inspection wait must be 1..10000 milliseconds"},
      {0, 1, 63, std::nullopt, "preview size must be 0 or 64..2048 pixels"},
      {0, 1, 2049, std::nullopt, "preview size must be 0 or 64..2048 pixels"},
      {0, 1, 64, Region{0, 0, 1.0000000005, 1}, "(no error)"},
      {0, 1, 0, Region{0, 0, 0, 1}, "region must be x, y, width, height inside 0..1 with positive width and height"},
      {0, 1, 0, Region{0.5, 0, 0.6, 1}, "region must be x, y, width, height inside 0..1 with positive width and height"},
      {0, 1, 0, Region{NAN, 0, 1, 1}, "region must be x, y, width, height inside 0..1 with positive width and height"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { validate(c.fresh, c.wait, c.max, c.region); }), c.error) << c.error;
  }
}

}  // namespace
