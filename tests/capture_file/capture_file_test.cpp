#include <png.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/software_jpeg.hpp"
#include "frame/convert.hpp"
#include "capture_file/decoders.hpp"
#include "capture_file/capture_file.hpp"
#include "frame/frames.hpp"
#include "jpeg/jpeg.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using test::error_of;
using test::make_frame;
using Bytes = std::vector<std::uint8_t>;

namespace {

json::Value lab_metadata() {
  return json::parse(R"({"camera":"sim:0","context":{"site":"lab","operator":"ann","run":3},"frame_id":7})");
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(CaptureFile, NetpbmLayouts) {
  auto mono = make_frame(pfnc::Mono8, 2, 1, {7, 9});
  EXPECT_EQ(encode_with_meta(mono, "pgm", std::nullopt), text_bytes(std::string("P5\n2 1\n255\n") + "\x07\x09"));
  EXPECT_EQ(encode_with_meta(mono, "ppm", std::nullopt),
            text_bytes(std::string("P6\n2 1\n255\n") + "\x07\x07\x07\x09\x09\x09"));
  auto rgb8 = make_frame(pfnc::RGB8, 1, 1, {1, 2, 3});
  EXPECT_EQ(error_of([&] { encode_with_meta(rgb8, "pgm", std::nullopt); }),
            "PGM requires a monochrome image; use PNG or PPM");
  // Metadata is checked even where the format cannot hold it.
  EXPECT_EQ(encode_with_meta(mono, "pgm", lab_metadata()).size(), 13u);
}

TEST(CaptureFile, RawKeepsTheCameraBytes) {
  auto packed = make_frame(pfnc::Mono12p, 2, 1, {0xAB, 0xCD, 0xEF, 0x55});
  EXPECT_EQ(encode_with_meta(packed, "raw", lab_metadata()), packed.data);
}

TEST(CaptureFile, PngPixelsDecodeBack) {
  struct Case {
    types::Frame frame;
    int colour_type;
    Bytes pixels;
  } cases[] = {
      {make_frame(pfnc::Mono12p, 2, 1, {0xAB, 0xCD, 0xEF}), PNG_COLOR_TYPE_GRAY, {0xDA, 0xEF}},
      {make_frame(pfnc::Mono8, 3, 1, {1, 2, 3}), PNG_COLOR_TYPE_GRAY, {1, 2, 3}},
      {make_frame(pfnc::RGB8, 1, 2, {1, 2, 3, 4, 5, 6}), PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}},
      {make_frame(pfnc::BGR8, 1, 1, {1, 2, 3}), PNG_COLOR_TYPE_RGB, {3, 2, 1}},
      {make_frame(pfnc::BayerRG8, 2, 2, {10, 20, 30, 40}), PNG_COLOR_TYPE_RGB,
       {10, 25, 40, 10, 20, 40, 10, 30, 40, 10, 25, 40}},
  };
  for (const auto& c : cases) {
    auto png = test::read_png(encode_with_meta(c.frame, "png", std::nullopt));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, c.frame.width);
    EXPECT_EQ(png.height, c.frame.height);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(png.color_type, c.colour_type) << pixel_format_name(c.frame.pixel_format);
    EXPECT_EQ(png.pixels, c.pixels) << pixel_format_name(c.frame.pixel_format);
    EXPECT_TRUE(png.texts.empty());
  }
  auto big = make_frame(pfnc::BayerGB8, 640, 480, test::noise(640 * 480));
  auto png = test::read_png(encode_with_meta(big, "png", std::nullopt));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.pixels, rgb(big, Work{}));
}

TEST(CaptureFile, PngMetadataChunks) {
  auto png = test::read_png(encode_with_meta(make_frame(pfnc::Mono8, 1, 1, {5}), "png", lab_metadata()));
  ASSERT_TRUE(png.ok) << png.error;
  ASSERT_EQ(png.texts.size(), 2u);
  EXPECT_EQ(png.texts[0].key, "Description");
  EXPECT_EQ(png.texts[0].text, "operator=ann; site=lab");
  EXPECT_EQ(png.texts[1].key, "rudivedava");
  EXPECT_EQ(png.texts[1].text, R"({"camera":"sim:0","context":{"operator":"ann","run":3,"site":"lab"},"frame_id":7})");
  EXPECT_EQ(json::parse(png.texts[1].text), lab_metadata());
  for (const auto& t : png.texts) {
    EXPECT_EQ(t.compression, PNG_ITXT_COMPRESSION_NONE);
    EXPECT_EQ(t.lang, "");
    EXPECT_EQ(t.lang_key, "");
  }

  auto numbers = test::read_png(
      encode_with_meta(make_frame(pfnc::Mono8, 1, 1, {5}), "png", json::parse(R"({"context":{"run":3}})")));
  ASSERT_EQ(numbers.texts.size(), 1u);
  EXPECT_EQ(numbers.texts[0].key, "rudivedava");
  auto list = test::read_png(encode_with_meta(make_frame(pfnc::Mono8, 1, 1, {5}), "png", json::parse("[1,\"é\"]")));
  ASSERT_EQ(list.texts.size(), 1u);
  EXPECT_EQ(list.texts[0].text, "[1,\"é\"]");
}

TEST(CaptureFile, JpegWithCommentSegment) {
  auto f = make_frame(pfnc::RGB8, 64, 32, test::noise(64 * 32 * 3));
  EXPECT_EQ(encode_with_meta(f, "jpeg", std::nullopt), jpeg::encode_software(f, Work{}));
  const Bytes file = encode_with_meta(f, "jpeg", lab_metadata());
  auto jpeg = test::read_jpeg(file);
  ASSERT_TRUE(jpeg.ok) << jpeg.error;
  EXPECT_EQ(jpeg.width, 64u);
  EXPECT_EQ(jpeg.height, 32u);
  EXPECT_EQ(jpeg.components, 3);
  ASSERT_EQ(jpeg.comments.size(), 1u);
  EXPECT_EQ(json::parse(jpeg.comments[0]), lab_metadata());

  // Gray frames give gray JPEGs.
  auto gray = test::read_jpeg(encode_with_meta(make_frame(pfnc::Mono16, 8, 8, Bytes(128, 0x80)), "jpeg", json::Value(1)));
  ASSERT_TRUE(gray.ok) << gray.error;
  EXPECT_EQ(gray.components, 1);
  EXPECT_EQ(gray.comments, std::vector<std::string>{"1"});
}

TEST(CaptureFile, JpegEncoderIsThePassedOne) {
  const Bytes fixed = jpeg::compress(Bytes(16 * 16, 50), 16, 16, jpeg::Layout::Gray);
  int calls = 0;
  JpegEncoder encoder = [&](const types::Frame&) {
    ++calls;
    return fixed;
  };
  auto f = make_frame(pfnc::Mono8, 16, 16, Bytes(256, 1));
  EXPECT_EQ(encode_with_meta(f, "jpeg", std::nullopt, encoder), fixed);
  EXPECT_EQ(calls, 1);
}

TEST(CaptureFile, Refusals) {
  auto f = make_frame(pfnc::Mono8, 1, 1, {5});
  // {"k":"xxx..."} is 8 bytes plus the text.
  json::Value exact = {{"k", std::string(16'384 - 8, 'x')}};
  json::Value over = {{"k", std::string(16'384 - 7, 'x')}};
  EXPECT_EQ(metadata_text(exact).size(), 16'384u);
  EXPECT_NO_THROW(encode_with_meta(f, "png", exact));
  for (std::string_view format : {"png", "raw", "JPEG"}) {
    EXPECT_EQ(error_of([&] { encode_with_meta(f, format, over); }), "capture metadata exceeds 16384 bytes");
  }
  for (std::string_view format : {"JPEG", "jpg", "tiff", ""}) {
    EXPECT_EQ(error_of([&] { encode_with_meta(f, format, std::nullopt); }),
              fmt::format("unknown image format {}; use png, jpeg, raw, pgm or ppm", format));
  }
  EXPECT_EQ(error_of([&] { encode_with_meta(f, "png", json::Value(std::string("\xff\xfe"))); }),
            "capture metadata is not valid UTF-8 text");
  EXPECT_EQ(error_of([] { encode_with_meta(make_frame(pfnc::Coord3D_C32f, 1, 1, Bytes(4)), "png", std::nullopt); }),
            "unsupported PFNC format 0x012000bf; capture with --format raw to preserve bytes");
  EXPECT_EQ(error_of([] { encode_with_meta(make_frame(pfnc::RGB8, 2, 2, Bytes(11)), "ppm", std::nullopt); }),
            "truncated RGB frame");
}

TEST(CaptureFile, ContextLine) {
  EXPECT_EQ(context_line(lab_metadata()), "operator=ann; site=lab");
  EXPECT_EQ(context_line(json::parse(R"({"context":"lab"})")), std::nullopt);
  EXPECT_EQ(context_line(json::parse(R"({"context":{}})")), std::nullopt);
  EXPECT_EQ(context_line(json::parse("3")), std::nullopt);
}
