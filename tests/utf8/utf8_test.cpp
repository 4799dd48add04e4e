#include <gtest/gtest.h>

#include <string>

#include "utf8/utf8.hpp"

using namespace rudivedava;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(Utf8, ValidityAndRepairAtTheEdgesOfTheEncoding) {
  struct Case {
    std::string text;
    bool valid;
    std::string lossy;  // empty: the text itself
  };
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
    EXPECT_EQ(utf8::is_valid(c.text), c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8::lossy(c.text), c.lossy.empty() ? c.text : c.lossy) << testing::PrintToString(c.text);
    EXPECT_TRUE(utf8::is_valid(utf8::lossy(c.text)));
  }
}

TEST(Utf8, DecodingAdvancesByOneByteOverAFault) {
  const std::string s = "\xC3\xA9\xE2\x82" "b";
  std::size_t i = 0;
  EXPECT_EQ(utf8::next_code_point(s, i), char32_t{0xE9});
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(utf8::next_code_point(s, i), std::nullopt);
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(utf8::next_code_point(s, i), std::nullopt);
  EXPECT_EQ(i, 4u);
  EXPECT_EQ(utf8::next_code_point(s, i), char32_t{'b'});
  EXPECT_EQ(i, 5u);
}

TEST(Utf8, EncodingRoundTripsAtEveryLengthBoundary) {
  for (char32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    utf8::append(s, c);
    std::size_t i = 0;
    EXPECT_EQ(utf8::next_code_point(s, i), c) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(i, s.size());
  }
}

TEST(Utf8, AFaultIsFoundWhereverItStandsInPlainText) {
  // Plain text is passed over in blocks: a fault at any place of a block,
  // or in the bytes after the last whole one, is still found.
  const std::string faults[] = {"\xFF", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF"};
  for (const std::string& fault : faults) {
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string before(at, 'a');
      const std::string text = before + fault + std::string(at % 19, 'b');
      EXPECT_FALSE(utf8::is_valid(text)) << at << " " << testing::PrintToString(fault);
      EXPECT_EQ(utf8::ascii_end(text), at);
      EXPECT_EQ(utf8::lossy(text), utf8::lossy(before) + utf8::lossy(fault) + std::string(at % 19, 'b'));
      EXPECT_TRUE(utf8::is_valid(before + "\xC3\xA9" + std::string(at % 19, 'b'))) << at;
    }
  }
  EXPECT_EQ(utf8::ascii_end("abc\xC3\xA9" "def", 5), 8u);
  EXPECT_EQ(utf8::ascii_end("abc", 3), 3u);
}
