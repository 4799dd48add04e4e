#pragma once
// Where a program name leads, looked up as a shell would before starting it.

#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::process {

// The executable regular file a program name starts: a name with "/" is
// itself, any other the first one in the colon-separated `path` (empty
// entries skipped); none when there is no such file.
std::optional<std::string> find_program(std::string_view name, std::string_view path);

}  // namespace rudivedava::process
