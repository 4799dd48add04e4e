/*
 * Parses a duration argument, refuses one below the caller's minimum, and returns the milliseconds
 * with a text formatted anew from them.
 */
#include "tools/duration.hpp"
#include "tools/values/values.hpp"

#include <fmt/format.h>

namespace rudivedava::tools::values {

Result<std::pair<std::uint64_t, std::string>, Issue> duration(std::string_view field, std::string_view text, std::uint64_t min_ms) {
  auto ms = parse_duration_field(text);
  if (!ms) return unexpected(issue_for_field(std::string(field), std::move(ms.error())));
  // The minimum itself is accepted; only a shorter duration is refused.
  if (*ms < min_ms) {
    return unexpected(issue_for_field(std::string(field), fmt::format("Choose a duration of at least {}.", format_duration_field(min_ms))));
  }
  return std::pair{*ms, format_duration_field(*ms)};
}

}  // namespace rudivedava::tools::values
