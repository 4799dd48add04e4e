// The host's cross-window rules with small stand-in workbenches over the
// fake shell: camera ownership, preference propagation, camera windows,
// connect and quit.
#include "gui/host/host.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/prefs/prefs.hpp"

namespace rudivedava::gui::host {
namespace {

// A preference every window shares: the appearance by its number.
Message set_appearance(std::uint8_t appearance) {
  return msg::SettingsWindow{features::settings_window::SetAppearance{appearance}};
}

// State that all benches of one test share: the shell their windows open in and the list of
// connected cameras. A test edits session_cameras by hand; a bench notices only when it handles
// SessionChanged.
struct World {
  platform::fake::Shell shell;
  std::vector<std::string> session_cameras;  // what SessionChanged reads
};

// A workbench cut down to the members the host reads, with plain fields that tests set and inspect
// directly. It keeps no logic across windows, so whatever happens between two benches in these
// tests is the host's doing.
struct Bench {
  World* world = nullptr;
  WindowId window = 0;
  std::optional<WindowId> settings_window;
  std::optional<std::string> camera_key;
  Closing closing = Closing::no;
  bool closed = false;
  bool only_window = false;
  std::optional<WindowId> other_settings_window;
  std::vector<std::string> cameras;
  bool assistant = false;
  bool connecting = false;
  int appearance = 0;  // shared preference
  int panel = 0;       // per-window layout
  std::vector<std::string> received;
  int refreshed = 0;
  bool looking = false;

  // What the host asks a workbench. Shared preferences are reduced to the appearance number, so a
  // differing panel never counts as a changed preference.
  std::vector<std::string> camera_keys() const { return cameras; }
  bool assistant_running() const { return assistant; }
  bool pending_camera_address() const { return connecting; }
  bool shows_review_scene() const { return false; }
  int normalised_prefs() const { return appearance; }
  Message adopt_prefs_message(const int& p) const {
    auto adopted = std::make_shared<prefs::Prefs>();
    adopted->appearance = static_cast<prefs::Appearance>(p);
    return msg::AdoptPrefs{std::move(adopted)};
  }
  void refresh_camera_views() { ++refreshed; }
  Task focus_keep_running(bool) { return Task::focus_window(window); }
  // Only marks the bench as closing and leaves closed false, so a test can still look at the bench
  // after a quit and read which kind of close it was given.
  Task finish_close(bool quit) {
    closing = quit ? Closing::to_quit : Closing::closing;
    return Task::message(msg::WindowUnfocused{window});
  }
  Task start_looking_for_cameras() {
    looking = true;
    return Task::none();
  }
  // The next window starts with this one's appearance and panel but with no camera. Its id goes
  // back through opened; b.window is still 0 on return.
  std::optional<Bench> open_next(Opened& opened) const {
    Bench b;
    b.world = world;
    b.appearance = appearance;
    b.panel = panel;
    opened.window = world->shell.open_window({});
    return b;
  }
  // Unwraps a ForWindow envelope first, so tagged and plain messages act alike, then records the
  // name and applies the few messages the tests depend on. Anything else is just recorded.
  Task update_window(Message m) {
    const Message& in = m.is<msg::ForWindow>() ? *m.get<msg::ForWindow>()->message : m;
    std::string name(in.name());
    // Layout messages carry their inner name too, for example "Layout/FocusConnect", so a test can
    // tell which one arrived.
    if (auto l = in.get<msg::Layout>()) name += "/" + std::string(features::layout::name_of(l->msg));
    received.push_back(std::move(name));
    if (auto p = in.get<msg::SettingsWindow>())
      if (auto a = std::get_if<features::settings_window::SetAppearance>(&p->msg)) appearance = a->appearance;
    if (auto l = in.get<msg::Layout>())
      if (auto p = std::get_if<features::layout::OpenPanel>(&l->msg)) panel = p->tab;
    if (auto p = in.get<msg::AdoptPrefs>()) appearance = static_cast<int>(p->prefs->appearance);
    if (auto p = in.get<msg::ConnectBar>())
      if (auto o = std::get_if<features::connect_bar::OpenCamera>(&p->msg)) camera_key = o->camera;
    // Stands in for a connection made from this window that ends on a camera.
    if (auto p = in.get<msg::ConnectBar>())
      if (auto a = std::get_if<features::connect_bar::ConnectAddressChanged>(&p->msg)) camera_key = a->text;
    if (in.is<msg::CloseRequested>()) closed = true;
    // Takes over the session's cameras and lets go of its own if it is no longer among them: with
    // camera_key "B" and a session of {"A"} the key is reset and the window is idle again.
    if (in.is<msg::SessionChanged>()) {
      cameras = world->session_cameras;
      if (camera_key && std::find(cameras.begin(), cameras.end(), *camera_key) == cameras.end()) camera_key.reset();
    }
    // Every handled message yields one DisplayChanged, which lets a test see how the host tags a
    // window's tasks.
    return Task::message(msg::DisplayChanged{});
  }
};

struct Fixture : ::testing::Test {
  // Declared before host, so it is destroyed after it: the benches inside the host point to this
  // world.
  World world;
  std::optional<Host<Bench>> host;
  std::vector<Message> published;

  void SetUp() override {
    Bench first;
    first.world = &world;
    first.window = world.shell.open_window({});
    host.emplace(std::move(first));
  }
  // Runs a task against the fake shell and collects what it sends. The messages are not fed back
  // into the host, so a test sees the effect of one update at a time.
  void run(const Task& t) {
    t.run(world.shell, [&](Message m) { published.push_back(std::move(m)); });
  }
  Bench& bench(WindowId id) { return host->windows().at(id); }
  // Returns the last window the shell lists, so it counts on insert_window having opened one and
  // on the shell listing windows in opening order.
  WindowId open(std::optional<std::string> camera = std::nullopt) {
    auto before = world.shell.windows();
    run(host->insert_window(camera));
    auto after = world.shell.windows();
    return after.back();
  }
  bool active(WindowId id) { return world.shell.window(id)->active; }
};

// No window has the id 99, so nothing runs. The bench's untagged DisplayChanged comes back from
// window 1 inside a ForWindow envelope with that id.
TEST_F(Fixture, MessagesForClosedWindowsAreDroppedAndTasksAreTagged) {
  EXPECT_TRUE(host->update(99, set_appearance(2)).empty());
  auto t = host->update(1, msg::Stage{features::stage::ZoomToFit{}});
  run(t);
  ASSERT_EQ(published.size(), 1u);
  auto* env = published[0].get<msg::ForWindow>();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->window, 1u);
  EXPECT_TRUE(env->message->is<msg::DisplayChanged>());
  // The bench never sets this flag itself; the host does, as window 1 is alone.
  EXPECT_TRUE(bench(1).only_window);
}

TEST_F(Fixture, ACameraShowsInOneWindowOnly) {
  auto second = open("B");
  EXPECT_EQ(bench(second).camera_key, "B");
  // Choosing B from the first window only raises the window that shows it.
  run(host->update(1, msg::ConnectBar{features::connect_bar::OpenCamera{"B"}}));
  EXPECT_EQ(bench(1).camera_key, std::nullopt);
  // An empty list shows that the host answered before the bench saw the message; had it arrived,
  // camera_key would be "B".
  EXPECT_EQ(bench(1).received, std::vector<std::string>{});
  EXPECT_TRUE(active(second));
  // An update that lands the first window on B by other means is undone,
  // and the window showing B comes forward.
  world.shell.activate(1);
  run(host->update(1, msg::ConnectBar{features::connect_bar::ConnectAddressChanged{"A"}}));
  EXPECT_EQ(bench(1).camera_key, "A");
  // Here the bench does take "B" while updating, so the host can only find the clash afterwards:
  // it clears the key and refreshes the camera views once. The earlier change to "A" clashed with
  // nothing and caused no refresh.
  run(host->update(1, msg::ConnectBar{features::connect_bar::ConnectAddressChanged{"B"}}));
  EXPECT_EQ(bench(1).camera_key, std::nullopt);
  EXPECT_EQ(bench(1).refreshed, 1);
  EXPECT_TRUE(active(second));
  EXPECT_EQ(bench(second).camera_key, "B");
}

TEST_F(Fixture, SharedPreferencesFollowTheWindowThatChangedThem) {
  auto second = open();
  // The appearance goes from 0 to 2 in window 1, and the host passes it on to the second window as
  // AdoptPrefs within the same update.
  run(host->update(1, set_appearance(2)));
  EXPECT_EQ(bench(second).appearance, 2);
  EXPECT_EQ(host->prefs(), 2);
  // Layout stays per window.
  run(host->update(1, msg::Layout{features::layout::OpenPanel{1}}));
  EXPECT_EQ(bench(1).panel, 1);
  EXPECT_EQ(bench(second).panel, 0);
  // Frequent messages never propagate, even when preferences differ.
  bench(1).appearance = 1;
  // Window 1 now holds 1 and the second window 2. Any propagation would turn the 2 into a 1.
  host->update(1, msg::FrameTick{});
  EXPECT_EQ(bench(second).appearance, 2);
}

TEST_F(Fixture, CamerasGetWindowsAndClosedOnesWaitForAReconnect) {
  world.session_cameras = {"A", "B"};
  run(host->update(1, msg::SessionChanged{}));
  ASSERT_EQ(host->windows().size(), 2u);
  EXPECT_EQ(bench(1).camera_key, "A");  // the idle window adopts the first
  // The highest id belongs to the window just opened for B.
  auto second = std::prev(host->windows().end())->first;
  EXPECT_EQ(bench(second).camera_key, "B");

  // Closing B's window keeps B without a window while it stays connected.
  run(host->update(second, msg::CloseRequested{second}));
  EXPECT_EQ(host->windows().size(), 1u);
  // B is remembered as closed by the user, which is why the next SessionChanged, with B still
  // connected, opens nothing. A session without B clears the entry.
  EXPECT_EQ(host->closed_cameras(), std::vector<std::string>{"B"});
  run(host->update(1, msg::SessionChanged{}));
  EXPECT_EQ(host->windows().size(), 1u);
  // B disconnects and returns: it gets a window again.
  world.session_cameras = {"A"};
  run(host->update(1, msg::SessionChanged{}));
  EXPECT_TRUE(host->closed_cameras().empty());
  world.session_cameras = {"A", "B"};
  run(host->update(1, msg::SessionChanged{}));
  EXPECT_EQ(host->windows().size(), 2u);
}

// A camera that arrives while a window waits for a connection is that
// window's once the answer is in; no window opens for it meanwhile.
TEST_F(Fixture, ACameraArrivingWhileAWindowConnectsWaitsForThatWindow) {
  // With a camera of its own, window 1 is not idle and cannot take B.
  bench(1).camera_key = "A";
  world.session_cameras = {"A"};
  auto second = open();
  bench(second).connecting = true;
  world.session_cameras = {"A", "B"};
  run(host->update(1, msg::SessionChanged{}));
  EXPECT_EQ(host->windows().size(), 2u);
  EXPECT_EQ(bench(second).camera_key, std::nullopt);
  bench(second).connecting = false;
  // The second window is idle once it stops connecting, so the same session list now gives it B
  // instead of opening a third window.
  run(host->update(1, msg::SessionChanged{}));
  EXPECT_EQ(host->windows().size(), 2u);
  EXPECT_EQ(bench(second).camera_key, "B");
}

TEST_F(Fixture, ConnectCameraUsesAnIdleWindowOrOpensOne) {
  bench(1).camera_key = "A";
  auto second = open();
  EXPECT_TRUE(bench(second).looking);
  // Sent to window 1, which shows A, yet the idle second window gets the focus request and comes
  // forward. Once that one is connecting it no longer counts as idle, and a third window opens.
  run(host->update(1, msg::ConnectCamera{}));
  EXPECT_EQ(bench(second).received.back(), "Layout/FocusConnect");
  EXPECT_TRUE(active(second));
  EXPECT_EQ(host->windows().size(), 2u);
  bench(second).connecting = true;
  run(host->update(1, msg::ConnectCamera{}));
  EXPECT_EQ(host->windows().size(), 3u);
}

TEST_F(Fixture, QuitAsksTheWindowWithARunningAssistantTask) {
  auto second = open();
  bench(second).assistant = true;
  // One running assistant holds up the whole quit: its window is raised and neither bench is told
  // to close. With the assistant done, the same message reaches finish_close(true) in both.
  run(host->update(1, msg::QuitAll{}));
  EXPECT_TRUE(active(second));
  EXPECT_EQ(bench(1).closing, Closing::no);
  EXPECT_EQ(bench(second).closing, Closing::no);
  bench(second).assistant = false;
  run(host->update(1, msg::QuitAll{}));
  EXPECT_EQ(bench(1).closing, Closing::to_quit);
  EXPECT_EQ(bench(second).closing, Closing::to_quit);
}

TEST_F(Fixture, TheFirstRemainingWindowBecomesLiveWhenTheLiveOneCloses) {
  auto second = open();
  auto third = open();
  host->set_live(second);
  run(host->update(second, msg::CloseRequested{second}));
  // Windows 1 and third remain, and the first of them becomes live. With two left, only_window
  // stays false, also after a further update.
  EXPECT_EQ(host->live(), 1u);
  EXPECT_EQ(host->windows().count(third), 1u);
  EXPECT_FALSE(bench(1).only_window);
  run(host->update(1, msg::Stage{features::stage::ZoomToFit{}}));
  EXPECT_FALSE(bench(1).only_window);
}

}  // namespace
}  // namespace rudivedava::gui::host
