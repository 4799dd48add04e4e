/*
 * Keeps the running sources in step with the wanted list, matching them by identity, and passes
 * platform events to their listeners. Each entry pairs a subscription with its running source, if
 * it has one; destroying the entry ends that source. The order of entries_ follows the last wanted
 * list and decides the order of messages, while stopping goes backwards through it. Timers and the
 * keyed-animation test are also worked out here.
 */
#include "gui/runtime/subscriptions/subscription.hpp"

#include <algorithm>
#include <set>

namespace rudivedava::gui {

// These definitions match the extern template declarations in the header, which keep including
// files from instantiating the templates themselves. Dropping one here would leave those users
// without a definition at link time.
template class BasicChannel<Message>;
template Subscription timer<Message>(std::string, std::chrono::nanoseconds, Message);
template Subscription channel_stream<Message>(std::string, std::size_t, Producer);
template Subscription listener<Message>(std::string,
                                        std::function<std::optional<Message>(const platform::Event&, bool)>);

namespace subscription_detail {

namespace {

// Ties a shell timer to an object's lifetime: destroying it stops the timer. It holds the shell by
// reference, so the shell must outlive it.
class RunningTimer final : public Running {
 public:
  RunningTimer(platform::Shell& shell, platform::Shell::TimerId id) : shell_(shell), id_(id) {}
  ~RunningTimer() override { shell_.stop_timer(id_); }

 private:
  platform::Shell& shell_;
  platform::Shell::TimerId id_;
};

}  // namespace

std::unique_ptr<Running> start_timer(platform::Shell& shell, std::chrono::nanoseconds interval,
                                     std::function<void()> tick) {
  // Shell timers count whole milliseconds. Rounding up keeps a tick from coming early, so 1.5 ms
  // becomes 2 ms, and the minimum turns an interval of zero into 1 ms.
  const auto ms = std::max<std::chrono::milliseconds>(
      std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(interval));
  auto id = shell.start_timer(ms, std::move(tick));
  return std::make_unique<RunningTimer>(shell, id);
}

}  // namespace subscription_detail

namespace {

// Called before any entry is destroyed, so sources can wind down together rather than each being
// asked only when its turn comes. Entries that only listen have nothing running and are skipped.
template <class Entries>
void ask_all_to_stop(Entries& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->running) it->running->request_stop();
}

}  // namespace

Subscriptions::~Subscriptions() {
  ask_all_to_stop(entries_);
  // Newest first, as they were started.
  while (!entries_.empty()) entries_.pop_back();
}

// With A, B and C running and B, D, B wanted, C and then A are stopped, B is kept, D is started,
// and entries_ ends as B, D. Old sources are destroyed before new ones start, so the two never
// overlap.
void Subscriptions::update(std::vector<Subscription> wanted) {
  std::set<std::string> seen;
  std::vector<Subscription> unique;
  for (auto& w : wanted)
    if (seen.insert(w.identity).second) unique.push_back(std::move(w));

  std::map<std::string, Entry> kept;
  std::vector<Entry> unwanted;
  for (auto& e : entries_) {
    if (seen.count(e.subscription.identity)) kept.emplace(e.subscription.identity, std::move(e));
    else unwanted.push_back(std::move(e));
  }
  entries_.clear();
  ask_all_to_stop(unwanted);
  // The unwanted stop here, newest first.
  while (!unwanted.empty()) unwanted.pop_back();
  for (auto& w : unique) {
    if (auto it = kept.find(w.identity); it != kept.end()) {
      // Keep the running source; take the new listener, which may read
      // fresher values than the one it replaces.
      Entry e = std::move(it->second);
      // The rest of the new subscription is discarded: a different start function takes effect
      // only under a different identity.
      if (w.listen) e.subscription.listen = std::move(w.listen);
      entries_.push_back(std::move(e));
      continue;
    }
    Entry e{std::move(w), nullptr};
    if (e.subscription.start) {
      e.running = e.subscription.start(shell_, sink_);
      ++starts_;
    }
    entries_.push_back(std::move(e));
  }
}

// Listeners run while entries_ is being walked, so they must not call update; the messages are
// collected and returned instead.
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

// With a duration of 200 ms, an entry started 150 ms ago still runs and one started exactly 200 ms
// ago does not. An empty set or a zero duration gives false.
bool animations_running(const KeyedAnimations& set, Instant now, AnimationState state,
                        const std::function<bool()>& efficient) {
  if (state == AnimationState::skipped) return false;
  if (state == AnimationState::unknown && efficient && efficient()) return false;
  for (const auto& [key, start] : set.started) {
    // A start later than now counts as just begun, instead of giving a negative elapsed time.
    const auto elapsed = start > now ? Instant::duration::zero() : now - start;
    if (elapsed < set.duration) return true;
  }
  return false;
}

}  // namespace rudivedava::gui
