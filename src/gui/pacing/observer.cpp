/*
 * Records which frame of each camera was on screen at a redraw and hands the newly seen frames
 * over once. Redraws and takes share one lock, while an atomic flag lets a take return without it
 * when no redraw showed a camera.
 */
#include "gui/pacing/observer.hpp"

#include <algorithm>

namespace rudivedava::gui::pacing {

bool Draws::redraw(Instant at, const std::vector<std::pair<std::string, std::uint64_t>>& shown) {
  std::lock_guard l(lock_);
  last_redraw_ = at;
  if (!shown.empty()) unread_.store(true, std::memory_order_release);
  for (const auto& [key, id] : shown) {
    auto [it, added] = presented_.try_emplace(key, Presented{id, 1, 1});
    // Showing the same frame again counts nothing: ids 7, 7, 8 give a count of 2.
    if (!added && it->second.frame_id != id) {
      it->second.frame_id = id;
      ++it->second.count;
      ++it->second.fresh;
    }
  }
  // Reading clears the request, so several requests before one redraw give a single true.
  return std::exchange(wake_, false);
}

std::optional<Draws::Presented> Draws::presented(const std::string& key) const {
  std::lock_guard l(lock_);
  auto it = presented_.find(key);
  if (it == presented_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, std::uint32_t>> Draws::take_fresh(std::span<const std::string> cameras) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  // This early return also leaves unlisted cameras' entries in place until a later take.
  if (!unread_.load(std::memory_order_acquire)) return out;
  std::lock_guard l(lock_);
  unread_.store(false, std::memory_order_relaxed);
  for (auto it = presented_.begin(); it != presented_.end();) {
    if (std::find(cameras.begin(), cameras.end(), it->first) == cameras.end()) {
      it = presented_.erase(it);
      continue;
    }
    if (it->second.fresh) out.emplace_back(it->first, std::exchange(it->second.fresh, 0));
    ++it;
  }
  return out;
}

}  // namespace rudivedava::gui::pacing
