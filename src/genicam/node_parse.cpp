// Building a node map from the element tree of its description: one walk
// resolving groups, nested entries, struct entries and embedded formulas.
// This is the exact reading, for the documents the one-pass reader
// (map_reader.cpp) declines: it meets the parts of a document in the order
// that decides which refusal a faulty one gets.

#include <algorithm>
#include <array>
#include <unordered_set>
#include <bit>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "genicam/memo.hpp"
#include "genicam/evaluator.hpp"
#include "genicam/node_build.hpp"
#include "genicam/xml_tree.hpp"

namespace rudivedava::genicam {

namespace {

using detail::local_name;
using detail::XmlTree;

std::size_t count_of(std::string_view text, char c) {
  std::size_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p))) {
    ++n;
    p = static_cast<const char*>(hit) + 1;
  }
  return n;
}

void check_unique_attributes(const XmlTree& tree, std::uint32_t n) {
  if (auto dup = detail::duplicate_attribute(tree.attributes(n))) {
    detail::invalid_xml(fmt::format("duplicate attribute {} on element {}", *dup, tree.name(n)));
  }
}

}  // namespace

std::size_t sort_attributes(std::span<Attribute> room) {
  auto by_name = [](const Attribute& x, const Attribute& y) { return x.name < y.name; };
  if (room.size() <= 16) {
    for (std::size_t i = 1; i < room.size(); ++i) {
      for (std::size_t j = i; j > 0 && by_name(room[j], room[j - 1]); --j) std::swap(room[j], room[j - 1]);
    }
  } else {
    std::stable_sort(room.begin(), room.end(), by_name);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < room.size(); ++i) {
    if (i + 1 < room.size() && room[i + 1].name == room[i].name) continue;
    room[kept++] = room[i];
  }
  return kept;
}

// Builds the node map in one pre-order walk of the element tree, whose texts
// live in the map's own copy of the description or in its text blocks.
class EvaluatorBuilder {
 public:
  EvaluatorBuilder(Evaluator& map, std::string_view text, const XmlTree& tree, detail::TextArena& arena)
      : map_(map), text_(text), tree_(tree), arena_(arena), attributes_(map.attribute_blocks_) {}

  void build();

 private:
  // An embedded formula element whose text awaits its document position;
  // the walk reaches the formula itself only after its register.
  struct Fixup {
    std::size_t element;
    std::uint32_t formula;
  };

  std::string_view store_joined(std::initializer_list<std::string_view> parts) { return arena_.store(parts); }
  // Appends the child elements of `parent`; returns the offset of the first.
  // `enum_parent`, when not null, names the enumeration whose nested entries
  // are renamed (a pointer: passed in a register, unlike an optional).
  std::uint32_t collect(std::uint32_t parent, std::string_view parent_local, const std::string_view* enum_parent);
  // Appends one element; true when the walk must still visit it (it has
  // element children or is a formula).
  bool append_element(std::uint32_t child, bool embedding_parent, const std::string_view* rename_entries_of);
  void check_budget(std::size_t used);
  void charge_inherit_look();
  inline void append(const Element& e);
  enum class OnDuplicate { fail, replace };
  void insert(std::string_view key, std::string_view kind, std::uint32_t offset, OnDuplicate duplicate);
  void top_level(std::uint32_t e, std::string_view kind);
  std::string_view embedded_name(std::size_t k);  // stores the name of embedded_[k]

  Evaluator& map_;
  std::string_view text_;  // the original text, for counting its tags
  const XmlTree& tree_;
  detail::TextArena& arena_;
  AttributeArena attributes_;
  // A lower bound of the element budget until the text's tags are counted.
  std::size_t element_budget_ = kMaxElements;
  bool budget_counted_ = false;
  // Register elements struct entries looked at while inheriting.
  std::size_t inherit_looks_ = 0;
  std::unordered_set<std::string_view> own_names_;
  std::vector<Element>& elements_ = map_.elements_;
  NodeTable nodes_;
  std::vector<std::uint32_t> entries_;  // nested entries of the element being collected
  // Whether the last top-level element was collected, and whether any of its
  // children still needs the walk.
  bool collected_ = false;
  bool walk_children_ = false;
  std::unordered_map<std::uint32_t, std::size_t> embedded_index_;  // formula element -> index in embedded_
  std::vector<Fixup> fixups_;
  std::vector<std::uint32_t> embedded_;  // tree elements, whose index is their pre-order ordinal
};

std::string_view EvaluatorBuilder::embedded_name(std::size_t k) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, tree_.elements[embedded_[k]].position).ptr;
  return store_joined({kEmbeddedPrefix, std::string_view(digits, static_cast<std::size_t>(end - digits))});
}

void EvaluatorBuilder::check_budget(std::size_t used) {
  if (used >= element_budget_ && !budget_counted_) {
    // Struct entries copy their register's elements; a description may hold
    // 16 times as many elements as tags, which every real one stays far below.
    element_budget_ = std::min(kMaxElements, 16 * count_of(text_, '<') + 65536);
    budget_counted_ = true;
  }
  if (used >= element_budget_) {
    throw Error(fmt::format(
        "GenICam XML expands to more than {} node elements; its struct entries repeat too many register elements",
        element_budget_));
  }
}

void EvaluatorBuilder::charge_inherit_look() { check_budget(++inherit_looks_); }

void EvaluatorBuilder::append(const Element& e) {
  if (elements_.size() >= element_budget_) check_budget(elements_.size());
  elements_.push_back(e);
}

bool EvaluatorBuilder::append_element(std::uint32_t child, bool embedding_parent,
                                    const std::string_view* rename_entries_of) {
  Element e;
  e.name = tree_.local_name(child);
  const bool formula = embedding_parent && e.name == "IntSwissKnife";
  if (formula) {
    fixups_.push_back(Fixup{elements_.size(), child});
  } else {
    e.text = tree_.text(child);
  }
  if (auto attributes = tree_.attributes(child); !attributes.empty()) {
    if (attributes.size() > 1) check_unique_attributes(tree_, child);
    std::span<Attribute> room = attributes_.room(attributes.size());
    std::size_t used = 0;
    for (const auto& a : attributes) {
      std::string_view qualified = a.name;
      if (is_namespace_declaration(qualified)) continue;
      std::string_view name = local_name(qualified);
      std::string_view value = a.value;
      if (rename_entries_of && e.name == "EnumEntry" && qualified == "Name") {
        value = store_joined({"__enum::", *rename_entries_of, "::", value});
      }
      room[used++] = Attribute{name, value};
    }
    e.attributes = attributes_.keep(sort_attributes(room.first(used)));
  }
  append(e);
  return !tree_.elements[child].simple || e.name == "IntSwissKnife";
}

std::uint32_t EvaluatorBuilder::collect(std::uint32_t parent, std::string_view parent_local,
                                      const std::string_view* enum_parent) {
  auto offset = static_cast<std::uint32_t>(elements_.size());
  bool embedding = embeds_formulas(parent_local);
  for (auto c = XmlTree::first_child(parent); c != tree_.end(parent); c = tree_.next_sibling(c)) {
    append_element(c, embedding, enum_parent);
  }
  return offset;
}

void EvaluatorBuilder::insert(std::string_view key, std::string_view kind, std::uint32_t offset,
                              OnDuplicate duplicate) {
  auto count = static_cast<std::uint32_t>(elements_.size()) - offset;
  if (duplicate == OnDuplicate::replace) {
    nodes_.put(key, kind, offset, count);
  } else if (!nodes_.add(key, kind, offset, count)) {
    throw Error(fmt::format("duplicate GenICam node {}", key));
  }
}

// One element whose parent is a Group or the root: its node, then its
// nested enumeration and struct entries.
void EvaluatorBuilder::top_level(std::uint32_t e, std::string_view kind) {
  std::optional<std::string_view> name;
  if (const auto* a = tree_.attribute(e, "Name")) name = a->value;
  const auto first_element = static_cast<std::uint32_t>(elements_.size());
  entries_.clear();
  collected_ = name.has_value();
  walk_children_ = !collected_ || groups_children(kind);
  // Collect the element's children (only when it names a node) and note its
  // nested entries on the way.
  const bool embedding = embeds_formulas(kind);
  for (auto c = XmlTree::first_child(e); c != tree_.end(e); c = tree_.next_sibling(c)) {
    std::string_view child_kind;
    if (name) {
      walk_children_ |= append_element(c, embedding, &*name);
      child_kind = elements_.back().name;
    } else {
      child_kind = tree_.local_name(c);
    }
    if ((child_kind == "EnumEntry" || child_kind == "StructEntry") && tree_.attribute(c, "Name")) {
      entries_.push_back(c);
    }
  }
  if (name) insert(*name, kind, first_element, OnDuplicate::fail);

  for (const auto c : entries_) {
    std::string_view child_kind = tree_.local_name(c);
    std::string_view x = tree_.attribute(c, "Name")->value;
    std::uint32_t offset = collect(c, child_kind, nullptr);
    if (child_kind == "EnumEntry") {
      if (!name) throw Error("nested EnumEntry has no named parent");
      bool has_symbolic = false;
      for (std::size_t i = offset; i < elements_.size(); ++i) has_symbolic |= elements_[i].name == "Symbolic";
      if (!has_symbolic) append(Element{"Symbolic", x, {}});
      insert(store_joined({"__enum::", *name, "::", x}), "EnumEntry", offset, OnDuplicate::fail);
    } else {
      // The entry inherits every element of its register that it does not
      // define itself.
      std::uint32_t own = static_cast<std::uint32_t>(elements_.size()) - offset;
      own_names_.clear();
      const bool many_own = own > 16;
      if (many_own) {
        for (std::uint32_t i = 0; i < own; ++i) own_names_.insert(elements_[offset + i].name);
      }
      for (auto r = XmlTree::first_child(e); r != tree_.end(e); r = tree_.next_sibling(r)) {
        std::string_view rn = tree_.local_name(r);
        if (rn == "StructEntry") continue;
        // Shadowed elements are looked at too, so every look counts against
        // the element budget: entries that shadow a huge register must not
        // take unbounded time while appending nothing.
        charge_inherit_look();
        bool shadowed = false;
        if (many_own) {
          shadowed = own_names_.contains(rn);
        } else {
          for (std::uint32_t i = 0; i < own && !shadowed; ++i) shadowed = elements_[offset + i].name == rn;
        }
        if (!shadowed) append_element(r, embedding, nullptr);
      }
      insert(x, "MaskedIntReg", offset, OnDuplicate::fail);
    }
  }
}

void EvaluatorBuilder::build() {
  constexpr std::uint32_t root = 0;
  const std::size_t tree_elements = tree_.elements.size();
  // Rough sizes for typical descriptions; the index grows as needed.
  nodes_.reserve(tree_elements / 4 + 16);
  // Struct entries and embedded formulas copy elements; reserving room for
  // them spares a copy of the whole list (untouched room costs no memory).
  elements_.reserve(tree_elements + tree_elements / 2 + 16);
  // Every element of the tree has a tag of its own, so this is at most the
  // budget; append counts the tags once the elements reach it.
  element_budget_ = std::min(kMaxElements, 16 * tree_elements + 65536);

  // Pre-order walk of the elements below the root, one frame per open
  // element with its next child: each element is reached just before its
  // subtree, so the walk reads the tree front to back. The children of a
  // collected top-level element that hold only text were read whole by the
  // collection, so the walk skips them.
  struct Frame {
    std::uint32_t next;
    std::uint32_t end;
    bool groups;     // a Group or the root: the children are top-level
    bool collected;  // a top-level element collected as a node
    std::string_view local;
  };
  std::vector<Frame> frames;
  frames.push_back(Frame{XmlTree::first_child(root), tree_.end(root), true, false, "RegisterDescription"});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.end) {
      frames.pop_back();
      continue;
    }
    const std::uint32_t c = frame.next;
    frame.next = tree_.next_sibling(c);
    const Frame parent = frame;
    const std::string_view local = tree_.local_name(c);
    if (parent.collected && !parent.groups && tree_.elements[c].simple && local != "IntSwissKnife") continue;
    // Children that were collected had their attributes checked then.
    if (!parent.collected) check_unique_attributes(tree_, c);
    if (local == "IntSwissKnife" && embeds_formulas(parent.local)) {
      embedded_index_.emplace(c, embedded_.size());
      embedded_.push_back(c);
    }
    const bool groups = groups_children(local);
    bool collected = false;
    if (parent.groups) {
      top_level(c, local);
      collected = collected_;
      if (!walk_children_) continue;  // every child was read whole
    }
    if (XmlTree::first_child(c) != tree_.end(c)) {
      frames.push_back(Frame{XmlTree::first_child(c), tree_.end(c), groups, collected, local});
    }
  }

  if (!embedded_.empty()) {
    std::vector<std::string_view> names(embedded_.size());
    for (std::size_t k = 0; k < embedded_.size(); ++k) names[k] = embedded_name(k);
    for (const auto& f : fixups_) elements_[f.element].text = names[embedded_index_.at(f.formula)];

    // Formulas embedded in register nodes become nodes of their own.
    for (std::size_t k = 0; k < embedded_.size(); ++k) {
      const std::uint32_t d = embedded_[k];
      std::uint32_t offset = collect(d, "IntSwissKnife", nullptr);
      if (const auto* a = tree_.attribute(d, "Name")) {
        std::string_view name = a->value;
        if (!nodes_.contains(name)) insert(name, "IntSwissKnife", offset, OnDuplicate::fail);
      }
      insert(names[k], "IntSwissKnife", offset, OnDuplicate::replace);
    }
  }

  if (nodes_.empty()) throw Error("GenICam XML has no named nodes");
  nodes_.install(map_);
}

bool NodeTable::index_later() {
  index_.reserve(nodes_.size());
  // Far enough ahead for a fetch to arrive before its insert.
  constexpr std::size_t kAhead = 8;
  const std::size_t n = nodes_.size();
  for (std::size_t i = indexed_; i < std::min(n, indexed_ + kAhead); ++i) index_.prefetch(nodes_[i].hash);
  for (std::size_t i = indexed_; i < n; ++i) {
    if (i + kAhead < n) index_.prefetch(nodes_[i + kAhead].hash);
    const auto index = static_cast<std::uint32_t>(i);
    const PendingNode& p = nodes_[i];
    if (index_.insert(p.name, p.hash, index, [&](std::uint32_t k) { return nodes_[k].name; }) != index) return false;
  }
  indexed_ = n;
  return true;
}

void NodeTable::install(Evaluator& map) {
  map.nodes_.resize(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const PendingNode& p = nodes_[i];
    Node& n = map.nodes_[i];
    n.name = p.name;
    n.kind = p.kind;
    n.type = p.type;
    n.elements = Elements(map.elements_.data() + p.elem_offset, p.elem_count);
  }
  map.index_ = std::move(index_);
}

// ---- name index ---------------------------------------------------------------

namespace detail {

void NameIndex::reserve(std::size_t n) {
  std::size_t want = 16;
  while (want < 2 * n) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(want, Slot{});
  const std::size_t mask = want - 1;
  for (const Slot& s : old) {
    if (s.value == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].value != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void NameIndex::grow() { reserve(slots_.empty() ? 8 : slots_.size()); }

}  // namespace detail

// ---- Evaluator ----------------------------------------------------------------

Evaluator::Evaluator() : memo_(std::make_unique<Memo>()), reads_(std::make_shared<ReadCache>()) {}
Evaluator::Evaluator(Evaluator&&) noexcept = default;
Evaluator& Evaluator::operator=(Evaluator&&) noexcept = default;
Evaluator::~Evaluator() = default;

namespace {

// The text the readers read: refused above the size limit, NULs around it dropped.
std::string_view readable_text(std::string_view xml) {
  if (xml.size() > kMaxXmlBytes) throw Error("GenICam XML exceeds 32 MiB limit");
  while (!xml.empty() && xml.front() == '\0') xml.remove_prefix(1);
  while (!xml.empty() && xml.back() == '\0') xml.remove_suffix(1);
  return xml;
}

}  // namespace

Evaluator Evaluator::parse(std::string_view xml) {
  if (auto map = parse_one_pass(xml)) return std::move(*map);
  return parse_exact(xml);
}

std::optional<Evaluator> Evaluator::parse_one_pass(std::string_view xml) {
  xml = readable_text(xml);
  Evaluator map;
  if (!MapReader::read(xml, map)) return std::nullopt;
  return map;
}

Evaluator Evaluator::parse_exact(std::string_view xml) {
  xml = readable_text(xml);
  Evaluator map;
  // The map's own copy of the text is read in place; the names and texts
  // the map keeps point into it.
  auto buffer = std::make_unique_for_overwrite<char[]>(xml.size() + 1);
  char* text = buffer.get();
  std::memcpy(text, xml.data(), xml.size());
  text[xml.size()] = '\0';
  map.text_blocks_.push_back(std::move(buffer));
  detail::TextArena arena(map.text_blocks_);
  detail::XmlTree tree;
  tree.elements.reserve(xml.size() / 24 + 16);
  tree.attribute_list.reserve(xml.size() / 64 + 16);
  detail::read_with_pugixml(text, xml.size(), tree, arena);
  EvaluatorBuilder(map, xml, tree, arena).build();
  return map;
}

}  // namespace rudivedava::genicam
