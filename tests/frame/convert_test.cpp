/*
 * Runs the conversion functions on small hand-built frames and compares the resulting bytes, sizes
 * or error text with values worked out by hand. The first tests cover full-size grey and colour
 * output, including the forms that write into a caller's buffer and the errors they raise. The
 * later ones shrink frames and build previews. The caller's Work goes into the gray8, rgb, rgba,
 * downscale and preview calls, and it decides between averaging and sampling and limits the
 * threads.
 */
#include <gtest/gtest.h>

#include "runtime/settings.hpp"
#include "frame/convert.hpp"
#include "frame/frames.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using test::error_of;
using test::le16;
using test::make_frame;

// gray8 gives an empty result for colour and Bayer formats instead of computing a brightness.
// Deeper scalar samples keep their top eight bits: a Mono14 sample of 64 becomes 64 >> 6 = 1.
TEST(Gray, ScalarFormatsOnly) {
  EXPECT_FALSE(gray8(make_frame(pfnc::RGB8, 1, 1, {1, 2, 3}), Work{}));
  EXPECT_FALSE(gray8(make_frame(pfnc::BayerRG8, 2, 2, {1, 2, 3, 4}), Work{}));
  struct Case {
    std::uint32_t code;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> gray;
  } cases[] = {
      {pfnc::Mono8, {7, 9}, {7, 9}},
      {pfnc::Confidence8, {1, 255}, {1, 255}},
      {pfnc::Mono12p, {0xAB, 0xCD, 0xEF}, {0xDA, 0xEF}},  // 0xDAB >> 4, 0xEFC >> 4
      {pfnc::Mono10, le16({1023, 4095}), {255, 255}},      // out-of-range samples saturate
      {pfnc::Mono14, le16({0x3FFF, 64}), {255, 1}},
      {pfnc::Mono16, le16({0xFFFF, 0x0100}), {255, 1}},
      {pfnc::Coord3D_C16, le16({0x1234, 0}), {0x12, 0}},
  };
  for (const auto& c : cases) {
    auto g = gray8(make_frame(c.code, 2, 1, c.data), Work{});
    // Stops the test here on an empty result, because the next line dereferences it.
    ASSERT_TRUE(g) << pixel_format_name(c.code);
    EXPECT_EQ(*g, c.gray) << pixel_format_name(c.code);
  }
}

TEST(Colour, RgbAndRgbaOfEveryFamily) {
  using B = std::vector<std::uint8_t>;
  EXPECT_EQ(rgb(make_frame(pfnc::BGR8, 1, 1, {1, 2, 3}), Work{}), (B{3, 2, 1}));
  EXPECT_EQ(rgba(make_frame(pfnc::BGR8, 1, 1, {1, 2, 3}), Work{}), (B{3, 2, 1, 255}));
  EXPECT_EQ(rgb(make_frame(pfnc::RGB8, 1, 1, {1, 2, 3, 99}), Work{}), (B{1, 2, 3}));  // extra bytes ignored
  // The source's own alpha of 4 is dropped; rgba output is opaque.
  EXPECT_EQ(rgba(make_frame(pfnc::RGBa8, 1, 1, {1, 2, 3, 4}), Work{}), (B{1, 2, 3, 255}));
  EXPECT_EQ(rgb(make_frame(pfnc::Mono8, 2, 1, {7, 9}), Work{}), (B{7, 7, 7, 9, 9, 9}));
  EXPECT_EQ(rgba(make_frame(pfnc::Mono12, 1, 1, le16({0x0FF0})), Work{}), (B{255, 255, 255, 255}));
  // Twelve-bit samples lose their low four bits, so 160, 320, 480 and 640 become 10, 20, 30 and 40
  // and must give the same colours as the 8-bit frame.
  EXPECT_EQ(rgb(make_frame(pfnc::BayerRG12, 2, 2, le16({160, 320, 480, 640})), Work{}),
            rgb(make_frame(pfnc::BayerRG8, 2, 2, {10, 20, 30, 40}), Work{}));
  // An odd width leaves the last pixel with only half of a chroma pair.
  auto yuv = make_frame(pfnc::YUV422_8, 3, 1, {10, 128, 20, 255, 30, 200});
  EXPECT_EQ(rgb(yuv, Work{}), unpacked(yuv)->data);

  // The buffer must already hold width * height * 3 bytes; rgb_into fills it and does not resize
  // it.
  B into(3);
  rgb_into(make_frame(pfnc::BGR8, 1, 1, {1, 2, 3}), into, Work{});
  EXPECT_EQ(into, (B{3, 2, 1}));
}

// Mono8 pixels go sixteen at a time with the rest one by one, in row bands
// on several threads for a large frame: every pixel is its sample, opaque.
TEST(Colour, Mono8RgbaIsOpaqueGreyAtEveryWidthAndInEveryBand) {
  // Widths fall below, at and just above sixteen. 1021 is 63 * 16 + 13, so its rows end in a
  // remainder, and 1021 x 700 is 714,700 pixels, enough for several threads where the machine has
  // them.
  for (auto [w, h] : {std::pair{1u, 1u}, {15u, 3u}, {16u, 2u}, {17u, 3u}, {37u, 5u}, {1021u, 700u}}) {
    std::vector<std::uint8_t> samples(std::size_t{w} * h);
    // i * 7 alone repeats every 256 samples; the i / 251 term shifts the pattern, so a pixel read
    // 256 places off would not match.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const auto out = rgba(make_frame(pfnc::Mono8, w, h, samples), Work{});
    ASSERT_EQ(out.size(), samples.size() * 4) << w << "x" << h;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::uint8_t v = samples[i];
      ASSERT_TRUE(out[4 * i] == v && out[4 * i + 1] == v && out[4 * i + 2] == v && out[4 * i + 3] == 255)
          << w << "x" << h << " pixel " << i;
    }
  }
}

TEST(Colour, BuffersOfAnotherSizeAreRefusedUntouched) {
  using B = std::vector<std::uint8_t>;
  const auto bayer = make_frame(pfnc::BayerRG8, 2, 2, {10, 20, 30, 40});
  // A 2 x 2 RGB image needs exactly 12 bytes, so one byte too few and one too many are both
  // refused.
  for (std::size_t size : {11u, 13u}) {
    B out(size, 0xEE);
    EXPECT_EQ(error_of([&] { rgb_into(bayer, out, Work{}); }), "conversion buffer does not match the image size") << size;
    // The fill value must survive, which means the size is checked before the first write.
    EXPECT_EQ(out, B(size, 0xEE));
  }
  B rgba_out(17, 0xEE), gray_out(3, 0xEE);
  EXPECT_EQ(error_of([&] { rgba_into(bayer, rgba_out, Work{}); }), "conversion buffer does not match the image size");
  EXPECT_EQ(error_of([&] { gray8_into(make_frame(pfnc::Mono8, 2, 1, {7, 9}), gray_out, Work{}); }),
            "conversion buffer does not match the image size");
  EXPECT_EQ(gray_out, B(3, 0xEE));
}

TEST(Colour, Errors) {
  struct Case {
    types::Frame frame;
    std::string message;
  } cases[] = {
      {make_frame(pfnc::Mono8, 2, 2, {1, 2, 3}), "truncated Mono8 frame"},
      {make_frame(pfnc::Mono16, 2, 1, {1, 2, 3}), "truncated unpacked monochrome frame"},
      {make_frame(pfnc::RGB8, 1, 2, {1, 2, 3, 4, 5}), "truncated RGB frame"},
      {make_frame(pfnc::BayerGB8, 3, 1, {1, 2}), "truncated Bayer8 frame"},
      {make_frame(pfnc::Mono12p, 3, 1, {1, 2}), "truncated Mono12p frame"},
      {make_frame(pfnc::Coord3D_C32f, 1, 1, {0, 0, 0, 0}),
       "unsupported PFNC format 0x012000bf; capture with --format raw to preserve bytes"},
      {make_frame(0x12345678, 1, 1, {0}),
       "unsupported PFNC format 0x12345678; capture with --format raw to preserve bytes"},
      {make_frame(pfnc::RGB8, 0, 0, {}), "image dimensions exceed conversion limit"},
      {make_frame(pfnc::Mono8, 8193, 8192, {}), "image dimensions exceed conversion limit"},
  };
  // The two frames over the dimension limit carry no data, yet they must not be reported as
  // truncated: dimensions are checked before the data length. Of the truncated ones, Mono12p needs
  // 36 bits for three pixels, so 5 bytes, and has 2.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { rgb(c.frame, Work{}); }), c.message) << pixel_format_name(c.frame.pixel_format);
    EXPECT_EQ(error_of([&] { rgba(c.frame, Work{}); }), c.message) << pixel_format_name(c.frame.pixel_format);
  }
  EXPECT_EQ(error_of([] { gray8(make_frame(pfnc::Mono8, 2, 2, {1, 2, 3}), Work{}); }), "truncated Mono8 frame");
}

TEST(Colour, SamplePixels) {
  auto bgr = make_frame(pfnc::BGR8, 2, 1, {1, 2, 3, 4, 5, 6});
  // Pixel (1, 0) is the second triple, 4, 5, 6, read in reverse because the source is BGR.
  EXPECT_EQ(sample_rgb(bgr, 1, 0), (Rgb{6, 5, 4}));
  EXPECT_EQ(sample_rgb(make_frame(pfnc::Mono14, 1, 1, le16({0x3FC0})), 0, 0), (Rgb{255, 255, 255}));
  // The red pixel keeps its own 10, takes green as (20 + 30) / 2 = 25 and blue from the single 40.
  EXPECT_EQ(sample_rgb(make_frame(pfnc::BayerRG8, 2, 2, {10, 20, 30, 40}), 0, 0), (Rgb{10, 25, 40}));
}

// ---- reduction and previews -------------------------------------------------

class Reduction : public ::testing::Test {
 protected:
  const Work smooth{};
};

TEST_F(Reduction, SizesAndFactors) {
  auto bayer = make_frame(pfnc::BayerRG8, 4000, 3000, std::vector<std::uint8_t>(4000 * 3000, 100));
  // One factor serves both axes. Bayer frames shrink in 2 x 2 cells, here 2000 x 1500 of them:
  // 2000 / 640 and 1500 / 480 are both 3.125, rounded up to 4, which gives 500 x 375.
  auto r = downscale(bayer, 640, 480, smooth);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 500u);
  EXPECT_EQ(r->height, 375u);
  EXPECT_EQ(r->pixel_format, pfnc::RGB8);
  // The identity of the source frame, as set by make_frame, carries over to the reduced one.
  EXPECT_EQ(r->frame_id, 7u);
  EXPECT_EQ(r->timestamp_ns, 99u);

  auto mono = make_frame(pfnc::Mono8, 100, 100, test::noise(100 * 100));
  // A frame that already fits its bounds gives no result, so the caller goes on with the original.
  EXPECT_FALSE(downscale(mono, 100, 100, smooth));
  // Only the width is over its bound, and 100 / 60 rounds up to 2; the height is halved too, which
  // keeps the proportions.
  auto m = downscale(mono, 60, 200, smooth);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->width, 50u);
  EXPECT_EQ(m->height, 50u);
  EXPECT_EQ(m->pixel_format, pfnc::Mono8);
  // The block mean of the first 2 x 2 block.
  const unsigned sum = mono.data[0] + mono.data[1] + mono.data[100] + mono.data[101];
  // Adding half the divisor rounds to nearest: a sum of 10 gives 12 / 4 = 3, where plain division
  // gives 2.
  EXPECT_EQ(m->data[0], (sum + 2) / 4);
}

// downscale answers with an empty result where rgb throws: for a format it cannot average, for
// short or absent data and for a zero dimension. The first frame has its full 40,000 bytes, so
// only its format rules it out.
TEST_F(Reduction, NothingForFramesItCannotShrink) {
  EXPECT_FALSE(downscale(make_frame(pfnc::Coord3D_C32f, 100, 100, std::vector<std::uint8_t>(40000)), 10, 10, smooth));
  EXPECT_FALSE(downscale(make_frame(pfnc::Mono8, 100, 100, std::vector<std::uint8_t>(99)), 10, 10, smooth));
  EXPECT_FALSE(downscale(make_frame(pfnc::Mono12p, 100, 100, {}), 10, 10, smooth));
  EXPECT_FALSE(downscale(make_frame(pfnc::Mono8, 0, 100, {}), 0, 0, smooth));
}

// The process's settings reach the conversion through the caller's Work:
// the efficiency decision picks sampling over averaging and the thread
// limit caps the bands, for each settings object on its own.
TEST_F(Reduction, SettingsReachTheConversionThroughItsCaller) {
  efficiency::HostFacts host;
  host.cpu_cores = 16;
  host.memory_total = std::uint64_t{32} << 30;
  runtime::Settings settings(host, std::nullopt), other(host, std::nullopt);
  // The centre sample stands out, so the two methods are easy to tell apart: averaging gives 10
  // and sampling takes the 50.
  auto mono = make_frame(pfnc::Mono8, 3, 3, {1, 2, 3, 4, 50, 6, 7, 8, 9});
  EXPECT_EQ(downscale(mono, 1, 1, work_of(settings))->data, std::vector<std::uint8_t>{10});  // (90 + 4) / 9
  settings.efficiency().configure(efficiency::Mode::Efficient);
  EXPECT_EQ(downscale(mono, 1, 1, work_of(settings))->data, std::vector<std::uint8_t>{50});
  // The second object still averages, so the mode is not shared between settings.
  EXPECT_EQ(downscale(mono, 1, 1, work_of(other))->data, std::vector<std::uint8_t>{10});

  constexpr std::uint64_t kLarge = 4000 * 3000;
  // Twelve million pixels are well over the size at which work is split, and sixteen cores still
  // give no more than eight threads.
  EXPECT_EQ(worker_threads(kLarge, work_of(settings)), 8u);
  settings.set_cpu_threads(3);
  // A configured limit is used as given, whereas the core count of the host leaves one core free,
  // so two cores below give one thread.
  EXPECT_EQ(worker_threads(kLarge, work_of(settings)), 3u);
  EXPECT_EQ(worker_threads(kLarge, work_of(other)), 8u);
  efficiency::HostFacts two = host;
  two.cpu_cores = 2;
  runtime::Settings small(two, std::nullopt);
  EXPECT_EQ(worker_threads(kLarge, work_of(small)), 1u);
}

TEST_F(Reduction, Previews) {
  // Bounds of zero still yield the single pixel, not an empty image.
  auto one = preview_rgba(make_frame(pfnc::Mono8, 1, 1, {42}), 0, 0, smooth);
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.height, 1u);
  EXPECT_EQ(one.rgba, (std::vector<std::uint8_t>{42, 42, 42, 255}));

  auto big = make_frame(pfnc::BayerGB8, 640, 480, test::noise(640 * 480));
  // 640 x 480 is 320 x 240 Bayer cells, and a factor of 2 lands exactly on the bounds.
  auto p = preview_rgba(big, 160, 120, smooth);
  EXPECT_EQ(p.width, 160u);
  EXPECT_EQ(p.height, 120u);
  EXPECT_EQ(p.rgba.size(), 160u * 120 * 4);

  // Unlike downscale, a preview reports an unsupported format as an error, with the same text as
  // rgb.
  EXPECT_EQ(error_of([this] { preview_rgba(make_frame(pfnc::Coord3D_C32f, 4, 4, std::vector<std::uint8_t>(64)), 2, 2, smooth); }),
            "unsupported PFNC format 0x012000bf; capture with --format raw to preserve bytes");
}
