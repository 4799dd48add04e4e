#pragma once
// One workbench window over a session the test answers itself, shared by
// the workbench's tests.

#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "error/error.hpp"
#include "fixtures/owner.hpp"
#include "frame/pixel_format.hpp"
#include "gui/controls/controls.hpp"
#include "gui/features/capture_panel/saved.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/workbench/all_features.hpp"
#include "gui/workbench/update_step.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

// A session whose replies the test gives: every submitted operation waits
// on a promise the test keeps.
struct Stub final : session::Client {
  std::mutex lock;
  struct Sent {
    std::string op;
    std::optional<std::string> camera;
    std::promise<json::Value> reply;
    session::Fields fields;
  };
  std::deque<Sent> sent;
  session::SessionSnapshot state;
  std::optional<session::LatestFrame> frame;
  std::uint64_t sequence = 0;

  json::Value request(const session::SessionCommand&, const session::Call&) override {
    throw Error("not used");
  }
  std::optional<std::string> refuse;  // every submission refused with this text
  std::future<json::Value> submit(const session::SessionCommand& command, const session::Call& call) override {
    std::lock_guard l(lock);
    if (refuse) throw Error(*refuse);
    sent.push_back({std::string(command.row().traits.word), call.camera, {}, command.fields()});
    return sent.back().reply.get_future();
  }
  // Numbered as the session numbers its records: the revision moves with
  // every change of what the record shows, so a window's quiet ticks are
  // exercised by every test that ticks without changing the state.
  session::SessionSnapshot snapshot(session::SnapshotRead read, const std::optional<std::string>&) override {
    last_read = read;
    // A list the camera reported afresh is a change of its worker's
    // record, whatever its values; so is a record carried over.
    const auto sources = [](const session::SessionSnapshot& s) {
      std::vector<std::pair<const void*, bool>> each;
      for (const auto& c : s.cameras) each.emplace_back(c.features.get(), c.carried_over);
      return each;
    };
    if (revision == 0 || !(state == shown) || sources(state) != sources(shown)) {
      ++revision;
      shown = state;
    }
    session::SessionSnapshot s = state;
    s.revision = revision;
    return s;
  }
  // As the session answers: none while the record it would build is still
  // the one numbered `known`.
  std::optional<session::SessionSnapshot> snapshot_since(session::SnapshotRead read, std::uint64_t known) override {
    session::SessionSnapshot s = snapshot(read, std::nullopt);
    if (s.revision == known) return std::nullopt;
    return s;
  }
  std::uint64_t revision = 0;
  session::SessionSnapshot shown;
  // How the window read the record last: as a client (the session keeps
  // its refresh fast) or quietly.
  std::optional<session::SnapshotRead> last_read;
  std::optional<session::LatestFrame> latest_frame(std::string_view) override { return frame; }
  // The analytics the session keeps, when a test gives it some.
  std::shared_ptr<session::SessionAnalytics> analytics_store;
  std::shared_ptr<session::SessionAnalytics> analytics() override { return analytics_store; }
  std::uint64_t frame_sequence(const std::vector<std::string>&) override { return sequence; }

  // The camera's newest frame: a Mono8 picture of that size, all of one value.
  void show_frame(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    types::Frame f;
    f.width = width;
    f.height = height;
    f.pixel_format = frame::pfnc::Mono8;
    f.data.assign(std::size_t{width} * height, value);
    frame = session::LatestFrame{1, types::share(std::move(f)), std::nullopt};
  }

  void connect(const std::string& id, bool streaming) {
    session::CameraSnapshot c;
    c.info.id = id;
    c.info.vendor = "Rudivedava";
    c.info.model = "Pattern";
    c.streaming = streaming;
    state.cameras = {c};
    state.active_camera = id;
  }
};

struct Rig {
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  Instant clock{std::chrono::seconds(1000)};
  // The process's efficiency decision on a roomy host, no override.
  efficiency::HostFacts host{.cpu_cores = 8};
  std::optional<efficiency::Mode> environment;
  efficiency::State efficiency{{[this] { return environment; }, [this]() -> const efficiency::HostFacts& { return host; }}};
  resources::Monitor monitor;  // outlives the window's workers, which sample it
  Launch launch{.families = rdv_fixtures::families(), .efficiency = efficiency, .resource_monitor = monitor};
  // The defaults, but the catalogue switch unticked: a ticked one is told to
  // the session at boot, and the tests count what the window sends.
  static prefs::Prefs quiet_defaults() {
    prefs::Prefs p = prefs::Prefs::defaults();
    p.dataset_auto = false;
    return p;
  }
  Rig(std::optional<prefs::Prefs> p = quiet_defaults()) {
    launch.session = stub;
    launch.prefs = std::move(p);
    launch.include_simulated = true;
    launch.clock = [this] { return clock; };
  }
  Workbench boot() { return Workbench::boot(launch, 1); }
  Task tick(Workbench& w) { return w.update_window(msg::SessionChanged{}); }
  // The session's activity becomes this one operation of `actor`, which
  // the window reads on its next tick, a little later.
  void only_activity(Workbench& w, session::Op operation, std::optional<std::string> camera, std::string actor,
                     session::activity::ActivityState state, std::optional<std::string> feature = std::nullopt) {
    session::activity::SessionActivity r;
    r.id = stub->state.activity.size() + 1;
    r.operation = operation;
    r.camera = std::move(camera);
    r.feature = std::move(feature);
    r.actor.id = std::move(actor);
    r.state = state;
    stub->state.activity = {r};
    clock += std::chrono::milliseconds(100);
    tick(w);
  }
};

// A view laid out in its window, with what operations, presses and the
// screen reader find; a control table reads it as a person clicks it.
struct Drawn final : testing::Surface {
  platform::fake::Shaper shaper;
  std::unique_ptr<ui::Context> ctx;
  ui::Tree tree;
  ui::Element<Message> root;
  ui::Node node;

  explicit Drawn(const Workbench& w) {
    ctx = std::make_unique<ui::Context>(shaper, w.theme(w.window));
    root = w.view(w.window);
    node = ui::layout_root(*root, tree, w.layout->window_size, *ctx);
  }
  // One part of the window's view alone, in a room of `room`.
  Drawn(const Workbench& w, ui::Element<Message> part, Size room) {
    ctx = std::make_unique<ui::Context>(shaper, w.theme(w.window));
    root = std::move(part);
    node = ui::layout_root(*root, tree, room, *ctx);
  }
  // The operations a task asks for, run on the view as drawn.
  void run(const Task& task) {
    for (const auto& o : task.operations()) {
      auto op = o.make();
      root->operate(tree, node, *op, *ctx);
    }
  }
  // The window's view made and laid out again, over the same tree.
  void again(const Workbench& w) {
    root = w.view(w.window);
    node = ui::layout_root(*root, tree, w.layout->window_size, *ctx);
  }
  std::vector<std::string> texts() {
    struct T final : Operation {
      std::vector<std::string> seen;
      void text(std::optional<WidgetId>, const Rect&, std::string_view t) override { seen.emplace_back(t); }
    } t;
    root->operate(tree, node, t, *ctx);
    return t.seen;
  }
  bool shows(std::string_view text) {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  std::set<WidgetId> focusables() {
    struct F final : Operation {
      std::set<WidgetId> ids;
      void focusable(std::optional<WidgetId> id, const Rect&, Focusable&) override {
        if (id) ids.insert(*id);
      }
    } f;
    root->operate(tree, node, f, *ctx);
    return f.ids;
  }
  std::vector<Message> press(Point at) {
    auto out = root->update(tree, platform::ButtonPressed{platform::MouseButton::left, at.x, at.y, {}, 1}, node, *ctx,
                            false);
    return out.published;
  }
  // The wheel turned by `notches` lines with the pointer over `at`: what it sent.
  std::vector<Message> wheel(Point at, float notches) {
    root->update(tree, platform::PointerMoved{at.x, at.y}, node, *ctx, false);
    return root->update(tree, platform::WheelScrolled{0, notches, false}, node, *ctx, false).published;
  }
  // A click (press and release) in the middle of the node: what it sent.
  std::vector<Message> press(const platform::Node& n) override {
    const float x = n.bounds.x + n.bounds.width / 2, y = n.bounds.y + n.bounds.height / 2;
    auto sent = press(Point{x, y});
    auto up = root->update(tree, platform::ButtonReleased{platform::MouseButton::left, x, y, {}}, node, *ctx, false);
    sent.insert(sent.end(), up.published.begin(), up.published.end());
    return sent;
  }
  // The same click on the first node of that screen-reader name.
  std::vector<Message> click(std::string_view label) {
    for (const auto& n : nodes())
      if (n.label == label) return press(n);
    return {};
  }
  std::vector<platform::Node> read() override { return nodes(); }
  // Every accessibility node, children after their parent (an operate pass
  // first, which builds the fields' nodes).
  std::vector<platform::Node> nodes() {
    texts();
    std::vector<platform::Node> top, all;
    root->accessibility(tree, node, top);
    const auto flatten = [&all](const auto& self, const std::vector<platform::Node>& list) -> void {
      for (const auto& n : list) {
        all.push_back(n);
        self(self, n.children);
      }
    };
    flatten(flatten, top);
    return all;
  }
};

// The task's walks over the window's widgets: all its operations but the
// one that makes the screen reader forget what the window offered.
[[maybe_unused]] std::size_t walks(const Task& t) {
  std::size_t n = 0;
  for (const auto& op : t.operations()) n += update_step::forgets_actions(*op.make()) ? 0 : 1;
  return n;
}

// The shell the helpers below run tasks on. A task's worker answers through
// the shell that ran the task, maybe after the helper has returned: this one
// outlives every window's workers, and what it is handed publishes into
// state of its own, never into a helper's frame.
[[maybe_unused]] platform::fake::Shell& task_shell() {
  static auto* shell = new platform::fake::Shell;
  return *shell;
}

// The sheets by the names they registered with.
namespace SheetKind {
inline constexpr std::string_view sign_in = "sign-in", settings = "settings", agent_briefing = "agent-briefing",
                                   quick_guide = "quick-guide", network_report = "network-report",
                                   destinations = "destinations", resources = "resources",
                                   software_update = "software-update", setups = "setups", analytics = "analytics",
                                   assistant = "assistant";
}  // namespace SheetKind

// The name of the sheet in front of the window, as the layer reads the open sheets.
[[maybe_unused]] std::optional<std::string_view> front_sheet(const Workbench& w) {
  const auto* sheet = Inside::front_sheet(w);
  return sheet ? std::optional(sheet->name) : std::nullopt;
}

[[maybe_unused]] std::vector<std::string> published(const Task& t) {
  auto names = std::make_shared<std::vector<std::string>>();
  t.run(task_shell(), [names](Message m) { names->emplace_back(unwrapped(m).name()); });
  return *names;
}

// Runs a task on a fake shell until it has published a T, for at most
// `tries` pumps 2 ms apart; the T, if any.
template <class T>
std::optional<T> yielded(const Task& t, int tries = 2000) {
  auto got = std::make_shared<std::optional<T>>();
  t.run(task_shell(), [got](Message m) {
    if (const auto* v = unwrapped(m).get<T>()) *got = *v;
  });
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  for (int i = 0; i < tries && !*got; ++i) {
    task_shell().pump(loop);
    if (!*got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return *got;
}

// Runs a task on a fake shell until it has published `count` messages of
// type T (the answers of several operations it sent), for at most `tries`
// pumps 2 ms apart; those it published, in order.
template <class T>
std::vector<T> yielded_all(const Task& t, std::size_t count, int tries = 2000) {
  auto got = std::make_shared<std::vector<T>>();
  t.run(task_shell(), [got](Message m) {
    if (const auto* v = unwrapped(m).get<T>()) got->push_back(*v);
  });
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  for (int i = 0; i < tries && got->size() < count; ++i) {
    task_shell().pump(loop);
    if (got->size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return *got;
}

// A task run once: the names of what it published at once, and the answer
// of a final save it started, waited for when `saving` (the writers answer
// later, from their own threads).
struct Ran {
  std::vector<std::string> names;
  std::optional<msg::SettingsSaved> saved;
};
[[maybe_unused]] Ran run_close(const Task& t, bool saving, platform::fake::Shell& shell = task_shell()) {
  auto names = std::make_shared<std::vector<std::string>>();
  auto saved = std::make_shared<std::optional<msg::SettingsSaved>>();
  t.run(shell, [names, saved](Message m) {
    if (const auto* s = unwrapped(m).get<msg::SettingsSaved>()) *saved = *s;
    else names->emplace_back(unwrapped(m).name());
  });
  Ran out{*names, std::nullopt};
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  for (int i = 0; saving && i < 2000 && !*saved; ++i) {
    shell.pump(loop);
    if (!*saved) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.saved = *saved;
  return out;
}
// A close from its request to the window's answer to the final save: the
// task the window returned for the answer, or none when no save answered.
[[maybe_unused]] std::optional<Task> close_through(Workbench& w, const Task& request,
                                                   platform::fake::Shell& shell = task_shell()) {
  const Ran ran = run_close(request, true, shell);
  if (!ran.saved) return std::nullopt;
  return w.update_window(*ran.saved);
}

// A capture's reply as the session writes it.
[[maybe_unused]] json::Value capture_reply(std::vector<std::string> files, std::uint32_t width = 0, std::uint32_t height = 0) {
  return session::reply_value(features::fixtures::saved(std::move(files), width, height));
}

// The capture panel's `count` answers the task brings, folded into the
// window in the order they came; false when fewer came.
[[maybe_unused]] bool panel_answered(Workbench& w, const Task& t, std::size_t count = 1) {
  auto got = std::make_shared<std::vector<msg::CapturePanel>>();
  t.run(task_shell(), [got](Message m) {
    if (const auto* v = unwrapped(m).get<msg::CapturePanel>()) got->push_back(*v);
  });
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  for (int i = 0; i < 2000 && got->size() < count; ++i) {
    task_shell().pump(loop);
    if (got->size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const auto& answer : *got) w.update_window(answer);
  return got->size() >= count;
}

}  // namespace
}  // namespace rudivedava::gui
