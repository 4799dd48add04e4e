// Keyboard actions in each state of the window (nothing in front, a sheet,
// the close dialog, the settings window in use), typed keys that a focused
// field took, and the cancel chain; then the menu's command kinds, help
// links, the copied session command and the edit requests the keyboard
// root plays to the focused field.
#include <gtest/gtest.h>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/actions/actions.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/wrappers/keyboard_history.hpp"
#include "rig.hpp"
#include "runtime/identity.hpp"
#include "scanner/scanner.hpp"

namespace rudivedava::gui {
namespace {

using keys::Action;

enum class Front { nothing, sheet, dialog, settings };

const char* name(Front f) {
  switch (f) {
    case Front::nothing: return "nothing";
    case Front::sheet: return "sheet";
    case Front::dialog: return "dialog";
    case Front::settings: return "settings window";
  }
  return "?";
}

// A window with a streaming camera selected and the given thing in front.
struct KeyRig : Rig {
  Workbench w;
  explicit KeyRig(Front front, bool camera = true) : w(start(camera)) {
    w.sheets->last_focused_window = w.window;
    switch (front) {
      case Front::nothing: break;
      case Front::sheet: w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true})); break;
      case Front::dialog: w.sheets->close_prompt = features::sheets::ClosePrompt{std::nullopt, w.window, false}; break;
      case Front::settings:
        w.settings_window = 9;
        w.settings->shown = true;
        w.sheets->last_focused_window = 9;
        break;
    }
  }
  Workbench start(bool camera) {
    if (camera) stub->connect("sim:0", false);
    return boot();
  }
  Task key(Action a) { return w.handle_message(commands_msg(features::commands::Menu{0, static_cast<std::uint8_t>(a)})); }
  std::size_t sent() const { return stub->sent.size(); }
};

TEST(KeyboardActions, EachStateTakesOnlyItsOwnActions) {
  struct Case {
    Front front;
    Action action;
    // Expected: image only, activity open, sheet open, dialog shown,
    // window closed, operations sent to the session (after boot's discover).
    bool image_only, activity, sheet, dialog, closed;
    std::size_t sent;
    std::vector<std::string> published;
  };
  const std::vector<Case> cases = {
      {Front::nothing, Action::image_only, true, false, false, false, false, 1, {}},
      {Front::sheet, Action::image_only, false, false, true, false, false, 1, {}},
      {Front::dialog, Action::image_only, false, false, false, true, false, 1, {}},
      {Front::settings, Action::image_only, false, false, false, false, false, 1, {}},
      {Front::nothing, Action::activity_log, false, true, false, false, false, 1, {}},
      {Front::sheet, Action::activity_log, false, false, true, false, false, 1, {}},
      {Front::nothing, Action::toggle_streaming, false, false, false, false, false, 2, {}},
      {Front::sheet, Action::toggle_streaming, false, false, true, false, false, 1, {}},
      {Front::dialog, Action::toggle_streaming, false, false, false, true, false, 1, {}},
      // Close Window: asks to close the window, closes the sheet, or drops the dialog.
      {Front::nothing, Action::close_window, false, false, false, false, false, 1, {"CloseRequested"}},
      {Front::sheet, Action::close_window, false, false, false, false, false, 1, {}},
      {Front::dialog, Action::close_window, false, false, false, false, false, 1, {}},
      {Front::sheet, Action::close_panel, false, false, false, false, false, 1, {}},
      {Front::dialog, Action::close_panel, false, false, false, false, false, 1, {}},
      // The guide key toggles the guide sheet, which the briefing is a page of.
      {Front::sheet, Action::guide, false, false, false, false, false, 1, {}},
      {Front::nothing, Action::guide, false, false, true, false, false, 1, {}},
      {Front::dialog, Action::guide, false, false, false, true, false, 1, {}},
      // Quit works from every state.
      {Front::nothing, Action::quit, false, false, false, false, true, 1, {}},
      {Front::sheet, Action::quit, false, false, true, false, true, 1, {}},
      {Front::dialog, Action::quit, false, false, false, false, true, 1, {}},
      {Front::settings, Action::quit, false, false, false, false, true, 1, {}},
      {Front::nothing, Action::full_screen, false, false, false, false, false, 1, {"WindowModeChanged"}},
      {Front::sheet, Action::full_screen, false, false, true, false, false, 1, {"WindowModeChanged"}},
      {Front::dialog, Action::full_screen, false, false, false, true, false, 1, {}},
  };
  for (const auto& c : cases) {
    KeyRig r(c.front);
    Task t = r.key(c.action);
    const auto where = ::testing::Message() << name(c.front) << ", action " << static_cast<int>(c.action);
    EXPECT_EQ(r.w.layout->image_only, c.image_only) << where;
    EXPECT_EQ(r.w.layout->activity_open, c.activity) << where;
    EXPECT_EQ(front_sheet(r.w).has_value(), c.sheet) << where;
    EXPECT_EQ(r.w.sheets->close_prompt.has_value(), c.dialog) << where;
    const Ran ran = run_close(t, c.closed);
    if (ran.saved) r.w.update_window(*ran.saved);
    EXPECT_EQ(r.w.closed, c.closed) << where;
    EXPECT_EQ(r.sent(), c.sent) << where;
    EXPECT_EQ(ran.names, c.published) << where;
  }
}

TEST(KeyboardActions, CameraActionsNeedASelectedCamera) {
  KeyRig none(Front::nothing, false);
  none.stub->connect("sim:0", false);
  none.stub->state.active_camera.reset();  // listed, not selected
  none.w.update_window(msg::SessionChanged{});
  ASSERT_FALSE(none.w.selection);
  for (Action a : {Action::toggle_streaming, Action::capture_and_save, Action::capture_all, Action::toggle_auto})
    EXPECT_TRUE(none.key(a).empty()) << static_cast<int>(a);
  EXPECT_EQ(none.sent(), 1u);
  // Connect to Camera without a camera goes to the address field at once
  // (one focus, which selects what the field holds).
  EXPECT_EQ(none.key(Action::connect_camera).operations().size(), 1u);

  // With a camera shown, the other camera gets a window of its own: the
  // host is asked, and the window says nothing.
  KeyRig one(Front::nothing);
  EXPECT_EQ(published(one.key(Action::connect_camera)), std::vector<std::string>{"ConnectCamera"});
  EXPECT_FALSE(one.w.notices->shown);
  one.key(Action::capture_all);
  ASSERT_EQ(one.sent(), 2u);
  EXPECT_EQ(one.stub->sent[1].op, "capture");
}

// Ctrl+Shift+R, as the quick guide lists it: a recording to a file starts
// or stops; nothing while one is on its way, for a forwarded stream or a
// document scanner, or while another client starts or stops one.
TEST(KeyboardActions, CtrlShiftRStartsAndStopsARecording) {
  struct Case {
    const char* name;
    std::function<void(KeyRig&)> setup;
    std::optional<std::string> sent;  // the operation sent, if any
  };
  const auto camera = [](KeyRig& r) -> session::CameraSnapshot& { return r.stub->state.cameras[0]; };
  const Case cases[] = {
      {"idle", [](KeyRig&) {}, "forward"},
      {"recording to a file",
       [&](KeyRig& r) {
         camera(r).forwarding = "/tmp/a.mp4";
         camera(r).recording_path = "/tmp/a.mp4";
       },
       "stop_forward"},
      {"forwarding a stream", [&](KeyRig& r) { camera(r).forwarding = "rtsp://127.0.0.1:8554/live"; }, std::nullopt},
      {"a document scanner", [&](KeyRig& r) { camera(r).info.transport = scanner::transport; }, std::nullopt},
      {"another client starting one",
       [&](KeyRig& r) {
         session::activity::SessionActivity a;
         a.operation = session::op_of<session::Forward>;
         a.camera = "sim:0";
         a.state = session::activity::ActivityState::running;
         a.actor.id = "cli:4242";
         r.stub->state.activity.push_back(a);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    KeyRig r(Front::nothing);
    c.setup(r);
    r.w.update_window(msg::SessionChanged{});
    keys::Chord chord;
    chord.key = 'r';
    chord.command = chord.shift = true;
    r.w.update_window(msg::KeyPressed{chord, false});
    ASSERT_EQ(r.sent(), c.sent ? 2u : 1u) << c.name;
    if (!c.sent) continue;
    EXPECT_EQ(r.stub->sent[1].op, *c.sent) << c.name;
    EXPECT_EQ(r.stub->sent[1].camera, "sim:0") << c.name;
    // A second press while the first is on its way sends nothing more.
    r.w.update_window(msg::KeyPressed{chord, false});
    EXPECT_EQ(r.sent(), 2u) << c.name;
  }
}

TEST(KeyboardActions, FindFeatureOpensTheInspectorOnItsSearch) {
  KeyRig r(Front::nothing);
  r.w.layout->image_only = true;
  r.w.prefs.inspector_open = false;
  Task t = r.key(Action::search_features);
  EXPECT_FALSE(r.w.layout->image_only);
  EXPECT_TRUE(r.w.prefs.inspector_open);
  EXPECT_EQ(t.operations().size(), 3u) << "scroll to the top, focus the search, select its text";
  // A narrow window slides the inspector over instead, closing the sidebar.
  KeyRig narrow(Front::nothing);
  narrow.w.update_window(msg::MainWindowResized{800, 600});
  narrow.w.layout->sidebar_open_narrow = true;
  narrow.key(Action::search_features);
  EXPECT_TRUE(narrow.w.layout->inspector_open_narrow);
  EXPECT_FALSE(narrow.w.layout->sidebar_open_narrow);
}

TEST(KeyboardActions, TheSettingsWindowInUseTakesItsOwnKeys) {
  KeyRig r(Front::settings);
  platform::fake::Shell shell;
  const auto win = shell.open_window({});
  shell.activate(shell.open_window({}));
  ASSERT_FALSE(shell.window(win)->active);
  r.w.settings_window = win;
  r.w.sheets->last_focused_window = win;
  r.key(Action::settings).run(shell, [](Message) {});
  EXPECT_TRUE(shell.window(win)->active) << "Settings raises the window it is in";
  EXPECT_TRUE(published(r.key(Action::close_window)).empty()) << "the main window is not asked to close";
  EXPECT_FALSE(r.w.closed);
}

TEST(CancelChain, WithNothingInFrontImageOnlyEndsBeforeTheNarrowPanels) {
  KeyRig r(Front::nothing);
  r.w.update_window(msg::MainWindowResized{800, 600});
  r.w.layout->image_only = true;
  r.w.layout->sidebar_open_narrow = true;
  r.key(Action::close_panel);
  EXPECT_FALSE(r.w.layout->image_only);
  EXPECT_TRUE(r.w.layout->sidebar_open_narrow);
  r.key(Action::close_panel);
  EXPECT_FALSE(r.w.layout->sidebar_open_narrow);

  // Over a sheet only the sheet closes.
  KeyRig s(Front::sheet);
  s.w.layout->image_only = true;
  s.key(Action::close_panel);
  EXPECT_FALSE(s.w.guide_sheet->open);
  EXPECT_TRUE(s.w.layout->image_only);
}

msg::KeyPressed press(std::uint32_t key, bool captured, bool ctrl = false) {
  keys::Chord c;
  c.key = key;
  c.command = ctrl;
  return {c, captured};
}

TEST(TypedKeys, AKeyAFieldTookStaysItsOwnExceptEscapeOverASheet) {
  struct Case {
    Front front;
    msg::KeyPressed key;
    bool popup;
    // Expected afterwards: image only (set before), sheet open, activity open.
    bool image_only, sheet, activity;
  };
  const std::uint32_t esc = keys::code::Escape;
  const std::vector<Case> cases = {
      {Front::nothing, press(esc, true), false, true, false, false},  // typed into a field: nothing
      {Front::nothing, press(esc, false), false, false, false, false},
      {Front::sheet, press(esc, true), false, true, false, false},    // a sheet field: the sheet closes
      {Front::sheet, press(esc, true), true, true, true, false},      // unless a list popup is open
      {Front::nothing, press('f', true), false, true, false, false},  // a plain key a field took
      {Front::nothing, press('f', false), false, false, false, false},
      {Front::nothing, press('j', true, true), false, false, false, true},  // Ctrl shortcuts always pass
      {Front::sheet, press('j', true, true), false, true, true, false},    // refused over a sheet
  };
  for (const auto& c : cases) {
    KeyRig r(c.front);
    r.w.layout->image_only = true;
    r.w.commands->popup_open = c.popup;
    r.w.update_window(c.key);
    const auto where = ::testing::Message() << name(c.front) << " key " << c.key.chord.key << " captured "
                                            << c.key.captured << " popup " << c.popup;
    EXPECT_EQ(r.w.layout->image_only, c.image_only) << where;
    EXPECT_EQ(front_sheet(r.w).has_value(), c.sheet) << where;
    EXPECT_EQ(r.w.layout->activity_open, c.activity) << where;
  }
}

TEST(TypedKeys, CtrlZInAFieldStillUndoes) {
  KeyRig r(Front::nothing);
  r.w.update_window(features_column_msg(features::features_column::FeatureSearch{"gain"}));
  ASSERT_EQ(r.w.features_column->feature_search, "gain");
  r.w.update_window(press('z', true, true));
  EXPECT_EQ(r.w.features_column->feature_search, "");
}

TEST(MenuCommands, EachKindBecomesItsMessageAndTheGateHoldsOverSheets) {
  struct Case {
    std::uint8_t kind, argument;
    Front front;
    std::vector<std::string> published;  // by the returned task
    std::size_t sent;                    // operations sent (after boot's discover)
  };
  const std::vector<Case> cases = {
      {0, static_cast<std::uint8_t>(Action::close_window), Front::nothing, {"CloseRequested"}, 1},
      {3, 1, Front::nothing, {}, 2},      // start every stream
      {3, 1, Front::sheet, {}, 1},        // not over a sheet
      {3, 1, Front::settings, {}, 1},     // nor while the settings window is in use
      {5, 0, Front::nothing, {}, 2},      // record with every camera
      {8, 0, Front::nothing, {}, 1},      // no recording: the video tab opens
      {10, 0, Front::dialog, {}, 1},      // quit passes the close dialog
      {11, 0, Front::dialog, {}, 1},      // nothing else does
  };
  for (const auto& c : cases) {
    KeyRig r(c.front);
    Task t = r.w.update_window(msg::MenuCommand{c.kind, c.argument});
    const auto where = ::testing::Message() << "kind " << int(c.kind) << " over " << name(c.front);
    EXPECT_EQ(published(t), c.published) << where;
    EXPECT_EQ(r.sent(), c.sent) << where;
  }
  KeyRig quit(Front::dialog);
  EXPECT_TRUE(close_through(quit.w, quit.w.update_window(msg::MenuCommand{10, 0})));
  EXPECT_TRUE(quit.w.closed);
  KeyRig agent(Front::nothing);
  agent.w.update_window(msg::MenuCommand{11, 0});
  EXPECT_EQ(front_sheet(agent.w), SheetKind::agent_briefing);
  agent.w.update_window(msg::MenuCommand{9, 0});
  EXPECT_FALSE(agent.w.panel_sections.capture_options_open) << "scheduling waits while a sheet is open";
  agent.w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{false}));
  agent.w.update_window(msg::MenuCommand{9, 0});
  EXPECT_TRUE(agent.w.panel_sections.capture_options_open);
  EXPECT_EQ(agent.w.prefs.tab, prefs::Tab::capture);

  // Widget requests count up and keep the last number.
  KeyRig req(Front::sheet);
  req.w.update_window(msg::MenuCommand{1, 4});
  req.w.update_window(msg::MenuCommand{1, 6});
  EXPECT_EQ(req.w.commands->widget_request, (std::pair<std::uint64_t, std::uint8_t>{2, 6}));
}

// The keyboard root of a window's tree (the mediator every window sits in).
const keyboard_history::KeyboardHistory<Message>* keyboard_root_of(const ui::Widget<Message>& w) {
  if (const auto* k = dynamic_cast<const keyboard_history::KeyboardHistory<Message>*>(&w)) return k;
  for (const auto& child : w.children())
    if (child)
      if (const auto* k = keyboard_root_of(*child)) return k;
  return nullptr;
}

// Edit's cut, copy, paste and select all go to the keyboard root of the
// window that had the focus, which plays them to its focused field.
TEST(MenuCommands, EditRequestsReachTheFocusedWindowsField) {
  using keyboard_history::EditCommand;
  using Request = features::commands::EditRequest;
  KeyRig main(Front::nothing);
  main.w.update_window(msg::MenuCommand{1, 2});
  EXPECT_EQ(edit_request(main.w, main.w.window), (Request{1, 2}));
  main.w.update_window(msg::MenuCommand{1, 3});
  EXPECT_EQ(edit_request(main.w, main.w.window), (Request{2, 3}));
  EXPECT_FALSE(edit_request(main.w, 9));

  // With the Settings window in use its field takes the request, not the main window's.
  KeyRig settings(Front::settings);
  settings.w.update_window(msg::MenuCommand{1, 0});
  EXPECT_FALSE(edit_request(settings.w, settings.w.window));
  const auto tree = settings.w.view(9);
  const auto* root = keyboard_root_of(*tree);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->edit_command, EditCommand::cut);
  EXPECT_EQ(root->edit_serial, 1u);
}

// The keyboard root plays an edit request (cut, copy, paste, select all)
// to the focused field; another number is no edit.
TEST(MenuCommands, TheKeyboardRootCarriesTheEditRequest) {
  using keyboard_history::EditCommand;
  using History = keyboard_history::KeyboardHistory<Message>;
  using features::commands::EditRequest;
  struct Case {
    std::optional<EditRequest> request;
    std::optional<EditCommand> played;
  };
  const Case cases[] = {{EditRequest{3, 0}, EditCommand::cut},   {EditRequest{3, 1}, EditCommand::copy},
                        {EditRequest{3, 2}, EditCommand::paste}, {EditRequest{3, 3}, EditCommand::select_all},
                        {EditRequest{3, 4}, std::nullopt},       {std::nullopt, std::nullopt}};
  KeyRig rig(Front::nothing);
  for (const Case& c : cases) {
    const auto root = keyboard_root(nullptr, c.request);
    const auto* k = dynamic_cast<const History*>(root.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->edit_command, c.played);
    if (c.played) {
      EXPECT_EQ(k->edit_serial, 3u);
    }
  }
}

// Camera › Save Setup… and Restore Setup… open the setups sheet in front of
// the window; Escape closes it, and another sheet keeps it from opening.
TEST(MenuCommands, SetupCommandsOpenTheSheetThatEscapeCloses) {
  rdv_fixtures::TempDir dir{"rdv-gui-setups-keys"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  KeyRig save(Front::nothing);
  save.w.update_window(msg::MenuCommand{12, 0});
  ASSERT_TRUE(save.w.setups->sheet.open);
  EXPECT_EQ(save.w.setups->sheet.mode, features::setups::Mode::Save);
  EXPECT_EQ(front_sheet(save.w), SheetKind::setups);
  ASSERT_EQ(save.sent(), 2u);
  EXPECT_EQ(save.stub->sent[1].op, "read_setup");
  EXPECT_EQ(save.stub->sent[1].camera, "sim:0");
  EXPECT_TRUE(menus_covered(save.w));
  save.key(Action::close_panel);
  EXPECT_FALSE(save.w.setups->sheet.open) << "Escape closes the sheet";
  EXPECT_FALSE(front_sheet(save.w));

  KeyRig restore(Front::nothing);
  restore.w.update_window(msg::MenuCommand{13, 0});
  ASSERT_TRUE(restore.w.setups->sheet.open);
  EXPECT_EQ(restore.w.setups->sheet.mode, features::setups::Mode::List);
  EXPECT_TRUE(restore.w.setups->sheet.listing);

  KeyRig covered(Front::sheet);
  covered.w.handle_message(setups_msg(features::setups::Open{features::setups::Mode::List}));
  EXPECT_FALSE(covered.w.setups->sheet.open) << "another sheet is in front";

  // Over the Settings shown in the window: they close first, and the sheet
  // opens on the message that follows.
  KeyRig settings(Front::nothing);
  settings.w.settings->shown = true;
  const Task reopen = settings.w.handle_message(setups_msg(features::setups::Open{features::setups::Mode::Save}));
  EXPECT_FALSE(settings.w.settings->shown);
  EXPECT_FALSE(settings.w.setups->sheet.open);
  const auto again = yielded<msg::Setups>(reopen);
  ASSERT_TRUE(again);
  settings.w.update_window(*again);
  EXPECT_TRUE(settings.w.setups->sheet.open);
}

TEST(MenuCommands, DisconnectSendsOnceForTheSelectedCamera) {
  KeyRig r(Front::nothing);
  const Task leaving = r.w.update_window(msg::MenuCommand{2, 0});
  r.w.update_window(msg::MenuCommand{2, 0});
  ASSERT_EQ(r.sent(), 2u) << "a second disconnect waits for the first";
  EXPECT_EQ(r.stub->sent[1].op, "disconnect");
  EXPECT_EQ(r.stub->sent[1].camera, "sim:0");
  r.stub->sent[1].reply.set_exception(std::make_exception_ptr(Error("camera sim:0 is busy")));
  const auto answer = yielded<msg::ConnectBar>(leaving);
  ASSERT_TRUE(answer) << "the disconnect answers as the connect bar's message";
  r.w.update_window(*answer);
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Could not disconnect: camera sim:0 is busy");
  EXPECT_EQ(r.w.notices->shown->level, notice::Level::error);

  KeyRig none(Front::nothing, false);
  none.w.update_window(msg::MenuCommand{2, 0});
  EXPECT_EQ(none.sent(), 1u) << "no camera selected: nothing to disconnect";
}

TEST(MenuCommands, RecordingTogglesWithWhatTheSessionRecords) {
  KeyRig r(Front::nothing);
  r.stub->state.cameras[0].forwarding = "/tmp/a.mp4";
  r.stub->state.cameras[0].recording_path = "/tmp/a.mp4";
  r.w.update_window(msg::SessionChanged{});
  Task stop = r.w.update_window(msg::MenuCommand{5, 0});
  ASSERT_EQ(r.sent(), 2u);
  EXPECT_EQ(r.stub->sent[1].op, "stop_forward");
  r.stub->sent[1].reply.set_value(json::Value{{"forwarding", nullptr}, {"stats", nullptr}});
  ASSERT_TRUE(panel_answered(r.w, stop));
  r.w.update_window(msg::SessionChanged{});
  r.w.update_window(msg::MenuCommand{8, 0});
  ASSERT_EQ(r.sent(), 3u) << "set up or stop: a running recording stops";
  EXPECT_EQ(r.stub->sent[2].op, "stop_forward");
}

TEST(MenuCommands, HelpLinksOpenOnlyHttpsAddresses) {
  const std::string problem = help_link(3);
  EXPECT_TRUE(problem.ends_with("&os=linux%20x86_64"));
  EXPECT_NE(problem.find("version=" + std::string(runtime::kVersion)), std::string::npos);
  EXPECT_EQ(help_link(9), help_link(0));

  KeyRig r(Front::nothing);
  Inside::open_in_browser(r.w, "http://rudivedava.dev/docs.html");
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Could not open the browser");
  EXPECT_EQ(r.w.notices->shown->detail, "http://rudivedava.dev/docs.html\nonly https:// addresses open in the browser");
  EXPECT_EQ(r.w.notices->shown->level, notice::Level::error);
}

// Help › About opens the About page, which names the version, the machine
// and the build and lists the parts with their licences, each read whole.
TEST(MenuCommands, AboutOpensTheAboutPageWithVersionBuildAndLicences) {
  KeyRig r(Front::nothing);
  // The command asks the guide sheet to open on its About page.
  const Task t = r.w.update_window(msg::MenuCommand{16, 0});
  std::vector<Message> sent;
  t.run(task_shell(), [&](Message m) { sent.push_back(std::move(m)); });
  for (const auto& m : sent) r.w.update_window(m);
  ASSERT_TRUE(r.w.guide_sheet->open);
  EXPECT_EQ(features::guide_sheet::page(*r.w.guide_sheet), features::guide_sheet::Page::about);
  EXPECT_FALSE(r.w.notices->shown) << "no toast in its place";
  Drawn d(r.w);
  EXPECT_TRUE(d.shows("About Rudivedava"));
  const std::string version = "Version: " + about_line();
  EXPECT_TRUE(about_line().starts_with("Rudivedava " + std::string(runtime::kVersion) + " on linux "));
  EXPECT_FALSE(about_line().ends_with(" on linux ")) << "the machine is named";
  EXPECT_TRUE(d.shows(version));
  EXPECT_TRUE(d.shows("Build: " + features::guide_sheet::build_line()));
  EXPECT_TRUE(d.shows("Noto Sans (interface font, compiled in): SIL Open Font License 1.1"));
  EXPECT_TRUE(d.shows("DuckDB 1.4.4 (datasets and analytics, installed beside the program): MIT License"));
  // Closing it leaves no sheet.
  r.w.update_window(guide_message(features::guide_sheet::ShowAbout{false}));
  EXPECT_FALSE(r.w.guide_sheet->open);
}

TEST(SessionCommand, CopiedQuotedAndAnnouncedOnlyFromTheKeyboard) {
  KeyRig r(Front::nothing);
  r.w.session_name = "it's mine";
  platform::fake::Shell shell;
  r.w.update_window(commands_msg(features::commands::CopySessionCommand{})).run(shell, [](Message) {});
  const std::string expected = "rudivedava --session 'it'\\''s mine' status";
  EXPECT_EQ(shell.clip.contents, expected);
  EXPECT_TRUE(features::copied_and_dismissed::copied_recently(*r.w.copied_and_dismissed, expected, r.w.now));
  EXPECT_FALSE(r.w.notices->shown) << "the copy button shows its own feedback";
  // From the keyboard the status line says so, replacing even an error
  // the picture shows.
  Inside::show_notice(r.w, "camera sim:0 is busy", std::nullopt, notice::Level::error);
  r.key(Action::copy_session_command);
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Session command copied");
}

}  // namespace
}  // namespace rudivedava::gui

namespace rudivedava::gui {
namespace {

// The in-window bar on the window: F10 opens File, the arrows reach
// "Capture and Save" and Enter sends the capture; a sheet that opens closes
// the bar; the window's awaited discovery disables "Discover Cameras".
TEST(MenuBar, TheKeyboardCapturesFromFileAndASheetClosesTheBar) {
  using namespace menus::desktop;
  KeyRig r(Front::nothing);
  const auto highlighted = [&]() -> std::string {
    std::vector<menus::Pending> awaited;
    const auto menus = bar_menus(r.w.menu_bar, Inside::menus_window(r.w, awaited));
    if (!r.w.menu_bar.highlight) return "";
    return menus[r.w.menu_bar.menu].items[*r.w.menu_bar.highlight]->title;
  };
  r.w.update_window(menu_bar_msg(Event{press_title, 0}));
  ASSERT_TRUE(r.w.menu_bar.expanded);
  for (int i = 0; i < 12 && highlighted() != "Capture and Save"; ++i) r.w.update_window(menu_bar_msg(Event{down}));
  ASSERT_EQ(highlighted(), "Capture and Save");
  r.w.update_window(menu_bar_msg(Event{confirm}));
  EXPECT_FALSE(r.w.menu_bar.active);
  ASSERT_EQ(r.sent(), 2u);
  EXPECT_EQ(r.stub->sent[1].op, "capture");

  r.w.update_window(menu_bar_msg(Event{mnemonic, 'v'}));
  ASSERT_TRUE(r.w.menu_bar.active);
  r.w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  EXPECT_FALSE(r.w.menu_bar.active);
  r.w.update_window(menu_bar_msg(Event{mnemonic, 'v'}));
  EXPECT_FALSE(r.w.menu_bar.active) << "no bar over a sheet";
}

// Whether the task makes the screen reader drop what the window offered.
bool forgets_actions(const Task& t) { return walks(t) < t.operations().size(); }

// A sheet that opens closes the bar and voids the window's accessible
// actions; the one that closes voids them again but leaves the bar alone;
// the window going to the background closes the bar.
TEST(MenuBar, SheetsAndTheWindowLosingFocusCloseTheBar) {
  using namespace menus::desktop;
  KeyRig r(Front::nothing);
  r.w.update_window(menu_bar_msg(Event{mnemonic, 'v'}));
  ASSERT_TRUE(r.w.menu_bar.active);
  EXPECT_FALSE(forgets_actions(r.w.update_window(menu_bar_msg(Event{down}))));
  EXPECT_TRUE(forgets_actions(r.w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}))));
  EXPECT_FALSE(r.w.menu_bar.active);
  r.w.menu_bar.active = true;  // as if it stayed open
  EXPECT_TRUE(forgets_actions(r.w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{false}))));
  EXPECT_TRUE(r.w.menu_bar.active) << "closing a sheet leaves the bar as it is";

  r.w.update_window(msg::WindowUnfocused{r.w.window + 1});  // another window of the program
  EXPECT_TRUE(r.w.menu_bar.active);
  EXPECT_FALSE(forgets_actions(r.w.update_window(msg::WindowUnfocused{r.w.window})));
  EXPECT_FALSE(r.w.menu_bar.active);
}

// A closing window waits for its final save and nothing else: a camera
// command, a key or a message for a window it does not own does nothing.
// A settings window that opened meanwhile is taken in and closes with it.
TEST(WindowUpdate, AClosingWindowTakesOnlyItsFinalSaveAndTheWindowsItOpened) {
  using namespace menus::desktop;
  KeyRig r(Front::nothing);
  r.w.update_window(for_window(r.w.window + 7, msg::WindowFocused{r.w.window + 7}));
  EXPECT_NE(r.w.layout->focused_window, std::optional<WindowId>(r.w.window + 7)) << "a window it does not own";
  r.w.settings->opening = true;  // the Settings window was asked for before the close
  r.w.closing = host::Closing::closing;
  const std::size_t before = r.sent();
  for (Message m : {Message(features_column_msg(features::features_column::ToggleStreaming{})),
                    Message(menu_bar_msg(Event{mnemonic, 'f'})), Message(msg::CloseRequested{r.w.window}),
                    for_window(r.w.window, msg::MenuCommand{0, static_cast<std::uint8_t>(Action::capture_and_save)}),
                    for_window(r.w.window, msg::AccessibilityAttached{r.w.window, false})}) {
    EXPECT_TRUE(r.w.update_window(m).empty()) << unwrapped(m).name();
  }
  EXPECT_EQ(r.sent(), before);
  EXPECT_FALSE(r.w.menu_bar.active);
  EXPECT_FALSE(r.w.sheets->close_prompt);
  EXPECT_FALSE(r.w.notices->shown) << "news of its own window while it goes";

  platform::fake::Shell shell;
  WindowId opened = shell.open_window({});
  if (opened == r.w.window) opened = shell.open_window({});
  r.w.update_window(
      for_window(r.w.window, msg::SettingsWindow{features::settings_window::WindowOpened{opened}}));
  EXPECT_EQ(r.w.settings_window, std::optional<WindowId>(opened));
  run_close(r.w.update_window(for_window(r.w.window, msg::SettingsSaved{})), false, shell);
  EXPECT_TRUE(r.w.closed);
  const auto left = shell.windows();
  EXPECT_EQ(std::count(left.begin(), left.end(), opened), 0) << "the Settings window closed with it";
}

TEST(MenuBar, ADiscoveryThePersonAskedForDisablesDiscoverCameras) {
  KeyRig r(Front::nothing);
  std::vector<menus::Pending> awaited;
  const auto discover = [&] {
    for (const auto& m : menus::desktop_items(Inside::menus_window(r.w, awaited)))
      for (const auto& item : m.items)
        if (item && item->title == "Discover Cameras") return item->enabled;
    return false;
  };
  r.w.discovery->searching = true;
  r.w.discovery->user_search = false;  // the welcome's own
  EXPECT_TRUE(discover());
  r.w.discovery->user_search = true;
  EXPECT_FALSE(discover());
}

// The content under the bar in the window's tree after a view pass.
const ui::Widget<Message>* kept_content(const ui::Widget<Message>& root) {
  for (const auto& child : root.children()) {
    if (dynamic_cast<const ui::Kept<Message>*>(child.get())) return child->children().empty() ? nullptr : child->children()[0].get();
    if (const auto* found = kept_content(*child)) return found;
  }
  return nullptr;
}

// A key of the bar that changes the bar alone keeps the content under it
// and holds the window's clock; anything else that may have changed what
// the content shows since it was made has it made again: a message of the
// window's or of another window in the same batch, a command chosen,
// something that moves, or no loop counting the changes at all.
TEST(MenuBar, KeysThatChangeTheBarAloneKeepTheContentUnderIt) {
  using namespace menus::desktop;
  struct Case {
    const char* name;
    std::function<void(KeyRig&)> before;  // after the content was made, in the key's batch
    Event key;
    bool counted;  // the loop counts each change, as it does
    bool kept, clock_held;
  };
  const auto counted = [](KeyRig& r, Message m) {
    ui::note_program_change();
    r.w.update_window(std::move(m));
  };
  const std::vector<Case> cases = {
      {"the bar's key alone", [](KeyRig&) {}, Event{press_title, 0}, true, true, true},
      {"an arrow in the open menu",
       [&](KeyRig& r) {
         counted(r, menu_bar_msg(Event{press_title, 0}));
       },
       Event{right}, true, true, true},
      {"a message of the window before it", [&](KeyRig& r) { counted(r, menu_bar_msg(TextFocus{true})); },
       Event{press_title, 0}, true, false, true},
      {"another window's message before it", [](KeyRig&) { ui::note_program_change(); }, Event{press_title, 0}, true,
       false, true},
      {"a command chosen",
       [&](KeyRig& r) {
         counted(r, menu_bar_msg(Event{press_title, 0}));
         counted(r, menu_bar_msg(Event{down}));
       },
       Event{confirm}, true, false, false},
      {"while a panel slides",
       [](KeyRig& r) {
         animate_to(r.w.layout->activity_anim, r.w.now, 1 - r.w.layout->activity_anim.target(), motion(r.w));
       },
       Event{press_title, 0}, true, false, false},
      {"no loop counting", [](KeyRig&) {}, Event{press_title, 0}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyRig r(Front::nothing, false);
    ui::Tree tree;
    auto root = r.w.view(r.w.window);
    ui::diff(tree, *root);
    const ui::Widget<Message>* made = kept_content(*root);
    ASSERT_NE(made, nullptr);
    r.clock += std::chrono::seconds(1);
    c.before(r);
    r.clock += std::chrono::seconds(1);
    const Instant held = r.w.now;
    if (c.counted) ui::note_program_change();
    r.w.update_window(menu_bar_msg(c.key));
    auto after = r.w.view(r.w.window);
    ui::diff(tree, *after);
    EXPECT_EQ(kept_content(*after) == made, c.kept);
    EXPECT_EQ(r.w.now == held, c.clock_held);
  }
}

// The keyboard root reports the text focus to the bar, whose Edit rows follow it.
TEST(MenuBar, EditRowsFollowTheFieldsFocus) {
  KeyRig r(Front::nothing);
  std::vector<menus::Pending> awaited;
  r.w.update_window(menu_bar_msg(menus::desktop::TextFocus{true}));
  EXPECT_TRUE(Inside::menus_window(r.w, awaited).text_focus);
  r.w.update_window(menu_bar_msg(menus::desktop::TextFocus{false}));
  EXPECT_FALSE(Inside::menus_window(r.w, awaited).text_focus);
}

}  // namespace
}  // namespace rudivedava::gui
