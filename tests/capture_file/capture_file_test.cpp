/*
 * Covers encode_with_meta, which turns a frame and optional JSON metadata into a pgm, ppm, raw,
 * png or jpeg file, along with the PNG writer and metadata helpers beneath it. Outputs are
 * compared byte for byte where the layout is fixed, and otherwise read back through test decoders
 * to compare pixels and embedded texts. The PNG writer is held to a stricter rule: its bytes must
 * equal those of libpng for the same rows. The last tests fix the refusals, including which check
 * comes first when several would fail.
 */
#include <png.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/software_jpeg.hpp"
#include "frame/convert.hpp"
#include "capture_file/decoders.hpp"
#include "capture_file/capture_file.hpp"
#include "capture_file/png.hpp"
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

// The same rows written by libpng with its own adaptive filter choice.
Bytes libpng_by_itself(const Bytes& pixels, std::uint32_t width, std::uint32_t height, int channels, bool fast) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp, so control returns here after a failure in any later call.
  // The empty result cannot equal a real PNG, which makes the comparison in the filter test fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  const auto write = [](png_structp p, png_bytep data, png_size_t n) {
    Bytes& to = *static_cast<Bytes*>(png_get_io_ptr(p));
    to.insert(to.end(), data, data + n);
  };
  // Output is appended to the vector behind the io pointer. The flush callback does nothing, as
  // memory needs no flushing.
  png_set_write_fn(png, &out, write, [](png_structp) {});
  // Must match what encode_png does for the same flag, because a different compression level
  // changes the bytes even when the row filters agree.
  if (fast) png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8,
               channels == 1   ? PNG_COLOR_TYPE_GRAY
               : channels == 4 ? PNG_COLOR_TYPE_RGBA
                               : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, pixels.data() + std::size_t{y} * width * static_cast<std::size_t>(channels));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

TEST(CaptureFile, NetpbmLayouts) {
  auto mono = make_frame(pfnc::Mono8, 2, 1, {7, 9});
  // The header takes 3 + 4 + 4 = 11 bytes, and one byte per pixel follows. In the PPM each gray
  // value is written three times, so 7 becomes 7, 7, 7.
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
  // Two 12-bit pixels fill three bytes. The fourth, 0x55, lies beyond the image and has to survive
  // as well, and the metadata must add nothing.
  auto packed = make_frame(pfnc::Mono12p, 2, 1, {0xAB, 0xCD, 0xEF, 0x55});
  EXPECT_EQ(encode_with_meta(packed, "raw", lab_metadata()), packed.data);
}

TEST(CaptureFile, PngPixelsDecodeBack) {
  struct Case {
    types::Frame frame;
    int colour_type;
    // Mono12p stores the low bits first: AB CD EF holds 0xDAB and 0xEFC, whose top eight bits are
    // DA and EF. In the 2x2 Bayer tile red is 10, the greens are 20 and 30, and blue is 40. The
    // red and blue sites take the mean green, 25, while each green site keeps its own.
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
  // At this size the expected pixels come from rgb() itself, so this checks that the PNG path
  // carries the same conversion unchanged, not that the conversion is right.
  auto big = make_frame(pfnc::BayerGB8, 640, 480, test::noise(640 * 480));
  auto png = test::read_png(encode_with_meta(big, "png", std::nullopt));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.pixels, rgb(big, Work{}));
}

// Rows made so that every filter wins somewhere, with ties and the
// distances of exactly 128 where libpng's weighing turns.
TEST(CaptureFile, PngFiltersAreThoseLibpngWouldChoose) {
  const auto pattern = [](int kind, std::uint32_t x, std::uint32_t y, int c, std::uint8_t random) -> std::uint8_t {
    switch (kind % 8) {
      case 0: return random;                                            // noise
      case 1: return static_cast<std::uint8_t>(3 * x + c);              // ramp along the row: Sub
      case 2: return static_cast<std::uint8_t>(x % 7 == 0 ? 200 : 9);   // repeated rows: Up
      case 3: return static_cast<std::uint8_t>(x + 2 * y + 40 * c);     // plane: Average or Paeth
      case 4: return 0;                                                 // flat: every sum ties
      case 5: return static_cast<std::uint8_t>((x + y) % 2 ? 128 : 0);  // distances of 128
      // Neighbours differ by 128 in either direction, and 0 - 128 wraps to 128 in a byte, so both
      // signs give the same residual.
      case 6: return static_cast<std::uint8_t>(x * x / 3 + y * 5 + (random & 3));
      default: return static_cast<std::uint8_t>(x < 9 ? random : 255 - x);
    }
  };
  // The loops make 1944 comparisons. Width 1 leaves no left neighbour and height 1 no row above,
  // which are the edge cases for the filters that predict from them.
  for (int channels : {1, 3, 4}) {
    for (std::uint32_t width : {1u, 2u, 3u, 5u, 15u, 16u, 17u, 33u, 70u}) {
      for (std::uint32_t height : {1u, 2u, 9u, 24u}) {
        for (int scene = 0; scene < 9; ++scene) {
          const Bytes random = test::noise(std::size_t{width} * height * static_cast<std::size_t>(channels),
                                           static_cast<std::uint32_t>(scene + 1));
          Bytes pixels(random.size());
          for (std::uint32_t y = 0; y < height; ++y) {
            // Scene 8 changes its pattern from row to row.
            const int kind = scene == 8 ? static_cast<int>(y * 5 / 3) : scene;
            for (std::uint32_t x = 0; x < width; ++x) {
              for (int c = 0; c < channels; ++c) {
                // Samples are interleaved by row: with width 5 and 3 channels, y = 1, x = 2, c = 1
                // gives (5 + 2) * 3 + 1 = 22. The same index picks the noise byte, so both buffers
                // need equal sizes.
                const std::size_t i =
                    (std::size_t{y} * width + x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
                pixels[i] = pattern(kind, x, y, c, random[i]);
              }
            }
          }
          for (bool fast : {true, false}) {
            // Whole files are compared, so chunk layout and compressed data have to agree as well
            // as the filters. The first mismatch ends the test, and the message names the
            // combination that reproduces it.
            ASSERT_EQ(encode_png(pixels.data(), width, height, channels, {}, fast),
                      libpng_by_itself(pixels, width, height, channels, fast))
                << channels << " channels, " << width << "x" << height << ", scene " << scene << ", fast " << fast;
          }
        }
      }
    }
  }
}

TEST(CaptureFile, PngMetadataChunks) {
  // Metadata yields two texts: a readable Description built from the context, then the complete
  // JSON. The number run is left out of the first and kept in the second, where keys come out
  // sorted.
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

  // A context without any string value gives no Description, so the full JSON is the only text.
  // Metadata that is not an object is stored in the same way, with é written as itself and not as
  // an escape.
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
  // Without metadata or an encoder argument the file is exactly what the software encoder returns
  // for a default Work.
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
  // Compressed from samples of 50 while the frame holds 1, so the result can match only if the
  // passed encoder's bytes are used as they are.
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
  // One byte over the limit, whereas the value above fills it exactly and is accepted.
  json::Value over = {{"k", std::string(16'384 - 7, 'x')}};
  EXPECT_EQ(metadata_text(exact).size(), 16'384u);
  EXPECT_NO_THROW(encode_with_meta(f, "png", exact));
  // "JPEG" in capitals is not a known format, yet the size error is the one reported: metadata is
  // checked before the format name.
  for (std::string_view format : {"png", "raw", "JPEG"}) {
    EXPECT_EQ(error_of([&] { encode_with_meta(f, format, over); }), "capture metadata exceeds 16384 bytes");
  }
  // Format names are case-sensitive and have no aliases, so "jpg" is refused just like "tiff".
  for (std::string_view format : {"JPEG", "jpg", "tiff", ""}) {
    EXPECT_EQ(error_of([&] { encode_with_meta(f, format, std::nullopt); }),
              fmt::format("unknown image format {}; use png, jpeg, raw, pgm or ppm", format));
  }
  EXPECT_EQ(error_of([&] { encode_with_meta(f, "png", json::Value(std::string("\xff\xfe"))); }),
            "capture metadata is not valid UTF-8 text");
  EXPECT_EQ(error_of([] { encode_with_meta(make_frame(pfnc::Coord3D_C32f, 1, 1, Bytes(4)), "png", std::nullopt); }),
            "unsupported PFNC format 0x012000bf; capture with --format raw to preserve bytes");
  // Four RGB pixels need 12 bytes, so 11 is one short and must be refused before the missing byte
  // is read.
  EXPECT_EQ(error_of([] { encode_with_meta(make_frame(pfnc::RGB8, 2, 2, Bytes(11)), "ppm", std::nullopt); }),
            "truncated RGB frame");
}

TEST(CaptureFile, ContextLine) {
  // The pairs are sorted by key and hold only string values, so run is dropped. The result is
  // nullopt, not an empty string, when the context is not an object, has no entries or cannot
  // exist because the metadata is a bare number.
  EXPECT_EQ(context_line(lab_metadata()), "operator=ann; site=lab");
  EXPECT_EQ(context_line(json::parse(R"({"context":"lab"})")), std::nullopt);
  EXPECT_EQ(context_line(json::parse(R"({"context":{}})")), std::nullopt);
  EXPECT_EQ(context_line(json::parse("3")), std::nullopt);
}
