/*
 * Runs the MJPEG session over bodies held in memory and checks what each `next` call yields.
 * `Stream` hands the session its bytes through a read callback and turns each result into a short
 * string, so a test reads as a list of parts followed by a list of outcomes. The session keeps
 * state between calls, such as the last picture and the run of damaged parts, so the order of the
 * `next` calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/fake_hub.hpp"
#include "fixtures/hub_pictures.hpp"
#include "hubs/sources/hub_sources.hpp"

namespace rudivedava::hubs::sources {
namespace {

using rdv_fixtures::make_jpeg;
using rdv_fixtures::mjpeg_part;

// A session over fixed body bytes, and the outcome of each call as a word.
struct Stream {
  std::string bytes;
  std::size_t at = 0;
  std::unique_ptr<pump::FrameSession> session;
  pump::Signals signals;

  explicit Stream(std::string body, std::optional<std::string> boundary = "frame") : bytes(std::move(body)) {
    // The callback keeps `this` and reads `bytes` and `at`, so a `Stream` must stay where it was
    // built. Once the body is used up it returns 0, which the session takes as the end of the
    // stream.
    session = mjpeg_session(
        [this](std::span<char> out) {
          const std::size_t n = std::min(out.size(), bytes.size() - at);
          std::memcpy(out.data(), bytes.data() + at, n);
          at += n;
          return n;
        },
        std::move(boundary), "camera door on hub home", true);
  }
  // "frame WxH", "skip: reason" or "fail: message".
  std::string next() {
    auto r = session->next(signals);
    if (!r) return "fail: " + r.error().message;
    if (auto* f = std::get_if<types::Frame>(&*r)) return "frame " + std::to_string(f->width) + "x" + std::to_string(f->height);
    return std::string("skip: ") + std::get<pump::Skip>(*r).reason;
  }
};

const std::string kEnded = "fail: camera door on hub home ended its MJPEG stream";

// Each picture is compared with the one just before it: in a, a, b, a the second is a repeat, but
// the last is a frame again because b came between.
TEST(MjpegStream, RepeatsAreSkippedOnlyBackToBack) {
  const std::string a = make_jpeg(8, 8, 1), b = make_jpeg(8, 8, 2);
  Stream s(mjpeg_part(a) + mjpeg_part(a) + mjpeg_part(b) + mjpeg_part(a) + "--frame--\r\n");
  EXPECT_EQ(s.next(), "frame 8x8");
  EXPECT_EQ(s.next(), "skip: a repeated image");
  EXPECT_EQ(s.next(), "frame 8x8");
  EXPECT_EQ(s.next(), "frame 8x8");
  EXPECT_EQ(s.next(), kEnded);
}

// Pictures of one length are told apart by their bytes, in either order
// and whichever of them was hashed before.
TEST(MjpegStream, RepeatsOfOneLengthAreToldByTheirBytes) {
  const std::string a = make_jpeg(8, 8, 1);
  // Flipping one bit keeps the length equal. The third byte from the end lies just before the
  // two-byte end-of-image marker, so the JPEG framing is untouched.
  std::string other = a;
  other[other.size() - 3] = static_cast<char>(other[other.size() - 3] ^ 0x01);  // entropy data before the end
  Stream s(mjpeg_part(a) + mjpeg_part(other) + mjpeg_part(other) + mjpeg_part(a) + mjpeg_part(a) + mjpeg_part(other) +
           "--frame--\r\n");
  EXPECT_EQ(s.next(), "frame 8x8");
  // Whether the altered picture still decodes is left open; it must not count as a repeat.
  EXPECT_NE(s.next(), "skip: a repeated image");
  EXPECT_EQ(s.next(), "skip: a repeated image");
  EXPECT_EQ(s.next(), "frame 8x8");
  EXPECT_EQ(s.next(), "skip: a repeated image");
  EXPECT_NE(s.next(), "skip: a repeated image");
  EXPECT_EQ(s.next(), kEnded);
}

TEST(MjpegStream, DelimitersAreFoundWithOrWithoutTheBoundary) {
  const std::string a = make_jpeg(8, 8, 1), b = make_jpeg(16, 8, 2);
  // Parts under another boundary are read; stray lines before them skipped.
  Stream other("preamble\r\n--\r\n" + mjpeg_part(a, "otherframe", false) + mjpeg_part(b, "otherframe") + "--frame--");
  EXPECT_EQ(other.next(), "frame 8x8");
  EXPECT_EQ(other.next(), "frame 16x8");
  EXPECT_EQ(other.next(), kEnded);
  // Learnt from the first delimiter line, trailing blanks dropped.
  Stream learnt("--myboundary  \r\nContent-Type: image/jpeg\r\n\r\n" + a + "\r\n--myboundary--\r\n", std::nullopt);
  EXPECT_EQ(learnt.next(), "frame 8x8");
  EXPECT_EQ(learnt.next(), kEnded);
}

TEST(MjpegStream, PartsThatAreNotPicturesAreSkippedAndPngIsDecoded) {
  const std::string png = rdv_fixtures::make_png(2, 2, 8, PNG_COLOR_TYPE_GRAY, {1, 2, 3, 4});
  Stream s("--frame\r\nContent-Length: 0\r\n\r\n\r\n"
           "--frame\r\nContent-Length: +0\r\n\r\n\r\n"
           "--frame\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi\r\n"
           "--frame\r\n\r\n" + png + "\r\n"
           "--frame\r\nContent-Length: 12 bytes\r\n\r\n");
  EXPECT_EQ(s.next(), "skip: the image is neither JPEG nor PNG");
  // Both bodies are empty, `+0` being read as a length of zero, and a refused picture is
  // remembered like a good one, so the second is a repeat.
  EXPECT_EQ(s.next(), "skip: a repeated image");
  EXPECT_EQ(s.next(), "skip: a part that is not an image");
  EXPECT_EQ(s.next(), "frame 2x2");  // no length, not a JPEG: read to the next delimiter
  EXPECT_EQ(s.next(), "skip: a damaged MJPEG part");
}

TEST(MjpegStream, ThreeDamagedPartsInARowEndTheStream) {
  const std::string a = make_jpeg(8, 8, 1);
  // One run is 70,002 bytes, more than the 65,536 after which a missing delimiter counts as
  // damage.
  const std::string noise = std::string(70'000, 'x') + "\r\n";
  // damaged, good, damaged, damaged: never three in a row.
  Stream mixed("--frame\r\nbad header\r\n\r\n" + mjpeg_part(a) + "--frame\r\nbad\r\n\r\n--frame\r\nbad\r\n\r\n" +
               mjpeg_part(make_jpeg(8, 8, 2)));
  EXPECT_EQ(mixed.next(), "skip: a damaged MJPEG part");
  EXPECT_EQ(mixed.next(), "frame 8x8");
  EXPECT_EQ(mixed.next(), "skip: a damaged MJPEG part");
  EXPECT_EQ(mixed.next(), "skip: a damaged MJPEG part");
  // The good picture further up reset the count, so the two damaged parts after it do not end the
  // stream.
  EXPECT_EQ(mixed.next(), "frame 8x8");
  // More than 64 KiB without a delimiter, three times over.
  Stream lost(noise + noise + noise + noise);
  EXPECT_EQ(lost.next(), "skip: a damaged MJPEG part");
  EXPECT_EQ(lost.next(), "skip: a damaged MJPEG part");
  EXPECT_EQ(lost.next(), "fail: camera door on hub home sent a damaged MJPEG stream (no part delimiter)");
}

TEST(MjpegStream, PartsOver32MiBEndTheStream) {
  // 33554433 is 32 * 1024 * 1024 + 1. No body follows, so the refusal rests on the header alone.
  Stream big("--frame\r\nContent-Length: 33554433\r\n\r\n");
  EXPECT_EQ(big.next(), "fail: camera door on hub home sent an MJPEG part over 32 MiB");
  Stream cut("--frame\r\nContent-Length: 10\r\n\r\nabc");
  // Three of ten promised bytes arrive: that is a failure, not the normal end of a stream.
  EXPECT_EQ(cut.next(), "fail: camera door on hub home failed");
}

TEST(MjpegStream, BoundaryParameter) {
  EXPECT_EQ(boundary_of("Multipart/X-Mixed-Replace; Boundary=\"frame\""), "frame");
  // A boundary of 201 characters is passed over and the next parameter of that name is used.
  EXPECT_EQ(boundary_of("multipart/x-mixed-replace;boundary=" + std::string(201, 'b') + ";boundary=ok"), "ok");
  EXPECT_EQ(boundary_of("multipart/x-mixed-replace"), std::nullopt);
  EXPECT_EQ(boundary_of("multipart/x-mixed-replace; charset; boundary = x "), "x");
}

}  // namespace
}  // namespace rudivedava::hubs::sources
