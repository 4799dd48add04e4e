#pragma once
// Module-internal: the evaluation behind NodeMap. Only the genicam module's
// own sources and tests include this header.
//
// A parsed GenICam register description and its evaluation: typed reads
// through the camera's register access, writes with validation, bounds,
// choices, commands and the feature listing.
//
// Every evaluation carries a dependency depth (0 for the caller's request,
// one more for each link followed); lookups above depth 64 fail, which ends
// every reference cycle. Within one top-level request each node is evaluated
// at most once (a memo kept only for that request and dropped after every
// device write), and a request that would visit more than kVisitLimit nodes
// fails with an error naming the feature. Nothing read from the device is
// kept between requests, except the register reads of an operation that
// asked for them (NodeMap::cache_reads), until a write may change them.
//
// An evaluator is used by one thread at a time. Failures throw Error.

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "genicam/feature_info.hpp"
#include "genicam/node_map.hpp"
#include "genicam/value.hpp"
#include "types/types.hpp"

namespace rudivedava::genicam {

// Largest description text parsed.
inline constexpr std::size_t kMaxXmlBytes = 33554432;  // 32 MiB
// Deepest dependency depth a lookup accepts.
inline constexpr unsigned kMaxDepth = 64;
// Node visits one top-level read, write or listing entry may make. Decided
// together with the per-request memo: formulas that share inputs make plain
// recursive evaluation exponential in the depth, so a description (hostile
// or merely large) could stall one read for ever; the memo keeps a request
// linear in the nodes it reaches and the budget bounds what is left.
inline constexpr std::size_t kVisitLimit = 50000;
// Child elements a node map may hold in all (and at most 16 per tag of the
// text); struct entries copy their register's elements, so a hostile
// description could otherwise multiply them without bound.
inline constexpr std::size_t kMaxElements = 8388608;

struct Attribute {
  std::string_view name;  // local name
  std::string_view value;
};

// One child element of a node, texts owned by the node map.
struct Element {
  std::string_view name;  // local name
  std::string_view text;  // trimmed first text run; embedded formulas: their node name
  std::span<const Attribute> attributes;  // ascending by name

  std::optional<std::string_view> attribute(std::string_view attr) const;
};

using Elements = std::span<const Element>;

// IntReg, MaskedIntReg, FloatReg, StringReg: the kinds read from an address.
constexpr bool is_register_kind(NodeKind k) {
  return one_of(k, kinds({NodeKind::int_reg, NodeKind::masked_int_reg, NodeKind::float_reg, NodeKind::string_reg}));
}

// Integer, IntReg, MaskedIntReg, IntConverter.
constexpr bool is_integer_type(NodeKind k) {
  return one_of(k, kinds({NodeKind::integer, NodeKind::int_reg, NodeKind::masked_int_reg, NodeKind::int_converter}));
}

class Node {
 public:
  std::string_view name;
  std::string_view kind;  // the kind word, as listings report it
  NodeKind type = NodeKind::other;
  Elements elements;

  // The first element with that name.
  const Element* element(std::string_view element_name) const;

  // Values written to the node's literal elements, by element position.
  std::optional<Value> written(std::uint64_t position) const;
  void store_written(std::uint64_t position, Value value) const;

 private:
  mutable std::unique_ptr<std::map<std::uint64_t, Value>> written_;
};


struct RegisterRange {
  std::uint64_t address = 0;
  std::uint64_t length = 0;
};

struct MaskedBits {
  std::uint64_t shift = 0;
  std::uint64_t width = 0;
};

// Raised when one request exceeds kVisitLimit; never discarded by the
// evaluations that otherwise drop errors, wrapped or not.
inline constexpr ErrorCode evaluation_limit_code{"genicam.evaluation_limit"};
// In a handler that drops errors: rethrows the one being handled when it is
// the evaluation limit.
inline void pass_evaluation_limit(const Error& e) {
  if (e.has(evaluation_limit_code)) throw;
}

// Raised for a register on a chunk or event port: its value comes with a
// frame's chunk data or with an event, never from a live register read. The
// listing shows such features as unavailable; a read reports this error.
inline constexpr ErrorCode port_not_live_code{"genicam.port_not_live"};

// The error text of a feature whose availability flag reads 0.
inline constexpr std::string_view kUnavailableText = "feature is unavailable";

namespace detail {

// Open-addressing index from node name to position; names are not stored,
// the caller's key function gives the name of a position.
class NameIndex {
 public:
  static std::uint32_t hash_of(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  }
  // Room for n keys without growing.
  void reserve(std::size_t n);
  // The position stored under `key`, or `value` after inserting it.
  template <class KeyOf>
  std::uint32_t insert(std::string_view key, std::uint32_t value, KeyOf&& key_of) {
    return insert(key, hash_of(key), value, key_of);
  }
  // The same for a key whose hash_of is `h`.
  template <class KeyOf>
  std::uint32_t insert(std::string_view key, std::uint32_t h, std::uint32_t value, KeyOf&& key_of);
  template <class KeyOf>
  std::optional<std::uint32_t> find(std::string_view key, KeyOf&& key_of) const;
  // Starts fetching the slot a key of hash `h` is looked for first, so
  // that inserting many keys one after another need not wait for memory.
  void prefetch(std::uint32_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[h & (slots_.size() - 1)], 1);
  }

 private:
  // 32 bits of the hash and the position plus one; 0 marks a free slot.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t value = 0;
  };
  void grow();
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

template <class KeyOf>
std::uint32_t NameIndex::insert(std::string_view key, std::uint32_t h, std::uint32_t value, KeyOf&& key_of) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.value == 0) {
      s = Slot{h, value + 1};
      ++size_;
      return value;
    }
    if (s.hash == h && key_of(s.value - 1) == key) return s.value - 1;
  }
}

template <class KeyOf>
std::optional<std::uint32_t> NameIndex::find(std::string_view key, KeyOf&& key_of) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t h = hash_of(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.value == 0) return std::nullopt;
    if (s.hash == h && key_of(s.value - 1) == key) return s.value - 1;
  }
}

}  // namespace detail

// The register reads of one camera operation (NodeMap::cache_reads): the
// bytes each (address, length) read returned, for the one register access
// being cached, until a write may have changed them.
struct ReadCache {
  // Bytes kept at most; reads past it go to the device.
  static constexpr std::size_t kMaxBytes = 16777216;  // 16 MiB
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // address, length
  const RegisterIo* io = nullptr;  // none while no operation caches
  unsigned suspended = 0;          // command polls read the device
  std::size_t bytes = 0;
  std::uint64_t longest = 0;  // of the entries kept since the last clear
  std::map<Key, std::vector<std::uint8_t>> entries;
  // The keys each register node (by position) was answered with; a key may
  // be gone since.
  std::unordered_map<std::uint32_t, std::vector<Key>> read_by;
  // What the device was read holding at each key since a write that may
  // have changed it. Written again, such bytes are what it holds: it took
  // them before and showed them back. So a selector switched to a bank and
  // back, value after value, is read once in each of its choices, declared
  // WriteThrough or not.
  std::map<Key, std::vector<std::vector<std::uint8_t>>> held;

  void clear() {
    entries.clear();
    read_by.clear();
    held.clear();
    bytes = 0;
    longest = 0;
  }
  void keep(const Key& key, std::vector<std::uint8_t> value, std::uint32_t reader) {
    bytes += value.size();
    longest = std::max(longest, key.second);
    entries.insert_or_assign(key, std::move(value));
    answered(key, reader);
  }
  void answered(const Key& key, std::uint32_t reader) {
    auto& keys = read_by[reader];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  void saw(const Key& key, const std::vector<std::uint8_t>& value) {
    auto& values = held[key];
    if (std::find(values.begin(), values.end(), value) != values.end()) return;
    bytes += value.size();
    values.push_back(value);
  }
  bool was_held(const Key& key, const std::vector<std::uint8_t>& value) const {
    auto it = held.find(key);
    return it != held.end() && std::find(it->second.begin(), it->second.end(), value) != it->second.end();
  }
  // What was seen held at every key overlapping [begin, end) but `kept`.
  void forget_held(std::uint64_t begin, std::uint64_t end, const std::optional<Key>& kept = std::nullopt) {
    for (auto it = held.begin(); it != held.end();) {
      const bool overlaps = it->first.first < end && it->first.first + it->first.second > begin;
      if (!overlaps || (kept && it->first == *kept)) {
        ++it;
        continue;
      }
      for (const auto& v : it->second) bytes -= v.size();
      it = held.erase(it);
    }
  }
  // Every entry overlapping [begin, end).
  void forget(std::uint64_t begin, std::uint64_t end) {
    auto it = entries.lower_bound(Key{begin - std::min(begin, longest == 0 ? 0 : longest - 1), 0});
    while (it != entries.end() && it->first.first < end) {
      if (it->first.first + it->first.second > begin) {
        bytes -= it->second.size();
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
};

// What a write to one selector can change among an operation's cached
// reads: the registers it depends on, those declaring in a pInvalidator a
// node its write changes (or one computed from such a node), and the
// registers of the features it selects, except those addressed through a
// pIndex that follows it (each bank at an address of its own, whose
// content the selector does not change).
struct SelectorReach {
  std::vector<bool> forget;  // register nodes, by position
  std::vector<std::uint32_t> registers;  // the same, listed
  // Their addresses, where the description fixes them: another node read
  // at the same address is forgotten with them.
  std::vector<RegisterRange> fixed;
};

// A register's Cachable element; without one, a write is read back from
// the device (the device may round or refuse part of what it is given).
enum class Cachable : std::uint8_t { write_around, write_through, no_cache };

// A write either changes the device or only proves that it would be accepted.
enum class WriteMode : std::uint8_t { dry_run, apply };

// What an access check allows; a dry-run write does not test pIsLocked.
enum class Access : std::uint8_t { read, write, dry_run_write };
Cachable cachable(const Node& node);

class Evaluator {
 public:
  // Reads a description; NodeMap::parse is its one caller outside tests.
  // The one-pass reader reads it, or leaves it to the exact reading.
  static Evaluator parse(std::string_view xml);
  // The two readings alone, for tests that set them side by side: the
  // one-pass reader's map, or nothing where it leaves the text to the exact
  // reading; and the exact reading, with every refusal and its message.
  static std::optional<Evaluator> parse_one_pass(std::string_view xml);
  static Evaluator parse_exact(std::string_view xml);

  Evaluator(Evaluator&&) noexcept;
  Evaluator& operator=(Evaluator&&) noexcept;
  ~Evaluator();

  // Nodes in the order they were read; a node's position never changes.
  std::span<const Node> nodes() const { return nodes_; }
  // Positions of every node in byte-wise name order. Sorted at first need:
  // only listings ask for it, so a map that is only read and written never
  // sorts its names.
  std::span<const std::uint32_t> by_name() const;
  // The nodes the Root category reaches through pFeature links, Root among
  // them; every node when the description has no Root category. Walked at
  // first need, like by_name: the description never changes.
  struct CategoryReach {
    bool every = true;
    std::vector<std::uint8_t> reached;  // by position, unless every
    bool reaches(std::size_t position) const { return every || reached[position] != 0; }
  };
  const CategoryReach& category_reach() const;
  std::size_t size() const { return nodes_.size(); }
  const Node* find(std::string_view name) const;
  // Fails above depth 64 and for unknown names.
  const Node& lookup(std::string_view name, unsigned depth) const;

  // ---- reads and access ----
  Value value(RegisterIo& io, std::string_view name, unsigned depth = 0) const;
  Value underlying_value(RegisterIo& io, const Node& node, unsigned depth) const;
  Value ref_value(RegisterIo& io, std::string_view name, unsigned depth) const;
  std::optional<std::string_view> value_node(RegisterIo& io, const Node& node, unsigned depth) const;
  // Position of the chosen branch element, or nothing when not indexed.
  std::optional<std::size_t> indexed_branch(RegisterIo& io, const Node& node, unsigned depth) const;
  // Position of the literal element the node's value is, if it is one.
  std::optional<std::size_t> literal_slot(RegisterIo& io, const Node& node, unsigned depth) const;
  std::optional<Value> property_value(RegisterIo& io, const Node& node, std::string_view key,
                                      unsigned depth) const;
  std::optional<double> property_number(RegisterIo& io, const Node& node, std::string_view key,
                                        unsigned depth) const;
  Value command_value(RegisterIo& io, const Node& node) const;
  double number(RegisterIo& io, std::string_view name, unsigned depth) const;
  RegisterRange register_range(RegisterIo& io, const Node& node, unsigned depth) const;
  void check_access(RegisterIo& io, std::string_view name, Access access, unsigned depth) const;
  void check_available(RegisterIo& io, const Node& node, unsigned depth) const;
  Availability availability(RegisterIo& io, const Node& node, unsigned depth) const;
  Availability chain_availability(RegisterIo& io, std::string_view name) const;
  static std::vector<std::string_view> enum_entries(Elements elements);
  std::vector<std::string> entry_symbols(RegisterIo& io, std::string_view name, Elements elements) const;
  Value entry_value(RegisterIo& io, const Node& entry, unsigned depth) const;
  std::optional<std::string_view> find_entry(std::string_view name, Elements elements,
                                             std::string_view symbol) const;
  // Never fails (apart from the visit limit): failed limits are absent.
  Bounds node_bounds(const Node& node, RegisterIo& io, unsigned depth) const;

  // ---- writes ----
  void set(RegisterIo& io, std::string_view name, std::string_view text);
  // The same path as set, writing nothing and testing no lock.
  void validate_set(RegisterIo& io, std::string_view name, std::string_view text);
  void write(RegisterIo& io, std::string_view name, const Value& v, unsigned depth, WriteMode mode);
  void check_device_error(RegisterIo& io, Elements elements, unsigned depth) const;
  std::optional<Value> write_limit(const Node& node, std::string_view word, RegisterIo& io,
                                   unsigned depth) const;
  void check_writable(RegisterIo& io, std::string_view name) const;
  bool statically_writable(RegisterIo& io, std::string_view name) const;
  bool integer_backed(RegisterIo& io, std::string_view name) const;
  bool integer_target(std::string_view name, unsigned depth) const;
  std::vector<std::string> selectors(std::string_view name) const;
  std::set<std::string> value_sources(std::string_view name) const;
  // True when the command completed, false when the timeout passed first.
  bool wait_done(RegisterIo& io, std::string_view name, std::chrono::nanoseconds timeout) const;

  // ---- queries ----
  std::vector<FeatureInfo> features(RegisterIo& io) const;
  Bounds bounds(RegisterIo& io, std::string_view name) const;
  std::vector<std::string> choices(RegisterIo& io, std::string_view name) const;
  void execute(RegisterIo& io, std::string_view name);
  std::optional<std::string> unit_of(std::string_view name) const;

 private:
  friend class RequestScope;
  friend class EvaluatorBuilder;
  friend class MapReader;
  friend class NodeTable;
  friend class WriteScope;
  Evaluator();

  struct Memo;
  struct Request;

  std::size_t index_of(const Node& node) const { return static_cast<std::size_t>(&node - nodes_.data()); }
  Value evaluate_value(RegisterIo& io, const Node& node, unsigned depth) const;
  Value read_value_node(RegisterIo& io, const Node& node, unsigned depth) const;
  Value read_integer_register(RegisterIo& io, const Node& node, unsigned depth) const;
  Value read_float_register(RegisterIo& io, const Node& node, unsigned depth) const;
  Value read_string_register(RegisterIo& io, const Node& node, unsigned depth) const;
  Value read_enumeration(RegisterIo& io, const Node& node, unsigned depth) const;
  Value read_boolean(RegisterIo& io, const Node& node, unsigned depth) const;
  void check_available_uncached(RegisterIo& io, const Node& node, unsigned depth) const;
  Bounds compute_bounds(const Node& node, RegisterIo& io, unsigned depth) const;
  Value convert_for_write(RegisterIo& io, const Node& node, std::string_view name, const Value& v,
                          unsigned depth);
  void write_register(RegisterIo& io, const Node& node, std::string_view name, const Value& w, unsigned depth,
                      WriteMode mode);
  void write_node(RegisterIo& io, std::string_view name, const Value& v, unsigned depth, WriteMode mode);
  // Drops what the current request remembered and the cached reads the
  // write in progress may have changed: the device changed.
  void device_changed() const;
  // A register read, answered from the operation's cache when it has one
  // and the register is not declared NoCache.
  std::vector<std::uint8_t> read_register(RegisterIo& io, const Node& node, const RegisterRange& r) const;
  // Before a device write of `reg` at `range` (none for a literal's store):
  // within a write of one selector, the cached reads in its reach and at
  // the range; in every other write, every cached read.
  void forget_written(const Node* reg, const RegisterRange* range) const;
  // After a successful write: a register declared WriteThrough holds what
  // was written, and so does one given bytes it was read holding with
  // nothing written since that may have changed it.
  void wrote_register(RegisterIo& io, const Node& node, const RegisterRange& r,
                      const std::vector<std::uint8_t>& bytes) const;
  const SelectorReach& reach_of(const Node& selector) const;
  SelectorReach compute_reach(const Node& selector) const;
  // The nodes each node's evaluation reads (pSelected and pInvalidator
  // are no such links), by position.
  const std::vector<std::vector<std::uint32_t>>& links() const;
 public:
  const std::shared_ptr<ReadCache>& read_cache() const { return reads_; }

 private:
  // Counts one node visit of the current request against kVisitLimit.
  void count_visit(std::string_view name) const;
  // lookup for the walks that treat a failed lookup as an answer; only the
  // visit limit error passes.
  const Node* try_lookup(std::string_view name, unsigned depth) const;

  // Arenas for every text and attribute of the map; blocks never move.
  std::vector<std::unique_ptr<char[]>> text_blocks_;
  std::vector<std::unique_ptr<Attribute[]>> attribute_blocks_;
  std::vector<Element> elements_;
  std::vector<Node> nodes_;
  detail::NameIndex index_;
  mutable std::vector<std::uint32_t> by_name_;  // empty until by_name()
  mutable std::optional<CategoryReach> category_reach_;
  std::unique_ptr<Memo> memo_;
  // Shared with the guard of the operation caching reads, which may outlive the map.
  std::shared_ptr<ReadCache> reads_;
  // Made at first need: the links, and each selector's reach by position.
  mutable std::vector<std::vector<std::uint32_t>> links_;
  mutable bool linked_ = false;
  mutable std::map<std::size_t, SelectorReach> reaches_;
  // The write in progress (WriteScope), and the selector it writes while
  // all it writes is that selector's value.
  mutable bool writing_ = false;
  mutable std::optional<std::size_t> selector_writing_;
};

// ---- pure node helpers ----------------------------------------------------

// Text of the first element with that name.
std::optional<std::string_view> element_text(Elements elements, std::string_view name);
bool is_big_endian(Elements elements);
bool has_literal_value(const Node& node);
// The value of a literal element: its written value, else its text by kind.
Value literal_value(const Node& node, std::uint64_t position);
std::uint64_t unsigned_element(Elements elements, std::string_view name);
MaskedBits masked_bits(Elements elements, std::uint64_t length);
Value value_from_f64(const Node& node, double x);
std::optional<double> exact_limit(std::optional<double> bound, const Node& node);
// "cannot set {} to {}: {cause}": the cause stays the chain below, so its codes
// (a GVCP status, the evaluation limit) are still found.
inline constexpr ErrorCode cannot_set_code{"genicam.cannot_set"};
Error cannot_set_error(std::string_view name, std::string_view text, const Error& error);

// ---- formula binding --------------------------------------------------------

template <class T>
T node_formula(const Evaluator& map, RegisterIo& io, const Node& node, std::string_view formula_element,
               std::optional<std::pair<std::string_view, T>> extra, unsigned depth);
extern template double node_formula<double>(const Evaluator&, RegisterIo&, const Node&, std::string_view,
                                            std::optional<std::pair<std::string_view, double>>, unsigned);
extern template std::int64_t node_formula<std::int64_t>(const Evaluator&, RegisterIo&, const Node&,
                                                        std::string_view,
                                                        std::optional<std::pair<std::string_view, std::int64_t>>,
                                                        unsigned);

// A "pVariable": `variable` is its Name attribute (suffixes .Min, .Max,
// .Inc, .Value, .Entry.X), `node_name` the referenced node.
Value formula_variable(const Evaluator& map, RegisterIo& io, std::string_view variable, std::string_view node_name,
                       unsigned depth);
// A converter's FormulaFrom applied to a bound; every failure is absent.
std::optional<double> converter_from(const Evaluator& map, RegisterIo& io, const Node& node,
                                     std::optional<double> input, unsigned depth);

// ---- write and query helpers --------------------------------------------------

// Marks one applied write, from its outermost node down: a write of a node
// with pSelected (and of the nodes carrying its value) forgets only what is
// in the selector's reach; a write of another selector within it, or any
// other write (`node` null for a command), forgets every cached read.
class WriteScope {
 public:
  WriteScope(const Evaluator& map, const Node* node, WriteMode mode);
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

 private:
  const Evaluator& map_;
  bool owner_ = false;
};

Error unknown_choice_error(const Evaluator& map, std::string_view name, const Node& node, RegisterIo& io,
                           std::string_view text);

}  // namespace rudivedava::genicam
