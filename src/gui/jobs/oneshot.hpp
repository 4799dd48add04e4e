#pragma once
// A one-shot reply channel: at most one value from a worker thread to the
// task that waits for it. The receiver learns the value, or that the sender
// was dropped without sending.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace rudivedava::gui::jobs {

template <class T>
class OneShot {
  struct State {
    std::mutex lock;
    std::optional<T> value;
    bool closed = false;  // the sender is gone
    std::function<void(std::optional<T>)> ready;
  };

 public:
  class Receiver;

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
    // Delivers the value; a second send does nothing.
    void send(T value) {
      if (!state_) return;
      std::function<void(std::optional<T>)> ready;
      {
        std::lock_guard g(state_->lock);
        if (state_->closed) return;
        state_->closed = true;
        if (state_->ready)
          ready = std::move(state_->ready);
        else
          state_->value = std::move(value);
      }
      if (ready) ready(std::move(value));
      state_.reset();
    }

   private:
    void close() {
      if (!state_) return;
      std::function<void(std::optional<T>)> ready;
      {
        std::lock_guard g(state_->lock);
        if (!state_->closed) {
          state_->closed = true;
          ready = std::move(state_->ready);
        }
      }
      if (ready) ready(std::nullopt);
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // Calls `ready` exactly once: with the value, or none when the sender was
    // dropped. It runs on the sender's thread, or here when the outcome is
    // already known.
    void on_ready(std::function<void(std::optional<T>)> ready) {
      if (!state_) {
        ready(std::nullopt);
        return;
      }
      std::optional<T> now;
      bool known = false;
      {
        std::lock_guard g(state_->lock);
        if (state_->closed) {
          known = true;
          now = std::move(state_->value);
        } else {
          state_->ready = std::move(ready);
        }
      }
      if (known) ready(std::move(now));
      state_.reset();
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace rudivedava::gui::jobs
