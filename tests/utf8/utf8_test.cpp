/*
 * Checks UTF-8 validation, repair, decoding and encoding, the fast pass over plain text, and the
 * recognition and visible form of format characters. The inputs sit at the limits of the encoding,
 * where a wrong comparison would show. The functions are also held against each other: repaired
 * text has to validate, and encoded characters have to decode to themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "utf8/utf8.hpp"

using namespace rudivedava;

namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(Utf8, ValidityAndRepairAtTheEdgesOfTheEncoding) {
  struct Case {
    std::string text;
    bool valid;
    std::string lossy;  // empty: the text itself
  };
  // The number of replacements follows from where a sequence stops being possible. 0x80 cannot
  // follow 0xE0, so E0 80 AF is three faults, one per byte. E2 82 is a good start that merely ends
  // early, so it is one fault.
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, ""},
      {"\x7F", true, ""},
      {"\xC2\x80", true, ""},                  // U+0080, smallest two-byte form
      {"\xDF\xBF", true, ""},                  // U+07FF
      {"\xE0\xA0\x80", true, ""},              // U+0800
      {"\xEF\xBF\xBF", true, ""},              // U+FFFF
      {"\xF0\x9F\x98\x80", true, ""},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true, ""},          // U+10FFFF
      {"\xC0\xAF", false, kFffd + kFffd},      // overlong '/'
      {"\xE0\x80\xAF", false, kFffd + kFffd + kFffd},
      {"\xED\xA0\x80", false, kFffd + kFffd + kFffd},         // surrogate
      {"\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xF5\x80", false, kFffd + kFffd},
      {"\x80x", false, kFffd + "x"},           // stray continuation byte
      // A sequence cut short is one fault, replaced once.
      {"a\xE2\x82", false, "a" + kFffd},
      {"\xE2\x82x", false, kFffd + "x"},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", false, kFffd + "\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF", false, kFffd},
      {"\xE2\x82\xACok\xFF", false, "\xE2\x82\xACok" + kFffd},
  };
  for (const auto& c : cases) {
    // The printer escapes the bytes, which keeps a failure message readable when the text is not
    // valid UTF-8.
    EXPECT_EQ(utf8::is_valid(c.text), c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8::lossy(c.text), c.lossy.empty() ? c.text : c.lossy) << testing::PrintToString(c.text);
    EXPECT_TRUE(utf8::is_valid(utf8::lossy(c.text)));
  }
}

TEST(Utf8, DecodingAdvancesByOneByteOverAFault) {
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \x82 escape.
  const std::string s = "\xC3\xA9\xE2\x82" "b";
  std::size_t i = 0;
  EXPECT_EQ(utf8::next_code_point(s, i), char32_t{0xE9});
  EXPECT_EQ(i, 2u);
  // The cut-short E2 82 takes two calls here, one per byte, though lossy() replaces the pair once.
  // The index moves on even over a fault, so a loop calling this always ends.
  EXPECT_EQ(utf8::next_code_point(s, i), std::nullopt);
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(utf8::next_code_point(s, i), std::nullopt);
  EXPECT_EQ(i, 4u);
  EXPECT_EQ(utf8::next_code_point(s, i), char32_t{'b'});
  EXPECT_EQ(i, 5u);
}

TEST(Utf8, EncodingRoundTripsAtEveryLengthBoundary) {
  // The last and first values of the one-, two-, three- and four-byte forms, with the highest code
  // point at the end.
  for (char32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    utf8::append(s, c);
    std::size_t i = 0;
    EXPECT_EQ(utf8::next_code_point(s, i), c) << std::hex << static_cast<std::uint32_t>(c);
    // The decoder consumed exactly the bytes the encoder wrote.
    EXPECT_EQ(i, s.size());
  }
}

TEST(Utf8, AFaultIsFoundWhereverItStandsInPlainText) {
  // Plain text is passed over in blocks: a fault at any place of a block,
  // or in the bytes after the last whole one, is still found.
  const std::string faults[] = {"\xFF", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF"};
  for (const std::string& fault : faults) {
    // The plain text before the fault grows from 0 to 39 bytes while the text after it cycles
    // through 0 to 18, so the fault meets different block positions and tail lengths, including
    // the very end.
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string before(at, 'a');
      const std::string text = before + fault + std::string(at % 19, 'b');
      EXPECT_FALSE(utf8::is_valid(text)) << at << " " << testing::PrintToString(fault);
      // All the faults start with a byte of 0x80 or more, so the plain run ends exactly where the
      // fault begins.
      EXPECT_EQ(utf8::ascii_end(text), at);
      // Repair is local: the text on either side comes through unchanged.
      EXPECT_EQ(utf8::lossy(text), utf8::lossy(before) + utf8::lossy(fault) + std::string(at % 19, 'b'));
      EXPECT_TRUE(utf8::is_valid(before + "\xC3\xA9" + std::string(at % 19, 'b'))) << at;
    }
  }
  // The search starts after the é, so it runs to the end at 8. Starting at the end, as below,
  // returns that same position.
  EXPECT_EQ(utf8::ascii_end("abc\xC3\xA9" "def", 5), 8u);
  EXPECT_EQ(utf8::ascii_end("abc", 3), 3u);
}

TEST(Utf8, FormatCharactersAreKnownAndShownByTheirNumber) {
  // The bidirectional controls, the marks, the zero-width characters and
  // the edges of the rest of category Cf.
  for (char32_t c : std::initializer_list<char32_t>{
           0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,  0x2067,  0x2068,  0x2069,  0x200E,  0x200F,
           0x061C, 0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF,  0x00AD,  0x0600,  0x0605,  0x06DD,  0x070F,
           0x180E, 0x2064, 0x206F, 0xFFF9, 0xFFFB, 0x110BD, 0x1343F, 0x1D173, 0xE0001, 0xE0020, 0xE007F}) {
    EXPECT_TRUE(utf8::is_format(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  // Letters of right-to-left scripts, marks, controls and neighbours are not.
  for (char32_t c : std::initializer_list<char32_t>{U'a',   U' ',   0x0000, 0x001B, 0x009B,  0x00AC,  0x00AE,  0x05D0,
                                                    0x0627, 0x0606, 0x0301, 0x200A, 0x2010,  0x2028,  0x2029,  0x2065,
                                                    0xFE0F, 0xFEFE, 0xFFFC, 0xFFFD, 0xE0000, 0xE0080, 0x10FFFF}) {
    EXPECT_FALSE(utf8::is_format(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  // The number is lower-case hexadecimal without padding, so zero shows as a single digit.
  for (auto [c, shown] : {std::pair<char32_t, const char*>{0x202E, "\\u{202e}"},
                          {0xFEFF, "\\u{feff}"},
                          {0x0, "\\u{0}"},
                          {0x1B, "\\u{1b}"},
                          {0xE0041, "\\u{e0041}"}}) {
    // Starting with a character shows that the function appends and does not overwrite.
    std::string out = "x";
    utf8::append_visible(out, c);
    EXPECT_EQ(out, std::string("x") + shown);
  }
}
