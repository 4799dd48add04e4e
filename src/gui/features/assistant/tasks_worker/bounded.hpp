#pragma once
// A channel that holds at most `capacity` undelivered values: a sender
// waits while it is full, so a reader that stops draining holds the
// producer back instead of losing values or growing without bound. A send
// fails at once when the reader is gone, and ends when the sender's stop
// token asks it to.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "gui/jobs/channel.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {

template <class T>
class Bounded {
  struct State {
    explicit State(std::size_t c) : capacity(c) {}
    std::mutex lock;
    std::condition_variable room;
    std::deque<T> values;
    std::size_t capacity;
    bool sender = true;
    bool receiver = true;
  };

 public:
  using Poll = typename jobs::Channel<T>::Poll;

  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
      if (this != &o) {
        close();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    ~Sender() { close(); }

    // Waits for room; false when the value was dropped (reader gone, or
    // `stop` asked first).
    bool send(T value, std::stop_token stop = {}) {
      if (!state_) return false;
      // Made before the lock is taken and ended after it is released: the
      // callback takes the lock itself.
      std::stop_callback wake(stop, [s = state_] {
        std::lock_guard inner(s->lock);
        s->room.notify_all();
      });
      std::unique_lock g(state_->lock);
      state_->room.wait(g, [&] {
        return !state_->receiver || stop.stop_requested() || state_->values.size() < state_->capacity;
      });
      if (!state_->receiver || stop.stop_requested()) return false;
      state_->values.push_back(std::move(value));
      g.unlock();
      return true;
    }

   private:
    void close() {
      if (!state_) return;
      std::lock_guard g(state_->lock);
      state_->sender = false;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        drop();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    ~Receiver() { drop(); }

    // The oldest value without waiting; disconnected once empty with the
    // sender gone.
    Poll try_receive(std::optional<T>& out) {
      out.reset();
      if (!state_) return Poll::disconnected;
      std::lock_guard g(state_->lock);
      if (!state_->values.empty()) {
        out.emplace(std::move(state_->values.front()));
        state_->values.pop_front();
        state_->room.notify_all();
        return Poll::value;
      }
      return state_->sender ? Poll::empty : Poll::disconnected;
    }

   private:
    void drop() {
      if (!state_) return;
      std::deque<T> left;
      {
        std::lock_guard g(state_->lock);
        state_->receiver = false;
        left.swap(state_->values);
        state_->room.notify_all();
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make(std::size_t capacity) {
    auto s = std::make_shared<State>(capacity);
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace rudivedava::gui::features::assistant::tasks_worker
