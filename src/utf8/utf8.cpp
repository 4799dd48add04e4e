/*
 * Decodes, checks, repairs and writes UTF-8, and spells out characters as visible escapes. The
 * reading side alternates two steps: ascii_end skips a plain run quickly, then next_multi_byte
 * decodes the one sequence at its end. is_valid stops at the first malformed sequence, while lossy
 * replaces it and resumes after the bytes maximal_subpart counts. Positions are byte offsets, and
 * each step moves forward, which is what ends the loops.
 */
#include "utf8/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rudivedava::utf8 {

namespace detail {

// The lead byte gives the length and the smallest code point that length may hold, so an overlong
// form falls below min: E0 80 80 decodes to 0, under 0x800. E2 82 AC builds 2, then 0x82, then
// 0x20AC. On failure i moves by one byte only.
char32_t next_multi_byte(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return kMalformed;
  }
  if (i + n > s.size()) {
    ++i;
    return kMalformed;
  }
  for (std::size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kMalformed;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kMalformed;
  }
  i += n;
  return cp;
}

}  // namespace detail

std::size_t ascii_end(std::string_view s, std::size_t i) {
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
#if defined(__SSE2__)
  // Needs i at most n, as the unsigned difference would wrap otherwise. Bit k of the mask is the
  // top bit of byte k, so the count of trailing zeros is the distance to the first non-ASCII byte.
  while (n - i >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int high = _mm_movemask_epi8(b);
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    i += 16;
  }
#endif
  while (n - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    // The word only tells that some byte is not ASCII; the byte loop below finds which, whatever
    // the byte order.
    if ((w & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
  while (i < n && data[i] < 0x80) ++i;
  return i;
}

bool is_valid(std::string_view s) {
  for (std::size_t i = ascii_end(s); i < s.size(); i = ascii_end(s, i)) {
    if (detail::next_multi_byte(s, i) == detail::kMalformed) return false;
  }
  return true;
}

namespace {

// Length of the longest start of a well-formed sequence at byte offset i
// (at least 1), for a sequence that is malformed: one U+FFFD stands for it,
// so a sequence cut short counts once, not once per byte.
std::size_t maximal_subpart(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 1;
  }
  // Counts the lead byte, then each fitting follower. E2 82 41 gives 2, so one U+FFFD and then
  // "A"; E0 80 gives 1, because 80 is below A0, and the 80 is then replaced on its own.
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
  }
  return k;
}

}  // namespace

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    if (const std::size_t plain = ascii_end(s, i); plain > i) {
      out.append(s.substr(i, plain - i));
      i = plain;
    } else if (detail::next_multi_byte(s, i) != detail::kMalformed) {
      out.append(s.substr(start, i - start));
    } else {
      out += "\xEF\xBF\xBD";
      // next_multi_byte has moved i by only one byte, so the position is set anew from start.
      i = start + maximal_subpart(s, start);
    }
  }
  return out;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Category Cf as of Unicode 15, as inclusive ranges in ascending order.
constexpr std::pair<char32_t, char32_t> kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

bool is_format(char32_t c) {
  if (c < 0xAD) return false;
  for (const auto& [first, last] : kFormat) {
    // Stopping early relies on the ranges being in ascending order; a new one must be put in its
    // place.
    if (c < first) return false;
    if (c <= last) return true;
  }
  return false;
}

void append_visible(std::string& out, char32_t c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned digit = (static_cast<std::uint32_t>(c) >> shift) & 0xF;
    if (digit == 0 && !started && shift > 0) continue;
    started = true;
    out.push_back(kDigits[digit]);
  }
  out.push_back('}');
}

}  // namespace rudivedava::utf8
