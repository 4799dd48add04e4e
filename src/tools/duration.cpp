/*
 * Converts typed durations to milliseconds and back with one unit table. Parsing takes one amount
 * and one unit per pass, demands falling unit size through the table's order, and lets the
 * schedules' parser convert each amount before adding it. Formatting walks the same table from the
 * largest unit down.
 */
#include "tools/duration.hpp"

#include <algorithm>
#include <array>

#include "hint/unicode.hpp"
#include "scheduling/time.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools {

namespace {

constexpr std::string_view kExample = "for example 90s, 15m or 1h30m";

// The suffix is what the schedules' parser is given and what formatting writes; the words are what
// a person may type, in lower case.
struct Unit {
  std::string_view suffix;
  std::uint64_t ms;
  std::array<std::string_view, 5> words;  // empty entries unused
};

// Largest first; the index is the unit's rank.
constexpr std::array<Unit, 5> kUnits{{
    {"d", 86'400'000, {"d", "day", "days", "", ""}},
    {"h", 3'600'000, {"h", "hr", "hrs", "hour", "hours"}},
    {"m", 60'000, {"m", "min", "mins", "minute", "minutes"}},
    {"s", 1'000, {"s", "sec", "secs", "second", "seconds"}},
    {"ms", 1, {"ms", "", "", "", ""}},
}};

std::string with_example(std::string_view head) {
  std::string out(head);
  out += kExample;
  out += '.';
  return out;
}

// Steps by whole code points, so a blank of several bytes is never split.
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t next = i;
    const auto c = utf8::next_code_point(s, next);
    if (!c || !hint::is_white_space(*c)) break;
    i = next;
  }
  return i;
}

// Expects lower case. Returns the table index, or -1 for an unknown word.
int rank_of(std::string_view word) {
  for (std::size_t r = 0; r < kUnits.size(); ++r) {
    for (std::string_view w : kUnits[r].words) {
      if (!w.empty() && w == word) return static_cast<int>(r);
    }
  }
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

Result<std::uint64_t, std::string> parse_duration_field(std::string_view typed) {
  const std::string_view trimmed = hint::trim_white_space(typed);
  if (trimmed.empty()) return unexpected(with_example("Enter a duration, "));
  const std::string text = sys::ascii_lower(trimmed);
  std::uint64_t total = 0;
  int previous = -1;
  std::size_t i = 0;
  while (i < text.size()) {
    // "1h 30m" takes two passes: 1 and h add 3,600,000, then 30 and m add 1,800,000, giving
    // 5,400,000. A pass that reads no amount returns an error, so the loop cannot stand still.
    std::size_t end = i;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    const std::string_view amount = std::string_view(text).substr(i, end - i);
    i = skip_space(text, end);
    end = i;
    while (end < text.size() && is_letter(text[end])) ++end;
    const std::string_view word = std::string_view(text).substr(i, end - i);
    i = skip_space(text, end);

    const std::size_t dots = static_cast<std::size_t>(std::count(amount.begin(), amount.end(), '.'));
    // An empty amount has 0 dots and size 0, so the second test matches it as well as a lone ".";
    // "1.2.3" fails on the third.
    if (amount.empty() || dots == amount.size() || dots > 1) return unexpected(with_example("Write the duration as a number and a unit, "));
    if (word.empty()) return unexpected(with_example("Add a unit, "));
    const int rank = rank_of(word);
    if (rank < 0) return unexpected(with_example("Use the units ms, s, m, h or d, "));
    // An equal rank is a repeated unit, a lower one a larger unit after a smaller, as in "30m1h"
    // with ranks 2 and 1.
    if (previous >= 0 && rank <= previous) return unexpected(std::string("Write each unit once, from largest to smallest, for example 1h30m."));
    previous = rank;
    // A zero amount adds nothing but has passed the unit and order checks: "0h30m" is 30 minutes,
    // while "0s" alone fails at the end.
    if (amount.find_first_not_of("0.") == std::string_view::npos) continue;

    std::string joined(amount);
    joined += kUnits[static_cast<std::size_t>(rank)].suffix;
    const auto value = scheduling::parse_duration(joined);
    if (!value) {
      const std::string& why = value.error().text();
      // These cases depend on the wording of the schedules' parser; if it changes, they fall
      // through to the general sentence.
      if (why.find("whole number of milliseconds") != std::string::npos) return unexpected(std::string("Use whole milliseconds, for example 1.5s."));
      if (why.find("10 years") != std::string::npos || why.find("too large") != std::string::npos) {
        return unexpected(std::string("Choose a duration of at most 10 years."));
      }
      return unexpected(with_example("Write the duration as a number and a unit, "));
    }
    // total never exceeds ten years, so the subtraction cannot wrap, and exactly ten years passes.
    if (*value > scheduling::kTenYearsMs - total) return unexpected(std::string("Choose a duration of at most 10 years."));
    total += *value;
  }
  if (total == 0) return unexpected(std::string("Choose a duration longer than zero."));
  return total;
}

std::string format_duration_field(std::uint64_t ms) {
  if (ms == 0) return "0s";
  std::string out;
  // 93,784,005 gives "1d2h3m4s5ms". The last unit is 1 ms, so no remainder is lost.
  for (const Unit& u : kUnits) {
    if (ms >= u.ms) {
      out += std::to_string(ms / u.ms);
      out += u.suffix;
      ms %= u.ms;
    }
  }
  return out;
}

}  // namespace rudivedava::tools
