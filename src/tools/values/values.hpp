#pragma once
// The value parsers that tool checks, the command line and the workbench
// share: durations with a lower bound, clock and calendar times pinned to
// one instant, the folders and file names captures may use. Failures are
// tool issues on the argument to change; nothing here throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::values {

// ---- durations ---------------------------------------------------------------

// A typed duration of at least `min_ms`: its milliseconds and canonical
// text, or a usage issue on `field`.
Result<std::pair<std::uint64_t, std::string>, Issue> duration(std::string_view field, std::string_view text, std::uint64_t min_ms);

// ---- times -------------------------------------------------------------------

struct ParsedTime {
  std::string text;             // RFC 3339 in the instant's own offset, "+00:00" for UTC
  std::vector<Issue> warnings;  // for the person who reviews the step
  std::int64_t unix_ms = 0;     // never negative
};

// "HH:MM" in the context's zone (the next such time after the present) or
// an RFC 3339 date and time with its offset. "until" must come after
// `start` (the present without one); "start_at" may lie at most a minute
// in the past; nothing may lie more than ten years ahead.
Result<ParsedTime, Issue> parse_time(const context::Context& ctx, std::string_view field, std::string_view text,
                                     std::optional<std::int64_t> start = std::nullopt);

// The warning that the computer must stay awake until a job ends, for a job
// that ends more than ten minutes from now.
std::optional<Issue> awake_warning(const context::Context& ctx, std::uint64_t end_ms);

// ---- folders -----------------------------------------------------------------

// A file-system failure as the folder rules report it: the system's text
// with its number ("Permission denied (os error 13)"), or one of our own.
struct PathError {
  int os_error = 0;  // 0 for our own texts
  std::string text;
};

// The existing part of a path resolved (absolute, links followed, no "."
// or ".."), the missing tail kept as typed.
Result<std::string, PathError> resolve_path(std::string_view path);
// "The capture folder cannot be inspected: {}." on "path", unavailable.
Issue inspect_issue(const PathError& error);

// A folder typed for a new capture destination, checked without touching
// the file system; the absolute path ("~" expanded) to write back.
Result<std::string, Issue> folder_path(std::string_view text, std::string_view home, std::string_view runtime,
                                       std::string_view state);
// The same rules on the stored path when the step runs, links resolved.
std::optional<Issue> folder_path_live(std::string_view stored, std::string_view home, std::string_view runtime,
                                      std::string_view state);
// A single name inside the capture folder, joined to it.
Result<std::string, Issue> capture_path(std::string_view capture_folder, std::string_view name);
// Refuses an output whose real place lies outside the capture folder.
std::optional<Issue> contain_path(std::string_view capture_folder, std::string_view output);
// The capture folder, resolved.
Result<std::string, Issue> canonical_root(std::string_view capture_folder);

// ---- file names --------------------------------------------------------------

// The rules every single file name or template obeys.
std::optional<Issue> validate_file_name(std::string_view name);
// A photo name completed for its format ("png", "jpeg", "raw", "pgm",
// "ppm"), numbered with "-{seq}" for series.
Result<std::string, Issue> photo_file_name(const std::optional<std::string>& name, std::string_view format, std::uint64_t count,
                                           bool always_number);
// A recording name with a container that suits the codec.
Result<std::string, Issue> recording_file_name(const std::optional<std::string>& name, std::string_view codec);

}  // namespace rudivedava::tools::values
