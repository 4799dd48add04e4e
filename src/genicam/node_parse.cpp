// Parsing a register description into a node map: one walk of the XML
// reader's tree, resolving groups, nested entries, struct entries and
// embedded formulas.

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "genicam/memo.hpp"
#include "genicam/node_map.hpp"

namespace rudivedava::genicam {

namespace {

constexpr std::string_view kEmbeddedPrefix = "__embedded::";

std::string_view local_name(std::string_view qualified) {
  if (!std::memchr(qualified.data(), ':', qualified.size())) return qualified;
  return qualified.substr(qualified.rfind(':') + 1);
}

// One pass over the name finds both its end and its last colon.
std::string_view local_name(const pugi::xml_node& n) {
  const char* name = n.name();
  const char* start = name;
  const char* p = name;
  for (; *p; ++p) {
    if (*p == ':') start = p + 1;
  }
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

// The first 16 bytes of a name as two big-endian words (zero padded), so
// that most comparisons in byte order need no call to memcmp.
std::pair<std::uint64_t, std::uint64_t> sort_prefix(std::string_view name) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, name.data(), std::min<std::size_t>(16, name.size()));
  std::uint64_t a = 0, b = 0;
  for (int i = 0; i < 8; ++i) a = (a << 8) | bytes[i];
  for (int i = 8; i < 16; ++i) b = (b << 8) | bytes[i];
  return {a, b};
}

// Register kinds whose IntSwissKnife children are embedded address formulas.
bool embeds_formulas(std::string_view parent_local) {
  return parent_local == "IntReg" || parent_local == "Register" || parent_local == "FloatReg" ||
         parent_local == "StringReg" || parent_local == "StructReg" || parent_local == "StructEntry" ||
         parent_local == "MaskedIntReg";
}

bool is_text(const pugi::xml_node& n) {
  auto t = n.type();
  return t == pugi::node_pcdata || t == pugi::node_cdata;
}

[[noreturn]] void invalid_xml(std::string reason) { throw Error(std::move(reason)).context("invalid GenICam XML"); }

// Attribute names must be unique per element, which the XML reader does not check.
void check_unique_attributes(const pugi::xml_node& n) {
  auto first = n.first_attribute();
  if (!first) return;
  auto second = first.next_attribute();
  if (!second) return;
  std::vector<std::string_view> names;
  for (auto a = first; a; a = a.next_attribute()) names.emplace_back(a.name());
  std::sort(names.begin(), names.end());
  auto dup = std::adjacent_find(names.begin(), names.end());
  if (dup != names.end()) invalid_xml(fmt::format("duplicate attribute {} on element {}", *dup, n.name()));
}

bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

constexpr unsigned kParseFlags =
    // Fragment mode keeps text outside the root, so that it can be refused.
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | pugi::parse_fragment;

// Document positions of every element, in pre-order: the document is 0;
// comments and processing instructions before the root, the root, and every
// element, text run (white space included), comment and processing
// instruction inside it take one position each. Needs a tree that keeps
// white-space text.
std::vector<std::size_t> element_positions(const pugi::xml_document& doc) {
  std::vector<std::size_t> positions;
  std::size_t position = 0;
  pugi::xml_node root = doc.document_element();
  for (auto n = doc.first_child(); n && n != root; n = n.next_sibling()) {
    if (n.type() == pugi::node_comment || n.type() == pugi::node_pi) ++position;
  }
  bool in_text_run = false;
  pugi::xml_node n = root;
  while (n) {
    if (is_text(n)) {
      if (!in_text_run) ++position;
      in_text_run = is_text(n.next_sibling());
    } else {
      in_text_run = false;
      ++position;
      if (n.type() == pugi::node_element) positions.push_back(position);
      if (auto child = n.first_child()) {
        n = child;
        continue;
      }
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return positions;
}

}  // namespace

// Builds the node map in one pre-order walk of the XML tree. The tree was
// parsed in place inside the map's own copy of the text, so the names and
// texts it points at stay valid after the tree is gone.
class NodeMapBuilder {
 public:
  NodeMapBuilder(NodeMap& map, std::string_view text) : map_(map), text_(text) {}

  void build(const pugi::xml_document& doc);

 private:
  struct PendingNode {
    std::string_view name;
    std::string_view kind;
    std::uint32_t elem_offset = 0;
    std::uint32_t elem_count = 0;
  };
  // An embedded formula element whose text awaits its document position;
  // the walk reaches the formula itself only after its register.
  struct Fixup {
    std::size_t element;
    const void* formula;
  };
  struct Embedded {
    pugi::xml_node node;
    std::size_t ordinal;
  };

  std::string_view store(std::string_view text);
  std::string_view store_joined(std::initializer_list<std::string_view> parts);
  std::span<Attribute> attribute_room(std::size_t count);
  // The first text run, trimmed; `simple` tells whether the element holds
  // nothing but text.
  std::string_view element_text(const pugi::xml_node& n, bool& simple);
  // Appends the child elements of `parent`; returns the offset of the first.
  std::uint32_t collect(const pugi::xml_node& parent, std::string_view parent_local,
                        std::optional<std::string_view> enum_parent);
  // Appends one element; true when the walk must still visit it (it has
  // element children or is a formula).
  bool append_element(const pugi::xml_node& child, bool embedding_parent,
                      std::optional<std::string_view> rename_entries_of);
  void append(Element e);
  void insert(std::string_view key, std::string_view kind, std::uint32_t offset, bool replace);
  void top_level(const pugi::xml_node& e, std::string_view kind);
  std::string_view embedded_name(std::size_t k);  // the name of embedded_[k]
  // Pre-order element index of each embedded formula, the root being 0.
  void number_embedded(const pugi::xml_node& root);
  void finish();

  NodeMap& map_;
  std::string_view text_;  // the original text, for numbering positions
  std::size_t block_left_ = 0;
  char* block_ = nullptr;
  std::size_t element_budget_ = kMaxElements;
  std::size_t attributes_left_ = 0;
  Attribute* attributes_ = nullptr;
  std::vector<Element>& elements_ = map_.elements_;
  std::vector<PendingNode> nodes_;
  detail::NameIndex by_name_;
  std::vector<pugi::xml_node> entries_;  // nested entries of the element being collected
  // Whether the last top-level element was collected, and the children of it
  // that the walk must still visit, with their local names.
  bool collected_ = false;
  std::vector<std::pair<pugi::xml_node, std::string_view>> walk_children_;
  std::unordered_map<const void*, std::size_t> embedded_index_;  // formula element -> index in embedded_
  std::vector<Fixup> fixups_;
  std::vector<Embedded> embedded_;
  std::vector<std::size_t> positions_;
};

std::string_view NodeMapBuilder::store(std::string_view text) { return store_joined({text}); }

std::string_view NodeMapBuilder::store_joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto p : parts) size += p.size();
  if (size == 0) return {};
  if (size > block_left_) {
    std::size_t block = std::max<std::size_t>(16384, size);
    map_.text_blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    block_ = map_.text_blocks_.back().get();
    block_left_ = block;
  }
  char* out = block_;
  for (auto p : parts) {
    std::memcpy(out, p.data(), p.size());
    out += p.size();
  }
  std::string_view stored(block_, size);
  block_ += size;
  block_left_ -= size;
  return stored;
}

std::span<Attribute> NodeMapBuilder::attribute_room(std::size_t count) {
  if (count > attributes_left_) {
    std::size_t block = std::max<std::size_t>(4096, count);
    map_.attribute_blocks_.push_back(std::make_unique<Attribute[]>(block));
    attributes_ = map_.attribute_blocks_.back().get();
    attributes_left_ = block;
  }
  return {attributes_, count};
}

std::string_view NodeMapBuilder::element_text(const pugi::xml_node& n, bool& simple) {
  simple = true;
  auto child = n.first_child();
  if (!child) return {};
  if (!is_text(child)) {
    simple = false;
    return {};
  }
  auto next = child.next_sibling();
  if (!next) return trim(child.value());
  if (!is_text(next)) {
    simple = false;
    return trim(child.value());
  }
  std::string run;
  for (; child && is_text(child); child = child.next_sibling()) run += child.value();
  simple = !child;
  return store(trim(run));
}

std::string_view NodeMapBuilder::embedded_name(std::size_t k) {
  return store(fmt::format("{}{}", kEmbeddedPrefix, positions_[k]));
}

void NodeMapBuilder::append(Element e) {
  if (elements_.size() >= element_budget_) {
    throw Error(fmt::format(
        "GenICam XML expands to more than {} node elements; its struct entries repeat too many register elements",
        element_budget_));
  }
  elements_.push_back(e);
}

bool NodeMapBuilder::append_element(const pugi::xml_node& child, bool embedding_parent,
                                    std::optional<std::string_view> rename_entries_of) {
  Element e;
  e.name = local_name(child);
  bool simple = true;
  if (embedding_parent && e.name == "IntSwissKnife") {
    fixups_.push_back(Fixup{elements_.size(), child.internal_object()});
  }
  std::string_view text = element_text(child, simple);
  if (!(embedding_parent && e.name == "IntSwissKnife")) e.text = text;
  if (auto first = child.first_attribute()) {
    std::size_t count = 0;
    for (auto a = first; a; a = a.next_attribute()) ++count;
    if (count > 1) check_unique_attributes(child);
    std::span<Attribute> room = attribute_room(count);
    std::size_t used = 0;
    for (auto a = first; a; a = a.next_attribute()) {
      std::string_view qualified = a.name();
      if (is_namespace_declaration(qualified)) continue;
      std::string_view name = local_name(qualified);
      std::string_view value = a.value();
      if (rename_entries_of && e.name == "EnumEntry" && qualified == "Name") {
        value = store_joined({"__enum::", *rename_entries_of, "::", value});
      }
      // Keyed by local name, in name order: a later attribute of the same
      // local name wins.
      auto end = room.begin() + static_cast<std::ptrdiff_t>(used);
      auto pos = std::lower_bound(room.begin(), end, name, [](const Attribute& x, std::string_view n) { return x.name < n; });
      if (pos != end && pos->name == name) {
        pos->value = value;
      } else {
        std::move_backward(pos, end, end + 1);
        *pos = Attribute{name, value};
        ++used;
      }
    }
    e.attributes = room.first(used);
    attributes_ += used;
    attributes_left_ -= used;
  }
  append(e);
  return !simple || e.name == "IntSwissKnife";
}

std::uint32_t NodeMapBuilder::collect(const pugi::xml_node& parent, std::string_view parent_local,
                                      std::optional<std::string_view> enum_parent) {
  auto offset = static_cast<std::uint32_t>(elements_.size());
  bool embedding = embeds_formulas(parent_local);
  for (auto c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) append_element(c, embedding, enum_parent);
  }
  return offset;
}

void NodeMapBuilder::insert(std::string_view key, std::string_view kind, std::uint32_t offset, bool replace) {
  auto count = static_cast<std::uint32_t>(elements_.size()) - offset;
  auto index = static_cast<std::uint32_t>(nodes_.size());
  std::uint32_t found = by_name_.insert(key, index, [&](std::uint32_t i) { return nodes_[i].name; });
  if (found == index) {
    nodes_.push_back(PendingNode{key, kind, offset, count});
  } else if (replace) {
    nodes_[found] = PendingNode{key, kind, offset, count};
  } else {
    throw Error(fmt::format("duplicate GenICam node {}", key));
  }
}

// One element whose parent is a Group or the root: its node, then its
// nested enumeration and struct entries.
void NodeMapBuilder::top_level(const pugi::xml_node& e, std::string_view kind) {
  std::optional<std::string_view> name;
  if (auto a = e.attribute("Name")) name = std::string_view(a.value());
  const auto first_element = static_cast<std::uint32_t>(elements_.size());
  entries_.clear();
  walk_children_.clear();
  collected_ = name.has_value();
  // Collect the element's children (only when it names a node) and note its
  // nested entries on the way.
  bool embedding = embeds_formulas(kind);
  for (auto c = e.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view child_kind;
    if (name) {
      bool visit = append_element(c, embedding, name);
      child_kind = elements_.back().name;
      if (visit) walk_children_.emplace_back(c, child_kind);
    } else {
      child_kind = local_name(c);
    }
    if ((child_kind == "EnumEntry" || child_kind == "StructEntry") && c.attribute("Name")) entries_.push_back(c);
  }
  if (name) insert(*name, kind, first_element, false);

  for (const auto& c : entries_) {
    std::string_view child_kind = local_name(c);
    std::string_view x = c.attribute("Name").value();
    std::uint32_t offset = collect(c, child_kind, std::nullopt);
    if (child_kind == "EnumEntry") {
      if (!name) throw Error("nested EnumEntry has no named parent");
      bool has_symbolic = false;
      for (std::size_t i = offset; i < elements_.size(); ++i) has_symbolic |= elements_[i].name == "Symbolic";
      if (!has_symbolic) append(Element{"Symbolic", x, {}});
      insert(store_joined({"__enum::", *name, "::", x}), "EnumEntry", offset, false);
    } else {
      // The entry inherits every element of its register that it does not
      // define itself.
      std::uint32_t own = static_cast<std::uint32_t>(elements_.size()) - offset;
      for (auto r = e.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element) continue;
        std::string_view rn = local_name(r);
        if (rn == "StructEntry") continue;
        bool shadowed = false;
        for (std::uint32_t i = 0; i < own && !shadowed; ++i) shadowed = elements_[offset + i].name == rn;
        if (!shadowed) append_element(r, embedding, std::nullopt);
      }
      insert(x, "MaskedIntReg", offset, false);
    }
  }
}

void NodeMapBuilder::number_embedded(const pugi::xml_node& root) {
  std::size_t ordinal = 0;
  pugi::xml_node n = root;
  while (n) {
    if (n.type() == pugi::node_element) {
      if (auto it = embedded_index_.find(n.internal_object()); it != embedded_index_.end()) {
        embedded_[it->second].ordinal = ordinal;
      }
      ++ordinal;
      if (auto child = n.first_child()) {
        n = child;
        continue;
      }
    }
    while (n != root && !n.next_sibling()) n = n.parent();
    if (n == root) break;
    n = n.next_sibling();
  }
}

void NodeMapBuilder::build(const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  // Rough sizes for typical descriptions; the index grows as needed.
  by_name_.reserve(text_.size() / 256 + 16);
  nodes_.reserve(text_.size() / 64 + 16);
  // Struct entries copy their register's elements; a description may hold
  // 16 times as many elements as tags, which every real one stays far below.
  const auto tags = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '<'));
  element_budget_ = std::min(kMaxElements, 16 * tags + 65536);
  elements_.reserve(std::min(tags, text_.size() / 32 + 16));

  // Pre-order walk of the elements below the root. A collected top-level
  // element's children that hold only text were fully read by the
  // collection, so the walk skips them.
  struct Item {
    pugi::xml_node node;
    std::string_view local;         // known when the collection saw it
    std::string_view parent_local;
    bool parent_groups;             // parent is a Group or RegisterDescription
    bool checked;                   // attributes already checked
  };
  std::vector<Item> stack;
  auto push_children = [&](const pugi::xml_node& n, std::string_view local) {
    bool groups = local == "Group" || local == "RegisterDescription";
    std::size_t mark = stack.size();
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(Item{c, {}, local, groups, false});
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  };
  push_children(root, "RegisterDescription");
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    if (!item.checked) check_unique_attributes(item.node);
    std::string_view local = item.local.empty() ? local_name(item.node) : item.local;
    if (local == "IntSwissKnife" && embeds_formulas(item.parent_local)) {
      embedded_index_.emplace(item.node.internal_object(), embedded_.size());
      embedded_.push_back(Embedded{item.node, 0});
    }
    if (item.parent_groups) {
      top_level(item.node, local);
      // The children of a named Group are top-level themselves: walk them all.
      if (collected_ && local != "Group" && local != "RegisterDescription") {
        for (auto it = walk_children_.rbegin(); it != walk_children_.rend(); ++it) {
          stack.push_back(Item{it->first, it->second, local, false, true});
        }
        continue;
      }
    }
    push_children(item.node, local);
  }
  if (!embedded_.empty()) number_embedded(root);

  if (!embedded_.empty()) {
    // Positions count white-space text, which the main tree drops; a second
    // tree that keeps it numbers the elements.
    std::string copy(text_);
    pugi::xml_document spaced;
    spaced.load_buffer_inplace(copy.data(), copy.size(), kParseFlags | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    std::vector<std::size_t> all = element_positions(spaced);
    positions_.reserve(embedded_.size());
    for (const auto& e : embedded_) positions_.push_back(e.ordinal < all.size() ? all[e.ordinal] : 0);
    for (const auto& f : fixups_) elements_[f.element].text = embedded_name(embedded_index_.at(f.formula));

    // Formulas embedded in register nodes become nodes of their own.
    for (std::size_t k = 0; k < embedded_.size(); ++k) {
      const pugi::xml_node& d = embedded_[k].node;
      std::uint32_t offset = collect(d, "IntSwissKnife", std::nullopt);
      if (auto a = d.attribute("Name")) {
        std::string_view name = a.value();
        if (!by_name_.find(name, [&](std::uint32_t i) { return nodes_[i].name; })) {
          insert(name, "IntSwissKnife", offset, false);
        }
      }
      insert(embedded_name(k), "IntSwissKnife", offset, true);
    }
  }

  if (nodes_.empty()) throw Error("GenICam XML has no named nodes");
  finish();
}

void NodeMapBuilder::finish() {
  struct Key {
    std::uint64_t a, b;
    std::uint32_t index;
  };
  std::vector<Key> order(nodes_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    auto [a, b] = sort_prefix(nodes_[i].name);
    order[i] = Key{a, b, i};
  }
  // Names hold no NUL bytes, so equal prefixes of names up to 16 bytes mean
  // equal names, and only longer names need the rest compared.
  std::sort(order.begin(), order.end(), [&](const Key& x, const Key& y) {
    if (x.a != y.a) return x.a < y.a;
    if (x.b != y.b) return x.b < y.b;
    return nodes_[x.index].name < nodes_[y.index].name;
  });
  std::vector<std::uint32_t> sorted_index(nodes_.size());
  map_.nodes_.resize(nodes_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    const PendingNode& p = nodes_[order[i].index];
    Node& n = map_.nodes_[i];
    n.name = p.name;
    n.kind = p.kind;
    n.elements = Elements(elements_.data() + p.elem_offset, p.elem_count);
    sorted_index[order[i].index] = i;
  }
  by_name_.remap(sorted_index);
  map_.index_ = std::move(by_name_);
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

void NameIndex::remap(const std::vector<std::uint32_t>& remap) {
  for (Slot& s : slots_) {
    if (s.value != 0) s.value = remap[s.value - 1] + 1;
  }
}

}  // namespace detail

// ---- NodeMap ----------------------------------------------------------------

NodeMap::NodeMap() : memo_(std::make_unique<Memo>()) {}
NodeMap::NodeMap(NodeMap&&) noexcept = default;
NodeMap& NodeMap::operator=(NodeMap&&) noexcept = default;
NodeMap::~NodeMap() = default;

NodeMap NodeMap::parse(std::string_view xml) {
  if (xml.size() > kMaxXmlBytes) throw Error("GenICam XML exceeds 32 MiB limit");
  while (!xml.empty() && xml.front() == '\0') xml.remove_prefix(1);
  while (!xml.empty() && xml.back() == '\0') xml.remove_suffix(1);

  NodeMap map;
  // The reader parses the map's own copy of the text in place; the names and
  // texts the map keeps point into it.
  auto buffer = std::make_unique_for_overwrite<char[]>(xml.size() + 1);
  std::memcpy(buffer.get(), xml.data(), xml.size());
  buffer[xml.size()] = '\0';
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer_inplace(buffer.get(), xml.size(), kParseFlags, pugi::encoding_utf8);
  map.text_blocks_.push_back(std::move(buffer));
  if (!r) invalid_xml(fmt::format("{} at byte {}", r.description(), r.offset));
  std::size_t roots = 0;
  for (auto n = doc.first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_doctype: invalid_xml("document type declarations are not allowed");
      case pugi::node_element: ++roots; break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (!trim(n.value()).empty()) invalid_xml("text outside the root element");
        break;
      default: break;
    }
  }
  if (roots != 1) invalid_xml("the document must have exactly one root element");
  if (local_name(doc.document_element()) != "RegisterDescription") {
    throw Error("expected GenICam RegisterDescription root");
  }
  NodeMapBuilder(map, xml).build(doc);
  return map;
}

}  // namespace rudivedava::genicam
