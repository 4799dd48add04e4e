// The menu model over window states: which items each state enables, the
// titles that follow the window, the check marks, the key equivalents and
// the awaited-operation pattern.
#include "gui/menus/menus.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/menus/fixture.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::gui::menus {
namespace {

using testing::find;
using testing::Fixture;

// The order and the counts are fixed here because other tests address menus and items by position.
// The bar's test, for example, releases on item 14 of menu 3 and expects Disconnect Camera, which
// is the last of the 15 entries counted here. Adding or moving an entry means updating those
// indexes too.
TEST(Menus, FiveMenusInOrderWithTheirEntries) {
  Fixture f;
  const auto menus = desktop_items(f.window());
  std::vector<std::string> titles;
  std::vector<std::size_t> sizes;
  for (const Menu& m : menus) {
    titles.emplace_back(m.title);
    // Separators are counted as well. They are empty optionals in items, so 14 for File is the
    // number of rows and not the number of commands.
    sizes.push_back(m.items.size());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Camera", "Help"}));
  // File ends with Quit, Help with the update check and About.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{14, 10, 17, 15, 11}));
  EXPECT_EQ(menus[0].items.back()->title, "Quit");
  // Help has 11 entries, so 9 and 10 are its last two positions. Dereferencing them also relies on
  // neither being a separator.
  EXPECT_EQ(menus[4].items[9]->title, "Check for Updates…");
  EXPECT_EQ(menus[4].items[10]->title, "About Rudivedava");
}

// An operation under way in the session, submitted under that actor.
session::activity::SessionActivity running(session::Op operation, std::string camera, std::string actor) {
  // The feature stays unset, so callers that need one add it to the returned record. The actor
  // decides whose operation it is: "gui-window" matches the fixture's window, while "cli" stands
  // for another client.
  session::activity::SessionActivity a;
  a.operation = operation;
  a.camera = std::move(camera);
  a.actor.id = std::move(actor);
  a.state = session::activity::ActivityState::running;
  return a;
}

// Each row: a window state, and the items it enables (true) or disables.
struct StateRow {
  std::string name;
  // Changes the fixture before the menus are built from it, starting from one connected camera,
  // "sim:0", and nothing awaited.
  std::function<void(Fixture&)> set_up;
  // Keyed by the exact title shown in that state, ellipsis included. A title that changes with the
  // state, such as Start Stream turning into Stop Stream, has to be listed in the form the row
  // produces.
  std::map<std::string, bool> expected;
};

TEST(Menus, EnabledRulesOverWindowStates) {
  // The expectations are partial: an item that a row does not list is not checked for that state.
  // A new rule therefore needs its own entry in the rows it affects.
  const std::vector<StateRow> rows = {
      {"a camera in the window",
       [](Fixture&) {},
       {{"Connect to Camera…", true},
        {"Enter Camera Address", false},
        {"Discover Cameras", true},
        {"Capture and Save", true},
        {"Start Recording", true},
        {"Start Stream", true},
        {"Disconnect Camera", true},
        {"Start All Streams", false},
        {"Stop All Streams", false},
        {"Record All Cameras", false},
        {"Use Auto Exposure for All", false},
        {"Use Manual Exposure for All", false},
        {"Cut", false},
        {"Find Camera Feature…", true},
        {"Zoom In", false},
        {"Close Window", true},
        {"Quit", true}}},
      {"no camera",
       [](Fixture& f) { f.connected = false; },
       {{"Enter Camera Address", true},
        {"Capture and Save", false},
        {"Show Sidebar", false},
        {"Show Activity", true},
        {"Show Histogram", true},
        {"Disconnect Camera", false}}},
      {"the camera sign-in sheet",
       [](Fixture& f) { f.w.sign_in = true; },
       {{"Connect to Camera…", false},
        {"Quick Command…", false},
        {"Discover Cameras", false},
        {"Capture and Save", false},
        {"Manage Destinations…", false},
        {"Show Activity", false},
        {"Copy Session Command", true},
        {"Enter Full Screen", true},
        {"Close Window", true},
        {"Documentation", true},
        {"Report a Problem…", true},
        {"Rudivedava Help", false},
        {"Check for Updates…", false},
        {"About Rudivedava", true}}},
      {"the quick guide",
       [](Fixture& f) { f.w.guide = true; },
       {{"Rudivedava Help", true}, {"Capture and Save", false}}},
      {"a close confirmation",
       [](Fixture& f) { f.w.close_confirmation = true; },
       {{"Close Window", true},
        {"Quit", true},
        {"Connect to Camera…", false},
        {"Documentation", false},
        {"Copy Session Command", false},
        {"About Rudivedava", false}}},
      {"the Settings window in front",
       [](Fixture& f) { f.w.settings_window_focused = true; },
       {{"Copy Session Command", false},
        {"Enter Full Screen", false},
        {"Capture and Save", false},
        {"Check for Updates…", false},
        {"Close Window", true}}},
      {"a document scanner",
       [](Fixture& f) { f.scanners = {"sim:0"}; },
       {{"Start Recording", false},
        {"Set Up Recording or Forwarding…", false},
        {"Record and Forward", false},
        {"Start Stream", false},
        {"Capture and Save", true}}},
      {"a discovery the person asked for",
       [](Fixture& f) { f.awaited.push_back({.kind = OperationKind::discover}); },
       {{"Discover Cameras", false}}},
      {"the welcome's own discovery",
       [](Fixture& f) { f.awaited.push_back({.kind = OperationKind::discover, .user = false}); },
       {{"Discover Cameras", true}}},
      {"a discovery in the session's activity",
       [](Fixture& f) {
         // Here the discovery comes from the session's activity and the awaited list stays empty.
         // The item has to go off for either source, as the two rows before this one cover the
         // awaited side.
         session::activity::SessionActivity a;
         a.operation = session::op_of<session::Discover>;
         a.state = session::activity::ActivityState::running;
         f.snapshot.activity.push_back(a);
       },
       {{"Discover Cameras", false}}},
      {"a capture awaited",
       [](Fixture& f) { f.awaited.push_back({.kind = OperationKind::capture, .camera = "sim:0"}); },
       {{"Capture and Save", false}, {"Capture All", false}}},
      {"a write awaited",
       [](Fixture& f) { f.awaited.push_back({.kind = OperationKind::set, .setting = "ExposureTime"}); },
       {{"Save Setup…", false}, {"Restore Setup…", true}}},
      {"two cameras, one streaming",
       [](Fixture& f) {
         // The copy brings the first camera's id with it, so the id is changed right after.
         // Streaming is set on the copy alone, which leaves "sim:0" idle and "sim:1" streaming;
         // that mix is why both Start All Streams and Stop All Streams are expected to be enabled.
         f.snapshot.cameras.push_back(f.snapshot.cameras[0]);
         f.snapshot.cameras[1].info.id = "sim:1";
         f.snapshot.cameras[1].streaming = true;
       },
       {{"Start All Streams", true},
        {"Stop All Streams", true},
        {"Record All Cameras", true},
        {"Use Auto Exposure for All", true},
        {"Use Manual Exposure for All", false}}},
      {"a stream start awaited",
       [](Fixture& f) { f.awaited.push_back({.kind = OperationKind::start, .camera = "sim:0"}); },
       {{"Start Stream", false}}},
      {"an exposure switch queued in the session",
       [](Fixture& f) {
         // Unlike the discovery above, the state is left at its default. The item must still be
         // disabled, so a record counts before it reaches running.
         session::activity::SessionActivity a;
         a.operation = session::op_of<session::Auto>;
         a.camera = "sim:0";
         f.snapshot.activity.push_back(a);
       },
       {{"Use Auto Exposure", false}}},
      {"a thermal camera",
       [](Fixture& f) { f.camera().info.profile.kind = camera_profile::CameraKind::thermal; },
       {{"Show Histogram", false}, {"Show Focus Region", false}, {"Use Auto Exposure", false}}},
      {"a line-scan camera",
       [](Fixture& f) { f.camera().info.profile.kind = camera_profile::CameraKind::line_scan; },
       {{"Show Histogram", true}, {"Show Focus Region", false}}},
      {"a picture on the stage",
       [](Fixture& f) { f.w.picture = true; },
       {{"Zoom In", true}, {"Zoom Out", true}, {"Zoom to Fit", true}, {"Actual Pixels", true}}},
      {"a focused text field",
       [](Fixture& f) { f.w.text_focus = true; },
       {{"Cut", true}, {"Copy", true}, {"Paste", true}, {"Select All", true}}},
      {"another client recording every camera",
       [](Fixture& f) {
         f.snapshot.cameras.push_back(f.snapshot.cameras[0]);
         f.snapshot.cameras[1].info.id = "sim:1";
         // The record names "sim:1" while the window shows "sim:0", and Start Recording is still
         // expected to be disabled. Another client's forward therefore blocks recording here
         // whichever of the two cameras it names.
         f.snapshot.activity.push_back(running(session::op_of<session::Forward>, "sim:1", "cli"));
       },
       {{"Record All Cameras", false}, {"Start Recording", false}}},
      {"another client capturing",
       [](Fixture& f) { f.snapshot.activity.push_back(running(session::op_of<session::Capture>, "sim:0", "cli")); },
       {{"Capture All", true}, {"Capture and Save", true}}},
      {"the window closing",
       [](Fixture& f) { f.w.closing = true; },
       {{"Capture and Save", false}, {"Close Window", true}, {"Copy Session Command", true}}},
  };
  for (const StateRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row keeps one row's flags, cameras and awaited operations from
    // leaking into the next.
    Fixture f;
    // This has to come before window(), which stores the address of cameras[0]. Several rows push
    // a second camera, and that can move the vector's storage and leave an address taken earlier
    // dangling.
    row.set_up(f);
    // Kept in a local because find returns a pointer into these menus, and the pointer is used
    // after the call.
    const auto menus = desktop_items(f.window());
    for (const auto& [title, enabled] : row.expected) {
      const Item* item = find(menus, title);
      // A missing title ends the whole test, not just this row, because a fatal assertion returns
      // from the test body. The rows after it are then not run. A wrong enabled flag is reported
      // and the loop goes on.
      ASSERT_NE(item, nullptr) << title;
      EXPECT_EQ(item->enabled, enabled) << title;
    }
  }
}

TEST(Menus, TitlesFollowTheWindow) {
  Fixture f(2);
  // camera() is the first camera, the one window() connects, so the singular titles below follow
  // it. The second camera stays idle throughout.
  f.camera().streaming = true;
  f.camera().forwarding = "rtsp://example/cam";
  // An engaged optional is enough to turn the title into Use Manual Exposure; its contents are
  // left at their defaults.
  f.camera().auto_.emplace();
  f.w.full_screen = true;
  f.w.announced_update = "2.4.0";
  auto menus = desktop_items(f.window());
  // Forwarding without a recording path gives Stop Recording or Forwarding, yet Start Recording
  // and Record All Cameras keep their titles. The loop checks that the titles exist, not whether
  // the items are enabled.
  for (const char* title : {"Stop Stream", "Use Manual Exposure", "Stop Recording or Forwarding", "Start Recording",
                            "Record All Cameras", "Exit Full Screen", "Update Available: 2.4.0…"})
    EXPECT_NE(find(menus, title), nullptr) << title;

  // The path is what marks a camera as recording. One recording camera out of two is enough for
  // Stop All Recordings to appear.
  f.camera().recording_path = "/tmp/a.mp4";
  // The menus are a value built from the window at one moment, so a change to the fixture shows
  // only after they are built again.
  menus = desktop_items(f.window());
  for (const char* title : {"Stop Recording", "Stop All Recordings"}) EXPECT_NE(find(menus, title), nullptr) << title;
}

TEST(Menus, UndoAndRedoReadTheHistorysLabels) {
  Fixture f;
  auto menus = desktop_items(f.window());
  EXPECT_EQ(menus[1].items[0]->title, "Undo");
  EXPECT_FALSE(menus[1].items[0]->enabled);

  // The labels hold the entry's name without the verb; the menu adds it, so "Edit ExposureTime"
  // becomes "Undo Edit ExposureTime".
  f.w.undo_label = "Edit ExposureTime";
  f.w.redo_label = "Edit Gain";
  menus = desktop_items(f.window());
  EXPECT_EQ(menus[1].items[0]->title, "Undo Edit ExposureTime");
  EXPECT_TRUE(menus[1].items[0]->enabled);
  EXPECT_EQ(menus[1].items[1]->title, "Redo Edit Gain");
  EXPECT_TRUE(menus[1].items[1]->enabled);

  // Busy with a write, or under the sign-in sheet: the label stays, disabled.
  f.awaited.push_back({.kind = OperationKind::set_many});
  // window() has to be called again here, since that call is what passes the fixture's awaited
  // list on to the window.
  EXPECT_FALSE(desktop_items(f.window())[1].items[0]->enabled);
  // Emptied so that the sign-in sheet is the only reason left for Undo to be disabled in the
  // checks below.
  f.awaited.clear();
  f.w.sign_in = true;
  menus = desktop_items(f.window());
  EXPECT_EQ(menus[1].items[0]->title, "Undo Edit ExposureTime");
  EXPECT_FALSE(menus[1].items[0]->enabled);
}

TEST(Menus, ChecksFollowTheView) {
  Fixture f;
  f.w.sidebar_visible = true;
  f.w.activity_shown = true;
  // One number selects the inspector's panel, so at most one of the panel items is checked: 1
  // checks Record and Forward and leaves Capture and Camera Features unchecked.
  f.w.panel = 1;
  f.w.histogram = true;
  f.w.image_only = true;
  f.w.picture = true;
  auto menus = desktop_items(f.window());
  const std::map<std::string, bool> checks = {
      {"Show Sidebar", true}, {"Show Inspector", false}, {"Show Activity", true}, {"Capture", false},
      {"Record and Forward", true}, {"Zoom to Fit", true}, {"Actual Pixels", false}, {"Show Histogram", true},
      {"Show Focus Region", false}, {"Image Only", true}, {"Camera Features", false}};
  for (const auto& [title, on] : checks) EXPECT_EQ(find(menus, title)->checked, on) << title;

  // Actual Pixels only at exactly 1.0 with fit off.
  f.w.zoom_to_fit = false;
  // 1.0 is exact in a double and 1.0000001 is a different value, so the second row fails if the
  // comparison is ever given a tolerance such as 0.000001.
  for (const auto& [zoom, on] : std::vector<std::pair<double, bool>>{{1.0, true}, {1.0000001, false}, {2.0, false}}) {
    f.w.zoom = zoom;
    // The temporary menus live until the comparison is finished, so the pointer from find is valid
    // inside this expression. It would dangle if it were stored for a later statement.
    EXPECT_EQ(find(desktop_items(f.window()), "Actual Pixels")->checked, on) << zoom;
  }
}

// Every key an item has shows, its key equivalent first: the quick guide's
// one-letter keys and Space too, which the bar never takes as shortcuts.
TEST(Menus, EveryKeyAnItemHasReadsAsTheWindowsShortcuts) {
  Fixture f;
  const auto menus = desktop_items(f.window());
  const std::map<std::string, std::string> keys = {
      {"Capture and Save", "Ctrl+S"},      {"Start Recording", "Ctrl+Shift+R"}, {"Cut", "Ctrl+X"},
      {"Copy", "Ctrl+C"},                  {"Paste", "Ctrl+V"},                {"Select All", "Ctrl+A"},
      {"Quit", "Ctrl+Q"},                  {"Redo", "Ctrl+Shift+Z, Ctrl+Y"},   {"Zoom In", "Ctrl+=, Ctrl++"},
      {"Actual Pixels", "Ctrl+Alt+0"},     {"Enter Full Screen", "F11"},       {"Rudivedava Help", "F1, Ctrl+/"},
      {"Quick Command…", "Ctrl+Shift+K"},  {"Start Stream", "Space"},          {"Image Only", "F"},
      {"Show Histogram", "H"},             {"Show Focus Region", "R"},         {"Schedule Capture", ""},
      {"Discover Cameras", "Ctrl+R, F5"}};
  for (const auto& [title, text] : keys) {
    const Item* item = find(menus, title);
    ASSERT_NE(item, nullptr) << title;
    EXPECT_EQ(key_text(*item), text) << title;
  }
  EXPECT_FALSE(key_equivalent(keys::Action::close_panel));
  // A bare key is shown, never the item's key equivalent.
  EXPECT_FALSE(find(menus, "Image Only")->key);
  EXPECT_FALSE(find(menus, "Start Stream")->key);
}

TEST(Menus, SettingsGoesAfterManageDestinations) {
  Fixture f;
  auto menus = desktop_items(f.window());
  // Changes the menus in place: File grows from 14 to 15 entries, and what stood at index 10 or
  // later moves down by one. Indexes into File from 10 on therefore differ before and after this
  // call.
  insert_settings(menus, true);
  const auto& file = menus[0].items;
  // Fatal on purpose of the fixed indexes below, which are read only once the size is known to be
  // 15.
  ASSERT_EQ(file.size(), 15u);
  EXPECT_EQ(file[9]->title, "Manage Destinations…");
  EXPECT_EQ(file[10]->title, "Settings…");
  EXPECT_EQ(key_text(*file[10]), "Ctrl+,");
}

TEST(Menus, OperationInFlightMatchesKindSubKindAndSetting) {
  // This overload gets the awaited list alone, with no session activity, so a match can come only
  // from these three entries. The third has the right kind for the capture pattern but is marked
  // as not in flight.
  const std::vector<Pending> awaited = {
      {.kind = OperationKind::forward, .sub_kind = 0},
      {.kind = OperationKind::set, .setting = "Gain"},
      {.kind = OperationKind::capture, .in_flight = false},
  };
  struct Case {
    Pending pattern;
    bool found;
  };
  const std::vector<Case> cases = {
      {{.kind = OperationKind::forward, .sub_kind = 0}, true},
      {{.kind = OperationKind::forward, .sub_kind = 1}, false},
      {{.kind = OperationKind::set, .setting = "Gain"}, true},
      {{.kind = OperationKind::set, .setting = "ExposureTime"}, false},
      {{.kind = OperationKind::capture}, false},  // awaited, not under way
      {{.kind = OperationKind::stop_forward}, false},
  };
  // Patterns differ from an entry in one field at a time. Forward with sub-kind 0 matches the
  // first entry and sub-kind 1 does not, although the kind is the same.
  for (const Case& c : cases)
    EXPECT_EQ(operation_in_flight(awaited, c.pattern), c.found) << static_cast<int>(c.pattern.kind);
}

// Other clients' operations count as the window's own, by the operation
// word of the kind, its setting, and the camera when the pattern names one;
// a finished one, the window's own record and another's capture do not.
TEST(Menus, OperationInFlightReadsOtherClientsOfTheSession) {
  struct Case {
    const char* what;
    // The single record placed in the session's activity for the case; the pattern below is what a
    // menu item would ask about.
    session::activity::SessionActivity record;
    Pending pattern;
    bool found;
  };
  const auto finished = [] {
    auto a = running(session::op_of<session::StopForward>, "sim:0", "cli");
    // The state is all that changes from a running stop by the same client, so it alone must keep
    // the record from matching.
    a.state = session::activity::ActivityState::succeeded;
    return a;
  };
  const auto set = [](std::string feature) {
    auto a = running(session::op_of<session::Set>, "sim:0", "cli");
    a.feature = std::move(feature);
    return a;
  };
  // The first forward matches a pattern with sub-kind 1 although the record is given no sub-kind.
  // Against session records the sub-kind is not compared, unlike against the window's awaited
  // list.
  const std::vector<Case> cases = {
      {"a forward",
       running(session::op_of<session::Forward>, "sim:1", "cli"),
       {.kind = OperationKind::forward, .sub_kind = 1},
       true},
      {"a forward of another camera",
       running(session::op_of<session::Forward>, "sim:1", "cli"),
       {.kind = OperationKind::forward, .camera = "sim:0"},
       false},
      {"a finished stop", finished(), {.kind = OperationKind::stop_forward, .sub_kind = 1}, false},
      {"the window's own",
       running(session::op_of<session::Forward>, "sim:1", "gui-window"),
       {.kind = OperationKind::forward},
       false},
      {"the setting written", set("Gain"), {.kind = OperationKind::set, .setting = "Gain"}, true},
      {"another setting", set("Gain"), {.kind = OperationKind::set, .setting = "ExposureTime"}, false},
      {"a stream start by its command",
       [] {
         // A stream start appears in the activity as an Execute whose feature is
         // "AcquisitionStart". The start pattern has to be recognised by that pair, since the
         // operation word alone would fit other commands too.
         auto a = running(session::op_of<session::Execute>, "sim:0", "cli");
         a.feature = "AcquisitionStart";
         return a;
       }(),
       {.kind = OperationKind::start, .camera = "sim:0"},
       true},
      {"a capture", running(session::op_of<session::Capture>, "sim:0", "cli"), {.kind = OperationKind::capture}, false},
  };
  for (const Case& c : cases) {
    // The awaited list stays empty, so a match can come only from the activity record.
    Fixture f;
    f.snapshot.activity = {c.record};
    // Passing the window, not a list, supplies both the activity and the actor "gui-window". That
    // actor is what separates the window's own forward, which must not match, from the same record
    // under "cli", which must.
    EXPECT_EQ(operation_in_flight(f.window(), c.pattern), c.found) << c.what;
  }
}

}  // namespace
}  // namespace rudivedava::gui::menus
