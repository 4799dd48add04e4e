// The Features column's update on its own state: its sections, the
// reading of the camera's features, the index and idle record of the
// camera's list, the exposure mode card's switches and balance changes,
// what each sends and says, how the answers end what was under way, and
// the model the column's view is drawn from.
#include "gui/features/features_column/features_column.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "camera/failures.hpp"
#include "gui/features/features_column/exposure.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/features/features_column/told.hpp"
#include "gui/features/keeping_session.hpp"

namespace rudivedava::gui::features::features_column {
namespace {

using Stub = fixtures::KeepingSession;

// Writable by default, so a test that needs a read-only feature has to say so. The assignment runs
// from the right: the argument is moved into display_name first and then copied into name.
genicam::FeatureInfo feature(std::string name, std::string kind) {
  genicam::FeatureInfo f;
  f.name = f.display_name = std::move(name);
  f.kind = std::move(kind);
  f.writable = true;
  return f;
}

// Every call makes a new shared list, even from equal features, which lets a test hand the column
// a list that is new but says the same. The contents are const, so a changed list has to be built
// afresh.
session::FeatureList list_of(std::vector<genicam::FeatureInfo> features) {
  return std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(features));
}

// The title of the error the update says, if any.
std::optional<std::string> error_said(const Update& u) {
  // Stops at the first error; notices of other levels are passed over.
  for (const auto& t : told(u))
    if (t.level == notice::Level::error) return t.text;
  return std::nullopt;
}

// One camera, one column state and a sender that ends in a stub. Calling the fixture with a
// message runs a single update, and sent() then tells what reached the stub. Answers do not come
// by themselves: a test passes them in as messages of their own.
struct Fixture {
  // Shared with the sender, so a test can set a refusal on it beforehand and read what was sent
  // afterwards. It has to stay above sender, whose initializer uses it.
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop),
                            std::make_shared<runtime::Threads>(std::chrono::seconds(2))};
  session::CameraSnapshot camera;
  State state;
  std::vector<session::CameraSnapshot> cameras;
  Fixture() {
    camera.info.id = "sim:0";
    camera.features =
        list_of({feature("Gain", "Float"), feature("Width", "Integer"), feature("TriggerSoftware", "Command")});
  }
  // Automatic control on at the camera, with its balance.
  void automatic(double balance) {
    // Replaces the whole status, so anything else a test wants in it, such as the managed
    // features, must be set after this call.
    auto_::AutoStatus status;
    status.balance = balance;
    camera.auto_ = status;
  }
  // Built anew for each message, so changes a test makes to the camera count from the next call
  // on. It points at the fixture's camera and must not outlive the fixture.
  Context context() const {
    // The window's balance of 0.4 differs from those the tests give the camera, which shows where
    // a written value came from.
    Context c{.selected = &camera, .selection = camera.info.id, .cameras = cameras, .auto_balance = 0.4};
    // A fixed clock of five seconds keeps the animations and the spinner repeatable.
    c.now = Instant{} + std::chrono::seconds(5);
    return c;
  }
  Update operator()(Msg m) { return update(state, m, context(), sender); }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // An operation sent without a camera shows as "-" in place of the id.
    for (const auto& s : stub->sent) out.push_back(s.op + " " + s.camera.value_or("-"));
    return out;
  }
};

TEST(ColumnUpdate, SectionsOpenCloseAndExpandTogether) {
  Fixture f;
  // The sections come from the index, so it has to be built before there is anything to expand.
  note_feature_list(f.state, f.context());
  ASSERT_FALSE(f.state.index.groups.empty());
  const std::string first(f.state.index.groups.front().first);
  f(ExpandAll{true});
  EXPECT_EQ(f.state.open_categories.size(), f.state.index.groups.size());
  // The section is open and fully listed before it is closed, so both sets have something to lose.
  f(ShowMore{first});
  EXPECT_TRUE(f.state.shown_more.contains(first));
  f(ToggleCategory{first});
  EXPECT_FALSE(f.state.open_categories.contains(first));
  EXPECT_FALSE(f.state.shown_more.contains(first)) << "closing forgets the full listing";
  f(ToggleCategory{first});
  EXPECT_TRUE(f.state.open_categories.contains(first));
  f(ToggleCameraDetails{});
  EXPECT_TRUE(f.state.camera_details_open);
  // Marks the section again, since closing it had dropped the mark and ExpandAll would find
  // nothing to clear.
  f(ShowMore{first});
  f(ExpandAll{false});
  EXPECT_TRUE(f.state.open_categories.empty());
  EXPECT_TRUE(f.state.shown_more.empty());
  EXPECT_TRUE(f.state.camera_details_open) << "the camera's card is no category";

  PanelModel m;
  f(ToggleCategory{first});
  panel(f.state, f.context(), m);
  // The model points at the index in the state rather than holding a copy, so the state has to
  // stay alive and in place while the model is used.
  EXPECT_EQ(m.index, &f.state.index);
  EXPECT_EQ(m.open_categories, f.state.open_categories);
  EXPECT_TRUE(m.camera_details_open);
}

TEST(ColumnUpdate, ARefreshReadsTheCameraAgainAndItsAnswerEndsIt) {
  struct Case {
    const char* what;
    // Sets up the state before the message; null means the fixture is used as it comes.
    std::function<void(Fixture&)> before;
    Msg message;
    std::vector<std::string> sent;
    bool texts_cleared;
    std::optional<std::string> error;
    std::size_t reading;  // cameras still being read after it
  };
  // Stands for a reading sent earlier, which the answer then has to end.
  const auto reading = [](Fixture& f) { f.state.reading = {"sim:0"}; };
  const std::vector<Case> cases{
      {"Refresh reads the features and the typed texts go",
       nullptr,
       RefreshFeatures{},
       {"features sim:0"},
       true,
       {},
       1},
      {"a refusal to send is said at once, the texts gone all the same",
       [](Fixture& f) { f.stub->refuse = "the camera queue is full"; },
       RefreshFeatures{},
       {},
       true,
       "Could not read the features: the camera queue is full",
       0},
      {"the reading's answer ends it",
       reading,
       FeaturesRead{"sim:0", std::vector<genicam::FeatureInfo>{}},
       {},
       false,
       {},
       0},
      {"a failed reading is said",
       reading,
       FeaturesRead{"sim:0", unexpected(Error("camera sim:0 is gone"))},
       {},
       false,
       "Could not read the features: camera sim:0 is gone",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.before) c.before(f);
    // One draft and one error are placed in every row, so both clearing and keeping them can be
    // seen.
    f.state.feature_drafts["Gain"] = "12";
    f.state.feature_errors["Width"] = "refused";
    const Update u = f(c.message);
    EXPECT_EQ(f.sent(), c.sent);
    // A task comes back exactly when something was sent; after a refusal or an answer there is
    // nothing to wait for.
    EXPECT_EQ(u.task.empty(), c.sent.empty());
    EXPECT_EQ(f.state.feature_drafts.empty(), c.texts_cleared);
    EXPECT_EQ(f.state.feature_errors.empty(), c.texts_cleared);
    EXPECT_EQ(error_said(u), c.error);
    EXPECT_EQ(f.state.reading.size(), c.reading);
    EXPECT_EQ(sent_for(f.state, "sim:0"), c.reading > 0) << "the camera is busy while it is read";
  }
  Fixture none;
  none.state.feature_drafts["Gain"] = "12";
  // Calls update directly, because the fixture's own context would select its camera.
  update(none.state, RefreshFeatures{}, Context{}, none.sender);
  EXPECT_TRUE(none.stub->sent.empty()) << "no camera, nothing to read";
  // Without a camera the refresh does nothing at all, so the typed text is kept, unlike in the
  // rows above.
  EXPECT_FALSE(none.state.feature_drafts.empty());
}

TEST(ColumnUpdate, TheIndexAndTheIdleRecordFollowTheCamerasList) {
  Fixture f;
  // A copy of the snapshot as it is now. Later changes to f.camera do not reach it, but its id
  // keeps the camera's record from being dropped.
  f.cameras = {f.camera};
  note_feature_list(f.state, f.context());
  // The count takes in all three features, the command too, whereas the idle record below names
  // just Width although all three are writable.
  EXPECT_EQ(f.state.index.feature_count, 3u);
  EXPECT_EQ(f.state.idle_writable.at("sim:0"), (std::set<std::string>{"Width"}));
  PanelModel m;
  panel(f.state, f.context(), m);
  ASSERT_NE(m.idle_writable, nullptr);
  EXPECT_EQ(*m.idle_writable, (std::set<std::string>{"Width"}));

  // A new list with the same features keeps the index.
  const auto signature = f.state.index.signature;
  // Same contents behind another pointer: the signature has to depend on the features and not on
  // the address of the list.
  f.camera.features = list_of(*f.camera.features);
  note_feature_list(f.state, f.context());
  EXPECT_EQ(f.state.index.signature, signature);

  // A list that arrives while streaming: indexed at once, read for the idle
  // record once the stream stops, though the list is the same.
  auto longer = *f.camera.features;
  // The shared list is const, so the extra feature goes into a copy that then becomes a new list.
  longer.push_back(feature("Height", "Integer"));
  f.camera.features = list_of(std::move(longer));
  f.camera.streaming = true;
  note_feature_list(f.state, f.context());
  EXPECT_EQ(f.state.index.feature_count, 4u);
  // Height is indexed but not recorded, as being writable during a stream does not show that it
  // was writable while idle.
  EXPECT_EQ(f.state.idle_writable.at("sim:0"), (std::set<std::string>{"Width"}));
  f.camera.streaming = false;
  // Nothing but the streaming flag has changed. Skipping a list because it is already indexed
  // would leave Height out of the record for good.
  note_feature_list(f.state, f.context());
  EXPECT_EQ(f.state.idle_writable.at("sim:0"), (std::set<std::string>{"Height", "Width"}));

  // The same list on a camera of another kind is indexed for that kind.
  f.camera.info.profile.kind = camera_profile::CameraKind::microscope;
  // The list is the same and just the kind differs, so the kind has to count when deciding whether
  // to index again.
  note_feature_list(f.state, f.context());
  EXPECT_EQ(f.state.index.kind, camera_profile::CameraKind::microscope);

  // A camera the session no longer lists loses its record.
  f.state.idle_writable["gone"] = {"Width"};
  note_feature_list(f.state, f.context());
  EXPECT_FALSE(f.state.idle_writable.contains("gone"));
}

TEST(ColumnUpdate, OpenSectionsComeFromThePreferencesAndGoBackSorted) {
  State state;
  // A mix of ids: two for this column, one for another panel, a category that does not exist and
  // an unknown word.
  const std::vector<std::string> ids{"storage", "features:Image", "camera-details", "features:Nonsense", "bogus"};
  // What the column does not own comes back in panels, to be handed in again when the sections are
  // saved.
  const auto panels = restore_open_sections(state, ids);
  EXPECT_EQ(state.open_categories, (std::set<std::string>{"Image"})) << "only known categories open";
  EXPECT_TRUE(state.camera_details_open);
  EXPECT_TRUE(panels.storage_open);
  EXPECT_TRUE(panels.open_categories.empty()) << "the column keeps its own";
  state.open_categories = {"Image", "Device"};
  // The column's sections and the other panel's are merged and sorted together. The two ids that
  // named nothing are gone, so restoring and saving cleans the list.
  EXPECT_EQ(open_sections(state, panels),
            (std::vector<std::string>{"camera-details", "features:Device", "features:Image", "storage"}));
}

TEST(ExposureCardUpdate, OneSwitchAtATimeAndOnlyAChangedBalanceIsWritten) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> before;
    Msg message;
    std::vector<std::string> sent;  // "op camera"
    std::optional<std::string> error;
    // Counts what is still open after the message, so a row that starts with a switch under way
    // and ends in 1 shows that it was left alone.
    std::size_t under_way;  // operations the column waits for after it
  };
  // The camera reports automatic control at 0.5, the value the balance rows are compared with: 0.8
  // is written, 0.5 is not.
  const auto on = [](Fixture& f) { f.automatic(0.5); };
  // The flag beside the id tells a balance change (true) from a switch (false). An answer has to
  // carry the same flag to end the operation.
  const auto switching = [](Fixture& f) { f.state.auto_under_way = {{"sim:0", false}}; };
  const std::vector<Case> cases{
      {"Auto switches automatic control on", nullptr, SetAuto{true}, {"auto sim:0"}, {}, 1},
      {"Manual while manual already sends nothing", nullptr, SetAuto{false}, {}, {}, 0},
      {"Manual switches it off", on, SetAuto{false}, {"manual sim:0"}, {}, 1},
      {"nothing while a switch is under way", switching, SetAuto{true}, {}, {}, 1},
      {"nor while a switch of every camera runs",
       [](Fixture& f) {
         f.state.auto_under_way = {{"sim:0", false, Bulk::automatic}};
       },
       SetAuto{true},
       {},
       {},
       1},
      {"a refusal to send is said at once",
       [](Fixture& f) { f.stub->refuse = "the camera queue is full"; },
       SetAuto{true},
       {},
       "Could not turn on auto mode: the camera queue is full",
       0},
      {"a changed balance is written", on, AutoTargetSet{0.8}, {"auto sim:0"}, {}, 1},
      {"the camera's own balance is not", on, AutoTargetSet{0.5}, {}, {}, 0},
      {"nor one under manual exposure", nullptr, AutoTargetSet{0.8}, {}, {}, 0},
      {"a switch that failed is said and ends",
       switching,
       AutoAnswered{"sim:0", false, unexpected(Error("camera sim:0 refused"))},
       {},
       "Could not turn on auto mode: camera sim:0 refused",
       0},
      {"a switch to manual that failed says so",
       switching,
       AutoAnswered{"sim:0", false, unexpected(Error("camera sim:0 refused")), Bulk::none, true},
       {},
       "Could not switch to manual: camera sim:0 refused",
       0},
      {"a switch that worked ends",
       switching,
       AutoAnswered{"sim:0", false, session::AutoReply{auto_::AutoStatus{}}},
       {},
       {},
       0},
      {"an answer ends only its own kind",
       switching,
       AutoAnswered{"sim:0", true, session::AutoReply{auto_::AutoStatus{}}},
       {},
       {},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.before) c.before(f);
    const Update u = f(c.message);
    EXPECT_EQ(f.sent(), c.sent);
    EXPECT_EQ(u.task.empty(), c.sent.empty()) << "a task exactly when something was sent";
    // The event goes with sending: a message that sends nothing, or is refused, raises none.
    EXPECT_EQ(events::raised<events::Withdraw>(u.events), !c.sent.empty());
    EXPECT_EQ(error_said(u), c.error);
    EXPECT_EQ(f.state.auto_under_way.size(), c.under_way);
  }
  // What worked is said in the job's own words.
  const struct {
    // The last flag of an answer marks a switch to manual. Its reply carries no status, since
    // automatic control is then off.
    AutoAnswered answer;
    const char* said;
  } worked[] = {{{"sim:0", false, session::AutoReply{auto_::AutoStatus{}}}, "Auto mode on"},
                {{"sim:0", false, session::AutoReply{}, Bulk::none, true}, "Auto mode off"},
                {{"sim:0", true, session::AutoReply{auto_::AutoStatus{}}}, "Auto balance updated"}};
  for (const auto& w : worked) {
    Fixture f;
    const Update u = f(w.answer);
    // Stops the test here unless there is exactly one notice, because the lines below index into
    // the list.
    ASSERT_EQ(told(u).size(), 1u) << w.said;
    EXPECT_EQ(told(u)[0].text, w.said);
    EXPECT_NE(told(u)[0].level, notice::Level::error);
  }
  Fixture f;
  f(SetAuto{true});
  ASSERT_EQ(f.stub->sent.size(), 1u);
  // The camera has no automatic status yet and so no balance of its own, which is why the
  // context's 0.4 is sent.
  EXPECT_EQ(std::get<session::Auto>(f.stub->sent[0].fields).balance, 0.4) << "switched on with the window's balance";
  EXPECT_EQ(name_of(SetAuto{}), "SetAuto");
}

TEST(ExposureCardUpdate, TheSliderFollowsTheCameraExceptWhileDraggedOrWritten) {
  Fixture f;
  f.automatic(0.57);
  // The tests call this themselves after each change of the camera; sending a message alone does
  // not show that the slider follows.
  follow_camera(f.state, f.context());
  EXPECT_EQ(f.state.balance_draft, 0.57) << "the camera's balance";
  // Position 1 is Auto, and the target is set even though the pill may still be on its way.
  EXPECT_EQ(f.state.mode_anim.target(), 1) << "the pill glides to Auto";

  // A drag is not overwritten by a report; its release writes the balance.
  f(AutoTargetDrag{0.8});
  // A report comes in during the drag, with a value that is neither the first balance nor the
  // dragged one, so each can be told apart later.
  f.automatic(0.6);
  follow_camera(f.state, f.context());
  EXPECT_EQ(f.state.balance_draft, 0.8);
  // The release writes the draft because 0.8 differs from the 0.6 the camera now reports.
  f(AutoTargetRelease{});
  ASSERT_EQ(f.stub->sent.size(), 1u);
  EXPECT_EQ(std::get<session::Auto>(f.stub->sent[0].fields).balance, 0.8);
  EXPECT_FALSE(f.state.dragging);
  // Busy covers any automatic control operation, switching just the change of mode; a balance
  // write sets the first and not the second.
  EXPECT_TRUE(auto_busy(f.state, f.context()));
  EXPECT_FALSE(auto_switching(f.state, f.context())) << "a balance change switches nothing";
  // The drag is over and the camera still reports 0.6, so it is the write under way that keeps the
  // draft from jumping back.
  follow_camera(f.state, f.context());
  EXPECT_EQ(f.state.balance_draft, 0.8) << "kept while it is written";
  ExposureModel card;
  exposure_card(f.state, f.context(), card);
  EXPECT_TRUE(card.busy);
  EXPECT_FALSE(card.switching);
  EXPECT_EQ(card.balance_draft, 0.8);

  // Refused: the slider goes back to the camera's balance.
  f(AutoAnswered{"sim:0", true, unexpected(Error("refused"))});
  // Goes back to 0.6, the latest report, and not to the 0.57 from before the drag.
  EXPECT_EQ(f.state.balance_draft, 0.6);
  EXPECT_FALSE(sent_for(f.state, std::nullopt));

  // The Auto changes list opens and its disclosure glides with it.
  f(ToggleAutoChanges{});
  EXPECT_TRUE(f.state.changes_open);
  EXPECT_EQ(f.state.changes_anim.target(), 1);
}

TEST(ExposureCardUpdate, ACameraToOpenAgainIsSaid) {
  Fixture f;
  // Sends the switch first, so the failing answer has an operation to end.
  f(SetAuto{true});
  // The error carries the code for opening again, and it is the code, not the wording, that asks
  // for the extra event.
  const Update u = f(AutoAnswered{"sim:0", false, unexpected(Error(camera::reopen_code, "open the camera again"))});
  // Asserted before the next line reads through the result.
  ASSERT_TRUE(events::find<events::Reopen>(u.events));
  EXPECT_EQ(events::find<events::Reopen>(u.events)->camera, "sim:0");
  // The event comes in addition to the usual error and does not replace it.
  EXPECT_EQ(error_said(u), "Could not turn on auto mode: open the camera again");
  EXPECT_FALSE(sent_for(f.state, "sim:0"));
}

TEST(ColumnModel, TheCameraAndTheExposureCardAsTheColumnShowsThem) {
  using camera_profile::CameraCapability;
  using camera_profile::CameraKind;
  Fixture f;
  // The spinner starts at four seconds and the fixture's clock stands at five, which leaves 1000
  // ms for the phase checked further down.
  const ViewFacts facts{.tools = false, .histogram_shown = true, .spinner_origin = Instant{} + std::chrono::seconds(4)};
  Context none = f.context();
  // The snapshot and the selected id are separate fields, so both are cleared to stand for no
  // camera.
  none.selected = nullptr;
  none.selection.reset();
  const PanelModel empty = model(f.state, none, facts);
  EXPECT_FALSE(empty.connected);
  EXPECT_TRUE(empty.features.empty());
  EXPECT_FALSE(empty.exposure);

  // A document scanner offers no exposure card, whatever its features.
  f.camera.info.profile.kind = CameraKind::document_scanner;
  // Exposure is offered on purpose, so it is the kind alone that withholds the card.
  f.camera.info.profile.capabilities = {CameraCapability::exposure};
  f.camera.info.profile.evidence = {"ScanResolution"};
  f.camera.streaming = true;
  PanelModel m = model(f.state, f.context(), facts);
  EXPECT_TRUE(m.connected);
  EXPECT_TRUE(m.scanner);
  EXPECT_TRUE(m.streaming);
  // A stream without a measured rate reads as 0 until the camera reports one.
  EXPECT_EQ(m.arriving_fps, 0);
  f.camera.fps = 15;
  EXPECT_EQ(model(f.state, f.context(), facts).arriving_fps, 15);  // the rate the status strip shows
  EXPECT_EQ(m.selected_camera, "sim:0");
  EXPECT_EQ(m.features.size(), 3u);
  EXPECT_EQ(m.evidence, std::vector<std::string>{"ScanResolution"});
  EXPECT_FALSE(m.exposure);
  EXPECT_FALSE(m.auto_managed);

  // An area scan camera offering exposure gets the card, Manual, with the
  // window's facts; the spinner turns a phase every 120 ms of the clock.
  f.camera.info.profile.kind = CameraKind::area_scan;
  f.state.balance_draft = 0.7;
  m = model(f.state, f.context(), facts);
  ASSERT_TRUE(m.exposure);
  // The status is null under manual exposure, so whoever draws the card has to test it first.
  EXPECT_EQ(m.exposure->status, nullptr);
  EXPECT_FALSE(m.exposure->tools);
  EXPECT_TRUE(m.exposure->histogram_shown);
  EXPECT_FALSE(m.exposure->focus_shown);
  // 1000 ms divided by 120 gives 8 full steps, and 8 % 8 is 0: the spinner has just come round to
  // its first phase.
  EXPECT_EQ(m.exposure->spinner_phase, 1000 / 120 % 8);
  EXPECT_EQ(m.exposure->balance_draft, 0.7);
  EXPECT_EQ(m.exposure->features.size(), 3u);

  // Under automatic exposure the card shows its status and the features it
  // drives are marked, for any kind.
  f.automatic(0.5);
  // Set after automatic(), which would otherwise wipe it with a fresh status.
  f.camera.auto_->managed = {"Gain"};
  f.camera.info.profile.kind = CameraKind::line_scan;
  m = model(f.state, f.context(), facts);
  ASSERT_TRUE(m.exposure);
  // The card points into the camera's own status, so the camera must outlive the model and keep
  // that status in place.
  EXPECT_EQ(m.exposure->status, &*f.camera.auto_);
  EXPECT_EQ(m.auto_managed, std::vector<std::string>{"Gain"});
}

// The stream's state counts what other clients of the session start and
// stop when this window has nothing under way: a stop wins over a start, as
// on the status strip. The window's own start says what the stream button
// shows, and another client's stop still holds the lock's Stop back.
TEST(ColumnModel, TheStreamStateCountsOtherClientsStartsAndStops) {
  struct Case {
    const char* what;
    // The first flag is played by a real message through update; the other two are passed in as
    // facts from outside the column.
    bool own_start, others_starting, others_stopping;
    bool starting, stopping;
  };
  for (const auto& c : {Case{"nothing under way", false, false, false, false, false},
                        Case{"another client starts", false, true, false, true, false},
                        Case{"another client stops", false, false, true, false, true},
                        Case{"both", false, true, true, false, true},
                        Case{"this window starts", true, false, false, true, false},
                        Case{"this window starts, another client stops", true, false, true, true, true}}) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The camera is not streaming, so the toggle asks for a start.
    if (c.own_start) f(ToggleStreaming{});
    // Makes sure the start really went out before the model is judged by it.
    ASSERT_EQ(f.sent().size(), c.own_start ? 1u : 0u);
    const PanelModel m =
        model(f.state, f.context(), {.others_starting = c.others_starting, .others_stopping = c.others_stopping});
    EXPECT_EQ(m.stream_starting, c.starting);
    EXPECT_EQ(m.stream_stopping, c.stopping);
  }
}

// The column's scene words wait for the cameras: an exposure written and
// held, a stream start held for the selected camera, a refused value.
TEST(FeaturesColumnScene, LiveWordsHoldTheSelectedCamerasOperations) {
  scene::Table<State> words;
  words.add(scene_words());
  for (const char* word : {"inspector-applying", "starting", "write-error", "inspector-switching"}) {
    // A fresh state for every word, so nothing held by an earlier one can hide a mistake.
    State early;
    // True means the word was recognised at start-up; the count below shows that it has not acted
    // yet, since no camera can be selected then.
    EXPECT_TRUE(words.start_up(early, word, {})) << word << " waits";
    EXPECT_EQ(held(early), 0u) << word;
  }

  State s;
  // The moment gives the word its time and camera, and the context further down uses the same time
  // so that no animation has moved on.
  const scene::Moment selected{Instant{std::chrono::seconds(5)}, "sim:0"};
  // The words are applied one after another to the same state, so the held operations add up: two
  // here, three with the switch.
  ASSERT_TRUE(words.live(s, "inspector-applying", selected));
  ASSERT_TRUE(words.live(s, "starting", selected));
  EXPECT_EQ(s.feature_drafts["ExposureTime"], "15000");
  EXPECT_EQ(held(s), 2u) << "the write and the stream start, never answered";
  ASSERT_TRUE(words.live(s, "inspector-switching", selected));
  EXPECT_EQ(held(s), 3u) << "and the switch to automatic control";
  // Just the id is given and no snapshot, as the held operations are looked up by id.
  Context on_sim0;
  on_sim0.selection = "sim:0";
  on_sim0.now = selected.now;
  EXPECT_TRUE(auto_switching(s, on_sim0));
  // Runs before the card is built, because it could send the pill back to Manual for want of a
  // status from a camera.
  follow_camera(s, on_sim0);
  ExposureModel card;
  exposure_card(s, on_sim0, card);
  EXPECT_TRUE(card.switching);
  EXPECT_EQ(card.mode_position, 1.0f) << "the pill stays on Auto while the switch is under way";
  // Replaces the draft of 15000 left by the first word with the refused 5, which the error text
  // then explains.
  ASSERT_TRUE(words.live(s, "write-error", selected));
  EXPECT_EQ(s.feature_drafts["ExposureTime"], "5");
  EXPECT_EQ(s.feature_errors["ExposureTime"], "5 is below the minimum of 10");

  State none;
  // The empty moment names no camera. The word is still accepted, so true alone does not mean that
  // something is held.
  ASSERT_TRUE(words.live(none, "pending", {}));
  EXPECT_EQ(held(none), 0u) << "without a selected camera nothing is held";
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
