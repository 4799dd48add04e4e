/*
 * Checks the conversion of RGB to a luma plane and a half-resolution plane of interleaved chroma
 * pairs. The convert helper allocates both planes with a marker value, so the tests see wrong
 * samples as well as writes into row padding.
 */
#include <gtest/gtest.h>

#include "frame/frames.hpp"
#include "frame/kernels.hpp"
#include "jpeg/jpeg.hpp"

using namespace rudivedava;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Planes {
  Bytes luma, chroma;
};

Planes convert(const Bytes& rgb, std::size_t w, std::size_t h, std::size_t luma_stride, std::size_t chroma_stride,
               const frame::Work& work = {}) {
  // Chroma rows round up: a height of 3 gives 2 rows, the second covering a single image row.
  Planes p{Bytes(h * luma_stride, 0xEE), Bytes((h + 1) / 2 * chroma_stride, 0xEE)};
  jpeg::ycbcr420(rgb, w, h, p.luma, luma_stride, p.chroma, chroma_stride, work);
  return p;
}

const frame::Work kSerial{16, {std::nullopt, 16, 2}};
const frame::Work kEight{16, {std::nullopt, 16, 0}};

}  // namespace

TEST(ColourPlanes, OnePixel) {
  Planes p = convert({255, 255, 255}, 1, 1, 1, 2);
  EXPECT_EQ(p.luma, Bytes{255});
  EXPECT_EQ(p.chroma, (Bytes{128, 128}));
  // Pure blue comes to 255.5 for the first chroma value, which is clamped to 255.
  EXPECT_EQ(convert({0, 0, 255}, 1, 1, 1, 2).chroma, (Bytes{255, 107}));
  EXPECT_EQ(convert({255, 255, 0}, 1, 1, 1, 2).chroma, (Bytes{1, 149}));
}

TEST(ColourPlanes, OddSizeGoldenWithPadding) {
  // Golden values from an independent implementation of the formulas.
  const Bytes rgb = {0,  0,  0,   97,  13,  201, 194, 26, 146, 31, 151, 7,  128, 164,
                     208, 225, 177, 153, 62,  46,  14, 159, 59,  215, 0,  72,  160};
  // Rows hold 3 luma bytes in a stride of 4, and 2 chroma pairs in a stride of 5. The last pair
  // covers only the corner pixel (0, 72, 160), giving 184 and 85.
  Planes p = convert(rgb, 3, 3, 4, 5);  // strides with padding that must stay untouched
  EXPECT_EQ(p.luma, (Bytes{0, 60, 90, 0xEE, 99, 158, 189, 0xEE, 47, 107, 61, 0xEE}));
  EXPECT_EQ(p.chroma, (Bytes{142, 117, 134, 178, 0xEE, 149, 152, 184, 85, 0xEE}));
}

TEST(ColourPlanes, ChunksMatchTheSerialResult) {
  // Odd sizes leave incomplete 2x2 blocks at the right and bottom edges, which both runs must
  // treat alike.
  const std::size_t w = 1001, h = 601;
  const Bytes rgb = test::noise(w * h * 3, 3);
  Planes serial = convert(rgb, w, h, w + 3, w + 1, kSerial);
  Planes banded = convert(rgb, w, h, w + 3, w + 1, kEight);
  EXPECT_EQ(serial.luma, banded.luma);
  EXPECT_EQ(serial.chroma, banded.chroma);
}

TEST(ColourPlanes, UndersizedPlanesConvertNothing) {
  Bytes luma(8, 0xEE), chroma(1, 0xEE);
  // The luma plane is large enough, so finding it unchanged shows that sizes are checked before
  // anything is written.
  EXPECT_THROW(jpeg::ycbcr420(Bytes(12), 2, 2, luma, 2, chroma, 2, frame::Work{}), std::invalid_argument);  // chroma too small
  EXPECT_EQ(luma, Bytes(8, 0xEE));
  Bytes enough(4);
  EXPECT_THROW(jpeg::ycbcr420(Bytes(11), 2, 2, luma, 2, enough, 2, frame::Work{}), std::invalid_argument);  // rgb too short
  EXPECT_THROW(jpeg::ycbcr420(Bytes(12), 2, 2, luma, 1, enough, 2, frame::Work{}), std::invalid_argument);  // stride < width
  Bytes empty_luma, empty_chroma;
  // An empty image is valid and needs no storage.
  EXPECT_NO_THROW(jpeg::ycbcr420(Bytes{}, 0, 0, empty_luma, 0, empty_chroma, 0, frame::Work{}));
}
