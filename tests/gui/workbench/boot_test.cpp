// The first window as the program runs it, through the event loop on the
// fake shell: its size on the screen and in the interface's units at the
// Larger interface size, what closing it leaves of the window's workers,
// commands that cannot run yet leaving it running, and a second window
// beside it.
#include "gui/workbench/boot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "gui/host/program.hpp"
#include "gui/runtime/runtime.hpp"
#include "rig.hpp"
#include "session_protocol/analytics.hpp"

namespace rudivedava::gui {
namespace {

// The first window after its opening tasks: its size in points and in the
// interface's units, and the font size of each text it draws.
struct FirstWindow {
  Size points, minimum, units, kept;
  std::map<std::string, float> fonts;
};

FirstWindow open_first_window(std::optional<prefs::UiScale> scale) {
  Rig rig;
  rig.launch.window_size = {1280, 840};
  rig.launch.ui_scale = scale;
  platform::fake::Shell shell;
  Task first;
  host::Host<Workbench> host(boot(rig.launch, shell, first));
  host::HostProgram<Workbench> program(host);
  runtime::Runtime loop(shell, program);
  loop.start(std::move(first));
  for (int i = 0; i < 50 && shell.pump(loop) > 0; ++i) {
  }
  const WindowId id = host.live();
  FirstWindow o;
  o.points = shell.window(id)->size;
  o.minimum = shell.window(id)->min_size.value_or(Size{});
  o.units = loop.window(id)->size();
  o.kept = host.windows().at(id).layout->window_size;
  for (const auto& item : loop.frame(id)->items)
    if (item.kind == runtime::DrawItem::Kind::text) o.fonts.emplace(item.line.text, item.line.font.size);
  return o;
}

::testing::AssertionResult near(Size a, Size b) {
  if (std::abs(a.width - b.width) < 0.01f && std::abs(a.height - b.height) < 0.01f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.width << " x " << a.height << " is not " << b.width << " x " << b.height;
}

// A window that screen readers cannot reach says so once, and works on.
TEST(FirstWindow, SaysWhenScreenReadersCannotReachIt) {
  for (bool attaches : {true, false}) {
    Rig rig;
    platform::fake::Shell shell;
    static_cast<platform::fake::Accessibility&>(shell.accessibility()).attaches = attaches;
    Task first;
    host::Host<Workbench> host(boot(rig.launch, shell, first));
    host::HostProgram<Workbench> program(host);
    runtime::Runtime loop(shell, program);
    loop.start(std::move(first));
    for (int i = 0; i < 50 && shell.pump(loop) > 0; ++i) {
    }
    const auto& shown = host.windows().at(host.live()).notices->shown;
    const bool said = shown && shown->text == notice::kAccessibilityUnavailable;
    EXPECT_EQ(said, !attaches);
  }
}

TEST(FirstWindow, AtTheLargerInterfaceSizeItKeepsItsPlaceOnScreenAndDrawsItsTextLarger) {
  const FirstWindow standard = open_first_window(std::nullopt);
  const FirstWindow larger = open_first_window(prefs::UiScale::larger);
  // A 1440 x 900 display has room for 804 points of height at either size.
  EXPECT_TRUE(near(standard.points, {1280, 804}));
  EXPECT_TRUE(near(larger.points, {1280, 804}));
  EXPECT_TRUE(near(larger.minimum, {900, 620}));
  EXPECT_TRUE(near(larger.units, {1280 / 1.3f, 804 / 1.3f}));
  EXPECT_TRUE(near(larger.kept, larger.units)) << "the window's own record of its size";
  std::size_t compared = 0;
  for (const auto& [text, size] : standard.fonts) {
    const auto it = larger.fonts.find(text);
    if (it == larger.fonts.end()) continue;
    EXPECT_NEAR(it->second, size * 1.3f, 1e-3) << text;
    ++compared;
  }
  EXPECT_GT(compared, 3u);
}

TEST(Closing, TheWindowsWorkersAreStoppedAndJoinedWhileItsShellIsStillThere) {
  rdv_fixtures::TempDir dir{"rdv-gui-close"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  platform::fake::Shell shell;  // outlives the window's workers whatever happens
  Rig rig;
  rig.launch.prefs->output = (dir.path() / "{seq}.png").string();
  // A job of the window's that ends only when asked to, as a long one does,
  // and then answers through the shell.
  rig.launch.workers->start("rudivedava-test-job", [&shell](std::stop_token stop) {
    for (int i = 0; i < 60'000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shell.post([] {});
  });
  // Once the window is up: a tick (the storage figures and the next file
  // number go to the workers), then the close.
  shell.post([&shell] {
    shell.fire_timers();
    for (const WindowId id : shell.windows()) shell.inject(id, platform::CloseRequested{});
  });
  run_on(shell, rig.launch);
  EXPECT_TRUE(shell.windows().empty()) << "the window closed";
  EXPECT_EQ(rig.launch.workers->running(), 0u) << "every worker joined before the shell could go";
  EXPECT_THROW(rig.launch.workers->start("rudivedava-late", [](std::stop_token) {}), Error)
      << "nothing starts after the close";
}

// The first node of the window the screen reader would find so, its
// records brought up to date first as the accessibility bridge does.
template <class Test>
std::optional<platform::Node> node_of(runtime::Runtime& loop, WindowId id, Test test) {
  struct Refresh final : Operation {} refresh;
  loop.window(id)->operate(refresh);
  std::vector<platform::Node> todo = loop.window(id)->nodes();
  while (!todo.empty()) {
    platform::Node n = std::move(todo.back());
    todo.pop_back();
    if (test(n)) return n;
    for (auto& c : n.children) todo.push_back(std::move(c));
  }
  return std::nullopt;
}

// The window run by its event loop as a person works it: keys to its
// window, presses on a control found by its screen-reader name, and what
// its frame shows.
struct Running {
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  std::optional<host::Host<Workbench>> host;
  std::optional<host::HostProgram<Workbench>> program;
  std::optional<runtime::Runtime> loop;
  WindowId id = 0;

  explicit Running(bool camera) {
    if (camera) rig.stub->connect("sim:0", true);
    Task first;
    host.emplace(boot(rig.launch, shell, first));
    program.emplace(*host);
    loop.emplace(shell, *program);
    loop->start(std::move(first));
    id = host->live();
    pump();
  }
  ~Running() { loop.reset(); }
  void pump() {
    for (int i = 0; i < 50 && shell.pump(*loop) > 0; ++i) {
    }
  }
  Workbench& w() { return host->windows().at(id); }
  void key(std::string letter, platform::PhysicalKey physical, platform::Modifiers mods) {
    shell.inject(id, platform::KeyPress{letter, physical, mods, ""});
    pump();
  }
  bool press(std::string_view label) {
    const auto n = node_of(*loop, id, [&](const platform::Node& n) { return n.label == label; });
    if (!n) return false;
    const float x = n->bounds.x + n->bounds.width / 2, y = n->bounds.y + n->bounds.height / 2;
    shell.inject(id, platform::PointerMoved{x, y});
    shell.inject(id, platform::ButtonPressed{platform::MouseButton::left, x, y, {}, 1});
    shell.inject(id, platform::ButtonReleased{platform::MouseButton::left, x, y, {}});
    pump();
    return true;
  }
  // The poll's SessionChanged in every window, and what it brings.
  void tick() {
    shell.fire_timers();
    pump();
  }
  // A line drawn that is the text, or starts with it.
  bool shows(std::string_view text) { return shows_in(id, text); }
  bool shows_in(WindowId window, std::string_view text) {
    for (const auto& item : loop->frame(window)->items)
      if (item.kind == runtime::DrawItem::Kind::text && item.line.text.starts_with(text)) return true;
    return false;
  }
};

TEST(CommandsThatCannotRunYet, LeaveTheWindowRunningAndSaySo) {
  // "Connect an agent" opens its briefing, drawn whole.
  {
    Running r(false);
    bool pressed = false;
    ASSERT_NO_THROW(pressed = r.press("Connect an agent"));
    ASSERT_TRUE(pressed);
    EXPECT_EQ(front_sheet(r.w()), SheetKind::agent_briefing);
    EXPECT_TRUE(r.shows("Give your agent this workbench"));
    EXPECT_TRUE(r.shows("Use Claude Code")) << "the sheet's paragraphs, in the text colour";
    EXPECT_EQ(r.shell.windows(), std::vector<WindowId>{r.id});
  }
}

// Runs a task's steps on the shell, dropping what it publishes.
void run_task(platform::fake::Shell& shell, const Task& t) {
  t.run(shell, [](Message) {});
}

// The operations of that word sent to the session since `from`.
std::size_t sent_since(const Stub& stub, std::size_t from, std::string_view op) {
  std::size_t n = 0;
  for (std::size_t i = from; i < stub.sent.size(); ++i) n += stub.sent[i].op == op;
  return n;
}

// Ctrl+N beside a camera opens a window of its own on the same session,
// which looks for cameras; the camera connected next shows there while the
// first window keeps its own; a lost stream shows as reconnecting in its
// window only, and once that camera has gone the second window does not
// take the first one's. Closing the first window leaves the second
// running and live.
TEST(SecondWindow, OpensBesideTheFirstOnTheSameSessionAndOutlivesIt) {
  Running r(true);
  const WindowId first = r.id;
  ASSERT_EQ(r.w().camera_key, "sim:0");
  auto& stub = *r.rig.stub;
  const std::size_t before = stub.sent.size();
  r.key("n", platform::PhysicalKey::key_n, {.control = true});
  ASSERT_EQ(r.shell.windows().size(), 2u);
  const WindowId second = r.shell.windows().back();
  ASSERT_EQ(r.host->windows().size(), 2u);
  Workbench& two = r.host->windows().at(second);
  EXPECT_FALSE(two.camera_key);
  EXPECT_FALSE(r.w().notices->shown) << "nothing to say: the window opened";
  EXPECT_EQ(r.shell.window(second)->size, r.shell.window(first)->size);
  EXPECT_EQ(sent_since(stub, before, "discover"), 1u) << "the new window looks for cameras";
  EXPECT_EQ(two.session, r.w().session);
  EXPECT_TRUE(r.shows_in(second, "Your capture workbench")) << "the new window draws its welcome";

  session::CameraSnapshot other = stub.state.cameras[0];
  other.info.id = "sim:1";
  stub.state.cameras.push_back(other);
  stub.state.active_camera = "sim:1";
  r.tick();
  EXPECT_EQ(two.camera_key, "sim:1");
  EXPECT_EQ(two.selection, "sim:1");
  EXPECT_EQ(r.w().camera_key, "sim:0") << "the first window keeps its camera";
  EXPECT_EQ(r.shell.windows().size(), 2u) << "the camera took the idle window, no third opened";

  stub.state.cameras[1].last_error = "Stream lost; reconnecting to sim:1 (attempt 1): timed out";
  r.tick();
  r.rig.clock += std::chrono::milliseconds(250);  // a problem shows once it lasted
  r.tick();
  EXPECT_TRUE(r.shows_in(second, "Reconnecting…"));
  EXPECT_FALSE(r.shows_in(first, "Reconnecting…"));

  stub.state.cameras.pop_back();
  stub.state.active_camera = "sim:0";
  r.tick();
  r.tick();
  EXPECT_FALSE(two.camera_key) << "the camera left; the first window's is not taken";
  EXPECT_EQ(r.w().camera_key, "sim:0");

  const std::size_t before_close = stub.sent.size();
  r.shell.inject(first, platform::CloseRequested{});
  r.pump();
  ASSERT_EQ(sent_since(stub, before_close, "disconnect"), 1u) << "the closed window lets its camera go";
  EXPECT_EQ(stub.sent.back().camera, "sim:0");
  EXPECT_EQ(r.shell.windows(), std::vector<WindowId>{second});
  ASSERT_EQ(r.host->windows().size(), 1u);
  EXPECT_EQ(r.host->live(), second);
  EXPECT_FALSE(r.shell.quitting());
  r.tick();
  EXPECT_EQ(r.host->windows().size(), 1u) << "the second window keeps running";
}

// What two windows share and keep apart: the appearance chosen in one is
// the other's too, the panels each window opens stay its own, and choosing
// in the second window the camera the first shows only raises the first.
TEST(SecondWindow, SharesPreferencesKeepsItsPanelsAndRaisesTheWindowOfACameraShown) {
  Running r(true);
  const WindowId first = r.id;
  r.key("n", platform::PhysicalKey::key_n, {.control = true});
  ASSERT_EQ(r.host->windows().size(), 2u);
  const WindowId second = r.shell.windows().back();
  Workbench& two = r.host->windows().at(second);

  r.host->update(first, msg::SettingsWindow{features::settings_window::SetAppearance{2}});
  EXPECT_EQ(two.prefs.appearance, prefs::Appearance::dark);
  const bool inspector = two.prefs.inspector_open;
  r.host->update(first, msg::Layout{features::layout::ShowInspector{}});
  ASSERT_NE(r.w().prefs.inspector_open, inspector);
  EXPECT_EQ(two.prefs.inspector_open, inspector);

  r.shell.activate(second);
  run_task(r.shell, r.host->update(second, msg::ConnectBar{features::connect_bar::OpenCamera{"sim:0"}}));
  EXPECT_TRUE(r.shell.window(first)->active);
  EXPECT_FALSE(two.camera_key);
  EXPECT_EQ(r.w().camera_key, "sim:0");
}

// Ctrl+N beside a camera: the new window takes the keyboard in its address
// field, so an address typed at once lands there whole; none of its letters
// is a one-key shortcut in either window (r is the focus region's, f image
// only's). The field keeps the keyboard while the welcome view changes
// around it before the typing: its search ends with a warning (as on an
// offline computer), or the window becomes too low for the brand mark.
TEST(SecondWindow, TheNewWindowTakesTheKeyboardInItsAddressField) {
  struct Case {
    std::string name;
    std::optional<std::string> warning;
    std::optional<Size> resized;
  };
  const std::vector<Case> cases = {
      {"at once", std::nullopt, std::nullopt},
      {"after a search that warns", "ONVIF discovery: cannot send the ONVIF discovery probe: Network is unreachable",
       std::nullopt},
      {"after the window became low", std::nullopt, Size{1280, 560}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running r(true);
    const WindowId first = r.id;
    const bool focus_region = r.w().picture_tools->focus_open;
    r.key("n", platform::PhysicalKey::key_n, {.control = true});
    ASSERT_EQ(r.shell.windows().size(), 2u);
    const WindowId second = r.shell.windows().back();
    ASSERT_TRUE(r.shell.window(second)->active) << "the new window has the keyboard";
    EXPECT_FALSE(r.shell.window(first)->active);
    Workbench& two = r.host->windows().at(second);
    if (c.warning) {
      auto& stub = *r.rig.stub;
      for (auto it = stub.sent.rbegin(); it != stub.sent.rend(); ++it)
        if (it->op == "discover") {
          json::Value warnings = json::Value::array();
          warnings.push_back(*c.warning);
          it->reply.set_value(json::Value{{"devices", json::Value::array()}, {"warnings", warnings}});
          break;
        }
      // The window's first tick hears its search's answer.
      ASSERT_TRUE(rdv_fixtures::wait_for([&] {
        r.tick();
        return !two.discovery->warnings.empty();
      })) << "the new window's search did not end";
      r.rig.clock += std::chrono::seconds(1);  // the line has come in whole
      r.tick();
      ASSERT_TRUE(node_of(*r.loop, second, [&](const platform::Node& n) { return n.label == *c.warning; }))
          << "the welcome view shows the warning";
    }
    if (c.resized) {
      r.shell.resize(second, *c.resized);
      r.pump();
    }
    // Typed where the keyboard is, as a person types.
    const auto active = [&] {
      for (const WindowId id : r.shell.windows())
        if (r.shell.window(id)->active) return id;
      return first;
    };
    for (const char ch : std::string("rtsp://f")) {
      const std::string t(1, ch);
      const auto physical =
          ch >= 'a' && ch <= 'z'
              ? static_cast<platform::PhysicalKey>(static_cast<int>(platform::PhysicalKey::key_a) + (ch - 'a'))
              : platform::PhysicalKey::other;
      r.shell.inject(active(), platform::KeyPress{t, physical, {}, t});
      r.pump();
    }
    EXPECT_EQ(two.connect_bar->address, "rtsp://f");
    EXPECT_EQ(r.w().picture_tools->focus_open, focus_region) << "r stayed a letter";
    EXPECT_FALSE(r.w().layout->image_only);
    EXPECT_FALSE(two.layout->image_only);
    EXPECT_FALSE(two.guide_sheet->open);
    EXPECT_TRUE(r.w().connect_bar->address.empty()) << "nothing reached the first window";
  }
}

// A window built without a shell (as tests and benchmarks build one) has
// no window system to open another on: nothing opens and nothing is
// thrown across the loop.
TEST(SecondWindow, AWindowBuiltWithoutAShellOpensNoOther) {
  Rig rig;
  host::Host<Workbench> host(rig.boot());
  EXPECT_TRUE(host.insert_window(std::nullopt).empty());
  EXPECT_EQ(host.windows().size(), 1u);
}

// Ctrl+Q in either of two windows closes both and ends the loop, with the
// cameras left to the session's end.
TEST(SecondWindow, QuittingClosesEveryWindow) {
  Running r(true);
  r.key("n", platform::PhysicalKey::key_n, {.control = true});
  ASSERT_EQ(r.shell.windows().size(), 2u);
  r.id = r.shell.windows().back();
  const std::size_t before = r.rig.stub->sent.size();
  r.key("q", platform::PhysicalKey::key_q, {.control = true});
  EXPECT_TRUE(r.shell.windows().empty());
  EXPECT_TRUE(r.shell.quitting());
  EXPECT_EQ(sent_since(*r.rig.stub, before, "disconnect"), 0u);
}

// The focused control of a window, by its screen-reader name.
std::optional<std::string> focused_in(runtime::Runtime& loop, WindowId id) {
  if (auto n = node_of(loop, id, [](const platform::Node& n) { return n.focused; })) return n->label;
  return std::nullopt;
}

TEST(SettingsWindow, TabMovesAmongItsOwnControlsAndLeavesTheMainWindowsFocus) {
  Running r(true);
  r.key(",", platform::PhysicalKey::other, {.control = true});
  ASSERT_TRUE(r.w().settings_window);
  const WindowId settings = *r.w().settings_window;
  r.shell.inject(settings, platform::FocusGained{});
  r.pump();
  const auto main_before = focused_in(*r.loop, r.id);
  std::vector<std::optional<std::string>> seen;
  for (int i = 0; i < 3; ++i) {
    r.shell.inject(settings, platform::KeyPress{platform::NamedKey::tab, platform::PhysicalKey::unidentified, {}, ""});
    r.pump();
    seen.push_back(focused_in(*r.loop, settings));
    ASSERT_TRUE(seen.back()) << "Tab " << i + 1 << " focused nothing in Settings";
  }
  EXPECT_NE(seen[0], seen[1]) << "each Tab moves on";
  EXPECT_EQ(focused_in(*r.loop, r.id), main_before) << "the main window behind keeps its focus";
  // Shift+Tab goes back.
  r.shell.inject(settings, platform::KeyPress{platform::NamedKey::tab, platform::PhysicalKey::unidentified, {.shift = true}, ""});
  r.pump();
  EXPECT_EQ(focused_in(*r.loop, settings), seen[1]);
}

// "Delete oldest" chosen from the storage panel's pick list with Down and
// Return: the question takes the focus on its Cancel, the next Return
// answers it there, the limits stay, and the focus is back on the list.
TEST(StorageLimits, ReturnOnTheQuestionsCancelAnswersItAndTheFocusGoesBackToTheList) {
  Running r(true);
  run_task(r.shell, r.host->update(r.id, msg::Commands{features::commands::Menu{
                                             0, static_cast<std::uint8_t>(keys::Action::capture_panel)}}));
  run_task(r.shell, r.host->update(r.id, msg::StorageLimits{features::storage_limits::ToggleStorageSection{}}));
  r.tick();
  FocusById on_full(ui::named_id(features::storage_limits::kOnFullId));
  r.loop->window(r.id)->operate(on_full);
  const std::string list = "When a storage limit is reached";
  ASSERT_EQ(focused_in(*r.loop, r.id), list);
  const auto key = [&](platform::NamedKey k) {
    r.shell.inject(r.id, platform::KeyPress{k, platform::PhysicalKey::unidentified, {}, ""});
    r.shell.inject(r.id, platform::KeyRelease{k, platform::PhysicalKey::unidentified, {}});
    r.pump();
  };
  key(platform::NamedKey::arrow_down);
  key(platform::NamedKey::enter);
  ASSERT_TRUE(r.w().storage_limits->deleting) << "Delete oldest asks first";
  EXPECT_EQ(focused_in(*r.loop, r.id), "Cancel");
  key(platform::NamedKey::enter);
  EXPECT_FALSE(r.w().storage_limits->deleting) << "Return on Cancel answers the question";
  EXPECT_EQ(r.w().prefs.quota_action, "stop");
  EXPECT_EQ(focused_in(*r.loop, r.id), list) << "the focus is not left on a button that went";
}

// What arrives while a person works the storage limits from the keyboard
// leaves the focus where it is: the reading of the app-wide policy and
// usage (it adds the usage line above the limits, and changes what the
// question warns of), and another client's job listed above the section.
TEST(StorageLimits, WhatArrivesMeanwhileLeavesTheFocusWhereItIs) {
  namespace limits = features::storage_limits;
  Running r(true);
  run_task(r.shell, r.host->update(r.id, msg::Commands{features::commands::Menu{
                                             0, static_cast<std::uint8_t>(keys::Action::capture_panel)}}));
  run_task(r.shell, r.host->update(r.id, msg::StorageLimits{limits::ToggleStorageSection{}}));
  r.tick();
  FocusById on_full(ui::named_id(limits::kOnFullId));
  r.loop->window(r.id)->operate(on_full);
  const std::string list = "When a storage limit is reached";
  ASSERT_EQ(focused_in(*r.loop, r.id), list);
  const auto reading = [&](bool known, bool usage) {
    storage::StoragePolicy policy;
    policy.max_bytes = 10'737'418'240ull;
    policy.max_files = 10000;
    policy.on_full = "stop";
    limits::Reply reply{known ? limits::Policy::try_from(policy) : std::variant<limits::Policy, std::string>("no policy"),
                        std::nullopt};
    if (usage) reply.usage = limits::Usage{.used_bytes = 9'126'805'504ull, .used_files = 3210, .free = 128'849'018'880ull};
    run_task(r.shell, r.host->update(r.id, msg::StorageLimits{limits::StoragePolicyRead{std::move(reply)}}));
    r.tick();
  };
  // Whether or not the window's own reading came before: the usage line
  // goes, then comes back above the list.
  reading(true, false);
  EXPECT_EQ(focused_in(*r.loop, r.id), list) << "the usage line went";
  reading(true, true);
  EXPECT_EQ(focused_in(*r.loop, r.id), list) << "the usage line came above the list";

  scheduling::CaptureJob job;
  job.id = 7;
  job.status = scheduling::JobStatus::pending;
  job.output = "/tmp/job-{seq}.png";
  job.count = 3;
  r.rig.stub->state.cameras[0].jobs = {job};
  r.tick();
  EXPECT_EQ(focused_in(*r.loop, r.id), list) << "a job came above the section";

  const auto key = [&](platform::NamedKey k) {
    r.shell.inject(r.id, platform::KeyPress{k, platform::PhysicalKey::unidentified, {}, ""});
    r.shell.inject(r.id, platform::KeyRelease{k, platform::PhysicalKey::unidentified, {}});
    r.pump();
  };
  key(platform::NamedKey::arrow_down);
  key(platform::NamedKey::enter);
  ASSERT_TRUE(r.w().storage_limits->deleting);
  ASSERT_EQ(focused_in(*r.loop, r.id), "Cancel");
  reading(false, true);
  EXPECT_EQ(focused_in(*r.loop, r.id), "Cancel") << "the question's cautions changed above its buttons";
}

// The session's analytics: the same report on every read until the test
// gives it other figures.
struct Figures final : session::SessionAnalytics {
  std::atomic<std::uint64_t> frames{90};
  void observe(const session::SessionSnapshot&) override {}
  void observe_final(const session::SessionSnapshot&) override {}
  rudivedava::analytics::AnalyticsSnapshot snapshot() override {
    rudivedava::analytics::AnalyticsSnapshot s;
    s.started_at_ms = 1'700'000'000'000;
    s.collected_at_ms = s.started_at_ms + 60'000;
    for (std::uint64_t i = 0; i < 3; ++i) {
      rudivedava::analytics::AnalyticsPoint p;
      p.timestamp_ms = s.started_at_ms + 1000 * i;
      p.fps = 30;
      s.points.push_back(p);
    }
    s.totals.frames = frames;
    return s;
  }
  rudivedava::analytics::AnalyticsHealth health() override { return {}; }
  std::string metrics(const session::SessionSnapshot&) override { return {}; }
  std::string svg() override { return {}; }
  void record_measurements(std::span<const MeasurementSample>) override {}
  std::vector<MeasurementSample> measurement_history() override { return {}; }
  std::string measurement_svg() override { return {}; }
};

// A reload of the analytics sheet that brings what it shows makes no view
// pass and draws nothing (the tick after it takes it); one that brings other
// figures shows them as it arrives.
TEST(AnalyticsSheet, AReloadMakesAViewPassOnlyWhenItChangesWhatTheSheetShows) {
  Running r(false);
  auto figures = std::make_shared<Figures>();
  r.rig.stub->analytics_store = figures;
  ASSERT_TRUE(r.press("Session analytics for all cameras"));
  const auto& sheet = *r.w().analytics_sheet;
  const auto wait = [](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(wait([&] {
    r.pump();
    return !sheet.pending && sheet.charts;
  }));
  ASSERT_TRUE(r.shows("90 frames acquired"));
  // The next reload falls due.
  const auto reload = [&] {
    r.rig.clock += std::chrono::seconds(5);
    r.tick();
  };

  reload();
  // Nothing pumped until the worker has compared its answer: no message of
  // another part of the window can make the pass counted here.
  ASSERT_TRUE(wait([&] { return features::analytics_sheet::unchanged_answer_waits(sheet); }));
  const auto passes = r.loop->view_passes();
  const auto* frame = r.loop->frame(r.id);
  const auto damage = r.loop->pending_damage(r.id);
  r.pump();
  EXPECT_EQ(r.loop->view_passes(), passes) << "the same report made a view pass";
  EXPECT_EQ(r.loop->frame(r.id), frame) << "nothing drawn";
  EXPECT_EQ(r.loop->pending_damage(r.id), damage) << "nothing to repaint";
  const auto* shown = sheet.chart_snapshot.get();
  r.tick();
  EXPECT_FALSE(sheet.pending) << "the tick took the answer";
  EXPECT_EQ(sheet.chart_snapshot.get(), shown) << "the charts kept";

  figures->frames = 120;
  reload();
  ASSERT_TRUE(wait([&] {
    r.pump();
    return !sheet.pending;
  }));
  EXPECT_FALSE(features::analytics_sheet::unchanged_answer_waits(sheet));
  EXPECT_TRUE(r.shows("120 frames acquired")) << "shown as it arrived, before any tick";
  EXPECT_FALSE(r.shows("90 frames acquired"));
}

}  // namespace
}  // namespace rudivedava::gui
