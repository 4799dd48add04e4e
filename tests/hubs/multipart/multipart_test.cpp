/*
 * Feeds fixed bytes through a Reader in steps of seven and checks what the line, part and JPEG
 * readers take from the stream and what they leave behind. Bytes supplies the input and keeps the
 * position; the read functions work on one Reader in turn, so each goes on where the one before
 * stopped. A read_line after a part or a picture shows that no byte too many was consumed.
 */
#include "hubs/multipart/multipart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace rudivedava::hubs::multipart {
namespace {

// A reader over fixed bytes, handed out in small steps so that every
// boundary of the buffer is crossed.
struct Bytes {
  std::string data;
  std::size_t at = 0;
  std::size_t step = 7;
  // The callback keeps a pointer to this object, so the Bytes must outlive the Reader and stay in
  // place.
  Reader reader() {
    return Reader(
        [this](std::span<char> out) {
          // Ten bytes are handed out as 7, then 3, then 0; the 0 tells the Reader that the input
          // has ended.
          const std::size_t n = std::min({out.size(), step, data.size() - at});
          std::memcpy(out.data(), data.data() + at, n);
          at += n;
          return n;
        },
        2048);
  }
};

TEST(MultipartLines, KeepUpTo1026BytesAndSkipLongerOnes) {
  // The limit counts the line ending: 1024 + 2 = 1026 bytes are kept, 1025 + 2 = 1027 are skipped.
  Bytes b{std::string(1024, 'a') + "\r\n" + std::string(1025, 'b') + "\r\n" + std::string(70'000, 'c') + "\nlast"};
  Reader r = b.reader();
  Line l = read_line(r);
  ASSERT_EQ(l.kind, Line::Kind::line);
  EXPECT_EQ(l.bytes, std::string(1024, 'a'));
  l = read_line(r);
  EXPECT_EQ(l.kind, Line::Kind::too_long);
  EXPECT_EQ(l.skipped, 1027u);
  l = read_line(r);  // gives up past 64 KiB, the rest is the next line's
  EXPECT_EQ(l.kind, Line::Kind::too_long);
  EXPECT_EQ(l.skipped, 65'537u);
  l = read_line(r);
  // 70,000 - 65,537 leaves 4,463 bytes of the same line, still over the limit, so one long line is
  // reported twice.
  EXPECT_EQ(l.kind, Line::Kind::too_long);
  l = read_line(r);
  ASSERT_EQ(l.kind, Line::Kind::line);
  // The end of the input closes a line that has no line ending.
  EXPECT_EQ(l.bytes, "last");
  EXPECT_EQ(read_line(r).kind, Line::Kind::end);
}

TEST(MultipartBodies, EndAtTheNextDelimiterLine) {
  Bytes b{"one\r\n--\r\ntwo\r\n--frame  \r\nnext"};
  Reader r = b.reader();
  std::string part;
  EXPECT_EQ(read_to_delimiter(r, part).kind, Delimited::Kind::part);
  // The line break before the delimiter belongs to the delimiter and is left out of the part.
  EXPECT_EQ(part, "one\r\n--\r\ntwo");  // a lone "--" is data
  ASSERT_TRUE(r.pending);
  EXPECT_EQ(*r.pending, "--frame  ");
  // read_line does not hand out the pending delimiter line; it goes on with the bytes behind it.
  EXPECT_EQ(read_line(r).bytes, "next");

  Bytes open_end{"tail without delimiter\r\n"};
  Reader r2 = open_end.reader();
  part.clear();
  EXPECT_EQ(read_to_delimiter(r2, part).kind, Delimited::Kind::ended);
  EXPECT_EQ(part, "tail without delimiter");
}

// The big-endian length counts its own two bytes, so the payload "table" is written with the
// length 7, as 0x00 0x07.
std::string segment(unsigned char marker, std::string_view payload) {
  std::string s = "\xFF";
  s += static_cast<char>(marker);
  const std::size_t n = payload.size() + 2;
  s += static_cast<char>(n >> 8);
  s += static_cast<char>(n & 0xFF);
  s += payload;
  return s;
}

TEST(MultipartJpeg, FollowsMarkersThroughStuffedBytesRestartsAndScans) {
  // The first scan holds a stuffed 0xFF 0x00, the restart marker 0xD0, and 0xD1 behind a fill byte
  // 0xFF. None of them ends the picture, and neither does the second scan; 0xFF 0xD9 does.
  const std::string picture = std::string("\xFF\xD8", 2) + segment(0xDB, "table") + segment(0xDA, "scan1") +
                              std::string("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xFF\xD1", 10) + segment(0xDA, "scan2") +
                              "\x77" + std::string("\xFF\xD9", 2);
  Bytes b{picture + "after"};
  Reader r = b.reader();
  std::string out;
  // The caller takes the two opening bytes itself; read_jpeg appends the rest to the same string.
  ASSERT_TRUE(r.read_exact(2, out));
  EXPECT_EQ(read_jpeg(r, out).kind, Jpeg::Kind::picture);
  EXPECT_EQ(out, picture);
  EXPECT_EQ(read_line(r).bytes, "after");
}

TEST(MultipartJpeg, DamageReasons) {
  const std::string soi("\xFF\xD8", 2);
  // A segment length below 2 cannot even cover its own two bytes, so 1 and 0 are both refused. A
  // start marker inside a scan is a bad marker, not the beginning of another picture.
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {soi + "x", "JPEG marker expected"},
      {soi + segment(0xDA, "s") + std::string("\xFF\xD8", 2), "bad JPEG marker"},
      {soi + std::string("\xFF\xDB\x00\x01", 4), "bad JPEG segment length"},
      {soi + std::string("\xFF\xDB\x00\x00", 4), "bad JPEG segment length"},
      {soi + segment(0xDA, "s") + "\x01\x02", "JPEG ended early"},
      {soi, "JPEG ended early"},
  };
  for (const auto& c : cases) {
    Bytes b{c.bytes};
    Reader r = b.reader();
    std::string out;
    ASSERT_TRUE(r.read_exact(2, out));
    const Jpeg j = read_jpeg(r, out);
    EXPECT_EQ(j.kind, Jpeg::Kind::damaged);
    EXPECT_STREQ(j.reason, c.reason);
  }
}

TEST(MultipartHash, IsSipHash13OverTheLengthPrefixedBytes) {
  // Reference SipHash-1-3 (zero keys) of the 8 length bytes and the bytes.
  EXPECT_EQ(picture_hash(""), 0xbd60acb658c79e45ULL);
  EXPECT_EQ(picture_hash("abc"), 0x4aa3e4b34416e6c9ULL);
}

}  // namespace
}  // namespace rudivedava::hubs::multipart
