#pragma once
// What a window really draws, for pacing the live picture against it: an
// invisible wrapper around the window's root counts draws, notes each redraw
// request and which frame of each shown camera was on screen then, and turns
// a pending wake request into one wake message at the next redraw.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/toolkit/ui/wrapper.hpp"

namespace rudivedava::gui::pacing {

class Draws {
 public:
  struct Presented {
    std::uint64_t frame_id = 0;
    std::uint32_t count = 0;  // distinct frames seen on screen, wrapping
    std::uint32_t fresh = 0;  // of those, the ones not yet taken
  };
  void drawn() { draws_.fetch_add(1, std::memory_order_relaxed); }
  // A redraw showing these (camera key, frame id) pairs; whether a wake was
  // asked for since the last one.
  bool redraw(Instant at, const std::vector<std::pair<std::string, std::uint64_t>>& shown);
  void request_wake() {
    std::lock_guard l(lock_);
    wake_ = true;
  }
  std::uint64_t draws() const { return draws_.load(std::memory_order_relaxed); }
  std::optional<Instant> last_redraw() const {
    std::lock_guard l(lock_);
    return last_redraw_;
  }
  std::optional<Presented> presented(const std::string& key) const;
  // The frames each of these cameras showed since the last take; the other
  // cameras' entries are forgotten.
  std::vector<std::pair<std::string, std::uint32_t>> take_fresh(std::span<const std::string> cameras);

 private:
  mutable std::mutex lock_;
  std::optional<Instant> last_redraw_;
  std::map<std::string, Presented> presented_;
  std::atomic<std::uint64_t> draws_{0};  // read on every tick: no lock
  bool wake_ = false;
  // A redraw showed a camera since the last take: an idle window's take
  // needs no lock.
  std::atomic<bool> unread_{false};
};

// Passes everything to the wrapped element; counts its draws and notes its
// redraw requests in `draws`; publishes `wake` at a redraw a wake was asked
// for before. Typed to the message of the root it wraps.
template <class M>
class Observer final : public ui::Wrapper<M> {
 public:
  Observer(ui::Element<M> content, std::shared_ptr<Draws> draws,
           std::vector<std::pair<std::string, std::uint64_t>> shown, M wake)
      : ui::Wrapper<M>(std::move(content)),
        draws_(std::move(draws)),
        shown_(std::move(shown)),
        wake_(std::move(wake)) {}

  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    this->content_->draw(tree, node, context, r);
    draws_->drawn();
  }
  Outcome<M> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                    bool captured) const override {
    Outcome<M> out = this->content_->update(tree, event, node, context, captured);
    if (std::holds_alternative<platform::RedrawRequested>(event) &&
        draws_->redraw(std::chrono::steady_clock::now(), shown_))
      out.published.push_back(wake_);
    return out;
  }

 private:
  std::shared_ptr<Draws> draws_;
  std::vector<std::pair<std::string, std::uint64_t>> shown_;
  M wake_;
};

}  // namespace rudivedava::gui::pacing
