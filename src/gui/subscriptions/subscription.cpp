/*
 * Runs the set of active message sources and the bounded channel that carries messages from
 * producer threads to the interface thread. Subscriptions::update matches the wanted list to the
 * running entries by identity, moving survivors over, destroying the rest and calling `start` for
 * new ones. A stream's producer sends into its Channel, whose ready callback posts a job to the
 * shell; that job takes one message and hands it to the sink. Timers reach the sink straight from
 * the shell's timer, while listeners run only when Subscriptions::listen passes them an event.
 */
#include "gui/subscriptions/subscription.hpp"

#include <algorithm>
#include <set>

namespace rudivedava::gui {

bool Channel::send(Message message) {
  std::unique_lock lock(lock_);
  // Capacity 0 skips this wait and blocks after queueing instead. Testing closed_ in the predicate
  // lets close() release a producer stuck on a full queue.
  if (capacity_ > 0) changed_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
  if (closed_) return false;
  queue_.push_back(std::move(message));
  // The message's place in the count of sends: the third send gets 3 and, at capacity 0, returns
  // once taken_ reaches 3.
  const std::uint64_t mine = ++sent_;
  // Copied under the lock but called after unlocking, because the callback may lead to take(),
  // which locks the same non-recursive mutex.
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

Channel::Sent Channel::try_send(Message message) {
  std::unique_lock lock(lock_);
  if (closed_) return Sent::closed;
  // Capacity 0 still needs one slot to hand a message over, so it counts as 1 here.
  if (queue_.size() >= std::max<std::size_t>(capacity_, 1)) return Sent::full;
  queue_.push_back(std::move(message));
  ++sent_;
  auto ready = ready_;
  lock.unlock();
  if (ready) ready();
  return Sent::sent;
}

std::optional<Message> Channel::take() {
  std::lock_guard lock(lock_);
  if (closed_ || queue_.empty()) return std::nullopt;
  Message m = std::move(queue_.front());
  queue_.pop_front();
  ++taken_;
  // Wakes both kinds of waiter: a send waiting for room and a hand-over send waiting for its own
  // message to be taken.
  changed_.notify_all();
  return m;
}

void Channel::close() {
  std::lock_guard lock(lock_);
  closed_ = true;
  // Messages not yet taken are dropped, so nothing is delivered after a close.
  queue_.clear();
  changed_.notify_all();
}

bool Channel::closed() const {
  std::lock_guard lock(lock_);
  return closed_;
}

Subscription Subscription::map(std::string tag, std::function<Message(Message)> f) && {
  Subscription out;
  out.identity = tag + "/" + identity;
  out.frames = frames;
  // Both wrappers below share this one f, so any state it keeps is common to them and to their
  // copies.
  auto shared = std::make_shared<std::function<Message(Message)>>(std::move(f));
  if (listen)
    out.listen = [inner = std::move(listen), shared](const platform::Event& e,
                                                       bool captured) -> std::optional<Message> {
      auto m = inner(e, captured);
      if (!m) return std::nullopt;
      return (*shared)(std::move(*m));
    };
  if (start)
    out.start = [inner = std::move(start), shared](platform::Shell& shell, Sink sink) {
      return inner(shell, [sink = std::move(sink), shared](Message m) { sink((*shared)(std::move(m))); });
    };
  return out;
}

namespace {

class RunningTimer final : public Running {
 public:
  RunningTimer(platform::Shell& shell, platform::Shell::TimerId id) : shell_(shell), id_(id) {}
  ~RunningTimer() override { shell_.stop_timer(id_); }

 private:
  platform::Shell& shell_;
  platform::Shell::TimerId id_;
};

// The stream's shared part: posted take-jobs hold it weakly, so a job that
// runs after the stop publishes nothing.
struct StreamState {
  std::shared_ptr<Channel> channel;
  Sink sink;
  StreamState(std::size_t capacity, Sink s) : channel(std::make_shared<Channel>(capacity)), sink(std::move(s)) {}
};

class RunningStream final : public Running {
 public:
  RunningStream(platform::Shell& shell, std::size_t capacity, Sink sink, const Producer& producer)
      : state_(std::make_shared<StreamState>(capacity, std::move(sink))) {
    std::weak_ptr<StreamState> weak = state_;
    // Must be set before the thread starts, since on_ready writes without the lock. The state owns
    // the channel, which owns this callback, so a strong pointer here would form a cycle and never
    // be freed.
    state_->channel->on_ready([&shell, weak] {
      shell.post([weak] {
        if (auto s = weak.lock())
          if (auto m = s->channel->take()) s->sink(std::move(*m));
      });
    });
    thread_ = std::jthread([channel = state_->channel, producer](std::stop_token stop) { producer(channel, stop); });
  }
  ~RunningStream() override {
    // Closing comes before the join: a producer blocked in send wakes and gets false, where
    // otherwise the join could wait forever.
    state_->channel->close();
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<StreamState> state_;
  std::jthread thread_;
};

}  // namespace

Subscription timer(std::string kind, std::chrono::nanoseconds interval, Message every) {
  Subscription s;
  s.identity = kind + ":" + std::to_string(interval.count()) + "ns";
  // Rounds up to whole milliseconds, at least 1: 1.5 ms becomes 2 ms and 0 becomes 1 ms. The
  // identity keeps the exact nanoseconds.
  const auto ms = std::max<std::chrono::milliseconds>(
      std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(interval));
  s.start = [ms, every = std::move(every)](platform::Shell& shell, Sink sink) -> std::unique_ptr<Running> {
    auto id = shell.start_timer(ms, [sink = std::move(sink), every] { sink(every); });
    return std::make_unique<RunningTimer>(shell, id);
  };
  return s;
}

Subscription channel_stream(std::string identity, std::size_t capacity, Producer producer) {
  Subscription s;
  s.identity = std::move(identity);
  s.start = [capacity, producer = std::move(producer)](platform::Shell& shell, Sink sink) -> std::unique_ptr<Running> {
    return std::make_unique<RunningStream>(shell, capacity, std::move(sink), producer);
  };
  return s;
}

Subscription listener(std::string identity,
                      std::function<std::optional<Message>(const platform::Event&, bool captured)> listen) {
  Subscription s;
  s.identity = std::move(identity);
  s.listen = std::move(listen);
  return s;
}

Subscriptions::~Subscriptions() {
  // Newest first, as they were started.
  while (!entries_.empty()) entries_.pop_back();
}

void Subscriptions::update(std::vector<Subscription> wanted) {
  std::set<std::string> seen;
  std::vector<Subscription> unique;
  for (auto& w : wanted)
    if (seen.insert(w.identity).second) unique.push_back(std::move(w));

  // Survivors are moved out with their running source, so clearing entries_ destroys only the
  // sources left behind.
  std::map<std::string, Entry> kept;
  for (auto& e : entries_) {
    if (seen.count(e.subscription.identity)) kept.emplace(e.subscription.identity, std::move(e));
  }
  entries_.clear();  // the unwanted stop here
  for (auto& w : unique) {
    if (auto it = kept.find(w.identity); it != kept.end()) {
      // Keep the running source; take the new listener, which may read
      // fresher values than the one it replaces.
      Entry e = std::move(it->second);
      if (w.listen) e.subscription.listen = std::move(w.listen);
      entries_.push_back(std::move(e));
      continue;
    }
    // A plain listener has no `start`: its running source stays null and starts_ does not count
    // it.
    Entry e{std::move(w), nullptr};
    if (e.subscription.start) {
      e.running = e.subscription.start(shell_, sink_);
      ++starts_;
    }
    entries_.push_back(std::move(e));
  }
}

std::vector<Message> Subscriptions::listen(const platform::Event& event, bool captured) const {
  std::vector<Message> out;
  for (const auto& e : entries_)
    if (e.subscription.listen)
      if (auto m = e.subscription.listen(event, captured)) out.push_back(std::move(*m));
  return out;
}

std::vector<WindowId> Subscriptions::frame_windows() const {
  std::vector<WindowId> out;
  for (const auto& e : entries_)
    if (e.subscription.frames) out.push_back(*e.subscription.frames);
  return out;
}

std::vector<std::string> Subscriptions::identities() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.subscription.identity);
  return out;
}

bool animations_running(const KeyedAnimations& set, Instant now, AnimationState state,
                        const std::function<bool()>& efficient) {
  if (state == AnimationState::skipped) return false;
  if (state == AnimationState::unknown && efficient && efficient()) return false;
  for (const auto& [key, start] : set.started) {
    // A start later than `now` counts as zero elapsed. With a duration of 200 ms, an entry started
    // 150 ms ago still runs and one started 200 ms ago has ended; a zero duration never runs.
    const auto elapsed = start > now ? Instant::duration::zero() : now - start;
    if (elapsed < set.duration) return true;
  }
  return false;
}

}  // namespace rudivedava::gui
