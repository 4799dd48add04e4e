/*
 * Renders the parts of an output template to text and makes outside values fit for file names.
 * format_time is the centre: it writes stamps from a NamingTime, counts frames from 1 and sends
 * tags through tag_value to sanitize_component, throwing Error where a part has no usable text.
 * The preview functions call it too but turn such an error into something to show. {seq} is not
 * rendered here, since its number depends on the names already on disk.
 */
#include <ctime>

#include <fmt/format.h>

#include "context/text.hpp"
#include "error/error.hpp"
#include "hint/unicode.hpp"
#include "naming/naming.hpp"

namespace rudivedava::naming {

namespace text = context::text;

NamingTime NamingTime::now() {
  auto utc = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::time_t t = std::chrono::system_clock::to_time_t(utc);
  std::tm local{};
  long offset = 0;
  // The offset is the one in force at this moment, daylight saving included. If the conversion
  // fails it stays 0 and names show UTC.
  if (::localtime_r(&t, &local)) offset = local.tm_gmtoff;
  return NamingTime{utc, std::chrono::seconds(offset)};
}

bool is_reserved_name(std::string_view name) {
  // Only the part before the first '.' counts, so "con.tar.gz" is reserved while "COM10", with
  // five characters, is not.
  std::string stem = text::ascii_upper(name.substr(0, name.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         text::is_ascii_digit(stem[3]);
}

namespace {

// The range check must come before the cast, which would otherwise cut a character such as U+0141
// down to 'A'. '-' is left out on purpose of the caller's loop, which writes it as the separator
// and merges runs of it.
bool keeps(char32_t c) {
  return c < 0x80 && (text::is_ascii_alnum(static_cast<char>(c)) || c == '.' || c == '_');
}

enum class Ends { back, both };

void trim_dash_dot(std::string& s, Ends ends) {
  while (!s.empty() && (s.back() == '-' || s.back() == '.')) s.pop_back();
  if (ends == Ends::back) return;
  std::size_t i = 0;
  while (i < s.size() && (s[i] == '-' || s[i] == '.')) ++i;
  s.erase(0, i);
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // s[end] is the first byte dropped. While it is a UTF-8 continuation byte the cut would split a
  // character, so it moves back: a three-byte character starting at byte 127 is dropped whole at a
  // limit of 128, leaving 127 bytes.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Bytes of white space at the start of the text.
std::size_t leading_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    auto c = text::next_code_point(s, i);
    if (!c || !hint::is_white_space(*c)) return start;
  }
  return i;
}

bool is_forbidden(char32_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return text::is_control(c);
  }
}

std::string stamp(const NamingTime& t, std::string_view format) {
  // Adding the offset first makes the date the local one: 23:30:00 UTC at +2 hours is the next
  // day, with the time "013000". The lengths matter to the allocator, which recognises stamps in
  // existing names by length, digits and '-'.
  auto local = t.utc + t.offset;
  auto day = std::chrono::floor<std::chrono::days>(local);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{local - day};
  int y = static_cast<int>(ymd.year());
  unsigned mo = static_cast<unsigned>(ymd.month()), d = static_cast<unsigned>(ymd.day());
  long h = hms.hours().count(), mi = hms.minutes().count();
  long long s = hms.seconds().count();
  if (format == "date") return fmt::format("{:04}-{:02}-{:02}", y, mo, d);
  if (format == "time") return fmt::format("{:02}{:02}{:02}", h, mi, s);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", y, mo, d, h, mi, s);
}

}  // namespace

std::string camera_label(const types::CameraInfo& camera) {
  std::string source = camera.model + "-" + camera.serial;
  std::string out;
  for (std::size_t i = 0; i < source.size();) {
    auto c = text::next_code_point(source, i);
    if (c && keeps(*c)) {
      out.push_back(static_cast<char>(*c));
    } else if (out.empty() || out.back() != '-') {
      // A run of unsuitable characters becomes one '-': "Cam X / 2" with an empty serial gives
      // "Cam-X-2-", and the trim below removes the last dash.
      out.push_back('-');
    }
  }
  trim_dash_dot(out, Ends::both);
  if (out.size() > 64) {
    // The text is pure ASCII here, so the cut cannot split a character. It can leave a '-' or '.'
    // at the end, hence the second trim; the front is already done.
    out.resize(64);
    trim_dash_dot(out, Ends::back);
  }
  if (out.empty() || is_reserved_name(out)) return "camera";
  return out;
}

std::string sanitize_component(std::string_view value) {
  std::string_view trimmed = hint::trim_white_space(value);
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    std::size_t start = i;
    auto c = text::next_code_point(trimmed, i);
    if (!c || is_forbidden(*c)) {
      // Replacements are not merged as in camera_label: "a//b" gives "a__b".
      cleaned.push_back('_');
    } else {
      cleaned.append(trimmed.substr(start, i - start));
    }
  }
  // Cut before the trailing dots and spaces are removed, because the cut itself can leave one at
  // the end. A value of dots alone ends up empty and is refused below.
  std::string out(cut_at_boundary(cleaned, 128));
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // Only leading white space goes now: trailing white space other than a
  // space is kept as part of the name.
  out.erase(0, leading_white_space(out));
  if (out.empty() || out == "." || out == "..") {
    throw Error(fmt::format("tag value '{}' cannot be used as a file or folder name",
                            text::escape_debug(value)));
  }
  // Keeps the name from being hidden or a device name: ".env" becomes "_.env" and "nul.txt"
  // becomes "_nul.txt". Added after the cut, so the result can reach 129 bytes.
  if (out.front() == '.' || is_reserved_name(out)) out.insert(out.begin(), '_');
  return out;
}

std::string tag_value(std::string_view key, const context::Context& context) {
  auto it = context.find(std::string(key));
  // A missing key and a value of white space alone are treated alike, as an empty tag.
  std::string_view value = it == context.end() ? std::string_view() : hint::trim_white_space(it->second);
  if (value.empty()) {
    throw Error(fmt::format(
        "capture output uses {{tag:{0}}} but the capture tag '{0}' is empty; fill it in (--context "
        "{0}=VALUE) or change the file name pattern",
        key));
  }
  return sanitize_component(value);
}

std::string format_time(const Part& part, const Values& values) {
  switch (part.token) {
    case Token::literal: return part.text;
    case Token::camera: return values.camera_label;
    case Token::date: return stamp(values.time, "date");
    case Token::time: return stamp(values.time, "time");
    case Token::datetime: return stamp(values.time, "datetime");
    case Token::frame: {
      // The index counts from 0 and the name from 1, so the first frame is "000001"; the largest
      // index is held there instead of wrapping to 0.
      std::uint32_t n = values.frame_index == UINT32_MAX ? UINT32_MAX : values.frame_index + 1;
      return fmt::format("{:06}", n);
    }
    case Token::tag: return tag_value(part.text, values.context);
    case Token::seq: break;
  }
  throw Error("{seq} is chosen by the file-name allocator and has no rendering of its own");
}

std::string preview_part(const Part& part, const Values& values, std::optional<std::uint32_t> number) {
  if (part.token == Token::seq) return number ? fmt::format("{:04}", *number) : "####";
  try {
    return format_time(part, values);
  } catch (const Error&) {
    // An unfilled or unusable tag shows its placeholder, so a preview can be drawn before the tags
    // are complete.
    return part.token == Token::tag ? "{tag:" + part.text + "}" : std::string();
  }
}

std::string preview_numbered(std::string_view text, std::string_view camera_label,
                             const context::Context& context, const NamingTime& time,
                             std::optional<std::uint32_t> number) {
  std::vector<Part> parts;
  try {
    parts = parse_template(text);
  } catch (const Error&) {
    return std::string(text);
  }
  // Frame index 0 makes {frame} preview as "000001".
  Values values{std::string(camera_label), time, context, 0};
  std::string out;
  for (const Part& p : parts) out += preview_part(p, values, number);
  return out;
}

}  // namespace rudivedava::naming
