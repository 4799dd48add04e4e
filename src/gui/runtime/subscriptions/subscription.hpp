#pragma once
// The root message's subscriptions: what the runtime runs, the running set
// it compares with the wanted list after every update, and whether keyed
// animations still run. The sources themselves, of any message, are
// basic_subscription.hpp's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/platform/shell.hpp"
#include "gui/subscriptions/basic_subscription.hpp"

namespace rudivedava::gui {

using Sink = BasicSink<Message>;
using Channel = BasicChannel<Message>;
// The root message's subscription: what the runtime runs.
using Subscription = BasicSubscription<Message>;
using Producer = BasicProducer<Message>;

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

extern template class BasicChannel<Message>;
extern template BasicSubscription<Message> timer<Message>(std::string, std::chrono::nanoseconds, Message);
extern template BasicSubscription<Message> channel_stream<Message>(std::string, std::size_t, Producer);
extern template BasicSubscription<Message> listener<Message>(
    std::string, std::function<std::optional<Message>(const platform::Event&, bool)>);

}  // namespace rudivedava::gui
