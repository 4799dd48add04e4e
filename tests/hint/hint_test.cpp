#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "hint/hint.hpp"
#include "hint/unicode.hpp"

using namespace rudivedava;

TEST(Hint, EditDistanceCountsCharactersOfLowerCasedTexts) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"kitten", "sitting", 3}, {"", "abc", 3},         {"SIM", "sim", 0},
      {"caf\xc3\xa9", "cafe", 1}, {"\xc3\x84RGER", "\xc3\xa4rger", 0}, {"abc", "", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(hint::edit_distance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

TEST(Hint, IsClose) {
  struct Case {
    const char* name;
    const char* candidate;
    bool close;
  };
  const Case cases[] = {
      {"", "sim:0", false},
      {"cam", "", false},
      {"cam", "camera-9000", true},   // shared beginning
      {"Camera-9000", "CAM", true},   // either way round, any case
      {"ca", "camera", false},        // too short for the beginning rule
      {"acme", "acne", true},         // distance 1, limit 2
      {"acme", "zzme", true},         // distance 2, limit 2
      {"acme", "zzze", false},        // distance 3
      {"ab", "ax", true},             // limit rounds up: 1
      {"a", "b", true},
      {"\xc3\x84rger", "\xc3\xa4rgxr", true},
  };
  for (const auto& c : cases) EXPECT_EQ(hint::is_close(c.name, c.candidate), c.close) << c.name << " " << c.candidate;
}

TEST(Hint, ShellQuote) {
  EXPECT_EQ(hint::shell_quote("gige:192.168.1.10"), "gige:192.168.1.10");
  EXPECT_EQ(hint::shell_quote("rtsp://u@h/a=b+c,d%20"), "rtsp://u@h/a=b+c,d%20");
  EXPECT_EQ(hint::shell_quote("Lab Camera"), "'Lab Camera'");
  EXPECT_EQ(hint::shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(hint::shell_quote("$(rm -rf x)"), "'$(rm -rf x)'");
  EXPECT_EQ(hint::shell_quote("caf\xc3\xa9"), "'caf\xc3\xa9'");
  // An empty word would vanish on a command line.
  EXPECT_EQ(hint::shell_quote(""), "''");
}

TEST(HintUnicode, WhiteSpaceAndLowerCase) {
  EXPECT_EQ(hint::trim_white_space("\xe3\x80\x80 a b\t\xc2\x85"), "a b");
  EXPECT_EQ(hint::trim_white_space(" \n "), "");
  // Plain ASCII texts take a path of their own: the same answers.
  for (const auto& [text, bare] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"\t 192.168.1.20 \r\n", "192.168.1.20"}, {"\v\fa b\v", "a b"}, {"x", "x"}, {"", ""}, {"a\x7f", "a\x7f"}})
    EXPECT_EQ(hint::trim_white_space(text), bare) << text;
  EXPECT_EQ(hint::split_white_space(" Mono  Cam\xc2\xa0" "2 "), (std::vector<std::string>{"Mono", "Cam", "2"}));
  EXPECT_EQ(hint::lowercase("\xc3\x84\xce\xa3\xce\x91\xce\xa3 \xc4\xb0X"), "\xc3\xa4\xcf\x83\xce\xb1\xcf\x82 i\xcc\x87x");
  // Malformed bytes stay comparable instead of failing.
  EXPECT_EQ(hint::lowercase("A\xff"), "a\xef\xbf\xbd");
}

TEST(HintUnicode, WordsAndCodePointsOfMixedAndMalformedText) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n", {}},
      {"a", {"a"}},
      {"caf\xc3\xa9\xe2\x80\xa8" "bar\xe3\x80\x80" "baz ", {"caf\xc3\xa9", "bar", "baz"}},
      // A malformed byte is no white space and becomes U+FFFD in its word.
      {"x\xff" "y \xe2\x82 z\xc2", {"x\xef\xbf\xbdy", "\xef\xbf\xbd\xef\xbf\xbd", "z\xef\xbf\xbd"}},
      {"\xc2\x85" "a\xc2\xa0\xc2\xa0" "b", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(hint::split_white_space(c.text), c.words) << c.text;

  EXPECT_EQ(hint::code_points("ab\xc3\xa9" "c\xf0\x9f\x98\x80\xe2\x82" "d"),
            (std::u32string{U'a', U'b', 0xE9, U'c', 0x1F600, 0xFFFD, 0xFFFD, U'd'}));
  const std::string long_ascii(100, 'q');
  EXPECT_EQ(hint::code_points(long_ascii + "\xc3\xa9"), std::u32string(100, U'q') + U'\u00e9');
  EXPECT_EQ(hint::next_white_space("ab\xe2\x80\xa8" "c", 0).at, 2u);
  EXPECT_EQ(hint::next_white_space("ab\xe2\x80\xa8" "c", 0).size, 3u);
  EXPECT_EQ(hint::next_white_space("ab c", 3).at, 4u);
  EXPECT_EQ(hint::next_white_space("ab c", 3).size, 0u);
}
