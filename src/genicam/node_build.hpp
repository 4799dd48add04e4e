#pragma once
// Module-internal: what the readers of a description share while they build
// its node map: the rules of its structure, attribute lists keyed by local
// name, and the table of nodes that is sorted into the map at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "genicam/evaluator.hpp"

namespace rudivedava::genicam {

inline constexpr std::string_view kEmbeddedPrefix = "__embedded::";

// What an element's local name says about its place in the description,
// found once per element.
enum WordClass : std::uint8_t {
  kGroups = 1,  // Group, RegisterDescription: its children are top-level nodes
  kEmbeds = 2,  // a register kind whose IntSwissKnife children are embedded formulas
  kEnumEntry = 4,
  kStructEntry = 8,
  kSwissKnife = 16,  // IntSwissKnife
  kRoot = 32,        // RegisterDescription
};

inline std::uint8_t word_class(std::string_view local) {
  switch (local.size()) {
    case 5: return local == "Group" ? kGroups : 0;
    case 6: return local == "IntReg" ? kEmbeds : 0;
    case 8: return local == "Register" || local == "FloatReg" ? kEmbeds : 0;
    case 9:
      if (local == "StringReg" || local == "StructReg") return kEmbeds;
      return local == "EnumEntry" ? kEnumEntry : 0;
    case 11: return local == "StructEntry" ? kStructEntry | kEmbeds : 0;
    case 12: return local == "MaskedIntReg" ? kEmbeds : 0;
    case 13: return local == "IntSwissKnife" ? kSwissKnife : 0;
    case 19: return local == "RegisterDescription" ? kGroups | kRoot : 0;
    default: return 0;
  }
}

// Register kinds whose IntSwissKnife children are embedded address formulas.
inline bool embeds_formulas(std::string_view parent_local) { return (word_class(parent_local) & kEmbeds) != 0; }

// The elements whose children are top-level nodes.
inline bool groups_children(std::string_view local) { return (word_class(local) & kGroups) != 0; }

inline bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// Keyed by local name, in name order: a later attribute of the same local
// name wins. Returns how many are kept, at the front of `room`.
std::size_t sort_attributes(std::span<Attribute> room);

// Attribute lists in blocks that never move; `blocks` owns them.
class AttributeArena {
 public:
  explicit AttributeArena(std::vector<std::unique_ptr<Attribute[]>>& blocks) : blocks_(blocks) {}
  // Room for `count` attributes, of which keep() then takes the first ones.
  // Blocks start small and double up to 4096 attributes: a small
  // description's load then asks for a few kilobytes, not for room the
  // allocator maps afresh, zeroed, for every load.
  std::span<Attribute> room(std::size_t count) {
    if (count > left_) {
      const std::size_t block = std::max(count, next_block_);
      next_block_ = std::min<std::size_t>(2 * next_block_, 4096);
      blocks_.push_back(std::make_unique_for_overwrite<Attribute[]>(block));
      next_ = blocks_.back().get();
      left_ = block;
    }
    return {next_, count};
  }
  std::span<const Attribute> keep(std::size_t used) {
    std::span<const Attribute> kept(next_, used);
    next_ += used;
    left_ -= used;
    return kept;
  }

 private:
  std::vector<std::unique_ptr<Attribute[]>>& blocks_;
  Attribute* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_block_ = 64;
};

// The nodes found so far, each a range of the map's element list (which
// may still grow and move), installed into the map at the end. What
// install() needs of a node (its kind) is taken when the node is added,
// while its kind word is still in the cache.
class NodeTable {
 public:
  void reserve(std::size_t nodes) {
    index_.reserve(nodes);
    nodes_.reserve(nodes);
  }
  bool empty() const { return nodes_.empty(); }
  // contains, add and put see every node but those added later and not
  // yet indexed.
  bool contains(std::string_view key) const {
    return index_.find(key, [&](std::uint32_t i) { return nodes_[i].name; }).has_value();
  }
  // False, changing nothing, when the key is taken.
  bool add(std::string_view key, std::string_view kind, std::uint32_t offset, std::uint32_t count) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    const std::uint32_t h = detail::NameIndex::hash_of(key);
    if (index_.insert(key, h, index, [&](std::uint32_t i) { return nodes_[i].name; }) != index) return false;
    push(key, kind, offset, count, h);
    ++indexed_;
    return true;
  }
  // Adds the node, or replaces the one under its key.
  void put(std::string_view key, std::string_view kind, std::uint32_t offset, std::uint32_t count) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    const std::uint32_t h = detail::NameIndex::hash_of(key);
    const std::uint32_t found = index_.insert(key, h, index, [&](std::uint32_t i) { return nodes_[i].name; });
    if (found == index) {
      push(key, kind, offset, count, h);
      ++indexed_;
    } else {
      // The same name: the node keeps its place.
      nodes_[found] = PendingNode{key, kind, offset, count, h, node_kind(kind)};
    }
  }
  // Adds a node whose key index_later() checks and indexes, together with
  // the others added so, fetching ahead: one at a time, each would wait for
  // its slot of an index much larger than the cache.
  void add_later(std::string_view key, std::string_view kind, std::uint32_t offset, std::uint32_t count) {
    push(key, kind, offset, count, detail::NameIndex::hash_of(key));
  }
  // False when a key was given twice; the table is then to be dropped.
  bool index_later();
  // Moves the nodes into `map`, in the order added, over its final element list.
  void install(Evaluator& map);

 private:
  struct PendingNode {
    std::string_view name;
    std::string_view kind;
    std::uint32_t elem_offset = 0;
    std::uint32_t elem_count = 0;
    std::uint32_t hash = 0;
    NodeKind type = NodeKind::other;
  };
  void push(std::string_view key, std::string_view kind, std::uint32_t offset, std::uint32_t count,
            std::uint32_t h) {
    nodes_.push_back(PendingNode{key, kind, offset, count, h, node_kind(kind)});
  }

  std::vector<PendingNode> nodes_;
  detail::NameIndex index_;
  std::size_t indexed_ = 0;  // nodes_[0, indexed_) are in index_
};

// Reads `xml` straight into `map` in one pass; false, leaving `map` to be
// dropped, when the text holds anything this reader leaves to the exact
// reading through pugixml's tree: markup it does not read, a document
// pugixml or the node map would refuse, or a structure whose refusal
// depends on the order the exact reading meets its parts in.
class MapReader {
 public:
  static bool read(std::string_view xml, Evaluator& map);
};

}  // namespace rudivedava::genicam
