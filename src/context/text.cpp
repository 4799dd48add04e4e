/*
 * Scans UTF-8 text for control characters, counts its code points and writes its escapes. The
 * loops rely on next_code_point to move the index forward and to return nothing for malformed
 * bytes.
 */
#include "context/text.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace rudivedava::context::text {

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto cp = next_code_point(s, i);
    if (!cp || is_control(*cp)) return true;
  }
  return false;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

namespace {

void append_escape(std::string& out, char32_t c) {
  if (c == '\r') {
    out += "\\r";
  } else {
    utf8::append_visible(out, c);
  }
}

}  // namespace

namespace {

// Printable ASCII, line feeds and tabs: shown as they are.
bool passes(char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t'; }

}  // namespace

// Bytes from 0x80 up fail the test whether char is signed or not, so one non-ASCII character makes
// this false. Empty text gives true.
bool shown_as_is(std::string_view s) { return std::all_of(s.begin(), s.end(), passes); }

std::string escape_controls(std::string_view s) {
  // What passes is copied a run at a time.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t plain = i;
    while (plain < s.size() && passes(s[plain])) ++plain;
    out.append(s.substr(i, plain - i));
    if (plain == s.size()) break;
    i = plain;
    const std::size_t start = i;
    const auto cp = next_code_point(s, i);
    if (!cp) {
      // A lone byte such as 0x9B is a control to an eight-bit terminal.
      append_escape(out, 0xFFFD);
    } else if ((*cp != '\n' && *cp != '\t' && is_control(*cp)) || utf8::is_format(*cp)) {
      append_escape(out, *cp);
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string escape_debug(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    auto cp = next_code_point(s, i);
    if (!cp) {
      append_escape(out, 0xFFFD);
      continue;
    }
    // Unlike escape_controls, this also escapes tabs, line feeds, quotes and backslashes, so a
    // quoted value cannot seem to end early inside its message.
    switch (*cp) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      default:
        if (is_control(*cp)) {
          append_escape(out, *cp);
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  return out;
}

}  // namespace rudivedava::context::text
