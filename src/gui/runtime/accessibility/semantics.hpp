#pragma once
// When a window's accessible tree is collected again. Input (a key, a
// click, a screen reader's request) lets the next pass collect at once;
// otherwise a window that changes on its own (live video, a running
// clock) is collected at most every 250 ms, and a pass skipped for that is
// caught up once the 250 ms are over, so the tree never stays behind.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "gui/platform/geometry.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::accessibility {

class Semantics {
 public:
  static constexpr std::chrono::milliseconds kThrottle{250};

  // An event that may change what a window shows, in any window.
  void event() { ++generation_; }
  // Whether `window` is collected in the pass at `now`; when it is, the
  // collection is recorded, else it waits for `catch_up`.
  bool due(std::uint64_t window, Instant now);
  // When a window that skipped a collection is to be collected; none
  // when it is up to date.
  std::optional<Instant> catch_up(std::uint64_t window) const;
  void forget(std::uint64_t window);

 private:
  struct Collected {
    std::uint64_t generation = 0;
    Instant at;
    bool behind = false;  // a pass changed the window since
  };
  std::uint64_t generation_ = 0;
  std::map<std::uint64_t, Collected> windows_;
};

}  // namespace rudivedava::gui::accessibility
