// Formula variables bound to node values, and the derived bounds of nodes.

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "genicam/formula.hpp"
#include "genicam/memo.hpp"
#include "genicam/evaluator.hpp"

namespace rudivedava::genicam {

namespace {

[[noreturn]] void fail(std::string message) { throw Error(std::move(message)); }

// The limit may be a literal element or a pointer to a node, so "Min" and "pMin" both match. Only
// presence counts: a limit that is there but cannot be read still answers true.
bool has_limit_word(const Node& node, std::string_view word) {
  for (const auto& e : node.elements) {
    if (e.name == word || (e.name.size() == word.size() + 1 && e.name[0] == 'p' && e.name.substr(1) == word)) {
      return true;
    }
  }
  return false;
}

enum class Limit { lower, upper };

// An absent limit constrains nothing, so the other one stands. Lower limits 0 and 10 give 10,
// upper limits 100 and 50 give 50.
std::optional<double> narrower(std::optional<double> a, std::optional<double> b, Limit limit) {
  if (!a) return b;
  if (!b) return a;
  return limit == Limit::lower ? std::max(*a, *b) : std::min(*a, *b);
}

}  // namespace

namespace {

// A node's formula variables. Constants and the extra variable are values;
// a "pVariable" is read only when the evaluation asks for it, and once.
template <class T>
class NodeBindings final : public FormulaBindings<T> {
 public:
  NodeBindings(const Evaluator& map, RegisterIo& io, unsigned depth) : map_(map), io_(io), depth_(depth) {}

  void add_value(std::string_view name, T value) { bindings_.push_back(Binding{name, nullptr, value}); }
  // Keeps the address of the element, so the node's element list must stay in place while these
  // bindings are in use.
  void add_reference(std::string_view name, const Element& element) {
    bindings_.push_back(Binding{name, &element, std::nullopt});
  }

  bool bound(std::string_view name) const override { return find(name) != nullptr; }

  // The name must be bound, since the result of find() is used unchecked. A read that throws
  // leaves the value unset, so nothing false is kept.
  T value(std::string_view name) override {
    Binding& b = *find(name);
    if (!b.value) {
      b.value = Operand<T>::variable(formula_variable(map_, io_, b.name, b.element->text, depth_ + 1));
    }
    return *b.value;
  }

 private:
  struct Binding {
    std::string_view name;
    const Element* element;  // the pVariable, until it is read
    std::optional<T> value;
  };

  // The last binding of a name: a later child replaces an earlier one, and
  // the extra variable comes last of all.
  Binding* find(std::string_view name) const {
    // Long lists get a name index, built at the first lookup and not extended afterwards, so every
    // add must come before the first lookup. Later positions overwrite earlier ones here, which
    // gives the same winner as the backward scan below.
    if (bindings_.size() > 16) {
      if (by_name_.empty()) {
        for (std::size_t i = 0; i < bindings_.size(); ++i) by_name_[bindings_[i].name] = i;
      }
      auto it = by_name_.find(name);
      return it == by_name_.end() ? nullptr : &bindings_[it->second];
    }
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }

  const Evaluator& map_;
  RegisterIo& io_;
  unsigned depth_;
  // Mutable because the const find() hands value() a binding it can fill in, and builds the index
  // on demand.
  mutable std::vector<Binding> bindings_;
  mutable std::unordered_map<std::string_view, std::size_t> by_name_;
};

}  // namespace

// Collects the node's constants, references and named expressions in one pass, then evaluates the
// text of `formula_element` over them. References are read during the evaluation, so a variable
// the formula never asks for cannot make it fail.
template <class T>
T node_formula(const Evaluator& map, RegisterIo& io, const Node& node, std::string_view formula_element,
               std::optional<std::pair<std::string_view, T>> extra, unsigned depth) {
  NodeBindings<T> variables(map, io, depth);
  NamedExpressions expressions;
  for (const auto& e : node.elements) {
    bool constant = e.name == "Constant", variable = e.name == "pVariable", expression = e.name == "Expression";
    if (!constant && !variable && !expression) continue;
    auto name = e.attribute("Name");
    if (!name) fail("formula variable missing Name");
    if (constant) {
      Value v = parse_number(e.text);
      if constexpr (std::is_integral_v<T>) {
        // Checked before the conversion to T, while the fraction is still visible: 2.0 is
        // accepted, 2.5 is refused.
        if (v.is_number_float() && std::trunc(v.get<double>()) != v.get<double>()) {
          fail(fmt::format("integer formula cannot use fractional literal {}", json_text(v)));
        }
      }
      variables.add_value(*name, Operand<T>::variable(v));
    } else if (variable) {
      variables.add_reference(*name, e);
    } else {
      expressions.insert_or_assign(std::string(*name), std::string(e.text));
    }
  }
  // Added last so that it wins over a child of the same name, as when converter_from passes TO.
  if (extra) variables.add_value(extra->first, extra->second);
  auto formula = element_text(node.elements, formula_element);
  if (!formula) fail(fmt::format("node missing {}", formula_element));
  return evaluate<T>(*formula, variables, expressions);
}

// The template's body is in this source file, so other sources link against these two
// instantiations; a further T needs its own line here.
template double node_formula<double>(const Evaluator&, RegisterIo&, const Node&, std::string_view,
                                     std::optional<std::pair<std::string_view, double>>, unsigned);
template std::int64_t node_formula<std::int64_t>(const Evaluator&, RegisterIo&, const Node&, std::string_view,
                                                 std::optional<std::pair<std::string_view, std::int64_t>>,
                                                 unsigned);

// The part after the first dot selects what is read: "A" and "A.Value" give the node's value,
// "A.Max" its limit, "A.Entry.On" the value of its entry On. Because the split is at the first
// dot, an entry name may itself contain dots.
Value formula_variable(const Evaluator& map, RegisterIo& io, std::string_view variable, std::string_view node_name,
                       unsigned depth) {
  const Node& node = map.lookup(node_name, depth);
  auto dot = variable.find('.');
  std::string_view suffix = dot == std::string_view::npos ? std::string_view() : variable.substr(dot + 1);
  if (dot == std::string_view::npos || suffix == "Value") return map.ref_value(io, node_name, depth);
  if (suffix == "Min" || suffix == "Max" || suffix == "Inc") {
    // The node's own property comes first; bounds derived from other nodes are used only when it
    // has none.
    if (auto own = map.property_value(io, node, suffix, depth)) return *own;
    Bounds b = map.node_bounds(node, io, depth);
    std::optional<double> limit = suffix == "Min" ? b.min : suffix == "Max" ? b.max : b.inc;
    if (!limit) fail(fmt::format("{} has no {}", node.name, suffix));
    // JSON numbers cannot hold an infinity, so a limit that is not finite is passed on as null,
    // while an absent limit has already thrown.
    return std::isfinite(*limit) ? Value(*limit) : Value(nullptr);
  }
  if (suffix.starts_with("Entry.")) {
    std::string_view entry_name = suffix.substr(6);
    if (node.type != NodeKind::enumeration) fail(fmt::format("formula variable {} needs an enumeration", variable));
    auto key = map.find_entry(node.name, node.elements, entry_name);
    if (!key) fail(fmt::format("{} has no entry {}", node.name, entry_name));
    return map.entry_value(io, map.lookup(*key, depth + 1), depth + 1);
  }
  fail(fmt::format("unsupported formula variable {}", variable));
}

// Puts one source limit through FormulaFrom as TO. An absent input or a formula that fails gives
// an absent limit, which lets the bounds go on without it.
std::optional<double> converter_from(const Evaluator& map, RegisterIo& io, const Node& node,
                                     std::optional<double> input, unsigned depth) {
  if (!input) return std::nullopt;
  try {
    if (node.type == NodeKind::int_converter) {
      Value in = std::isfinite(*input) ? Value(*input) : Value(nullptr);
      std::int64_t to = Operand<std::int64_t>::variable(in);
      return static_cast<double>(
          node_formula<std::int64_t>(map, io, node, "FormulaFrom", std::pair{std::string_view("TO"), to}, depth));
    }
    return node_formula<double>(map, io, node, "FormulaFrom", std::pair{std::string_view("TO"), *input}, depth);
  } catch (const Error& e) {
    pass_evaluation_limit(e);
    return std::nullopt;
  }
}

// ---- bounds -------------------------------------------------------------------

Bounds Evaluator::node_bounds(const Node& node, RegisterIo& io, unsigned depth) const {
  // Must come before the slot is taken: opening a request sizes the memo's vectors and starts its
  // generation. Recursive calls join the request, so the slot reference stays valid while the
  // bounds are computed.
  RequestScope scope(*this, node.name);
  auto& slot = memo_->bounds[index_of(node)];
  // A result found at depth 3 serves depth 5 but not depth 1, where the walk could reach further
  // and find more limits.
  if (slot.generation == memo_->generation && depth >= slot.depth) return slot.bounds;
  Bounds b = compute_bounds(node, io, depth);
  slot.generation = memo_->generation;
  slot.depth = depth;
  slot.bounds = b;
  return b;
}

Bounds Evaluator::compute_bounds(const Node& node, RegisterIo& io, unsigned depth) const {
  // A limit that cannot be read becomes an absent one.
  auto own = [&](std::string_view word) -> std::optional<double> {
    try {
      return property_number(io, node, word, depth);
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      return std::nullopt;
    }
  };
  // Resolves the node holding this node's value and computes its bounds.
  auto value_source = [&]() -> std::optional<std::string_view> {
    try {
      return value_node(io, node, depth);
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      return std::nullopt;
    }
  };
  auto bounds_of = [&](std::string_view name) -> std::optional<Bounds> {
    const Node* source = try_lookup(name, depth + 1);
    if (!source) return std::nullopt;
    return node_bounds(*source, io, depth + 1);
  };

  const NodeKind kind = node.type;
  if (kind == NodeKind::integer || kind == NodeKind::float_) {
    bool has_min = has_limit_word(node, "Min"), has_max = has_limit_word(node, "Max"),
         has_inc = has_limit_word(node, "Inc");
    // With all three limits given, the node holding the value need not be resolved at all.
    if (has_min && has_max && has_inc) return Bounds{own("Min"), own("Max"), own("Inc")};
    std::vector<std::string_view> sources;
    if (auto t = value_source()) sources.push_back(*t);
    for (const auto& e : node.elements) {
      if (e.name == "pValueCopy") sources.push_back(e.text);
    }
    Bounds derived;
    for (std::size_t pos = 0; pos < sources.size(); ++pos) {
      auto b = bounds_of(sources[pos]);
      if (!b) continue;
      // The first source sets all three limits; later ones narrow only the minimum and maximum. A
      // source of 0 to 100 in steps of 4 with a copy of 10 to 80 in steps of 8 gives 10 to 80 in
      // steps of 4.
      if (pos == 0) {
        derived = *b;
      } else {
        derived.min = narrower(derived.min, b->min, Limit::lower);
        derived.max = narrower(derived.max, b->max, Limit::upper);
      }
    }
    // The node's own limit replaces the derived one even when reading it failed, which leaves that
    // limit absent.
    if (has_min) derived.min = own("Min");
    if (has_max) derived.max = own("Max");
    if (has_inc) derived.inc = own("Inc");
    return derived;
  }
  if (kind == NodeKind::converter || kind == NodeKind::int_converter) {
    bool integer = kind == NodeKind::int_converter;
    // One own limit is enough to stop any derivation: the limits not given stay absent. An integer
    // converter steps by 1 whatever its Inc says.
    if (has_limit_word(node, "Min") || has_limit_word(node, "Max") || has_limit_word(node, "Inc")) {
      std::optional<double> min = own("Min"), max = own("Max");
      return Bounds{min, max, integer ? std::optional<double>(1.0) : own("Inc")};
    }
    Bounds converted;
    std::optional<Bounds> source;
    if (auto t = value_source()) source = bounds_of(*t);
    auto slope = element_text(node.elements, "Slope");
    // With a varying slope the extremes may lie between the ends of the source range, so
    // converting the ends would prove nothing.
    if (!(slope && *slope == "Varying") && source && source->min && source->max) {
      auto a = converter_from(*this, io, node, source->min, depth);
      auto b = converter_from(*this, io, node, source->max, depth);
      if (a && b) {
        // A falling formula swaps the ends: TO * -2 over 0 to 10 gives 0 and -20, hence a minimum
        // of -20 and a maximum of 0.
        converted.min = std::min(*a, *b);
        converted.max = std::max(*a, *b);
      }
    }
    if (integer) converted.inc = 1.0;
    return converted;
  }
  // Other kinds derive nothing and report just their own limits.
  return Bounds{own("Min"), own("Max"), own("Inc")};
}

}  // namespace rudivedava::genicam
