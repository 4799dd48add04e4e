#pragma once
// A channel a worker answers the window over, polled by the tick: any number
// of values in order, and whether every sender is gone. The tick never
// waits on it.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace rudivedava::gui::jobs {

template <class T>
class Channel {
  struct State {
    std::mutex lock;
    std::deque<T> values;
    std::size_t senders = 1;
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
    // Queues the value; kept only while the receiving end lives.
    void send(T value) {
      if (!state_) return;
      std::lock_guard g(state_->lock);
      if (state_->receiver) state_->values.push_back(std::move(value));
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
      std::lock_guard g(state_->lock);
      if (!state_->values.empty()) {
        out.emplace(std::move(state_->values.front()));
        state_->values.pop_front();
        return Poll::value;
      }
      return state_->senders == 0 ? Poll::disconnected : Poll::empty;
    }

   private:
    // Values sent later are dropped at once.
    void drop() {
      if (!state_) return;
      std::deque<T> left;
      {
        std::lock_guard g(state_->lock);
        state_->receiver = false;
        left.swap(state_->values);
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace rudivedava::gui::jobs
