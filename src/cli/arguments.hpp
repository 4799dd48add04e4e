#pragma once
// Values the grammar leaves as text and the front end reads again: feature
// assignments, the image format a capture infers from its output, the
// output paths an operation carries out of this process, and the
// control-character test of free-text options.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

struct Assignment {
  std::string feature;
  std::string value;
  bool operator==(const Assignment&) const = default;
};

// FEATURE=VALUE split at the first "="; the feature name checked as a `set`
// would be. Throws "expected FEATURE=VALUE" or "expected a nonempty feature
// name in FEATURE=VALUE".
Assignment parse_assignment(std::string_view text);
// In argument order, duplicates kept; the first refusal is thrown.
std::vector<Assignment> parse_assignments(const std::vector<std::string>& texts);

// The explicit format, else the one a frame count and an output imply.
ImageFormat infer_image_format(std::optional<ImageFormat> explicit_format, std::string_view output, std::uint32_t count);

// Makes the operation's relative output paths absolute against the working
// directory; a capture to standard output is left alone.
void resolve_operation_outputs(session::SessionCommand& command);

// A checked operation after `changed` was made of it: the checked one
// itself when nothing changed, else the changed one, checked as such.
session::CheckedCommand checked_as_changed(const camera::SourceFamilies& families, session::CheckedCommand checked,
                                           session::SessionCommand changed);

// U+0000..U+001F or U+007F..U+009F anywhere in the text.
bool has_control_character(std::string_view text);

}  // namespace rudivedava::cli
