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

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/platform/shell.hpp"

namespace rudivedava::gui {

// Publishes a message; called on the interface thread only.
using Sink = std::function<void(Message)>;

// A bounded channel between one producer thread and the interface thread.
// Capacity 0 is a hand-over: each send waits until the interface thread took
// the message, so a busy interface slows the producer instead of queueing.
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  // False once the channel is closed (the subscription stopped): the producer
  // should end.
  bool send(Message message);
  // Sends without waiting: full while the channel holds `capacity` messages
  // (capacity 0: while the last one is not taken yet).
  enum class Sent : std::uint8_t { sent, full, closed };
  Sent try_send(Message message);
  // The next message, if one waits (interface thread).
  std::optional<Message> take();
  void close();
  bool closed() const;
  // Called after every send with a message waiting; set by the stream.
  void on_ready(std::function<void()> ready) { ready_ = std::move(ready); }

 private:
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Message> queue_;
  std::uint64_t sent_ = 0, taken_ = 0;
  bool closed_ = false;
  std::function<void()> ready_;
};

// What a running source holds; stopping it is destroying it.
class Running {
 public:
  virtual ~Running() = default;
};

struct Subscription {
  // Kind and data, as text: equal identities are one running source.
  std::string identity;
  // Listeners: a platform event (and whether a widget captured it) to a
  // message, on the interface thread.
  std::function<std::optional<Message>(const platform::Event&, bool captured)> listen;
  // Timers and streams: starts the source, which publishes through the sink.
  std::function<std::unique_ptr<Running>(platform::Shell&, Sink)> start;
  // A listener that wants every display frame of this window: while it runs
  // the loop keeps asking the window for frames.
  std::optional<WindowId> frames;

  // Every message passes through f; the identity gains `tag` so that the same
  // source mapped two ways runs twice.
  Subscription map(std::string tag, std::function<Message(Message)> f) &&;
};

// Publishes `every` on the interface thread at each interval; the interval is
// part of the identity, so a changed interval restarts the timer and an
// unchanged one keeps its phase.
Subscription timer(std::string kind, std::chrono::nanoseconds interval, Message every);

// A producer thread sending into a channel of the given capacity. The
// producer gets the channel and a stop token; it should return once `send`
// answers false or a stop is requested (it may also hand the channel on and
// end: the stream yields what is sent until it stops). Stopping the
// subscription closes the channel, requests the stop and joins the thread.
using Producer = std::function<void(const std::shared_ptr<Channel>&, std::stop_token)>;
Subscription channel_stream(std::string identity, std::size_t capacity, Producer producer);

// A listener over platform events.
Subscription listener(std::string identity,
                      std::function<std::optional<Message>(const platform::Event&, bool captured)> listen);

// The running set: compared with the wanted list after every update.
class Subscriptions {
 public:
  // Sources publish through `sink` on the interface thread; streams reach it
  // through the shell's post.
  Subscriptions(platform::Shell& shell, Sink sink) : shell_(shell), sink_(std::move(sink)) {}
  ~Subscriptions();

  // Stops what is no longer wanted, then starts what is new, in list order.
  // A repeated identity in `wanted` counts once.
  void update(std::vector<Subscription> wanted);
  // The listeners' messages for one platform event, in list order.
  std::vector<Message> listen(const platform::Event& event, bool captured) const;
  std::vector<std::string> identities() const;
  // The windows whose every display frame a running listener wants.
  std::vector<WindowId> frame_windows() const;
  // How many sources were started since this set was made (tests).
  std::uint64_t starts() const { return starts_; }

 private:
  struct Entry {
    Subscription subscription;
    std::unique_ptr<Running> running;
  };
  platform::Shell& shell_;
  Sink sink_;
  std::vector<Entry> entries_;
  std::uint64_t starts_ = 0;
};

// Animations in keyed sets share one duration; the set runs while any entry
// started less than the duration ago.
struct KeyedAnimations {
  std::map<std::string, Instant> started;
  std::chrono::nanoseconds duration{0};
};

// Whether animations play at all: decided once for the process when known.
enum class AnimationState : std::uint8_t { unknown, allowed, skipped };

// False at once when animations are skipped, or when the state is unknown
// and the efficient mode is in force now (asked through `efficient`).
bool animations_running(const KeyedAnimations& set, Instant now, AnimationState state,
                        const std::function<bool()>& efficient);

}  // namespace rudivedava::gui
