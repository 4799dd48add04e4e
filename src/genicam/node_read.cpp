// Value reads, access tests, availability and enumerations of a node map.

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "genicam/formula.hpp"
#include "genicam/memo.hpp"
#include "genicam/evaluator.hpp"

namespace rudivedava::genicam {

namespace {

// Reads node values, tests access and availability, and resolves enumerations. value() is the main
// entry: it finds the node, reuses a remembered outcome if there is one, checks access and lets
// evaluate_value() pick a reader for the node kind. Readers follow a pointer found by
// value_node(), take text at the position given by literal_slot(), or go through register_range()
// to device memory. References between nodes use ref_value(), which yields the number behind an
// enumeration and not its symbol. Handlers that swallow an Error hand it to
// pass_evaluation_limit() first, so that an exhausted visit budget is not mistaken for an ordinary
// failure.
constexpr double kTwo53 = 9007199254740992.0;

[[noreturn]] void fail(std::string message) { throw Error(std::move(message)); }

// Beyond 2^53 neighbouring integers share one double, so comparing selectors there could match the
// wrong branch. NaN fails the first test because it is unequal to itself, and infinity fails the
// second.
bool is_exact_index(double x) { return std::trunc(x) == x && std::fabs(x) <= kTwo53; }

// Access words of AccessMode and ImposedAccessMode.
void check_access_word(std::string_view name, std::optional<std::string_view> word, bool write) {
  // A missing word sets no restriction. A word other than the three known ones is refused for
  // reads and writes alike.
  if (!word) return;
  if (*word != "RO" && *word != "WO" && *word != "RW") {
    fail(fmt::format("{} has unsupported or unavailable access mode {}", name, *word));
  }
  if (*word == "RO" && write) fail(fmt::format("{} is {}", name, "read-only"));
  if (*word == "WO" && !write) fail(fmt::format("{} is {}", name, "write-only"));
}

// The symbol of an entry of enumeration `enum_name`.
std::string entry_symbol(std::string_view enum_name, const Node& entry) {
  if (auto s = element_text(entry.elements, "Symbolic")) return std::string(*s);
  // Without a Symbolic element the symbol comes from the node name: for enumeration PixelFormat,
  // the entry PixelFormat_Mono8 gives Mono8, while PixelFormatX keeps its whole name. The size
  // test comes first because it makes the index of the underscore valid.
  std::string_view key = entry.name;
  if (key.size() > enum_name.size() && key.starts_with(enum_name) && key[enum_name.size()] == '_') {
    key.remove_prefix(enum_name.size() + 1);
  }
  return std::string(key);
}

i128 register_integer(const Value& v) { return as_integer(v); }

// Width 64 is a case of its own because shifting a 64-bit word by 64 is undefined. Width 12 gives
// 0xFFF.
std::uint64_t low_mask(std::uint64_t width) { return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1; }

// Only the formula's own refusal, not one of a named expression it used.
bool is_non_finite_result(const Error& e) { return e.chain().front().has(non_finite_result_code); }

}  // namespace

void Evaluator::count_visit(std::string_view name) const {
  Memo& m = *memo_;
  // Visits count only while a request has the memo active. The error carries its own code so that
  // features() can tell a description that is too complex from a feature that merely fails.
  if (!m.active) return;
  if (++m.visits > kVisitLimit) {
    throw Error(evaluation_limit_code, fmt::format(
        "GenICam evaluation of {} exceeds {} node visits at {}; the device description is too complex to evaluate",
        m.feature, kVisitLimit, name));
  }
}

// Turns a failed lookup into a null pointer for walks that answer with a result and not an
// exception, such as chain_availability() and statically_writable().
const Node* Evaluator::try_lookup(std::string_view name, unsigned depth) const {
  try {
    return &lookup(name, depth);
  } catch (const Error& e) {
    pass_evaluation_limit(e);
    return nullptr;
  }
}

// ---- value ---------------------------------------------------------------------

Value Evaluator::value(RegisterIo& io, std::string_view name, unsigned depth) const {
  RequestScope scope(*this, name);
  const Node& node = lookup(name, depth);
  auto& slot = memo_->values[index_of(node)];
  // A remembered failure is rethrown as the same exception, so a second read of a failing node
  // within the request fails alike without evaluating it again. The depth is part of the question
  // whether the slot may be used.
  if (memo_->usable(slot, depth)) {
    if (slot.error) std::rethrow_exception(slot.error);
    return slot.value;
  }
  try {
    // The access check stands inside the try block so that a refusal is remembered just like a
    // failed evaluation.
    check_access(io, name, Access::read, depth);
    Value v = evaluate_value(io, node, depth);
    memo_->remember(slot, depth, nullptr);
    slot.value = v;
    return v;
  } catch (...) {
    memo_->remember(slot, depth, std::current_exception());
    throw;
  }
}

Value Evaluator::evaluate_value(RegisterIo& io, const Node& node, unsigned depth) const {
  // Picks the reader by node type; access has already been checked by value(). Kinds without a
  // branch here, such as categories and ports, end in the error at the bottom.
  const NodeKind k = node.type;
  if (one_of(k, kinds({NodeKind::integer, NodeKind::float_, NodeKind::string, NodeKind::enum_entry}))) {
    return read_value_node(io, node, depth);
  }
  if (k == NodeKind::int_reg || k == NodeKind::masked_int_reg) return read_integer_register(io, node, depth);
  if (k == NodeKind::float_reg) return read_float_register(io, node, depth);
  if (k == NodeKind::string_reg) return read_string_register(io, node, depth);
  if (k == NodeKind::swiss_knife) {
    try {
      return Value(node_formula<double>(*this, io, node, "Formula", std::nullopt, depth));
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      // A formula whose own result is not finite reads as null, so the feature has no value but is
      // not in error. Other failures go on to the caller.
      if (is_non_finite_result(e)) return Value(nullptr);
      throw;
    }
  }
  if (k == NodeKind::int_swiss_knife) {
    // Evaluated in 64-bit integers and not in double, which would round values beyond 2^53.
    return integer_value(node_formula<std::int64_t>(*this, io, node, "Formula", std::nullopt, depth));
  }
  if (k == NodeKind::converter) {
    // Reading a converter runs from the device side to the feature side: the number below it
    // enters FormulaFrom as TO. Writing goes the other way in convert_for_write(), with FormulaTo
    // and FROM.
    double x = as_f64(underlying_value(io, node, depth));
    try {
      return Value(node_formula<double>(*this, io, node, "FormulaFrom", std::pair{std::string_view("TO"), x}, depth));
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      if (is_non_finite_result(e)) return Value(nullptr);
      throw;
    }
  }
  if (k == NodeKind::int_converter) {
    // The operand is made an integer before the formula sees it, so the integer converter does not
    // pass through double as the plain converter does.
    std::int64_t i = Operand<std::int64_t>::variable(underlying_value(io, node, depth));
    return integer_value(
        node_formula<std::int64_t>(*this, io, node, "FormulaFrom", std::pair{std::string_view("TO"), i}, depth));
  }
  if (k == NodeKind::enumeration) return read_enumeration(io, node, depth);
  if (k == NodeKind::boolean) return read_boolean(io, node, depth);
  // A command has no readable value. Whether it has finished is found by wait_done(), which polls
  // the node behind its pValue.
  if (k == NodeKind::command) return Value(nullptr);
  fail(fmt::format("unsupported GenApi node type {} ({})", node.kind, node.name));
}

Value Evaluator::read_value_node(RegisterIo& io, const Node& node, unsigned depth) const {
  // A pointer wins over a literal. value_node() returns nothing when the selected branch is a
  // literal, and literal_slot() then finds that same branch.
  if (auto t = value_node(io, node, depth)) {
    // A String reads whatever its pointer chain ends in; other kinds read
    // their target as a reference, without converting it to their own kind.
    if (node.type == NodeKind::string) return value(io, *t, depth + 1);
    return ref_value(io, *t, depth + 1);
  }
  if (auto slot = literal_slot(io, node, depth)) return literal_value(node, *slot);
  fail(fmt::format("{} has no supported pValue or Value", node.name));
}

Value Evaluator::read_integer_register(RegisterIo& io, const Node& node, unsigned depth) const {
  RegisterRange r = register_range(io, node, depth);
  // The length is checked before the device is read, so an unsupported size costs no transfer.
  // These four sizes fit the 64-bit word that the bytes are gathered into.
  if (r.length != 1 && r.length != 2 && r.length != 4 && r.length != 8) {
    fail(fmt::format("integer register length {} is unsupported", r.length));
  }
  std::vector<std::uint8_t> bytes = read_register(io, node, r);
  if (bytes.size() != r.length) fail("short register read");
  std::uint64_t raw = bytes_to_u64(bytes, is_big_endian(node.elements));
  std::uint64_t bits = 8 * r.length;
  if (node.type == NodeKind::masked_int_reg) {
    MaskedBits m = masked_bits(node.elements, r.length);
    // Moves the field down to bit 0 and drops its neighbours: with shift 4 and width 4, a raw 0xAB
    // becomes 0xA. From here on the sign bit belongs to the field and not to the register.
    raw = (raw >> m.shift) & low_mask(m.width);
    bits = m.width;
  }
  auto sign = element_text(node.elements, "Sign");
  if (sign && *sign == "Signed") {
    // Sign extension copies the top bit of the field into the bits above it: for 12 bits, 0xFFE
    // has bit 11 set and becomes -2, while 0x7FE stays 2046. A 64-bit value needs none, and
    // low_mask(64) would leave nothing to fill.
    if (bits < 64 && (raw >> (bits - 1)) & 1) raw |= ~low_mask(bits);
    return integer_value(static_cast<std::int64_t>(raw));
  }
  // Kept as an unsigned 64-bit value, so a register with its top bit set does not turn negative
  // unless Sign says Signed.
  return Value(raw);
}

Value Evaluator::read_float_register(RegisterIo& io, const Node& node, unsigned depth) const {
  RegisterRange r = register_range(io, node, depth);
  std::vector<std::uint8_t> bytes = read_register(io, node, r);
  if (bytes.size() != r.length) fail("short float register read");
  bool be = is_big_endian(node.elements);
  double x;
  if (r.length == 4) {
    // The bits are reinterpreted, not converted, and then widened to double, which holds each
    // finite float32 exactly.
    x = std::bit_cast<float>(static_cast<std::uint32_t>(bytes_to_u64(bytes, be)));
  } else if (r.length == 8) {
    x = std::bit_cast<double>(bytes_to_u64(bytes, be));
  } else {
    fail(fmt::format("float register length {} is unsupported", r.length));
  }
  // NaN and infinity are refused here, so float registers hand on finite numbers. This differs
  // from formulas, whose non-finite result reads as null.
  if (!std::isfinite(x)) fail("register contains non-finite floating point value");
  return Value(x);
}

Value Evaluator::read_string_register(RegisterIo& io, const Node& node, unsigned depth) const {
  RegisterRange r = register_range(io, node, depth);
  std::vector<std::uint8_t> bytes = read_register(io, node, r);
  if (bytes.size() != r.length) fail("short string register read");
  // The text ends at the first zero byte, or at the end of the register if there is none, so a
  // string that fills the register needs no terminator. Bytes after the zero are ignored and are
  // not checked as UTF-8.
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  std::string text(reinterpret_cast<const char*>(bytes.data()), end);
  if (!valid_utf8(text)) fail("non-UTF8 string register");
  return Value(std::move(text));
}

// Finds the entry whose number equals the one the enumeration holds and returns its symbol.
// Several entries may share a number: if A is unavailable and B available, both with value 3, the
// result is B; if neither is available, it is A, the first match. An entry name that cannot be
// looked up fails the whole read when the scan comes to it.
Value Evaluator::read_enumeration(RegisterIo& io, const Node& node, unsigned depth) const {
  Value v = underlying_value(io, node, depth);
  const Node* fallback = nullptr;
  for (std::string_view key : enum_entries(node.elements)) {
    const Node& entry = lookup(key, depth + 1);
    Value ev = underlying_value(io, entry, depth + 1);
    if (!numbers_equal(ev, v)) continue;
    try {
      check_available(io, entry, depth + 1);
      return Value(entry_symbol(node.name, entry));
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      if (!fallback) fallback = &entry;  // an unavailable match counts only without an available one
    }
  }
  if (fallback) return Value(entry_symbol(node.name, *fallback));
  fail(fmt::format("{} contains unknown enumeration value {}", node.name, json_text(v)));
}

Value Evaluator::read_boolean(RegisterIo& io, const Node& node, unsigned depth) const {
  Value v = underlying_value(io, node, depth);
  // A target that is itself a boolean has been mapped already, so OnValue and OffValue are not
  // applied a second time.
  if (v.is_boolean()) return v;
  Value on = property_value(io, node, "OnValue", depth).value_or(Value(std::uint64_t{1}));
  Value off = property_value(io, node, "OffValue", depth).value_or(Value(std::uint64_t{0}));
  // With equal values the raw number could not tell true from false, and the test for on would win
  // silently. With the defaults 1 and 0, a raw 2 matches neither and is an error.
  if (numbers_equal(on, off)) fail(fmt::format("{} has identical OnValue and OffValue", node.name));
  if (numbers_equal(v, on)) return Value(true);
  if (numbers_equal(v, off)) return Value(false);
  fail(fmt::format("{} contains an undefined boolean value", node.name));
}

// Follows the value pointers down to a number. Calling value() on an enumeration would give its
// symbol, so enumerations are stepped through here: an enumeration that points to another one over
// a register holding 5 yields 5. The first target of another kind is read by value() and ends the
// walk.
Value Evaluator::underlying_value(RegisterIo& io, const Node& node, unsigned depth) const {
  RequestScope scope(*this, node.name);
  const Node* n = &node;
  for (;;) {
    auto t = value_node(io, *n, depth);
    if (!t) {
      if (auto slot = literal_slot(io, *n, depth)) return literal_value(*n, *slot);
      fail("node has no numeric value");
    }
    ++depth;
    const Node& target = lookup(*t, depth);
    if (target.type != NodeKind::enumeration) return value(io, *t, depth);
    // An enumeration that is stepped through does not pass value(), so its access rules must be
    // checked here or they would be skipped.
    check_access(io, *t, Access::read, depth);
    n = &target;
  }
}

Value Evaluator::ref_value(RegisterIo& io, std::string_view name, unsigned depth) const {
  RequestScope scope(*this, name);
  const Node& node = lookup(name, depth);
  if (node.type == NodeKind::enumeration) {
    // underlying_value() does not check the node it starts from, so the check is made here; on the
    // other path value() does it.
    check_access(io, name, Access::read, depth);
    return underlying_value(io, node, depth);
  }
  return value(io, name, depth);
}

// Names the node that holds the value, or returns nothing if the value is a literal or a register
// of this node. An indexed branch comes before pValue, and pValue before pValueDefault. Reads and
// writes both use this choice, so they reach the same target.
std::optional<std::string_view> Evaluator::value_node(RegisterIo& io, const Node& node, unsigned depth) const {
  if (auto branch = indexed_branch(io, node, depth)) {
    const Element& e = node.elements[*branch];
    // Element names beginning with p point to another node, while the others hold the value as
    // text: pValueIndexed gives a target, ValueIndexed gives none.
    if (e.name.starts_with('p')) return e.text;
    return std::nullopt;
  }
  if (auto t = element_text(node.elements, "pValue")) return t;
  if (auto t = element_text(node.elements, "pValueDefault")) return t;
  return std::nullopt;
}

// Returns the position of the element that the current selector value picks, or nothing if the
// node has no indexed elements. This may read the device, since the selector is a node of its own.
// With branches 0 and 1 and a selector of 2, the first default element is taken, and without a
// default it is an error.
std::optional<std::size_t> Evaluator::indexed_branch(RegisterIo& io, const Node& node, unsigned depth) const {
  bool indexed = false;
  for (const auto& e : node.elements) indexed |= e.name == "ValueIndexed" || e.name == "pValueIndexed";
  if (!indexed) return std::nullopt;
  RequestScope scope(*this, node.name);
  auto index_name = element_text(node.elements, "pIndex");
  if (!index_name) fail("indexed value node has no pIndex");
  double i = number(io, *index_name, depth + 1);
  if (!is_exact_index(i)) fail("indexed value selector is not an exact integer");
  std::optional<std::size_t> matched;
  for (std::size_t pos = 0; pos < node.elements.size(); ++pos) {
    const Element& e = node.elements[pos];
    if (e.name != "ValueIndexed" && e.name != "pValueIndexed") continue;
    auto index_text = e.attribute("Index");
    if (!index_text) fail(fmt::format("{} has no Index", e.name));
    double x = as_f64(parse_number(*index_text));
    if (!is_exact_index(x)) fail(fmt::format("{} Index is not an exact integer", e.name));
    if (x != i) continue;
    // The scan goes on after a match so that two branches for one index are reported instead of
    // the first being taken by chance. It also means that a malformed Index fails the node even
    // when another branch matches.
    if (matched) fail(fmt::format("duplicate indexed value branch for index {}", json::plain_decimal(i)));
    matched = pos;
  }
  if (matched) return matched;
  for (std::size_t pos = 0; pos < node.elements.size(); ++pos) {
    const auto& n = node.elements[pos].name;
    if (n == "ValueDefault" || n == "pValueDefault") return pos;
  }
  fail(fmt::format("indexed value has no branch or default for index {}", json::plain_decimal(i)));
}

// Gives a position and not the text because writers pass it to store_written() to replace the
// literal in place. Nothing is returned when the selected branch is a pointer; without indexed
// branches the first Value element is used.
std::optional<std::size_t> Evaluator::literal_slot(RegisterIo& io, const Node& node, unsigned depth) const {
  if (auto branch = indexed_branch(io, node, depth)) {
    if (node.elements[*branch].name.starts_with('p')) return std::nullopt;
    return branch;
  }
  for (std::size_t pos = 0; pos < node.elements.size(); ++pos) {
    if (node.elements[pos].name == "Value") return pos;
  }
  return std::nullopt;
}

std::optional<Value> Evaluator::property_value(RegisterIo& io, const Node& node, std::string_view key,
                                             unsigned depth) const {
  RequestScope scope(*this, node.name);
  for (const auto& e : node.elements) {
    // Matches p plus the key without building a string: OnValue finds pOnValue. The pointer wins
    // over the literal wherever the two stand among the elements.
    if (e.name.size() == key.size() + 1 && e.name[0] == 'p' && e.name.substr(1) == key) {
      return ref_value(io, e.text, depth + 1);
    }
  }
  if (auto t = element_text(node.elements, key)) return parse_number(*t);
  return std::nullopt;
}

std::optional<double> Evaluator::property_number(RegisterIo& io, const Node& node, std::string_view key,
                                               unsigned depth) const {
  auto v = property_value(io, node, key, depth);
  if (!v) return std::nullopt;
  return as_f64(*v);
}

Value Evaluator::command_value(RegisterIo& io, const Node& node) const {
  RequestScope scope(*this, node.name);
  // The pointer wins over the literal. The depth is fixed at 1 because commands are evaluated from
  // the top of a request, where the command itself is at depth 0.
  if (auto t = element_text(node.elements, "pCommandValue")) return ref_value(io, *t, 1);
  if (auto t = element_text(node.elements, "CommandValue")) return parse_number(*t);
  fail("command has no CommandValue");
}

double Evaluator::number(RegisterIo& io, std::string_view name, unsigned depth) const {
  return as_f64(ref_value(io, name, depth));
}

RegisterRange Evaluator::register_range(RegisterIo& io, const Node& node, unsigned depth) const {
  RequestScope scope(*this, node.name);
  if (auto port = element_text(node.elements, "pPort")) {
    const Node& p = lookup(*port, depth + 1);
    // Chunk and event ports have no memory to read on demand. The separate error code lets
    // features() list such a feature as unavailable instead of broken.
    if (p.type != NodeKind::port || p.element("pChunkID") || p.element("pEventID") || p.element("ChunkID") ||
        p.element("EventID")) {
      throw Error(port_not_live_code, "chunk and event ports are not supported for live register access");
    }
  }
  // Length and address are worked out in 128 bits, so unsigned 64-bit addresses and negative terms
  // can be added before the range is tested.
  i128 length;
  if (auto t = element_text(node.elements, "pLength")) {
    length = register_integer(ref_value(io, *t, depth + 1));
  } else if (auto l = element_text(node.elements, "Length")) {
    length = register_integer(parse_number(*l));
  } else {
    fail("register has no length");
  }
  // Bounds the buffer of a single transfer and rules out zero, which matters because an index
  // without an offset is scaled by the length.
  if (length < 1 || length > 1048576) fail("register length is outside 1..1048576");

  i128 address = 0;
  bool found = false;
  // The address is the sum of its parts, in document order: Address 0x1000 with a pIndex node
  // reading 3 and a length of 4 gives 0x1000 + 3 * 4 = 0x100C. An Offset attribute replaces the
  // length as the step, and pOffset is consulted only without it.
  for (const auto& e : node.elements) {
    i128 term;
    if (e.name == "Address") {
      term = register_integer(parse_number(e.text));
      found = true;
    } else if (e.name == "pAddress" || e.name == "IntSwissKnife") {
      term = register_integer(ref_value(io, e.text, depth + 1));
      found = true;
    } else if (e.name == "pIndex") {
      i128 index = register_integer(ref_value(io, e.text, depth + 1));
      i128 offset = length;
      if (auto o = e.attribute("Offset")) {
        offset = register_integer(parse_number(*o));
      } else if (auto po = e.attribute("pOffset")) {
        offset = register_integer(ref_value(io, *po, depth + 1));
      }
      if (__builtin_mul_overflow(index, offset, &term)) fail("register index overflow");
    } else {
      continue;
    }
    if (__builtin_add_overflow(address, term, &address)) fail("register address overflow");
  }
  if (!found) fail("register has no address");
  constexpr i128 kMax = static_cast<i128>(~std::uint64_t{0});
  // Tested on the sum and not on the parts, so a negative term is accepted as long as the total is
  // not negative.
  if (address < 0 || address > kMax) fail("register address is out of range");
  if (address + length > kMax) fail("register range overflow");
  return RegisterRange{static_cast<std::uint64_t>(address), static_cast<std::uint64_t>(length)};
}

// ---- access and availability ------------------------------------------------------

void Evaluator::check_access(RegisterIo& io, std::string_view name, Access access, unsigned depth) const {
  RequestScope scope(*this, name);
  const bool write = access != Access::read;
  const Node& node = lookup(name, depth);
  // Availability comes first, so an unavailable feature reports that and not its access mode. Both
  // access words must then permit the request.
  check_available(io, node, depth);
  check_access_word(name, element_text(node.elements, "AccessMode"), write);
  check_access_word(name, element_text(node.elements, "ImposedAccessMode"), write);
  // The lock is evaluated for a real write and for check_writable(), which also asks for write
  // access. A dry run skips it.
  if (access == Access::write) {
    if (auto locked = element_text(node.elements, "pIsLocked")) {
      if (number(io, *locked, depth + 1) != 0) fail(fmt::format("{} is locked", name));
    }
  }
}

// Throws if the node is not available, and remembers either outcome in a slot separate from that
// of its value. Enumeration reads ask this of matching entries, so one entry may be tested often
// within a request.
void Evaluator::check_available(RegisterIo& io, const Node& node, unsigned depth) const {
  RequestScope scope(*this, node.name);
  auto& slot = memo_->available[index_of(node)];
  if (memo_->usable(slot, depth)) {
    if (slot.error) std::rethrow_exception(slot.error);
    return;
  }
  try {
    check_available_uncached(io, node, depth);
    memo_->remember(slot, depth, nullptr);
  } catch (...) {
    memo_->remember(slot, depth, std::current_exception());
    throw;
  }
}

void Evaluator::check_available_uncached(RegisterIo& io, const Node& node, unsigned depth) const {
  // A missing flag counts as set. A flag that fails to evaluate throws from here, whereas
  // availability() takes it as set.
  if (auto t = element_text(node.elements, "pIsImplemented")) {
    if (number(io, *t, depth + 1) == 0) fail(fmt::format("feature is {}", "not implemented"));
  }
  if (auto t = element_text(node.elements, "pIsAvailable")) {
    if (number(io, *t, depth + 1) == 0) fail(std::string(kUnavailableText));
  }
}

// Answers the same question as check_available() with a result instead of an exception, and keeps
// not implemented apart from unavailable, because features() leaves out the former and still lists
// the latter.
Availability Evaluator::availability(RegisterIo& io, const Node& node, unsigned depth) const {
  RequestScope scope(*this, node.name);
  auto flag_is_zero = [&](std::string_view element) {
    auto t = element_text(node.elements, element);
    if (!t) return false;
    try {
      return number(io, *t, depth + 1) == 0;
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      return false;  // a flag that cannot be evaluated counts as set
    }
  };
  if (flag_is_zero("pIsImplemented")) return Availability::not_implemented;
  if (flag_is_zero("pIsAvailable")) return Availability::unavailable;
  return Availability::available;
}

Availability Evaluator::chain_availability(RegisterIo& io, std::string_view name) const {
  RequestScope scope(*this, name);
  std::string_view current = name;
  // The first node down the value chain that is not available decides for the feature. The bound
  // on k ends a chain that points back to itself.
  for (unsigned k = 0; k <= kMaxDepth; ++k) {
    const Node* node = try_lookup(current, k);
    if (!node) return Availability::not_implemented;
    Availability a = availability(io, *node, k);
    if (a != Availability::available) return a;
    std::optional<std::string_view> next;
    try {
      next = value_node(io, *node, k);
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      // If the next pointer cannot be determined, perhaps because its selector fails to read, the
      // chain counts as available; features() then meets the same trouble when it reads the value
      // and reports it there.
      return Availability::available;
    }
    if (!next) return Availability::available;
    current = *next;
  }
  return Availability::available;
}

// ---- enumerations -----------------------------------------------------------------

std::vector<std::string_view> Evaluator::enum_entries(Elements elements) {
  // Entry names in document order, which decides ties in the searches below. They are views into
  // the elements and must not outlive the node. An inline EnumEntry without a Name is passed over.
  std::vector<std::string_view> keys;
  for (const auto& e : elements) {
    if (e.name == "EnumEntry") {
      if (auto n = e.attribute("Name")) keys.push_back(*n);
    } else if (e.name == "pEnumEntry") {
      keys.push_back(e.text);
    }
  }
  return keys;
}

// Lists the choices that can be picked now. Unlike read_enumeration(), it passes over entries that
// are not found or not available, so a partly broken enumeration still shows the rest.
std::vector<std::string> Evaluator::entry_symbols(RegisterIo& io, std::string_view name, Elements elements) const {
  RequestScope scope(*this, name);
  std::vector<std::string> symbols;
  for (std::string_view key : enum_entries(elements)) {
    const Node* entry = find(key);
    if (!entry) continue;
    try {
      check_available(io, *entry, 0);
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      continue;
    }
    symbols.push_back(entry_symbol(name, *entry));
  }
  return symbols;
}

Value Evaluator::entry_value(RegisterIo& io, const Node& entry, unsigned depth) const {
  // The pointer wins over the literal, as in property_value(). The caller has already counted the
  // hop to the entry in the depth.
  if (auto t = element_text(entry.elements, "pValue")) return value(io, *t, depth);
  if (auto t = element_text(entry.elements, "Value")) return parse_number(*t);
  fail("enumeration entry has no value");
}

std::optional<std::string_view> Evaluator::find_entry(std::string_view name, Elements elements,
                                                    std::string_view symbol) const {
  for (std::string_view key : enum_entries(elements)) {
    const Node* entry = find(key);
    if (!entry) continue;
    // A choice may be given as the full node name or as its symbol: without a Symbolic element,
    // both PixelFormat_Mono8 and Mono8 find the entry PixelFormat_Mono8. With one, the shortened
    // name is not accepted. The key is returned, not the symbol, so that the caller can look up
    // the node.
    if (symbol == key) return key;
    if (auto s = element_text(entry->elements, "Symbolic")) {
      if (symbol == *s) return key;
    } else if (symbol == entry_symbol(name, *entry)) {
      return key;
    }
  }
  return std::nullopt;
}

}  // namespace rudivedava::genicam
