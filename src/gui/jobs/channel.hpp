#pragma once
// A channel a worker answers the window over, polled by the tick: values in
// order, and whether every sender is gone. The tick never waits on it. A
// channel made with a capacity holds at most that many values: a sender
// that gets ahead waits until the tick reads one, the receiving end goes or
// its own stop is asked. Most polls find nothing: a look at an empty
// channel that still has a sender takes no lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace rudivedava::gui::jobs {

template <class T>
class Channel {
  struct State {
    std::mutex lock;
    std::condition_variable_any room;
    std::deque<T> values;
    std::size_t capacity = 0;  // 0: any number
    // Changed under the lock; read without it by a poll that may find
    // nothing, which then takes the lock to be sure.
    std::atomic<std::size_t> senders{1};
    std::atomic<std::size_t> queued{0};
    bool receiver = true;
  };

 public:
  enum class Poll : std::uint8_t { value, empty, disconnected };

  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(const Sender& o) : state_(o.state_) {
      if (state_) {
        std::lock_guard g(state_->lock);
        ++state_->senders;
      }
    }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
      std::swap(state_, o.state_);
      return *this;
    }
    ~Sender() {
      if (!state_) return;
      std::lock_guard g(state_->lock);
      --state_->senders;
    }
    // Queues the value; kept only while the receiving end lives. False when
    // it was dropped: the receiving end is gone, or `stop` ended the wait
    // for room.
    bool send(T value, std::stop_token stop = {}) {
      if (!state_) return false;
      std::unique_lock g(state_->lock);
      auto room = [&] { return !state_->receiver || state_->capacity == 0 || state_->values.size() < state_->capacity; };
      if (!room()) state_->room.wait(g, stop, room);
      if (!state_->receiver || !room()) return false;
      state_->values.push_back(std::move(value));
      state_->queued.store(state_->values.size(), std::memory_order_release);
      return true;
    }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&& o) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        drop();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    ~Receiver() { drop(); }
    // The oldest value without waiting; `out` set only for Poll::value. A
    // channel reports disconnected once it is empty and no sender is left.
    Poll try_receive(std::optional<T>& out) {
      out.reset();
      if (!state_) return Poll::disconnected;
      // A value sent before this look was counted before the send returned.
      if (state_->queued.load(std::memory_order_acquire) == 0 && state_->senders.load(std::memory_order_acquire) != 0)
        return Poll::empty;
      return receive_locked(out);
    }

   private:
    // Out of line, so that the empty look above is inlined where it is asked.
    [[gnu::noinline]] Poll receive_locked(std::optional<T>& out) {
      std::lock_guard g(state_->lock);
      if (!state_->values.empty()) {
        out.emplace(std::move(state_->values.front()));
        state_->values.pop_front();
        state_->queued.store(state_->values.size(), std::memory_order_release);
        state_->room.notify_all();
        return Poll::value;
      }
      return state_->senders == 0 ? Poll::disconnected : Poll::empty;
    }

    // Values sent later are dropped at once.
    void drop() {
      if (!state_) return;
      std::deque<T> left;
      {
        std::lock_guard g(state_->lock);
        state_->receiver = false;
        left.swap(state_->values);
        state_->queued.store(0, std::memory_order_release);
        state_->room.notify_all();
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make(std::size_t capacity = 0) {
    auto s = std::make_shared<State>();
    s->capacity = capacity;
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace rudivedava::gui::jobs
