// The lock questions automatic control and the camera history ask: is a
// feature locked now, and which other features does its lock depend on.

#include <cmath>
#include <set>
#include <vector>

#include "genicam/evaluator.hpp"
#include "genicam/memo.hpp"
#include "genicam/node_map.hpp"

namespace rudivedava::genicam {

namespace {

// Nodes reachable from `start` through pointer elements (formula variables
// are pointers too), bounded like the other walks over the graph.
void reach(const Evaluator& map, std::string_view start, std::set<std::string_view>& seen) {
  std::vector<std::string_view> stack{start};
  while (!stack.empty() && seen.size() <= 4096) {
    const std::string_view name = stack.back();
    stack.pop_back();
    const Node* node = map.find(name);
    if (!node || !seen.insert(node->name).second) continue;
    for (const auto& e : node->elements) {
      if (e.name.starts_with('p') && map.find(e.text)) stack.push_back(e.text);
    }
  }
}

}  // namespace

bool NodeMap::statically_writable(RegisterIo& io, std::string_view name) const {
  try {
    return evaluator_->statically_writable(io, name);
  } catch (const Error&) {
    return false;
  }
}

bool NodeMap::locked(RegisterIo& io, std::string_view name) const {
  const Evaluator& map = *evaluator_;
  try {
    RequestScope scope(map, name);
    std::string_view current = name;
    for (unsigned k = 0; k < 65; ++k) {
      const Node* node = map.find(current);
      if (!node) return false;
      if (const Element* lock = node->element("pIsLocked")) {
        const double v = map.number(io, lock->text, k + 1);
        if (v != 0 || std::isnan(v)) return true;
      }
      const auto next = map.value_node(io, *node, k);
      if (!next) return false;
      current = *next;
    }
  } catch (const Error&) {
    return false;
  }
  return false;
}

bool NodeMap::lock_depends_on(std::string_view name, std::span<const std::string> others) const {
  const Evaluator& map = *evaluator_;
  std::set<std::string_view> inputs;
  for (const std::string& source : map.value_sources(name)) {
    const Node* node = map.find(source);
    if (!node) continue;
    for (const auto& e : node->elements) {
      if (e.name == "pIsLocked") reach(map, e.text, inputs);
    }
  }
  if (inputs.empty()) return false;
  for (const std::string& other : others) {
    if (other == name) continue;
    for (const std::string& source : map.value_sources(other)) {
      if (inputs.contains(source)) return true;
    }
  }
  return false;
}

}  // namespace rudivedava::genicam
