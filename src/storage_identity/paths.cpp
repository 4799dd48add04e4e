/*
 * Breaks a path text into components, and builds the comparisons, the parent and the last name on
 * that one split, so they agree on what counts as a component. The work is on text alone: no link
 * is followed and ".." is not resolved. The parts are views into the caller's text, which must
 * outlive them.
 */
#include "storage_identity/paths.hpp"

#include <cstdint>

namespace rudivedava::storage::paths {

Split split(std::string_view path) {
  Split s;
  s.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  bool first = true;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    // A "." stays only as the first part of a relative path: "./a" gives "." and "a", while
    // "a/./b" and "/./a" lose it.
    if (!part.empty() && !(part == "." && !(first && !s.absolute))) s.parts.push_back(part);
    if (!part.empty() || j > 0) first = false;
    i = j + 1;
  }
  return s;
}

bool same(std::string_view a, std::string_view b) {
  Split x = split(a), y = split(b);
  return x.absolute == y.absolute && x.parts == y.parts;
}

bool starts_with(std::string_view path, std::string_view prefix) {
  Split x = split(path), y = split(prefix);
  if (x.absolute != y.absolute || y.parts.size() > x.parts.size()) return false;
  for (std::size_t i = 0; i < y.parts.size(); ++i) {
    if (x.parts[i] != y.parts[i]) return false;
  }
  return true;
}

std::string join(const Split& s) {
  std::string out = s.absolute ? "/" : "";
  for (std::size_t i = 0; i < s.parts.size(); ++i) {
    if (i) out += '/';
    out += s.parts[i];
  }
  return out;
}

std::optional<std::string> parent(std::string_view path) {
  Split s = split(path);
  if (s.parts.empty()) return std::nullopt;
  s.parts.pop_back();
  // "/a" has "/" as its parent, since the absolute flag survives the removal.
  return join(s);
}

std::optional<std::string_view> last(std::string_view path) {
  Split s = split(path);
  if (s.parts.empty()) return std::nullopt;
  return s.parts.back();
}

bool is_plain(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace rudivedava::storage::paths
