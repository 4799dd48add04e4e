#pragma once
// An unbounded one-sender, one-receiver channel. Dropping either end tells
// the other: the receiver sees the end once the queue is empty, the sender
// sees that nobody will read what it sends. A poll of an empty channel whose
// sender lives takes no lock: an interface thread makes one every tick.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace rudivedava::accel {

template <class T>
class Channel {
  struct Shared {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> items;
    // Changed under the lock; read without it by a poll that may find
    // nothing, which then takes the lock to be sure.
    std::atomic<std::size_t> queued{0};
    std::atomic<bool> sender_alive{true};
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
      if (this != &o) {
        close();
        s_ = std::move(o.s_);
      }
      return *this;
    }
    ~Sender() { close(); }

    // False when the receiver is gone; the item is then dropped.
    bool send(T item) {
      if (!s_) return false;
      std::lock_guard g(s_->lock);
      if (!s_->receiver_alive) return false;
      s_->items.push_back(std::move(item));
      s_->queued.store(s_->items.size(), std::memory_order_release);
      s_->ready.notify_one();
      return true;
    }
    void close() {
      if (!s_) return;
      {
        std::lock_guard g(s_->lock);
        s_->sender_alive = false;
      }
      s_->ready.notify_all();
      s_.reset();
    }

   private:
    std::shared_ptr<Shared> s_;
  };

  class Receiver {
   public:
    enum class Status { item, timeout, closed };

    Receiver() = default;
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        close();
        s_ = std::move(o.s_);
      }
      return *this;
    }
    ~Receiver() { close(); }

    // The next item, or nothing once the sender is gone and the queue empty.
    std::optional<T> recv() {
      if (!s_) return std::nullopt;
      std::unique_lock g(s_->lock);
      s_->ready.wait(g, [&] { return !s_->items.empty() || !s_->sender_alive; });
      return take(g);
    }

    // The same, or nothing once `stop` is requested.
    std::optional<T> recv(const std::stop_token& stop) {
      if (!s_) return std::nullopt;
      // Made before the lock is taken: it runs at once when the stop was
      // requested already. Notifying under the lock loses no wake-up.
      std::stop_callback wake(stop, [s = s_] {
        std::lock_guard g(s->lock);
        s->ready.notify_all();
      });
      std::unique_lock g(s_->lock);
      s_->ready.wait(g, [&] { return !s_->items.empty() || !s_->sender_alive || stop.stop_requested(); });
      if (stop.stop_requested()) return std::nullopt;
      return take(g);
    }

    // What is there now, without waiting or reading a clock: the answer of
    // recv_until at a deadline already passed. An interface thread's poll.
    std::pair<Status, std::optional<T>> try_recv() {
      if (!s_) return {Status::closed, std::nullopt};
      // An item sent before this look was counted before the send returned.
      if (s_->queued.load(std::memory_order_acquire) == 0 && s_->sender_alive.load(std::memory_order_acquire))
        return {Status::timeout, std::nullopt};
      std::unique_lock g(s_->lock);
      if (s_->items.empty() && s_->sender_alive) return {Status::timeout, std::nullopt};
      auto item = take(g);
      return {item ? Status::item : Status::closed, std::move(item)};
    }

    // A deadline already passed only looks: a timed wait would still sleep
    // out the kernel's timer slack (tens of microseconds) on an interface
    // thread that polls once a frame.
    template <class Clock, class Dur>
    std::pair<Status, std::optional<T>> recv_until(std::chrono::time_point<Clock, Dur> deadline) {
      if (!s_) return {Status::closed, std::nullopt};
      std::unique_lock g(s_->lock);
      const auto ready = [&] { return !s_->items.empty() || !s_->sender_alive; };
      if (!ready() && (Clock::now() >= deadline || !s_->ready.wait_until(g, deadline, ready)))
        return {Status::timeout, std::nullopt};
      auto item = take(g);
      return {item ? Status::item : Status::closed, std::move(item)};
    }

    void close() {
      if (!s_) return;
      std::deque<T> dropped;
      {
        std::lock_guard g(s_->lock);
        s_->receiver_alive = false;
        dropped.swap(s_->items);
        s_->queued.store(0, std::memory_order_release);
      }
      s_.reset();
    }

   private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
      if (s_->items.empty()) return std::nullopt;
      T item = std::move(s_->items.front());
      s_->items.pop_front();
      s_->queued.store(s_->items.size(), std::memory_order_release);
      return item;
    }
    std::shared_ptr<Shared> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<Shared>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace rudivedava::accel
