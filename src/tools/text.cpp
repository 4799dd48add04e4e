/*
 * Builds the small pieces of text used in messages: sentences, lists, grouped numbers, byte counts
 * and value labels. Most are plain string work; only sentence needs Unicode case mapping, which it
 * takes from ICU, loaded at run time, or from the C library's locale when ICU cannot be used.
 */
#include "tools/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <optional>

#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <fmt/format.h>

#include "hint/unicode.hpp"
#include "setup/setup.hpp"
#include "sys/library.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools {

namespace {

// Two steps are needed because # does not expand its operand. The outer macro expands the argument
// first, so the inner one quotes the version number and not the name of the version macro.
#define RDV_TOOLS_TEXT(x) #x
#define RDV_TOOLS_NAME(x) RDV_TOOLS_TEXT(x)

// ICU's case mapping, opened on the first sentence: most commands write
// none, and this keeps the library out of every command's start-up. The
// names carry ICU's version suffix, as the headers rename them.
using ToUpper = decltype(&::u_strToUpper);

// The static runs the load once, and a failure is remembered as null too, so later calls go
// straight to the fallback without trying again.
ToUpper icu_to_upper() {
  static const ToUpper fn = []() -> ToUpper {
    try {
      const sys::Library lib = sys::Library::system("libicuuc.so." RDV_TOOLS_NAME(U_ICU_VERSION_MAJOR_NUM),
                                                    "libicu" RDV_TOOLS_NAME(U_ICU_VERSION_MAJOR_NUM));
      ToUpper f = nullptr;
      lib.bind(f, RDV_TOOLS_NAME(u_strToUpper));
      return f;
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return fn;
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Splits a character beyond 16 bits into a surrogate pair. U+10428 leaves 0x428, whose upper
    // bits give 0xD801 and lower ten bits 0xDC28.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The full upper-case mapping of one character, as UTF-8.
std::string upper(char32_t c) {
  std::string out;
  // ASCII is mapped by hand, so a text that starts with a plain letter never loads ICU.
  if (c < 0x80) {
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
    return out;
  }
  if (ToUpper to_upper = icu_to_upper()) {
    std::u16string in;
    append_utf16(in, c);
    char16_t mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = to_upper(mapped, 8, in.data(), static_cast<int32_t>(in.size()), "", &status);
    // The length is checked along with the status because n can exceed the buffer when the mapping
    // does not fit. Any failure falls through to the locale mapping.
    if (U_SUCCESS(status) && n > 0 && n <= 8) {
      for (int32_t i = 0; i < n; ++i) {
        char32_t u = mapped[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
          // Joins a surrogate pair back into one character: 0xD801 and 0xDC00 give 0x10400. The
          // extra step of i skips the second half.
          u = 0x10000 + ((u - 0xD800) << 10) + (mapped[i + 1] - 0xDC00);
          ++i;
        }
        utf8::append(out, u);
      }
      return out;
    }
  }
  // Without ICU the simple one-character mapping of the C.UTF-8 locale.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // If the locale cannot be created either, the character is kept as it is.
  utf8::append(out, loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)) : c);
  return out;
}

template <class Texts>
std::string join(const Texts& texts) {
  std::string out;
  const std::size_t n = texts.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += i + 1 == n ? " and " : ", ";
    out += texts[i];
  }
  return out;
}

}  // namespace

std::string sentence(std::string_view text) {
  const std::string_view t = hint::trim_white_space(text);
  if (t.empty()) return ".";
  std::size_t next = 0;
  const auto first = utf8::next_code_point(t, next);
  // When no character can be decoded, the bytes that were stepped over are copied unchanged.
  std::string out = first ? upper(*first) : std::string(t.substr(0, next));
  out.append(t.substr(next));
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?') out.push_back('.');
  return out;
}

std::string list(std::span<const std::string_view> texts) { return join(texts); }
std::string list(std::span<const std::string> texts) { return join(texts); }
std::string list(std::initializer_list<std::string_view> texts) {
  return list(std::span<const std::string_view>(texts.begin(), texts.size()));
}

std::string grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three. For 1234567 that is before
    // the 2, with six left, and before the 5, with three left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string format_bytes(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Stops at the last unit, so larger counts keep growing in TB: 5,000,000,000,000,000 bytes
  // become "5000.0 TB".
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

namespace setups {
std::string value_label(const setup::SetupValue& value) {
  if (value.at.empty()) return value.feature;
  std::string out = value.feature + " [";
  for (std::size_t i = 0; i < value.at.size(); ++i) {
    if (i > 0) out += ", ";
    out += value.at[i].selector + "=" + value.at[i].value;
  }
  return out + "]";
}
}  // namespace setups

}  // namespace rudivedava::tools
