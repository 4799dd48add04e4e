/*
 * Fixes the rules for context entries and for showing untrusted text. A pair is split and checked
 * first, then a list of pairs is checked for its size and for repeated keys, and a finished
 * context can be validated again as a whole. The text helpers are tested on their own: one escapes
 * text bound for a terminal, one escapes values quoted in error messages, and one counts
 * characters. Exact messages are compared, so a change of wording fails here too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "context/context.hpp"
#include "context/text.hpp"
#include "error/error.hpp"
#include "fixtures/error_of.hpp"

using namespace rudivedava;

namespace {

// Gives the error text, or "(accepted)" when nothing is thrown, so one string comparison covers
// both outcomes.
std::string refusal(std::string_view pair) {
  return rdv_fixtures::error_of([&] { context::parse_pair(pair); }, "(accepted)");
}

// Takes the key as the message displays it, already escaped: for the key it's the caller passes
// it\'s with the backslash.
std::string key_message(std::string_view shown) {
  return "context key '" + std::string(shown) +
         "' must start with a lowercase letter and use only a-z, 0-9 and _ (at most 32 characters)";
}

}  // namespace

// An empty value is allowed, whereas an empty key is refused in the next test.
TEST(ContextPair, SplitsAtTheFirstEqualsSign) {
  EXPECT_EQ(context::parse_pair("line=L1"), (context::Pair{"line", "L1"}));
  EXPECT_EQ(context::parse_pair("a=b=c"), (context::Pair{"a", "b=c"}));
  EXPECT_EQ(context::parse_pair("line="), (context::Pair{"line", ""}));
  EXPECT_EQ(context::parse_pair("batch= 42 "), (context::Pair{"batch", " 42 "}));  // not trimmed here
}

TEST(ContextPair, Refusals) {
  const std::string value_message = "context value for 'a' must be at most 256 bytes without control characters";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"line", "context must look like KEY=VALUE, such as line=L1"},
      {"=x", key_message("")},
      {"Line=1", key_message("Line")},
      {"1st=x", key_message("1st")},
      {"a-b=x", key_message("a-b")},
      {std::string(33, 'k') + "=x", key_message(std::string(33, 'k'))},
      {"it's=x", key_message("it\\'s")},
      {"a\"b\\c\td=x", key_message("a\\\"b\\\\c\\td")},
      {"a=" + std::string(257, 'v'), value_message},
      {"a=tab\there", value_message},
      {"a=\xC2\x85", value_message},  // U+0085 is a control character
      {"a=\xFF", value_message},      // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
  // The longest accepted sizes, one below the refused 33-character key and 257-byte value. The
  // last check shows that valid UTF-8 beyond ASCII is accepted in a value.
  EXPECT_EQ(refusal(std::string(32, 'k') + "=x"), "(accepted)");
  EXPECT_EQ(refusal("a=" + std::string(256, 'v')), "(accepted)");
  EXPECT_EQ(refusal("a=caf\xC3\xA9"), "(accepted)");
}

TEST(ContextPairs, DuplicatesAndLimits) {
  try {
    // The values differ, so this also shows that a later entry does not silently replace an
    // earlier one.
    context::from_pairs({{"a", "1"}, {"a", "2"}});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "context key 'a' is given more than once");
  }
  std::vector<context::Pair> pairs;
  // The keys k0 to k15 fill the limit exactly; the entry added afterwards makes seventeen.
  for (int i = 0; i < 16; ++i) pairs.emplace_back("k" + std::to_string(i), "v");
  EXPECT_EQ(context::from_pairs(pairs).size(), 16u);
  // The entry count is checked before any key: the bad key is never reached.
  pairs.emplace_back("Bad", "v");
  try {
    context::from_pairs(pairs);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "context accepts at most 16 entries");
  }
}

TEST(ContextValidate, FirstFaultInKeyOrder) {
  // Both entries are at fault, one by its value and one by its key, so the message tells which was
  // checked first.
  context::Context c{{"zeta", "bad\nvalue"}, {"Alpha", "x"}};
  try {
    context::validate(c);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), key_message("Alpha"));  // "Alpha" sorts before "zeta"
  }
  context::validate({});
}

TEST(ContextText, EscapesControlsForTheTerminal) {
  // What a reply could use to clear the screen, retitle the window, go back
  // over a line or write the clipboard; line feeds and tabs stay.
  const struct {
    // Some literals below are split because a hex escape takes in every hex digit after it:
    // without the break, \x9b would swallow the 31 of "31m".
    std::string in;
    std::string shown;
  } cases[] = {
      {"a\x1b[2Jb", "a\\u{1b}[2Jb"},
      {"\x1b]0;pwned\x07", "\\u{1b}]0;pwned\\u{7}"},
      {"ok\rfail", "ok\\rfail"},
      {"yes\x08\x08no", "yes\\u{8}\\u{8}no"},
      {"\xC2\x9b"
       "31m",
       "\\u{9b}31m"},
      {"\x9b"
       "31m",
       "\\u{fffd}31m"},
      {std::string("\0\x7f", 2), "\\u{0}\\u{7f}"},
      {"two\nlines\tand caf\xC3\xA9 \\u{1b}", "two\nlines\tand caf\xC3\xA9 \\u{1b}"},
      // Text that would read otherwise than it is: overrides, embeddings,
      // isolates, marks and zero-width characters, each shown by number.
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"a\xE2\x80\x8B"
       "b\xE2\x80\x8C"
       "c\xE2\x80\x8D"
       "d\xE2\x81\xA0"
       "e\xEF\xBB\xBF",
       "a\\u{200b}b\\u{200c}c\\u{200d}d\\u{2060}e\\u{feff}"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C\xC2\xAD", "\\u{200e}\\u{200f}\\u{61c}\\u{ad}"},
      // Hebrew and Arabic letters keep their own direction.
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
  };
  for (const auto& c : cases) {
    // Failure output goes through escape_debug so that a raw control sequence does not reach the
    // terminal running the tests.
    EXPECT_EQ(context::text::escape_controls(c.in), c.shown) << context::text::escape_debug(c.in);
    // The writers' shortcut skips the escape only where it changes nothing.
    EXPECT_EQ(context::text::shown_as_is(c.in),
              c.in == c.shown &&
                  std::all_of(c.in.begin(), c.in.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        << context::text::escape_debug(c.in);
  }
  EXPECT_TRUE(context::text::shown_as_is("two\nlines\tand ~ all printable ASCII"));
}

TEST(ContextText, EscapesForMessages) {
  EXPECT_EQ(context::text::escape_debug("a\x01" "b\x7f"), "a\\u{1}b\\u{7f}");
  EXPECT_EQ(context::text::escape_debug("caf\xC3\xA9"), "caf\xC3\xA9");
  // Six bytes make three characters: two for the accented e, three for the ellipsis and one for x.
  EXPECT_EQ(context::text::char_count("\xC3\xA9\xE2\x80\xA6x"), 3u);
}
