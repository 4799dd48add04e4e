// Camera changes in the window's undo history over a session the test
// answers: another client's change comes in with the next snapshot under
// the session's label, Edit › Undo replays it through the session and keeps
// it when the replay fails, and a batch whose rollback failed is told and
// then split, each camera's part on the side the session has it.
#include <gtest/gtest.h>

#include "gui/workbench/all_features.hpp"
#include "rig.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui {
namespace {

// The session's wall clock `ago` before now, as its journal tells times.
std::uint64_t wall_us(std::chrono::seconds ago) {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>((now - ago).count());
}

replies::CameraHistoryEntry journal_entry(std::string token, std::string label, std::string kind,
                                          std::optional<std::string> feature, bool applied, std::uint64_t at_us) {
  replies::CameraHistoryEntry e;
  e.token = std::move(token);
  e.label = std::move(label);
  e.kind = std::move(kind);
  e.feature = std::move(feature);
  e.applied = applied;
  e.last_changed_at_us = at_us;
  return e;
}

struct HistoryRig : Rig {
  Workbench w;
  explicit HistoryRig(std::vector<std::string> cameras = {"sim:0"}) : w(start(cameras)) {}
  Workbench start(const std::vector<std::string>& cameras) {
    stub->connect(cameras.front(), false);
    for (std::size_t i = 1; i < cameras.size(); ++i) {
      auto c = stub->state.cameras.front();
      c.info.id = cameras[i];
      stub->state.cameras.push_back(c);
    }
    Workbench b = boot();
    tick(b);
    return b;
  }
  // The camera's journal as the next snapshot reports it.
  void journal(std::size_t camera, std::vector<replies::CameraHistoryEntry> entries) {
    stub->state.cameras.at(camera).history.entries = std::move(entries);
    tick(w);
  }
  // Edit's Undo or Redo row as the menus show it.
  menus::Item edit_row(bool undo) {
    std::vector<menus::Pending> awaited;
    const std::string_view word = undo ? "Undo" : "Redo";
    for (const auto& m : menus::desktop_items(Inside::menus_window(w, awaited)))
      for (const auto& item : m.items)
        if (item && item->title.starts_with(word)) return *item;
    ADD_FAILURE() << "no " << word << " row";
    return {};
  }
  // The row chosen from the menu: the task it started.
  Task choose(const menus::Item& item) { return w.update_window(msg::MenuCommand{item.command.kind, item.command.payload}); }
  // The column's answer to the operation the task sent, taken in.
  void answered(const Task& t) {
    const auto answer = yielded<msg::FeaturesColumn>(t);
    ASSERT_TRUE(answer);
    w.update_window(*answer);
  }
  // The session's reply to a replay that worked: the journal entry as it now is.
  static json::Value replayed(const std::string& camera, const replies::CameraHistoryEntry& now) {
    session::ReplayReply r;
    r.camera = camera;
    r.history.entries = {now};
    (now.applied ? r.redone : r.undone) = now.token;
    return session::reply_value(r);
  }
  std::vector<std::string> labels(bool undo) {
    std::vector<std::string> out;
    for (const auto& e : undo ? w.features_column->history.undo : w.features_column->history.redo)
      out.push_back(e.label);
    return out;
  }
  using Labels = std::vector<std::string>;
};

TEST(CameraHistory, AnotherClientsChangeIsUndoneFromTheMenuThroughTheSession) {
  HistoryRig r;
  const auto set_at = wall_us(std::chrono::seconds(2));
  const auto shell_set = journal_entry("t1", "Set ExposureTime", "set", "ExposureTime", true, set_at);
  r.journal(0, {shell_set});
  const auto undo = r.edit_row(true);
  EXPECT_EQ(undo.title, "Undo Set ExposureTime");
  EXPECT_TRUE(undo.enabled);
  // The same journal again changes nothing.
  r.tick(r.w);
  EXPECT_EQ(r.labels(true), HistoryRig::Labels{"Set ExposureTime"});

  // The camera's worker is killed while the undo replays: the cause is
  // told and the change can still be undone.
  const Task killed = r.choose(undo);
  ASSERT_EQ(r.stub->sent.back().op, "replay_camera_change");
  EXPECT_EQ(r.stub->sent.back().camera, "sim:0");
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.stub->sent.back().fields), (session::ReplayCameraChange{"t1", true}));
  EXPECT_EQ(r.edit_row(true).title, "Undo") << "no second undo while one replays";
  r.stub->sent.back().reply.set_exception(
      std::make_exception_ptr(Error("camera worker exited or sent an invalid response")));
  r.answered(killed);
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Could not undo Set ExposureTime");
  EXPECT_EQ(r.w.notices->shown->detail, "camera worker exited or sent an invalid response");
  EXPECT_EQ(r.w.notices->shown->level, notice::Level::error);
  r.tick(r.w);
  EXPECT_EQ(r.edit_row(true).title, "Undo Set ExposureTime");

  // Undone this time; the session's journal then agrees and nothing moves.
  const Task undone = r.choose(r.edit_row(true));
  auto after = shell_set;
  after.applied = false;
  after.last_changed_at_us = wall_us(std::chrono::seconds(0));
  r.stub->sent.back().reply.set_value(HistoryRig::replayed("sim:0", after));
  r.answered(undone);
  EXPECT_EQ(r.labels(false), HistoryRig::Labels{"Set ExposureTime"});
  r.journal(0, {after});
  EXPECT_TRUE(r.labels(true).empty());
  EXPECT_EQ(r.labels(false), HistoryRig::Labels{"Set ExposureTime"});
  EXPECT_EQ(r.edit_row(false).title, "Redo Set ExposureTime");

  // The shell redoes it: the entry is back on the undo side.
  after.applied = true;
  after.last_changed_at_us = wall_us(std::chrono::seconds(0)) + 1;
  r.journal(0, {after});
  EXPECT_EQ(r.labels(true), HistoryRig::Labels{"Set ExposureTime"});
  EXPECT_TRUE(r.labels(false).empty());
}

TEST(CameraHistory, ABatchWhoseRollbackFailedIsToldAndSplit) {
  HistoryRig r({"a", "b"});
  // Every stream started from the menu: one batch of both cameras' changes.
  const auto sent_before = r.stub->sent.size();
  const Task started = r.w.update_window(msg::MenuCommand{menus::Command::AllStreams, 1});
  ASSERT_EQ(r.stub->sent.size(), sent_before + 2);
  const auto start_at = wall_us(std::chrono::seconds(3));
  std::map<std::string, replies::CameraHistoryEntry> started_entry;
  for (std::size_t i = sent_before; i < r.stub->sent.size(); ++i) {
    auto& s = r.stub->sent[i];
    ASSERT_EQ(s.op, "start");
    const std::string camera = *s.camera;
    started_entry[camera] = journal_entry("t" + camera, "Start stream", "start", std::nullopt, true, start_at);
    s.reply.set_value(json::Value{
        {"streaming", true},
        {"camera_change",
         {{"camera", camera}, {"label", "Start stream"}, {"last_changed_at_us", start_at}, {"token", "t" + camera}}}});
  }
  for (const auto& answer : yielded_all<msg::FeaturesColumn>(started, 2)) r.w.update_window(answer);
  ASSERT_EQ(r.labels(true), HistoryRig::Labels{"Start stream on 2 cameras"});
  r.stub->state.cameras[0].history.entries = {started_entry["a"]};
  r.journal(1, {started_entry["b"]});
  EXPECT_EQ(r.labels(true), HistoryRig::Labels{"Start stream on 2 cameras"}) << "held once";

  // Undo puts the last change back first. One camera's part is undone,
  // the other's fails, and so does putting the first back.
  const auto& batch = std::get<local_history::CameraBatch>(r.w.features_column->history.undo.back().edit);
  const std::string first = batch.changes.back().camera, second = batch.changes.front().camera;
  const std::size_t i_first = first == "a" ? 0 : 1, i_second = 1 - i_first;
  Task step = r.choose(r.edit_row(true));
  ASSERT_EQ(r.stub->sent.back().camera, first);
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.stub->sent.back().fields),
            (session::ReplayCameraChange{"t" + first, true}));
  auto first_undone = started_entry[first];
  first_undone.applied = false;
  first_undone.last_changed_at_us = wall_us(std::chrono::seconds(1));
  r.stub->sent.back().reply.set_value(HistoryRig::replayed(first, first_undone));
  auto answer = yielded<msg::FeaturesColumn>(step);
  ASSERT_TRUE(answer);
  step = r.w.update_window(*answer);
  ASSERT_EQ(r.stub->sent.back().camera, second);
  r.stub->sent.back().reply.set_exception(std::make_exception_ptr(Error("camera " + second + " stopped answering")));
  answer = yielded<msg::FeaturesColumn>(step);
  ASSERT_TRUE(answer);
  step = r.w.update_window(*answer);
  ASSERT_EQ(r.stub->sent.back().camera, first);
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.stub->sent.back().fields),
            (session::ReplayCameraChange{"t" + first, false}));
  r.stub->sent.back().reply.set_exception(std::make_exception_ptr(Error("camera " + first + " is busy")));
  r.answered(step);
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Could not restore camera batch");
  EXPECT_EQ(r.w.notices->shown->detail,
            "camera " + second + " stopped answering; rollback failed: camera " + first + " is busy");

  // The cameras now part ways: the next snapshot splits the batch, the
  // undone part next to redo, the other still to undo.
  r.stub->state.cameras[i_second].history.entries = {started_entry[second]};
  r.journal(i_first, {first_undone});
  EXPECT_EQ(r.labels(true), HistoryRig::Labels{"Start stream"});
  EXPECT_EQ(std::get<local_history::CameraChange>(r.w.features_column->history.undo[0].edit).change.camera, second);
  EXPECT_EQ(r.labels(false), HistoryRig::Labels{"Start stream"});
  EXPECT_EQ(std::get<local_history::CameraChange>(r.w.features_column->history.redo[0].edit).change.camera, first);
}

// A window with no camera on display (the welcome view of a second window)
// offers no camera's change in Edit or the toolbar, and Undo takes none
// back there; the window showing the camera still offers it.
TEST(CameraHistory, AWindowWithoutACameraOffersNoCamerasChange) {
  HistoryRig r;
  r.journal(0, {journal_entry("t1", "Start stream", "start", std::nullopt, true, wall_us(std::chrono::seconds(2)))});
  EXPECT_EQ(r.edit_row(true).title, "Undo Start stream");
  r.w.selection.reset();
  const auto undo = r.edit_row(true);
  EXPECT_EQ(undo.title, "Undo");
  EXPECT_FALSE(undo.enabled);
  EXPECT_FALSE(offered_step(r.w, true));
  const auto sent = r.stub->sent.size();
  r.w.update_window(features_column_msg(features::features_column::Undo{}));
  EXPECT_EQ(r.stub->sent.size(), sent) << "nothing replayed";
}

}  // namespace
}  // namespace rudivedava::gui
