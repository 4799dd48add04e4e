/*
 * Checks and completes the names under which photos and recordings are saved. Both completing
 * functions take the same path: use the given name or a default template, validate it, compare its
 * extension with the format or codec, append one when there is none, and validate the result
 * again. Refusals come back as issues on the field to change, and an Error thrown by the template
 * check becomes such an issue too.
 */
#include <fmt/format.h>

#include "naming/naming.hpp"
#include "sys/text.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools::values {

namespace {

constexpr std::string_view kEnterName = "Enter a file name. Choose a folder destination to save somewhere else.";

Issue on_file_name(std::string message) { return issue_for_field(std::string("file_name"), std::move(message)); }

// The text after the last "." when that "." is not the first character.
std::optional<std::string_view> extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.b.png" gives "png". "shot." gives an empty extension, not none, so it is compared and
  // refused instead of being completed.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

struct PhotoFormat {
  std::string_view value;
  std::string_view written;
  std::string_view other;  // a second accepted extension, or empty
  std::string_view upper;
};

constexpr PhotoFormat kPhotoFormats[] = {
    {"png", "png", "", "PNG"}, {"jpeg", "jpeg", "jpg", "JPEG"}, {"raw", "raw", "", "RAW"}, {"pgm", "pgm", "", "PGM"}, {"ppm", "ppm", "", "PPM"},
};

}  // namespace

std::optional<Issue> validate_file_name(std::string_view name) {
  bool control = false;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = utf8::next_code_point(name, i);
    // Covers U+0000 to U+001F and U+007F to U+009F. A position that yields no code point does not
    // count as a control character.
    control = control || (c && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)));
  }
  // The limit of 200 counts bytes, not characters. Without separators the name stays a single path
  // component, which capture_path relies on when it joins it to a folder.
  if (name.empty() || name.size() > 200 || name.starts_with('.') || name.starts_with('~') || name.find("..") != std::string_view::npos ||
      name.find_first_of("/:\\") != std::string_view::npos || control) {
    return on_file_name(std::string(kEnterName));
  }
  try {
    naming::validate_template(name);
  } catch (const Error& e) {
    return on_file_name(sentence(e.text()));
  }
  return std::nullopt;
}

Result<std::string, Issue> photo_file_name(const std::optional<std::string>& given, std::string_view format, std::uint64_t count,
                                           bool always_number) {
  const PhotoFormat* f = nullptr;
  for (const PhotoFormat& p : kPhotoFormats) {
    if (p.value == format) f = &p;
  }
  if (f == nullptr) return unexpected(issue_for_field(std::string("format"), "Choose PNG, JPEG, raw, PGM or PPM photos."));
  // Doubled braces are fmt escapes: for PNG the default reads {camera}-{datetime}-{seq}.png.
  std::string name = given ? *given : fmt::format("{{camera}}-{{datetime}}-{{seq}}.{}", f->written);
  if (auto issue = validate_file_name(name)) return unexpected(std::move(*issue));
  if (auto ext = extension(name)) {
    // The empty test on the second extension is needed for "shot.", whose empty extension would
    // otherwise equal it.
    if (!sys::iequals_ascii(*ext, f->written) && (f->other.empty() || !sys::iequals_ascii(*ext, f->other))) {
      return unexpected(on_file_name(fmt::format("Use the .{} extension for {} photos, or change the format.", f->written, f->upper)));
    }
  } else {
    name += '.';
    name += f->written;
  }
  // The name has an extension by now, so rfind finds its dot: "shot.png" becomes "shot-{seq}.png".
  if ((always_number || count >= 2) && !naming::has_placeholder(name)) name.insert(name.rfind('.'), "-{seq}");
  // Completing can break the length limit: 198 bytes without an extension become 202 with ".png".
  if (auto issue = validate_file_name(name)) return unexpected(std::move(*issue));
  return name;
}

Result<std::string, Issue> recording_file_name(const std::optional<std::string>& given, std::string_view codec) {
  std::string name = given ? *given : std::string("{camera}-{datetime}.mp4");
  if (auto issue = validate_file_name(name)) return unexpected(std::move(*issue));
  if (auto ext = extension(name)) {
    const bool plain = sys::iequals_ascii(*ext, "mp4") || sys::iequals_ascii(*ext, "mkv") || sys::iequals_ascii(*ext, "mov") || sys::iequals_ascii(*ext, "ts");
    if (sys::iequals_ascii(*ext, "webm")) {
      if (codec != "av1") return unexpected(on_file_name("Use AV1 for a .webm recording, or choose .mp4, .mkv, .mov or .ts."));
    } else if (!plain) {
      return unexpected(on_file_name("Use .mp4, .mkv, .mov, .ts or .webm for recordings (.webm requires AV1)."));
    }
  } else {
    name += ".mp4";
  }
  if (auto issue = validate_file_name(name)) return unexpected(std::move(*issue));
  return name;
}

}  // namespace rudivedava::tools::values
