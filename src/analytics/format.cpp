/*
 * Turns counts, rates, times and labels into the short texts of the analytics pictures, and cuts
 * or trims UTF-8 strings without splitting a character. The number formatters choose unit and
 * decimals by size; format_value hands values from 1000 up to format_axis_number. On the text side
 * utf8::next_code_point moves a byte offset over one character, and ellipsize_label combines
 * char_count with grapheme_ends to keep a label within its budget. The functions share no state.
 */
#include "analytics/format.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "utf8/utf8.hpp"

namespace rudivedava::analytics {

std::string format_count(std::uint64_t n) {
  if (n > 999'999) return fmt::format("{:.1f}M", static_cast<double>(n) / 1e6);
  if (n >= 10'000) return fmt::format("{:.1f}k", static_cast<double>(n) / 1e3);
  return fmt::format("{}", n);
}

std::string format_axis_number(double v) {
  if (v == 0) return "0";
  if (v >= 1e12) {
    // "3e12": no decimals in the mantissa, the exponent without sign or padding.
    std::string s = fmt::format("{:.0e}", v);
    const auto e = s.find('e');
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    if (!exponent.empty() && exponent[0] == '+') exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "e" + exponent;
  }
  if (v >= 1e9) return fmt::format("{:.0f}G", v / 1e9);
  if (v >= 1e6) return fmt::format("{:.0f}M", v / 1e6);
  if (v >= 1e3) return fmt::format("{:.0f}k", v / 1e3);
  if (v >= 10) return fmt::format("{:.0f}", v);
  // NaN fails each comparison above and so arrives here. Negative numbers get this far too and are
  // printed with one decimal below.
  if (std::isnan(v)) return "NaN";
  return fmt::format("{:.1f}", v);
}

std::string format_value(double v) {
  if (!std::isfinite(v) || v < 0) return "0";
  if (v >= 1000) return format_axis_number(v);
  if (v >= 100) return fmt::format("{:.0f}", v);
  // With one decimal these small values would round to 0.0 and look like no activity at all.
  if (v > 0 && v < 0.05) return fmt::format("{:.2f}", v);
  return fmt::format("{:.1f}", v);
}

std::string format_elapsed(double seconds) {
  const double clamped = std::isnan(seconds) ? 0 : std::max(0.0, seconds);
  // Converting a double beyond the range of uint64 is undefined, so huge values, infinity
  // included, become UINT64_MAX first. 4020 seconds give 4020 / 3600 = 1 and 420 / 60 = 7, printed
  // as 1h 07m.
  const auto s = clamped >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(clamped);
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}h {:02}m", s / 3600, (s % 3600) / 60);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t before = i;
    // A failed decode moves on exactly one byte from where it began, so the loop always ends and a
    // broken byte counts as one character.
    if (!utf8::next_code_point(text, i) || i == before) i = before + 1;
    ++n;
  }
  return n;
}

namespace {

// Byte offsets where characters start.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t i = 0;
  while (i < text.size()) {
    starts.push_back(i);
    utf8::next_code_point(text, i);
  }
  return starts;
}

}  // namespace

std::string first_chars(std::string_view text, std::size_t n) {
  const auto starts = char_starts(text);
  // starts[n] is the offset of the first character left out: "aéb" has the starts 0, 1 and 3, so n
  // = 2 cuts at byte 3 and gives "aé".
  return std::string(n < starts.size() ? text.substr(0, starts[n]) : text);
}

std::string last_chars(std::string_view text, std::size_t n) {
  const auto starts = char_starts(text);
  return std::string(n < starts.size() ? text.substr(starts[starts.size() - n]) : text);
}

std::vector<std::size_t> grapheme_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  UBreakIterator* bi = U_SUCCESS(status) ? ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status) : nullptr;
  if (bi) ubrk_setUText(bi, ut, &status);
  if (!bi || U_FAILURE(status)) {
    // Without the break iterator every character is a cluster of its own.
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t before = i;
      if (!utf8::next_code_point(text, i) || i == before) i = before + 1;
      ends.push_back(i);
    }
  } else {
    ubrk_first(bi);
    // Offsets into a UTF-8 UText are byte offsets, so they are stored unchanged. The boundary at 0
    // from ubrk_first is not stored; the last one is the end of the text.
    for (int32_t b = ubrk_next(bi); b != UBRK_DONE; b = ubrk_next(bi)) ends.push_back(static_cast<std::size_t>(b));
  }
  if (bi) ubrk_close(bi);
  if (ut) utext_close(ut);
  return ends;
}

namespace {

bool white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

}  // namespace

std::string ellipsize_label(std::string_view text, std::uint32_t budget) {
  // Keeps budget - 1 below from wrapping around, as the type is unsigned.
  if (budget == 0) budget = 1;
  if (char_count(text) <= budget) return std::string(text);
  std::string out;
  std::size_t taken = 0;
  std::size_t start = 0;
  for (std::size_t end : grapheme_ends(text)) {
    const std::string_view cluster = text.substr(start, end - start);
    const std::size_t n = char_count(cluster);
    // One place is kept for the ellipsis, and a cluster goes in whole or not at all. "Hallway"
    // with a budget of 5 becomes "Hall…".
    if (taken + n > budget - 1) break;
    out.append(cluster);
    taken += n;
    start = end;
  }
  out.append("\u2026");
  return out;
}

// The result is a view into `text`, so it lives only as long as the caller's bytes.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    auto c = utf8::next_code_point(text, i);
    if (!c || !white_space(*c)) break;
    begin = i;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t at = end - 1;
    while (at > begin && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    std::size_t i = at;
    auto c = utf8::next_code_point(text, i);
    // A broken tail ends the trimming: the decoded character must reach exactly to `end` before it
    // may be dropped.
    if (!c || i != end || !white_space(*c)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

}  // namespace rudivedava::analytics
