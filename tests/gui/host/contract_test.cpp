// The host's contract as the compiler checks it: a workbench that lacks
// something the host, its program or the window subscriptions read is
// refused where the host or its program is made.
#include <gtest/gtest.h>

#include <type_traits>

#include "gui/host/program.hpp"

namespace rudivedava::gui::host {
namespace {

enum class Lacks {
  nothing,
  window,
  closed,
  camera_keys,
  finish_close,
  open_next,
  view,
  theme,
  report_failure,
  frame_watcher,
  key_capture
};

// A workbench with every member, but the one named left out or of the wrong type.
template <Lacks L>
struct Bench {
  std::conditional_t<L == Lacks::window, std::string, WindowId> window{};
  std::optional<WindowId> settings_window;
  std::optional<std::string> camera_key;
  Closing closing = Closing::no;
  std::conditional_t<L == Lacks::closed, int, bool> closed{};
  bool only_window = false;
  std::optional<WindowId> other_settings_window;
  std::conditional_t<L == Lacks::key_capture, std::string, bool> key_capture{};
  bool screenshot_wants_frames = false, screenshot_frame_seen = false;

  std::vector<std::string> camera_keys() const requires(L != Lacks::camera_keys) { return {}; }
  bool assistant_running() const { return false; }
  bool pending_camera_address() const { return false; }
  bool shows_review_scene() const { return false; }
  int normalised_prefs() const { return 0; }
  Message adopt_prefs_message(const int&) const { return msg::AdoptPrefs{}; }
  void refresh_camera_views() {}
  Task focus_keep_running(bool) { return {}; }
  Task finish_close(bool) requires(L != Lacks::finish_close) { return {}; }
  Task start_looking_for_cameras() { return {}; }
  std::optional<Bench> open_next(Opened&) const requires(L != Lacks::open_next) { return Bench{}; }
  Task update_window(Message) { return Task::message(msg::DisplayChanged{}); }

  ui::Element<Message> view(WindowId) const requires(L != Lacks::view) {
    return std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fill());
  }
  std::string title(WindowId) const { return "Bench"; }
  const Theme& theme(WindowId) const requires(L != Lacks::theme) { return style::theme_for(true, false, false); }
  float scale_factor(WindowId) const { return 1.0f; }
  void report_failure(std::string_view) requires(L != Lacks::report_failure) {}

  bool animating() const { return false; }
  RefreshMeasurement refresh_measurement() const { return {.finished = true}; }
  std::optional<Subscription> frame_watcher() const requires(L != Lacks::frame_watcher) { return std::nullopt; }
  Subscription activity_watcher() const { return quiet("activity"); }
  PollFacts poll_facts() const { return {}; }
  Subscription accessibility_channel() const { return quiet("accessibility"); }
  static Subscription quiet(std::string identity) {
    return listener(std::move(identity), [](const platform::Event&, bool) -> std::optional<Message> { return {}; });
  }
};

// Whether the host and its program can be made over the workbench.
template <Lacks L>
constexpr bool hosted = requires {
  typename Host<Bench<L>>;
};
template <Lacks L>
constexpr bool programmed = requires {
  typename HostProgram<Bench<L>>;
};

static_assert(hosted<Lacks::nothing> && programmed<Lacks::nothing>);
// What the host reads: neither takes a workbench without it.
static_assert(!hosted<Lacks::window> && !programmed<Lacks::window>);
static_assert(!hosted<Lacks::closed> && !programmed<Lacks::closed>);
static_assert(!hosted<Lacks::camera_keys> && !programmed<Lacks::camera_keys>);
static_assert(!hosted<Lacks::finish_close> && !programmed<Lacks::finish_close>);
static_assert(!hosted<Lacks::open_next> && !programmed<Lacks::open_next>);
// What only the program and its subscriptions read: the host alone still takes it.
static_assert(hosted<Lacks::view> && !programmed<Lacks::view>);
static_assert(hosted<Lacks::theme> && !programmed<Lacks::theme>);
static_assert(hosted<Lacks::report_failure> && !programmed<Lacks::report_failure>);
static_assert(hosted<Lacks::frame_watcher> && !programmed<Lacks::frame_watcher>);
static_assert(hosted<Lacks::key_capture> && !programmed<Lacks::key_capture>);
static_assert(SubscribedWorkbench<Bench<Lacks::key_capture>> && !SubscribedWorkbench<Bench<Lacks::frame_watcher>>);

TEST(HostContract, AWorkbenchWithEveryMemberIsHostedAndUpdated) {
  Bench<Lacks::nothing> first;
  first.window = 1;
  Host<Bench<Lacks::nothing>> host(std::move(first));
  HostProgram<Bench<Lacks::nothing>> program(host);
  EXPECT_EQ(program.update(msg::DisplayChanged{}).size(), 1u);
  EXPECT_EQ(program.title(1), "Bench");
  EXPECT_EQ(program.subscriptions().size(), 4u + 3u);  // the host's four; the window's activity, poll and reader
}

}  // namespace
}  // namespace rudivedava::gui::host
