#pragma once
// A node map written out whole: every node with its kind and its elements'
// names, texts and attributes, each text prefixed by its length, so that
// two readings of a description give the same dump exactly when they give
// the same map. Plain standard C++, for the fuzz harness too.

#include <string>
#include <string_view>

#include "genicam/evaluator.hpp"

namespace rdv_test {

inline std::string dump_map(const rudivedava::genicam::Evaluator& map) {
  std::string out;
  auto put = [&](std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
  };
  for (const std::uint32_t position : map.by_name()) {
    const auto& node = map.nodes()[position];
    out += "\nnode ";
    put(node.name);
    put(node.kind);
    for (const auto& e : node.elements) {
      out += "\n  ";
      put(e.name);
      put(e.text);
      for (const auto& a : e.attributes) {
        out += ' ';
        put(a.name);
        put(a.value);
      }
    }
  }
  return out;
}

}  // namespace rdv_test
