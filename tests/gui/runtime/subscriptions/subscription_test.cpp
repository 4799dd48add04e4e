/*
 * Drives a set of subscriptions against the fake shell: update takes the wanted list, compares its
 * identities with what already runs, and starts or stops sources to match. Timers publish when a
 * test fires them, streams send from a producer thread and are taken while the shell is pumped,
 * and listeners are called directly with an event. The remaining tests need no running source:
 * they check the event listener's messages, the animation clock, and the list of identities built
 * from the state of fake windows.
 */
#include "gui/runtime/subscriptions/subscription.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/subscriptions/windows.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

// A pump has to be given an event handler. This one discards events and draws nothing, so the
// tests see only the effects of work posted to the shell.
struct NoHandler final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(WindowId, platform::Renderer&) override {}
};

struct Rig {
  platform::fake::Shell shell;
  std::vector<Message> published;
  // The set uses the shell, and its callback writes to `published`, so it is declared after both:
  // members are destroyed in reverse order, and the set ends while they still exist. The callback
  // captures `this`, so a Rig must stay where it was built.
  Subscriptions subs{shell, [this](Message m) { published.push_back(std::move(m)); }};
  NoHandler handler;
  void pump() { shell.pump(handler); }
};

// A stream whose producer sends `count` SessionChanged and then waits for
// its stop; counts how often it was started.
Subscription counting_stream(std::string id, std::size_t capacity, int count, std::atomic<int>& started,
                             std::atomic<int>& sent) {
  return channel_stream(std::move(id), capacity,
                        [count, &started, &sent](const std::shared_ptr<Channel>& c, std::stop_token stop) {
                          ++started;
                          for (int i = 0; i < count && !stop.stop_requested(); ++i) {
                            // A false result ends the producer before the count rises, so `sent`
                            // counts accepted messages only. The stop token is read between sends
                            // and cannot interrupt one by itself.
                            if (!c->send(Message(msg::SessionChanged{}))) return;
                            ++sent;
                          }
                        });
}

TEST(Subscriptions, EqualIdentityKeepsRunningNewStartsGoneStops) {
  Rig r;
  r.subs.update({poll_timer(300ms), timer("other", 1s, Message(msg::Stage{features::stage::FrameReady{}}))});
  EXPECT_EQ(r.subs.starts(), 2u);
  EXPECT_EQ(r.shell.timer_intervals(), (std::vector<std::chrono::milliseconds>{300ms, 1000ms}));

  // Same state again: nothing restarts, the timer keeps its phase.
  r.subs.update({poll_timer(300ms), timer("other", 1s, Message(msg::Stage{features::stage::FrameReady{}}))});
  EXPECT_EQ(r.subs.starts(), 2u);

  // A changed interval restarts the poll; the one no longer wanted stops.
  r.subs.update({poll_timer(250ms)});
  // starts() is a running total, not the number now running: 2 from the first update, plus 1 for
  // the 250 ms poll. Stopping "other" does not lower it.
  EXPECT_EQ(r.subs.starts(), 3u);
  EXPECT_EQ(r.shell.timer_intervals(), (std::vector<std::chrono::milliseconds>{250ms}));
  // Firing publishes straight into `published`, with no pump needed, unlike the streams below.
  r.shell.fire_timers();
  ASSERT_EQ(r.published.size(), 1u);
  EXPECT_TRUE(r.published[0].is<msg::SessionChanged>());

  // A repeated identity counts once.
  r.subs.update({poll_timer(250ms), poll_timer(250ms)});
  EXPECT_EQ(r.subs.identities().size(), 1u);
}

TEST(Subscriptions, HandOverChannelMakesTheProducerWaitForTheInterface) {
  Rig r;
  std::atomic<int> started = 0, sent = 0;
  // Capacity 0 leaves no room for a message to wait in the channel, so a send completes only by
  // being taken.
  r.subs.update({counting_stream("watch", 0, 3, started, sent)});
  // The first send waits until the interface thread took it.
  while (started.load() == 0) std::this_thread::sleep_for(1ms);
  // Gives a send that failed to block the time to return and raise `sent`; checking at once could
  // pass merely because the producer had not got that far.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sent.load(), 0);
  // Each pump lets this thread take what the producer offers. The limit of 500 turns makes a lost
  // message fail the count below instead of hanging the test.
  for (int i = 0; i < 500 && r.published.size() < 3; ++i) {
    r.pump();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(r.published.size(), 3u);
  // All three messages came from one run of the producer; the pumps did not start it again.
  EXPECT_EQ(started.load(), 1);
}

TEST(Subscriptions, StoppingAStreamEndsItsBlockedProducerAndDropsWhatWaits) {
  Rig r;
  std::atomic<int> started = 0, sent = 0;
  // Nothing is pumped before the stop, so the producer is still held by the first of its 1000
  // sends and cannot have ended by running out of messages.
  r.subs.update({counting_stream("watch", 0, 1000, started, sent)});
  while (started.load() == 0) std::this_thread::sleep_for(1ms);
  r.subs.update({});  // joins the producer, which is blocked in send
  r.pump();           // the posted take finds the stream gone
  EXPECT_TRUE(r.published.empty());
}

// Sources that end together are all told to stop before any is waited for:
// each producer here ends only once every other one was told, which
// sources stopped one after another would never see.
TEST(Subscriptions, SourcesEndingTogetherAreToldToStopAtOnce) {
  constexpr int kSources = 4;
  std::atomic<int> told = 0;
  std::atomic<int> saw_all = 0;
  const auto source = [&](int i) {
    return channel_stream("waiting-" + std::to_string(i), 0,
                          [&](const std::shared_ptr<Channel>&, std::stop_token stop) {
                            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                            ++told;
                            // The limit turns a wrong order into a failed count instead of a hang.
                            // Were the four sources stopped and joined one by one, the first would
                            // see `told` at 1 until the time ran out, and only the last would see
                            // 4, leaving `saw_all` at 1.
                            const auto until = std::chrono::steady_clock::now() + 5s;
                            while (told.load() < kSources && std::chrono::steady_clock::now() < until)
                              std::this_thread::sleep_for(1ms);
                            if (told.load() == kSources) ++saw_all;
                          });
  };
  // The sources can end in two ways: through an update that wants none of them, or through the
  // destruction of the set while they still run.
  for (bool ending_with_the_set : {false, true}) {
    told = 0;
    saw_all = 0;
    {
      // The Rig lives in its own block so that it is gone, and its producers joined, before
      // `saw_all` is read below.
      Rig r;
      std::vector<Subscription> all;
      for (int i = 0; i < kSources; ++i) all.push_back(source(i));
      r.subs.update(std::move(all));
      if (!ending_with_the_set) r.subs.update({});  // none wanted any more
    }
    EXPECT_EQ(saw_all.load(), kSources) << (ending_with_the_set ? "when the set ends" : "when none is wanted");
  }
}

TEST(Subscriptions, MappedSourcesAreTaggedAndRunOncePerTag) {
  Rig r;
  auto tagged = [](WindowId w) {
    // The tag goes in front of the identity and the function wraps the message with the window's
    // number. Without the tag both polls would have one identity and count as a single source.
    return poll_timer(1s).map("window:" + std::to_string(w), [w](Message m) { return to_window(w, std::move(m)); });
  };
  r.subs.update({tagged(1), tagged(2)});
  EXPECT_EQ(r.subs.starts(), 2u);
  r.shell.fire_timers();
  ASSERT_EQ(r.published.size(), 2u);
  EXPECT_EQ(r.published[0].get<msg::ToWindow>()->window, 1u);
  EXPECT_EQ(r.published[1].get<msg::ToWindow>()->window, 2u);
}

TEST(EventListener, KeysFocusDisplayAndCloseOfEachWindow) {
  using platform::NamedKey;
  auto press = [](platform::LogicalKey key, platform::Modifiers mods = {},
                  platform::PhysicalKey physical = platform::PhysicalKey::unidentified) {
    return platform::KeyPress{std::move(key), physical, mods, "", false};
  };
  const auto listen = event_listener(false).listen;
  // Unwraps the message inside a ForWindow. The returned reference points into the argument, so
  // with a temporary it holds only to the end of the statement; results looked at over several
  // statements are kept in variables. The empty message is static because a reference to a local
  // one would dangle.
  auto inner = [](const std::optional<Message>& m) -> const Message& {
    static const Message none;
    if (!m || !m->is<msg::ForWindow>()) {
      ADD_FAILURE() << "no ForWindow message";
      return none;
    }
    return *m->get<msg::ForWindow>()->message;
  };

  auto tab = listen({7, press(NamedKey::tab, {.shift = true})}, false);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->get<msg::ForWindow>()->window, 7u);
  EXPECT_TRUE(inner(tab).get<msg::FocusNext>()->shift);
  // A Tab a widget captured, or one with Control, moves no focus (and Tab
  // forms no shortcut chord).
  EXPECT_FALSE(listen({7, press(NamedKey::tab)}, true));
  EXPECT_FALSE(listen({7, press(NamedKey::tab, {.control = true})}, false));
  // Escape alone gives no message, while Escape with Shift is reported as a key press.
  EXPECT_FALSE(listen({7, press(NamedKey::escape)}, false));
  auto esc = listen({7, press(NamedKey::escape, {.shift = true})}, false);
  ASSERT_TRUE(esc);
  EXPECT_TRUE(inner(esc).is<msg::KeyPressed>());

  // A captured chord is still reported, unlike a captured Tab, and carries the captured flag so
  // that the receiver can tell.
  auto z = listen({7, press(std::string("z"), {.control = true}, platform::PhysicalKey::key_z)}, true);
  ASSERT_TRUE(z);
  const auto* k = inner(z).get<msg::KeyPressed>();
  EXPECT_TRUE(k->chord.command);
  EXPECT_TRUE(k->captured);

  EXPECT_TRUE(inner(listen({7, platform::Rescaled{2}}, false)).is<msg::DisplayChanged>());
  EXPECT_EQ(inner(listen({7, platform::CloseRequested{}}, false)).get<msg::CloseRequested>()->window, 7u);
  EXPECT_EQ(inner(listen({7, platform::FocusLost{}}, false)).get<msg::WindowUnfocused>()->window, 7u);
  // This listener leaves size changes alone; the list for the windows further down has a separate
  // "resize" source.
  EXPECT_FALSE(listen({7, platform::Resized{}}, false));
  // A file dialog that could not be shown is told in the window it was asked for.
  const auto unavailable = listen({7, platform::DialogUnavailable{"no portal"}}, false);
  const auto* told = inner(unavailable).get<msg::Notices>();
  ASSERT_TRUE(told);
  const auto* shown = std::get_if<features::notices::Show>(&told->msg);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Couldn't show a file dialog");
  EXPECT_NE(shown->detail.value_or("").find("(no portal)"), std::string::npos);
  EXPECT_EQ(shown->level, notice::Level::error);

  // While a view captures the keyboard, presses and focus moves are dropped
  // and the rest passes; the flag is part of the identity.
  const auto captive = event_listener(true);
  // The identities must differ for a change of the flag to take effect: update keeps a running
  // source whose identity is equal, so the old listener would stay.
  EXPECT_NE(captive.identity, event_listener(false).identity);
  EXPECT_FALSE(captive.listen({7, press(NamedKey::tab)}, false));
  EXPECT_FALSE(captive.listen({7, press(std::string("z"), {.control = true})}, false));
  EXPECT_TRUE(captive.listen({7, platform::FocusGained{}}, false));
}

TEST(CommandChannel, TheNewestChannelReceivesTheMenuCommands) {
  Rig r;
  r.subs.update({command_channel()});
  // The channel is put in place by the stream's own thread some time after update returns, and a
  // send before that is refused, so it is tried again, up to 500 times.
  for (int i = 0; i < 500 && !menus::native::events().send(Message(msg::MenuCommand{3, 1})); ++i)
    std::this_thread::sleep_for(1ms);
  r.pump();
  ASSERT_EQ(r.published.size(), 1u);
  EXPECT_EQ(r.published[0].get<msg::MenuCommand>()->command, 3);
  r.subs.update({});
  // With the source stopped there is no channel to take the command, and send says so by returning
  // false.
  EXPECT_FALSE(menus::native::events().send(Message(msg::MenuCommand{})));
}

TEST(Animations, RunWhileAnyEntryIsYoungerThanTheDuration) {
  const Instant t0{};
  // With 200 ms each, a ends at t0 + 200 ms and b at t0 + 300 ms. At 250 ms b is 150 ms old and
  // still runs; at exactly 300 ms its age equals the duration, which already counts as over.
  KeyedAnimations set{{{"a", t0}, {"b", t0 + 100ms}}, 200ms};
  auto never = [] { return false; };
  auto efficient = [] { return true; };
  EXPECT_TRUE(animations_running(set, t0 + 250ms, AnimationState::unknown, never));   // b still runs
  EXPECT_FALSE(animations_running(set, t0 + 300ms, AnimationState::allowed, never));  // both over
  EXPECT_TRUE(animations_running(set, t0 - 1s, AnimationState::allowed, never));      // start after now: 0
  EXPECT_FALSE(animations_running(set, t0, AnimationState::skipped, never));
  // The callback is consulted while the state is unknown, and here its yes stops the animation;
  // the allowed state on the next line runs despite the same answer.
  EXPECT_FALSE(animations_running(set, t0, AnimationState::unknown, efficient));
  EXPECT_TRUE(animations_running(set, t0, AnimationState::allowed, efficient));  // decided: asked no more
  EXPECT_FALSE(animations_running({}, t0, AnimationState::allowed, never));
}

// A feature's own message, mapped into the root's: every kind of source
// publishes the mapped message, a stream's producer thread included.
struct Tick {
  int n = 0;
};

TEST(Subscriptions, SourcesOfAFeaturesMessagesRunMappedIntoTheRoot) {
  Rig r;
  // The number travels in the command field, so each source can be recognised at the end: 3 from
  // the timer, 5 from the listener, 7 from the stream.
  auto to_root = [](Tick t) { return Message(msg::MenuCommand{static_cast<std::uint8_t>(t.n), 0}); };
  std::atomic<int> sent = 0;
  auto stream =
      channel_stream<Tick>("ticks", 0, [&sent](const std::shared_ptr<BasicChannel<Tick>>& c, std::stop_token) {
        if (c->send(Tick{7})) ++sent;
      });
  auto keys = listener<Tick>("keys", [](const platform::Event& e, bool) -> std::optional<Tick> {
    if (std::holds_alternative<platform::KeyPress>(e.event)) return Tick{5};
    return std::nullopt;
  });
  r.subs.update({timer<Tick>("tick", 1s, Tick{3}).map("feature", to_root), std::move(stream).map("feature", to_root),
                 std::move(keys).map("feature", to_root)});
  // Mapping puts the tag and a slash before the source's own identity. The timer's own part
  // includes its interval, one second written in nanoseconds.
  EXPECT_EQ(r.subs.identities(),
            (std::vector<std::string>{"feature/tick:1000000000ns", "feature/ticks", "feature/keys"}));

  r.shell.fire_timers();
  for (int i = 0; i < 500 && sent.load() == 0; ++i) {
    r.pump();
    std::this_thread::sleep_for(1ms);
  }
  r.pump();
  // The Rig's handler discards events, so the listener is asked directly and what it returns is
  // added by hand to what the set published.
  auto listened = r.subs.listen({1, platform::KeyPress{platform::NamedKey::enter}}, false);
  for (auto& m : listened) r.published.push_back(std::move(m));
  std::vector<int> commands;
  for (const auto& m : r.published) {
    ASSERT_TRUE(m.is<msg::MenuCommand>());
    commands.push_back(m.get<msg::MenuCommand>()->command);
  }
  std::sort(commands.begin(), commands.end());  // the stream's thread may come before the timer
  EXPECT_EQ(commands, (std::vector<int>{3, 5, 7}));
}

// A workbench stand-in with the fields the window subscriptions read.
struct FakeWorkbench {
  WindowId window = 0;
  bool key_capture = false;
  bool animates = false;
  // Finished by default, so that a window asks for no frames on account of measuring until a test
  // says otherwise.
  RefreshMeasurement measurement{.finished = true};
  bool screenshot_wants_frames = false, screenshot_frame_seen = false;
  bool streaming = false;
  PollFacts poll;
  bool animating() const { return animates; }
  RefreshMeasurement refresh_measurement() const { return measurement; }
  // Without a value the window's list simply has no such entry, as for window 1 in the test below.
  std::optional<Subscription> frame_watcher() const {
    if (!streaming) return std::nullopt;
    return listener("frame-watch:" + std::to_string(window), [](const platform::Event&, bool) {
      return std::optional<Message>();
    });
  }
  Subscription activity_watcher() const {
    return listener("activity:" + std::to_string(window), [](const platform::Event&, bool) {
      return std::optional<Message>();
    });
  }
  PollFacts poll_facts() const { return poll; }
  // The identity is the same for every window; the "window:" tag added by the mapping keeps them
  // apart.
  Subscription accessibility_channel() const {
    return listener("accessibility", [](const platform::Event&, bool) { return std::optional<Message>(); });
  }
};

// What host_subscription reads from a host. The map is ordered by window number, so the sources of
// window 1 come before those of window 2.
struct FakeHost {
  std::map<WindowId, FakeWorkbench> w;
  WindowId live_window = 1;
  const std::map<WindowId, FakeWorkbench>& windows() const { return w; }
  WindowId live() const { return live_window; }
};

// Reduces the sources to their identities in list order, so the comparisons below check the order
// too.
std::vector<std::string> ids(const std::vector<Subscription>& subs) {
  std::vector<std::string> out;
  for (const auto& s : subs) out.push_back(s.identity);
  return out;
}

TEST(WindowSubscriptions, FollowTheStateOfEachWindow) {
  FakeHost host;
  host.w[1] = FakeWorkbench{.window = 1, .poll = {.focused = true}};
  host.w[2] = FakeWorkbench{.window = 2, .streaming = true, .poll = {.camera_streaming = true}};
  // Four shared sources come first, then each window's own under its tag. Focus gives window 1 a
  // poll of 300 ms and the streaming camera gives window 2 one of 250 ms, both written in
  // nanoseconds.
  EXPECT_EQ(ids(host_subscription(host)), (std::vector<std::string>{
                                               "events", "appearance", "resize", "native-commands",
                                               "window:1/activity:1", "window:1/poll:300000000ns",
                                               "window:1/accessibility", "window:2/frame-watch:2",
                                               "window:2/activity:2", "window:2/poll:250000000ns",
                                               "window:2/accessibility"}));

  // Animating, measuring or waiting for a screenshot frame adds the frames
  // listener; a seen screenshot frame does not.
  host.w[1].animates = true;
  // The new value replaces the finished default, and 3 measurements and 10 frames are below the
  // limits, so window 2 is still collecting.
  host.w[2].measurement = {.measurements = 3, .frames = 10};
  auto subs = ids(host_subscription(host));
  EXPECT_EQ(subs[4], "window:1/frames:1");
  // The frames listener leads its window's group: 0 to 3 are shared, window 1 now fills 4 to 7,
  // and window 2 starts at 8.
  EXPECT_EQ(subs[8], "window:2/frames:2");
  // Replacing the whole workbench also clears `animates`, so the seen screenshot frame alone
  // decides that index 4 is the activity watcher again.
  host.w[1] = FakeWorkbench{.window = 1, .screenshot_wants_frames = true, .screenshot_frame_seen = true};
  EXPECT_EQ(ids(host_subscription(host))[4], "window:1/activity:1");

  // The live window's key capture replaces the listener.
  host.w[1].key_capture = true;
  EXPECT_EQ(ids(host_subscription(host))[0], "events:key-capture");
  // Window 1 still captures keys, but only the live window's flag counts, so the plain listener
  // returns.
  host.live_window = 2;
  EXPECT_EQ(ids(host_subscription(host))[0], "events");
}

TEST(WindowSubscriptions, RefreshMeasurementCollectsUntilDoneOrEnough) {
  // One below both limits still collects. Reaching either one is enough to stop, 12 measurements
  // or 90 frames, and so is being settled or finished whatever the counts.
  EXPECT_TRUE((RefreshMeasurement{.measurements = 11, .frames = 89}).collecting());
  EXPECT_FALSE((RefreshMeasurement{.measurements = 12}).collecting());
  EXPECT_FALSE((RefreshMeasurement{.frames = 90}).collecting());
  EXPECT_FALSE((RefreshMeasurement{.settled = true}).collecting());
  EXPECT_FALSE((RefreshMeasurement{.finished = true}).collecting());
}

}  // namespace
}  // namespace rudivedava::gui
