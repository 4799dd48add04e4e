#pragma once
// A camera's GenICam node map: its register description, parsed once, and
// the questions the rest of the program asks of it, every answer evaluated
// afresh through the camera's register access. This is the module's whole
// public surface; the evaluation itself lives behind it.
//
// A node map is used by one thread at a time. Failures throw Error.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "genicam/feature_info.hpp"
#include "genicam/value.hpp"
#include "types/types.hpp"

namespace rudivedava::genicam {

using types::RegisterIo;

struct Bounds {
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> inc;
  bool operator==(const Bounds&) const = default;
};

enum class Availability : std::uint8_t { available = 0, unavailable = 1, not_implemented = 2 };

// What a node says about itself, read from its description alone.
struct NodeFacts {
  std::string_view name;
  FeatureKind kind;
  std::string_view display_name;  // the name when the node gives none
  std::optional<std::string_view> unit;
  bool invisible = false;  // its first Visibility is "Invisible"
  bool reachable = true;   // in the category tree, or the description has none
};

class Evaluator;
struct ReadCache;

// The register reads of one camera operation, kept while this guard lives
// (NodeMap::cache_reads).
class CachedReads {
 public:
  CachedReads(CachedReads&& other) noexcept;
  CachedReads& operator=(CachedReads&&) = delete;
  CachedReads(const CachedReads&) = delete;
  CachedReads& operator=(const CachedReads&) = delete;
  ~CachedReads();

 private:
  friend class NodeMap;
  explicit CachedReads(std::shared_ptr<ReadCache> owned);
  std::shared_ptr<ReadCache> owned_;  // none for a guard nested in another
};

class NodeMap {
 public:
  // The only way to build a node map.
  static NodeMap parse(std::string_view xml);

  NodeMap(NodeMap&&) noexcept;
  NodeMap& operator=(NodeMap&&) noexcept;
  ~NodeMap();

  std::size_t size() const;
  bool contains(std::string_view name) const;
  // Every node, in byte-wise name order; views into the map.
  std::vector<NodeFacts> facts() const;

  // The value as JSON: a number, a boolean, or text (an enumeration gives
  // its entry's symbol); null for a command.
  json::Value value(RegisterIo& io, std::string_view name) const;
  void set(RegisterIo& io, std::string_view name, std::string_view text);
  // The same path as set, writing nothing and testing no lock.
  void validate_set(RegisterIo& io, std::string_view name, std::string_view text);
  void check_writable(RegisterIo& io, std::string_view name) const;
  // No read-only access along the feature's value links: it can be written
  // when nothing locks it. False for unknown names; never fails.
  bool statically_writable(RegisterIo& io, std::string_view name) const;
  // A pIsLocked along the feature's value links (at most 65 nodes) reads a
  // number other than 0, a NaN included. False when nothing is locked and
  // whenever a node, a link or a lock cannot be followed; never fails.
  bool locked(RegisterIo& io, std::string_view name) const;
  // The nodes the feature's locks read (through pointers and formula
  // variables) include one that another of `others` resolves its value
  // through, every indexed branch counted. The feature itself is skipped.
  bool lock_depends_on(std::string_view name, std::span<const std::string> others) const;
  void execute(RegisterIo& io, std::string_view name);
  // True when the command completed, false when the timeout passed first.
  bool wait_done(RegisterIo& io, std::string_view name, std::chrono::nanoseconds timeout) const;

  // Within one camera operation: while the guard lives, a register this
  // operation already read through `io` is answered from memory, so the
  // selector and bank reads of many values are made once. A write through
  // the node map, also a failed one, forgets what it may have changed: a
  // write of a selector (a node with pSelected) forgets the registers its
  // value depends on, those declaring in a pInvalidator a node it changes,
  // and those of the features it selects unless addressed per bank through
  // a pIndex that follows it; every other write forgets every read. A
  // selector given again a value its register was read holding, with
  // nothing written since that may have changed it, is known without a
  // read: switched bank by bank and back, it is read once in each choice,
  // whether its register is declared WriteThrough or not. The end
  // of the outermost guard forgets every read, so nothing read is ever
  // carried into the next operation. Command polls, reads through another
  // access and read-modify-writes go to the device. A write that bypasses
  // the node map must call forget_reads.
  [[nodiscard]] CachedReads cache_reads(RegisterIo& io) const;
  void forget_reads() const;

  std::vector<FeatureInfo> features(RegisterIo& io) const;
  Bounds bounds(RegisterIo& io, std::string_view name) const;
  std::vector<std::string> choices(RegisterIo& io, std::string_view name) const;
  // The selectors that choose which of the feature's values is seen: index
  // nodes along its value links and the selectors naming it in pSelected,
  // in byte-wise name order.
  std::vector<std::string> selectors(std::string_view name) const;
  // Whether the feature is implemented and available along its value links.
  Availability chain_availability(RegisterIo& io, std::string_view name) const;
  // The same for one entry of an enumeration, by name or symbol; an unknown
  // feature or entry is not implemented.
  Availability entry_availability(RegisterIo& io, std::string_view feature, std::string_view entry) const;

 private:
  explicit NodeMap(std::unique_ptr<Evaluator> evaluator);
  std::unique_ptr<Evaluator> evaluator_;
};

}  // namespace rudivedava::genicam
