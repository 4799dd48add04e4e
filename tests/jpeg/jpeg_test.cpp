/*
 * Exercises JPEG compression, comment insertion, structure checks and the conversion of camera
 * frames to 8-bit rasters. Compression is lossy, so those tests decode the result with
 * libjpeg-turbo and bound the mean difference from a synthetic gradient. The header tests use
 * short hand-written byte sequences instead, where exact offsets can be checked. Raster tests
 * compare exact pixels, and the last test runs frames through the whole software encoder.
 */
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include "frame/frames.hpp"
#include "frame/pixel_format.hpp"
#include "jpeg/jpeg.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using test::error_of;
using test::le16;
using test::make_frame;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What libjpeg-turbo's decoder sees in a JPEG.
struct Decoded {
  // Subsampling starts at -1, which equals none of the values the tests expect, so an unread
  // header cannot pass by accident.
  int width = 0, height = 0, subsampling = -1;
  Bytes pixels;  // RGB or gray as asked
};

// Reads the header first, because its dimensions size the pixel buffer. The checks are EXPECT
// rather than ASSERT, so the handle is still destroyed after a failure.
Decoded decode(const Bytes& jpeg, int format) {
  tjhandle h = tjInitDecompress();
  Decoded d;
  int colourspace = 0;
  EXPECT_EQ(tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &d.subsampling, &colourspace), 0)
      << tjGetErrorStr2(h);
  d.pixels.resize(static_cast<std::size_t>(d.width) * d.height * tjPixelSize[format]);
  // The 0 after the width is the pitch and means tightly packed rows, matching the buffer size
  // above.
  EXPECT_EQ(tjDecompress2(h, jpeg.data(), jpeg.size(), d.pixels.data(), d.width, 0, d.height, format, 0), 0)
      << tjGetErrorStr2(h);
  tjDestroy(h);
  return d;
}

// A smooth image compresses with small error everywhere.
Bytes gradient(std::size_t w, std::size_t h, std::size_t channels) {
  Bytes v(w * h * channels);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        // Values stay within 40..167, away from both ends of the byte range. For x = 10, y = 4, c
        // = 1 the sum is 84, halved to 42, giving 82.
        v[(y * w + x) * channels + c] = static_cast<std::uint8_t>((x * 2 + y + c * 60) % 256 / 2 + 40);
      }
    }
  }
  return v;
}

// b must be at least as long as a. An empty a gives 0/0, a NaN, which fails EXPECT_LT instead of
// passing as a perfect match.
double mean_abs_diff(const Bytes& a, const Bytes& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::abs(int(a[i]) - int(b[i]));
  return s / static_cast<double>(a.size());
}

}  // namespace

TEST(Compress, QualityRange) {
  const Bytes px = gradient(16, 16, 3);
  for (std::uint32_t q : {0u, 101u}) {
    EXPECT_EQ(error_of([&] { jpeg::compress(px, 16, 16, jpeg::Layout::Rgb, q); }), "JPEG quality must be 1..100");
  }
  for (std::uint32_t q : {1u, 100u}) EXPECT_NO_THROW(jpeg::compress(px, 16, 16, jpeg::Layout::Rgb, q));
  // Zero width needs zero bytes, so the length check has nothing to object to and the library
  // makes the refusal.
  EXPECT_EQ(error_of([&] { jpeg::compress(px, 0, 16, jpeg::Layout::Rgb); }),
            "tjCompress2(): Invalid argument");  // the library's own text
  // The buffer holds 16 * 16 * 3 = 768 bytes, while 17x16 needs 816.
  EXPECT_EQ(error_of([&] { jpeg::compress(px, 17, 16, jpeg::Layout::Rgb); }),
            "JPEG input of 768 bytes is shorter than a 17x16 image");
}

TEST(Compress, LayoutsDecodeBack) {
  const Bytes rgb = gradient(64, 48, 3);
  Decoded d = decode(jpeg::compress(rgb, 64, 48, jpeg::Layout::Rgb), TJPF_RGB);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.subsampling, TJSAMP_420);
  EXPECT_LT(mean_abs_diff(d.pixels, rgb), 3.0);

  Bytes bgr = rgb;
  // Swapping the first and third channel stores the same picture as BGR, so decoding to RGB must
  // give back the original colours.
  for (std::size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  EXPECT_LT(mean_abs_diff(decode(jpeg::compress(bgr, 64, 48, jpeg::Layout::Bgr), TJPF_RGB).pixels, rgb), 3.0);

  // Neither 33 nor 17 is a multiple of the 8-pixel JPEG block, so this also covers partly filled
  // blocks at the edges.
  const Bytes gray = gradient(33, 17, 1);
  Decoded g = decode(jpeg::compress(gray, 33, 17, jpeg::Layout::Gray), TJPF_GRAY);
  EXPECT_EQ(g.subsampling, TJSAMP_GRAY);
  EXPECT_LT(mean_abs_diff(g.pixels, gray), 2.0);
}

TEST(CommentSegment, InsertedAfterLeadingAppSegments) {
  const Bytes comment = {'h', 'i'};
  Bytes app0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  // The length field 0x0010 counts itself but not the marker: 2 bytes of SOI, 2 of marker and 16
  // of segment end at offset 20, where the comment must start.
  app0.resize(20, 0x41);
  app0.insert(app0.end(), {0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9});
  Bytes out = jpeg::insert_com(app0, comment);
  // A two-byte comment adds 6 bytes: marker, length field (2 + 2 = 4) and text.
  EXPECT_EQ(out.size(), app0.size() + 6);
  EXPECT_EQ((Bytes(out.begin() + 20, out.begin() + 26)), (Bytes{0xFF, 0xFE, 0x00, 0x04, 'h', 'i'}));
  EXPECT_EQ((Bytes(out.begin() + 26, out.end())), (Bytes(app0.begin() + 20, app0.end())));

  // Without an APP segment the comment goes directly after SOI.
  const Bytes dqt = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02};
  EXPECT_EQ(jpeg::insert_com(dqt, comment), (Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0xFF, 0xDB, 0x00, 0x02}));

  // Reusing the buffer gives the same bytes.
  EXPECT_EQ(jpeg::insert_com(Bytes(app0), comment), out);
  // The temporary copy and the const buffer are passed as different value categories; both must
  // give the same bytes.
  const Bytes compressed = jpeg::compress(gradient(16, 16, 3), 16, 16, jpeg::Layout::Rgb);
  EXPECT_EQ(jpeg::insert_com(Bytes(compressed), comment), jpeg::insert_com(compressed, comment));

  // Two APP segments in a row are both kept ahead of the comment.
  const Bytes two = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xE1, 0x00, 0x03, 0x00, 0xFF, 0xDB};
  // SOI takes offsets 0..1, the first segment 2..5 and the second 6..10, so the comment marker
  // lands at 11 and 12.
  EXPECT_EQ(jpeg::insert_com(two, comment)[11], 0xFF);
  EXPECT_EQ(jpeg::insert_com(two, comment)[12], 0xFE);
}

TEST(CommentSegment, Refusals) {
  const Bytes ok = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02};
  // The length field has 16 bits and includes its own 2 bytes, so 65,534 bytes of text would need
  // 65,536. The malformed headers claim a length of 1, too small for the field itself, and of 9,
  // which runs past the end.
  struct Case {
    Bytes jpeg;
    std::size_t comment;
    std::string message;
  } cases[] = {
      {ok, 65'534, "JPEG comment is too long"},
      {{0xFF, 0xD8, 0xFF}, 1, "not a JPEG image"},
      {{0x89, 0x50, 0x4E, 0x47}, 1, "not a JPEG image"},
      {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0x00}, 1, "malformed JPEG header"},
      {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x09, 0x00}, 1, "malformed JPEG header"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { jpeg::insert_com(c.jpeg, Bytes(c.comment, 'x')); }), c.message);
    Bytes kept = c.jpeg;
    EXPECT_EQ(error_of([&] { jpeg::insert_com(std::move(kept), Bytes(c.comment, 'x')); }), c.message);
    // A refused call must leave the moved-in buffer unchanged, so the caller still has its image.
    EXPECT_EQ(kept, c.jpeg);
  }
  // The longest comment that fits: 65,533 + 2 = 65,535, stored as FF FF.
  Bytes longest = jpeg::insert_com(ok, Bytes(65'533, 'x'));
  EXPECT_EQ(longest[4], 0xFF);
  EXPECT_EQ(longest[5], 0xFF);
}

TEST(WellFormed, ChecksDimensionsAndStructure) {
  const Bytes real = jpeg::compress(gradient(40, 30, 3), 40, 30, jpeg::Layout::Rgb);
  EXPECT_TRUE(jpeg::well_formed(real, 40, 30));
  EXPECT_FALSE(jpeg::well_formed(real, 40, 31));
  EXPECT_FALSE(jpeg::well_formed(real, 41, 30));
  // Drops the last byte of the end marker.
  Bytes cut(real.begin(), real.end() - 1);
  EXPECT_FALSE(jpeg::well_formed(cut, 40, 30));
  // The scan comes with no frame header before it, so there are no dimensions to check.
  const Bytes scan_first = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xD9};
  EXPECT_FALSE(jpeg::well_formed(scan_first, 40, 30));
  // A comment ahead of the frame header is walked over.
  EXPECT_TRUE(jpeg::well_formed(jpeg::insert_com(real, Bytes(300, 'c')), 40, 30));
  // Asking for 0x0 must not make a missing frame header look like a match.
  EXPECT_FALSE(jpeg::well_formed(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, 0, 0));
}

TEST(Raster, GrayForMonochromeRgbOtherwise) {
  // High bit depths keep their top 8 bits. Mono12p packs two samples into three bytes: AB CD EF
  // holds 0xDAB and 0xEFC, giving DA and EF. The 4095 exceeds 10 bits and is clamped to 255. In
  // the Bayer case the first pixel is red, so its green is the mean of 20 and 30. Coord3D_C8 does
  // not count as monochrome, so its value is repeated over three channels.
  struct Case {
    types::Frame frame;
    std::uint32_t channels;
    Bytes pixels;
  } cases[] = {
      {make_frame(pfnc::Mono10, 2, 1, le16({1023, 4095})), 1, {255, 255}},
      {make_frame(pfnc::Mono12p, 2, 1, {0xAB, 0xCD, 0xEF}), 1, {0xDA, 0xEF}},
      {make_frame(pfnc::Mono16, 1, 1, le16({0x8001})), 1, {0x80}},
      {make_frame(pfnc::RGB8, 1, 1, {1, 2, 3}), 3, {1, 2, 3}},
      {make_frame(pfnc::BayerRG8, 2, 2, {10, 20, 30, 40}), 3, {10, 25, 40, 10, 20, 40, 10, 30, 40, 10, 25, 40}},
      {make_frame(pfnc::Coord3D_C8, 1, 1, {5}), 3, {5, 5, 5}},
  };
  for (const auto& c : cases) {
    auto r = jpeg::Raster::from_frame(c.frame, frame::Work{});
    EXPECT_EQ(r.channels, c.channels) << pixel_format_name(c.frame.pixel_format);
    EXPECT_EQ(r.pixels, c.pixels) << pixel_format_name(c.frame.pixel_format);
    EXPECT_EQ(r.width, c.frame.width);
    EXPECT_EQ(r.height, c.frame.height);
    // fill_raster writes into the caller's buffer, sized exactly here, and must agree with
    // from_frame.
    Bytes into(c.pixels.size());
    jpeg::fill_raster(c.frame, into, frame::Work{});
    EXPECT_EQ(into, c.pixels);
  }
}

TEST(Raster, LimitsAndTruncation) {
  EXPECT_EQ(error_of([] { jpeg::Raster::from_frame(make_frame(pfnc::Mono8, 0, 0, {}), frame::Work{}); }),
            "image dimensions exceed conversion limit");
  // One column over the limit and with no data: the dimension error must come before the
  // truncation error.
  EXPECT_EQ(error_of([] { jpeg::Raster::from_frame(make_frame(pfnc::Mono8, 8193, 8192, {}), frame::Work{}); }),
            "image dimensions exceed conversion limit");
  EXPECT_EQ(error_of([] { jpeg::Raster::from_frame(make_frame(pfnc::Mono16, 3, 2, Bytes(11)), frame::Work{}); }),
            "truncated unpacked monochrome frame");
  EXPECT_EQ(error_of([] { jpeg::Raster::from_frame(make_frame(pfnc::Mono8, 3, 2, Bytes(5)), frame::Work{}); }),
            "truncated Mono8 frame");
  // Exactly 8192 x 8192 is still accepted.
  auto limit = jpeg::Raster::from_frame(make_frame(pfnc::Mono8, 8192, 8192, Bytes(8192 * 8192, 1)), frame::Work{});
  EXPECT_EQ(limit.pixels.size(), 8192u * 8192);
}

TEST(SoftwareEncoder, FormatsAndErrors) {
  Decoded rgb = decode(jpeg::encode_software(make_frame(pfnc::RGB8, 640, 480, gradient(640, 480, 3)), frame::Work{}), TJPF_RGB);
  EXPECT_EQ(rgb.width, 640);
  EXPECT_EQ(rgb.subsampling, TJSAMP_420);

  // 0x0800 is 2048, and 2048 >> 4 = 128, which is what the decoded pixels must show within 1.
  std::vector<std::uint16_t> samples(32 * 8, 0x0800);
  Bytes mono12;
  for (auto s : samples) mono12.insert(mono12.end(), {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8)});
  Decoded gray = decode(jpeg::encode_software(make_frame(pfnc::Mono12, 32, 8, mono12), frame::Work{}), TJPF_GRAY);
  EXPECT_EQ(gray.subsampling, TJSAMP_GRAY);
  for (auto v : gray.pixels) EXPECT_NEAR(v, 128, 1);

  EXPECT_EQ(decode(jpeg::encode_software(make_frame(pfnc::Mono8, 8, 8, Bytes(64, 9)), frame::Work{}), TJPF_GRAY).subsampling,
            TJSAMP_GRAY);
  // A 4x4 BGR frame needs 48 bytes, so this one is a single byte short.
  EXPECT_EQ(error_of([] { jpeg::encode_software(make_frame(pfnc::BGR8, 4, 4, Bytes(47)), frame::Work{}); }), "truncated BGR8 frame");
  EXPECT_EQ(error_of([] { jpeg::encode_software(make_frame(pfnc::RGB8, 0, 4, {}), frame::Work{}); }),
            "image dimensions exceed conversion limit");
  // 64 bytes is the full size for 4x4 at 4 bytes per pixel, so the format is the only reason left
  // to refuse.
  EXPECT_EQ(error_of([] { jpeg::encode_software(make_frame(pfnc::Coord3D_C32f, 4, 4, Bytes(64)), frame::Work{}); }),
            "unsupported PFNC format 0x012000bf; capture with --format raw to preserve bytes");
}
