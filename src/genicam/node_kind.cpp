/*
 * Translates between element names and the kind enum, and answers what a feature's kind means for
 * its user. A word is resolved by a switch on length and first letter, and turned back through a
 * table indexed by the enum value. The switch, the table and the enum must therefore change
 * together.
 */
#include "genicam/node_kind.hpp"

#include <array>

#include "sys/text.hpp"

namespace rudivedava::genicam {

namespace {

// In the order of the enumerators, with the empty word standing for `other`.
constexpr std::array<std::string_view, 18> kWords = {
    "",          "Integer",   "Float",        "String",       "Boolean",    "Command",
    "Enumeration", "EnumEntry", "IntReg",     "MaskedIntReg", "FloatReg",   "StringReg",
    "Converter", "IntConverter", "SwissKnife", "IntSwissKnife", "Category", "Port",
};

}  // namespace

NodeKind node_kind(std::string_view word) {
  // By length first: one comparison of text for most words.
  auto is = [&](std::string_view w, NodeKind k) { return word == w ? k : NodeKind::other; };
  switch (word.size()) {
    case 4: return is("Port", NodeKind::port);
    case 5: return is("Float", NodeKind::float_);
    case 6: return word[0] == 'S' ? is("String", NodeKind::string) : is("IntReg", NodeKind::int_reg);
    // The first letter picks one candidate and the full comparison then confirms it, so "Cabbage"
    // is tried as "Command" and ends as `other`.
    case 7:
      if (word[0] == 'I') return is("Integer", NodeKind::integer);
      return word[0] == 'B' ? is("Boolean", NodeKind::boolean) : is("Command", NodeKind::command);
    case 8: return word[0] == 'F' ? is("FloatReg", NodeKind::float_reg) : is("Category", NodeKind::category);
    case 9:
      if (word[0] == 'E') return is("EnumEntry", NodeKind::enum_entry);
      return word[0] == 'S' ? is("StringReg", NodeKind::string_reg) : is("Converter", NodeKind::converter);
    case 10: return is("SwissKnife", NodeKind::swiss_knife);
    case 11: return is("Enumeration", NodeKind::enumeration);
    case 12:
      return word[0] == 'M' ? is("MaskedIntReg", NodeKind::masked_int_reg) : is("IntConverter", NodeKind::int_converter);
    case 13: return is("IntSwissKnife", NodeKind::int_swiss_knife);
    default: return NodeKind::other;
  }
}

std::string_view kind_word(NodeKind k) {
  const auto i = static_cast<std::size_t>(k);
  return i < kWords.size() ? kWords[i] : std::string_view{};
}

bool FeatureKind::is_value() const {
  // An unknown word such as "StructReg" is told to be a register by its ending alone.
  if (node_ == NodeKind::other) return !word_.ends_with("Reg");
  constexpr auto not_values = kinds({NodeKind::command, NodeKind::int_reg, NodeKind::masked_int_reg,
                                     NodeKind::float_reg, NodeKind::string_reg});
  return !one_of(node_, not_values);
}

// "integer" resolves to `other` because of its case, yet reads as an integer here through the
// comparison of words.
bool FeatureKind::reads_as(NodeKind k) const {
  if (node_ == k) return true;
  if (k == NodeKind::boolean && sys::iequals_ascii(word_, "bool")) return true;
  return k != NodeKind::other && sys::iequals_ascii(word_, kind_word(k));
}

}  // namespace rudivedava::genicam
