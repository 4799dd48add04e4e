/*
 * Checks what is known about a pixel format from its code alone, then how frame bytes are
 * converted to unpacked or eight-bit samples. The conversions return a FrameRef, which either owns
 * a newly built frame or refers to the caller's, and the tests pin down which of the two happens.
 * Errors are compared as whole messages, so rewording one breaks a test here.
 */
#include <gtest/gtest.h>

#include "frame/frames.hpp"
#include "frame/pixel_format.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using test::error_of;
using test::le16;
using test::make_frame;
using Bytes = std::vector<std::uint8_t>;

TEST(PixelFormat, NamesAndUnpackedForms) {
  EXPECT_EQ(pixel_format_name(pfnc::BayerRG12Packed), "BayerRG12Packed");
  EXPECT_EQ(pixel_format_name(pfnc::YCbCr422_8_CbYCrY), "YCbCr422_8_CbYCrY");
  EXPECT_EQ(pixel_format_name(0x12345678), "Unknown");
  // A code with no known format maps to itself, so callers can pass any code without checking it
  // first.
  EXPECT_EQ(unpacked_format(0x12345678), 0x12345678u);
  EXPECT_EQ(unpacked_format(pfnc::Mono10Packed), pfnc::Mono10);
  EXPECT_EQ(unpacked_format(pfnc::BayerBG10p), pfnc::BayerBG10);
  // The unpacked form is not only about bit packing: here the alpha byte goes and the channel
  // order changes to RGB.
  EXPECT_EQ(unpacked_format(pfnc::BGRa8), pfnc::RGB8);
  EXPECT_EQ(unpacked_format(pfnc::Mono16), pfnc::Mono16);
  EXPECT_EQ(bits_per_pixel(pfnc::Mono10p), 10u);

  auto p = packing(pfnc::BayerGR12Packed);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->unpacked, pfnc::BayerGR12);
  EXPECT_EQ(p->significant_bits, 12u);
  // Tells the two 12-bit layouts apart. For bytes AB CD EF the legacy layout gives 0xABD and
  // 0xEFC, high bits first; the "p" layout fills from the low bits, so 12 34 56 gives 0x412 and
  // 0x563.
  EXPECT_TRUE(p->legacy_packed);
  EXPECT_FALSE(packing(pfnc::Mono10p)->legacy_packed);
  EXPECT_FALSE(packing(pfnc::Mono16));

  EXPECT_TRUE(is_bayer(pfnc::BayerRG10p));
  EXPECT_FALSE(is_bayer(pfnc::Mono8));
  EXPECT_TRUE(is_monochrome(pfnc::Mono12Packed));
  // Coord3D_C16 has one 16-bit sample per pixel, as Mono16 does, yet does not count as monochrome.
  EXPECT_FALSE(is_monochrome(pfnc::Coord3D_C16));
}

TEST(PixelFormat, BayerPatternsAndPositions) {
  // A pattern gives the channel at each place of the 2 x 2 tile, row by row, with 0 red, 1 green
  // and 2 blue. Positions turn that round: the place of red, the two greens, then blue. For GR,
  // {1, 0, 2, 1} has red at 1, greens at 0 and 3 and blue at 2, hence {1, 0, 3, 2}. A code that is
  // not Bayer gets the BG pattern.
  struct Case {
    std::uint32_t code;
    BayerPattern pattern;
    BayerPositions positions;
  } cases[] = {
      {pfnc::BayerGR12Packed, {1, 0, 2, 1}, {1, 0, 3, 2}},
      {pfnc::BayerRG8, {0, 1, 1, 2}, {0, 1, 2, 3}},
      {pfnc::BayerGB10p, {1, 2, 0, 1}, {2, 0, 3, 1}},
      {pfnc::BayerBG16, {2, 1, 1, 0}, {3, 1, 2, 0}},
      {pfnc::Mono8, {2, 1, 1, 0}, {3, 1, 2, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bayer_pattern(c.code), c.pattern) << pixel_format_name(c.code);
    EXPECT_EQ(bayer_positions(c.pattern), c.positions) << pixel_format_name(c.code);
  }
  const std::uint8_t tile[] = {10, 20, 30, 40};
  // Red is 10 and blue is 40; the two greens are averaged, (20 + 30) / 2 = 25.
  EXPECT_EQ(superpixel_rgb(tile, 2, bayer_positions(bayer_pattern(pfnc::BayerRG8)), 0, 0), (Rgb{10, 25, 40}));
}

TEST(PixelFormat, UnpackGoldenVectors) {
  struct Case {
    const char* what;
    std::uint32_t code;
    std::uint32_t width, height;
    Bytes in;
    std::uint32_t out_code;
    Bytes out;
  } cases[] = {
      // Stride 5: the third pixel's missing sixth byte counts as 0.
      {"Mono12p 3 wide", pfnc::Mono12p, 3, 1, {0x12, 0x34, 0x56, 0x78, 0x9A}, pfnc::Mono12,
       le16({0x412, 0x563, 0xA78})},
      // Each row starts at its own stride.
      {"Mono12p 3x2", pfnc::Mono12p, 3, 2, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xFF, 0x0F, 0, 1, 0}, pfnc::Mono12,
       le16({0x412, 0x563, 0xA78, 0xFFF, 0, 1})},
      // Stride 7: the fifth pixel comes from bytes 5 and 6 alone.
      {"Mono10p 5 wide", pfnc::Mono10p, 5, 1, {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x01, 0x02}, pfnc::Mono10,
       le16({0x1AB, 0x3F3, 0x12E, 0xD0, 0x201})},
      {"Mono10Packed", pfnc::Mono10Packed, 2, 1, {0xFF, 0x33, 0x80}, pfnc::Mono10, le16({1023, 515})},
      {"Mono12Packed 3 wide", pfnc::Mono12Packed, 3, 1, {0xAB, 0xCD, 0xEF, 0x12, 0x34}, pfnc::Mono12,
       le16({0xABD, 0xEFC, 0x124})},
      {"BayerRG10Packed", pfnc::BayerRG10Packed, 2, 1, {0x01, 0x21, 0x02}, pfnc::BayerRG10, le16({0x005, 0x00A})},
      // Y0 U Y1 V; the third pixel takes Y from byte 4, U from byte 5 and V = 128.
      {"YUV422_8 3 wide", pfnc::YUV422_8, 3, 1, {10, 128, 20, 255, 30, 200}, pfnc::RGB8,
       {188, 0, 10, 198, 0, 20, 30, 5, 158}},
      {"YCbCr422_8", pfnc::YCbCr422_8, 2, 1, {0, 128, 128, 255}, pfnc::RGB8, {178, 0, 0, 255, 37, 128}},
      {"YUV422_8_UYVY", pfnc::YUV422_8_UYVY, 2, 1, {128, 128, 128, 255}, pfnc::RGB8, {128, 128, 128, 255, 255, 255}},
      {"YCbCr422_8_CbYCrY", pfnc::YCbCr422_8_CbYCrY, 2, 1, {128, 0, 255, 128}, pfnc::RGB8, {178, 0, 0, 255, 37, 128}},
      {"RGBa8", pfnc::RGBa8, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, pfnc::RGB8, {1, 2, 3, 5, 6, 7}},
      {"BGRa8", pfnc::BGRa8, 1, 1, {1, 2, 3, 4}, pfnc::RGB8, {3, 2, 1}},
  };
  for (const auto& c : cases) {
    // The frame needs a name that outlives the FrameRef, since a FrameRef may refer to it instead
    // of owning a copy.
    auto f = make_frame(c.code, c.width, c.height, c.in);
    FrameRef u = unpacked(f);
    ASSERT_TRUE(u.owned()) << c.what;
    EXPECT_EQ(u->pixel_format, c.out_code) << c.what;
    EXPECT_EQ(u->data, c.out) << c.what;
    // Conversion must carry the frame's identity and time over to the new frame.
    EXPECT_EQ(u->frame_id, 7u);
    EXPECT_EQ(u->timestamp_ns, 99u);
  }
}

TEST(PixelFormat, UnpackLeavesOtherFramesAlone) {
  // Sixteen pixels with no data raise no error, because an unknown format is passed through
  // without a length check.
  auto unknown = make_frame(0x12345678, 4, 4, {});
  FrameRef u = unpacked(unknown);
  EXPECT_FALSE(u.owned());
  EXPECT_EQ(&*u, &unknown);
  auto mono16 = make_frame(pfnc::Mono16, 1, 1, le16({0xFFFF}));
  // Only Bayer samples are reduced to eight bits here; a Mono16 frame comes back as it is, still
  // borrowed.
  FrameRef e = eight_bit(mono16);
  EXPECT_FALSE(e.owned());
  EXPECT_EQ(e->pixel_format, pfnc::Mono16);
}

TEST(PixelFormat, EightBitBayerReduction) {
  struct Case {
    std::uint32_t code;
    std::uint16_t sample;
    std::uint32_t out_code;
    std::uint8_t out;
  } cases[] = {
      {pfnc::BayerRG16, 0xFFFF, pfnc::BayerRG8, 255},  {pfnc::BayerRG10, 1500, pfnc::BayerRG8, 255},
      {pfnc::BayerGR10, 1020, pfnc::BayerGR8, 255},    {pfnc::BayerBG12, 0x0123, pfnc::BayerBG8, 0x12},
      {pfnc::BayerGB16, 0x7F00, pfnc::BayerGB8, 0x7F},
  };
  // The shift is the sample's significant bits less 8, and the result is clamped: 1500 in a 10-bit
  // format gives 1500 >> 2 = 375, stored as 255 rather than wrapping to 119.
  for (const auto& c : cases) {
    auto f = make_frame(c.code, 1, 1, le16({c.sample}));
    FrameRef e = eight_bit(f);
    EXPECT_EQ(e->pixel_format, c.out_code);
    EXPECT_EQ(e->data, Bytes{c.out}) << pixel_format_name(c.code);
  }
  // Packed Bayer unpacks, then reduces: 0xABD >> 4.
  auto packed = make_frame(pfnc::BayerRG12Packed, 2, 1, {0xAB, 0xCD, 0xEF});
  FrameRef e = eight_bit(packed);
  EXPECT_EQ(e->pixel_format, pfnc::BayerRG8);
  EXPECT_EQ(e->data, (Bytes{0xAB, 0xEF}));
}

TEST(PixelFormat, UnpackErrors) {
  EXPECT_EQ(error_of([] { unpacked(make_frame(pfnc::Mono10p, 0, 4, Bytes(64))); }),
            "image dimensions exceed conversion limit");
  // The data is empty too, so this message shows that dimensions are checked before length.
  EXPECT_EQ(error_of([] { unpacked(make_frame(pfnc::Mono12p, 8193, 8192, {})); }),
            "image dimensions exceed conversion limit");
  // 4 x 2 BayerGB12p needs 2 rows of 6 bytes.
  EXPECT_EQ(error_of([] { unpacked(make_frame(pfnc::BayerGB12p, 4, 2, Bytes(11))); }), "truncated BayerGB12p frame");
  // Three pixels at two bytes each need 6 bytes, even though the last one has no partner to share
  // chroma with.
  EXPECT_EQ(error_of([] { unpacked(make_frame(pfnc::YUV422_8, 3, 1, Bytes(5))); }), "truncated YUV422_8 frame");
  EXPECT_EQ(error_of([] { eight_bit(make_frame(pfnc::BayerRG16, 2, 2, Bytes(7))); }), "truncated BayerRG16 frame");
}

TEST(PixelFormat, SampleLayoutCheck) {
  struct Case {
    std::uint32_t code;
    std::size_t bytes;
  } ok[] = {{pfnc::Mono8, 1},   {pfnc::Confidence8, 1}, {pfnc::Mono16, 2}, {pfnc::Coord3D_C16, 2},
            {pfnc::BayerGR8, 1}, {pfnc::BayerGR10, 2},  {pfnc::RGB8, 3},   {pfnc::BGR8, 3}};
  // Each buffer holds exactly 4 pixels, the smallest size accepted, and the value returned is the
  // bytes per pixel.
  for (const auto& c : ok) {
    EXPECT_EQ(conversion_mode_name(make_frame(c.code, 2, 2, Bytes(4 * c.bytes))), c.bytes);
  }
  // All 16 bytes are present, so the format itself is what is refused.
  EXPECT_EQ(error_of([] { conversion_mode_name(make_frame(pfnc::Coord3D_C32f, 2, 2, Bytes(16))); }),
            "unsupported PFNC format 0x012000bf; capture with --format raw to preserve bytes");
  // The message names the sample layout, not the exact format as the unpacking errors do.
  EXPECT_EQ(error_of([] { conversion_mode_name(make_frame(pfnc::BayerRG8, 2, 2, Bytes(3))); }), "truncated Bayer8 frame");
  EXPECT_EQ(error_of([] { conversion_mode_name(make_frame(pfnc::Mono12, 2, 2, Bytes(7))); }),
            "truncated unpacked monochrome frame");
  EXPECT_EQ(error_of([] { conversion_mode_name(make_frame(pfnc::Mono8, 0, 0, {})); }),
            "image dimensions exceed conversion limit");
}
