/*
 * Checks capture tags and gathers them into a map. parse_pair checks one typed tag, while
 * from_pairs refuses repeated keys and then runs validate for the entry limit and the same key and
 * value rules. Shared refusal helpers give a bad tag the same message on either path.
 */
#include "context/context.hpp"

#include <fmt/format.h>

#include "context/text.hpp"
#include "error/error.hpp"

namespace rudivedava::context {

namespace {

[[noreturn]] void refuse_key(std::string_view key) {
  throw Error(fmt::format(
      "context key '{}' must start with a lowercase letter and use only a-z, 0-9 and _ (at most {} "
      "characters)",
      text::escape_debug(key), kMaxKeyChars));
}

[[noreturn]] void refuse_value(std::string_view key) {
  // The key goes in unescaped because callers check it before the value, so only a-z, 0-9 and _
  // can arrive here.
  throw Error(fmt::format("context value for '{}' must be at most {} bytes without control characters",
                          key, kMaxValueBytes));
}

}  // namespace

bool valid_key(std::string_view key) {
  // The empty test must precede key[0]. Accepted characters take one byte each, so size() also
  // counts characters.
  if (key.empty() || key.size() > kMaxKeyChars || !text::is_ascii_lower(key[0])) return false;
  for (char c : key) {
    if (!(text::is_ascii_lower(c) || text::is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

bool valid_value(std::string_view value) {
  return value.size() <= kMaxValueBytes && !text::has_control(value);
}

Pair parse_pair(std::string_view text) {
  // "a=b=c" gives key a and value b=c, "a=" gives an empty value, and "=x" is refused for its
  // empty key.
  auto eq = text.find('=');
  if (eq == std::string_view::npos) throw Error("context must look like KEY=VALUE, such as line=L1");
  std::string_view key = text.substr(0, eq);
  std::string_view value = text.substr(eq + 1);
  if (!valid_key(key)) refuse_key(key);
  if (!valid_value(value)) refuse_value(key);
  return {std::string(key), std::string(value)};
}

Context from_pairs(const std::vector<Pair>& pairs) {
  Context out;
  for (const auto& [key, value] : pairs) {
    if (!out.emplace(key, value).second) {
      throw Error(fmt::format("context key '{}' is given more than once", key));
    }
  }
  validate(out);
  return out;
}

void validate(const Context& context) {
  if (context.size() > kMaxEntries) {
    throw Error(fmt::format("context accepts at most {} entries", kMaxEntries));
  }
  for (const auto& [key, value] : context) {
    if (!valid_key(key)) refuse_key(key);
    if (!valid_value(value)) refuse_value(key);
  }
}

}  // namespace rudivedava::context
