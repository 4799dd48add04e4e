#pragma once
// Output templates: the grammar of placeholders, what each one renders to,
// the checks a template and a whole capture request must pass, the hints
// the command line prints for common mistakes, and previews.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/context.hpp"
#include "types/types.hpp"

namespace rudivedava::naming {

enum class Token : std::uint8_t { literal, camera, date, time, datetime, seq, frame, tag };

// One parsed piece of a template: literal text (never empty) or a
// placeholder; `text` holds the literal or the tag key.
struct Part {
  Token token = Token::literal;
  std::string text;
  bool operator==(const Part&) const = default;
};

// The moment a name is chosen, in UTC, and the local offset it is shown in.
struct NamingTime {
  std::chrono::sys_seconds utc{};
  std::chrono::seconds offset{0};
  // The clock now, with this host's current offset from UTC.
  static NamingTime now();
};

// What a template is rendered from.
struct Values {
  std::string camera_label;
  NamingTime time;
  context::Context context;
  std::uint32_t frame_index = 0;  // 0 for the first frame of a request
};

// ---- grammar ----------------------------------------------------------------

std::vector<Part> parse_template(std::string_view text);
// A substring test, not a parse: "{tag:" or one of the six fixed placeholders.
bool has_placeholder(std::string_view text);
// The {seq} rules after a successful parse.
void validate_template(std::string_view text);
// Distinct tag keys in order of first appearance; empty when unparsable.
std::vector<std::string> tag_keys(std::string_view text);
// The tag keys whose value cannot be rendered from the context.
std::vector<std::string> missing_tags(std::string_view text, const context::Context& context);

// ---- rendering ----------------------------------------------------------------

// Windows device names refused as the part of a name before its first '.':
// CON, PRN, AUX, NUL, COM0-COM9 and LPT0-LPT9, ignoring ASCII case. The
// same rule serves file names made from tags, camera labels and setup names.
bool is_reserved_name(std::string_view name);

// The {camera} text: model and serial as one safe file-name piece.
std::string camera_label(const types::CameraInfo& camera);
// A value made safe as one file or folder name.
std::string sanitize_component(std::string_view value);
// The text of {tag:KEY}: the trimmed value of the key, as one component.
std::string tag_value(std::string_view key, const context::Context& context);
// The rendering of one part; {seq} is the allocator's and refused here.
std::string format_time(const Part& part, const Values& values);

// What a preview shows for a part: {seq} as the number padded to 4 digits or
// "####", a tag as its component or "{tag:KEY}", anything else its rendering
// or nothing when that fails.
std::string preview_part(const Part& part, const Values& values, std::optional<std::uint32_t> number);
// The names a template will produce, for showing beside an output field.
std::string preview_numbered(std::string_view text, std::string_view camera_label,
                             const context::Context& context, const NamingTime& time,
                             std::optional<std::uint32_t> number);

// ---- request checks and hints -------------------------------------------------

// The output of an image capture: at most 16384 bytes, no control
// characters, not only white space, no network address or file: address,
// then the template rules.
void validate_capture_output(std::string_view output);

// The per-request check of an output: its context, then (unless it is "-"
// or a URL of another scheme than file) the template rules, the multi-frame
// rule and every tag it names.
void validate_request(std::string_view output, std::uint32_t count, bool number,
                      const context::Context& context);

// The extension as written and its format word: png, jpeg, raw, pgm, ppm.
std::optional<std::pair<std::string, std::string>> image_extension(std::string_view name);
// The extension written for a format word: "jpg" for jpeg, else the word.
std::string extension_for(std::string_view format);
// The output with its image extension switched to `format`'s when that
// extension names `previous` (in any case, "jpg" and "jpeg" alike) and not
// `format` already; another extension, none, or a folder is left alone.
std::string follow_format(std::string_view output, std::string_view previous, std::string_view format);
// The output with an image extension that names another format than
// `format` switched to `format`'s; another extension, or none, is left.
std::string match_format(std::string_view output, std::string_view format);
// The name with the format's extension appended when its last segment has
// no '.'.
std::string with_extension(std::string_view name, std::string_view format);
// The command line's message when the output's extension names another
// format than the chosen one.
std::optional<std::string> format_mismatch(std::string_view output, std::string_view format);
// The command line's hint when several frames would go to one file name.
std::optional<std::string> sequence_needs_template(std::string_view output, std::uint32_t count);

}  // namespace rudivedava::naming
