// The window's undo history as a person uses it: the view's settings
// recorded around the messages that change them and put back by Undo and
// Redo, the typed address kept without its sign-in, and full-screen
// changes.
#include <gtest/gtest.h>

#include "rig.hpp"

namespace rudivedava::gui {
namespace {

namespace f = features;
using local_history::ViewState;

struct HistoryRig : Rig {
  // A window on its own, or beside one connected camera.
  explicit HistoryRig(std::optional<std::string> camera = std::nullopt) : w(started(camera)) {}
  Workbench started(const std::optional<std::string>& camera) {
    if (camera) stub->connect(*camera, false);
    return boot();
  }
  Workbench w;
  // Each message a second after the last, so no two edits merge unless a
  // test says so.
  Task send(Message m, std::chrono::milliseconds later = 1000ms) {
    clock += later;
    return w.update_window(std::move(m));
  }
  Task undo() { return send(features_column_msg(f::features_column::Undo{})); }
  Task redo() { return send(features_column_msg(f::features_column::Redo{})); }
  local_history::History& history() { return w.features_column->history; }
  std::string notice() const { return w.notices->shown ? w.notices->shown->text : ""; }
};

// Whether the task's operations, run over two text fields, give the
// keyboard focus to the one named, with its cursor at the end, and take it
// from the other.
bool focuses(const Task& task, std::string_view name) {
  struct Field final : Focusable, TextEditing {
    bool focused = false, at_end = false;
    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override { focused = false; }
    void select_all() override { at_end = false; }
    void cursor_to_end() override { at_end = true; }
  };
  Field named, other;
  other.focused = true;
  for (const auto& pending : task.operations()) {
    const auto operation = pending.make();
    for (auto [id, field] : {std::pair(ui::named_id(name), &named), std::pair(ui::named_id("some-other-field"), &other)}) {
      operation->focusable(id, {}, *field);
      operation->custom(id, {}, static_cast<TextEditing*>(field));
    }
  }
  return named.focused && named.at_end && !other.focused && !other.at_end;
}

TEST(ViewHistory, EveryEditIsUndoneAndRedoneInTurn) {
  HistoryRig r;
  const ViewState start = Inside::view_snapshot(r.w);
  // One edit of each kind of owner: typed numbers and texts, choices,
  // switches of the view and the settings.
  const std::vector<Message> edits = {
      capture_panel_msg(f::capture_panel::NumberText{Num::count, "7"}),
      msg::DatasetCards{f::dataset_cards::CaptureTagText{"L-42", 0}},
      layout_msg(f::layout::ToggleImageOnly{}),
      capture_panel_msg(f::capture_panel::CaptureFormat{"jpeg"}),
      video_panel_msg(f::video_panel::ForwardEncoderText{"x264"}),
      msg::StorageLimits{f::storage_limits::LimitText{Num::quota_gib, "12"}},
      settings_msg(f::settings_window::SetAppearance{2}),
      connect_bar_msg(f::connect_bar::ConnectAddressChanged{"10.0.0.5"}),
  };
  std::vector<ViewState> states{start};
  for (const auto& m : edits) {
    r.send(m);
    states.push_back(Inside::view_snapshot(r.w));
    EXPECT_TRUE(differs(states[states.size() - 2], states.back())) << m.name() << " changed nothing";
  }
  ASSERT_EQ(r.history().undo.size(), edits.size());
  EXPECT_EQ(r.history().undo.back().label, "Edit camera address");

  for (std::size_t i = edits.size(); i-- > 0;) {
    r.undo();
    EXPECT_FALSE(differs(Inside::view_snapshot(r.w), states[i])) << "undoing " << edits[i].name();
  }
  EXPECT_EQ(r.notice(), "Undid Edit capture count");
  EXPECT_EQ(r.w.prefs.count, start.capture_count) << "the count as it was";
  EXPECT_TRUE(r.history().undo.empty());
  r.undo();
  EXPECT_FALSE(differs(Inside::view_snapshot(r.w), start)) << "nothing left to undo";

  for (std::size_t i = 0; i < edits.size(); ++i) {
    r.redo();
    EXPECT_FALSE(differs(Inside::view_snapshot(r.w), states[i + 1])) << "redoing " << edits[i].name();
  }
  EXPECT_EQ(r.notice(), "Redid Edit camera address");
  EXPECT_EQ(r.w.prefs.tags.label, "L-42");
  EXPECT_EQ(r.w.prefs.format, "jpeg");

  // A new edit drops what could be redone.
  r.undo();
  ASSERT_EQ(r.history().redo.size(), 1u);
  r.send(layout_msg(f::layout::ToggleImageOnly{}));
  EXPECT_TRUE(r.history().redo.empty());
}

// An edit in a view the window built inside a panel's or a sheet's own view
// (there, the storage limits) is the edit it would be on its own: recorded
// under its own name, and undone.
TEST(ViewHistory, AnEditInAViewAPanelHoldsIsRecordedAsItsOwn) {
  const Message edit = msg::StorageLimits{f::storage_limits::LimitText{Num::quota_gib, "12"}};
  for (const Message& carried :
       {video_panel_msg(f::events::Embedded{edit}), capture_panel_msg(f::events::Embedded{edit}),
        resources_msg(f::events::Embedded{edit})}) {
    SCOPED_TRACE(carried.name());
    HistoryRig r;
    const ViewState start = Inside::view_snapshot(r.w);
    r.send(carried);
    EXPECT_TRUE(differs(start, Inside::view_snapshot(r.w)));
    ASSERT_EQ(r.history().undo.size(), 1u);
    EXPECT_EQ(r.history().undo.back().label, "Edit storage space limit");
    r.undo();
    EXPECT_FALSE(differs(Inside::view_snapshot(r.w), start));
  }
}

TEST(ViewHistory, UndoPutsBackOnlyWhatTheEditChanged) {
  HistoryRig r;
  r.send(capture_panel_msg(f::capture_panel::NumberText{Num::count, "7"}));
  // Changed since without entering the history.
  r.w.prefs.tags.note = "kept";
  r.w.layout->image_only = true;
  const Task t = r.undo();
  EXPECT_EQ(r.w.prefs.count, 1u);
  EXPECT_EQ(r.w.prefs.tags.note, "kept");
  EXPECT_TRUE(r.w.layout->image_only);
  EXPECT_TRUE(focuses(t, "number:Count")) << "the focus goes back to the count field";
}

TEST(ViewHistory, UndoWaitsForAnOpenSheetAndACameraStarting) {
  HistoryRig r("sim:0");
  ASSERT_EQ(r.w.selection, "sim:0");
  r.send(layout_msg(f::layout::ToggleImageOnly{}));
  ASSERT_EQ(r.history().undo.size(), 1u);
  const bool edited = r.w.layout->image_only;

  r.send(guide_message(f::guide_sheet::ShowGuide{true}));
  ASSERT_EQ(front_sheet(r.w), SheetKind::quick_guide);
  r.undo();
  EXPECT_EQ(r.w.layout->image_only, edited) << "a sheet in front holds the history";
  r.send(guide_message(f::guide_sheet::ShowGuide{false}));

  const Task start = r.send(features_column_msg(f::features_column::ToggleStreaming{}));
  ASSERT_EQ(r.stub->sent.back().op, "start");
  r.undo();
  EXPECT_EQ(r.w.layout->image_only, edited) << "a stream start still on its way";
  EXPECT_TRUE(r.history().idle());
  r.stub->sent.back().reply.set_exception(std::make_exception_ptr(Error("camera sim:0 is busy")));
  const auto answer = yielded<msg::FeaturesColumn>(start);
  ASSERT_TRUE(answer);
  r.send(*answer);
  r.undo();
  EXPECT_NE(r.w.layout->image_only, edited) << "once the start has ended";
  EXPECT_EQ(r.history().redo.size(), 1u);
}

TEST(ViewHistory, TypingMergesWithinEightHundredMilliseconds) {
  HistoryRig r;
  const auto count = [&](const char* text, std::chrono::milliseconds later) {
    r.send(capture_panel_msg(f::capture_panel::NumberText{Num::count, text}), later);
  };
  count("7", 1000ms);
  // The window's ticks between two keys neither edit nor end the merging.
  r.send(msg::SessionChanged{}, 100ms);
  count("73", 200ms);
  count("735", 800ms);
  ASSERT_EQ(r.history().undo.size(), 1u) << "three keys, each within 0.8 s of the last";
  EXPECT_EQ(r.history().undo.back().label, "Edit capture count");
  count("7351", 810ms);
  ASSERT_EQ(r.history().undo.size(), 2u) << "a longer pause starts an entry";
  // Another action between two keys ends the merging too.
  r.send(msg::KeyPressed{keys::bindings(keys::Action::full_screen, keys::linux_platform).front()}, 100ms);
  count("73512", 100ms);
  EXPECT_EQ(r.history().undo.size(), 3u);
  // A text that is no number yet is kept as typed, merged and undone with
  // the keys before it.
  count("73512x", 100ms);
  EXPECT_EQ(r.w.capture_panel->typed.at(Num::count), "73512x");
  r.undo();
  EXPECT_EQ(r.w.capture_panel->typed.count(Num::count), 0u);
  EXPECT_EQ(r.w.prefs.count, 7351u);
  r.undo();
  EXPECT_EQ(r.w.prefs.count, 735u);
  r.undo();
  EXPECT_EQ(r.w.prefs.count, 1u) << "the count before the first key, in one step";
}

TEST(ViewHistory, FeatureTextsMergePerFeatureAndTheirUndoFocusesTheField) {
  HistoryRig r;
  namespace c = f::features_column;
  r.send(features_column_msg(c::FeatureDraft{"Gain", "1"}));
  r.send(features_column_msg(c::FeatureDraft{"Gain", "12"}), 500ms);
  r.send(features_column_msg(c::FeatureSearch{"gain"}), 100ms);
  ASSERT_EQ(r.history().undo.size(), 2u) << "two keys in 0.8 s are one edit; the search its own";
  EXPECT_EQ(r.history().undo.front().label, "Edit Gain");

  EXPECT_TRUE(focuses(r.undo(), "feature-search"));
  EXPECT_EQ(r.w.features_column->feature_search, "");
  EXPECT_EQ(r.notice(), "Undid Search features");
  EXPECT_TRUE(focuses(r.undo(), "feature:Gain"));
  EXPECT_FALSE(r.w.features_column->feature_drafts.contains("Gain")) << "the text before the first key";
  r.redo();
  EXPECT_EQ(r.w.features_column->feature_drafts.at("Gain"), "12");
}

TEST(ViewHistory, UndoingATextTypedForAnotherCameraChoosesThatCameraAgain) {
  HistoryRig r("a");
  session::CameraSnapshot other;
  other.info.id = "b";
  r.stub->state.cameras.push_back(other);
  r.send(msg::SessionChanged{});
  ASSERT_EQ(r.w.selection, "a");
  r.send(features_column_msg(f::features_column::FeatureDraft{"Gain", "7"}));
  r.w.selection = "b";
  r.send(msg::SessionChanged{});
  ASSERT_EQ(r.w.features_column->feature_drafts_camera, "b");
  r.send(features_column_msg(f::features_column::FeatureDraft{"Width", "800"}), 2000ms);

  // The newest edit is b's own; the one before it was typed for a.
  r.undo();
  EXPECT_FALSE(r.w.features_column->feature_drafts.contains("Width"));
  const std::size_t sent = r.stub->sent.size();
  r.undo();
  ASSERT_EQ(r.stub->sent.size(), sent + 1) << "a, still connected, is chosen again";
  EXPECT_EQ(r.stub->sent.back().op, "connect");
  EXPECT_EQ(std::get<session::Connect>(r.stub->sent.back().fields).camera, "a");
  const auto& kept = r.w.features_column->stored_feature_drafts;
  ASSERT_TRUE(kept.contains("a"));
  EXPECT_FALSE(kept.at("a").drafts.contains("Gain")) << "a's text put back";
}

TEST(ViewHistory, TheTypedAddressIsKeptWithoutItsSignIn) {
  HistoryRig r;
  r.send(connect_bar_msg(f::connect_bar::ConnectAddressChanged{"rtsp://10.0.0.5/live"}));
  // Only the sign-in changes: nothing to undo.
  r.send(connect_bar_msg(f::connect_bar::ConnectAddressChanged{"rtsp://admin:hunter2@10.0.0.5/live"}));
  ASSERT_EQ(r.history().undo.size(), 1u);
  r.send(connect_bar_msg(f::connect_bar::ConnectAddressChanged{"rtsp://admin:hunter2@10.0.0.6/live"}));
  ASSERT_EQ(r.history().undo.size(), 2u);
  for (const auto& e : r.history().undo) {
    const auto& edit = std::get<local_history::Local>(e.edit);
    for (const auto* s : {edit.before.get(), edit.after.get()}) {
      EXPECT_EQ(s->connect_address.find("hunter2"), std::string::npos) << s->connect_address;
      EXPECT_EQ(s->connect_address.find("admin"), std::string::npos) << s->connect_address;
    }
  }
  EXPECT_TRUE(focuses(r.undo(), "connect-address"));
  EXPECT_EQ(r.w.connect_bar->address, "rtsp://10.0.0.5/live");
  r.redo();
  EXPECT_EQ(r.w.connect_bar->address, "rtsp://10.0.0.6/live") << "the password never comes back from the history";
}

// What a window-mode task publishes when run on the fake shell.
msg::WindowModeChanged mode_answer(const Task& t) {
  const auto got = yielded<msg::WindowModeChanged>(t);
  EXPECT_TRUE(got);
  return got.value_or(msg::WindowModeChanged{});
}

std::string full_screen_item(const Workbench& w) {
  std::vector<menus::Pending> awaited;
  for (const auto& menu : menus::desktop_items(Inside::menus_window(w, awaited)))
    for (const auto& item : menu.items)
      if (item && item->command == menus::Command{menus::Command::Action, static_cast<std::uint8_t>(keys::Action::full_screen)})
        return item->title;
  return "";
}

TEST(ViewHistory, FullScreenIsAnEditAndItsUndoWaitsForTheWindow) {
  HistoryRig r;
  constexpr std::uint8_t windowed = 0, full = 1;
  EXPECT_EQ(full_screen_item(r.w), "Enter Full Screen");
  // The person's F11: recorded, and the menu follows the real mode.
  r.send(msg::WindowModeChanged{windowed, full, full, 0});
  ASSERT_EQ(r.history().undo.size(), 1u);
  EXPECT_EQ(r.history().undo.back().label, "Change full screen");
  EXPECT_EQ(full_screen_item(r.w), "Exit Full Screen");

  // Undo asks the window; a zoom meanwhile is applied at once and held.
  const Task t = r.undo();
  EXPECT_FALSE(r.history().idle());
  const float zoom = r.w.stage->zoom.scale;
  r.send(stage_msg(f::stage::ZoomBy{2.0f}), 100ms);
  EXPECT_EQ(r.history().newer.size(), 1u) << "a newer edit";
  const auto answer = mode_answer(t);
  EXPECT_EQ(answer.requested, windowed);
  r.send(answer, 10ms);
  EXPECT_TRUE(r.history().idle());
  EXPECT_EQ(r.notice(), "Undid Change full screen");
  EXPECT_EQ(full_screen_item(r.w), "Enter Full Screen");
  ASSERT_EQ(r.history().undo.size(), 1u);
  EXPECT_EQ(r.history().undo.back().label, "Zoom preview") << "the newer edit recorded after the undo";
  EXPECT_TRUE(r.history().redo.empty()) << "and, being newer, it drops the redo side";
  EXPECT_NE(r.w.stage->zoom.scale, zoom);

  // A window that does not take the mode: the entry stays where it was.
  r.send(msg::WindowModeChanged{windowed, full, full, 0});
  r.undo();
  ASSERT_FALSE(r.history().idle());
  r.send(msg::WindowModeChanged{full, full, windowed, 1});
  EXPECT_TRUE(r.history().idle());
  EXPECT_EQ(r.notice(), "Could not restore window mode");
  EXPECT_EQ(r.history().undo.back().label, "Change full screen");
  EXPECT_TRUE(r.history().redo.empty());
}

}  // namespace
}  // namespace rudivedava::gui
