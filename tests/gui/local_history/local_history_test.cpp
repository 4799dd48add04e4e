// The undo history: what counts as a change, merging within 0.8 s, the
// bound of 200, focus targets and merge keys, undo and redo with edits made
// meanwhile, camera changes of bulk operations and the batch replay with
// its rollback.
#include "gui/local_history/local_history.hpp"
#include "gui/local_history/labels.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace rudivedava::gui::local_history {
namespace {

using namespace std::chrono_literals;
using camera_history::Change;

const Instant t0{};

std::shared_ptr<Snapshot> snap(std::string search, double fps = 0) {
  auto s = std::make_shared<Snapshot>();
  s->feature_search = std::move(search);
  s->forward_fps = fps;
  return s;
}

Entry typed(const std::string& from, const std::string& to, Instant at, std::optional<std::string> key = "search") {
  return *local_edit("Search", key, snap(from), snap(to), false, false, at);
}

const Snapshot& after(const Entry& e) { return *std::get<Local>(e.edit).after; }
const Snapshot& before(const Entry& e) { return *std::get<Local>(e.edit).before; }

TEST(LocalEdits, OnlyRealChangesAreRecorded) {
  EXPECT_FALSE(local_edit("Search", "search", snap("a"), snap("a"), false, false, t0));
  // A value that was NaN before and after did not change.
  EXPECT_FALSE(local_edit("Rate", std::nullopt, snap("", NAN), snap("", NAN), false, false, t0));
  EXPECT_TRUE(local_edit("Rate", std::nullopt, snap("", NAN), snap("", 30), false, false, t0));
  // The camera alone is never compared.
  auto a = snap("x"), b = snap("x");
  b->active_camera = "cam";
  EXPECT_FALSE(local_edit("Search", "search", a, b, false, false, t0));
  // Resetting the focus peak counts when only the peak changed; frames alone do not.
  auto p = snap("x");
  p->focus_peak.peak = 3;
  EXPECT_FALSE(local_edit("Reset focus peak", "focus-region", a, p, false, false, t0));
  EXPECT_TRUE(local_edit("Reset focus peak", "focus-region", a, p, true, false, t0));
}

TEST(LocalEdits, FocusTargetsAndMergeKeys) {
  struct Case {
    std::optional<std::string> key, focus;
  } cases[] = {{"search", "feature-search"}, {"address", "connect-address"},   {"bitrate", "forward-bitrate"},
               {"number:Count", "number:Count"}, {"feature:Gain", "feature:Gain"}, {"zoom", std::nullopt},
               {std::nullopt, std::nullopt},    {"Search", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(focus_target(c.key), c.focus) << c.key.value_or("none");
  EXPECT_NE(coalescing_key("feature:Gain", "a", false), coalescing_key("feature:Gain", "b", false));
  EXPECT_NE(coalescing_key("feature:Gain", std::nullopt, false), coalescing_key("feature:Gain", "-", false));
  EXPECT_NE(coalescing_key("number:Timeout", "scanner", true), coalescing_key("number:Timeout", "scanner", false));
  EXPECT_EQ(coalescing_key("zoom", "a", true), "zoom");
}

TEST(History, TypingMergesWithinEightHundredMilliseconds) {
  History h;
  h.record(typed("", "1", t0));
  h.record(typed("1", "12", t0 + 800ms));
  h.record(typed("12", "123", t0 + 1600ms));
  ASSERT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(before(h.undo[0]).feature_search, "");
  EXPECT_EQ(after(h.undo[0]).feature_search, "123");
  h.record(typed("123", "1234", t0 + 2401ms));  // a longer pause: a new entry
  EXPECT_EQ(h.undo.size(), 2u);
  // The same field of two cameras never merges; keyless edits never merge.
  History cams;
  auto on = [](const char* cam, const char* to, Instant at) {
    auto b = snap(""), a = snap(to);
    b->active_camera = cam;
    return *local_edit("Gain", "feature:Gain", b, a, false, false, at);
  };
  cams.record(on("a", "1", t0));
  cams.record(on("b", "2", t0 + 100ms));
  EXPECT_EQ(cams.undo.size(), 2u);
  History bare;
  bare.record(typed("", "1", t0, std::nullopt));
  bare.record(typed("1", "2", t0 + 100ms, std::nullopt));
  EXPECT_EQ(bare.undo.size(), 2u);
  // Merged back to where it started: nothing left to undo.
  History back;
  back.record(typed("a", "b", t0));
  back.record(typed("b", "a", t0 + 100ms));
  EXPECT_TRUE(back.undo.empty());
}

TEST(History, MergingEndsWithPruningAnActionOrAnUndo) {
  const auto region = [](const char* from, const char* to, Instant at) {
    return *local_edit("Move focus region", "focus-region", snap(from), snap(to), false, false, at);
  };
  // The focus region merges however slow the drag, until something ends it.
  History h;
  h.record(region("", "r1", t0));
  h.record(region("r1", "r2", t0 + 10s));
  ASSERT_EQ(h.undo.size(), 1u);
  // An edit typed and taken back is pruned; the drag after it starts anew.
  h.record(typed("r2", "x", t0 + 11s));
  h.record(typed("x", "r2", t0 + 11200ms));
  ASSERT_EQ(h.undo.size(), 1u);
  h.record(region("r2", "r3", t0 + 12s));
  EXPECT_EQ(h.undo.size(), 2u);
  h.end_merging();
  h.record(region("r3", "r4", t0 + 13s));
  EXPECT_EQ(h.undo.size(), 3u);
  // Nor does an edit merge across an undo.
  h.begin(true);
  h.finish(true);
  h.record(region("r3", "r5", t0 + 14s));
  EXPECT_EQ(h.undo.size(), 3u);
  EXPECT_TRUE(h.redo.empty());

  // While an undo runs, 250 newer edits that do not merge keep the last 200.
  History busy;
  busy.record(typed("", "a", t0));
  busy.begin(true);
  for (int i = 0; i < 250; ++i) busy.record(typed(std::to_string(i), std::to_string(i + 1), t0 + (i + 1) * 1s));
  ASSERT_EQ(busy.newer.size(), 200u);
  EXPECT_EQ(before(busy.newer.front()).feature_search, "50");
  ASSERT_TRUE(busy.pending_view);
  EXPECT_EQ(busy.pending_view->after->feature_search, "250") << "the newest state produced meanwhile";
}

TEST(History, BoundedToTwoHundredOldestFirst) {
  History h;
  for (int i = 0; i < 205; ++i) h.record(typed(std::to_string(i), std::to_string(i + 1), t0 + i * 1s));
  EXPECT_EQ(h.undo.size(), 200u);
  EXPECT_EQ(before(h.undo.front()).feature_search, "5");
}

TEST(History, UndoRedoAndEditsMadeMeanwhile) {
  History h;
  h.record(typed("", "a", t0));
  h.record(typed("a", "ab", t0 + 2s));
  auto e = h.begin(true);
  ASSERT_TRUE(e);
  EXPECT_EQ(after(*e).feature_search, "ab");
  EXPECT_FALSE(h.begin(true));  // one at a time
  h.record(typed("x", "y", t0 + 3s));  // an edit while the undo is applied
  EXPECT_EQ(h.finish(true), "Undid Search");
  ASSERT_EQ(h.undo.size(), 2u);  // the newer edit was recorded again, which clears redo
  EXPECT_EQ(after(h.undo.back()).feature_search, "y");
  EXPECT_TRUE(h.redo.empty());

  History f;
  f.record(typed("", "a", t0));
  f.begin(true);
  EXPECT_EQ(f.finish(false), std::nullopt);  // failed: stays where it was
  EXPECT_EQ(f.undo.size(), 1u);
  f.begin(true);
  f.finish(true);
  ASSERT_TRUE(f.begin(false));
  EXPECT_EQ(f.finish(true), "Redid Search");
  EXPECT_EQ(f.undo.size(), 1u);
}

TEST(History, MenuRowsNameTheEntryTheyWouldTakeBack) {
  History h;
  EXPECT_EQ(menu_label(h, true), "Undo");
  EXPECT_EQ(menu_label(h, false), "Redo");
  h.record(*local_edit("Edit ExposureTime", "feature:ExposureTime", snap(""), snap("5"), false, false, t0));
  EXPECT_EQ(menu_label(h, true), "Undo Edit ExposureTime");
  ASSERT_TRUE(h.begin(true));
  EXPECT_EQ(menu_label(h, true), "Undo");  // under way
  EXPECT_EQ(menu_label(h, false), "Redo");
  h.finish(true);
  EXPECT_EQ(menu_label(h, true), "Undo");
  EXPECT_EQ(menu_label(h, false), "Redo Edit ExposureTime");
}

TEST(CameraChanges, FromRepliesAndBulkOperations) {
  EXPECT_EQ(change_of_reply(replies::ChangeSummary{"c1", "Gain 3 → 6", 4, "t1"}, "set:Gain"),
            (Change{"c1", "t1", "Gain 3 → 6", "set:Gain", 4}));

  // A bulk "auto" on three cameras, two report a change: one entry when the last completes.
  BulkChanges bulk;
  auto change = [](std::string cam) { return Change{cam, "t-" + cam, "Auto exposure on", "auto", 5}; };
  EXPECT_FALSE(bulk.completed("auto", t0, change("a"), true));
  EXPECT_FALSE(bulk.completed("auto", t0 + 1s, change("x"), true));  // another bulk operation, kept apart
  EXPECT_FALSE(bulk.completed("auto", t0, std::nullopt, true));
  const auto batch = bulk.completed("auto", t0, change("c"), false);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->label, "Auto exposure on on 2 cameras");
  EXPECT_EQ(std::get<CameraBatch>(batch->edit).changes.size(), 2u);
  EXPECT_EQ(batch->at, t0);
  const auto single = bulk.completed("auto", t0 + 1s, std::nullopt, false);
  ASSERT_TRUE(single);
  EXPECT_EQ(std::get<CameraChange>(single->edit).change.camera, "x");
  EXPECT_EQ(bulk.open(), 0u);

  History h;
  h.record(*change_entry(h, change("a"), t0));
  EXPECT_FALSE(change_entry(h, change("a"), t0 + 1s));  // the token is in the history already

  replies::CameraHistoryStatus replayed;
  replayed.entries = {{.token = "t2", .applied = true, .last_changed_at_us = 9},
                      {.token = "t1", .applied = false, .last_changed_at_us = 12}};
  EXPECT_EQ(replay_state(replayed, "t1"), (ChangeState{false, 12}));
  EXPECT_EQ(replay_state(replayed, "t3"), std::nullopt);
}

TEST(CameraBatches, ReplayOneByOneAndRollBackOnFailure) {
  const std::vector<Change> three{{"a", "ta", "x", "auto", 0}, {"b", "tb", "x", "auto", 0}, {"c", "tc", "x", "auto", 0}};
  std::vector<std::pair<std::string, bool>> submitted;
  std::set<std::string> refuse_submit;
  SubmitReplay submit = [&](const Change& c, bool undo) -> std::optional<Error> {
    if (refuse_submit.contains(c.camera)) return Error("the session worker disconnected");
    submitted.emplace_back(c.camera, undo);
    return std::nullopt;
  };
  using Pair = std::vector<std::pair<std::string, bool>>;

  // An undo puts the last change back first. The second replay fails: the
  // first is replayed back, the third never.
  auto state = start_batch(three, true, submit);
  state = continue_batch(std::get<BatchRestore>(state), std::nullopt, submit);
  state = continue_batch(std::get<BatchRestore>(state), Error("camera b refused"), submit);
  state = continue_batch(std::get<BatchRestore>(state), std::nullopt, submit);
  ASSERT_TRUE(std::holds_alternative<BatchOutcome>(state));
  EXPECT_EQ(submitted, (Pair{{"c", true}, {"b", true}, {"c", false}}));
  EXPECT_FALSE(std::get<BatchOutcome>(state).success);
  EXPECT_EQ(std::get<BatchOutcome>(state).message, "camera b refused");

  // The rollback fails as well.
  submitted.clear();
  state = start_batch(three, true, submit);
  state = continue_batch(std::get<BatchRestore>(state), std::nullopt, submit);
  state = continue_batch(std::get<BatchRestore>(state), Error("camera b refused"), submit);
  state = continue_batch(std::get<BatchRestore>(state), Error("camera c refused"), submit);
  EXPECT_EQ(std::get<BatchOutcome>(state).message, "camera b refused; rollback failed: camera c refused");

  // A replay that cannot even start turns into the rollback as well.
  submitted.clear();
  refuse_submit = {"b"};
  state = start_batch(three, false, submit);
  state = continue_batch(std::get<BatchRestore>(state), std::nullopt, submit);
  state = continue_batch(std::get<BatchRestore>(state), std::nullopt, submit);
  EXPECT_EQ(submitted, (Pair{{"a", false}, {"a", true}}));
  EXPECT_EQ(std::get<BatchOutcome>(state).message, "the session worker disconnected");

  // All three succeed.
  submitted.clear();
  refuse_submit.clear();
  state = start_batch(three, true, submit);
  for (int i = 0; i < 3; ++i) state = continue_batch(std::get<BatchRestore>(state), std::nullopt, submit);
  EXPECT_TRUE(std::get<BatchOutcome>(state).success);
  EXPECT_FALSE(std::get<BatchOutcome>(state).message);
  EXPECT_EQ(submitted, (Pair{{"c", true}, {"b", true}, {"a", true}}));

  // A batch without changes restores nothing, and says so.
  submitted.clear();
  state = start_batch({}, true, submit);
  EXPECT_FALSE(std::get<BatchOutcome>(state).success);
  EXPECT_EQ(std::get<BatchOutcome>(state).message, "camera batch is empty");
  EXPECT_TRUE(submitted.empty());
}

}  // namespace
}  // namespace rudivedava::gui::local_history
