// The Features column's typed texts, writes and commands, stream starts and
// stops, switches of every camera, and the undo history they feed, on the
// column's own state and messages: what each sends and says, and how the
// answers handed in end what was under way.
#include <gtest/gtest.h>

#include <functional>

#include "camera/failures.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/features/features_column/told.hpp"
#include "gui/features/keeping_session.hpp"
#include "gui/features/published.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::features_column {
namespace {

using namespace std::chrono_literals;
using Stub = fixtures::KeepingSession;
using replies::ChangeSummary;

// The kind is free text and the value is JSON, so one builder makes Float, Integer and Command
// features alike. Limits stay at their defaults; a caller that needs a range sets it on the
// result, as camera() does for Gain.
genicam::FeatureInfo feature(std::string name, std::string kind, json::Value value) {
  genicam::FeatureInfo f;
  f.name = f.display_name = std::move(name);
  f.kind = std::move(kind);
  f.value = std::move(value);
  f.writable = true;
  return f;
}

// A camera with one feature of each sort the tests need: Gain at 10 within 0 to 48, Width at 640
// without limits set here, and a command, which has no value and so carries null.
session::CameraSnapshot camera(std::string id) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  auto gain = feature("Gain", "Float", 10.0);
  gain.min = 0;
  gain.max = 48;
  // The list is shared and const, so a changed value means a whole new list. The column tells a
  // fresh report from a known one by that, which camera_value relies on.
  c.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(
      std::vector{gain, feature("Width", "Integer", 640), feature("TriggerSoftware", "Command", nullptr)});
  return c;
}

// A replay's result whose journal holds just the one change. The time 7 is what the tests look for
// afterwards in camera_change_states; features stay empty, so a test that wants a value put back
// adds it.
ReplayedState replayed_state(const std::string& token, bool applied) {
  ReplayedState s;
  s.history.entries = {{.token = token, .applied = applied, .last_changed_at_us = 7}};
  return s;
}

// Drives the column without a window: a message goes through update against this state, what it
// sends lands in the stub, and the test hands the answer back as another message. Nothing is
// answered by itself, so an operation stays under way until the test ends it.
struct Rig {
  // Declared before the sender, which is built from it; members are initialised in this order.
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop),
                            std::make_shared<runtime::Threads>(std::chrono::seconds(2))};
  std::vector<session::CameraSnapshot> cameras{camera("sim:0")};
  State state;
  // Not the zero instant, so a time the column records can be told from a default one. Time stands
  // still unless a test moves it.
  Instant now = Instant{} + 5s;
  bool scanning = false;
  // Loads the first camera's texts before any message, so feature_base already reads "10" for Gain
  // and "640" for Width when a test starts.
  Rig() { follow_texts(state, &cameras[0]); }
  // Built anew for each message because it points at the first camera: adding a camera may move
  // the vector's elements, and a context kept from before would then dangle. The first camera is
  // the selected one throughout.
  Context context() const {
    Context c{.selected = &cameras[0], .selection = cameras[0].info.id, .cameras = cameras};
    c.scanning = scanning;
    c.now = now;
    return c;
  }
  Update operator()(Msg m) { return update(state, m, context(), sender); }
  // With false this is a redo.
  Update undo(bool back = true) { return back ? (*this)(Undo{}) : (*this)(Redo{}); }
  // The camera reports a value of its own.
  void camera_value(const std::string& name, json::Value v) {
    // Edits a copy and publishes it as a new list, then lets the texts follow, as a real report
    // would. Even an unchanged value makes a new list, so reporting Width as 640 again is enough
    // to have the texts read afresh.
    auto list = *cameras[0].features;
    for (auto& f : list)
      if (f.name == name) f.value = v;
    cameras[0].features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
    follow_texts(state, &cameras[0]);
  }
  // One "operation camera" text for each request, oldest first, with "-" where a request names no
  // camera. Comparing the whole list also proves that nothing else was sent.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& s : stub->sent) out.push_back(s.op + " " + s.camera.value_or("-"));
    return out;
  }
  // Needs at least one request sent before, since back() of an empty list is undefined.
  const session::Fields& last() { return stub->sent.back().fields; }
  // The answer to the write under way of the feature.
  FeatureAnswered written(const std::string& feature, Result<std::optional<ChangeSummary>> change) {
    // Camera, value and start time are copied from the pending write, so the answer matches it.
    // The first write of that name is taken; with two of one feature under way, a test builds its
    // answers by position instead.
    for (const auto& w : state.writes)
      if (w.change.feature == feature)
        return {*w.change.camera, feature, w.change.value, w.change.started, std::move(change)};
    // Marks the test failed but lets it run on, so an empty answer is still returned to the
    // caller.
    ADD_FAILURE() << "no write of " << feature;
    return {};
  }
  // Like written(), but for a camera's stream operation. The bulk mark is copied too, so an answer
  // to one member of a switch of every camera is counted towards its batch.
  StreamAnswered streamed(const std::string& camera, Result<std::optional<ChangeSummary>> change) {
    for (const auto& s : state.streams)
      if (s.camera == camera) return {camera, s.start, s.started, s.bulk, std::move(change)};
    ADD_FAILURE() << "no stream operation of " << camera;
    return {};
  }
};

// Joins each notice and its detail as "text / detail", so one comparison covers both and the
// number of notices as well.
std::vector<std::string> texts(const Update& u) {
  std::vector<std::string> out;
  for (const auto& t : told(u)) out.push_back(t.text + (t.detail ? " / " + *t.detail : ""));
  return out;
}

TEST(FeatureWrites, AChangeTheSessionCannotUndoIsSaidAndNothingIsRecorded) {
  Rig r;
  r(FeatureDraft{"Gain", "12"});
  r(CommitFeature{"Gain"});
  r.camera_value("Gain", 12.0);
  // The write itself succeeded: the result holds no error, only no change to record. The reason
  // travels beside it in history_unavailable.
  FeatureAnswered answer = r.written("Gain", std::optional<ChangeSummary>{});
  answer.history_unavailable = "the camera's journal is full";
  const Update u = r(answer);
  ASSERT_EQ(told(u).size(), 1u);
  EXPECT_EQ(told(u).back().text, "Change completed · undo unavailable");
  EXPECT_EQ(told(u).back().detail, "the camera's journal is full");
  // A warning and not an error, because the camera did take the value.
  EXPECT_EQ(told(u).back().level, notice::Level::warning);
  EXPECT_TRUE(r.state.history.undo.empty());
}

// What the session answered is what the notice says; a command that
// starts or stops the stream leaves it to the stream's own display.
TEST(FeatureWrites, AWriteOrCommandThatWorkedSaysWhatTheSessionAnswered) {
  struct Case {
    const char* what;
    Msg send;
    const char* feature;
    json::Value reply;
    std::vector<std::string> told;
  };
  // The replies differ from what was typed on purpose. The first names ExposureTime at 1500 while
  // Gain was written as 12, so the notice "Exposure Time set to 1500" can only come from the
  // reply.
  const std::vector<Case> cases{
      {"a value read back",
       CommitFeature{"Gain"},
       "Gain",
       json::Value{{"name", "ExposureTime"}, {"value", 1500}},
       {"Exposure Time set to 1500"}},
      {"a write that left automatic control",
       CommitFeature{"Gain"},
       "Gain",
       json::Value{{"name", "Gain"}, {"value", 12.5}, {"auto", nullptr}},
       {"Gain set to 12.5 · auto mode off"}},
      {"an answer without the value",
       CommitFeature{"Gain"},
       "Gain",
       json::Value{{"name", "Gain"}, {"value", nullptr}},
       {"Gain set"}},
      {"a command",
       ExecuteFeature{"TriggerSoftware"},
       "TriggerSoftware",
       json::Value{{"executed", "TriggerSoftware"}},
       {"Trigger Software executed"}},
      {"a command that started the stream",
       ExecuteFeature{"TriggerSoftware"},
       "TriggerSoftware",
       json::Value{{"executed", "TriggerSoftware"}, {"streaming", true}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r(FeatureDraft{"Gain", "12"});
    const Update sent = r(c.send);
    // The raw JSON is answered here, and the message is then taken from the update's own task.
    // This covers the step from reply to FeatureAnswered, which answers built by written() skip.
    r.stub->replies.back().set_value(c.reply);
    const auto answer = fixtures::published(sent.task);
    ASSERT_TRUE(answer);
    // The variant is checked before the message is fed back, so a wrong kind of answer fails here
    // and not as a puzzling notice.
    ASSERT_TRUE(std::holds_alternative<FeatureAnswered>(*answer));
    EXPECT_EQ(texts(r(*answer)), c.told);
  }
}

TEST(FeatureWrites, ATypedValueReachesTheCameraAndUndoReplaysItsChange) {
  Rig r;
  r(FeatureDraft{"Gain", "12"});
  const Update sent = r(CommitFeature{"Gain"});
  EXPECT_TRUE(events::raised<events::Withdraw>(sent.events));
  ASSERT_EQ(r.sent(), std::vector<std::string>{"set sim:0"});
  // The value goes out as the typed text "12", not as a number.
  EXPECT_EQ(std::get<session::Set>(r.last()), (session::Set{"Gain", "12"}));
  PanelModel m;
  panel(r.state, r.context(), m);
  ASSERT_EQ(m.pending.size(), 1u) << "the editor shows the write in flight";
  EXPECT_EQ(m.drafts.at("Gain"), "12");
  EXPECT_TRUE(settings_busy(r.state));
  EXPECT_TRUE(in_flight(r.state, std::string("sim:0")));

  // The camera reports the new value before the write is answered, so the base text already reads
  // "12" when the answer arrives.
  r.camera_value("Gain", 12.0);
  // The token "t1" ties everything together: the history entry keeps it, undo and redo send it,
  // and the replay's answer must carry it.
  r(r.written("Gain", std::optional(ChangeSummary{"sim:0", "Set Gain = 12", 3, "t1"})));
  EXPECT_TRUE(r.state.writes.empty());
  EXPECT_FALSE(r.state.feature_drafts.contains("Gain")) << "the written text is the camera's value now";
  EXPECT_EQ(r.state.feature_base.at("Gain"), "12");
  EXPECT_EQ(r.state.feature_fades.marks.at("Gain"), r.now) << "the accepted write is marked";
  ASSERT_EQ(r.state.history.undo.size(), 1u) << "the camera change (the typing is the window's to record)";
  EXPECT_EQ(r.state.history.undo.back().label, "Set Gain = 12");

  // Undo replays the camera change; nothing else waits meanwhile.
  r.undo();
  ASSERT_EQ(r.sent().back(), "replay_camera_change sim:0");
  // The flag is the direction: true takes the change back, false applies it again.
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.last()), (session::ReplayCameraChange{"t1", true}));
  const auto count = r.stub->sent.size();
  r.undo();
  EXPECT_EQ(r.stub->sent.size(), count) << "a second undo waits for the first";
  // The journal now says the change is not applied, and the feature list carries the old value. No
  // camera report follows, so the base text "10" checked below comes from this answer alone.
  ReplayedState back = replayed_state("t1", false);
  back.features = {feature("Gain", "Float", 10.0)};
  const Update undone = r(Replayed{"sim:0", "t1", back});
  EXPECT_EQ(texts(undone), std::vector<std::string>{"Undid Set Gain = 12"});
  EXPECT_NE(told(undone).front().level, notice::Level::error);
  EXPECT_EQ(r.state.camera_change_states.at("t1"), (local_history::ChangeState{false, 7}));
  EXPECT_EQ(r.state.feature_base.at("Gain"), "10") << "the value put back shows at once";
  ASSERT_EQ(r.state.history.redo.size(), 1u);

  r.undo(false);
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.last()), (session::ReplayCameraChange{"t1", false}));
  // The entry was moved to redo by the undo before, and a failure must leave it there. The history
  // must also be idle again, or the next redo in this test would not be sent.
  const Update failed = r(Replayed{"sim:0", "t1", unexpected(Error("camera sim:0 is busy"))});
  EXPECT_EQ(texts(failed), std::vector<std::string>{"Could not redo Set Gain = 12 / camera sim:0 is busy"});
  EXPECT_EQ(r.state.history.redo.size(), 1u) << "a failed redo stays redoable";
  EXPECT_TRUE(r.state.history.idle());
  EXPECT_FALSE(settings_busy(r.state));

  // Redone; then the camera's worker ends while the undo replays: the
  // cause is said and the entry stays undoable.
  r.undo(false);
  // Applied again, so the entry is back on the undo side, where the next undo finds it.
  r(Replayed{"sim:0", "t1", replayed_state("t1", true)});
  ASSERT_EQ(r.state.history.undo.back().label, "Set Gain = 12");
  r.undo();
  const Update killed =
      r(Replayed{"sim:0", "t1", unexpected(Error("the camera worker of sim:0 ended: killed by signal 9"))});
  EXPECT_EQ(texts(killed), std::vector<std::string>{
                               "Could not undo Set Gain = 12 / the camera worker of sim:0 ended: killed by signal 9"});
  EXPECT_EQ(told(killed).front().level, notice::Level::error);
  EXPECT_EQ(r.state.history.undo.back().label, "Set Gain = 12");
  EXPECT_TRUE(r.state.history.idle());
}

TEST(FeatureWrites, ARefusedValueKeepsTheDraftAndSaysWhy) {
  // Two ways to fail share these checks: with an answer, the write goes out and the camera refuses
  // it; without one, the value or the submission is turned down before anything is sent.
  struct Case {
    const char* name;
    const char* typed;
    std::optional<std::string> refuse;  // the session refuses the submission
    std::optional<Error> answer;        // the write's failure; none: nothing is sent
    // Only looked for within the stored error, so "Gain" in the not-a-number case asks no more
    // than that the feature is named.
    const char* error;
  };
  const std::vector<Case> cases = {
      {"above the maximum", "60", std::nullopt, std::nullopt, "Gain violates Max=48"},
      {"not a number", "loud", std::nullopt, std::nullopt, "Gain"},
      {"refused by the camera", "20", std::nullopt, Error("the camera refused Gain: out of range"),
       "the camera refused Gain: out of range"},
      {"a camera to open again", "20", std::nullopt, Error(camera::reopen_code, "open the camera again"),
       "open the camera again"},
      {"submission refused", "20", "the camera queue is full", std::nullopt, "the camera queue is full"},
      // Said in the window's words, as another client's failure is.
      {"a command-line hint", "20", std::nullopt,
       Error("Gain: the camera did not answer; run `rudivedava network-scan` to check the link (--timeout-ms 5000)"),
       "Gain: the camera did not answer; use Scan network to check the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    // Set before the commit, which is when the stub would refuse. Empty in the other cases, so
    // their writes are accepted or stopped by the column's own check, as 60 is against the maximum
    // of 48.
    r.stub->refuse = c.refuse;
    r(FeatureDraft{"Gain", c.typed});
    Update u = r(CommitFeature{"Gain"});
    if (c.answer) {
      ASSERT_EQ(r.stub->sent.size(), 1u);
      // The answer can only be built while the write is pending, so the count of sent requests is
      // asserted first.
      u = r(r.written("Gain", unexpected(*c.answer)));
      // Only the error with the reopen code asks for the camera to be opened again; the same kind
      // of failure without the code must not.
      EXPECT_EQ(events::raised<events::Reopen>(u.events), c.answer->has(camera::reopen_code));
    } else {
      EXPECT_TRUE(r.stub->sent.empty()) << "nothing leaves the window";
    }
    EXPECT_TRUE(r.state.writes.empty());
    EXPECT_EQ(r.state.feature_drafts.at("Gain"), c.typed);
    ASSERT_TRUE(r.state.feature_errors.contains("Gain"));
    EXPECT_NE(r.state.feature_errors.at("Gain").find(c.error), std::string::npos) << r.state.feature_errors.at("Gain");
    // Holds in each case, but matters for the command-line hint, whose option has no meaning in
    // the window.
    EXPECT_EQ(r.state.feature_errors.at("Gain").find("--timeout-ms"), std::string::npos);
    EXPECT_FALSE(r.state.feature_fades.marks.contains("Gain"));
    ASSERT_EQ(told(u).size(), 1u);
    EXPECT_EQ(told(u).front().level, notice::Level::error);
    EXPECT_TRUE(r.state.history.undo.empty()) << "a refused write changes nothing";
    // Typing again clears the error.
    r(FeatureDraft{"Gain", "5"});
    EXPECT_FALSE(r.state.feature_errors.contains("Gain"));
  }
}

// Two writes of one feature on their way: the answer to the first has no
// word on the feature's error or its "changed" mark, which the newer one
// settles.
TEST(FeatureWrites, OnlyTheNewestWriteOfAFeatureSettlesItsErrorAndMark) {
  Rig r;
  r(SetFeature{"Gain", "20"});
  // Gives the second write a start time of its own. Both have the same camera and feature, so the
  // time helps to tell which of them is the newer one.
  r.now += 10ms;
  r(SetFeature{"Gain", "30"});
  ASSERT_EQ(r.state.writes.size(), 2u);
  // Reads the write by position at the moment of the call. An answer removes its write, so index 0
  // is the older write the first time and the newer one the second time.
  const auto answer = [&](std::size_t i, Result<std::optional<ChangeSummary>> change) {
    const auto& w = r.state.writes.at(i).change;
    return FeatureAnswered{*w.camera, w.feature, w.value, w.started, std::move(change)};
  };
  r(answer(0, unexpected(Error("the camera refused Gain: out of range"))));
  EXPECT_FALSE(r.state.feature_errors.contains("Gain")) << "the older write's failure waits for the newer one";
  r(answer(0, std::optional<ChangeSummary>{}));
  EXPECT_TRUE(r.state.writes.empty());
  EXPECT_FALSE(r.state.feature_errors.contains("Gain"));
  EXPECT_TRUE(r.state.feature_fades.marks.contains("Gain")) << "the newest write took";

  // The other way round: the older one took, the newer one is refused.
  Rig s;
  s(SetFeature{"Gain", "20"});
  s.now += 10ms;
  s(SetFeature{"Gain", "30"});
  // Copied, not referenced, because the answer below takes the write out of the list.
  const auto first = s.state.writes.at(0).change;
  s(FeatureAnswered{*first.camera, first.feature, first.value, first.started, std::optional<ChangeSummary>{}});
  EXPECT_FALSE(s.state.feature_fades.marks.contains("Gain")) << "no mark while the newer write is on its way";
  // The older write is gone, so the first place now holds the newer one.
  const auto second = s.state.writes.at(0).change;
  s(FeatureAnswered{*second.camera, second.feature, second.value, second.started,
                    unexpected(Error("the camera refused Gain: out of range"))});
  ASSERT_TRUE(s.state.feature_errors.contains("Gain"));
}

TEST(FeatureWrites, TypedTextsArePutBackWhereTheSnapshotsDisagree) {
  Rig r;
  const auto view = [&] {
    // Takes the texts as the window's history would, so two such snapshots stand for the state
    // before and after an edit.
    local_history::Snapshot s;
    texts_view(r.state, s);
    return s;
  };
  const auto start = view();
  r(FeatureDraft{"Gain", "12"});
  r(FeatureSearch{"gain"});
  const auto typed = view();
  EXPECT_EQ(typed.feature_texts.at("Gain"), "12") << "the typed text over the reported one";
  EXPECT_EQ(typed.feature_texts.at("Width"), "640");
  EXPECT_EQ(typed.active_camera, "sim:0");

  // A text typed since into another field survives putting the first back.
  r(FeatureDraft{"Width", "800"});
  // Only fields that differ between the two snapshots are touched. Gain goes from "12" to "10",
  // while Width is "640" in both, so the "800" typed since stays. No camera is returned because
  // the loaded one is the one the edit was made on.
  EXPECT_EQ(put_back_texts(r.state, typed, start), std::nullopt);
  EXPECT_FALSE(r.state.feature_drafts.contains("Gain")) << "back to the camera's value";
  EXPECT_EQ(r.state.feature_drafts.at("Width"), "800");
  put_back_texts(r.state, start, typed);
  EXPECT_EQ(r.state.feature_drafts.at("Gain"), "12");
  EXPECT_TRUE(r.stub->sent.empty()) << "local edits are the window's own";

  // The camera's own change follows an untouched editor, never a typed one.
  r.camera_value("Width", 640);
  // Without its draft the Width editor counts as untouched, so the next report may move its text
  // to "800".
  r.state.feature_drafts.erase("Width");
  r.camera_value("Width", 800);
  EXPECT_EQ(r.state.feature_base.at("Width"), "800");
  // The base follows the camera to "11" under the typed "12", so the editor still knows what the
  // camera holds.
  r.camera_value("Gain", 11.0);
  EXPECT_EQ(r.state.feature_drafts.at("Gain"), "12");
  EXPECT_EQ(r.state.feature_base.at("Gain"), "11");
}

TEST(FeatureWrites, DraftsStayWithTheirCameraAndErrorsDoNot) {
  Rig r;
  r(FeatureDraft{"Gain", "12"});
  r.state.feature_errors["Gain"] = "the camera refused Gain";
  // Loading no camera sets the drafts aside under the camera they belong to, which is how "12" can
  // come back further down.
  EXPECT_TRUE(follow_texts(r.state, nullptr)) << "the camera went";
  EXPECT_TRUE(r.state.feature_drafts.empty());
  auto other = camera("b");
  EXPECT_TRUE(follow_texts(r.state, &other));
  EXPECT_TRUE(r.state.feature_drafts.empty());
  // The other camera starts from its own reported value, not from the "12" typed for the first.
  EXPECT_EQ(r.state.feature_base.at("Gain"), "10");
  EXPECT_TRUE(follow_texts(r.state, &r.cameras[0]));
  EXPECT_EQ(r.state.feature_drafts.at("Gain"), "12");
  EXPECT_TRUE(r.state.feature_errors.empty());
  EXPECT_FALSE(follow_texts(r.state, &r.cameras[0])) << "the same camera again moves nothing";

  // A list the session still shares is not read again; one reported afresh is.
  r.state.feature_base["Gain"] = "set by a reply";
  // The base was overwritten by hand just above. The camera still holds the same list, so the
  // texts are not read again and the overwritten value must survive.
  follow_texts(r.state, &r.cameras[0]);
  EXPECT_EQ(r.state.feature_base.at("Gain"), "set by a reply");
  r.camera_value("Width", 640);
  EXPECT_EQ(r.state.feature_base.at("Gain"), "10");

  // Putting back an edit made on the other camera puts its stored texts
  // back and names it, to be chosen again.
  follow_texts(r.state, &other);
  // Both snapshots are taken on camera b, where Gain goes from "10" to "7". The first camera is
  // then loaded again, so the edit to put back lies in the stored texts.
  local_history::Snapshot before, after;
  texts_view(r.state, before);
  r(FeatureDraft{"Gain", "7"});
  texts_view(r.state, after);
  follow_texts(r.state, &r.cameras[0]);
  EXPECT_EQ(put_back_texts(r.state, after, before), "b");
  EXPECT_EQ(r.state.feature_drafts.at("Gain"), "12") << "this camera's text stays";
  follow_texts(r.state, &other);
  EXPECT_FALSE(r.state.feature_drafts.contains("Gain"));
  // A snapshot without a camera leaves a loaded camera's texts alone.
  before.active_camera = after.active_camera = std::nullopt;
  // With no camera named there is nothing to match the texts against, so the call neither changes
  // them nor asks for another camera.
  EXPECT_EQ(put_back_texts(r.state, after, before), std::nullopt);
}

TEST(FeatureWrites, CommandsAndStreamOperations) {
  Rig r;
  r(ExecuteFeature{"TriggerSoftware"});
  EXPECT_EQ(std::get<session::Execute>(r.last()), (session::Execute{"TriggerSoftware"}));
  PanelModel m;
  panel(r.state, r.context(), m);
  ASSERT_EQ(m.pending.size(), 1u);
  EXPECT_EQ(m.pending[0].kind, PendingChange::Kind::command);
  // Commands wait in the same list as writes, so the same helper builds their answer.
  r(r.written("TriggerSoftware", std::optional<ChangeSummary>{}));
  EXPECT_TRUE(r.state.writes.empty());
  EXPECT_FALSE(r.state.feature_fades.marks.contains("TriggerSoftware")) << "a command marks no value";

  // Starting and stopping acquisition are the session's own stream operations.
  const Update start = r(ExecuteFeature{"AcquisitionStart"});
  EXPECT_TRUE(events::raised<events::Withdraw>(start.events));
  // The feature's name alone picks the path: AcquisitionStart goes out as "start", where
  // TriggerSoftware went out as an execute request.
  EXPECT_EQ(r.sent().back(), "start sim:0");
  EXPECT_TRUE(starting(r.state, std::string("sim:0")));
  r(ExecuteFeature{"AcquisitionStop"});
  r(ToggleStreaming{});
  // The two are the trigger and the start. Neither the stop command nor the toggle got through
  // while the start was unanswered.
  EXPECT_EQ(r.stub->sent.size(), 2u) << "one stream operation at a time";
  const Update done = r(r.streamed("sim:0", std::optional(ChangeSummary{"sim:0", "Start stream", 1, "ts"})));
  EXPECT_TRUE(events::raised<StreamChanged>(done.events));
  EXPECT_FALSE(stream_pending(r.state, std::nullopt));
  ASSERT_EQ(r.state.history.undo.size(), 1u);
  EXPECT_EQ(r.state.history.undo.back().label, "Start stream");

  // The stream's answer does not change the camera's snapshot, so the test sets the flag itself.
  // The toggle reads it to choose between start and stop.
  r.cameras[0].streaming = true;
  r(ToggleStreaming{});
  EXPECT_EQ(r.sent().back(), "stop sim:0");
  EXPECT_TRUE(stopping(r.state, std::string("sim:0")));
  const Update failed = r(r.streamed("sim:0", unexpected(Error("camera sim:0 is gone"))));
  EXPECT_EQ(texts(failed),
            std::vector<std::string>{"Could not stop the stream: camera sim:0 is gone / camera sim:0 is gone"});
  EXPECT_EQ(r.state.history.undo.size(), 1u) << "a failure records no change";

  // A refusal to send is said at once.
  r.stub->refuse = "the camera queue is full";
  EXPECT_EQ(texts(r(ToggleStreaming{})),
            std::vector<std::string>{"Could not stop the stream: the camera queue is full / the camera queue is full"});
  EXPECT_FALSE(stream_pending(r.state, std::nullopt));
}

TEST(FeatureWrites, UndoWaitsForCameraChangesAndTheWindowsScan) {
  Rig r;
  r(FeatureDraft{"Gain", "12"});
  r(CommitFeature{"Gain"});
  r(r.written("Gain", std::optional(ChangeSummary{"sim:0", "Set Gain = 12", 3, "t1"})));
  // Counted after the first write was answered, so any later request shows as a difference.
  const auto sent = r.stub->sent.size();
  r.scanning = true;
  r.undo();
  EXPECT_EQ(r.stub->sent.size(), sent) << "a network scan under way";
  r.scanning = false;
  r(FeatureDraft{"Width", "800"});
  r(CommitFeature{"Width"});
  r.undo();
  // The one extra request is the write of Width. Undoing now would replay the Gain change,
  // although a newer change may still be on its way.
  EXPECT_EQ(r.stub->sent.size(), sent + 1) << "the write's change is not in yet";
  // Answered without a change to record, so the Gain change is still the newest entry and can be
  // replayed.
  r(r.written("Width", std::optional<ChangeSummary>{}));
  EXPECT_TRUE(replays(r.state.history, true));
  r.undo();
  EXPECT_EQ(r.sent().back(), "replay_camera_change sim:0");

  // A view edit on top is the window's to put back, not the column's.
  Rig v;
  // A local edit carries snapshots and no camera change, so there is nothing to send. The column
  // must leave the entry in place and the history idle.
  v.state.history.record(*local_history::local_edit("Search features", "search", std::make_shared<local_history::Snapshot>(),
                                              std::make_shared<local_history::Snapshot>(local_history::Snapshot{
                                                  .feature_search = "gain"}),
                                              false, false, v.now));
  EXPECT_FALSE(replays(v.state.history, true));
  v.undo();
  EXPECT_EQ(v.state.history.undo.size(), 1u);
  EXPECT_TRUE(v.state.history.idle());
}

TEST(FeatureBatches, EveryCameraAnswersAsOneSummary) {
  struct Case {
    const char* what;
    std::function<Update(Rig&)> send;
    std::vector<std::string> sent;
    // The failed camera answers first and the good one last, so the wording proves that the
    // earlier failure was kept until the batch closed.
    std::string notice;  // when sim:0 fails and b succeeds
  };
  const std::vector<Case> cases{
      {"streams start",
       [](Rig& r) { return r(AllStreaming{true}); },
       {"start sim:0", "start b"},
       "Could not start 1 of 2 streams: camera sim:0 is gone / camera sim:0 is gone"},
      {"automatic control goes on",
       [](Rig& r) { return r(AllAuto{true}); },
       {"auto sim:0", "auto b"},
       "Could not turn on auto mode on 1 of 2 cameras: camera sim:0 is gone / camera sim:0 is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.cameras.push_back(camera("b"));
    r.cameras.push_back(camera("scanner"));
    // A document scanner is passed over by both switches: three cameras are listed, two requests
    // go out, and the notices count "1 of 2".
    r.cameras.back().info.profile.kind = camera_profile::CameraKind::document_scanner;
    const Update sent = c.send(r);
    EXPECT_TRUE(told(sent).empty());
    EXPECT_EQ(r.sent(), c.sent);
    const auto failure = Error("camera sim:0 is gone");
    Update first, last;
    // Streams and automatic control have separate answers. Whether any stream operation is pending
    // tells which kind this case sent.
    if (!r.state.streams.empty()) {
      first = r(r.streamed("sim:0", unexpected(failure)));
      last = r(r.streamed("b", std::optional<ChangeSummary>{}));
    } else {
      EXPECT_TRUE(auto_busy(r.state, r.context())) << "the card waits for the switch of every camera";
      EXPECT_TRUE(auto_switching(r.state, r.context()));
      first = r(AutoAnswered{"sim:0", false, unexpected(failure), Bulk::automatic});
      last = r(AutoAnswered{"b", false, session::AutoReply{auto_::AutoStatus{}}, Bulk::automatic});
    }
    EXPECT_TRUE(told(first).empty()) << "a member speaks only as the last answer";
    EXPECT_EQ(texts(last), std::vector<std::string>{c.notice});
    EXPECT_TRUE(r.state.batches.empty());
    EXPECT_FALSE(in_flight(r.state, std::nullopt));
  }

  // Every camera switched: one notice, the last answer's.
  {
    Rig r;
    r.cameras.push_back(camera("b"));
    r(AllAuto{true});
    EXPECT_TRUE(
        told(r(AutoAnswered{"sim:0", false, session::AutoReply{auto_::AutoStatus{}}, Bulk::automatic})).empty());
    EXPECT_EQ(texts(r(AutoAnswered{"b", false, session::AutoReply{auto_::AutoStatus{}}, Bulk::automatic})),
              std::vector<std::string>{"Auto mode on"});
    EXPECT_TRUE(r.state.batches.empty());
  }

  // Refused whole: the summary at once.
  Rig r;
  r.stub->refuse = "the session is shutting down";
  // The one camera is refused at sending, so no answer will ever come to close the batch. The
  // summary has to be in this very update.
  const Update refused = all_streaming(r.state, true, r.context(), r.sender);
  EXPECT_EQ(texts(refused),
            std::vector<std::string>{"Could not start 1 of 1 streams: the session is shutting down / the session is "
                                     "shutting down"});
  EXPECT_TRUE(r.state.batches.empty());
  // Nothing to send to: no batch, no notice.
  EXPECT_TRUE(told(all_streaming(r.state, false, r.context(), r.sender)).empty());
  // No camera is streaming, so a stop has no target. The stub would still refuse, and the silence
  // shows that it was not even asked.
  EXPECT_TRUE(r.state.batches.empty());
}

TEST(FeatureBatches, ABulkChangeIsOneEntryAndAFailedStepRollsBack) {
  Rig r;
  r.cameras.push_back(camera("b"));
  all_streaming(r.state, true, r.context(), r.sender);
  ASSERT_EQ(r.stub->sent.size(), 2u);
  // Each camera gets its own token, so the replays below show which change is being taken back.
  const auto change = [](const char* camera, const char* token) {
    return std::optional(ChangeSummary{camera, "Start stream", 0, token});
  };
  // Answered in the opposite order to the sending. The entry keeps the order of the answers, tb
  // and then ta, which decides the order of the undo.
  r(r.streamed("b", change("b", "tb")));
  EXPECT_TRUE(r.state.history.undo.empty()) << "the batch closes with its last member";
  r(r.streamed("sim:0", change("sim:0", "ta")));
  ASSERT_EQ(r.state.history.undo.size(), 1u);
  EXPECT_EQ(r.state.history.undo.back().label, "Start stream on 2 cameras");
  EXPECT_EQ(r.state.camera_change_states.at("ta"), (local_history::ChangeState{true, 0}));

  // Undo, the last change first: it goes, the other fails, the first is put back.
  r.undo();
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.last()), (session::ReplayCameraChange{"ta", true}));
  EXPECT_TRUE(settings_busy(r.state));
  // One step at a time: the request for tb goes out only after ta is confirmed as undone.
  r(Replayed{"sim:0", "ta", replayed_state("ta", false)});
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.last()), (session::ReplayCameraChange{"tb", true}));
  // Half the batch is now undone. To keep the cameras in step, ta is sent again with false, which
  // puts it back on.
  r(Replayed{"b", "tb", unexpected(Error("camera b stopped answering"))});
  EXPECT_EQ(std::get<session::ReplayCameraChange>(r.last()), (session::ReplayCameraChange{"ta", false}));
  // The rollback succeeded, yet the notice still gives the failure that caused it. The entry stays
  // on the undo side because both changes are applied again.
  const Update end = r(Replayed{"sim:0", "ta", replayed_state("ta", true)});
  EXPECT_EQ(texts(end), std::vector<std::string>{"Could not restore camera batch / camera b stopped answering"});
  EXPECT_FALSE(r.state.batch_restore);
  EXPECT_EQ(r.state.history.undo.size(), 1u) << "the batch stays undoable";
  EXPECT_FALSE(settings_busy(r.state));
}

TEST(FeatureScenes, HeldOperationsShowAsUnderWayAndCountAsHeld) {
  Rig r;
  scene_hold_write(r.state, "sim:0", "ExposureTime", "15000", r.now);
  scene_hold_stream(r.state, "sim:0", true, r.now);
  // Counts the write and the stream start together, while the panel's pending list below shows
  // just the write.
  EXPECT_EQ(under_way(r.state), 2u);
  EXPECT_EQ(held(r.state), 2u);
  EXPECT_TRUE(starting(r.state, std::string("sim:0")));
  PanelModel m;
  panel(r.state, r.context(), m);
  EXPECT_EQ(m.pending.size(), 1u);
  // Puts the refused text and its reason in place without sending, so the panel shows both as it
  // would after a real refusal.
  scene_refused(r.state, "ExposureTime", "5", "5 is below the minimum of 10");
  panel(r.state, r.context(), m);
  EXPECT_EQ(m.errors.at("ExposureTime"), "5 is below the minimum of 10");
  EXPECT_EQ(m.drafts.at("ExposureTime"), "5");
}

TEST(FeatureRestores, TheRestoredValueShowsWithoutTakingWhatWasTypedMeanwhile) {
  // Undoing a written Gain while the person types a new one: the typed
  // text stays, the restored value is the one the field knows.
  Rig r;
  r(FeatureDraft{"Gain", "12"});
  r(CommitFeature{"Gain"});
  r.camera_value("Gain", 12.0);
  r(r.written("Gain", std::optional(ChangeSummary{"sim:0", "Set Gain = 12", 3, "t1"})));
  r.undo();
  // Typed after the undo was sent and before its answer, so the answer finds a draft that it must
  // not overwrite.
  r(FeatureDraft{"Gain", "20"});
  ReplayedState back = replayed_state("t1", false);
  // The answer reports Width as 320 as well, though the change was to Gain. Taking over the whole
  // list would wrongly move the base of Width from "640".
  back.features = {feature("Gain", "Float", 10.0), feature("Width", "Integer", 320)};
  r(Replayed{"sim:0", "t1", back});
  EXPECT_EQ(r.state.feature_drafts.at("Gain"), "20");
  EXPECT_EQ(r.state.feature_base.at("Gain"), "10");
  EXPECT_EQ(r.state.feature_base.at("Width"), "640") << "only the feature the change set";

  // The change of a camera not loaded here: its kept texts take the value.
  r.cameras.push_back(camera("b"));
  // Recorded by hand on top of the history, as if written while camera b was loaded, so the next
  // undo goes to b while sim:0 is still selected.
  r.state.history.record(
      {"Set Gain = 5", std::nullopt, local_history::CameraChange{{"b", "tb", "Set Gain = 5", "set:Gain", 0}}, r.now});
  // Draft and base both read "5", the value the change had set, so nothing newer was typed there
  // and the draft may give way to the restored value. The Gain case above, with "20" typed since,
  // is the contrast.
  r.state.stored_feature_drafts["b"] = {{{"Gain", "5"}}, {{"Gain", "5"}}};
  r.undo();
  ASSERT_EQ(std::get<session::ReplayCameraChange>(r.last()), (session::ReplayCameraChange{"tb", true}));
  ReplayedState b_back = replayed_state("tb", false);
  // The value 3.0 is kept as the text "3", in the same form a reported value takes.
  b_back.features = {feature("Gain", "Float", 3.0)};
  r(Replayed{"b", "tb", b_back});
  const auto& kept = r.state.stored_feature_drafts.at("b");
  EXPECT_FALSE(kept.drafts.contains("Gain")) << "the text it held when sent follows the camera";
  EXPECT_EQ(kept.base.at("Gain"), "3");
  EXPECT_EQ(r.state.feature_base.at("Gain"), "10") << "the loaded camera's texts are its own";
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
