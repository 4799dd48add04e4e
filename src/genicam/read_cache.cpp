// The register reads one camera operation keeps, and what each write
// forgets of them.

#include <algorithm>

#include "genicam/evaluator.hpp"
#include "genicam/memo.hpp"
#include "genicam/value.hpp"

namespace rudivedava::genicam {

namespace {

bool is_selector(const Node& node) { return node.element("pSelected") != nullptr; }

enum class Follow { links, links_and_selected };

// Every node reached from `roots` along `links`, and along pSelected too
// where asked (the features of selectors a selector selects).
std::vector<bool> reached(const Evaluator& map, const std::vector<std::vector<std::uint32_t>>& links,
                          std::vector<std::size_t> roots, Follow follow) {
  const auto nodes = map.nodes();
  std::vector<bool> seen(nodes.size());
  while (!roots.empty()) {
    const std::size_t i = roots.back();
    roots.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    for (auto j : links[i]) roots.push_back(j);
    if (follow == Follow::links) continue;
    for (const auto& e : nodes[i].elements) {
      if (e.name != "pSelected") continue;
      if (const Node* t = map.find(e.text)) roots.push_back(static_cast<std::size_t>(t - nodes.data()));
    }
  }
  return seen;
}

// The nodes a write of `selector` changes: it and the nodes carrying its
// value, copies included.
std::vector<bool> written_by(const Evaluator& map, const Node& selector) {
  const auto nodes = map.nodes();
  std::vector<bool> seen(nodes.size());
  std::vector<const Node*> stack{&selector};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    const auto i = static_cast<std::size_t>(n - nodes.data());
    if (seen[i]) continue;
    seen[i] = true;
    for (const auto& e : n->elements) {
      if (e.name != "pValue" && e.name != "pValueIndexed" && e.name != "pValueDefault" && e.name != "pValueCopy") {
        continue;
      }
      if (const Node* t = map.find(e.text)) stack.push_back(t);
    }
  }
  return seen;
}

// Every node whose evaluation reads one of `sources`, they included.
std::vector<bool> dependents(const std::vector<std::vector<std::uint32_t>>& links, std::vector<bool> sources) {
  std::vector<std::vector<std::uint32_t>> users(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    for (auto j : links[i]) users[j].push_back(static_cast<std::uint32_t>(i));
  }
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i]) stack.push_back(i);
  }
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    for (auto u : users[i]) {
      if (sources[u]) continue;
      sources[u] = true;
      stack.push_back(u);
    }
  }
  return sources;
}

// Each bank at an address of its own: a pIndex following the selector, at
// a fixed offset other than 0 (the register's length when none is given).
bool banked_by_address(const Evaluator& map, const Node& reg, const std::vector<bool>& follows) {
  bool banked = false;
  for (const auto& e : reg.elements) {
    if (e.name != "pIndex") continue;
    const Node* index = map.find(e.text);
    if (!index || !follows[static_cast<std::size_t>(index - map.nodes().data())]) continue;
    if (e.attribute("pOffset")) return false;
    if (auto offset = e.attribute("Offset")) {
      try {
        if (as_integer(parse_number(*offset)) == 0) return false;
      } catch (const Error&) {
        return false;
      }
    }
    banked = true;
  }
  return banked;
}

// The register's address and length when its description alone gives them.
std::optional<RegisterRange> fixed_range(const Node& reg) {
  std::optional<std::string_view> length;
  i128 address = 0;
  bool found = false;
  try {
    for (const auto& e : reg.elements) {
      if (e.name == "pAddress" || e.name == "IntSwissKnife" || e.name == "pIndex" || e.name == "pLength") {
        return std::nullopt;
      }
      if (e.name == "Length" && !length) length = e.text;
      if (e.name == "Address") {
        address += as_integer(parse_number(e.text));
        found = true;
      }
    }
    if (!found || !length) return std::nullopt;
    const i128 n = as_integer(parse_number(*length));
    constexpr i128 kMax = static_cast<i128>(~std::uint64_t{0});
    if (n < 1 || address < 0 || address > kMax - n) return std::nullopt;
    return RegisterRange{static_cast<std::uint64_t>(address), static_cast<std::uint64_t>(n)};
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

void Evaluator::device_changed() const {
  if (memo_->active) memo_->next_generation();
  forget_written(nullptr, nullptr);
}

std::vector<std::uint8_t> Evaluator::read_register(RegisterIo& io, const Node& node, const RegisterRange& r) const {
  ReadCache& cache = *reads_;
  const Cachable declared = cachable(node);
  if (cache.io != &io || cache.suspended || declared == Cachable::no_cache) {
    return io.read_memory(r.address, r.length);
  }
  const auto reader = static_cast<std::uint32_t>(index_of(node));
  const ReadCache::Key key{r.address, r.length};
  if (auto it = cache.entries.find(key); it != cache.entries.end()) {
    cache.answered(key, reader);
    return it->second;
  }
  std::vector<std::uint8_t> bytes = io.read_memory(r.address, r.length);
  // Only whole reads are kept; a short one fails its caller every time.
  if (bytes.size() == r.length && cache.bytes + bytes.size() <= ReadCache::kMaxBytes) {
    cache.keep(key, bytes, reader);
    // What a selector's register shows, a number, is kept apart for when
    // it is written back; one declared WriteThrough needs none of it.
    if (declared == Cachable::write_around && r.length <= 8 && cache.bytes + r.length <= ReadCache::kMaxBytes) {
      cache.saw(key, bytes);
    }
  }
  return bytes;
}

void Evaluator::forget_written(const Node* reg, const RegisterRange* range) const {
  ReadCache& cache = *reads_;
  if (!selector_writing_ || (cache.entries.empty() && cache.held.empty())) return cache.clear();
  const SelectorReach& reach = reach_of(nodes_[*selector_writing_]);
  // A register outside the reach is no part of the selector's value.
  if (reg && !reach.forget[index_of(*reg)]) return cache.clear();

  std::optional<ReadCache::Key> written;
  if (range) written.emplace(range->address, range->length);
  // Every entry overlapping a forgotten range goes, whoever read it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // [begin, end)
  auto add = [&](const ReadCache::Key& k) { spans.emplace_back(k.first, k.first + k.second); };
  for (const auto& r : reach.fixed) add({r.address, r.length});
  if (range) add({range->address, range->length});
  for (auto i : reach.registers) {
    auto it = cache.read_by.find(i);
    if (it == cache.read_by.end()) continue;
    for (const auto& k : it->second) add(k);
    cache.read_by.erase(it);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 0; i < spans.size();) {
    auto [begin, end] = spans[i];
    for (++i; i < spans.size() && spans[i].first <= end; ++i) end = std::max(end, spans[i].second);
    cache.forget(begin, end);
    // The written register keeps what it was seen holding: written such
    // bytes again, it holds them.
    cache.forget_held(begin, end, written);
  }
}

void Evaluator::wrote_register(RegisterIo& io, const Node& node, const RegisterRange& r,
                               const std::vector<std::uint8_t>& bytes) const {
  ReadCache& cache = *reads_;
  if (cache.io != &io || bytes.size() != r.length) return;
  // A register its device declares to keep what is written exactly, or
  // one given bytes it was seen holding within this selector's writes.
  const Cachable declared = cachable(node);
  const ReadCache::Key key{r.address, r.length};
  if (declared != Cachable::write_through && !(declared == Cachable::write_around && cache.was_held(key, bytes))) {
    return;
  }
  if (cache.bytes + bytes.size() > ReadCache::kMaxBytes) return;
  // forget_written took every entry overlapping the range.
  cache.keep(key, bytes, static_cast<std::uint32_t>(index_of(node)));
}

const std::vector<std::vector<std::uint32_t>>& Evaluator::links() const {
  if (linked_) return links_;
  links_.assign(nodes_.size(), {});
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    auto link = [&](std::string_view name) {
      if (const Node* t = find(name)) links_[i].push_back(static_cast<std::uint32_t>(index_of(*t)));
    };
    for (const auto& e : nodes_[i].elements) {
      if (e.name == "pSelected" || e.name == "pInvalidator") continue;
      if (e.name.starts_with('p') || e.name == "IntSwissKnife") link(e.text);
      if (e.name == "EnumEntry") {
        if (auto n = e.attribute("Name")) link(*n);
      }
      if (auto o = e.attribute("pOffset")) link(*o);
    }
  }
  linked_ = true;
  return links_;
}

const SelectorReach& Evaluator::reach_of(const Node& selector) const {
  const std::size_t i = index_of(selector);
  if (auto it = reaches_.find(i); it != reaches_.end()) return it->second;
  return reaches_.emplace(i, compute_reach(selector)).first->second;
}

SelectorReach Evaluator::compute_reach(const Node& selector) const {
  const auto& l = links();
  const std::size_t n = nodes_.size();
  const std::vector<bool> own = reached(*this, l, {index_of(selector)}, Follow::links);
  const std::vector<bool> follows = dependents(l, written_by(*this, selector));
  std::vector<std::size_t> selected, invalidated;
  for (const auto& e : selector.elements) {
    if (e.name != "pSelected") continue;
    if (const Node* t = find(e.text)) selected.push_back(index_of(*t));
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& e : nodes_[i].elements) {
      if (e.name != "pInvalidator") continue;
      const Node* t = find(e.text);
      if (t && follows[index_of(*t)]) {
        invalidated.push_back(i);
        break;
      }
    }
  }
  const std::vector<bool> in_selected = reached(*this, l, std::move(selected), Follow::links_and_selected);
  const std::vector<bool> in_invalidated = reached(*this, l, std::move(invalidated), Follow::links);
  SelectorReach reach;
  reach.forget.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Node& node = nodes_[i];
    if (!is_register_kind(node.type)) continue;
    const bool forget = own[i] || in_invalidated[i] || (in_selected[i] && !banked_by_address(*this, node, follows));
    if (!forget) continue;
    reach.forget[i] = true;
    reach.registers.push_back(static_cast<std::uint32_t>(i));
    if (auto r = fixed_range(node)) reach.fixed.push_back(*r);
  }
  return reach;
}

WriteScope::WriteScope(const Evaluator& map, const Node* node, WriteMode mode) : map_(map) {
  if (mode == WriteMode::dry_run) return;
  const bool selector = node && is_selector(*node);
  if (!map.writing_) {
    owner_ = true;
    map.writing_ = true;
    if (selector) map.selector_writing_ = map.index_of(*node);
    return;
  }
  // A second selector within one write: its reach is not the first one's.
  if (selector && map.selector_writing_ != map.index_of(*node)) map.selector_writing_.reset();
}

WriteScope::~WriteScope() {
  if (!owner_) return;
  map_.writing_ = false;
  map_.selector_writing_.reset();
}

}  // namespace rudivedava::genicam
