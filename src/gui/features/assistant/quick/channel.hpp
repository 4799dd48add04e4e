#pragma once
// The channel over which one Quick Command worker reports to the window: at
// most `capacity` events queued, a worker that gets ahead waiting for the
// window to read, and the window told when the worker is gone. The window
// only ever tries to receive; a worker's wait ends when the window lets go
// of its end or the worker's thread is asked to stop.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace rudivedava::gui::features::assistant::runner {

inline constexpr std::size_t kChannelCapacity = 32;

template <class T>
class Channel {
  struct State {
    explicit State(std::size_t capacity) : capacity(capacity) {}
    std::mutex lock;
    std::condition_variable_any room;
    std::deque<T> values;
    std::size_t capacity;
    bool sender = true;
    bool receiver = true;
  };

 public:
  enum class Poll : std::uint8_t { value, empty, disconnected };

  // The worker's end: one, moved, never copied.
  class Sender {
   public:
    Sender() = default;
    Sender(std::shared_ptr<State> s, std::stop_token stop) : state_(std::move(s)), stop_(std::move(stop)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
      if (this != &o) {
        close();
        state_ = std::move(o.state_);
        stop_ = std::move(o.stop_);
      }
      return *this;
    }
    ~Sender() { close(); }
    // The thread's stop asks every later wait to give up.
    void watch(std::stop_token stop) { stop_ = std::move(stop); }
    // Queues the value, waiting while the channel is full. False, the value
    // dropped, when the window's end is gone or the thread must stop.
    bool send(T value) {
      if (!state_) return false;
      std::unique_lock g(state_->lock);
      state_->room.wait(g, stop_, [&] { return !state_->receiver || state_->values.size() < state_->capacity; });
      if (!state_->receiver || state_->values.size() >= state_->capacity) return false;
      state_->values.push_back(std::move(value));
      return true;
    }

   private:
    void close() {
      if (!state_) return;
      std::lock_guard g(state_->lock);
      state_->sender = false;
      state_.reset();
    }
    std::shared_ptr<State> state_;
    std::stop_token stop_;
  };

  // The window's end.
  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        close();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    ~Receiver() { close(); }
    // The oldest value without waiting; disconnected once it is empty and
    // the worker has let go of its end.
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
    // A waiting worker is woken; what it queued is dropped with the end.
    void close() {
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

  static std::pair<Sender, Receiver> make(std::size_t capacity = kChannelCapacity) {
    auto s = std::make_shared<State>(capacity);
    return {Sender(s, {}), Receiver(s)};
  }
};

}  // namespace rudivedava::gui::features::assistant::runner
