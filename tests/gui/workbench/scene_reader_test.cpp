// What a screen reader gets from every screenshot scene: each word's window
// brought to its picture, its tree collected as the loop publishes it, and
// every control in it announced with a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/format.h>

// First: the workbench's header names the process's runtime, which the
// window loop's namespace would hide.
#include "camera/camera.hpp"
#include "fixtures/settings.hpp"
#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/keys/keys.hpp"
#include "gui/runtime/runtime.hpp"
#include "shot.hpp"

namespace rudivedava::gui {
namespace {

// One window of the workbench in the loop, as the host shows it.
struct Shown final : runtime::Program {
  const Workbench& w;
  WindowId which;
  Shown(const Workbench& workbench, WindowId window) : w(workbench), which(window) {}
  Task update(Message) override { return {}; }
  ui::Element<Message> view(WindowId) override { return w.view(which); }
  std::string title(WindowId) override { return w.title(which); }
  const Theme& theme(WindowId) override { return w.theme(which); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The window's tree as the bridge publishes it.
platform::Node collected(const Workbench& w, WindowId which, Size size) {
  platform::fake::Shell shell;
  Shown shown(w, which);
  const WindowId id = shell.open_window({.size = size});
  accessibility::RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, shown, &bridge);
  loop.start();
  for (int i = 0; i < 100 && shell.pump(loop) > 0; ++i) {
  }
  return static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees[id];
}

std::string_view role_name(platform::Role r) {
  using platform::Role;
  switch (r) {
    case Role::button: return "button";
    case Role::check_box: return "check box";
    case Role::switch_: return "switch";
    case Role::radio_button: return "radio button";
    case Role::text_input: return "text field";
    case Role::multiline_text_input: return "text area";
    case Role::password_input: return "password field";
    case Role::combo_box: return "pick list";
    case Role::slider: return "slider";
    case Role::menu_item: return "menu item";
    case Role::check_menu_item: return "check menu item";
    case Role::link: return "link";
    case Role::tab: return "tab";
    case Role::window: return "window";
    case Role::dialog: return "dialog";
    case Role::alert_dialog: return "alert dialog";
    case Role::group: return "group";
    case Role::disclosure: return "disclosure";
    case Role::list_box_option: return "option";
    default: return "node";
  }
}

// The roles a screen reader announces by name.
bool control(platform::Role r) {
  using platform::Role;
  switch (r) {
    case Role::button: case Role::check_box: case Role::switch_: case Role::radio_button: case Role::text_input:
    case Role::multiline_text_input: case Role::password_input: case Role::combo_box: case Role::slider:
    case Role::menu_item: case Role::check_menu_item: case Role::link: case Role::tab: case Role::disclosure:
    case Role::list_box_option:
      return true;
    default:
      return false;
  }
}

// No name, or only the fallback a button or pick list reads without one.
bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\n") == std::string_view::npos || s == "Button" || s == "Options";
}

// Each control without a name, by its path from the window: each node on
// the way by its role and name, or its place among its siblings.
void unnamed(const platform::Node& n, const std::string& path, std::vector<std::string>& out) {
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    const platform::Node& c = n.children[i];
    std::string here = fmt::format("{} › {}", path, role_name(c.role));
    here += blank(c.label) ? fmt::format(" #{}", i + 1) : fmt::format(" \"{}\"", c.label);
    if (control(c.role) && blank(c.label))
      out.push_back(c.description.empty() ? here : fmt::format("{} (described \"{}\")", here, c.description));
    unnamed(c, here, out);
  }
}

// The features a simulated camera lists, read once from a real one.
const session::FeatureList& simulated_features() {
  static const session::FeatureList list = [] {
    camera::Camera c = camera::Camera::open_with_login(rdv_fixtures::families(), "sim:0", {}, std::chrono::seconds(5),
                                                       std::nullopt, rdv_fixtures::settings());
    return std::make_shared<const std::vector<genicam::FeatureInfo>>(c.features());
  }();
  return list;
}

// Runs a tick's task once and hands the window what comes back of it: the
// run's own camera starts and the analytics charts drawn on its threads.
void take_with_charts(Shot& run, const Task& step) {
  run.answer_all();
  const std::size_t cameras = run.w.screenshot_run ? run.w.screenshot_run->camera_requests : 0;
  auto got = std::make_shared<std::vector<Message>>();
  step.run(task_shell(), [got](Message m) {
    const Message& inner = unwrapped(m);
    if (inner.is<msg::ScreenshotCameraAnswered>() || inner.is<msg::AnalyticsCharts>()) got->push_back(inner);
  });
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  const auto done = [&] {
    const auto answered = std::count_if(got->begin(), got->end(),
                                        [](const Message& m) { return m.is<msg::ScreenshotCameraAnswered>(); });
    const bool drawn = std::any_of(got->begin(), got->end(), [](const Message& m) { return m.is<msg::AnalyticsCharts>(); });
    return static_cast<std::size_t>(answered) >= cameras && drawn;
  };
  for (int i = 0; i < 2000 && !done(); ++i) {
    task_shell().pump(loop);
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const Message& m : *got) run.w.update_window(m);
}

// The scene brought to the picture a screenshot run would take: the
// fixture camera it asks for connected (with a simulated camera's
// features and a picture) and streaming, every operation answered (the run's own camera
// starts as its messages), its live words taken.
bool at_picture(Shot& run) {
  if (run.w.screenshot_run && run.w.screenshot_run->expected_cameras > 0) {
    run.rig.stub->connect("sim:0", false);
    run.rig.stub->state.cameras[0].features = simulated_features();
    run.rig.stub->show_frame(640, 480, 128);
    run.answer_all();
  }
  run.stream(3);
  for (int i = 0; i < 20 && run.w.screenshot_run && !run.w.screenshot_run->armed; ++i) {
    const Task step = run.tick(std::chrono::milliseconds(500));
    if (run.w.analytics_sheet->pending)
      take_with_charts(run, step);
    else if (run.w.screenshot_run && run.w.screenshot_run->camera_requests > 0)
      run.answer_starts(step);
    else
      run.answer_all();
  }
  return run.w.screenshot_run && run.w.screenshot_run->armed;
}

// The fields of a laid-out tree (states that can hold the keyboard), by
// their identity: a field keeps its typing only by a name of its own.
void fields(const ui::Tree& t, std::vector<WidgetId>& out) {
  if (t.holds_keyboard) out.push_back(t.identity);
  for (const ui::Tree& c : t.children) fields(c, out);
}

// Every control a screen reader finds has a name, and every field of the
// window a name of its own: two fields shown with one name would share
// their typing.
TEST(SceneReader, EveryControlOfEveryScreenshotSceneHasAName) {
  // Each word alone, and again with the inspector and the capture panel
  // open, which most words act on; and a run that names none.
  std::vector<std::optional<std::string>> scenes{std::nullopt};
  for (const std::string_view word : Inside::scene_table().words()) {
    scenes.emplace_back(word);
    scenes.push_back(fmt::format("inspector,capture,{}", word));
  }
  Folder folder;
  for (const std::optional<std::string>& scene : scenes) {
    SCOPED_TRACE(fmt::format("scene \"{}\"", scene.value_or("(none)")));
    Shot run(request(folder.path / "shot.png", scene));
    if (!at_picture(run)) {
      ADD_FAILURE() << "the scene never reaches its picture";
      continue;
    }
    std::vector<std::pair<WindowId, Size>> windows{{run.w.window, run.w.layout->window_size}};
    if (run.w.settings_window) windows.emplace_back(*run.w.settings_window, run.w.settings->size);
    for (const auto& [id, size] : windows) {
      const platform::Node root = collected(run.w, id, size);
      EXPECT_FALSE(root.children.empty()) << "window " << run.w.title(id) << " publishes no tree";
      std::vector<std::string> missing;
      unnamed(root, run.w.title(id), missing);
      for (const std::string& m : missing) ADD_FAILURE() << "a control without a name: " << m;

      platform::fake::Shaper shaper;
      ui::Context ctx(shaper, run.w.theme(id));
      ui::Tree tree;
      const auto view = run.w.view(id);
      ui::layout_root(*view, tree, size, ctx);
      std::vector<WidgetId> found;
      fields(tree, found);
      std::set<WidgetId> seen;
      for (const WidgetId f : found) {
        EXPECT_NE(f, 0u) << "a field of window " << run.w.title(id) << " has no name: its typing follows its place";
        if (f != 0) {
          EXPECT_TRUE(seen.insert(f).second) << "two fields of window " << run.w.title(id) << " share a name";
        }
      }
    }
  }
}

const platform::Node* node_labelled(const platform::Node& n, std::string_view label) {
  if (n.label == label) return &n;
  for (const auto& c : n.children)
    if (const auto* found = node_labelled(c, label)) return found;
  return nullptr;
}

// The Capture and Video tabs as a screen reader finds them: a tab list
// named "Inspector panels", each tab described by what it shows and the
// key that opens it.
TEST(SceneReader, TheInspectorPanelsAreNamedTabsWithTheirShortcuts) {
  Folder folder;
  Shot run(request(folder.path / "shot.png", std::string("capture")));
  ASSERT_TRUE(at_picture(run));
  const platform::Node root = collected(run.w, run.w.window, run.w.layout->window_size);
  const auto* bar = node_labelled(root, "Inspector panels");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->role, platform::Role::tab_list);
  ASSERT_EQ(bar->children.size(), 2u);
  const std::pair<std::string, std::string> tabs[] = {
      {"Capture", keys::hint(keys::Action::capture_panel, "Capture panel", keys::linux_platform)},
      {"Video", keys::hint(keys::Action::video_panel, "Video recording and forwarding", keys::linux_platform)}};
  for (std::size_t i = 0; i < 2; ++i) {
    const platform::Node& tab = bar->children[i];
    EXPECT_EQ(tab.role, platform::Role::tab);
    EXPECT_EQ(tab.label, tabs[i].first);
    EXPECT_EQ(tab.description, tabs[i].second);
    EXPECT_NE(tab.description.find(" · "), std::string::npos) << "the shortcut follows the text";
  }
  EXPECT_EQ(bar->children[0].selected, true);
}

void nodes_starting(const platform::Node& n, std::string_view prefix, std::vector<const platform::Node*>& out) {
  if (n.label.starts_with(prefix)) out.push_back(&n);
  for (const auto& c : n.children) nodes_starting(c, prefix, out);
}

// The chart history as a screen reader finds it: its groups and rows keep
// their node ids from one collection to the next, and Previous, Next and
// Update history are enabled as the page and the reports allow.
TEST(SceneReader, TheChartHistoryKeepsItsNodeIds) {
  Rig rig;
  Workbench w = rig.boot();
  auto snapshot = std::make_shared<analytics::history::Snapshot>();
  snapshot->started_at_ms = 1'700'000'000'000;
  snapshot->collected_at_ms = snapshot->started_at_ms + 20'000;
  for (std::uint64_t i = 0; i < 17; ++i) {
    snapshot->points.push_back({});
    snapshot->points.back().timestamp_ms = snapshot->started_at_ms + 1000 * i;
    snapshot->points.back().fps = 30;
  }
  w.measurements->sheet.open = true;
  auto& tab = w.analytics_sheet;
  tab->latest = snapshot;
  tab->requested_at = rig.clock + std::chrono::hours(1);  // nothing loads over it
  tab->history.snapshot = snapshot;
  tab->history.page = 2;

  const platform::Node first = collected(w, w.window, w.layout->window_size);
  for (const auto& [label, id] : {std::pair{"Chart measurements", tab->history.measurements_id},
                                  {"Axes and aggregation", tab->history.axes_id},
                                  {"History snapshot", tab->history.snapshot_id}}) {
    const auto* group = node_labelled(first, label);
    ASSERT_TRUE(group) << label;
    EXPECT_EQ(group->id, id) << label;
  }
  std::vector<const platform::Node*> rows;
  nodes_starting(first, "History point ", rows);
  ASSERT_EQ(rows.size(), 1u) << "page 3 of 3 holds the 17th point alone";
  EXPECT_EQ(rows[0]->id, tab->history.point_ids.at(snapshot->points[16].timestamp_ms));
  const auto* previous = node_labelled(first, "Previous history page");
  const auto* next = node_labelled(first, "Next history page");
  const auto* update = node_labelled(first, "Update history");
  ASSERT_TRUE(previous && next && update);
  EXPECT_FALSE(previous->disabled);
  EXPECT_TRUE(next->disabled);
  EXPECT_TRUE(update->disabled) << "no newer report";
  const std::uint64_t row_id = rows[0]->id;

  // A newer report: Update history turns enabled, the rows keep their ids.
  auto newer = std::make_shared<analytics::history::Snapshot>(*snapshot);
  newer->collected_at_ms += 5'000;
  tab->latest = newer;
  const platform::Node second = collected(w, w.window, w.layout->window_size);
  rows.clear();
  nodes_starting(second, "History point ", rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->id, row_id);
  EXPECT_FALSE(node_labelled(second, "Update history")->disabled);
  EXPECT_EQ(node_labelled(second, "History snapshot")->id, tab->history.snapshot_id);
}

}  // namespace
}  // namespace rudivedava::gui
