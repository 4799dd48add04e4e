// Every button and link of the window's toolbar, welcome view and connect
// bar, menu bar, Activity drawer, network report, status strip, notices and
// guide sheet, in the states that matter: whether a screen reader finds it
// enabled, and the message a press sends.
#include <gtest/gtest.h>

#include "gui/workbench/all_features.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;
using platform::Role;
using testing::Control;

// The window as drawn now, clicked as its user does: the table covers the
// part of the window the state is about.
void check(const Workbench& w, std::string_view state, const std::vector<Control>& table) {
  // The window is drawn afresh on each call, so a check sees what the messages before it left
  // behind, and a test can check several states of one window in turn.
  Drawn d(w);
  testing::expect_controls(d, table, {.state = state, .coverage = testing::Coverage::rows_only});
}

// Vendor and model are the same for each camera made here; only the id and transport tell two of
// them apart.
types::CameraInfo found(std::string id, types::Transport transport) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.transport = transport;
  c.vendor = "Rudivedava";
  c.model = "Pattern";
  return c;
}

TEST(Controls, Toolbar) {
  Rig rig;
  // The camera is connected before boot, so the first tick already finds it. The second argument
  // says whether it streams: StatusStrip passes false for its stopped camera and true for its
  // streaming one.
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  rig.tick(w);
  // Nothing has been edited in this new window, so Undo and Redo are disabled. A disabled row has
  // an empty message, as a press there sends none.
  const std::vector<Control> idle = {
      {"Capture", Role::button, true, "CapturePanel.CaptureAndSave"},
      {"Capture All", Role::button, true, "CapturePanel.CaptureAll"},
      {"Record", Role::button, true, "VideoPanel.ToggleRecording"},
      {"Undo", Role::button, false, ""},
      {"Redo", Role::button, false, ""},
      {"Quick command", Role::button, true, "Assistant.ShowPanel"},
      {"Resource usage and limits", Role::button, true, "Resources.Open"},
      {"Session analytics for all cameras", Role::button, true, "AnalyticsCharts.ShowAnalytics"},
      {"Session activity", Role::button, true, "Layout.ToggleActivity"},
  };
  check(w, "a streaming camera", idle);

  // A capture under way: Capture waits, the rest still act.
  w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  // The test never answers the capture it sent, so the window stays in this state. The button is
  // looked up by its new label, since "Capture" now reads "Saving…".
  check(w, "a capture under way",
        {{"Saving…", Role::button, false, ""},
         {"Capture All", Role::button, true, "CapturePanel.CaptureAll"},
         {"Session activity", Role::button, true, "Layout.ToggleActivity"}});
}

TEST(Controls, NoticesInTheToolbar) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  rig.tick(w);
  Inside::show_notice(w, "Capture failed: disk full", std::string("disk full"), notice::Level::error);
  check(w, "an error",
        {{"Details", Role::button, true, "Layout.ToggleActivity"}, {"Dismiss", Role::button, true, "Notices.Dismiss"}});
  // The error is dismissed first, so the buttons found next can only belong to the warning.
  w.update_window(notices_msg(features::notices::Dismiss{}));
  // This notice has no detail text, yet it must offer Details just as the error did.
  Inside::show_notice(w, "Recording or stream frames dropped", std::nullopt, notice::Level::warning);
  check(w, "a warning",
        {{"Details", Role::button, true, "Layout.ToggleActivity"}, {"Dismiss", Role::button, true, "Notices.Dismiss"}});
}

TEST(Controls, WelcomeViewAndConnectBar) {
  Rig rig;
  Workbench w = rig.boot();
  // Discovery results are written straight into the window's state, so no real search decides what
  // the view lists.
  w.discovery->known_cameras = {found("gige:10.0.0.2", types::Transport::of("gig_e"))};
  w.discovery->done = true;
  // The second field is the name shown to the user, and the "Forget Line camera" row below is
  // built from it.
  w.prefs.recent = {{"rtsp://10.0.0.9/line", "Line camera", "", types::Transport::of("media")}};
  rig.tick(w);
  w.discovery->searching = false;  // the start's search has answered
  // The flag was changed directly, so a message takes the window through an update before it is
  // drawn.
  w.update_window(msg::DisplayChanged{});
  std::vector<Control> table = {
      {"Search again", Role::button, true, "Discovery.DiscoverCameras"},
      {"Try a simulated camera", Role::button, true, "ConnectBar.TrySimulator"},
      {"Forget Line camera", Role::button, true, "ConnectBar.ForgetRecent"},
      {"Scan network", Role::button, true, "ConnectBar.ScanNetwork"},
      {"Settings", Role::button, true, "ConnectBar.OpenSettings"},
      {"Keyboard shortcuts and quick guide", Role::button, true, "ConnectBar.OpenGuide"},
      {"Ask the assistant", Role::button, true, "ConnectBar.AskAssistant"},
      {"Connect an agent", Role::button, true, "ConnectBar.ConnectAgent"},
      {"Copy command for session gui", Role::button, true, "ConnectBar.CopySessionCommand"},
  };
  check(w, "a GigE camera found", table);

  // After a scan its report opens again from "Report".
  w.snapshot.network_scan = network::NetworkScan{};
  // The stub gets the scan as well as the window's snapshot, so a tick that reads the session's
  // state again still finds one. A default-constructed scan is enough to bring up the button.
  rig.stub->state.network_scan = network::NetworkScan{};
  rig.tick(w);
  check(w, "a scan reported", {{"Open network scan results", Role::button, true, "ConnectBar.OpenScanReport"}});

  // Nothing found: the tips.
  Rig empty;
  // A second rig starts without the camera and recent entry of the first, which would otherwise
  // still be listed.
  Workbench none = empty.boot();
  none.discovery->done = true;
  empty.tick(none);
  none.discovery->searching = false;
  none.update_window(msg::DisplayChanged{});
  check(none, "nothing found",
        {{"Connection tips", Role::button, true, "GuideSheet.ShowConnectingHelp"},
         {"Search again", Role::button, true, "Discovery.DiscoverCameras"}});

  // More cameras than the list holds: Show all.
  Rig many;
  Workbench five = many.boot();
  for (int i = 1; i <= 5; ++i) five.discovery->known_cameras.push_back(found("gige:10.0.0." + std::to_string(i), types::Transport::of("gig_e")));
  five.discovery->done = true;
  many.tick(five);
  five.discovery->searching = false;
  five.update_window(msg::DisplayChanged{});
  // The label counts all the cameras found, not just those left out of the list: five entries give
  // "Show all 5 cameras".
  check(five, "five found", {{"Show all 5 cameras", Role::button, true, "Discovery.ShowAllCameras"}});
}

TEST(Controls, ActivityDrawer) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  rig.tick(w);
  w.update_window(layout_msg(features::layout::ToggleActivity{}));
  // The window's time is the rig's clock, moved by hand: a second passes for the drawer without
  // the test waiting.
  rig.clock += 1s;
  rig.tick(w);
  check(w, "the drawer open",
        {{"Copy activity log", Role::button, true, "Layout.CopyActivityLog"},
         {"Session activity", Role::button, true, "Layout.ToggleActivity"}});
}

TEST(Controls, NetworkReport) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  rig.stub->state.network_scan = network::NetworkScan{};
  Workbench w = rig.boot();
  rig.tick(w);
  w.update_window(discovery_msg(features::discovery::ShowNetworkReport{true}));
  // The connect bar has a button of the same name that sends ConnectBar.ScanNetwork; the message
  // shows that this one is the report's own.
  check(w, "the report open", {{"Scan network", Role::button, true, "Discovery.ScanNetwork"}});
}

TEST(Controls, StatusStrip) {
  Rig rig;
  rig.stub->connect("sim:0", false);
  Workbench w = rig.boot();
  rig.tick(w);
  check(w, "a stopped camera",
        {{"Start", Role::button, true, "FeaturesColumn.ToggleStreaming"},
         {"Auto exposure", Role::button, true, "FeaturesColumn.SetAuto"},
         {"Camera features", Role::button, true, "Layout.ShowInspector"}});
  // Connecting the same id again, now streaming, changes the state of the camera the window
  // already shows.
  rig.stub->connect("sim:0", true);
  rig.clock += 1s;
  rig.tick(w);
  // Start and Stop send the same toggle, so only the label tells which way a press goes.
  check(w, "a streaming camera", {{"Stop", Role::button, true, "FeaturesColumn.ToggleStreaming"}});
}

TEST(Controls, GuideSheet) {
  Rig rig;
  Workbench w = rig.boot();
  rig.tick(w);
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  // Closing sends the same kind of message as opening. The row names only the kind, so the flag
  // inside it is not checked here.
  check(w, "the agent page", {{"Close Connect an agent", Role::button, true, "GuideSheet.ShowAgentSheet"}});
  // The About page is asked for while the agent page is still open, with no close in between.
  w.update_window(guide_message(features::guide_sheet::ShowAbout{true}));
  check(w, "the About page", {{"Close About Rudivedava", Role::button, true, "GuideSheet.ShowAbout"}});
}

TEST(Controls, MenuBar) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  rig.tick(w);
  // Titles are counted from zero: 0 opens File, and 4 below opens Help.
  w.update_window(menu_bar_msg(menus::desktop::Event{menus::desktop::press_title, 0}));
  // Enabled menu rows all send MenuBar.Event, so this table proves that an entry is present and
  // enabled, not which command it runs.
  check(w, "File open",
        {{"File", Role::menu, true, "MenuBar.Event"},
         {"Capture and Save", Role::menu_item, true, "MenuBar.Event"},
         {"Enter Camera Address", Role::menu_item, false, ""},
         {"Close Window", Role::menu_item, true, "MenuBar.Event"}});
  // File is still open when Help is pressed, so this also covers moving from one open menu to
  // another.
  w.update_window(menu_bar_msg(menus::desktop::Event{menus::desktop::press_title, 4}));
  check(w, "Help open",
        {{"About Rudivedava", Role::menu_item, true, "MenuBar.Event"},
         {"Documentation", Role::menu_item, true, "MenuBar.Event"}});
}

}  // namespace
}  // namespace rudivedava::gui
