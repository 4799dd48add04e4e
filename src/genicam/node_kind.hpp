#pragma once
// Node kinds: the GenICam element name of a node, resolved once into the
// enum that code tests, and a feature's kind as records carry it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace rudivedava::genicam {

// The kinds of node the evaluation tells apart, resolved from the kind word
// once at parse time; every other word is `other`.
enum class NodeKind : std::uint8_t {
  other,
  integer,
  float_,
  string,
  boolean,
  command,
  enumeration,
  enum_entry,
  int_reg,
  masked_int_reg,
  float_reg,
  string_reg,
  converter,
  int_converter,
  swiss_knife,
  int_swiss_knife,
  category,
  port,
};

// Exact, case-sensitive: "Command" is a command, "command" is `other`.
NodeKind node_kind(std::string_view word);
// The element name of a kind; empty for `other`.
std::string_view kind_word(NodeKind k);

// A set of kinds, tested with one mask.
constexpr std::uint32_t kinds(std::initializer_list<NodeKind> members) {
  std::uint32_t set = 0;
  for (NodeKind k : members) set |= std::uint32_t{1} << static_cast<unsigned>(k);
  return set;
}
constexpr bool one_of(NodeKind k, std::uint32_t set) { return (set >> static_cast<unsigned>(k)) & 1u; }

// The kinds a feature listing shows: values, registers, formulas and commands.
constexpr bool listed_kind(NodeKind k) {
  return one_of(k, kinds({NodeKind::float_, NodeKind::string, NodeKind::int_reg, NodeKind::integer,
                          NodeKind::boolean, NodeKind::command, NodeKind::float_reg, NodeKind::string_reg,
                          NodeKind::converter, NodeKind::swiss_knife, NodeKind::enumeration,
                          NodeKind::masked_int_reg, NodeKind::int_converter, NodeKind::int_swiss_knife}));
}

// A feature's kind: the enum and the word it was given as. A word this build
// does not know reads as `other` and keeps its text, so a record passed on or
// stored again writes it back unchanged.
class FeatureKind {
 public:
  FeatureKind() = default;
  FeatureKind(NodeKind k) : node_(k), word_(kind_word(k)) {}
  FeatureKind(std::string word) : node_(node_kind(word)), word_(std::move(word)) {}
  FeatureKind(std::string_view word) : FeatureKind(std::string(word)) {}
  FeatureKind(const char* word) : FeatureKind(std::string(word)) {}

  NodeKind node() const { return node_; }
  const std::string& word() const { return word_; }

  bool is_command() const { return node_ == NodeKind::command; }
  // Registers (and any other word ending in "Reg") and commands hold no
  // setting of their own: they are neither saved nor put back.
  bool is_value() const;
  // The window's reading: the kind's word ignoring ASCII case, and "bool"
  // for a boolean, since hand-made records write kinds loosely.
  bool reads_as(NodeKind k) const;

  bool operator==(const FeatureKind&) const = default;
  bool operator==(NodeKind k) const { return node_ == k; }
  // Kinds are asked, not compared as words.
  bool operator==(const char*) const = delete;
  bool operator==(std::string_view) const = delete;

 private:
  NodeKind node_ = NodeKind::other;
  std::string word_;
};

}  // namespace rudivedava::genicam
