#pragma once
// Paths compared component by component: "/" for a root, then every name;
// empty and inner "." components carry nothing, so /data//cap/ and
// /data/./cap are /data/cap.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::destination {

inline std::vector<std::string> path_components(std::string_view p) {
  std::vector<std::string> out;
  if (p.starts_with('/')) out.emplace_back("/");
  for (std::size_t i = 0; i <= p.size();) {
    std::size_t end = std::min(p.find('/', i), p.size());
    std::string_view part = p.substr(i, end - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.emplace_back(part);
    i = end + 1;
  }
  return out;
}

}  // namespace rudivedava::destination
