#pragma once
// Subscriptions: every source of messages from outside a user's click. The
// runtime asks for the wanted list after every update and compares it with
// what runs: a subscription whose identity (its kind and the data it was made
// from) is unchanged keeps running, a new one starts, one no longer wanted
// stops. So a timer, a watcher or a listener exists only while the state asks
// for it, and an unchanged state restarts nothing.
//
// Three kinds of source:
// - listeners turn platform events into messages on the interface thread;
// - timers publish on the interface thread every interval;
// - channel streams run a producer thread that sends into a bounded channel,
//   whose messages the interface thread takes one at a time.
//
// A source publishes one message type: BasicSubscription<Msg> is any
// message's, mapped into the root's by `map`; a feature's code needs only
// this header. The root message's `Subscription` and the running set are in
// gui/runtime/subscriptions/subscription.hpp.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "gui/platform/shell.hpp"

namespace rudivedava::gui {

struct Message;  // the root message: the sources' message unless a caller names another
using WindowId = std::uint64_t;  // as the shell counts windows

// Publishes a message; called on the interface thread only.
template <class Msg>
using BasicSink = std::function<void(Msg)>;

// What a send without waiting did, whatever the channel carries.
enum class ChannelSent : std::uint8_t { sent, full, closed };

// A bounded channel between one producer thread and the interface thread.
// Capacity 0 is a hand-over: each send waits until the interface thread took
// the message, so a busy interface slows the producer instead of queueing.
template <class Msg>
class BasicChannel {
 public:
  explicit BasicChannel(std::size_t capacity) : capacity_(capacity) {}

  // False once the channel is closed (the subscription stopped): the producer
  // should end.
  bool send(Msg message);
  // Sends without waiting: full while the channel holds `capacity` messages
  // (capacity 0: while the last one is not taken yet).
  using Sent = ChannelSent;
  Sent try_send(Msg message);
  // The next message, if one waits (interface thread).
  std::optional<Msg> take();
  void close();
  bool closed() const;
  // Called after every send with a message waiting; set by the stream.
  void on_ready(std::function<void()> ready) { ready_ = std::move(ready); }

 private:
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Msg> queue_;
  std::uint64_t sent_ = 0, taken_ = 0;
  bool closed_ = false;
  std::function<void()> ready_;
};

// What a running source holds; stopping it is destroying it. Sources that
// end together are first all asked to stop, then destroyed, so that each
// waits for its own thread while the others end too, not one after another.
class Running {
 public:
  virtual ~Running() = default;
  virtual void request_stop() {}
};

template <class Msg>
struct BasicSubscription {
  // Kind and data, as text: equal identities are one running source.
  std::string identity;
  // Listeners: a platform event (and whether a widget captured it) to a
  // message, on the interface thread.
  std::function<std::optional<Msg>(const platform::Event&, bool captured)> listen;
  // Timers and streams: starts the source, which publishes through the sink.
  std::function<std::unique_ptr<Running>(platform::Shell&, BasicSink<Msg>)> start;
  // A listener that wants every display frame of this window: while it runs
  // the loop keeps asking the window for frames.
  std::optional<WindowId> frames;

  // Every message passes through f and the source publishes what f returns;
  // the identity gains `tag` so that the same source mapped two ways runs
  // twice.
  template <class F>
  BasicSubscription<std::decay_t<std::invoke_result_t<F&, Msg>>> map(std::string tag, F f) &&;
};

// Publishes `every` on the interface thread at each interval; the interval is
// part of the identity, so a changed interval restarts the timer and an
// unchanged one keeps its phase.
template <class Msg = Message>
BasicSubscription<Msg> timer(std::string kind, std::chrono::nanoseconds interval, std::type_identity_t<Msg> every);

// A producer thread sending into a channel of the given capacity. The
// producer gets the channel and a stop token; it should return once `send`
// answers false or a stop is requested (it may also hand the channel on and
// end: the stream yields what is sent until it stops). Stopping the
// subscription closes the channel, requests the stop and joins the thread.
template <class Msg>
using BasicProducer = std::function<void(const std::shared_ptr<BasicChannel<Msg>>&, std::stop_token)>;
template <class Msg = Message>
BasicSubscription<Msg> channel_stream(std::string identity, std::size_t capacity,
                                      std::type_identity_t<BasicProducer<Msg>> producer);

// A listener over platform events.
template <class Msg = Message>
BasicSubscription<Msg> listener(
    std::string identity,
    std::type_identity_t<std::function<std::optional<Msg>(const platform::Event&, bool captured)>> listen);

// Definitions of the templates above; the root message's are compiled once,
// in subscription.cpp.

template <class Msg>
bool BasicChannel<Msg>::send(Msg message) {
  std::unique_lock lock(lock_);
  if (capacity_ > 0) changed_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
  if (closed_) return false;
  queue_.push_back(std::move(message));
  const std::uint64_t mine = ++sent_;
  auto ready = ready_;
  lock.unlock();
  if (ready) ready();
  if (capacity_ == 0) {
    lock.lock();
    changed_.wait(lock, [&] { return closed_ || taken_ >= mine; });
    return !closed_;
  }
  return true;
}

template <class Msg>
typename BasicChannel<Msg>::Sent BasicChannel<Msg>::try_send(Msg message) {
  std::unique_lock lock(lock_);
  if (closed_) return Sent::closed;
  if (queue_.size() >= std::max<std::size_t>(capacity_, 1)) return Sent::full;
  queue_.push_back(std::move(message));
  ++sent_;
  auto ready = ready_;
  lock.unlock();
  if (ready) ready();
  return Sent::sent;
}

template <class Msg>
std::optional<Msg> BasicChannel<Msg>::take() {
  std::lock_guard lock(lock_);
  if (closed_ || queue_.empty()) return std::nullopt;
  Msg m = std::move(queue_.front());
  queue_.pop_front();
  ++taken_;
  changed_.notify_all();
  return m;
}

template <class Msg>
void BasicChannel<Msg>::close() {
  std::lock_guard lock(lock_);
  closed_ = true;
  queue_.clear();
  changed_.notify_all();
}

template <class Msg>
bool BasicChannel<Msg>::closed() const {
  std::lock_guard lock(lock_);
  return closed_;
}

template <class Msg>
template <class F>
BasicSubscription<std::decay_t<std::invoke_result_t<F&, Msg>>> BasicSubscription<Msg>::map(std::string tag, F f) && {
  using To = std::decay_t<std::invoke_result_t<F&, Msg>>;
  BasicSubscription<To> out;
  out.identity = tag + "/" + identity;
  out.frames = frames;
  auto shared = std::make_shared<F>(std::move(f));
  if (listen)
    out.listen = [inner = std::move(listen), shared](const platform::Event& e, bool captured) -> std::optional<To> {
      auto m = inner(e, captured);
      if (!m) return std::nullopt;
      return (*shared)(std::move(*m));
    };
  if (start)
    out.start = [inner = std::move(start), shared](platform::Shell& shell, BasicSink<To> sink) {
      return inner(shell, [sink = std::move(sink), shared](Msg m) { sink((*shared)(std::move(m))); });
    };
  return out;
}

namespace subscription_detail {

// A shell timer calling `tick` every interval (at least 1 ms) until the
// returned source is destroyed.
std::unique_ptr<Running> start_timer(platform::Shell& shell, std::chrono::nanoseconds interval,
                                     std::function<void()> tick);

// The stream's shared part: posted take-jobs hold it weakly, so a job that
// runs after the stop publishes nothing.
template <class Msg>
struct StreamState {
  std::shared_ptr<BasicChannel<Msg>> channel;
  BasicSink<Msg> sink;
  StreamState(std::size_t capacity, BasicSink<Msg> s)
      : channel(std::make_shared<BasicChannel<Msg>>(capacity)), sink(std::move(s)) {}
};

template <class Msg>
class RunningStream final : public Running {
 public:
  RunningStream(platform::Shell& shell, std::size_t capacity, BasicSink<Msg> sink, const BasicProducer<Msg>& producer)
      : state_(std::make_shared<StreamState<Msg>>(capacity, std::move(sink))) {
    std::weak_ptr<StreamState<Msg>> weak = state_;
    state_->channel->on_ready([&shell, weak] {
      shell.post([weak] {
        if (auto s = weak.lock())
          if (auto m = s->channel->take()) s->sink(std::move(*m));
      });
    });
    thread_ = std::jthread([channel = state_->channel, producer](std::stop_token stop) { producer(channel, stop); });
  }
  ~RunningStream() override {
    request_stop();
    if (thread_.joinable()) thread_.join();
  }
  void request_stop() override {
    state_->channel->close();
    thread_.request_stop();
  }

 private:
  std::shared_ptr<StreamState<Msg>> state_;
  std::jthread thread_;
};

}  // namespace subscription_detail

template <class Msg>
BasicSubscription<Msg> timer(std::string kind, std::chrono::nanoseconds interval, std::type_identity_t<Msg> every) {
  BasicSubscription<Msg> s;
  s.identity = kind + ":" + std::to_string(interval.count()) + "ns";
  s.start = [interval, every = std::move(every)](platform::Shell& shell, BasicSink<Msg> sink) {
    return subscription_detail::start_timer(shell, interval, [sink = std::move(sink), every] { sink(every); });
  };
  return s;
}

template <class Msg>
BasicSubscription<Msg> channel_stream(std::string identity, std::size_t capacity,
                                      std::type_identity_t<BasicProducer<Msg>> producer) {
  BasicSubscription<Msg> s;
  s.identity = std::move(identity);
  s.start = [capacity, producer = std::move(producer)](platform::Shell& shell,
                                                       BasicSink<Msg> sink) -> std::unique_ptr<Running> {
    return std::make_unique<subscription_detail::RunningStream<Msg>>(shell, capacity, std::move(sink), producer);
  };
  return s;
}

template <class Msg>
BasicSubscription<Msg> listener(
    std::string identity,
    std::type_identity_t<std::function<std::optional<Msg>(const platform::Event&, bool captured)>> listen) {
  BasicSubscription<Msg> s;
  s.identity = std::move(identity);
  s.listen = std::move(listen);
  return s;
}

}  // namespace rudivedava::gui
