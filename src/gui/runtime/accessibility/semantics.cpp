#include "gui/runtime/accessibility/semantics.hpp"

namespace rudivedava::gui::accessibility {

bool Semantics::due(std::uint64_t window, Instant now) {
  auto it = windows_.find(window);
  // A clock that went back counts as too soon, until an event or the time
  // passes the last collection by the full interval.
  if (it != windows_.end() && it->second.generation == generation_ && (now < it->second.at || now - it->second.at < kThrottle)) {
    it->second.behind = true;
    return false;
  }
  windows_[window] = {generation_, now, false};
  return true;
}

std::optional<Instant> Semantics::catch_up(std::uint64_t window) const {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.behind) return std::nullopt;
  return it->second.at + kThrottle;
}

void Semantics::forget(std::uint64_t window) { windows_.erase(window); }

}  // namespace rudivedava::gui::accessibility
