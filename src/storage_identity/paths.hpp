#pragma once
// Paths compared and split by their components, so "/a//b", "/a/./b" and
// "/a/b/" all name the same place as "/a/b". A "." counts only at the start
// of a relative path; ".." is kept as a component.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::storage::paths {

struct Split {
  bool absolute = false;
  std::vector<std::string_view> parts;  // names, "..", or a leading "."
};

Split split(std::string_view path);
// Component-by-component equality.
bool same(std::string_view a, std::string_view b);
// True when `path` begins with all components of `prefix`.
bool starts_with(std::string_view path, std::string_view prefix);
// The path without its last component ("" for a relative one-name path);
// none for "/" or "".
std::optional<std::string> parent(std::string_view path);
// The last component; none for "/" or "".
std::optional<std::string_view> last(std::string_view path);
// A plain name: not empty, not "." or "..", no "/".
bool is_plain(std::string_view name);
std::string join(const Split& split);

}  // namespace rudivedava::storage::paths
