// Strict JSON reader. Messages and positions follow the rules every client
// of the program relies on: the column of an error is counted in bytes of
// its line, pointing at the last byte read or, for a byte that was only
// looked at, at that byte.

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RDV_JSON_AVX2 1
#endif

#include "json/json.hpp"
#include "json/members.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::json {

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  if (offset > 0) {
    auto nl = text.rfind('\n', offset - 1);
    if (nl != std::string_view::npos) start_of_line = nl + 1;
  }
  for (std::size_t i = 0; i < start_of_line; ++i) {
    if (text[i] == '\n') ++line;
  }
  return fmt::format(" at line {} column {}", line, offset - start_of_line);
}

namespace {

// Bytes a string copies as they stand: not the quote, the backslash, a
// control character or the start of a multi-byte sequence.
constexpr auto kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

#if defined(RDV_JSON_AVX2)
// Whether the processor has 32-byte blocks; asked once.
bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

// The same, read where a call each time would cost more than the test.
const bool kBlocksOf32 = has_avx2();

// The quote and the backslash in one test: the byte its low four bits pick
// from this table equals it only for them and for control characters,
// which are special anyway (a byte from 0x80 picks 0).
__attribute__((target("avx2"))) inline __m256i quote_or_backslash(__m256i b) {
  const __m256i table = _mm256_setr_epi8(0, 1, '"', 3, 4, 5, 6, 7, 8, 9, 10, 11, '\\', 13, 14, 15,  //
                                         0, 1, '"', 3, 4, 5, 6, 7, 8, 9, 10, 11, '\\', 13, 14, 15);
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, b), b);
}

__attribute__((target("avx2"))) inline __m256i special_bytes(const unsigned char* at) {
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  // Signed, so bytes from 0x80 count as below the space too.
  const __m256i below_space = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), b);
  return _mm256_or_si256(quote_or_backslash(b), below_space);
}

// Offset, from `i`, of the first byte other than a plain one, or of the
// last bytes short of 32: long texts pass here 128 bytes to a test, at a
// third of the instructions of 16-byte blocks.
__attribute__((target("avx2"))) std::size_t plain_blocks_end_avx2(const unsigned char* data, std::size_t i,
                                                                  std::size_t n) {
  while (n - i >= 128) {
    const auto* at = reinterpret_cast<const __m256i*>(data + i);
    const __m256i b0 = _mm256_loadu_si256(at);
    const __m256i b1 = _mm256_loadu_si256(at + 1);
    const __m256i b2 = _mm256_loadu_si256(at + 2);
    const __m256i b3 = _mm256_loadu_si256(at + 3);
    // A byte below the space (signed: from 0x80 too) in any of the four
    // makes the least of them below it: one test for the four.
    const __m256i least = _mm256_min_epi8(_mm256_min_epi8(b0, b1), _mm256_min_epi8(b2, b3));
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(quote_or_backslash(b0), quote_or_backslash(b1)),
                        _mm256_or_si256(quote_or_backslash(b2), quote_or_backslash(b3))),
        _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), least));
    if (_mm256_movemask_epi8(any) != 0) break;
    i += 128;
  }
  while (n - i >= 32) {
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(special_bytes(data + i)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 32;
  }
  return i;
}

// The bytes of each 32 at which a UTF-8 sequence is malformed, given the 32
// before them: three table lookups, by the high and low half of the byte
// before and the high half of this one, flag every pair of bytes that
// cannot stand together; a continuation byte that the lead two or three
// bytes back calls for flips its flag instead. A flag is placed no later
// than the first byte that shows the fault.
namespace utf8_flags {
constexpr char kTooShort = 1 << 0;    // a lead, then no continuation
constexpr char kTooLong = 1 << 1;     // a continuation after an ASCII byte
constexpr char kOverlong3 = 1 << 2;   // E0 80-9F
constexpr char kTooLarge = 1 << 3;    // F4 90-BF, F5-FF
constexpr char kSurrogate = 1 << 4;   // ED A0-BF
constexpr char kOverlong2 = 1 << 5;   // C0, C1
constexpr char kTooLarge1000 = 1 << 6;  // F5-FF 80-8F
constexpr char kOverlong4 = 1 << 6;   // F0 80-8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // two continuations
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
}  // namespace utf8_flags

template <int N>
__attribute__((target("avx2"))) inline __m256i bytes_before(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i high_nibbles(__m256i b) {
  return _mm256_and_si256(_mm256_srli_epi16(b, 4), _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) inline __m256i utf8_errors(__m256i input, __m256i previous) {
  using namespace utf8_flags;
  const __m256i prev1 = bytes_before<1>(input, previous);
  const __m256i byte_1_high = _mm256_shuffle_epi8(
      _mm256_setr_epi8(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
                       kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                       kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
                       kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
                       kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                       kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
      high_nibbles(prev1));
  constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m256i byte_1_low = _mm256_shuffle_epi8(
      _mm256_setr_epi8(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                       kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                       kLarge | kSurrogate, kLarge, kLarge,  //
                       kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                       kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                       kLarge | kSurrogate, kLarge, kLarge),
      _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  constexpr char kCont1000 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr char kCont1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr char kCont101 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  const __m256i byte_2_high = _mm256_shuffle_epi8(
      _mm256_setr_epi8(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                       kCont1000, kCont1001, kCont101, kCont101, kTooShort, kTooShort, kTooShort, kTooShort,
                       kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                       kCont1000, kCont1001, kCont101, kCont101, kTooShort, kTooShort, kTooShort, kTooShort),
      high_nibbles(input));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
  // A third byte of a sequence of three or four, or a fourth of four.
  const __m256i third = _mm256_subs_epu8(bytes_before<2>(input, previous), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(bytes_before<3>(input, previous), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, special);
}

// The escapes that stand for one character and need no more bytes.
constexpr auto kShortEscape = [] {
  std::array<bool, 256> is{};
  for (const unsigned char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) is[c] = true;
  return is;
}();

// From a byte from 0x80 on at `i`, where a code point starts: the offset of
// the first quote, backslash or control character after it when every byte
// before that is well-formed UTF-8, 32 bytes to a test; nothing when one is
// not. With `escaped`, a backslash and the one byte of a short escape after
// it are passed over too, and noted there. Short of that byte, within the
// last 32 bytes, it gives where the last whole code point it checked ends
// (`i` itself at least), and the caller reads on one code point at a time.
__attribute__((target("avx2"))) std::optional<std::size_t> utf8_text_end_avx2(const unsigned char* data, std::size_t i,
                                                                            std::size_t n, bool* escaped) {
  const std::size_t start = i;
  __m256i previous = _mm256_setzero_si256();  // ASCII, as far as the tables go
  while (n - i >= 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const auto bad = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(utf8_errors(b, previous), _mm256_setzero_si256())));
    const __m256i stop = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(b, _mm256_set1_epi8('\\'))),
        _mm256_cmpeq_epi8(_mm256_min_epu8(b, _mm256_set1_epi8(0x1F)), b));
    for (auto stops = static_cast<std::uint32_t>(_mm256_movemask_epi8(stop)); stops != 0;) {
      // The stop is ASCII: a sequence cut short by it is flagged at it.
      const unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
      if ((bad & static_cast<std::uint32_t>((std::uint64_t{2} << at) - 1)) != 0) return std::nullopt;
      // An escape whose byte is in this block and stands for itself; the
      // escaped byte may be a quote or a backslash, which stops nothing.
      if (escaped == nullptr || at == 31 || data[i + at] != '\\' || !kShortEscape[data[i + at + 1]]) return i + at;
      *escaped = true;
      stops &= ~(3u << at);
    }
    if (bad != 0) return std::nullopt;
    previous = b;
    i += 32;
  }
  if (i == start) return i;
  // A sequence that runs on past the bytes checked is read again whole.
  std::size_t lead = i - 1;
  for (int k = 0; k < 3 && (data[lead] & 0xC0) == 0x80; ++k) --lead;
  const unsigned char c = data[lead];
  const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return lead + length > i ? lead : i;
}
#endif

// See utf8_text_end_avx2; without 32-byte blocks it checks nothing and
// gives `i`.
std::optional<std::size_t> utf8_text_end(const unsigned char* data, std::size_t i, std::size_t n,
                                         bool* escaped = nullptr) {
#if defined(RDV_JSON_AVX2)
  if (n - i >= 32 && has_avx2()) return utf8_text_end_avx2(data, i, n, escaped);
#endif
  return i;
}

#if defined(__SSE2__)
// Flags the bytes other than plain ones in the 16 of `b`.
inline __m128i special_block(__m128i b) {
  // Signed, so bytes from 0x80 count as below the space too.
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('"')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\\'))),
                      _mm_cmplt_epi8(b, _mm_set1_epi8(0x20)));
}

// The same for the 16 at `at`.
inline __m128i special_block(const unsigned char* at) {
  return special_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}
#endif

// The blocks of plain_run_end after its first one, out of line.
[[gnu::noinline]] std::size_t plain_run_end_long(const unsigned char* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  auto special = [&](std::size_t at) { return special_block(data + at); };
  // Long texts four blocks at a time, one test for all four.
#if defined(RDV_JSON_AVX2)
  // At the byte that ends the run, or short of 32 bytes before the end,
  // where the blocks below take the rest.
  if (n - i >= 64 && kBlocksOf32) {
    i = plain_blocks_end_avx2(data, i, n);
    if (n - i >= 32) return i;  // at the byte that ends the run
  }
#endif
  while (n - i >= 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(special(i), special(i + 16)), _mm_or_si128(special(i + 32), special(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
  while (n - i >= 16) {
    const int mask = _mm_movemask_epi8(special(i));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  while (n - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    const std::uint64_t special = (w & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh) | has_zero(w ^ ('"' * kOnes)) |
                                  has_zero(w ^ ('\\' * kOnes));
    if (special != 0) break;
    i += 8;
  }
  while (i < n && kPlainStringByte[data[i]]) ++i;
  return i;
}

// Offset, from `i`, of the first byte other than a plain one, or the size.
// A short text (a key, a word) ends in its first block, tested here in the
// caller's loop; where in the block comes from the block's own test, not
// from a byte loop after it, which would add two loads to the wait of every
// member for the one before.
[[gnu::always_inline]] inline std::size_t plain_run_end(const unsigned char* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  if (n - i >= 16) {
    const int mask = _mm_movemask_epi8(special_block(data + i));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  return plain_run_end_long(data, i, n);
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Key equality for the few short keys of a record: most differ in length
// or in their first byte, which is looked at before any call.
bool same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// Keys met in an object that is not kept whole, for refusing a repeated
// one: the first few in place, since records are mostly small. A key is
// held as a view of the text where it stands there unescaped, so that the
// usual object costs no copy of its keys.
class SeenKeys {
 public:
  // Given, so that the keys' room is not zeroed for every object.
  SeenKeys() {}

  // False when the key was met before. A key that does not stand in the
  // parsed text as it is (`in_text` false: it was written with an escape)
  // is copied.
  bool insert(std::string_view key, bool in_text) {
    const std::string_view held = in_text ? key : std::string_view(escaped_.emplace_front(key));
    for (std::size_t k = 0; k < count_; ++k) {
      if (same_key(first_[k].view(), held)) return false;
    }
    if (count_ < std::size(first_)) {
      first_[count_++] = {held.data(), held.size()};
      return true;
    }
    return rest_.insert(held).second;
  }

 private:
  struct Key {
    const char* data;
    std::size_t size;
    std::string_view view() const { return {data, size}; }
  };
  Key first_[16];  // the first count_ are set
  std::size_t count_ = 0;
  std::set<std::string_view> rest_;
  std::forward_list<std::string> escaped_;  // keys written with an escape
};

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}
  // A filtered reading: of an outermost object only the members named in
  // `keep` are stored, each into its place in `kept`.
  Parser(std::string_view text, const ParseOptions& options, std::span<const std::string_view> keep,
         std::span<Value> kept, std::bitset<16>& present)
      : text_(text), options_(options), keep_(keep), kept_(kept), present_(&present), filter_(true) {}

  // A null `out` checks the text without keeping it.
  void parse_document(Value* out, Loc* loc) {
    if (text_.size() > options_.max_bytes) {
      throw Error(fmt::format("JSON text of {} bytes exceeds the limit of {} bytes", text_.size(),
                              options_.max_bytes));
    }
    parse_value(out, loc);
    skip_ws();
    if (i_ < text_.size()) peek_fail("trailing characters");
  }

 private:
  // Out of line and cold: the reading loops stay small.
  [[noreturn, gnu::noinline, gnu::cold]] void fail_at(std::string_view what, std::size_t offset) {
    throw Error(fmt::format("{}{}", what, position_suffix(text_, offset)));
  }
  // The last byte read is the one at fault.
  [[noreturn, gnu::noinline, gnu::cold]] void fail(std::string_view what) { fail_at(what, i_); }
  // The byte looked at, not yet read, is the one at fault.
  [[noreturn, gnu::noinline, gnu::cold]] void peek_fail(std::string_view what) {
    fail_at(what, std::min(text_.size(), i_ + 1));
  }

  bool at_end() const { return i_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[i_]); }

  void skip_ws() {
    // Compact text, the usual kind, has none: one test.
    if (i_ < text_.size() && static_cast<unsigned char>(text_[i_]) > ' ') return;
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  // A null `out` checks the value without keeping it.
  void parse_value(Value* out, Loc* loc) {
    skip_ws();
    if (at_end()) peek_fail("EOF while parsing a value");
    if (loc) loc->start = i_;
    switch (peek()) {
      case 'n':
        ++i_;
        ident("ull");
        if (out) *out = nullptr;
        break;
      case 't':
        ++i_;
        ident("rue");
        if (out) *out = true;
        break;
      case 'f':
        ++i_;
        ident("alse");
        if (out) *out = false;
        break;
      case '-':
        ++i_;
        parse_number(out, Sign::negative);
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8':
      case '9':
        parse_number(out, Sign::positive);
        break;
      case '"': {
        ++i_;
        if (out) {
          // A string read into a string, as a record read after another
          // into the same member, keeps its room.
          if (!out->is_string()) *out = Value::string_t();
          auto& str = out->get_ref<Value::string_t&>();
          str.clear();
          parse_string(&str);
        } else {
          parse_string(nullptr);
        }
        break;
      }
      case '[':
        enter();
        ++i_;
        parse_array(out, loc);
        --depth_;
        break;
      case '{':
        enter();
        ++i_;
        parse_object(out, loc);
        --depth_;
        break;
      default:
        peek_fail("expected value");
    }
    if (loc) loc->end = i_;
  }

  void enter() {
    if (++depth_ > options_.max_depth) peek_fail("recursion limit exceeded");
  }

  void ident(std::string_view rest) {
    for (char want : rest) {
      if (at_end()) fail("EOF while parsing a value");
      char c = text_[i_++];
      if (c != want) fail("expected ident");
    }
  }

  enum class Sign { negative, positive };

  // A null `out` checks the number without keeping it.
  void parse_number(Value* out, Sign sign) {
    const bool positive = sign == Sign::positive;
    std::size_t begin = positive ? i_ : i_ - 1;
    if (at_end()) fail("EOF while parsing a value");
    unsigned char c = text_[i_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (c == '0') {
      if (!at_end() && peek() >= '0' && peek() <= '9') peek_fail("invalid number");
    } else if (c >= '1' && c <= '9') {
      significand = c - '0';
      // Up to 19 digits cannot overflow; past them each is compared with
      // constants, not divided (a division per digit costs more than the
      // rest of a record's numbers).
      const char* const text = text_.data();
      const std::size_t n = text_.size();
      std::size_t k = i_;
      for (const std::size_t safe = std::min(n, i_ + 18); k < safe && static_cast<unsigned char>(text[k] - '0') < 10; ++k)
        significand = significand * 10 + static_cast<unsigned>(text[k] - '0');
      constexpr std::uint64_t kTenth = UINT64_MAX / 10;
      constexpr unsigned kLastDigit = UINT64_MAX % 10;
      for (; k < n && static_cast<unsigned char>(text[k] - '0') < 10; ++k) {
        const auto digit = static_cast<unsigned>(text[k] - '0');
        if (!overflow && (significand > kTenth || (significand == kTenth && digit > kLastDigit))) overflow = true;
        if (!overflow) significand = significand * 10 + digit;
      }
      i_ = k;
    } else {
      fail("invalid number");
    }
    bool is_float = overflow;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++i_;
      bool digit = false;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        ++i_;
        digit = true;
      }
      if (!digit) {
        if (at_end()) peek_fail("EOF while parsing a value");
        peek_fail("invalid number");
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end()) fail("EOF while parsing a value");
      unsigned char d = text_[i_++];
      if (d < '0' || d > '9') fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
    }
    if (!is_float) {
      if (!out) return;
      if (positive) {
        *out = significand;
      } else if (significand == 0) {
        *out = -0.0;
      } else if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        *out = static_cast<std::int64_t>(0 - significand);
      } else {
        *out = -static_cast<double>(significand);
      }
      return;
    }
    double value = 0;
    const char* first = text_.data() + begin;
    const char* last = text_.data() + i_;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range || std::isinf(value)) {
      // from_chars reports underflow and overflow alike; only overflow is an error.
      std::string copy(first, last);
      errno = 0;
      value = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(value)) fail(options_.non_finite_message.empty() ? "number out of range" : options_.non_finite_message);
    } else if (ec != std::errc() || ptr != last) {
      fail("invalid number");
    }
    if (out) *out = value;
  }

  unsigned hex4() {
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) fail("EOF while parsing a string");
      const int v = hex_value(static_cast<unsigned char>(text_[i_++]));
      if (v < 0) fail("invalid escape");
      n = n * 16 + static_cast<unsigned>(v);
    }
    return n;
  }

  // After the opening quote; leaves i_ after the closing quote. A null
  // `out` checks the string without keeping it. True when it held an
  // escape, so that its text is not what it stands for.
  bool parse_string(std::string* out) {
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t n = text_.size();
    bool escaped = false;
    for (;;) {
      // Copy the run of plain bytes at once.
      const std::size_t run = plain_run_end(data, i_, n);
      if (out) out->append(text_.data() + i_, run - i_);
      i_ = run;
      if (i_ >= n) fail("EOF while parsing a string");
      unsigned char c = data[i_];
      if (c == '"') {
        ++i_;
        return escaped;
      }
      if (c >= 0x80) {
        const std::size_t start = i_;
        // Text that is well formed is passed over in blocks; one that is not
        // is read a code point at a time, to place the error.
        if (const std::optional<std::size_t> checked = utf8_text_end(data, i_, n); checked && *checked > i_) {
          if (out) out->append(text_.data() + start, *checked - start);
          i_ = *checked;
          continue;
        }
        // A malformed sequence leaves i_ one byte on, where the error is placed.
        if (!utf8::next_code_point(text_, i_)) fail("invalid unicode code point");
        if (out) out->append(text_.data() + start, i_ - start);
        continue;
      }
      if (c < 0x20) {
        ++i_;
        fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      // Backslash.
      escaped = true;
      ++i_;
      if (at_end()) fail("EOF while parsing a string");
      char e = text_[i_++];
      switch (e) {
        case '"': if (out) out->push_back('"'); break;
        case '\\': if (out) out->push_back('\\'); break;
        case '/': if (out) out->push_back('/'); break;
        case 'b': if (out) out->push_back('\b'); break;
        case 'f': if (out) out->push_back('\f'); break;
        case 'n': if (out) out->push_back('\n'); break;
        case 'r': if (out) out->push_back('\r'); break;
        case 't': if (out) out->push_back('\t'); break;
        case 'u': {
          unsigned n1 = hex4();
          if (n1 >= 0xDC00 && n1 <= 0xDFFF) fail("lone leading surrogate in hex escape");
          if (n1 >= 0xD800 && n1 <= 0xDBFF) {
            if (at_end()) fail("EOF while parsing a string");
            if (text_[i_] != '\\') {
              ++i_;
              fail("unexpected end of hex escape");
            }
            ++i_;
            if (at_end()) fail("EOF while parsing a string");
            if (text_[i_] != 'u') {
              ++i_;
              fail("unexpected end of hex escape");
            }
            ++i_;
            unsigned n2 = hex4();
            if (n2 < 0xDC00 || n2 > 0xDFFF) fail("lone leading surrogate in hex escape");
            if (out) utf8::append(*out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
          } else if (out) {
            utf8::append(*out, n1);
          }
          break;
        }
        default:
          fail("invalid escape");
      }
    }
  }

  void parse_array(Value* out, Loc* loc) {
    Value::array_t* arr = nullptr;
    if (out) {
      *out = Value::array_t();
      arr = &out->get_ref<Value::array_t&>();
    }
    bool first = true;
    for (;;) {
      skip_ws();
      if (at_end()) peek_fail("EOF while parsing a list");
      unsigned char c = peek();
      if (c == ']') {
        ++i_;
        return;
      }
      if (!first) {
        if (c != ',') peek_fail("expected `,` or `]`");
        ++i_;
        skip_ws();
        if (at_end()) peek_fail("EOF while parsing a value");
        if (peek() == ']') peek_fail("trailing comma");
      }
      first = false;
      if (arr) arr->emplace_back();
      Loc* child = nullptr;
      if (loc) child = &loc->items.emplace_back();
      parse_value(arr ? &arr->back() : nullptr, child);
    }
  }

  void parse_object(Value* out, Loc* loc) {
    Value::object_t* obj = nullptr;
    if (out) {
      *out = Value::object_t();
      obj = &out->get_ref<Value::object_t&>();
    }
    // The outermost object of a filtered reading keeps only the members asked for.
    const bool filtered = filter_ && depth_ == 1;
    SeenKeys seen;  // keys of an object not kept whole; costs nothing unused
    bool first = true;
    std::string key;
    for (;;) {
      skip_ws();
      if (at_end()) peek_fail("EOF while parsing an object");
      unsigned char c = peek();
      if (c == '}') {
        ++i_;
        return;
      }
      if (!first) {
        if (c != ',') peek_fail("expected `,` or `}`");
        ++i_;
        skip_ws();
        if (at_end()) peek_fail("EOF while parsing a value");
        c = peek();
        if (c == '}') peek_fail("trailing comma");
      }
      first = false;
      if (c != '"') peek_fail("key must be a string");
      ++i_;
      const std::size_t key_begin = i_;
      // The key where it stands in the text, or decoded into `key` when it
      // holds an escape or is kept.
      std::string_view name;
      bool in_text = false;
      if (obj && !filtered) {
        key.clear();
        parse_string(&key);
        name = key;
      } else if (!parse_string(nullptr)) {
        name = text_.substr(key_begin, i_ - 1 - key_begin);
        in_text = true;
      } else {
        const std::size_t after = i_;
        i_ = key_begin;
        key.clear();
        parse_string(&key);
        i_ = after;
        name = key;
      }
      std::size_t key_end = i_;
      Value* member = nullptr;
      bool inserted = true;
      if (obj && !filtered) {
        auto [it, added] = obj->try_emplace(key);
        inserted = added;
        member = &it->second;
      } else {
        inserted = seen.insert(name, in_text);
        if (inserted && filtered) {
          const auto it = std::find_if(keep_.begin(), keep_.end(), [&](std::string_view k) { return same_key(k, name); });
          if (it != keep_.end()) {
            const auto k = static_cast<std::size_t>(it - keep_.begin());
            member = &kept_[k];
            present_->set(k);
          }
        }
      }
      if (!inserted) {
        if (!options_.duplicate_key_message.empty()) fail(options_.duplicate_key_message);
        fail(fmt::format("duplicate field `{}`", name));
      }
      skip_ws();
      if (at_end()) peek_fail("EOF while parsing an object");
      if (peek() != ':') peek_fail("expected `:`");
      ++i_;
      Loc* child = nullptr;
      if (loc) {
        auto& m = loc->members.emplace_back();
        m.key = key;
        m.key_end = key_end;
        m.loc = std::make_unique<Loc>();
        child = m.loc.get();
      }
      parse_value(member, child);
    }
  }

  std::string_view text_;
  const ParseOptions& options_;
  std::span<const std::string_view> keep_;
  std::span<Value> kept_;
  std::bitset<16>* present_ = nullptr;
  bool filter_ = false;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
};

// The bytes of 64 of a line that a reading stops at, one bit each: those
// other than plain string bytes, and the digits.
struct BlockBits {
  std::uint64_t special = 0;
  std::uint64_t digits = 0;
};

// The bits of the 64 bytes at `at`, one byte at a time.
BlockBits block_bits_bytes(const unsigned char* at) {
  BlockBits bits;
  for (unsigned k = 0; k < 64; ++k) {
    bits.special |= std::uint64_t{!kPlainStringByte[at[k]]} << k;
    bits.digits |= std::uint64_t{static_cast<unsigned char>(at[k] - '0') < 10} << k;
  }
  return bits;
}

#if defined(RDV_JSON_AVX2)
__attribute__((target("avx2"))) BlockBits block_bits_avx2(const unsigned char* at) {
  BlockBits bits;
  for (unsigned half = 0; half < 2; ++half) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * half));
    const __m256i x = _mm256_sub_epi8(b, _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(9)), x);
    bits.special |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(special_bytes(at + 32 * half)))}
                    << (32 * half);
    bits.digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(digit))} << (32 * half);
  }
  return bits;
}

#endif

// The bits of the 64 bytes at `at`.
BlockBits whole_block_bits(const unsigned char* at) {
#if defined(RDV_JSON_AVX2)
  if (kBlocksOf32) return block_bits_avx2(at);
#endif
  return block_bits_bytes(at);
}

// The bits of the last `size` bytes of a line, fewer than 64: the bytes
// past them count as special and not digits, so that every scan stops at
// the end.
[[gnu::noinline]] BlockBits last_block_bits(const unsigned char* at, std::size_t size) {
  unsigned char block[64] = {};
  std::memcpy(block, at, size);
  return whole_block_bits(block);
}

// Bit k: one of the names in `keep` has k bytes.
std::uint64_t kept_sizes(std::span<const std::string_view> keep) {
  std::uint64_t sizes = 0;
  for (const std::string_view k : keep) sizes |= k.size() < 64 ? std::uint64_t{1} << k.size() : 0;
  return sizes;
}

// The one-pass reading of a compact object line. Every function answers
// false where the strict reader might refuse, or might read differently;
// nothing here reports why, since the caller then reads the line strictly.
class CompactLine {
 public:
  CompactLine(std::string_view text, std::span<const std::string_view> keep, std::span<std::string_view> raw)
      : CompactLine(text, keep, raw, kept_sizes(keep)) {}
  // With the bits of kept_sizes(keep) found before.
  CompactLine(std::string_view text, std::span<const std::string_view> keep, std::span<std::string_view> raw,
              std::uint64_t keep_sizes)
      : text_(text), data_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), keep_(keep), raw_(raw),
        keep_sizes_(keep_sizes) {
    if (keep_.size() > raw_.size()) keep_ = keep_.first(raw_.size());
  }

  // Each reading takes the offset where it starts and gives the one after
  // what it read, or this: no value ends at the line's first byte. The
  // offset stays in a register from member to member, not in the object.
  static constexpr std::size_t kRefused = 0;

  std::optional<std::size_t> line_end() {
    for (std::string_view& r : raw_) r = {};
    depth_ = 0;
    ran_out_ = false;
    if (n_ == 0) return out_of_text_at_end();
    if (data_[0] != '{') return std::nullopt;
    const std::size_t end = end_of_line(object(1, true));
    if (end == kRefused) return std::nullopt;
    return end;
  }

  // The line end after a line's object that ends at `end`, or kRefused.
  std::size_t end_of_line(std::size_t end) {
    if (end == kRefused) return kRefused;
    if (end >= n_) return out_of_text();
    if (data_[end] != '\n') return kRefused;
    return end;
  }

  // Whether the last refusal came of the text ending, with every byte
  // before it read as the start of an object: then no line end is in it,
  // since none can stand within a compact value.
  bool ran_out() const { return ran_out_; }

  // The keys of the line's own object after it was accepted, in its order.
  std::size_t top_count() const { return top_count_; }
  std::string_view top_key(std::size_t k) const { return {top_keys_[k].data, top_keys_[k].size}; }

  // A value of the line's own object at `i`, as the object reads it.
  std::size_t top_value(std::size_t i) {
    depth_ = 1;
    return member_value(i);
  }

  // The rest of a string value of the line's own object from `i`, a place
  // where its reading passes: after plain bytes.
  std::size_t top_string_from(std::size_t i) {
    bool escaped = false;
    return string(i, escaped);
  }

  // After running out: whether the text ended within a string, every byte
  // of it from the last place its reading passed being plain.
  bool plain_to_end() const { return plain_to_end_; }

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return n_; }

 private:
  std::size_t out_of_text() {
    ran_out_ = true;
    return kRefused;
  }
  std::nullopt_t out_of_text_at_end() {
    ran_out_ = true;
    return std::nullopt;
  }

  static bool digit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }

  std::size_t value(std::size_t i) {
    if (i >= n_) return out_of_text();
    // Strings and numbers first, in tests the processor learns: a jump
    // table on the first byte misses on most members of a mixed record.
    const unsigned char c = data_[i];
    if (c == '"') {
      bool escaped = false;
      return string(i + 1, escaped);
    }
    if (digit(c) || c == '-') return number(i);
    switch (c) {
      case '{': return object(i + 1, false);
      case '[': return array(i + 1);
      case 'n': return word(i, "null");
      case 't': return word(i, "true");
      case 'f': return word(i, "false");
      default: return kRefused;
    }
  }

  // A member's value: strings and whole numbers, most of them, read here
  // without the call.
  [[gnu::always_inline]] std::size_t member_value(std::size_t i) {
    if (i < n_) {
      const unsigned char c = data_[i];
      if (c == '"') {
        bool escaped = false;
        return string(i + 1, escaped);
      }
      if (digit(c)) {
        // Digits and no point or exponent after them ('E' | 0x20 is 'e').
        const std::size_t end = digits_end(i);
        if (end - i <= 19 && (c != '0' || end == i + 1) &&
            (end >= n_ || (data_[end] != '.' && (data_[end] | 0x20) != 'e'))) {
          return end;
        }
        return number(i);
      }
    }
    return value(i);
  }

  std::size_t word(std::size_t i, std::string_view w) {
    if (n_ - i < w.size()) return std::memcmp(data_ + i, w.data(), n_ - i) == 0 ? out_of_text() : kRefused;
    if (std::memcmp(data_ + i, w.data(), w.size()) != 0) return kRefused;
    return i + w.size();
  }

  // Up to 19 digits before the point and an exponent of up to two digits:
  // an exact integer or a finite double to the strict reader (at most
  // 1e118). Longer ones are left to it, which refuses what overflows.
  std::size_t number(std::size_t i) {
    if (data_[i] == '-') ++i;
    if (i >= n_) return out_of_text();
    if (data_[i] == '0') {
      ++i;
      if (i < n_ && digit(data_[i])) return kRefused;
    } else {
      const std::size_t begin = i;
      i = digits_end(i);
      if (i == begin || i - begin > 19) return kRefused;
    }
    if (i < n_ && data_[i] == '.') {
      const std::size_t begin = ++i;
      i = digits_end(i);
      if (i == begin) return i >= n_ ? out_of_text() : kRefused;
    }
    if (i < n_ && (data_[i] == 'e' || data_[i] == 'E')) {
      if (++i < n_ && (data_[i] == '+' || data_[i] == '-')) ++i;
      const std::size_t begin = i;
      i = digits_end(i);
      if (i == begin) return i >= n_ ? out_of_text() : kRefused;
      if (i - begin > 2) return kRefused;
    }
    return i;
  }

  // The offset of the first byte from `i` on that is not a digit, or the
  // size, from the bits of its block: a run of digits of any length costs
  // one branch the processor cannot foresee, not one for each digit.
  std::size_t digits_end(std::size_t i) {
    for (;;) {
      const std::uint64_t others = ~bits(i).digits >> (i % 64);
      if (others != 0) return i + static_cast<std::size_t>(__builtin_ctzll(others));
      i += 64 - i % 64;
    }
  }

  // The first byte from `i` on other than a plain string byte, or the size.
  // A key or a short value ends within the block's bits, which were found
  // for all its bytes at once: the offset waits on a shift and a bit scan,
  // not on a load and a test of the bytes at it. A longer run goes on in
  // blocks of its own.
  std::size_t plain_end(std::size_t i) {
    const std::uint64_t stops = bits(i).special >> (i % 64);
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctzll(stops));
    return plain_run_end_long(data_, i + 64 - i % 64, n_);
  }

  // The bits of the block that holds byte `i`, found once for each block.
  const BlockBits& bits(std::size_t i) {
    if (i / 64 != block_) {
      block_ = i / 64;
      const std::size_t at = 64 * block_;
      bits_ = n_ - at >= 64 ? whole_block_bits(data_ + at) : last_block_bits(data_ + at, n_ - at);
    }
    return bits_;
  }

  // Four hexadecimal digits at `i`: their value, or -1.
  int hex4(std::size_t i) const {
    if (n_ - i < 4) return -1;
    int out = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int v = hex_value(data_[i + k]);
      if (v < 0) return -1;
      out = out * 16 + v;
    }
    return out;
  }

  // After the opening quote; gives the offset after the closing one.
  // Inline: keys and short values are most of the calls.
  [[gnu::always_inline]] std::size_t string(std::size_t i, bool& escaped) {
    for (;;) {
      i = plain_end(i);
      if (i >= n_) {
        plain_to_end_ = true;
        return out_of_text();
      }
      const unsigned char c = data_[i];
      if (c == '"') return i + 1;
      if (c >= 0x80) {
        const std::optional<std::size_t> checked = utf8_text_end(data_, i, n_, &escaped);
        if (!checked) return kRefused;
        if (*checked > i) {
          i = *checked;
          continue;
        }
        if (!utf8::next_code_point(text_, i)) return kRefused;
        continue;
      }
      if (c != '\\') return kRefused;  // a control character, the line end among them
      escaped = true;
      if (++i >= n_) return out_of_text();
      switch (data_[i++]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u': {
          const int first = hex4(i);
          if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return kRefused;
          i += 4;
          if (first >= 0xD800 && first <= 0xDBFF) {
            if (n_ - i < 2 || data_[i] != '\\' || data_[i + 1] != 'u') return kRefused;
            const int second = hex4(i + 2);
            if (second < 0xDC00 || second > 0xDFFF) return kRefused;
            i += 6;
          }
          break;
        }
        default:
          return kRefused;
      }
    }
  }

  std::size_t array(std::size_t i) {
    if (++depth_ >= kMaxDepth) return kRefused;
    if (i < n_ && data_[i] == ']') {
      --depth_;
      return i + 1;
    }
    for (;;) {
      i = value(i);
      if (i == kRefused) return kRefused;
      if (i >= n_) return out_of_text();
      const unsigned char c = data_[i++];
      if (c == ']') break;
      if (c != ',') return kRefused;
    }
    --depth_;
    return i;
  }

  // The byte order of the key before and the key that follows it in this
  // line, negative when `before` comes first. Their first eight bytes are
  // compared as two numbers where the line holds eight bytes from each.
  int key_order(std::string_view before, std::string_view key) const {
    // Most differ in their first byte.
    if (!before.empty() && !key.empty() && before[0] != key[0]) {
      return static_cast<unsigned char>(before[0]) < static_cast<unsigned char>(key[0]) ? -1 : 1;
    }
    if (static_cast<std::size_t>(text_.data() + n_ - key.data()) >= 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, before.data(), 8);
      std::memcpy(&y, key.data(), 8);
      const std::size_t common = std::min({before.size(), key.size(), std::size_t{8}});
      const std::uint64_t mask = common == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - common));
      x = __builtin_bswap64(x) & mask;
      y = __builtin_bswap64(y) & mask;
      if (x != y) return x < y ? -1 : 1;
      if (common < 8) return before.size() < key.size() ? -1 : before.size() == key.size() ? 0 : 1;
    }
    return before.compare(key);
  }

  // Whether a top-level key is one of those kept, and which: at most a few
  // short names, looked at only when one has the key's size.
  std::optional<std::size_t> kept(std::string_view key) const {
    if (key.size() >= 64 || ((keep_sizes_ >> key.size()) & 1) == 0) return std::nullopt;
    for (std::size_t k = 0; k < keep_.size(); ++k) {
      // Byte by byte: a call to compare a few bytes costs more than they do.
      const std::string_view name = keep_[k];
      if (name.size() != key.size()) continue;
      std::size_t j = 0;
      while (j < name.size() && name[j] == key[j]) ++j;
      if (j == name.size()) return k;
    }
    return std::nullopt;
  }

  // After the opening brace; `top` for the line's own object, whose kept
  // members are noted.
  std::size_t object(std::size_t i, bool top) {
    if (++depth_ >= kMaxDepth) return kRefused;
    if (i < n_ && data_[i] == '}') {
      --depth_;
      return i + 1;
    }
    // Left unset, so that the room of the keys is not zeroed for every object.
    Key nested_keys[16];
    Key* const keys = top ? top_keys_ : nested_keys;
    std::size_t count = 0;
    // While each key follows the one before in byte order, as the writer
    // puts a document's keys, it differs from all before it.
    bool ordered = true;
    for (;;) {
      if (i >= n_) return out_of_text();
      if (data_[i] != '"' || count == std::size(nested_keys)) return kRefused;
      const std::size_t key_begin = i + 1;
      bool escaped = false;
      i = string(key_begin, escaped);
      if (i == kRefused || escaped) return kRefused;
      const std::string_view key(text_.data() + key_begin, i - 1 - key_begin);
      if (count > 0 && ordered) ordered = key_order({keys[count - 1].data, keys[count - 1].size}, key) < 0;
      if (!ordered) {
        for (std::size_t k = 0; k < count; ++k) {
          if (same_key({keys[k].data, keys[k].size}, key)) return kRefused;
        }
      }
      keys[count++] = {key.data(), key.size()};
      if (i >= n_) return out_of_text();
      if (data_[i] != ':') return kRefused;
      const std::size_t value_begin = ++i;
      i = member_value(i);
      if (i == kRefused) return kRefused;
      if (top) {
        if (const std::optional<std::size_t> k = kept(key)) raw_[*k] = {text_.data() + value_begin, i - value_begin};
      }
      if (i >= n_) return out_of_text();
      const unsigned char c = data_[i++];
      if (c == '}') break;
      if (c != ',') return kRefused;
    }
    if (top) top_count_ = count;
    --depth_;
    return i;
  }

  struct Key {
    const char* data;
    std::size_t size;
  };

  std::string_view text_;
  const unsigned char* data_;
  std::size_t n_;
  std::span<const std::string_view> keep_;
  std::span<std::string_view> raw_;
  std::uint64_t keep_sizes_ = 0;  // bit k: a kept member's name has k bytes
  std::size_t depth_ = 0;
  std::size_t block_ = std::numeric_limits<std::size_t>::max();  // the block bits_ are of
  BlockBits bits_;
  bool ran_out_ = false;
  bool plain_to_end_ = false;
  Key top_keys_[16];  // the first top_count_ are set
  std::size_t top_count_ = 0;
};

}  // namespace

Value parse(std::string_view text, const ParseOptions& options) {
  Value out;
  Parser(text, options).parse_document(&out, nullptr);
  return out;
}

MembersFound parse_members(std::string_view text, std::span<const std::string_view> keep, std::span<Value> kept,
                           const ParseOptions& options) {
  MembersFound found;
  const std::size_t n = std::min({keep.size(), kept.size(), found.present.size()});
  Parser(text, options, keep.first(n), kept.first(n), found.present).parse_document(nullptr, nullptr);
  // The text is one value: an object when it opens with a brace.
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  found.object = first != std::string_view::npos && text[first] == '{';
  return found;
}

std::optional<std::size_t> compact_object_line(std::string_view text, std::span<const std::string_view> keep,
                                               std::span<std::string_view> raw) {
  return CompactLine(text, keep, raw).line_end();
}

namespace {

// Whether the `size` bytes at `at`, of which `room` may be read, are those
// of `name`: one 16-byte test for a short name.
[[gnu::always_inline]] inline bool name_at(const unsigned char* at, std::size_t room, const char* name, std::size_t size) {
#if defined(__SSE2__)
  if (size <= 16 && room >= 16) {
    const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(name)));
    const unsigned wanted = (1u << size) - 1;
    return (static_cast<unsigned>(_mm_movemask_epi8(same)) & wanted) == wanted;
  }
#endif
  return room >= size && std::memcmp(at, name, size) == 0;
}

}  // namespace

CompactLines::CompactLines(std::span<const std::string_view> keep) : keep_(keep), keep_sizes_(kept_sizes(keep)) {}

void CompactLines::note_prefix(std::size_t match, bool from_start, const unsigned char* data,
                               const std::array<std::size_t, 16>& ends) {
  Prefix& p = prefixes_[match];
  if (!from_start) {
    p.misses = 0;
    return;
  }
  // Lines whose first bytes keep changing, as where a text or a fraction
  // leads, are not held up by a prefix for each: after a few that missed,
  // one in 64 is held, and no other is compared.
  const auto misses = static_cast<std::uint16_t>(p.misses + 1);
  if (misses <= 4 || misses % 64 == 0) {
    hold_prefix(match, data, ends);
  } else {
    p.size = 0;
  }
  p.misses = misses;
}

void CompactLines::hold_prefix(std::size_t match, const unsigned char* data, const std::array<std::size_t, 16>& ends) {
  const Shape& shape = shapes_[match];
  std::size_t members = 0;
  while (members < shape.count && ends[members] <= kPrefixBytes) ++members;
  Prefix& p = prefixes_[match];
  p = {};
  // Two members at least, or the names alone would do as well.
  if (members < 2) return;
  p.member = members;
  p.size = ends[members - 1];
  std::memcpy(p.bytes.data(), data, p.size);
  for (std::size_t m = 0; m < members; ++m) {
    const std::size_t begin = (m == 0 ? 0 : ends[m - 1]) + shape.sizes[m];
    const std::size_t end = ends[m];
    if (shape.kept[m] >= 0 && static_cast<std::size_t>(shape.kept[m]) < p.raw.size()) {
      p.raw[static_cast<std::size_t>(shape.kept[m])] = {begin, end - begin};
    }
    // A whole number: its digits may differ in the lines to come, and the
    // first of two or more may not become a zero.
    bool whole = end > begin;
    for (std::size_t k = begin; k < end && whole; ++k) whole = static_cast<unsigned char>(data[k] - '0') < 10;
    if (!whole) continue;
    for (std::size_t k = begin; k < end; ++k) p.numbers[k / 64] |= std::uint64_t{1} << (k % 64);
    if (end - begin > 1) p.leads[begin / 64] |= std::uint64_t{1} << (begin % 64);
  }
}

#if defined(RDV_JSON_AVX2)
namespace {
// The test of prefix_matches on 32 bytes at a time.
__attribute__((target("avx2"))) bool same_but_numbers_avx2(const unsigned char* data, const char* held,
                                                           std::size_t size, const std::uint64_t* numbers,
                                                           const std::uint64_t* leads) {
  for (std::size_t b = 0; 32 * b < size; ++b) {
    const __m256i line = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * b));
    const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(held + 32 * b));
    const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(line, kept)));
    const __m256i x = _mm256_sub_epi8(line, _mm256_set1_epi8('0'));
    const auto digits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(9)), x)));
    const auto zeros = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(line, _mm256_set1_epi8('0'))));
    const std::uint32_t in_prefix = size - 32 * b >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << (size - 32 * b)) - 1;
    const auto number = static_cast<std::uint32_t>(numbers[b / 2] >> (32 * (b % 2)));
    const auto lead = static_cast<std::uint32_t>(leads[b / 2] >> (32 * (b % 2)));
    if ((~same & ~number & in_prefix) != 0 || (number & ~digits) != 0 || (lead & zeros) != 0) return false;
  }
  return true;
}
}  // namespace
#endif

bool CompactLines::prefix_matches(const Prefix& prefix, const unsigned char* data, std::size_t n) {
  const std::size_t size = prefix.size;
  if (size == 0 || n <= size) return false;
#if defined(RDV_JSON_AVX2)
  if (kBlocksOf32) {
    if (n < (size + 31) / 32 * 32) return false;
    return same_but_numbers_avx2(data, prefix.bytes.data(), size, prefix.numbers.data(), prefix.leads.data());
  }
#endif
#if defined(__SSE2__)
  const std::size_t blocks = (size + 15) / 16;
  if (n < 16 * blocks) return false;
  for (std::size_t b = 0; b < blocks; ++b) {
    const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * b));
    const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix.bytes.data() + 16 * b));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(line, held)));
    const __m128i x = _mm_sub_epi8(line, _mm_set1_epi8('0'));
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x)));
    const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(line, _mm_set1_epi8('0'))));
    const unsigned in_prefix = size - 16 * b >= 16 ? 0xFFFFu : (1u << (size - 16 * b)) - 1;
    const auto numbers = static_cast<unsigned>(prefix.numbers[b / 4] >> (16 * (b % 4))) & 0xFFFFu;
    const auto leads = static_cast<unsigned>(prefix.leads[b / 4] >> (16 * (b % 4))) & 0xFFFFu;
    if ((~same & ~numbers & in_prefix) != 0 || (numbers & ~digits) != 0 || (leads & zeros) != 0) return false;
  }
  return true;
#else
  for (std::size_t k = 0; k < size; ++k) {
    const bool number = (prefix.numbers[k / 64] >> (k % 64)) & 1;
    const bool lead = (prefix.leads[k / 64] >> (k % 64)) & 1;
    const unsigned char c = data[k];
    if (number ? (static_cast<unsigned char>(c - '0') >= 10 || (lead && c == '0'))
               : c != static_cast<unsigned char>(prefix.bytes[k])) {
      return false;
    }
  }
  return true;
#endif
}

std::size_t CompactLines::find_line_end(std::string_view text, std::span<std::string_view> raw, bool more) {
  CompactLine line(text, keep_, raw, keep_sizes_);
  const unsigned char* const data = line.data();
  const std::size_t n = line.size();
  // What the last line left is read where it is, and none is left once
  // this reading is done unless it leaves its own: its other members are
  // read before a reading that runs out writes them anew.
  const std::size_t resume_at = std::exchange(resume_.at, 0);
  bool resuming = more && resume_at != 0 && resume_at <= n && raw.size() <= resume_.raw.size();
  unfinished_ = false;
  matched_ = false;
  // Where each member's value ended, in a reading from the line's start.
  std::array<std::size_t, 16> ends;
  // The list whose prefix led astray, for a number that runs on past it.
  std::size_t astray = held_;
  // Each held list that the line's first name starts: the names must match
  // where they stand, and each value is read as the full reading reads it,
  // so that a fault in one is the line's verdict. At the first name that
  // differs, the next list is tried.
  for (std::size_t match = resuming ? resume_.shape : 0; match < held_; ++match) {
    const Shape& shape = shapes_[match];
    const Prefix& prefix = prefixes_[match];
    if (!resuming && !name_at(data, n, shape.names[0].data(), shape.sizes[0])) continue;
    // A line that starts with the bytes of the list's prefix, but for the
    // digits of its whole numbers, reads as the line it was taken from up
    // to its end, so it is read on from there.
    const bool from_prefix =
        !resuming && match != astray && raw.size() <= prefix.raw.size() && prefix_matches(prefix, data, n);
    const bool from_start = !resuming && !from_prefix;
    for (std::string_view& r : raw) r = {};
    std::size_t i = 0;
    std::size_t m = 0;
    if (resuming) {
      m = resume_.member;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        if (resume_.raw[k].second != 0) raw[k] = text.substr(resume_.raw[k].first, resume_.raw[k].second);
      }
    } else if (from_prefix) {
      m = prefix.member;
      i = prefix.size;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        if (prefix.raw[k].second != 0) raw[k] = text.substr(prefix.raw[k].first, prefix.raw[k].second);
      }
    }
    for (; m < shape.count; ++m) {
      std::size_t value_begin = 0;
      if (resuming) {
        resuming = false;
        value_begin = resume_.value_begin;
        i = line.top_string_from(resume_at);
      } else {
        if (!name_at(data + i, n - i, shape.names[m].data(), shape.sizes[m])) break;
        i += shape.sizes[m];
        value_begin = i;
        i = line.top_value(i);
      }
      if (i == CompactLine::kRefused) {
        matched_ = true;
        unfinished_ = line.ran_out();
        // Ran out within a plain stretch of a string member: the next
        // reading of this line reads on from the end.
        if (unfinished_ && value_begin < n && data[value_begin] == '"' && line.plain_to_end() &&
            raw.size() <= resume_.raw.size()) {
          resume_ = {match, m, value_begin, n, {}};
          for (std::size_t k = 0; k < raw.size(); ++k) {
            if (!raw[k].empty()) resume_.raw[k] = {static_cast<std::size_t>(raw[k].data() - text.data()), raw[k].size()};
          }
        }
        return kNoLineEnd;
      }
      if (const auto k = static_cast<std::size_t>(shape.kept[m]); shape.kept[m] >= 0 && k < raw.size()) {
        raw[k] = text.substr(value_begin, i - value_begin);
      }
      ends[m] = i;
    }
    // Read again from the start by the same list.
    const auto next_list = [&] {
      if (!from_prefix) return;
      astray = match;
      --match;
    };
    if (m < shape.count) {
      next_list();
      continue;
    }
    if (i >= n) {
      matched_ = true;
      unfinished_ = true;
      return kNoLineEnd;
    }
    if (data[i] != '}') {
      next_list();
      continue;
    }
    matched_ = true;
    const std::size_t end = line.end_of_line(i + 1);
    if (end != CompactLine::kRefused) {
      note_prefix(match, from_start, data, ends);
      return end;
    }
    unfinished_ = line.ran_out();
    return kNoLineEnd;
  }
  const std::optional<std::size_t> read = line.line_end();
  if (!read) {
    unfinished_ = line.ran_out();
    return kNoLineEnd;
  }
  const std::size_t end = *read;
  // Held for the lines to come, in place of the one held longest when all
  // places are taken.
  const std::size_t count = line.top_count();
  if (count == 0) return end;
  const std::size_t place = held_ < kShapes ? held_ : next_;
  Shape& shape = shapes_[place];
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view key = line.top_key(k);
    if (key.size() + 4 > shape.names[k].size()) return end;
    if (std::find(keep_.begin(), keep_.end(), key) - keep_.begin() > 127) return end;
  }
  shape = {};
  prefixes_[place] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view key = line.top_key(k);
    char* name = shape.names[k].data();
    name[0] = k == 0 ? '{' : ',';
    name[1] = '"';
    std::memcpy(name + 2, key.data(), key.size());
    name[key.size() + 2] = '"';
    name[key.size() + 3] = ':';
    shape.sizes[k] = static_cast<std::uint8_t>(key.size() + 4);
    const auto kept = std::find(keep_.begin(), keep_.end(), key);
    shape.kept[k] = kept == keep_.end() ? -1 : static_cast<std::int8_t>(kept - keep_.begin());
  }
  shape.count = count;
  if (held_ < kShapes) {
    ++held_;
  } else {
    next_ = (next_ + 1) % kShapes;
  }
  return end;
}

Located parse_located(std::string_view text, const ParseOptions& options) {
  Located result;
  Parser(text, options).parse_document(&result.value, &result.loc);
  result.text.assign(text);
  return result;
}

}  // namespace rudivedava::json
