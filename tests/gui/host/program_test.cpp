// The host run by the event loop on the fake shell: messages routed to their
// window, the host's subscription batch actually running (the activity and
// frame watchers, the poll timer), and each watcher's messages reaching only
// its own window.
#include "gui/host/program.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include "error/error.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/subscriptions/watchers.hpp"

namespace rudivedava::gui::host {
namespace {

using namespace platform;

// A session whose activity revision and frame sequence the test moves on.
struct Session final : WatchSource, FrameSource {
  std::mutex lock;
  std::condition_variable_any changed;
  std::uint64_t revision = 0, frames = 0;
  void advance() {
    {
      std::lock_guard l(lock);
      ++revision;
    }
    changed.notify_all();
  }
  void frame() {
    {
      std::lock_guard l(lock);
      ++frames;
    }
    changed.notify_all();
  }
  std::uint64_t wait_activity(std::uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) override {
    std::unique_lock l(lock);
    changed.wait_for(l, stop, timeout, [&] { return revision != seen; });
    return revision;
  }
  std::optional<std::uint64_t> wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout,
                                          std::stop_token stop) override {
    std::unique_lock l(lock);
    changed.wait_for(l, stop, timeout, [&] { return frames != seen; });
    return frames;
  }
};

struct Bench {
  WindowId window = 0;
  std::optional<WindowId> settings_window;
  std::optional<std::string> camera_key;
  Closing closing = Closing::no;
  bool closed = false;
  bool only_window = false;
  std::optional<WindowId> other_settings_window;
  bool key_capture = false;
  bool screenshot_wants_frames = false, screenshot_frame_seen = false;
  bool streaming = false;
  bool focused = false;
  std::shared_ptr<Session> session = std::make_shared<Session>();
  std::vector<std::string> received;
  std::vector<std::string> failures;  // what the loop reported to this window
  bool fail_on_copy = false;          // a CopyText handler that throws

  std::vector<std::string> camera_keys() const { return {}; }
  bool assistant_running() const { return false; }
  bool pending_camera_address() const { return false; }
  bool shows_review_scene() const { return false; }
  int normalised_prefs() const { return 0; }
  Message adopt_prefs_message(const int&) const { return msg::AdoptPrefs{}; }
  void refresh_camera_views() {}
  Task focus_keep_running(bool) { return {}; }
  Task finish_close(bool) { return {}; }
  Task start_looking_for_cameras() { return {}; }
  std::optional<Bench> open_next(Opened&) const { return Bench{}; }
  Task update_window(Message m) {
    const Message& in = unwrapped(m);
    received.emplace_back(in.name());
    if (in.is<msg::WindowFocused>()) focused = true;
    if (fail_on_copy && in.is<msg::CopiedAndDismissed>()) throw Error("the copy broke in " + std::to_string(window));
    return {};
  }
  void report_failure(std::string_view what) { failures.emplace_back(what); }

  bool animating() const { return false; }
  RefreshMeasurement refresh_measurement() const { return {.finished = true}; }
  std::optional<Subscription> frame_watcher() const {
    if (!streaming) return std::nullopt;
    return pacing::watch_frames_stream(session, session);
  }
  Subscription activity_watcher() const { return watch_activity_stream(session); }
  PollFacts poll_facts() const { return {.camera_streaming = streaming, .focused = focused}; }
  Subscription accessibility_channel() const {
    return listener("accessibility", [](const Event&, bool) -> std::optional<Message> { return std::nullopt; });
  }
  ui::Element<Message> view(WindowId) const {
    return std::make_unique<ui::Text<Message>>(std::to_string(received.size()), Font{}, nullptr);
  }
  std::string title(WindowId) const { return "Bench " + std::to_string(window); }
  const Theme& theme(WindowId) const { return style::theme_for(true, false, false); }
  float scale_factor(WindowId) const { return 1.0f; }
};

struct Rig {
  fake::Shell shell;
  std::optional<Host<Bench>> host;
  std::optional<HostProgram<Bench>> program;
  std::optional<runtime::Runtime> loop;
  WindowId first = 0, second = 0, settings = 0;

  Rig() {
    first = shell.open_window({});
    second = shell.open_window({});
    settings = shell.open_window({});
    Bench a;
    a.window = first;
    a.settings_window = settings;
    host.emplace(std::move(a));
    Bench b;
    b.window = second;
    host->windows().emplace(second, std::move(b));
    program.emplace(*host);
    loop.emplace(shell, *program);
    loop->start();
    pump();
  }
  ~Rig() { loop.reset(); }  // the watchers stop before the host goes
  Bench& bench(WindowId id) { return host->windows().at(id); }
  void pump() {
    while (shell.pump(*loop) > 0) {
    }
  }
  // Pumps until `done` holds: the watchers are threads.
  template <class Done>
  bool until(Done&& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      pump();
      std::this_thread::yield();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  int count(WindowId id, std::string_view name) {
    return static_cast<int>(std::count(bench(id).received.begin(), bench(id).received.end(), name));
  }
};

TEST(HostProgram, MessagesGoToTheWindowTheyAreMeantFor) {
  Rig rig;
  rig.shell.inject(rig.settings, FocusGained{});
  rig.pump();
  // Focus of the settings window belongs to the first workbench, which is live now.
  EXPECT_EQ(rig.count(rig.first, "WindowFocused"), 1);
  EXPECT_EQ(rig.host->live(), rig.first);
  rig.shell.inject(rig.second, FocusGained{});
  rig.pump();
  EXPECT_EQ(rig.host->live(), rig.second);
  // The appearance reaches every window.
  rig.shell.inject(rig.first, AppearanceChanged{true});
  rig.pump();
  EXPECT_EQ(rig.count(rig.first, "SystemAppearance"), 1);
  EXPECT_EQ(rig.count(rig.second, "SystemAppearance"), 1);
  EXPECT_EQ(rig.shell.window(rig.second)->settings.title, "Bench 2");
}

TEST(HostProgram, AFailedHandlerIsToldInItsOwnWindowAndAnUnaddressedOneInTheLiveWindow) {
  Rig rig;
  for (WindowId id : {rig.first, rig.second}) rig.bench(id).fail_on_copy = true;
  rig.shell.inject(rig.second, FocusGained{});
  rig.pump();
  ASSERT_EQ(rig.host->live(), rig.second);
  // From the first workbench's settings window: told in the first workbench.
  rig.loop->start(Task::message(for_window(rig.settings, msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{"a"}})));
  EXPECT_EQ(rig.bench(rig.first).failures, std::vector<std::string>{"the copy broke in 1"});
  EXPECT_TRUE(rig.bench(rig.second).failures.empty());
  // Addressed to no window: the live one has it, and tells it.
  rig.loop->start(Task::message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{"b"}}));
  EXPECT_EQ(rig.bench(rig.second).failures, std::vector<std::string>{"the copy broke in 2"});
  EXPECT_EQ(rig.bench(rig.first).failures.size(), 1u);
}

TEST(HostProgram, EachWindowsActivityWatcherSpeaksToItsOwnWindow) {
  Rig rig;
  const int first_before = rig.count(rig.first, "SessionChanged");
  const int second_before = rig.count(rig.second, "SessionChanged");
  rig.bench(rig.second).session->advance();
  ASSERT_TRUE(rig.until([&] { return rig.count(rig.second, "SessionChanged") > second_before; }));
  EXPECT_EQ(rig.count(rig.first, "SessionChanged"), first_before);
}

TEST(HostProgram, TheFrameWatcherRunsWhileTheCameraStreamsAndThePollFollowsTheState) {
  Rig rig;
  const auto intervals = [&] { return rig.shell.timer_intervals(); };
  auto has = [&](std::chrono::milliseconds ms) {
    auto v = intervals();
    return std::find(v.begin(), v.end(), ms) != v.end();
  };
  EXPECT_TRUE(has(std::chrono::seconds(1)));  // idle and unfocused
  const auto starts = rig.loop->subscriptions().starts();
  rig.shell.inject(rig.first, KeyRelease{});  // an event with no message: nothing restarts
  rig.pump();
  EXPECT_EQ(rig.loop->subscriptions().starts(), starts);

  rig.shell.inject(rig.first, FocusGained{});
  rig.pump();
  EXPECT_TRUE(has(std::chrono::milliseconds(300)));

  // Streaming: the frame watcher runs and each new frame reaches its window
  // (as the stage's message).
  rig.bench(rig.first).streaming = true;
  rig.shell.inject(rig.first, FocusGained{});  // a message, so the batch recomputes
  rig.pump();
  EXPECT_TRUE(has(std::chrono::milliseconds(250)));
  const int before = rig.count(rig.first, "Stage");
  rig.bench(rig.first).session->frame();
  ASSERT_TRUE(rig.until([&] { return rig.count(rig.first, "Stage") > before; }));
  EXPECT_EQ(rig.count(rig.second, "Stage"), 0);

  rig.bench(rig.first).streaming = false;
  rig.shell.inject(rig.first, FocusGained{});
  rig.pump();
  const int stopped = rig.count(rig.first, "Stage");
  EXPECT_FALSE(has(std::chrono::milliseconds(250)));
  rig.bench(rig.first).session->frame();  // the stopped watcher's thread is gone: nothing can come
  rig.pump();
  EXPECT_EQ(rig.count(rig.first, "Stage"), stopped);
}

}  // namespace
}  // namespace rudivedava::gui::host
