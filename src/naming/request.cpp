/*
 * Checks output strings for captures and reconciles their file extension with the image format.
 * The two validate functions throw Error at the first broken rule and leave the placeholder
 * grammar to validate_template. The extension helpers rest on image_extension, which returns the
 * extension as written beside its format name, so callers can cut the written text and compare by
 * format. format_mismatch and sequence_needs_template return a finished message instead of
 * throwing, or nothing when there is no objection.
 */
#include <sys/stat.h>

#include <fmt/format.h>

#include "context/text.hpp"
#include "error/error.hpp"
#include "naming/naming.hpp"

namespace rudivedava::naming {

namespace text = context::text;

namespace {

// A URL scheme other than file: such outputs go to the streaming side and
// are not file-name templates. A drive path (C:\x, C:/x) has no scheme.
bool has_other_scheme(std::string_view output) {
  std::size_t colon = output.find(':');
  // An empty scheme ends here, which also keeps scheme[0] below in range.
  if (colon == std::string_view::npos || colon == 0) return false;
  if (colon == 1 && output.size() > 2 && (output[2] == '\\' || output[2] == '/')) return false;
  std::string_view scheme = output.substr(0, colon);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) return false;
  // Rules out colons inside templates: shot-{tag:label}.png would have the scheme shot-{tag, and
  // its brace fails.
  for (char c : scheme) {
    if (!(text::is_ascii_alnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return text::ascii_lower(scheme) != "file";
}

std::string_view last_segment(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

constexpr std::size_t kMaxOutputBytes = 16384;

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Control characters anywhere, or nothing but white space.
bool unusable(std::string_view output) {
  // Stays true for an empty string, so empty output is unusable too.
  bool only_white = true;
  std::size_t i = 0;
  while (i < output.size()) {
    auto c = text::next_code_point(output, i);
    if (!c) {
      only_white = false;
      continue;
    }
    if (text::is_control(*c)) return true;
    if (!is_white(*c)) only_white = false;
  }
  return only_white;
}

// Follows symbolic links; any stat failure, such as a missing path, counts as no directory.
bool is_directory(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void validate_capture_output(std::string_view output) {
  if (output.size() > kMaxOutputBytes || unusable(output)) {
    throw Error("capture output needs a path without control characters (maximum 16384 bytes)");
  }
  if (output.find("://") != std::string_view::npos || (output.size() >= 5 && output.starts_with("file:"))) {
    throw Error("capture output must be a file or directory; use forward for a network stream");
  }
  validate_template(output);
}

void validate_request(std::string_view output, std::uint32_t count, bool number,
                      const context::Context& context) {
  context::validate(context);
  if (output == "-" || has_other_scheme(output)) return;
  validate_template(output);
  // Frames need a part that differs between them: with count 3, {camera}.png fails and
  // {camera}-{seq}.png passes. A name without placeholders gets through; sequence_needs_template
  // covers that case.
  if (count > 1 && has_placeholder(output) && output.find("{frame}") == std::string_view::npos &&
      output.find("{seq}") == std::string_view::npos && !number) {
    throw Error("a multi-frame template needs {frame} or {seq}, or on_exists number");
  }
  // Called for its exception: tag_value throws for a key the context cannot supply.
  for (const std::string& key : tag_keys(output)) tag_value(key, context);
}

// Gives the extension as written and its format: out/A.JPG yields JPG and jpeg. One trailing slash
// is ignored, so a folder named shots.png/ yields png.
std::optional<std::pair<std::string, std::string>> image_extension(std::string_view name) {
  if (name.ends_with('/')) name.remove_suffix(1);
  std::string_view segment = last_segment(name);
  std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = segment.substr(dot + 1);
  if (ext.empty() || ext.find_first_of("{}") != std::string_view::npos) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"png", "png"}, {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"raw", "raw"}, {"pgm", "pgm"}, {"ppm", "ppm"},
  };
  for (const auto& [written, format] : kTable) {
    if (text::iequals_ascii(ext, written)) return std::pair{std::string(ext), std::string(format)};
  }
  return std::nullopt;
}

std::string extension_for(std::string_view format) {
  return format == "jpeg" ? std::string("jpg") : std::string(format);
}

std::string follow_format(std::string_view output, std::string_view previous, std::string_view format) {
  // A trailing separator names a folder, whatever its name looks like.
  if (format.empty() || output.ends_with('/') || output.ends_with('\\')) return std::string(output);
  const auto ext = image_extension(output);
  // Keeps an extension that did not stand for the previous format, and one that already means the
  // new one, so a.jpeg is not renamed to a.jpg. With previous jpeg and format png, a.jpg becomes
  // a.png.
  if (!ext || ext->second != previous || ext->second == format) return std::string(output);
  return fmt::format("{}{}", output.substr(0, output.size() - ext->first.size()), extension_for(format));
}

std::string match_format(std::string_view output, std::string_view format) {
  const auto ext = image_extension(output);
  return ext ? follow_format(output, ext->second, format) : std::string(output);
}

// Any dot in the last segment counts as an extension: v1.2 stays, dir.d/shot becomes
// dir.d/shot.png.
std::string with_extension(std::string_view name, std::string_view format) {
  if (last_segment(name).find('.') != std::string_view::npos) return std::string(name);
  return fmt::format("{}.{}", name, extension_for(format));
}

std::optional<std::string> format_mismatch(std::string_view output, std::string_view format) {
  auto ext = image_extension(output);
  if (!ext || ext->second == format) return std::nullopt;
  // Cut as in image_extension; an empty last segment would make the length below wrap around.
  std::string_view trimmed = output.ends_with('/') ? output.substr(0, output.size() - 1) : output;
  std::string_view segment = last_segment(trimmed);
  std::string_view stem = segment.substr(0, segment.size() - ext->first.size() - 1);
  return fmt::format("{} names a {} file but the format is {}; rename it to {}.{} or drop --format",
                     segment, text::ascii_upper(ext->second), format, stem, extension_for(format));
}

std::optional<std::string> sequence_needs_template(std::string_view output, std::uint32_t count) {
  // The disk is asked last, and an existing folder named shots.png is accepted because of it.
  if (count <= 1 || output == "-" || has_placeholder(output) || is_directory(output)) return std::nullopt;
  auto ext = image_extension(output);
  if (!ext || output.ends_with('/')) return std::nullopt;
  // The folders stay in the stem: out/a.png suggests out/a-{seq}.png and out/a/.
  std::string_view stem = output.substr(0, output.size() - ext->first.size() - 1);
  return fmt::format(
      "-n {} saves several files, but {} names one file; use a template such as -o '{}-{{seq}}.{}' or "
      "a folder such as -o {}/",
      count, output, stem, ext->first, stem);
}

}  // namespace rudivedava::naming
