/*
 * Runs small pictures built in memory through decode and compares the frame or the error text that
 * comes back. The fixtures make the JPEG and PNG bytes, the tests cut or alter some of them, and
 * reason turns a result into one string so that refusals fit in a table. Pixels are spelled out
 * for PNG, which is lossless; JPEG checks look at sizes, channels or two decodes of the same
 * bytes. One test decodes good pictures again after refused ones, to show that a refusal leaves
 * nothing behind.
 */
#include "hubs/image/image.hpp"

#include <gtest/gtest.h>

#include "fixtures/hub_pictures.hpp"

namespace rudivedava::hubs::image {
namespace {

using rdv_fixtures::make_jpeg;
using rdv_fixtures::make_png;

// Success becomes the word "decoded", so a picture that should have been refused fails the
// comparison with a readable value.
std::string reason(std::string_view bytes) {
  auto r = decode(bytes);
  return r ? std::string("decoded") : std::string(r.error());
}

TEST(HubImage, RefusalsHaveTheirFixedReasons) {
  const std::string good = make_jpeg(64, 64);
  // Cutting 100 bytes off the end leaves the header whole, so the refusal has to come from the
  // picture data.
  const std::string cut = good.substr(0, good.size() - 100);
  const std::string png = make_png(2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6});
  // Bytes with a zero among them need an explicit length, as a plain literal would end there.
  // Seven bytes of a PNG are one short of its 8-byte signature, so it is not recognised at all; 20
  // bytes get past the signature and stop inside the header chunk.
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"", "the image is neither JPEG nor PNG"},
      {"\xFF", "the image is neither JPEG nor PNG"},
      {png.substr(0, 7), "the image is neither JPEG nor PNG"},
      {std::string("\xFF\xD8garbage", 9), "the JPEG header is damaged"},
      {std::string("\xFF\xD8\xFF\xDB\x00", 5), "the JPEG header is damaged"},
      {cut, "the JPEG data is damaged"},
      {make_jpeg(8193, 10), "image dimensions are outside 1..8192"},
      {make_jpeg(16, 16, 0, TJPF_CMYK), "unsupported JPEG colour space"},
      {png.substr(0, png.size() - 20), "the PNG data is damaged"},
      {png.substr(0, 20), "the PNG header is damaged"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(c.bytes), c.reason) << c.bytes.size() << " bytes";
}

TEST(HubImage, JpegDecodesToRgbAtTheEdgeSizes) {
  // 8192 is the largest side allowed and 1 the smallest, so this picture touches both ends at
  // once.
  auto wide = decode(make_jpeg(8192, 1));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 8192u);
  EXPECT_EQ(wide->data.size(), 8192u * 3);
  EXPECT_EQ(wide->pixel_format, kRgb8);
  EXPECT_EQ(wide->frame_id, 0u);

  auto gray = decode(make_jpeg(8, 8, 3, TJPF_GRAY));
  ASSERT_TRUE(gray);
  // A gray JPEG still comes out with three bytes a pixel, its one sample repeated in each.
  for (std::size_t i = 0; i < gray->data.size(); i += 3) {
    EXPECT_EQ(gray->data[i], gray->data[i + 1]);
    EXPECT_EQ(gray->data[i], gray->data[i + 2]);
  }
}

TEST(HubImage, PngIsNormalisedToEightBitRgb) {
  // 16-bit RGBA: two pixels, alpha dropped, high bytes kept.
  auto rgba16 = decode(make_png(2, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA,
                                {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00,
                                 0x00}));
  ASSERT_TRUE(rgba16) << rgba16.error();
  // Samples are big-endian, so 0x1234 becomes 0x12. The second pixel has alpha 0 and keeps its
  // colour: alpha is cut off, not blended in.
  EXPECT_EQ(rgba16->data, (std::vector<std::uint8_t>{0x12, 0x56, 0x9A, 0x01, 0x02, 0x03}));

  // 1-bit gray: black and white.
  auto bits = decode(make_png(8, 1, 1, PNG_COLOR_TYPE_GRAY, {0b10100000}));
  ASSERT_TRUE(bits);
  // Bits run from the high end, so 0b101 gives white, black, white; indexes 0, 3 and 6 are the
  // first bytes of those pixels.
  EXPECT_EQ(bits->data[0], 255);
  EXPECT_EQ(bits->data[3], 0);
  EXPECT_EQ(bits->data[6], 255);

  // A palette with a transparency chunk comes out as RGB.
  auto pal = decode(make_png(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 0}, false, {{10, 20, 30}, {40, 50, 60}}, {0, 128}));
  ASSERT_TRUE(pal);
  // The indexes are {1, 0}, so the second palette entry comes first; entry 0 has alpha 0 and still
  // shows its full colour.
  EXPECT_EQ(pal->data, (std::vector<std::uint8_t>{40, 50, 60, 10, 20, 30}));

  // An interlaced picture decodes to the same pixels as its twin.
  std::vector<std::uint8_t> pixels(9 * 9 * 3);
  // 7 is odd and i stays below 243, so all the bytes differ and a misplaced pixel cannot go
  // unnoticed.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto flat = decode(make_png(9, 9, 8, PNG_COLOR_TYPE_RGB, pixels));
  auto laced = decode(make_png(9, 9, 8, PNG_COLOR_TYPE_RGB, pixels, true));
  ASSERT_TRUE(flat && laced);
  EXPECT_EQ(flat->data, pixels);
  EXPECT_EQ(laced->data, pixels);
}

// A buffer of the frame's size is written over in place whatever it held;
// one of another size is sized to the frame. Either decodes as a fresh one.
TEST(HubImage, DecodesIntoTheBufferItIsGiven) {
  const std::string jpeg = make_jpeg(64, 32, 5);
  const std::string cut = jpeg.substr(0, jpeg.size() - 100);
  const std::string gray = make_png(3, 2, 8, PNG_COLOR_TYPE_GRAY, {0, 40, 80, 120, 160, 200});
  for (const std::string* picture : {&jpeg, &gray}) {
    SCOPED_TRACE(picture == &jpeg ? "jpeg" : "png");
    const auto fresh = decode(*picture);
    ASSERT_TRUE(fresh);
    std::vector<std::uint8_t> stale(fresh->data.size(), 0xAB);
    // Moving a vector hands over its storage, so this address can be compared with that of the
    // decoded frame.
    const std::uint8_t* storage = stale.data();
    const auto reused = decode(*picture, std::move(stale));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->data.data(), storage);
    EXPECT_EQ(reused->data, fresh->data);
    // Empty, too small and too large: for the 18-byte frame of the PNG these are 0, 10 and 36
    // bytes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, fresh->data.size() * 2}) {
      const auto sized = decode(*picture, std::vector<std::uint8_t>(size, 0xAB));
      ASSERT_TRUE(sized);
      EXPECT_EQ(sized->data, fresh->data) << size;
    }
    // The decoder kept by the thread still decodes after a refused picture.
    EXPECT_EQ(reason(cut), "the JPEG data is damaged");
    EXPECT_EQ(decode(*picture)->data, fresh->data);
    // This refusal comes at the header, the one before in the middle of the data, so decoding is
    // broken off at two different stages.
    EXPECT_EQ(reason(std::string("\xFF\xD8garbage", 9)), "the JPEG header is damaged");
    EXPECT_EQ(decode(*picture)->data, fresh->data);
  }
}

TEST(HubImage, OversizedPngIsRefusedFromItsHeader) {
  // 9000 x 1 gray: refused before the rows are read.
  std::vector<std::uint8_t> row(9000, 0);
  EXPECT_EQ(reason(make_png(9000, 1, 8, PNG_COLOR_TYPE_GRAY, row)), "image dimensions are outside 1..8192");
}

// Asked for four bytes a pixel, alpha is kept and a picture without it is
// opaque; a caller's smaller side refuses from the header too.
TEST(HubImage, RgbaKeepsAlphaAndASmallerSideIsTheCallers) {
  const Options rgba{.rgba = true};
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      {"gray alpha", make_png(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {7, 9}), {7, 7, 7, 9}},
      {"rgb", make_png(1, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3}), {1, 2, 3, 255}},
      {"rgba", make_png(1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4}), {1, 2, 3, 4}},
      {"palette with transparency",
       make_png(1, 1, 8, PNG_COLOR_TYPE_PALETTE, {0}, false, {{10, 20, 30}}, {128}),
       {10, 20, 30, 128}},
  };
  for (const auto& c : cases) {
    const auto out = decode(c.bytes, {}, rgba);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(out->pixel_format, kRgba8) << c.name;
    EXPECT_EQ(out->data, c.pixels) << c.name;
  }
  const auto jpeg = decode(make_jpeg(16, 8), {}, rgba);
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->data.size(), 16u * 8 * 4);
  for (std::size_t i = 3; i < jpeg->data.size(); i += 4) EXPECT_EQ(jpeg->data[i], 255) << i;

  // The limit is inclusive: 64 passes, and 65 is refused as a width and as a height, with a
  // message of its own.
  const Options small{.max_side = 64};
  EXPECT_TRUE(decode(make_jpeg(64, 8), {}, small));
  for (const auto& picture :
       {make_jpeg(65, 8), make_png(1, 65, 8, PNG_COLOR_TYPE_GRAY, std::vector<std::uint8_t>(65))}) {
    const auto out = decode(picture, {}, small);
    ASSERT_FALSE(out);
    EXPECT_STREQ(out.error(), "image dimensions are over the size allowed here");
  }
}

}  // namespace
}  // namespace rudivedava::hubs::image
