#pragma once
// The per-request memo of the node map's evaluation core. A request is one
// top-level read, write or listing entry; within it each node's value,
// availability and bounds are computed once.
// Bounds never fail, but limits cut off by the depth limit are absent, so
// bounds too are reused only at the same or a greater depth. Successes are reused at any
// depth, failures only at the same or a greater depth (a shallower visit may
// still succeed within the depth limit). Every device write starts a new
// generation, so nothing read before a write is reused after it.

#include <exception>
#include <string>
#include <vector>

#include "genicam/evaluator.hpp"

namespace rudivedava::genicam {

struct Evaluator::Memo {
  struct ValueSlot {
    std::uint32_t generation = 0;
    unsigned depth = 0;
    Value value;
    std::exception_ptr error;
  };
  struct CheckSlot {
    std::uint32_t generation = 0;
    unsigned depth = 0;
    std::exception_ptr error;
  };
  struct BoundsSlot {
    std::uint32_t generation = 0;
    unsigned depth = 0;
    Bounds bounds;
  };

  bool active = false;
  std::uint32_t generation = 0;
  std::size_t visits = 0;
  std::string feature;
  std::vector<ValueSlot> values;
  std::vector<CheckSlot> available;
  std::vector<BoundsSlot> bounds;
  std::vector<ValueSlot> dry_writes;  // keyed by node and the value validated

  void next_generation() {
    if (++generation == 0) {
      for (auto& s : values) s.generation = 0;
      for (auto& s : available) s.generation = 0;
      for (auto& s : bounds) s.generation = 0;
      for (auto& s : dry_writes) s.generation = 0;
      generation = 1;
    }
  }

  template <class Slot>
  bool usable(const Slot& s, unsigned depth) const {
    return active && s.generation == generation && (!s.error || depth >= s.depth);
  }

  template <class Slot>
  void remember(Slot& s, unsigned depth, std::exception_ptr error) {
    if (!active) return;
    s.generation = generation;
    s.depth = depth;
    s.error = std::move(error);
  }
};

// Opens a request unless one is already running; nested calls join it.
class RequestScope {
 public:
  RequestScope(const Evaluator& map, std::string_view feature) : memo_(*map.memo_) {
    if (memo_.active) return;
    owner_ = true;
    memo_.active = true;
    memo_.visits = 0;
    memo_.feature.assign(feature);
    memo_.next_generation();
    const std::size_t n = map.nodes_.size();
    if (memo_.values.size() != n) {
      memo_.values.resize(n);
      memo_.available.resize(n);
      memo_.bounds.resize(n);
      memo_.dry_writes.resize(n);
    }
  }
  ~RequestScope() {
    if (owner_) memo_.active = false;
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  Evaluator::Memo& memo_;
  bool owner_ = false;
};

}  // namespace rudivedava::genicam
