// The keyboard's actions and the menus' commands on their own: each row of
// the table in each state in front of the window (what it sends, or that it
// is refused), the cancel chain of Escape, the keys a focused field took,
// and the menus' gate, widget requests and the browser's refusals.
#include "gui/features/commands/commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/platform/fake/fake.hpp"
#include "match/match.hpp"
#include "runtime/identity.hpp"

namespace rudivedava::gui::features::commands {
namespace {

using keys::Action;

// What an update asks for, one line each, in the order raised.
std::vector<std::string> outcome(const Update& u) {
  static constexpr const char* kPanels[] = {"close_panels", "connect_field", "feature_search", "camera_features",
                                            "capture_tab",  "video_tab",     "activity_log",   "inspector",
                                            "sidebar",      "image_only"};
  static constexpr const char* kViews[] = {"zoom_in",       "zoom_out",  "zoom_to_fit",
                                           "actual_pixels", "histogram", "focus_region"};
  static constexpr const char* kCameras[] = {"toggle_streaming", "automatic", "all_streaming", "all_automatic",
                                             "refresh_features", "discover",  "disconnect",    "connect_another"};
  static constexpr const char* kCaptures[] = {"capture_and_save", "capture_all",    "toggle_recording",
                                              "record_all",       "stop_recording", "schedule"};
  static constexpr const char* kSheets[] = {"settings",       "quick_command",   "guide",
                                            "agent_briefing", "about",           "save_setup",
                                            "restore_setup",  "software_update", "capture_destinations"};
  static constexpr const char* kClosing[] = {"cancel close", "quit", "close window"};
  std::vector<std::string> out;
  for (const auto& event : u.events)
    out.push_back(match::match(
        event, [](const events::Notice& n) { return "notice " + n.text; },
        [](const CaptureOptionsOpen&) { return std::string("options card"); },
        [](const Copied& c) { return "copy " + c.text; }, [](const Browse& b) { return "browse " + b.address; },
        [](const PanelAsked& e) { return std::string("panel ") + kPanels[static_cast<int>(e.panel)]; },
        [](const ViewAsked& e) { return std::string("view ") + kViews[static_cast<int>(e.view)]; },
        [](const HistoryAsked& e) { return std::string(e.undo ? "undo" : "redo"); },
        [](const CameraAsked& e) { return std::string("camera ") + kCameras[static_cast<int>(e.request)]; },
        [](const CaptureAsked& e) { return std::string("capture ") + kCaptures[static_cast<int>(e.request)]; },
        [](const SheetAsked& e) {
          return std::string(kSheets[static_cast<int>(e.sheet)]) + (e.open ? " opens" : " closes");
        },
        [](const EscapeSheet&) { return std::string("escape"); },
        [](const CloseAsked& e) { return std::string(kClosing[static_cast<int>(e.what)]); },
        [](const FullScreen&) { return std::string("full screen"); }));
  if (!u.task.empty()) out.push_back("task");
  return out;
}

// A window with a camera (selected unless told otherwise) and a front.
struct Fixture {
  session::SessionSnapshot snapshot;
  State state;
  Front in_front = Front::window;
  bool camera = true;
  bool field_focused = false;

  Fixture() {
    session::CameraSnapshot c;
    c.info.id = "sim:0";
    snapshot.cameras.push_back(c);
  }
  Context context() const {
    Context c{.snapshot = snapshot, .camera = camera ? &snapshot.cameras[0] : nullptr, .selection = camera};
    c.window = 1;
    c.last_focused_window = 1;
    c.session_name = "gui";
    c.field_focused = field_focused;
    switch (in_front) {
      case Front::window: break;
      case Front::sheet: c.sheet = c.guide_open = c.sheet_takes_escape = true; break;
      case Front::settings_window:
        c.settings_window = 9;
        c.last_focused_window = 9;
        c.settings_in_use = true;
        break;
      case Front::close_dialog: c.close_dialog = true; break;
    }
    return c;
  }
  std::vector<std::string> operator()(const Msg& m) { return outcome(update(state, m, context())); }
  std::vector<std::string> key(Action a) { return (*this)(Menu{0, static_cast<std::uint8_t>(a)}); }
};

const char* name(Front f) {
  switch (f) {
    case Front::window: return "nothing in front";
    case Front::sheet: return "a sheet";
    case Front::settings_window: return "the settings window";
    case Front::close_dialog: return "the close dialog";
  }
  return "?";
}

using Lines = std::vector<std::string>;

TEST(KeyTable, EachActionSendsItsMessageOrIsRefusedWhereItStands) {
  struct Case {
    Action action;
    Front front;
    bool camera;
    Lines expected;  // empty: refused
  };
  const Lines no;  // refused
  const Case cases[] = {
      // Undo and redo work over a sheet and in the Settings window, not behind the close dialog.
      {Action::undo, Front::window, true, {"undo"}},
      {Action::undo, Front::settings_window, true, {"undo"}},
      {Action::redo, Front::sheet, true, {"redo"}},
      {Action::undo, Front::close_dialog, true, no},
      // The panels' actions only with nothing in front.
      {Action::image_only, Front::window, true, {"panel image_only"}},
      {Action::image_only, Front::sheet, true, no},
      {Action::image_only, Front::settings_window, true, no},
      {Action::image_only, Front::close_dialog, true, no},
      {Action::activity_log, Front::window, false, {"panel activity_log"}},
      {Action::zoom_in, Front::window, true, {"view zoom_in"}},
      {Action::capture_panel, Front::window, true, {"panel capture_tab"}},
      {Action::discover_cameras, Front::window, true, {"camera discover"}},
      {Action::search_features, Front::window, true, {"panel feature_search", "task"}},
      {Action::search_features, Front::sheet, true, no},
      // A camera's actions need a selected camera.
      {Action::toggle_streaming, Front::window, true, {"camera toggle_streaming"}},
      {Action::toggle_streaming, Front::window, false, no},
      {Action::toggle_streaming, Front::sheet, true, no},
      {Action::capture_all, Front::window, true, {"capture capture_all"}},
      {Action::toggle_recording, Front::window, true, {"capture toggle_recording"}},
      {Action::toggle_auto, Front::window, true, {"camera automatic"}},
      {Action::toggle_auto, Front::window, false, no},
      // Connect to Camera goes to the field, or asks the host for a window.
      {Action::connect_camera, Front::window, false, {"panel connect_field"}},
      {Action::connect_camera, Front::window, true, {"camera connect_another"}},
      // Close Panel and Close Window by what is in front.
      {Action::close_panel, Front::window, true, {"panel close_panels"}},
      {Action::close_panel, Front::sheet, true, {"escape"}},
      {Action::close_panel, Front::settings_window, true, {"settings closes"}},
      {Action::close_panel, Front::close_dialog, true, {"cancel close"}},
      {Action::close_window, Front::window, true, {"close window"}},
      {Action::close_window, Front::sheet, true, {"escape"}},
      {Action::close_window, Front::settings_window, true, {"settings closes"}},
      {Action::close_window, Front::close_dialog, true, {"cancel close"}},
      // The window's own keys work over a sheet, not in the Settings window.
      {Action::guide, Front::window, true, {"guide opens"}},
      {Action::guide, Front::settings_window, true, no},
      {Action::full_screen, Front::sheet, true, {"full screen"}},
      {Action::full_screen, Front::close_dialog, true, no},
      {Action::copy_session_command,
       Front::window,
       true,
       {"copy rudivedava --session gui status", "notice Session command copied", "task"}},
      {Action::copy_session_command, Front::settings_window, true, no},
      // Settings opens the window, or raises it where it is in use.
      {Action::settings, Front::sheet, true, {"settings opens"}},
      {Action::settings, Front::settings_window, true, {"task"}},
      {Action::settings, Front::close_dialog, true, no},
      // Quick Command opens the assistant's panel, from the Settings window in
      // use too, which gives way; never over the close dialog.
      {Action::quick_command, Front::window, false, {"quick_command opens"}},
      {Action::quick_command, Front::sheet, true, {"quick_command opens"}},
      {Action::quick_command, Front::settings_window, true, {"settings closes", "quick_command opens"}},
      {Action::quick_command, Front::close_dialog, true, no},
      // Quit works from every state.
      {Action::quit, Front::close_dialog, true, {"quit"}},
      {Action::quit, Front::settings_window, true, {"quit"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.in_front = c.front;
    f.camera = c.camera;
    const auto where = ::testing::Message() << "action " << keys::label(c.action) << " over " << name(c.front)
                                            << (c.camera ? "" : ", no camera");
    EXPECT_EQ(f.key(c.action), c.expected) << where;
    EXPECT_EQ(refused(c.action, f.context()), c.expected.empty()) << where;
  }
}

TEST(KeyTable, WhatTheActionsSendFollowsTheWindow) {
  Fixture f;
  f.snapshot.cameras[0].auto_ = auto_::AutoStatus{};  // under automatic control
  auto u = perform(Action::toggle_auto, f.context());
  ASSERT_EQ(u.events.size(), 1u);
  const auto* automatic = events::find<CameraAsked>(u.events);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(automatic->request, CameraRequest::automatic);
  EXPECT_FALSE(automatic->on) << "automatic control switches off";

  // The guide key closes the guide when it shows.
  f.in_front = Front::sheet;
  u = perform(Action::guide, f.context());
  EXPECT_FALSE(events::find<SheetAsked>(u.events)->open);

  // Close Window asks the window it was pressed in.
  f.in_front = Front::window;
  Context c = f.context();
  c.last_focused_window = 4;
  u = perform(Action::close_window, c);
  EXPECT_EQ(events::find<CloseAsked>(u.events)->window, 4u);

  // The copied command is quoted for the shell and lands on the clipboard.
  Context quoted = f.context();
  quoted.session_name = "it's mine";
  u = update(f.state, CopySessionCommand{}, quoted);
  const std::string expected = "rudivedava --session 'it'\\''s mine' status";
  ASSERT_TRUE(events::find<Copied>(u.events));
  EXPECT_EQ(events::find<Copied>(u.events)->text, expected);
  EXPECT_FALSE(events::find<events::Notice>(u.events)) << "the copy button shows its own feedback";
  EXPECT_FALSE(events::find<Copied>(u.events)->replaces_notice);
  platform::fake::Shell shell;
  u.task.run(shell, [](Msg) {});
  EXPECT_EQ(shell.clip.contents, expected);
}

TEST(CancelChain, TheSheetInFrontTakesItElseThePanelsClose) {
  struct Case {
    bool sheet;
    bool takes_escape;  // the sheet in front takes Escape
    Lines expected;
  };
  const Case cases[] = {
      {true, true, {"escape"}},
      {true, false, {}},  // a sheet that keeps the key
      {false, false, {"panel close_panels"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    Context context = f.context();
    context.sheet = c.sheet;
    context.sheet_takes_escape = c.takes_escape;
    EXPECT_EQ(outcome(perform(Action::close_panel, context)), c.expected) << c.sheet;
    // With nothing in front Close Window closes the window instead.
    if (c.sheet) {
      EXPECT_EQ(outcome(perform(Action::close_window, context)), c.expected);
    }
  }
}

Press press(std::uint32_t key, bool captured, bool ctrl = false) {
  keys::Chord c;
  c.key = key;
  c.command = ctrl;
  return {c, captured};
}

TEST(TypedKeys, AKeyAFieldTookStaysItsOwnExceptEscapeOverASheet) {
  struct Case {
    Front front;
    Press key;
    bool popup;
    Lines expected;
  };
  const std::uint32_t esc = keys::code::Escape;
  const Case cases[] = {
      {Front::window, press(esc, true), false, {}},  // typed into a field: nothing
      {Front::window, press(esc, false), false, {"panel close_panels"}},
      {Front::sheet, press(esc, true), false, {"escape"}},  // a sheet field: the sheet closes
      {Front::sheet, press(esc, true), true, {}},           // unless a list popup is open
      {Front::close_dialog, press(esc, true), false, {"cancel close"}},
      {Front::settings_window, press(esc, true), false, {"settings closes"}},  // a button gave up its focus
      {Front::window, press('f', true), false, {}},                            // a plain key a field took
      {Front::window, press('f', false), false, {"panel image_only"}},
      {Front::window, press('j', true, true), false, {"panel activity_log"}},  // Ctrl shortcuts always pass
      {Front::sheet, press('j', true, true), false, {}},                       // refused over a sheet
      {Front::window, press('z', true, true), false, {"undo"}},                // Ctrl+Z in a field still undoes
  };
  for (const auto& c : cases) {
    Fixture f;
    f.in_front = c.front;
    f(TypingFlag{c.popup});
    EXPECT_EQ(f.state.popup_open, c.popup);
    EXPECT_EQ(f(c.key), c.expected) << name(c.front) << " key " << c.key.chord.key << " captured " << c.key.captured
                                    << " popup " << c.popup;
  }
  // A field of the Settings window keeps its Escape: what was typed there
  // would go with the window.
  Fixture typing;
  typing.in_front = Front::settings_window;
  typing.field_focused = true;
  EXPECT_EQ(typing(press(esc, true)), Lines{});
}

// Escape a focused control took still goes to whichever sheet is in front;
// a sheet that keeps it takes it with nothing sent, and other keys stay refused.
TEST(TypedKeys, EscapeAControlTookGoesToTheSheetInFront) {
  const struct {
    bool takes_escape;
    Lines expected;
  } sheets[] = {
      {true, {"escape"}},
      {false, {}},
  };
  for (const auto& s : sheets) {
    State state;
    Fixture f;
    Context c = f.context();
    c.sheet = true;
    c.sheet_takes_escape = s.takes_escape;
    EXPECT_TRUE(modal(c));
    EXPECT_EQ(outcome(update(state, press(keys::code::Escape, true), c)), s.expected);
    EXPECT_EQ(outcome(update(state, press('j', true, true), c)), Lines{});
  }
}

TEST(MenuCommands, EachKindSendsItsMessageAndTheGateHoldsOverSheets) {
  struct Case {
    std::uint8_t kind, argument;
    Front front;
    bool camera;
    Lines expected;
  };
  const Case cases[] = {
      {0, static_cast<std::uint8_t>(Action::close_window), Front::window, true, {"close window"}},
      {0, static_cast<std::uint8_t>(Action::quit), Front::close_dialog, true, {"quit"}},
      {0, 200, Front::window, true, {}},  // no such action
      {2, 0, Front::window, true, {"camera disconnect"}},
      {2, 0, Front::window, false, {}},  // no camera selected: nothing to disconnect
      {3, 1, Front::window, true, {"camera all_streaming"}},
      {3, 1, Front::sheet, true, {}},            // not over a sheet
      {3, 1, Front::settings_window, true, {}},  // nor while the settings window is in use
      {4, 0, Front::window, true, {"camera all_automatic"}},
      {5, 0, Front::window, true, {"capture record_all"}},
      {6, 0, Front::window, true, {"camera refresh_features"}},
      {7, 0, Front::window, true, {"capture_destinations opens"}},
      {7, 0, Front::sheet, true, {}},
      {8, 0, Front::window, true, {"panel video_tab"}},  // no recording: the video tab opens
      {9, 0, Front::window, true, {"options card", "capture schedule", "panel capture_tab"}},
      {9, 0, Front::sheet, true, {}},                // scheduling waits while a sheet is open
      {10, 0, Front::close_dialog, true, {"quit"}},  // quit passes the close dialog
      {11, 0, Front::close_dialog, true, {}},        // nothing else does
      {11, 0, Front::sheet, true, {"agent_briefing opens"}},
      {12, 0, Front::window, true, {"save_setup opens"}},
      {12, 0, Front::settings_window, true, {}},
      {12, 0, Front::window, false, {}},  // no camera: no setup to save
      {13, 0, Front::window, true, {"restore_setup opens"}},
      {13, 0, Front::close_dialog, true, {}},
      {13, 0, Front::sheet, true, {}},
      {14, 0, Front::sheet, true, {"software_update opens"}},
      {15, 3, Front::sheet, true, {"browse " + help_link(3)}},
      {16, 0, Front::window, true, {"about opens"}},
      {17, 0, Front::window, true, {}},  // no such kind
  };
  for (const auto& c : cases) {
    Fixture f;
    f.in_front = c.front;
    f.camera = c.camera;
    EXPECT_EQ(f(Menu{c.kind, c.argument}), c.expected) << "kind " << int(c.kind) << " over " << name(c.front);
  }
}

TEST(MenuCommands, WhatTheCommandsSendFollowsTheCameras) {
  Fixture f;
  auto& camera = f.snapshot.cameras[0];
  const auto record_all = [&] {
    auto u = update(f.state, Menu{5, 0}, f.context());
    return events::find<CaptureAsked>(u.events)->on;
  };
  EXPECT_TRUE(record_all()) << "nothing records: every camera starts";
  camera.forwarding = "rtsp://127.0.0.1:8554/live";
  EXPECT_TRUE(record_all()) << "a forwarded stream is no recording";
  camera.recording_path = "/tmp/a.mp4";
  EXPECT_FALSE(record_all()) << "one records to a file: every recording stops";
  EXPECT_EQ(f(Menu{8, 0}), Lines{"capture stop_recording"}) << "set up or stop: the running one stops";

  auto u = update(f.state, Menu{2, 0}, f.context());
  EXPECT_EQ(events::find<CameraAsked>(u.events)->camera, "sim:0");
  u = update(f.state, Menu{3, 0}, f.context());
  EXPECT_FALSE(events::find<CameraAsked>(u.events)->on);
}

TEST(MenuCommands, WidgetRequestsCountUpAndKeepTheLastNumber) {
  Fixture f;
  f.in_front = Front::sheet;
  f(Menu{1, 4});
  f(Menu{1, 6});
  EXPECT_EQ(f.state.widget_request, (std::pair<std::uint64_t, std::uint8_t>{2, 6}));
  EXPECT_EQ(f.state.widget_request_window, 1u);
  f.in_front = Front::close_dialog;
  f(Menu{1, 7});
  EXPECT_EQ(f.state.widget_request, (std::pair<std::uint64_t, std::uint8_t>{2, 6})) << "not behind the close dialog";
}

TEST(MenuCommands, OnlyHttpsAddressesOpenAndTheAboutLineNamesTheMachine) {
  struct Case {
    std::string address;
    std::string detail;
  };
  const Case cases[] = {
      {"http://rudivedava.dev/docs.html", "http://rudivedava.dev/docs.html\nonly https:// addresses open in the browser"},
      {"file:///etc/hosts", "file:///etc/hosts\nonly https:// addresses open in the browser"},
      {"https://rudivedava.dev/", "https://rudivedava.dev/\nthis window cannot start the desktop's browser"},
  };
  for (const auto& c : cases) {
    const auto failed = open_in_browser(nullptr, c.address);
    ASSERT_TRUE(failed) << c.address;
    EXPECT_EQ(failed->text, "Could not open the browser");
    EXPECT_EQ(failed->detail, c.detail);
    EXPECT_EQ(failed->level, notice::Level::error);
  }
  const std::string about = about_line();
  EXPECT_TRUE(about.starts_with("Rudivedava " + std::string(runtime::kVersion) + " on linux ")) << about;
  EXPECT_FALSE(about.ends_with(" on linux ")) << "the machine is named";
}

}  // namespace
}  // namespace rudivedava::gui::features::commands
