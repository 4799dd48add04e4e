/*
 * Splits an output template into literal and placeholder parts and checks the rules on them.
 * parse_template is the one parser and throws Error on a brace that does not form a known
 * placeholder; has_placeholder is a plain text search and accepts malformed templates.
 * validate_template adds the rules on where {seq} may stand. tag_keys and missing_tags walk the
 * same parts but turn errors into an empty result or a list entry.
 */
#include <algorithm>

#include <fmt/format.h>

#include "context/text.hpp"
#include "error/error.hpp"
#include "naming/naming.hpp"

namespace rudivedava::naming {

namespace {

constexpr std::string_view kUnsupported =
    "capture output supports only the {camera}, {date}, {time}, {datetime}, {seq}, {frame} and "
    "{tag:KEY} placeholders";

bool valid_tag_key(std::string_view key) {
  // The empty test has to come before key[0] is read.
  if (key.empty() || key.size() > 32 || !context::text::is_ascii_lower(key[0])) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return context::text::is_ascii_lower(c) || context::text::is_ascii_digit(c) || c == '_';
  });
}

Part placeholder(std::string_view name) {
  static constexpr std::pair<std::string_view, Token> kFixed[] = {
      {"camera", Token::camera}, {"date", Token::date}, {"time", Token::time},
      {"datetime", Token::datetime}, {"seq", Token::seq}, {"frame", Token::frame},
  };
  for (const auto& [word, token] : kFixed) {
    // Matching is exact, so {Date} and {} fall through to the error below.
    if (name == word) return Part{token, {}};
  }
  if (name.starts_with("tag:")) {
    std::string_view key = name.substr(4);
    if (!valid_tag_key(key)) {
      throw Error(fmt::format(
          "{{tag:{}}} needs a tag key that starts with a lowercase letter and uses only a-z, 0-9 and "
          "_, such as {{tag:label}}",
          context::text::escape_debug(key)));
    }
    return Part{Token::tag, std::string(key)};
  }
  throw Error(std::string(kUnsupported));
}

}  // namespace

// a-{seq}.png becomes the literal a-, the seq token and the literal .png; empty text gives no
// parts. Braces have no escape, so they cannot appear in a literal.
std::vector<Part> parse_template(std::string_view text) {
  std::vector<Part> parts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t brace = text.find_first_of("{}", pos);
    if (brace == std::string_view::npos) {
      parts.push_back(Part{Token::literal, std::string(text.substr(pos))});
      break;
    }
    if (text[brace] == '}') throw Error(std::string(kUnsupported));
    // Skips empty literals, which lets validate_template read the first character of a literal
    // without a length check.
    if (brace > pos) parts.push_back(Part{Token::literal, std::string(text.substr(pos, brace - pos))});
    std::size_t close = text.find('}', brace + 1);
    if (close == std::string_view::npos) throw Error(std::string(kUnsupported));
    parts.push_back(placeholder(text.substr(brace + 1, close - brace - 1)));
    pos = close + 1;
  }
  return parts;
}

bool has_placeholder(std::string_view text) {
  // {tag: has no closing brace because the key varies.
  static constexpr std::string_view kMarks[] = {"{tag:",  "{camera}", "{date}", "{time}",
                                                "{datetime}", "{seq}", "{frame}"};
  return std::any_of(std::begin(kMarks), std::end(kMarks),
                     [&](std::string_view m) { return text.find(m) != std::string_view::npos; });
}

void validate_template(std::string_view text) {
  const std::vector<Part> parts = parse_template(text);
  auto first = std::find_if(parts.begin(), parts.end(), [](const Part& p) { return p.token == Token::seq; });
  if (first == parts.end()) return;
  auto after = std::next(first);
  if (std::any_of(after, parts.end(), [](const Part& p) { return p.token == Token::seq; })) {
    throw Error("capture output may use {seq} only once");
  }
  // A slash before {seq} is fine: out/{seq}.png passes and {seq}/a.png fails.
  if (std::any_of(after, parts.end(), [](const Part& p) {
        return p.token == Token::literal && p.text.find('/') != std::string::npos;
      })) {
    throw Error("{seq} must be in the file name, not in a folder name");
  }
  if (after == parts.end()) return;
  // Looks at the direct neighbour, so {seq}{date} fails while {seq}-{date} passes, and {camera}
  // may follow at once.
  switch (after->token) {
    case Token::date:
    case Token::time:
    case Token::datetime:
    case Token::frame:
    case Token::tag:
      throw Error("{seq} cannot be followed directly by {date}, {time}, {datetime}, {frame} or {tag:KEY}");
    case Token::literal:
      if (context::text::is_ascii_digit(after->text[0])) {
        throw Error("{seq} cannot be followed directly by a digit");
      }
      break;
    default:
      break;
  }
}

// Keys come back once each, in order of first use; a template that does not parse has none.
std::vector<std::string> tag_keys(std::string_view text) {
  std::vector<std::string> keys;
  try {
    for (const Part& p : parse_template(text)) {
      if (p.token == Token::tag && std::find(keys.begin(), keys.end(), p.text) == keys.end()) {
        keys.push_back(p.text);
      }
    }
  } catch (const Error&) {
    return {};
  }
  return keys;
}

std::vector<std::string> missing_tags(std::string_view text, const context::Context& context) {
  std::vector<std::string> out;
  for (std::string& key : tag_keys(text)) {
    try {
      tag_value(key, context);
    } catch (const Error&) {
      // The loop owns the vector from tag_keys, so moving out of key affects nobody else.
      out.push_back(std::move(key));
    }
  }
  return out;
}

}  // namespace rudivedava::naming
