// Node lookup, the small pure node operations shared by reads, writes and
// listings, and the public node map in front of the evaluation.

#include "genicam/node_map.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "genicam/evaluator.hpp"

namespace rudivedava::genicam {

// The index stores positions in nodes_, not names, so the callback turns a stored position back
// into a name for comparison. The result points into nodes_, and an unknown name gives null.
const Node* Evaluator::find(std::string_view name) const {
  auto i = index_.find(name, [&](std::uint32_t k) { return nodes_[k].name; });
  return i ? &nodes_[*i] : nullptr;
}

// Unlike find, this throws for an unknown name, so callers get a reference. Recursive callers pass
// a growing depth; a depth equal to kMaxDepth still passes.
const Node& Evaluator::lookup(std::string_view name, unsigned depth) const {
  count_visit(name);
  // Tested before the name is looked up, so nodes that refer to each other in a circle end in this
  // error instead of recursing without limit.
  if (depth > kMaxDepth) throw Error(fmt::format("GenICam dependency cycle or excessive nesting at {}", name));
  if (const Node* n = find(name)) return *n;
  throw Error(fmt::format("unknown GenICam feature {}", name));
}

std::optional<std::string> Evaluator::unit_of(std::string_view name) const {
  const Node* n = find(name);
  if (!n) return std::nullopt;
  if (auto unit = element_text(n->elements, "Unit")) return std::string(*unit);
  return std::nullopt;
}

// ---- Element and Node --------------------------------------------------------

std::optional<std::string_view> Element::attribute(std::string_view attr) const {
  for (const auto& a : attributes) {
    if (a.name == attr) return a.value;
  }
  return std::nullopt;
}

const Element* Node::element(std::string_view element_name) const {
  for (const auto& e : elements) {
    if (e.name == element_name) return &e;
  }
  return nullptr;
}

// The position is the element's index within the node's elements, as literal_value uses it. The
// map stays null until the first store_written, so a node that was never written carries none.
std::optional<Value> Node::written(std::uint64_t position) const {
  if (!written_) return std::nullopt;
  auto it = written_->find(position);
  if (it == written_->end()) return std::nullopt;
  return it->second;
}

void Node::store_written(std::uint64_t position, Value value) const {
  if (!written_) written_ = std::make_unique<std::map<std::uint64_t, Value>>();
  (*written_)[position] = std::move(value);
}

// ---- pure helpers --------------------------------------------------------------

std::optional<std::string_view> element_text(Elements elements, std::string_view name) {
  // The first element of that name wins and later duplicates are ignored. The view refers to the
  // element's text, so it must not outlive that text.
  for (const auto& e : elements) {
    if (e.name == name) return e.text;
  }
  return std::nullopt;
}

Cachable cachable(const Node& node) {
  auto t = element_text(node.elements, "Cachable");
  // Comparing whole optionals lets a missing element simply compare unequal. Missing and
  // unrecognised texts both end as write_around.
  if (t == std::optional<std::string_view>("NoCache")) return Cachable::no_cache;
  if (t == std::optional<std::string_view>("WriteThrough")) return Cachable::write_through;
  return Cachable::write_around;
}

bool is_big_endian(Elements elements) {
  auto t = element_text(elements, "Endianess");
  return t && *t == "BigEndian";
}

bool has_literal_value(const Node& node) {
  const NodeKind k = node.type;
  constexpr auto with_literals = kinds({NodeKind::float_, NodeKind::string, NodeKind::integer, NodeKind::boolean,
                                        NodeKind::command, NodeKind::enumeration});
  // The kind decides first: a Value element in a node of any other kind does not count as a
  // literal.
  if (!one_of(k, with_literals)) {
    return false;
  }
  for (const auto& e : node.elements) {
    if (e.name == "Value" || e.name == "ValueIndexed" || e.name == "ValueDefault") return true;
  }
  return false;
}

// The position must be a valid index into the node's elements, as it is not checked here. A value
// stored by store_written hides the text of the description.
Value literal_value(const Node& node, std::uint64_t position) {
  if (auto w = node.written(position)) return *w;
  std::string_view text = node.elements[position].text;
  // Strings return before the trim, so their surrounding whitespace is kept.
  if (node.type == NodeKind::string) return Value(std::string(text));
  std::string_view t = trim(text);
  if (node.type == NodeKind::boolean) {
    if (t == "true") return Value(true);
    if (t == "false") return Value(false);
  }
  // Numbers end here, and so does a boolean whose text is neither true nor false, such as 1.
  return parse_number(t);
}

std::uint64_t unsigned_element(Elements elements, std::string_view name) {
  auto text = element_text(elements, name);
  if (!text) throw Error(fmt::format("masked register missing {}", name));
  Value v = parse_number(*text);
  if (!v.is_number_unsigned()) throw Error("expected unsigned integer");
  return v.get<std::uint64_t>();
}

MaskedBits masked_bits(Elements elements, std::uint64_t length) {
  std::uint64_t low, high;
  // A Bit element takes precedence: LSB and MSB are then not read, and the field is one bit wide.
  if (element_text(elements, "Bit")) {
    low = high = unsigned_element(elements, "Bit");
  } else {
    low = unsigned_element(elements, "LSB");
    high = unsigned_element(elements, "MSB");
  }
  const std::uint64_t bits = 8 * length;
  // This must come before the mirroring below, where a position of bits or more would wrap the
  // unsigned subtraction. A length of 0 refuses every position.
  if (low >= bits || high >= bits) throw Error("register mask out of range");
  if (is_big_endian(elements)) {
    // Big-endian positions count from the other end, so both are mirrored. With length 4, LSB 31
    // and MSB 24 become low 0 and high 7, giving a field of 8 bits from bit 0.
    low = bits - 1 - low;
    high = bits - 1 - high;
  }
  // The order is judged after mirroring: big-endian LSB 24 and MSB 31 become 7 and 0 and are
  // refused.
  if (high < low) throw Error("invalid masked register bit order");
  return MaskedBits{low, high - low + 1};
}

// Float nodes turn NaN and infinities into null. Other nodes always get an integer: NaN gives 0,
// fractions are cut towards zero (-2.7 gives -2), and values beyond the signed 64-bit range are
// clamped.
Value value_from_f64(const Node& node, double x) {
  if (node.type == NodeKind::float_) return std::isfinite(x) ? Value(x) : Value(nullptr);
  if (std::isnan(x)) return Value(std::uint64_t{0});
  double t = std::trunc(x);
  // The bound is 2^63 because a double cannot hold 2^63 - 1. Without these two tests the cast
  // below would be undefined for large values and infinities.
  if (t >= 9223372036854775808.0) return Value(std::uint64_t{9223372036854775807ULL});
  if (t <= -9223372036854775808.0) return Value(std::numeric_limits<std::int64_t>::min());
  return integer_value(static_cast<std::int64_t>(t));
}

std::optional<double> exact_limit(std::optional<double> bound, const Node& node) {
  if (!bound) return std::nullopt;
  if (node.type == NodeKind::float_) return bound;
  // From 2^53 on, a double no longer tells neighbouring integers apart, so such a limit is dropped
  // rather than reported inexactly. 2.5, NaN and infinities are dropped too.
  if (std::trunc(*bound) == *bound && std::fabs(*bound) < 9007199254740992.0) return bound;
  return std::nullopt;
}

Error cannot_set_error(std::string_view name, std::string_view text, const Error& error) {
  return Error(error).context(cannot_set_code, fmt::format("cannot set {} to {}", name, quoted(text)));
}

// ---- the public node map ---------------------------------------------------------

NodeMap::NodeMap(std::unique_ptr<Evaluator> evaluator) : evaluator_(std::move(evaluator)) {}
NodeMap::NodeMap(NodeMap&&) noexcept = default;
NodeMap& NodeMap::operator=(NodeMap&&) noexcept = default;
// Defaulted here and not in the header, where Evaluator is only declared: unique_ptr needs the
// complete type to delete it.
NodeMap::~NodeMap() = default;

CachedReads::CachedReads(std::shared_ptr<ReadCache> owned) : owned_(std::move(owned)) {}
// The move empties the source, whose destructor then returns early, so only one guard ends the
// operation.
CachedReads::CachedReads(CachedReads&& other) noexcept : owned_(std::move(other.owned_)) {}
CachedReads::~CachedReads() {
  if (!owned_) return;
  // Resetting io marks the cache as free for the next outermost guard. Shared ownership keeps the
  // cache alive here even if the node map is already gone.
  owned_->io = nullptr;
  owned_->clear();
}

CachedReads NodeMap::cache_reads(RegisterIo& io) const {
  const auto& cache = evaluator_->read_cache();
  // A non-null io means a guard is active. The nested guard owns nothing, and the cache stays
  // bound to the outer guard's io even when another one is passed.
  if (cache->io) return CachedReads(nullptr);  // joins the running operation
  cache->clear();
  cache->io = &io;
  return CachedReads(cache);
}

void NodeMap::forget_reads() const { evaluator_->read_cache()->clear(); }

NodeMap NodeMap::parse(std::string_view xml) { return NodeMap(std::make_unique<Evaluator>(Evaluator::parse(xml))); }

std::size_t NodeMap::size() const { return evaluator_->size(); }

bool NodeMap::contains(std::string_view name) const { return evaluator_->find(name) != nullptr; }

// Takes no RegisterIo, so no register is read. The views in the result stay valid only as long as
// the map's texts do.
std::vector<NodeFacts> NodeMap::facts() const {
  const Evaluator::CategoryReach& reach = evaluator_->category_reach();
  std::vector<NodeFacts> out;
  out.reserve(evaluator_->size());
  for (const std::uint32_t position : evaluator_->by_name()) {
    const Node& node = evaluator_->nodes()[position];
    NodeFacts f;
    f.name = node.name;
    f.kind = node.kind;
    f.display_name = element_text(node.elements, "DisplayName").value_or(node.name);
    f.unit = element_text(node.elements, "Unit");
    // A node without a Visibility element compares unequal and so counts as visible.
    f.invisible = element_text(node.elements, "Visibility") == std::optional<std::string_view>("Invisible");
    f.reachable = reach.reaches(position);
    out.push_back(f);
  }
  return out;
}

json::Value NodeMap::value(RegisterIo& io, std::string_view name) const {
  return evaluator_->value(io, name).to_json();
}

void NodeMap::set(RegisterIo& io, std::string_view name, std::string_view text) { evaluator_->set(io, name, text); }

void NodeMap::validate_set(RegisterIo& io, std::string_view name, std::string_view text) {
  evaluator_->validate_set(io, name, text);
}

void NodeMap::check_writable(RegisterIo& io, std::string_view name) const { evaluator_->check_writable(io, name); }

void NodeMap::execute(RegisterIo& io, std::string_view name) { evaluator_->execute(io, name); }

bool NodeMap::wait_done(RegisterIo& io, std::string_view name, std::chrono::nanoseconds timeout) const {
  return evaluator_->wait_done(io, name, timeout);
}

std::vector<FeatureInfo> NodeMap::features(RegisterIo& io) const { return evaluator_->features(io); }

Bounds NodeMap::bounds(RegisterIo& io, std::string_view name) const { return evaluator_->bounds(io, name); }

std::vector<std::string> NodeMap::choices(RegisterIo& io, std::string_view name) const {
  return evaluator_->choices(io, name);
}

std::vector<std::string> NodeMap::selectors(std::string_view name) const { return evaluator_->selectors(name); }

Availability NodeMap::chain_availability(RegisterIo& io, std::string_view name) const {
  return evaluator_->chain_availability(io, name);
}

// Goes from the feature to the key of its entry, then to the node stored under that key; a miss at
// any step gives not_implemented. In the exact reading, a nested entry On of Mode is the node
// __enum::Mode::On.
Availability NodeMap::entry_availability(RegisterIo& io, std::string_view feature, std::string_view entry) const {
  const Node* node = evaluator_->find(feature);
  if (!node) return Availability::not_implemented;
  auto key = evaluator_->find_entry(feature, node->elements, entry);
  if (!key) return Availability::not_implemented;
  const Node* entry_node = evaluator_->find(*key);
  if (!entry_node) return Availability::not_implemented;
  // Evaluation starts at depth 1, and it is the entry's node that is evaluated, not the feature's.
  return evaluator_->availability(io, *entry_node, 1);
}

}  // namespace rudivedava::genicam
