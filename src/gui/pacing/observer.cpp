#include "gui/pacing/observer.hpp"

namespace rudivedava::gui::pacing {

bool Draws::redraw(Instant at, const std::vector<std::pair<std::string, std::uint64_t>>& shown) {
  std::lock_guard l(lock_);
  last_redraw_ = at;
  for (const auto& [key, id] : shown) {
    auto [it, fresh] = presented_.try_emplace(key, Presented{id, 1});
    if (!fresh && it->second.frame_id != id) {
      it->second.frame_id = id;
      ++it->second.count;
    }
  }
  return std::exchange(wake_, false);
}

std::optional<Draws::Presented> Draws::presented(const std::string& key) const {
  std::lock_guard l(lock_);
  auto it = presented_.find(key);
  if (it == presented_.end()) return std::nullopt;
  return it->second;
}

}  // namespace rudivedava::gui::pacing
