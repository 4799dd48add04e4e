/*
 * Pins text helpers that work on ASCII bytes alone, whatever the locale, and the Base64 encoder.
 * The inputs sit at the edges of each rule: non-ASCII bytes, embedded NULs, neighbours of the
 * letter ranges and strings shorter than what they are compared with.
 */
#include "sys/text.hpp"

#include <string>

#include <gtest/gtest.h>

using namespace rudivedava;

TEST(AsciiText, TrimTakesOnlyAsciiWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b \n", "a b"},
      {"\vx\f", "x"},
      // No-break space and other non-ASCII bytes are text, not white space.
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {std::string("\0x", 2), std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::trim(c.in), c.out) << c.in;
}

// Carriage return, newline and vertical tab stay, even at the ends, where trim would take them.
TEST(AsciiText, TrimBlanksTakesOnlySpacesAndTabs) {
  struct Case {
    std::string_view in, out;
  } cases[] = {{"", ""}, {" \t ", ""}, {"\t multipart/x-mixed-replace \t", "multipart/x-mixed-replace"},
               {"\rvalue\n", "\rvalue\n"}, {" a\vb ", "a\vb"}};
  for (const auto& c : cases) EXPECT_EQ(sys::trim_blanks(c.in), c.out) << c.in;
}

TEST(AsciiText, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(sys::ascii_lower("RTSP://Host/\xC3\x89T\xC3\x89"), "rtsp://host/\xC3\x89t\xC3\x89");
  // These four characters sit directly beside A-Z and a-z in ASCII, so a range that is off by one
  // would change them.
  EXPECT_EQ(sys::ascii_upper("jpg@[`{z"), "JPG@[`{Z");
  EXPECT_EQ(sys::ascii_lower('Z'), 'z');
  EXPECT_EQ(sys::ascii_lower('['), '[');
  EXPECT_TRUE(sys::iequals_ascii("Mjpeg", "mJPEG"));
  EXPECT_FALSE(sys::iequals_ascii("mjpeg", "mjpe"));
  EXPECT_FALSE(sys::iequals_ascii("\xC3\x89", "\xC3\xA9"));  // É and é are different bytes
  EXPECT_TRUE(sys::starts_with_ascii_ci("HTTP://x", "http://"));
  EXPECT_FALSE(sys::starts_with_ascii_ci("htt", "http"));
  EXPECT_TRUE(sys::ends_with_ascii_ci("Camera.ZIP", ".zip"));
  EXPECT_FALSE(sys::ends_with_ascii_ci("zip", ".zip"));
}

// Inputs of 1, 2 and 3 bytes cover both paddings and none. The bytes ff fe fd split into 63, 63,
// 59, 61, giving "//79".
TEST(Base64, StandardAlphabetWithPadding) {
  const struct {
    std::string_view in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) EXPECT_EQ(sys::base64(c.in), c.out) << c.in;
}
