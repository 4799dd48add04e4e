#include "scrub/known.hpp"

#include <gtest/gtest.h>

namespace rudivedava::scrub {
namespace {

TEST(ContainsKnownSecret, FindsASecretPlainOrBehindEscapes) {
  const std::vector<std::string_view> secrets = {"", "sk-live/a+b", "tok/en"};
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"key sk-live/a+b echoed", true},
      {"sk-live%2Fa%2Bb", true},          // percent-encoded
      {"sk-live%2fa%2bb", true},          // lower-case escapes
      {"sk-live%252Fa%252Bb", true},      // encoded twice
      {"sk-live\\/a\\u002bb", true},      // JSON escapes
      {"tok\\\\u002Fen", true},           // an escaped backslash, then its escape
      {"tok%5Cu002Fen", true},            // percent over JSON
      {"sk-live/a b", false},             // "+" read as a space, not the secret
      {"sk-live/a%", false},
      {"nothing here", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(contains_known_secret(c.text, secrets), c.found) << c.text;
  EXPECT_FALSE(contains_known_secret("sk-live/a+b", {}));
  EXPECT_FALSE(contains_known_secret("anything", {""}));
}

TEST(ContainsKnownSecret, StopsAfterEightPasses) {
  std::string text = "abc";
  for (int i = 0; i < 8; ++i) {
    std::string next;
    for (char c : text) next += c == '%' ? std::string("%25") : std::string(1, c);
    text = next;
    if (i == 0) text = "%61bc";
  }
  // "%61bc" escaped seven more times needs eight passes; nine do not fit.
  EXPECT_TRUE(contains_known_secret(text, {"abc"}));
  std::string deeper;
  for (char c : text) deeper += c == '%' ? std::string("%25") : std::string(1, c);
  EXPECT_FALSE(contains_known_secret(deeper, {"abc"}));
  // Malformed UTF-8 in between does not hide the secret.
  EXPECT_TRUE(contains_known_secret("x%FF%C3abc", {"abc"}));
  EXPECT_TRUE(contains_known_secret("\\ud800abc\\uZZZZ", {"abc"}));
}

}  // namespace
}  // namespace rudivedava::scrub
