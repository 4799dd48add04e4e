/*
 * Writes a document value as JSON text without whitespace, appending to the sink while walking the
 * value. write recurses through arrays and objects and sends both string values and object keys
 * through write_string, which looks up each byte in kEscape. Output goes out piece by piece, so a
 * sink that throws midway keeps the text written so far.
 */
#pragma once
// The compact writer over any byte sink that has push_back(char) and
// append(std::string_view): the text of json::write, for a holder that
// writes a large document straight into a buffer of its own (one that
// zeroes its bytes, say) instead of into a string it then copies.

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json.hpp"

namespace rudivedava::json::compact {

namespace detail {

// Which bytes need an escape, and the short escapes that exist.
struct EscapeTable {
  // Indexed by byte: zero means written as is, 'u' means the six-character hex form, anything else
  // is the letter that follows the backslash.
  char code[256];
  constexpr EscapeTable() : code{} {
    for (int i = 0; i < 0x20; ++i) code[i] = 'u';
    code[static_cast<unsigned char>('"')] = '"';
    code[static_cast<unsigned char>('\\')] = '\\';
    // The short forms come after the loop because they overwrite its 'u' entries.
    code[0x08] = 'b';
    code[0x09] = 't';
    code[0x0A] = 'n';
    code[0x0C] = 'f';
    code[0x0D] = 'r';
  }
};
inline constexpr EscapeTable kEscape;

template <class Sink, class Int>
void put_integer(Sink& out, Int v) {
  // The longest 64-bit integer takes 20 characters, so to_chars cannot run out of room and its
  // error code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace detail

template <class Sink>
void write_string(Sink& out, std::string_view text) {
  out.push_back('"');
  // Read as unsigned so that bytes from 0x80 up do not become negative indexes; they have no table
  // entry, so UTF-8 sequences pass through unchanged.
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char code = detail::kEscape.code[data[i]];
    if (!code) continue;
    // Flushes the plain run before the escape. For a"b, the quote at i = 1 appends a, start
    // becomes 2, and the append after the loop writes b.
    out.append(text.substr(start, i - start));
    start = i + 1;
    out.push_back('\\');
    if (code == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      const char escape[] = {'u', '0', '0', hex[data[i] >> 4], hex[data[i] & 15]};
      out.append(std::string_view(escape, sizeof escape));
    } else {
      out.push_back(code);
    }
  }
  out.append(text.substr(start));
  out.push_back('"');
}

template <class Sink>
void write(Sink& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
    // Neither discarded nor binary values have a JSON form, so both become null.
    case Value::value_t::binary: out.append("null"); break;
    case Value::value_t::boolean:
      out.append(v.get_ref<const Value::boolean_t&>() ? std::string_view("true") : std::string_view("false"));
      break;
    case Value::value_t::number_unsigned: detail::put_integer(out, v.get_ref<const Value::number_unsigned_t&>()); break;
    case Value::value_t::number_integer: detail::put_integer(out, v.get_ref<const Value::number_integer_t&>()); break;
    case Value::value_t::number_float:
      if constexpr (std::is_same_v<Sink, std::string>) {
        write_double(out, v.get_ref<const Value::number_float_t&>());
      } else {
        out.append(format_double(v.get_ref<const Value::number_float_t&>()));
      }
      break;
    case Value::value_t::string: write_string(out, v.get_ref<const Value::string_t&>()); break;
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_ref<const Value::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write(out, item);
      }
      out.push_back(']');
      break;
    }
    case Value::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, item] : v.get_ref<const Value::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write(out, item);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace rudivedava::json::compact
