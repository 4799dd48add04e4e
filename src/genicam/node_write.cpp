// Writes with validation, device error reports, writability tests,
// selectors, value sources and command completion.

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "genicam/formula.hpp"
#include "genicam/memo.hpp"
#include "genicam/evaluator.hpp"

namespace rudivedava::genicam {

namespace {

// Turns text into a value and sends it down the node chain to a literal or a device register,
// checking it on the way. set() and validate_set() share set_text() and differ in the mode they
// give to write(), which calls write_node() for one node; that converts the value, tests its
// limits and calls write() again for the target and its copies until a register or literal ends
// the chain. A dry run takes the same path without storing anything, though it may read the
// device. The remaining functions walk the same pointers to answer questions on writability,
// selectors, value sources and command completion.
[[noreturn]] void fail(std::string message) { throw Error(std::move(message)); }

// Kinds whose values are numbers with Min, Max and Inc. Booleans and enumerations are checked
// against their defined values instead, and strings against the register length.
bool limit_checked(NodeKind k) {
  constexpr auto set = kinds({NodeKind::float_, NodeKind::integer, NodeKind::int_reg, NodeKind::masked_int_reg,
                              NodeKind::float_reg, NodeKind::converter, NodeKind::int_converter});
  return one_of(k, set);
}

// Kinds a writability walk accepts; commands count as writable where they are executed.
enum class Commands { excluded, writable };
// Formula nodes of the swiss knife kinds are in neither set, so a walk that ends in one reports
// the feature as not writable.
bool writable_kind(NodeKind k, Commands commands) {
  constexpr auto set = kinds({NodeKind::float_, NodeKind::string, NodeKind::int_reg, NodeKind::integer,
                              NodeKind::boolean, NodeKind::float_reg, NodeKind::converter, NodeKind::string_reg,
                              NodeKind::enumeration, NodeKind::int_converter, NodeKind::masked_int_reg});
  return one_of(k, set) || (commands == Commands::writable && k == NodeKind::command);
}

bool reads_word(Elements elements, std::string_view element, std::string_view word) {
  auto t = element_text(elements, element);
  return t && *t == word;
}

// Either word is enough. Such a register cannot be read back, which matters for masked writes and
// for polling a command.
bool write_only(Elements elements) {
  return reads_word(elements, "AccessMode", "WO") || reads_word(elements, "ImposedAccessMode", "WO");
}

std::uint64_t low_mask(std::uint64_t width) { return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1; }

// Largest finite and smallest subnormal single-precision magnitudes, written
// as their shortest float32 digits in positional notation.
constexpr const char* kFloat32Max = "340282350000000000000000000000000000000";
constexpr const char* kFloat32MinSubnormal = "0.000000000000000000000000000000000000000000001";

}  // namespace

// ---- set and validate ---------------------------------------------------------

namespace {

// Common path of set() and validate_set(): find the node, parse the text for its kind, then run
// the given write. The request scope covers both the parsing and the write.
template <class Write>
void set_text(Evaluator& map, RegisterIo& io, std::string_view name, std::string_view text, Write&& write) {
  RequestScope scope(map, name);
  const Node* node = map.find(name);
  if (!node) fail(fmt::format("unknown GenICam feature {}", name));
  std::string_view kind = node->kind;
  // A Float stored in an integer register takes exact integer text.
  if (node->type == NodeKind::float_ && map.integer_backed(io, name)) kind = "Integer";
  // Parsing stands outside the try block, so an error in the text itself is reported as it is,
  // while a refusal by a node gets the feature name and the text added.
  Value value = parse_input(name, kind, text);
  try {
    write(value);
  } catch (const Error& e) {
    throw cannot_set_error(name, text, e);
  }
}

}  // namespace

void Evaluator::set(RegisterIo& io, std::string_view name, std::string_view text) {
  set_text(*this, io, name, text, [&](const Value& v) { write(io, name, v, 0, WriteMode::apply); });
}

// Changes neither the device nor the node map, but it does evaluate limits and flags and may read
// registers. A lock is not tested, so a value that passes here can still be refused by set().
void Evaluator::validate_set(RegisterIo& io, std::string_view name, std::string_view text) {
  set_text(*this, io, name, text, [&](const Value& v) { write(io, name, v, 0, WriteMode::dry_run); });
}

// ---- write ------------------------------------------------------------------------

Value Evaluator::convert_for_write(RegisterIo& io, const Node& node, std::string_view name, const Value& v,
                                 unsigned depth) {
  // Maps a value from this node's side to that of the node below it; limits are tested elsewhere,
  // on the value before this step.
  const NodeKind k = node.type;
  if (k == NodeKind::float_ || k == NodeKind::integer || is_register_kind(k) || k == NodeKind::string) return v;
  if (k == NodeKind::boolean) {
    bool b = as_bool(v);
    Value on = property_value(io, node, "OnValue", depth).value_or(Value(std::uint64_t{1}));
    Value off = property_value(io, node, "OffValue", depth).value_or(Value(std::uint64_t{0}));
    // If both states had one raw number, the value written could not be read back as the state
    // that was asked for.
    if (numbers_equal(on, off)) fail(fmt::format("{} has identical OnValue and OffValue", name));
    return b ? on : off;
  }
  if (k == NodeKind::enumeration) {
    const Node* entry = nullptr;
    std::string label;
    // Text names a choice and a number is matched against the entry values. The number form arises
    // when another node writes through this enumeration, having already turned its own choice into
    // a raw value.
    if (v.is_string()) {
      const std::string& symbol = v.text();
      auto key = find_entry(name, node.elements, symbol);
      if (!key) throw unknown_choice_error(*this, name, node, io, symbol);
      entry = &lookup(*key, depth + 1);
      label = symbol;
    } else {
      for (std::string_view key : enum_entries(node.elements)) {
        const Node& e = lookup(key, depth + 1);
        // The first entry with the number is taken, and its availability is tested afterwards. A
        // later entry with the same number is not tried, unlike in read_enumeration().
        if (numbers_equal(entry_value(io, e, depth + 1), v)) {
          entry = &e;
          break;
        }
      }
      if (!entry) fail(fmt::format("{} has no entry with value {}", name, json_text(v)));
      label = json_text(v);
    }
    try {
      check_available(io, *entry, depth + 1);
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      throw e.context(fmt::format("{} choice {} is currently unavailable", name, label));
    }
    // The entry's number is what travels further down, so the register or the next node does not
    // see the symbol.
    return entry_value(io, *entry, depth + 1);
  }
  if (k == NodeKind::converter) {
    double x = as_f64(v);
    double r = node_formula<double>(*this, io, node, "FormulaTo", std::pair{std::string_view("FROM"), x}, depth);
    return std::isfinite(r) ? Value(r) : Value(nullptr);
  }
  if (k == NodeKind::int_converter) {
    i128 i = as_integer(v);
    // The formula takes signed 64-bit operands. Without this test an unsigned 2^64 - 1 would be
    // cast to -1 and written as such.
    if (i < std::numeric_limits<std::int64_t>::min() || i > std::numeric_limits<std::int64_t>::max()) {
      fail("integer converter input exceeds the signed 64-bit range");
    }
    return integer_value(node_formula<std::int64_t>(
        *this, io, node, "FormulaTo", std::pair{std::string_view("FROM"), static_cast<std::int64_t>(i)}, depth));
  }
  fail(fmt::format("unsupported writable node type {}", node.kind));
}

void Evaluator::write(RegisterIo& io, std::string_view name, const Value& v, unsigned depth, WriteMode mode) {
  RequestScope scope(*this, name);
  // A real write is not answered from the memo: writing the same value twice must reach the device
  // twice.
  if (mode == WriteMode::apply) return write_node(io, name, v, depth, WriteMode::apply);
  // A dry run changes nothing, so within one request a node validated once
  // with a value need not be validated again with it.
  const Node& node = lookup(name, depth);
  auto& slot = memo_->dry_writes[index_of(node)];
  // The slot holds the outcome for one value, so it serves only if both the form and the content
  // of the new value agree with the stored one.
  if (memo_->usable(slot, depth) && slot.value.same_form(v) && slot.value == v) {
    if (slot.error) std::rethrow_exception(slot.error);
    return;
  }
  try {
    write_node(io, name, v, depth, WriteMode::dry_run);
    memo_->remember(slot, depth, nullptr);
    slot.value = v;
  } catch (...) {
    memo_->remember(slot, depth, std::current_exception());
    // The value is stored with a failure too; otherwise the remembered error would be matched
    // against the value of an earlier dry run.
    slot.value = v;
    throw;
  }
}

void Evaluator::write_node(RegisterIo& io, std::string_view name, const Value& v, unsigned depth, WriteMode mode) {
  const bool apply = mode == WriteMode::apply;
  // Every node on the way down passes this check, since write() calls itself for the target. A
  // feature is thus refused if a node below it is read-only, even when its own access mode allows
  // writing.
  check_access(io, name, apply ? Access::write : Access::dry_run_write, depth);
  const Node& node = lookup(name, depth);
  const WriteScope writing(*this, &node, mode);
  Value w = convert_for_write(io, node, name, v, depth);

  // Limits apply to v, the value before conversion, because they are given in the units of this
  // node. If FormulaTo multiplies by 10 and Max is 100, then 50 is accepted and 500 goes down, to
  // be tested against the target's own limits.
  if (limit_checked(node.type)) {
    auto min = write_limit(node, "Min", io, depth);
    auto max = write_limit(node, "Max", io, depth);
    auto inc = write_limit(node, "Inc", io, depth);
    // An increment needs a starting point: with a derived minimum of 2 and Inc 4 the grid is 2, 6,
    // 10, whereas counting from 0 would refuse all of these.
    if (inc && !min && (node.type == NodeKind::float_ || node.type == NodeKind::integer)) {
      // The increment grid starts at the derived minimum when the node has none.
      if (auto derived = exact_limit(node_bounds(node, io, depth).min, node)) min = value_from_f64(node, *derived);
    }
    check_range(name, node.kind, v, min, max, inc);
  }

  if (auto target = value_node(io, node, depth)) {
    // A converter computes in double, but an integer node below needs an integer. The fraction is
    // cut toward zero, so 7.9 becomes 7 and -7.9 becomes -7. The 2^53 test comes before the cast
    // and also keeps it within the 64-bit range.
    if (node.type == NodeKind::converter && integer_target(*target, depth + 1)) {
      double x = as_f64(w);
      if (std::fabs(x) > 9007199254740992.0) fail("converter output exceeds exact integer conversion range");
      w = integer_value(static_cast<std::int64_t>(std::trunc(x)));
    }
    std::vector<std::string_view> copies;
    for (const auto& e : node.elements) {
      if (e.name == "pValueCopy") copies.push_back(e.text);
    }
    // Every copy must accept the value before anything is written.
    if (apply) {
      for (auto copy : copies) write(io, copy, w, depth + 1, WriteMode::dry_run);
    }
    // The target goes first: if it refuses the value or its write fails, no copy has been touched.
    // In a dry run this line and the next do the whole validation, which is why the loop above is
    // skipped.
    write(io, *target, w, depth + 1, mode);
    for (auto copy : copies) write(io, copy, w, depth + 1, mode);
  } else if (has_literal_value(node)) {
    auto slot = literal_slot(io, node, depth);
    if (!slot) fail(fmt::format("{} has no writable value", name));
    // An Integer node stores an integer even if the value arrived in another numeric form.
    if (node.type == NodeKind::integer) w = integer_value(as_i64(w));
    if (apply) {
      // A literal lives in the node map, so no register is written. The call to device_changed()
      // goes with it, as in execute().
      node.store_written(*slot, w);
      device_changed();
    }
  } else {
    write_register(io, node, name, w, depth, mode);
  }

  // Looks at pError once the value is out, so an exception from here does not mean that the old
  // value is still in place.
  if (apply) check_device_error(io, lookup(name, depth).elements, depth);
}

void Evaluator::write_register(RegisterIo& io, const Node& node, std::string_view name, const Value& w, unsigned depth,
                               WriteMode mode) {
  // The bytes are built and validated in full before the mode is looked at, so a dry run finds the
  // same encoding errors as a real write.
  RegisterRange r = register_range(io, node, depth);
  const bool be = is_big_endian(node.elements);
  std::vector<std::uint8_t> bytes;
  const NodeKind k = node.type;
  if (k == NodeKind::int_reg || k == NodeKind::masked_int_reg) {
    if (r.length != 1 && r.length != 2 && r.length != 4 && r.length != 8) fail("unsupported integer register size");
    std::uint64_t shift = 0, bits = 8 * r.length;
    if (k == NodeKind::masked_int_reg) {
      MaskedBits m = masked_bits(node.elements, r.length);
      shift = m.shift % 64;
      bits = m.width;
    }
    std::uint64_t raw;
    auto sign = element_text(node.elements, "Sign");
    // For 12 bits the range is -2048 to 2047, and -2 is stored as 0xFFE. The mask removes the
    // extended sign bits, which would otherwise spill into neighbouring fields of a masked
    // register.
    if (sign && *sign == "Signed") {
      std::int64_t s = as_i64(w);
      if (bits < 64) {
        std::int64_t lo = -(std::int64_t{1} << (bits - 1)), hi = (std::int64_t{1} << (bits - 1)) - 1;
        if (s < lo || s > hi) {
          fail(fmt::format("{} requires a signed {}-bit integer from {} to {}", name, bits, lo, hi));
        }
      }
      raw = static_cast<std::uint64_t>(s) & low_mask(bits);
    } else {
      std::uint64_t u = as_u64(w);
      // Refused instead of masked: 16 in a 4-bit field would otherwise be written as 0 without a
      // word.
      if (bits < 64 && u > low_mask(bits)) {
        fail(fmt::format("{} requires an unsigned {}-bit integer from 0 to {}", name, bits, low_mask(bits)));
      }
      raw = u;
    }
    std::uint64_t out = raw;
    if (k == NodeKind::masked_int_reg) {
      std::uint64_t old = 0;
      // A write-only register cannot be read first, so the bits outside the field go out as zero.
      // For the others the read needs read access as well, and it takes place in a dry run too.
      if (!write_only(node.elements)) {
        check_access(io, name, Access::read, depth);
        // Read afresh: the other bits are the device's own.
        auto current = io.read_memory(r.address, r.length);
        if (current.size() != r.length) fail("short masked register read");
        old = bytes_to_u64(current, be);
      }
      // Clears the field and puts the new bits in: with shift 4, width 4, old 0xAB and a new value
      // of 5, the result is 0x0B | 0x50 = 0x5B.
      out = (old & ~(low_mask(bits) << shift)) | (raw << shift);
    }
    bytes = u64_to_bytes(out, r.length, be);
  } else if (k == NodeKind::float_reg) {
    double x = as_f64(w);
    if (r.length == 4) {
      // Rounding to the nearest float32 is accepted. Overflow to infinity is not, nor is a nonzero
      // value that vanishes, such as 1e-50, since the device would get something quite different
      // from what was asked.
      float f = static_cast<float>(x);
      if (std::isinf(f)) fail(fmt::format("{} exceeds the float32 range (maximum magnitude {})", name, kFloat32Max));
      if (x != 0 && f == 0) {
        fail(fmt::format(
            "{} is too small for a nonzero float32 value; use 0 or a representable value (smallest magnitude {})",
            name, kFloat32MinSubnormal));
      }
      bytes = u64_to_bytes(std::bit_cast<std::uint32_t>(f), 4, be);
    } else if (r.length == 8) {
      bytes = u64_to_bytes(std::bit_cast<std::uint64_t>(x), 8, be);
    } else {
      fail("unsupported float register size");
    }
  } else if (k == NodeKind::string_reg) {
    if (!w.is_string()) fail("expected string");
    const std::string& s = w.text();
    // Reading stops at the first zero byte, so text after an embedded one would be lost when read
    // back.
    if (s.find('\0') != std::string::npos) fail(fmt::format("{} cannot contain a NUL character", name));
    if (s.size() > r.length) {
      fail(fmt::format("{} allows at most {} UTF-8 bytes; entered {} bytes", name, r.length, s.size()));
    }
    bytes.assign(s.begin(), s.end());
    // The rest of the register is zeroed, so no tail of a longer earlier string stays behind: abc
    // in 8 bytes is written as 3 letters and 5 zeros. Text that fills the register has no
    // terminator, which read_string_register() accepts.
    bytes.resize(r.length, 0);
  } else {
    fail(fmt::format("{} has no supported writable register", name));
  }
  if (mode == WriteMode::apply) {
    // Forgotten first: a write that fails may still have reached the device.
    forget_written(&node, &r);
    try {
      io.write_memory(r.address, bytes);
    } catch (...) {
      // Part of it may have reached the device: what it was seen holding
      // says nothing of what it holds now.
      reads_->forget_held(0, ~std::uint64_t{0});
      throw;
    }
    if (memo_->active) memo_->next_generation();
    // Reached only after write_memory() has returned, since the handler above rethrows. The bytes
    // recorded are therefore ones the port has accepted.
    wrote_register(io, node, r, bytes);
  }
}

std::optional<Value> Evaluator::write_limit(const Node& node, std::string_view word, RegisterIo& io,
                                          unsigned depth) const {
  for (const auto& e : node.elements) {
    // A pointer such as pMax wins over the literal Max. If neither is present the result is empty,
    // which leaves that side unchecked by this node.
    if (e.name.size() == word.size() + 1 && e.name[0] == 'p' && e.name.substr(1) == word) {
      return ref_value(io, e.text, depth + 1);
    }
  }
  auto text = element_text(node.elements, word);
  if (!text) return std::nullopt;
  // Integer kinds parse their limit as an integer, so that a bound beyond 2^53 is compared
  // exactly.
  return is_integer_type(node.type) ? parse_integer(*text) : parse_number(*text);
}

Error unknown_choice_error(const Evaluator& map, std::string_view name, const Node& node, RegisterIo& io,
                           std::string_view text) {
  // Names just the choices that are available now, so the message does not suggest one that would
  // be refused next. The error is returned, and the caller throws it.
  auto symbols = map.entry_symbols(io, name, node.elements);
  return Error(fmt::format("unknown {} choice {}; choose one of: {}", name, quoted(text), fmt::join(symbols, ", ")));
}

void Evaluator::check_device_error(RegisterIo& io, Elements elements, unsigned depth) const {
  auto indicator = element_text(elements, "pError");
  if (!indicator) return;
  RequestScope scope(*this, *indicator);
  // ref_value() gives the number even if the indicator is an enumeration, so it can be compared
  // with zero, which means no error.
  Value e = ref_value(io, *indicator, depth + 1);
  if (numbers_equal(e, Value(std::uint64_t{0}))) return;
  const Node& report = lookup(*indicator, depth + 1);
  // Looks for the entry that stands for this code to report it in words. An indicator that is not
  // an enumeration normally has no entries and falls through to the plain number at the end.
  for (std::string_view key : enum_entries(report.elements)) {
    const Node& entry = lookup(key, depth + 2);
    if (!numbers_equal(entry_value(io, entry, depth + 2), e)) continue;
    std::string_view label = element_text(entry.elements, "DisplayName")
                                 .or_else([&] { return element_text(entry.elements, "Symbolic"); })
                                 .value_or(key);
    auto detail = element_text(entry.elements, "ToolTip").or_else([&] {
      return element_text(entry.elements, "Description");
    });
    if (detail && !detail->empty()) fail(fmt::format("camera reported {}: {}", label, *detail));
    fail(fmt::format("camera reported {}", label));
  }
  fail(fmt::format("camera reported error {} in {}", json_text(e), *indicator));
}

// ---- writability ---------------------------------------------------------------------

void Evaluator::check_writable(RegisterIo& io, std::string_view name) const {
  RequestScope scope(*this, name);
  std::string_view current = name;
  for (unsigned k = 0;; ++k) {
    // Each node down the chain must accept a write now, including its lock, and not just the
    // feature itself. No value is involved, so limits and choices are not tested; validate_set()
    // does that.
    check_access(io, current, Access::write, k);
    const Node& node = lookup(current, k);
    if (!writable_kind(node.type, Commands::writable))
      fail(fmt::format("unsupported writable node type {}", node.kind));
    if (auto t = value_node(io, node, k)) {
      current = *t;
      continue;
    }
    // The chain has to end where something can be stored: in a literal or in a register.
    if (has_literal_value(node) || is_register_kind(node.type)) return;
    fail(fmt::format("{} has no writable register", current));
  }
}

bool Evaluator::statically_writable(RegisterIo& io, std::string_view name) const {
  RequestScope scope(*this, name);
  std::string_view current = name;
  for (unsigned k = 0;; ++k) {
    const Node* node = try_lookup(current, k);
    if (!node) return false;
    // Looks at access modes and node kinds alone. Availability flags and locks are left out
    // because they change while the device runs, but an indexed node still reads its selector to
    // find the next node. Failures give false, where check_writable() would throw.
    if (reads_word(node->elements, "AccessMode", "RO") || reads_word(node->elements, "ImposedAccessMode", "RO")) {
      return false;
    }
    if (!writable_kind(node->type, Commands::excluded)) return false;
    std::optional<std::string_view> t;
    try {
      t = value_node(io, *node, k);
    } catch (const Error& e) {
      pass_evaluation_limit(e);
      return false;
    }
    if (!t) return has_literal_value(*node) || is_register_kind(node->type);
    current = *t;
  }
}

bool Evaluator::integer_backed(RegisterIo& io, std::string_view name) const {
  RequestScope scope(*this, name);
  std::string_view current = name;
  for (unsigned k = 0;; ++k) {
    const Node& node = lookup(current, k);
    if (is_integer_type(node.type)) return true;
    // Only plain Float nodes are passed through, as they hand the number on unchanged. A Float
    // over an integer register gives true; with a converter between them the result is false,
    // since the formula may take fractions.
    if (node.type != NodeKind::float_) return false;
    auto t = value_node(io, node, k);
    if (!t) return false;
    current = *t;
  }
}

bool Evaluator::integer_target(std::string_view name, unsigned depth) const {
  const Node& node = lookup(name, depth);
  if (is_integer_type(node.type)) return true;
  // Unlike integer_backed(), this steps through converters as well and follows pValue alone, so it
  // needs no device access and does not see indexed branches.
  if (node.type != NodeKind::float_ && node.type != NodeKind::converter) return false;
  auto t = element_text(node.elements, "pValue");
  return t && integer_target(*t, depth + 1);
}

// ---- structure walks --------------------------------------------------------------------

std::vector<std::string> Evaluator::selectors(std::string_view name) const {
  std::set<std::string_view> found, visited;
  std::vector<std::string_view> stack{name};
  while (!stack.empty()) {
    std::string_view current = stack.back();
    stack.pop_back();
    // The visited set ends cycles and also serves the second pass below, which asks which of these
    // nodes a selector names.
    if (!visited.insert(current).second) continue;
    const Node* node = find(current);
    if (!node) continue;
    for (const auto& e : node->elements) {
      // Element names that begin with p are taken as pointers, and IntSwissKnife also holds a node
      // name. The find() that follows drops texts that name no node.
      if (!e.name.starts_with('p') && e.name != "IntSwissKnife") continue;
      if (!find(e.text)) continue;
      stack.push_back(e.text);
      if (e.name == "pIndex" || e.text.ends_with("Selector")) found.insert(e.text);
    }
  }
  // Selectors may be declared from their own side: a node whose pSelected names one of the visited
  // nodes selects this feature, though no pointer leads from the feature to it.
  for (const auto& node : nodes_) {
    for (const auto& e : node.elements) {
      if (e.name == "pSelected" && visited.contains(e.text)) {
        found.insert(node.name);
        break;
      }
    }
  }
  found.erase(name);
  return std::vector<std::string>(found.begin(), found.end());
}

std::set<std::string> Evaluator::value_sources(std::string_view name) const {
  std::set<std::string> visited;
  std::vector<std::string_view> stack{name};
  while (!stack.empty()) {
    std::string_view current = stack.back();
    stack.pop_back();
    // Bounds the result for huge descriptions: once more than 4096 names are gathered, the rest of
    // the stack is drained without following it, so the set may then be incomplete.
    if (visited.size() > 4096) continue;
    if (!visited.emplace(current).second) continue;
    const Node* node = find(current);
    if (!node) continue;
    for (const auto& e : node->elements) {
      // Takes all indexed branches and not just the one selected now, so the result does not
      // depend on the device state. The name asked for is part of it, as are targets that do not
      // exist.
      if (e.name == "pValue" || e.name == "pValueIndexed" || e.name == "pValueDefault") stack.push_back(e.text);
    }
  }
  return visited;
}

bool Evaluator::wait_done(RegisterIo& io, std::string_view name, std::chrono::nanoseconds timeout) const {
  const Node* node = find(name);
  if (!node) fail(fmt::format("unknown GenICam feature {}", name));
  if (node->type != NodeKind::command) fail(fmt::format("{} is not a command", name));
  auto target = element_text(node->elements, "pValue");
  // Without a readable target there is nothing to poll, so the command counts as done at once.
  if (node->elements.empty() || !target || write_only(node->elements)) return true;
  Value command = command_value(io, *node);
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  // Adding a very large timeout to the present time would overflow the clock, so the deadline is
  // capped at its maximum.
  const auto deadline = timeout >= Clock::time_point::max() - now ? Clock::time_point::max() : now + timeout;
  // Each poll is a request of its own and bypasses an operation's cached
  // reads: the device is read afresh.
  struct Suspend {
    // A counter and not a flag, so that nested suspensions do not end each other early. The
    // destructor restores it on each way out of the function.
    ReadCache& cache;
    explicit Suspend(ReadCache& c) : cache(c) { ++cache.suspended; }
    ~Suspend() { --cache.suspended; }
  } suspend(*reads_);
  for (;;) {
    try {
      // The command is done when its target no longer holds the value that started it. A read that
      // fails ends the waiting in the same way.
      if (!numbers_equal(ref_value(io, *target, 1), command)) return true;
    } catch (const Error&) {
      return true;
    }
    // Tested after the poll, so even a timeout of zero reads the device once. The wait may overrun
    // the deadline by one pause and one read.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace rudivedava::genicam
