// The Settings window from the workbench: opened as a second window by the
// keyboard and closed by its own keys and close button, and the window's
// preferences its messages change.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/toolkit/ui/scrollable.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

namespace settings = features::settings_window;

// Runs a task on the fake shell and returns what it published.
std::vector<Message> run(platform::fake::Shell& shell, const Task& t) {
  std::vector<Message> out;
  t.run(shell, [&](Message m) { out.push_back(unwrapped(m)); });
  return out;
}

Task key(Workbench& w, std::uint32_t code, bool ctrl = false, bool captured = false) {
  return w.update_window(msg::KeyPressed{keys::Chord{code, ctrl}, captured});
}

// Opens the settings with Ctrl+, and hands the workbench the new window's id.
WindowId open_settings(Workbench& w, platform::fake::Shell& shell) {
  const auto out = run(shell, key(w, ',', true));
  EXPECT_EQ(out.size(), 1u);
  const auto* opened = out.size() == 1 ? out[0].get<msg::SettingsWindow>() : nullptr;
  const auto* window = opened ? std::get_if<settings::WindowOpened>(&opened->msg) : nullptr;
  if (!window) return 0;
  const WindowId id = window->window;
  run(shell, w.update_window(for_window(w.window, out[0])));
  return id;
}

TEST(SettingsWindow, CtrlCommaOpensItOnceAndItsKeysCloseIt) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});  // the main window
  const WindowId id = open_settings(w, shell);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(w.settings_window, id);
  EXPECT_EQ(w.title(id), "Settings");
  EXPECT_EQ(shell.windows().size(), 2u);
  ASSERT_TRUE(shell.window(id));
  EXPECT_EQ(shell.window(id)->settings.size, (Size{520, 500}));

  // A second Ctrl+, raises the open window instead of opening another.
  EXPECT_TRUE(run(shell, key(w, ',', true)).empty());
  EXPECT_EQ(shell.windows().size(), 2u);

  // Escape in the settings window closes it, once it is the window in use.
  run(shell, w.update_window(for_window(id, msg::WindowFocused{id})));
  run(shell, key(w, keys::code::Escape));
  EXPECT_FALSE(w.settings_window);
  EXPECT_EQ(w.sheets->last_focused_window, w.window);
  EXPECT_EQ(shell.windows().size(), 1u);
  EXPECT_FALSE(w.closed) << "the main window stays";
}

TEST(SettingsWindow, OpensFittedToASmallDisplayWithoutAMinimum) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  shell.display = Size{400, 300};
  const WindowId id = open_settings(w, shell);
  ASSERT_TRUE(shell.window(id));
  EXPECT_EQ(shell.window(id)->size, (Size{368, 204}));
  EXPECT_EQ(shell.window(id)->min_size, std::nullopt);
}

TEST(SettingsWindow, ItsCloseButtonAndSizeAreItsOwn) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  const WindowId id = open_settings(w, shell);
  const Size main = w.layout->window_size;
  w.update_window(for_window(id, msg::MainWindowResized{600, 700}));
  EXPECT_EQ(w.layout->window_size, main);
  EXPECT_EQ(w.settings->size, (Size{600, 700}));

  run(shell, w.update_window(for_window(id, msg::CloseRequested{id})));
  EXPECT_FALSE(w.settings_window);
  EXPECT_FALSE(w.closed);
  EXPECT_EQ(shell.windows().size(), 1u);
  // A window that opens after nobody waits for it is closed again.
  const WindowId late = shell.open_window({});
  run(shell, w.update_window(settings_msg(settings::WindowOpened{late})));
  EXPECT_FALSE(w.settings_window);
  EXPECT_FALSE(shell.window(late));
}

TEST(SettingsWindow, QuittingClosesItWithTheWorkbench) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  open_settings(w, shell);
  const auto closing = close_through(w, w.update_window(sheets_msg(features::sheets::RequestQuit{})), shell);
  ASSERT_TRUE(closing);
  run(shell, *closing);
  EXPECT_TRUE(w.closed);
  EXPECT_TRUE(shell.windows().empty()) << "no settings window left behind";
}

TEST(SettingsWindow, AScreenshotRunShowsThemAsASheetInTheWindow) {
  Rig rig;
  auto w = rig.boot();
  w.screenshot_run.emplace();
  platform::fake::Shell shell;
  const Task t = w.update_window(settings_msg(settings::ShowSettings{true}));
  EXPECT_TRUE(run(shell, t).empty()) << "no second window";
  EXPECT_EQ(walks(t), 1u) << "the sheet's close button takes the focus";
  EXPECT_EQ(front_sheet(w), SheetKind::settings);
  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, true});
  EXPECT_FALSE(front_sheet(w)) << "Escape from a field closes the sheet";
}

// "Open resource usage and limits" in the Settings: the Settings give way
// to the resources sheet in the main window.
TEST(SettingsWindow, ItsResourcesButtonOpensTheResourcesSheet) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  const WindowId id = open_settings(w, shell);
  const auto published = run(shell, w.update_window(for_window(id, settings_msg(settings::OpenResources{}))));
  EXPECT_FALSE(w.settings->shown);
  for (const Message& m : published)
    if (m.is<msg::Resources>()) w.update_window(m);
  EXPECT_TRUE(w.resources->open);
}

TEST(SettingsWindow, NotOpenedOverASheet) {
  Rig rig;
  auto w = rig.boot();
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  platform::fake::Shell shell;
  EXPECT_TRUE(run(shell, w.update_window(settings_msg(settings::ShowSettings{true}))).empty());
}

TEST(SettingsPreferences, ChoicesChangeThePreferencesAndSimulatedCamerasSearchAgain) {
  Rig rig;
  auto w = rig.boot();
  ASSERT_EQ(rig.stub->sent.size(), 1u);
  rig.stub->sent[0].reply.set_value(json::Value{{"devices", json::Value::array()}});
  const auto found = yielded<msg::Discovery>(rig.tick(w));
  ASSERT_TRUE(found);
  w.update_window(*found);
  w.update_window(settings_msg(settings::SetAppearance{2}));
  w.update_window(settings_msg(settings::SetInterfaceSize{static_cast<std::uint8_t>(prefs::UiScale::larger)}));
  w.update_window(settings_msg(settings::AutoStartLiveView{true}));
  w.update_window(settings_msg(settings::SetKeysOpen{true}));
  w.update_window(settings_msg(settings::SetAppearance{7}));  // not an appearance: ignored
  EXPECT_EQ(w.prefs.appearance, prefs::Appearance::dark);
  EXPECT_EQ(w.prefs.ui_scale, prefs::UiScale::larger);
  EXPECT_TRUE(w.prefs.auto_start);
  EXPECT_TRUE(settings::keys_open(w.prefs));
  EXPECT_EQ(w.stage->zoom.interface_scale, prefs::scale_factor(prefs::UiScale::larger));
  EXPECT_TRUE(dark(w));

  const bool before = w.prefs.include_simulator;
  w.update_window(settings_msg(settings::IncludeSimulated{!before}));
  EXPECT_EQ(w.prefs.include_simulator, !before);
  ASSERT_EQ(rig.stub->sent.size(), 2u);
  EXPECT_EQ(rig.stub->sent[1].op, "discover");
}


// Where the keyboard focus is and the scroll areas it sits in, innermost
// last.
struct FocusPlace final : Operation {
  std::vector<Rect> areas, around;
  std::optional<Rect> focused;
  bool moved = false;  // some area is scrolled from its start
  void scrollable(std::optional<WidgetId>, const Rect& viewport, Size, Point offset,
                  const std::function<void(Point)>&) override {
    areas.push_back(viewport);
    moved = moved || offset.y > 0;
  }
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (std::any_cast<ui::ScrollLeft*>(&state) && !areas.empty()) areas.pop_back();
  }
  void focusable(std::optional<WidgetId>, const Rect& r, Focusable& f) override {
    if (f.is_focused() && !focused) focused = r, around = areas;
  }
};

TEST(SettingsWindow, TabBringsEachControlItFocusesIntoViewInALongSheet) {
  Rig rig;
  rig.launch.window_size = {900, 420};
  auto w = rig.boot();
  w.screenshot_run.emplace();
  w.update_window(settings_msg(settings::ShowSettings{true}));
  Drawn d(w);
  const auto run_ops = [&](const Task& t) {
    for (const auto& o : t.operations()) {
      auto op = o.make();
      d.root->operate(d.tree, d.node, *op, *d.ctx);
    }
  };
  bool scrolled = false;
  for (int i = 0; i < 40; ++i) {
    run_ops(w.update_window(msg::FocusNext{false}));
    FocusPlace at;
    d.root->operate(d.tree, d.node, at, *d.ctx);
    ASSERT_TRUE(at.focused) << "Tab " << i << " left no control focused";
    scrolled = scrolled || at.moved;
    for (const Rect& area : at.around) {
      EXPECT_GE(at.focused->y + 0.5f, area.y) << "Tab " << i << ": above its area";
      if (at.focused->height <= area.height) {
        EXPECT_LE(at.focused->y + at.focused->height, area.y + area.height + 0.5f) << "Tab " << i << ": below its area";
      }
    }
  }
  EXPECT_TRUE(scrolled) << "the sheet is long enough that Tab must scroll it";
}

}  // namespace
}  // namespace rudivedava::gui

namespace rudivedava::gui {
namespace {

// The footer asks for Save key while either key section is expanded: the AI
// assistant section open, showing a notice or holding a typed key, or the
// prompt measurement keys card open; with both closed it says only that
// preferences apply.
TEST(SettingsWindow, TheFooterAsksForSaveKeyWhileAKeySectionIsExpanded) {
  const std::string plain = "Preferences apply automatically.";
  const std::string save_key = "Preferences apply automatically. API keys require Save key.";
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  ASSERT_NE(open_settings(w, shell), 0u);
  auto& section = w.assistant->settings;
  const auto footer = [&] {
    Drawn d(w, Inside::settings_window_view(w), {520, 500});
    if (d.shows(save_key)) return save_key;
    return d.shows(plain) ? plain : std::string("no footer");
  };
  enum class Assistant { closed, open, notice, key_typed };
  const std::pair<Assistant, const char*> states[] = {{Assistant::closed, "closed"},
                                                      {Assistant::open, "open"},
                                                      {Assistant::notice, "showing a notice"},
                                                      {Assistant::key_typed, "holding a typed key"}};
  for (const auto& [assistant, said] : states) {
    for (const bool keys_card : {false, true}) {
      SCOPED_TRACE(fmt::format("assistant section {}, keys card {}", said, keys_card ? "open" : "closed"));
      switch (assistant) {
        case Assistant::closed: break;
        case Assistant::open: section.open = true; break;
        case Assistant::notice: section.notice = "The assistant Settings worker stopped."; break;
        case Assistant::key_typed: section.key = sys::SharedSecret("sk-typed-not-saved"); break;
      }
      w.settings->keys_requested = keys_card;
      EXPECT_EQ(footer(), assistant != Assistant::closed || keys_card ? save_key : plain);
      // Both closed again (the typed key cleared): the short note is back.
      section.open = false;
      section.notice.reset();
      section.wipe_key();
      w.settings->keys_requested = false;
      EXPECT_EQ(footer(), plain);
    }
  }
}

}  // namespace
}  // namespace rudivedava::gui
