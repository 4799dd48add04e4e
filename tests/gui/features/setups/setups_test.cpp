// The setups sheet on its own state: opening and its modes, the save form
// against a real store in a temporary folder, the review's readiness, the
// half-second guard of a confirmed restore, answers that come late, the
// camera's fingerprint, and the tick that keeps the sheet in step.
#include "gui/features/setups/setups.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "../keeping_session.hpp"
#include "../published.hpp"
#include "fixtures/temp_dir.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::setups {
namespace {

using namespace std::chrono_literals;
using fixtures::published;
using jobs::JobKind;

// Fills in the id, vendor and model and leaves every other field at its default. The camera is
// therefore idle: a test that sets one field, such as streaming, changes just that one thing about
// it.
session::CameraSnapshot camera(std::string id) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  c.info.vendor = "Rudivedava";
  c.info.model = "Pattern camera";
  return c;
}

// Takes the first values of a fixed list of three, so reading() holds Gain and ExposureTime and
// reading(3) adds BlackLevel. The save test tells an overwritten setup from the first one by that
// count, 2 settings against 3.
setup::Reading reading(std::size_t values = 2) {
  setup::Reading r;
  r.camera.vendor = "Rudivedava";
  r.camera.model = "Pattern camera";
  r.camera.serial = "SIM0";
  const std::pair<const char*, double> all[] = {{"Gain", 3.0}, {"ExposureTime", 5000.0}, {"BlackLevel", 4.0}};
  // Both bounds matter: a request for more than three values stops at the end of the array instead
  // of reading past it.
  for (std::size_t i = 0; i < values && i < std::size(all); ++i) r.values.push_back(sample_value(all[i].first, all[i].second));
  return r;
}

// Holds the state together with everything an update reads from outside it. A test changes a
// member between two messages, and the next message sees the change because the context is built
// again for each one.
struct Rig {
  // Declared first, so it is destroyed last, after the session and threads members have been
  // released.
  rdv_fixtures::TempDir dir{"rdv-gui-setups"};
  std::shared_ptr<fixtures::KeepingSession> session = std::make_shared<fixtures::KeepingSession>();
  std::shared_ptr<runtime::Threads> threads = std::make_shared<runtime::Threads>(std::chrono::seconds(2));
  std::vector<session::CameraSnapshot> cameras{camera("sim:0")};
  std::vector<session::activity::SessionActivity> activity;
  std::optional<std::string> selection = "sim:0";
  bool other_sheet = false;
  Busy busy;
  // A clock that stands still: it starts at 1000 s and moves when a test adds to it, so the
  // half-second guard is tested without sleeping.
  Instant now{std::chrono::seconds(1000)};
  State state;
  // A reference into this Rig's own state. A copied Rig would still point at the first one's
  // sheet, so each test builds its Rigs in place and hands them on by reference.
  Sheet& s = state.sheet;

  Context context() {
    Context c{.sender = {session, session::SessionActor::process(session::ProcessRole::desktop), threads},
              .now = now,
              .selection = selection};
    c.cameras = cameras;
    c.activity = activity;
    c.actor = "desktop";
    c.other_sheet = other_sheet;
    c.busy = busy;
    // The path is named here but the folder is not created. A test that writes files into it by
    // hand has to create it first.
    c.store_folder = dir.path() / "setups";
    return c;
  }
  // Runs one message through the sheet's update against a fresh context. Requests to the session
  // show up in ops(), while work on the store comes back in the returned Update's task and does
  // nothing to the sheet until settle() hands its answer in.
  Update operator()(const Msg& m) { return update(state, m, context()); }
  // The store job's answer handed back, with what that update did.
  Update settle(const BasicTask<Msg>& t) {
    // Takes the message the job publishes and feeds it through update a second time. The Update
    // returned is that second one, so its events hold the notice and its task holds follow-up
    // work, such as listing again after a delete.
    const auto answer = published(t);
    EXPECT_TRUE(answer);
    // A job without an answer has already failed the expectation above; the empty Update lets the
    // test go on without reading an empty optional.
    return answer ? (*this)(*answer) : Update{};
  }
  std::vector<std::string> ops() { return session->ops(); }
  template <class T>
  T last_sent() {
    // The request is copied out under the session's lock. A request of another type makes std::get
    // throw, which fails the test; something must have been sent first, since back() needs a
    // non-empty list.
    std::lock_guard l(session->lock);
    return std::get<T>(session->sent.back().fields);
  }
  // The sheet in compare mode on the document, as its answer brings it.
  void comparing(replies::SetupReply doc, std::string name = "line-2-mono") {
    (*this)(Open{Mode::List});
    // Open asks for a listing, whose job is dropped here. An empty list and a cleared flag take
    // the place of its answer, so no store is read. Select then sends one setup_diff, which is why
    // tests that start from here count their requests from 1.
    s.list = std::vector<setup::Summary>{};
    s.listing = false;
    (*this)(Select{name});
    (*this)(Compared{"sim:0", std::move(doc)});
  }
};

// The sample's fourth and last change, TriggerMode, is its disruptive one, so dropping it leaves
// three reversible changes. The document's own risk field is not adjusted and keeps the sample's
// value; Restore still sends at once on this document, so the question follows the single changes.
replies::SetupReply doc_with(bool disruptive) {
  auto d = sample_comparison("line-2-mono", std::nullopt, false, false);
  if (!disruptive) d.changes.pop_back();
  return d;
}

// Uses a fresh Rig for each refusal, so that one condition at a time keeps the sheet shut. The
// covered case also shows that no request goes out for a sheet that did not open.
TEST(SetupsSheet, OpensOnlyForASelectedCameraWithNothingElseInFront) {
  Rig none;
  none.selection.reset();
  none(Open{Mode::Save});
  EXPECT_FALSE(none.s.open);

  Rig covered;
  covered.other_sheet = true;
  covered(Open{Mode::Save});
  EXPECT_FALSE(covered.s.open);
  EXPECT_TRUE(covered.ops().empty());

  Rig r;
  // The same message opens and closes: with the sheet open, a second Open shuts it and clears the
  // camera it was tied to.
  r(Open{Mode::Save});
  ASSERT_TRUE(r.s.open);
  EXPECT_EQ(r.s.camera, "sim:0");
  EXPECT_EQ(r.ops(), std::vector<std::string>{"read_setup sim:0"}) << "the save form reads the camera";
  r(Open{});
  EXPECT_FALSE(r.s.open);
  EXPECT_FALSE(r.s.camera) << "closing resets the sheet";
}

TEST(SetupsSheet, NotesLoseControlCharactersAndKeep512) {
  struct Case {
    std::string typed, kept;
  };
  const Case cases[] = {
      {"Ring light\tat 60%\r\n", "Ring lightat 60%"},
      {std::string("a\x7f") + "b\xc2\x85" + "c\xc2\xa0", "abc\xc2\xa0"},  // DEL and NEL go, no-break space stays
      {std::string(600, 'x'), std::string(512, 'x')},
      {std::string(511, 'x') + "\xc3\xa9\xc3\xa9", std::string(511, 'x') + "\xc3\xa9"},  // characters, not bytes
  };
  for (const auto& c : cases) {
    Rig r;
    r(NoteChanged{c.typed});
    EXPECT_EQ(r.s.note, c.kept) << c.typed.substr(0, 40);
  }
}

TEST(SetupsSheet, SavingChecksTheNameWaitsForTheReadingAndOffersReplace) {
  Rig r;
  r(Open{Mode::Save});
  // The name is typed with blanks around it; the listing further down shows that the file was
  // saved without them.
  r(NameChanged{"  line-2-mono  "});
  EXPECT_TRUE(r(Save{false}).task.empty()) << "no reading yet: nothing is saved";
  EXPECT_FALSE(r.s.saving);
  // The answer goes in by hand, in the form the session sends it, and is parsed into a
  // setup::Reading on arrival.
  r(ReadAnswered{"sim:0", reading().to_value()});
  ASSERT_TRUE(std::holds_alternative<setup::Reading>(r.s.reading));

  r(NoteChanged{"   "});
  // Two updates take part: Save yields the store job, and the job's answer brings the notice and
  // closes the sheet.
  auto saved = r.settle(r(Save{false}).task);
  ASSERT_TRUE(events::find<events::Notice>(saved.events));
  EXPECT_EQ(events::find<events::Notice>(saved.events)->text, "Saved setup line-2-mono (2 settings)");
  EXPECT_FALSE(r.s.open) << "a save closes the sheet";
  // A second Store on the same folder reads what is really on disk, independent of anything the
  // sheet remembers.
  const auto listed = setup::Store(r.dir.path() / "setups").list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "line-2-mono") << "saved under the trimmed name";
  EXPECT_FALSE(listed[0].note) << "a blank note is no note";

  // The same name again: the store's refusal reads for the window, and Replace overwrites.
  r(Open{Mode::Save});
  r(ReadAnswered{"sim:0", reading(3).to_value()});
  // Differs from the saved name in case alone and still collides, so names are compared without
  // regard to case. The error repeats the name as typed this time, not as stored.
  r(NameChanged{"LINE-2-mono"});
  r.settle(r(Save{false}).task);
  EXPECT_TRUE(r.s.open);
  EXPECT_TRUE(r.s.name_taken);
  EXPECT_EQ(r.s.name_error, "A setup named LINE-2-mono exists. Replace it, or choose another name.");
  // The flag is what permits overwriting; name and reading are still in the sheet from the refused
  // attempt. The notice counts 3 settings, those of the new reading.
  saved = r.settle(r(Save{true}).task);
  ASSERT_TRUE(events::find<events::Notice>(saved.events));
  EXPECT_EQ(events::find<events::Notice>(saved.events)->text, "Saved setup LINE-2-mono (3 settings)");

  // Names the store refuses never reach it.
  for (const char* bad : {"", "con", ".hidden", "a/b", "line 2"}) {
    Rig n;
    n(Open{Mode::Save});
    n(ReadAnswered{"sim:0", reading().to_value()});
    n(NameChanged{bad});
    EXPECT_TRUE(n(Save{false}).task.empty()) << bad;
    EXPECT_EQ(n.s.name_error,
              "Setup names are 1-64 letters, digits, '.', '-' and '_', cannot start or end with '.', and cannot be a "
              "reserved Windows name such as con or nul")
        << bad;
    EXPECT_FALSE(n.s.saving);
  }
}

TEST(SetupsSheet, DamagedAndOversizedFilesAreListedButNeverCompared) {
  Rig r;
  std::filesystem::create_directories(r.dir.path() / "setups");
  // JSON that breaks off after a key. Each stream is a temporary that closes at the end of its
  // statement, so both files are complete before the listing starts.
  std::ofstream(r.dir.path() / "setups" / "broken.json") << "{\"version\": 1, \"name\":";
  // 300 * 1024 makes 307200 bytes, all of them blanks, which is no JSON document either.
  std::ofstream(r.dir.path() / "setups" / "huge.json") << std::string(300 * 1024, ' ');
  const auto shown = r(Open{Mode::List});
  EXPECT_TRUE(r.s.listing);
  r.settle(shown.task);
  const auto* setups = std::get_if<std::vector<setup::Summary>>(&r.s.list);
  ASSERT_TRUE(setups);
  ASSERT_EQ(setups->size(), 2u);
  for (const auto& one : *setups) EXPECT_EQ(one.status, setup::SummaryStatus::unreadable) << one.name;
  EXPECT_EQ(r.s.folder, r.dir.path() / "setups");
  // The listing holds "huge". Were the lookup to miss on case, the name would count as unknown,
  // and comparing() shows that an unlisted name does get compared.
  r(Select{"HUGE"});
  EXPECT_TRUE(r.ops().empty()) << "an unreadable setup, found without regard to case, is not compared";
}

TEST(SetupsSheet, DeletingRemovesTheSetupAndListsAgain) {
  Rig r;
  // Saved straight through the store, so the test starts from a real file without going through
  // the save form.
  setup::Store(r.dir.path() / "setups").save(setup::from_read("line-2-mono", std::nullopt, reading()), false);
  r.settle(r(Open{Mode::List}).task);
  r(Select{"line-2-mono"});
  r(ConfirmDelete{true});
  // The job is held back rather than settled, which keeps the delete pending while the second
  // Delete is tried.
  const auto job = r(Delete{}).task;
  EXPECT_TRUE(r.s.deleting);
  EXPECT_TRUE(r(Delete{}).task.empty()) << "one delete at a time";
  const auto done = r.settle(job);
  ASSERT_TRUE(events::find<events::Notice>(done.events));
  EXPECT_EQ(events::find<events::Notice>(done.events)->text, "Deleted setup line-2-mono");
  EXPECT_EQ(r.s.mode, Mode::List);
  EXPECT_FALSE(r.s.selected);
  EXPECT_TRUE(r.s.listing) << "the setups are listed again";
  // The task of the answering update is the new listing; once it has run, the list is present and
  // empty.
  r.settle(done.task);
  EXPECT_EQ(std::get<std::vector<setup::Summary>>(r.s.list).size(), 0u);

  // The file is already gone, so this job comes back with a failure, and the sheet shows it in its
  // error field.
  r(Select{"line-2-mono"});
  r.settle(r(Delete{}).task);
  ASSERT_TRUE(r.s.error) << "deleting it twice fails in the sheet";
}

// Restore's seven rules, each alone holding it back.
TEST(SetupsSheet, RestoreWaitsForEveryRule) {
  struct Case {
    const char* rule;
    // Changes the Rig or the document after the sheet is already comparing, so each case starts
    // from a review that could be restored.
    std::function<void(Rig&, replies::SetupReply&)> spoil;
  };
  const Case cases[] = {
      {"nothing to change",
       [](Rig&, replies::SetupReply& d) {
         // Both parts have to go, because a change to automatic exposure counts as something to
         // restore even when the list of changes is empty.
         d.changes.clear();
         d.auto_change.action = "none";
       }},
      {"blocked", [](Rig&, replies::SetupReply& d) { d.blocked = "Stop recording first: this setup changes Width."; }},
      {"another model unticked", [](Rig&, replies::SetupReply& d) { d.match = "other_model"; }},
      {"undo in flight", [](Rig& r, replies::SetupReply&) { r.busy.undo = true; }},
      {"destination editor saving", [](Rig& r, replies::SetupReply&) { r.busy.editor_saving = true; }},
      {"camera change pending", [](Rig& r, replies::SetupReply&) { r.busy.camera_changes = true; }},
      {"comparison pending", [](Rig& r, replies::SetupReply&) { r.state.sent.comparing = 1; }},
      {"another client compares",
       [](Rig& r, replies::SetupReply&) {
         // A comparison running on the same camera under an actor id other than the context's
         // "desktop" marks it as another client's.
         session::activity::SessionActivity a;
         a.operation = session::op_of<session::SetupDiff>;
         a.camera = "sim:0";
         a.actor.id = "cli:42";
         a.state = session::activity::ActivityState::running;
         r.activity.push_back(a);
       }},
  };
  {
    // The unspoiled document passes. Without this check a can_restore that refused everything
    // would satisfy the whole table.
    Rig r;
    r.comparing(doc_with(false));
    EXPECT_TRUE(can_restore(r.state, r.context(), std::get<replies::SetupReply>(r.s.comparison)));
  }
  for (const auto& c : cases) {
    Rig r;
    auto d = doc_with(false);
    r.comparing(d);
    c.spoil(r, d);
    // The spoiled document goes into the sheet as well, since can_restore gets it as an argument
    // while the Restore message works from the sheet's own comparison.
    r.s.comparison = d;
    EXPECT_FALSE(can_restore(r.state, r.context(), d)) << c.rule;
    r(Restore{});
    // The one request is the setup_diff that comparing() sent.
    EXPECT_EQ(r.ops().size(), 1u) << c.rule << ": nothing but the comparison was sent";
  }
  // Ticking the other-model box lets it through; the automatic exposure alone counts as a change.
  Rig other;
  auto d = doc_with(false);
  d.match = "other_model";
  other.comparing(d);
  other(AllowOtherModel{true});
  EXPECT_TRUE(can_restore(other.state, other.context(), d));
  d.changes.clear();
  // The first value is the present state and the second the one to come: automatic exposure is off
  // now and would be switched on with a balance of 0.25. The changes were cleared just before, so
  // this alone makes the review worth restoring.
  d.auto_change = {std::nullopt, 0.25, "enter", "reversible"};
  EXPECT_TRUE(can_restore(other.state, other.context(), d));
}

TEST(SetupsSheet, DisruptiveChangesAskOnceAndIgnoreAConfirmWithinHalfASecond) {
  struct Case {
    std::chrono::milliseconds after;
    bool sent;
  };
  // The limit is inclusive: 499 ms after Restore is still ignored, 500 ms is accepted.
  for (const Case c : {Case{0ms, false}, Case{300ms, false}, Case{499ms, false}, Case{500ms, true}, Case{2s, true}}) {
    Rig r;
    r.comparing(doc_with(true));
    r(ConfirmRestore{});
    EXPECT_FALSE(r.s.confirming) << "Confirm before Restore does nothing";
    r(Restore{});
    ASSERT_TRUE(r.s.confirming);
    r(Restore{});
    EXPECT_EQ(r.ops().size(), 1u) << "a second Restore does not send";
    // The question was raised at 1000 s, so the 500 ms case confirms at 1000.5 s.
    r.now += c.after;
    r(ConfirmRestore{});
    // Two requests mean the comparison and the restore; one means the confirm was ignored.
    ASSERT_EQ(r.ops().size(), c.sent ? 2u : 1u) << c.after.count();
    if (!c.sent) continue;
    const auto sent = r.last_sent<session::ApplySetup>();
    EXPECT_EQ(sent.name, "line-2-mono");
    EXPECT_EQ(sent.digest, "sha256:" + std::string(64, '0')) << "the reviewed digest goes along";
    EXPECT_FALSE(sent.allow_other_model);
    // The request names each disruptive change the user agreed to, with the selector it sits at,
    // so agreeing to TriggerMode at FrameStart covers that one change.
    ASSERT_TRUE(sent.confirmed_disruptive);
    ASSERT_EQ(sent.confirmed_disruptive->size(), 1u);
    EXPECT_EQ(sent.confirmed_disruptive->front(),
              (setup::Confirmed{setup::ConfirmedAt{"TriggerMode", {{"TriggerSelector", "FrameStart"}}}}));
    EXPECT_FALSE(r.s.confirming);
  }
  // Without disruptive changes Restore sends at once; the checkbox hides a confirmation.
  Rig plain;
  plain.comparing(doc_with(false));
  plain(Restore{});
  EXPECT_EQ(plain.ops().back(), "apply_setup sim:0");
  Rig ticking;
  ticking.comparing(doc_with(true));
  ticking(Restore{});
  // The box changes what would be restored, so a question already on screen is withdrawn and
  // Restore has to be pressed again.
  ticking(AllowOtherModel{true});
  EXPECT_FALSE(ticking.s.confirming);
}

TEST(SetupsSheet, RestoreAnswersCloseOnSuccessAndCompareAgainOnFailure) {
  Rig ok;
  ok.comparing(doc_with(false));
  ok(Restore{});
  // The answer is handed in directly. It also takes the pending restore off the count, which is
  // checked to be back at 0.
  auto answer = ok(Restored{"sim:0", doc_with(false)});
  EXPECT_FALSE(ok.s.open);
  ASSERT_TRUE(events::find<events::Notice>(answer.events)) << "the restore says what it did";
  EXPECT_EQ(ok.state.sent.restoring, 0u);

  Rig failed;
  failed.comparing(doc_with(false));
  failed(Restore{});
  answer = failed(Restored{"sim:0", unexpected(Error("the session worker disconnected"))});
  EXPECT_TRUE(failed.s.open);
  EXPECT_EQ(failed.s.error, "the session worker disconnected");
  ASSERT_TRUE(events::find<events::Notice>(answer.events));
  EXPECT_EQ(events::find<events::Notice>(answer.events)->level, notice::Level::error);
  EXPECT_EQ(failed.ops().back(), "setup_diff sim:0") << "the camera is compared again";
  // Either state is right: the new comparison may still be pending or may already have its
  // document. What must not remain is the review from before the failed restore.
  EXPECT_TRUE(std::holds_alternative<Comparing>(failed.s.comparison) ||
              std::holds_alternative<replies::SetupReply>(failed.s.comparison));
}

// Answers that arrive after the sheet moved on are dropped unless the sheet
// shows their mode for their camera.
TEST(SetupsSheet, LateAnswersCountOnlyInTheirModeForTheirCamera) {
  struct Case {
    const char* what;
    Mode mode;
    const char* camera;
    bool open;
    bool taken;
  };
  // The first row of each kind is accepted. The rows after it change the mode, then the camera,
  // then whether the sheet is open; the last comparison row changes the mode as well.
  const Case cases[] = {
      {"reading", Mode::Save, "sim:0", true, true},    {"reading", Mode::List, "sim:0", true, false},
      {"reading", Mode::Save, "sim:1", true, false},   {"reading", Mode::Save, "sim:0", false, false},
      {"comparison", Mode::Compare, "sim:0", true, true}, {"comparison", Mode::Save, "sim:0", true, false},
      {"comparison", Mode::Compare, "sim:1", true, false}, {"comparison", Mode::List, "sim:0", false, false},
  };
  for (const auto& c : cases) {
    Rig r;
    // The sheet is set by hand instead of through Open, so no request goes out, and the count of
    // one pending answer below is set by hand too.
    r.s.open = c.open;
    r.s.mode = c.mode;
    r.s.camera = "sim:0";
    const bool reading_answer = std::string_view(c.what) == "reading";
    if (reading_answer) {
      r.state.sent.reading = 1;
      r(ReadAnswered{c.camera, reading().to_value()});
    } else {
      r.state.sent.comparing = 1;
      r(Compared{c.camera, doc_with(false)});
    }
    const bool got = reading_answer ? std::holds_alternative<setup::Reading>(r.s.reading)
                                    : std::holds_alternative<replies::SetupReply>(r.s.comparison);
    EXPECT_EQ(got, c.taken) << c.what << " mode " << int(c.mode) << " for " << c.camera << " open " << c.open;
    // One of the two counts was raised to 1. An answer that is dropped must still lower it, or the
    // sheet would go on waiting for it.
    EXPECT_EQ(r.state.sent.reading + r.state.sent.comparing, 0u) << "the answer is counted either way";
  }
  // A reply that is no reading says where it is wrong.
  Rig r;
  r(Open{Mode::Save});
  // The camera should be an object and is a number here, so parsing fails and the form holds a
  // failure in place of a reading.
  r(ReadAnswered{"sim:0", json::Value::object({{"camera", 3}})});
  EXPECT_TRUE(std::holds_alternative<Failed>(r.s.reading));
}

TEST(SetupsSheet, FingerprintFollowsWhatChangesTheCameraOnly) {
  struct Case {
    const char* change;
    std::function<void(std::vector<session::CameraSnapshot>&)> apply;
    bool differs;
  };
  const auto job = [](scheduling::JobStatus status) {
    scheduling::CaptureJob j;
    j.status = status;
    return j;
  };
  const Case cases[] = {
      {"streaming", [](auto& c) { c[0].streaming = true; }, true},
      {"forwarding", [](auto& c) { c[0].forwarding = "rtsp://127.0.0.1/x"; }, true},
      {"a running job", [&](auto& c) { c[0].jobs.push_back(job(scheduling::JobStatus::running)); }, true},
      {"a finished job", [&](auto& c) { c[0].jobs.push_back(job(scheduling::JobStatus::complete)); }, false},
      {"automatic control", [](auto& c) { c[0].auto_ = auto_::AutoStatus{}; }, true},
      {"a recorded change",
       [](auto& c) {
         c[0].history.entries.push_back({"t1", "Gain", true, 0, 5});
       },
       true},
      {"frames counted", [](auto& c) { c[0].frames = 99; }, false},
      {"another camera streams", [](auto& c) { c[1].streaming = true; }, false},
  };
  // Two cameras, so that a change to the second can be shown not to matter, and one history entry
  // on the first for the undo check to flip.
  std::vector<session::CameraSnapshot> base{camera("sim:0"), camera("sim:1")};
  base[0].history.entries.push_back({"t0", "Gain", true, 0, 1});
  const std::optional<std::string> id = "sim:0";
  const auto before = camera_fingerprint(id, base);
  EXPECT_EQ(before, camera_fingerprint(id, base));
  EXPECT_NE(before, camera_fingerprint(std::nullopt, base));
  for (const auto& c : cases) {
    // Each case changes its own copy of the base, so no change carries over into the next row.
    auto after = base;
    c.apply(after);
    EXPECT_EQ(camera_fingerprint(id, after) != before, c.differs) << c.change;
  }
  // An undo leaves the number of history entries as it was, so a fingerprint that merely counted
  // them would miss it.
  auto undone = base;
  undone[0].history.entries[0].applied = false;
  EXPECT_NE(camera_fingerprint(id, undone), before) << "an undo flips the applied flag";
}

TEST(SetupsSheet, TheTickClosesForAGoneCameraAndComparesAgainWhenItChanged) {
  Rig r;
  r.comparing(doc_with(false));
  EXPECT_TRUE(upkeep(r.state, r.context()).task.empty()) << "nothing changed";
  // The change happens while a restore is pending and is not lost: the first tick after the
  // restore ends still finds the fingerprint different and compares again.
  r.cameras[0].streaming = true;
  r.state.sent.restoring = 1;
  EXPECT_TRUE(upkeep(r.state, r.context()).task.empty()) << "a restore is pending";
  r.state.sent.restoring = 0;
  upkeep(r.state, r.context());
  EXPECT_EQ(r.ops().back(), "setup_diff sim:0");
  EXPECT_EQ(r.ops().size(), 2u);

  Rig save;
  save(Open{Mode::Save});
  // The reading was requested before streaming began. The tick waits for its answer and then asks
  // once more, because that answer may describe the camera as it was.
  save.cameras[0].streaming = true;
  upkeep(save.state, save.context());
  EXPECT_EQ(save.ops().size(), 1u) << "no second reading while one is pending";
  save(ReadAnswered{"sim:0", reading().to_value()});
  upkeep(save.state, save.context());
  EXPECT_EQ(save.ops().size(), 2u) << "the camera changed since the reading";

  r.cameras.clear();
  upkeep(r.state, r.context());
  EXPECT_FALSE(r.s.open) << "the camera went: the sheet closes";

  Rig still;
  // The still flag, set directly here, makes the tick leave the sheet open even though its camera
  // is not in the list.
  still.s.open = still.s.still = true;
  still.cameras.clear();
  upkeep(still.state, still.context());
  EXPECT_TRUE(still.s.open) << "a staged scene is left alone";
}

TEST(SetupsValues, UnitsDigitsAndCompactNumbers) {
  genicam::FeatureInfo exposure;
  exposure.name = "ExposureTime";
  exposure.unit = "us";
  genicam::FeatureInfo plain;
  plain.name = "Width";
  struct Case {
    json::Value value;
    const genicam::FeatureInfo* feature;
    std::string text;
  };
  const Case cases[] = {
      {10000.0, &exposure, "10 ms"},
      {1000.0, &exposure, "1 ms"},
      {999.5, &exposure, "999.5 \u00B5s"},
      {-2500.0, &exposure, "-2.5 ms"},
      {10000.0, nullptr, "10000"},
      {0.30000000000000004, &plain, "0.3"},
      {0.30000000000000004, nullptr, "0.30000000000000004"},
      {std::uint64_t{640}, &plain, "640"},
      {"Mono8", &exposure, "Mono8"},
      {nullptr, &exposure, "\u2014"},
      {true, &exposure, "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_with_unit(c.value, c.feature), c.text) << c.value.dump();

  const std::vector<setup::Bank> two{{"LineSelector", "Line1"}, {"TimerSelector", "Timer0"}};
  EXPECT_EQ(banks_text(two), "(LineSelector Line1, TimerSelector Timer0)");
  EXPECT_EQ(banks_text({}), "");

  auto d = sample_comparison("x", std::nullopt, false, false);
  EXPECT_FALSE(change_row(d)) << "action none: no row";
  // The reverse of the case in the restore test: automatic exposure runs now with balance 1.5 and
  // would be released.
  d.auto_change = {1.5, std::nullopt, "release", "reversible"};
  EXPECT_EQ(change_row(d), (std::pair<std::string, std::string>{"On, balance 1.50", "Off"}));

  // The selector position between "could not read" and the colon is cut out. The second reason
  // also contains an equals sign but does not start that way, and passes unchanged.
  EXPECT_EQ(short_reason("could not read at LineSelector = Line3: timed out"), "could not read: timed out");
  EXPECT_EQ(short_reason("set by ExposureAuto = Continuous"), "set by ExposureAuto = Continuous");
}

TEST(SetupsSamples, SwitchesShapeTheSampleComparison) {
  struct Case {
    bool other, blocked;
    std::size_t changes, matched, not_applied;
    const char* risk;
  };
  // Either switch removes the disruptive change, taking 4 changes to 3 and the risk to reversible.
  // Another model also halves the matched settings from 8 to 4 and leaves a second one not
  // applied; blocking touches neither count.
  for (const Case c : {Case{false, false, 4, 8, 1, "disruptive"}, Case{true, false, 3, 4, 2, "reversible"},
                       Case{false, true, 3, 8, 1, "reversible"}, Case{true, true, 3, 4, 2, "reversible"}}) {
    const auto d = sample_comparison("line-2-mono", std::nullopt, c.other, c.blocked);
    EXPECT_EQ(d.changes.size(), c.changes) << c.other << c.blocked;
    EXPECT_EQ(d.matched.size(), c.matched) << c.other << c.blocked;
    EXPECT_EQ(d.unchanged, d.matched.size());
    EXPECT_EQ(d.not_applied.size(), c.not_applied);
    EXPECT_EQ(d.risk, c.risk);
    EXPECT_EQ(d.match, c.other ? "other_model" : "same_camera");
    EXPECT_EQ(d.blocked.has_value(), c.blocked);
  }
  EXPECT_EQ(disruptive_lines(sample_comparison("x", std::nullopt, false, false)),
            std::vector<std::string>{"TriggerMode (TriggerSelector FrameStart) Off \u2192 On"});
  // A sample value has to be a single value, so an array throws at once.
  EXPECT_THROW(sample_value("X", json::Value::array()), std::logic_error);
}

}  // namespace
}  // namespace rudivedava::gui::features::setups
