// The toolbar as the window fills it: a capture from its button busy until
// answered, then "Saved" and the notice read as a status in its middle; a
// stream starting for the selected camera left to the stage, a setting
// write holding Undo back; an error read as an alert with its Dismiss; a
// stalled GigE stream told by its connection badge.
#include <gtest/gtest.h>

#include "gui/workbench/all_features.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;
using platform::Role;

std::optional<platform::Node> node(const Workbench& w, std::string_view label, std::optional<Role> role = {}) {
  Drawn d(w);
  for (const auto& n : d.nodes())
    if (n.label == label && (!role || n.role == *role)) return n;
  return std::nullopt;
}

TEST(Toolbar, ACaptureIsBusyUntilAnsweredThenReadAsAStatus) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  ASSERT_TRUE(node(w, "Capture", Role::button));
  EXPECT_FALSE(node(w, "Capture", Role::button)->disabled);
  EXPECT_FALSE(node(w, "Quick command", Role::button)->disabled) << "it opens the assistant's panel";

  Task t = w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  const auto busy = node(w, "Saving…", Role::button);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->disabled);
  rig.stub->sent.back().reply.set_value(capture_reply({"/c/run/a.png"}, 640, 480));
  ASSERT_TRUE(panel_answered(w, t));
  EXPECT_TRUE(node(w, "Saved", Role::button));
  EXPECT_TRUE(node(w, "Saved a.png\n/c/run/a.png", Role::status)) << "the toast in the toolbar's middle";

  rig.clock += 1700ms;
  rig.tick(w);
  EXPECT_TRUE(node(w, "Capture", Role::button)) << "Saved for 1.6 s";
}

TEST(Toolbar, AnErrorIsAnAlertDismissedFromTheToolbar) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  Inside::show_notice(w, "Capture failed: disk full", std::string("disk full"), notice::Level::error);
  EXPECT_TRUE(node(w, "Capture failed: disk full", Role::alert));
  const auto sent = Drawn(w).click("Dismiss");
  ASSERT_EQ(sent.size(), 1u);
  w.update_window(sent[0]);
  rig.clock += 1s;
  rig.tick(w);
  EXPECT_FALSE(w.notices->shown);
}

// A GigE stream whose frames stopped says so in the toolbar's connection
// badge, as the inspector's does: both judge the same overdue frame.
TEST(Toolbar, AStalledGigeStreamSaysSoInItsConnectionBadge) {
  Rig rig;
  rig.stub->connect("gige:192.0.2.9", true);
  auto& c = rig.stub->state.cameras[0];
  c.info.address = "192.0.2.9";
  c.info.transport = types::Transport::of("gig_e");
  c.fps = 10;
  c.frames = 1;
  c.transport = types::TransportStats{};
  c.transport->packets_received = 100;
  Workbench w = rig.boot();
  const auto badges = [&w] {
    std::vector<std::string> out;
    for (const auto& n : Drawn(w).nodes())
      if (n.label.starts_with("GigE connection: ")) out.push_back(n.label);
    return out;
  };
  // The boot's search answered and its notice gone: the toolbar's middle
  // holds the connection.
  const Task search = rig.tick(w);
  for (auto& sent : rig.stub->sent)
    if (sent.op == "discover") sent.reply.set_value(json::Value{{"devices", json::Value::array()}, {"warnings", json::Value::array()}});
  if (const auto heard = yielded<msg::Discovery>(search)) w.update_window(*heard);
  for (int i = 0; i < 20; ++i) {
    rig.clock += 500ms;
    rig.stub->state.cameras[0].frames += 5;
    rig.tick(w);
  }
  ASSERT_EQ(badges().size(), 2u) << "the inspector's and the toolbar's";
  for (const auto& b : badges()) EXPECT_EQ(b, "GigE connection: No loss observed. Open network report");
  rig.clock += 5500ms;
  rig.tick(w);
  ASSERT_EQ(badges().size(), 2u);
  for (const auto& b : badges()) EXPECT_EQ(b, "GigE connection: No frames arriving. Open network report");
}

// A warning stays in the toolbar over routine notices until it is read or
// dismissed, and the Activity drawer lists it: the badge says so until the
// drawer is opened, where its line stands among the session's.
TEST(Toolbar, AWarningStaysUntilReadAndGoesToTheActivityDrawer) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  Inside::show_notice(w, "Recording or stream frames dropped", std::string("12 frames dropped"),
                      notice::Level::warning);
  rig.clock += 1s;
  Inside::show_notice(w, "Found 1 camera", std::nullopt, notice::Level::info, true);
  rig.clock += 10s;
  rig.tick(w);
  ASSERT_TRUE(w.notices->shown);
  EXPECT_EQ(w.notices->shown->text, "Recording or stream frames dropped") << "unread, it stays";
  EXPECT_TRUE(node(w, "Dismiss", Role::button)) << "a warning can be dismissed";
  EXPECT_EQ(node(w, "Session activity", Role::button)->description.rfind("Session activity: new warnings", 0), 0u);

  w.update_window(layout_msg(features::layout::ToggleActivity{}));
  rig.clock += 1s;
  rig.tick(w);
  EXPECT_TRUE(Drawn(w).shows("Recording or stream frames dropped \u00b7 12 frames dropped")) << "in Diagnostics";
  EXPECT_EQ(node(w, "Session activity", Role::button)->description.rfind("Session activity ·", 0), 0u)
      << "read: no badge";
  rig.clock += 6s;
  rig.tick(w);
  rig.clock += 1s;
  rig.tick(w);
  EXPECT_FALSE(w.notices->shown) << "read, it fades in its time";
}

}  // namespace
}  // namespace rudivedava::gui
