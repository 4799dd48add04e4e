// The capture panel's update on its own state: what Capture & save,
// Capture All and the scheduled capture send, and what their answers leave
// and say.
#include "gui/features/capture_panel/capture_panel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "fixtures/file_manager.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/actions/actions.hpp"
#include "gui/features/capture_panel/saved.hpp"
#include "gui/features/keeping_session.hpp"
#include "gui/features/published.hpp"
#include "gui/prefs/prefs.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::capture_panel {
namespace {

using Stub = fixtures::KeepingSession;
using camera_profile::CameraKind;
using fixtures::saved;

// Only the id and the kind are set. The rest stays at its default, so a test that needs a camera
// already recording fills in forwarding and recording_path itself, as the Record All test does
// with sim:1.
session::CameraSnapshot camera(std::string id, CameraKind kind = CameraKind::area_scan) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  c.info.profile.kind = kind;
  return c;
}

// What the update asks of the window: the camera to open again, the
// camera to flash, the capture output typed.
std::optional<std::string> reopened(const Update& u) {
  // find gives a null pointer when no such event was raised. It becomes an empty optional here, so
  // a test that expects an id fails on the comparison instead of dereferencing null.
  const auto* e = events::find<events::Reopen>(u.events);
  return e ? std::optional(e->camera) : std::nullopt;
}
std::optional<std::string> flashed(const Update& u) {
  const auto* e = events::find<Flash>(u.events);
  return e ? std::optional(e->camera) : std::nullopt;
}
std::optional<std::string> output(const Update& u) {
  // The events are applied to plain default preferences, not to the fixture's, so the result shows
  // what the events alone set. It is empty when they keep no preference.
  const auto kept = events::kept(u.events, prefs::Prefs{});
  return kept ? std::optional(kept->output) : std::nullopt;
}

// One panel with its state, its preferences and a session that records what is sent. The context
// is built anew for each message, so a test changes a member between two messages and the next one
// sees it. The callbacks hold this, so a context must not outlive its fixture.
struct Fixture {
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  // The sender is built from stub, so stub has to stay declared above it: members are initialised
  // in the order of their declaration.
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop),
                            std::make_shared<runtime::Threads>(std::chrono::seconds(2))};
  session::SessionSnapshot snapshot;
  std::optional<std::string> selection = "sim:0";
  // The context's held_back callback picks one of these by its schedule argument, so a problem of
  // the schedule can be set without holding back a plain capture.
  bool held_back = false, schedule_held_back = false;
  // Empty stands for no recording to be had; Record All then sends nothing.
  std::optional<session::Forward> recording = session::Forward{};
  types::SharedFrame newest = types::share(types::Frame{});  // every camera's newest frame
  prefs::Prefs prefs = prefs::Prefs::defaults();
  State state;
  // The order matters: Capture All is expected to send to sim:0 before scanner:0, and a camera
  // pushed later is found at index 2.
  Fixture() { snapshot.cameras = {camera("sim:0"), camera("scanner:0", CameraKind::document_scanner)}; }
  Context context() {
    Context c{.snapshot = snapshot, .selection = selection};
    c.camera_selected = selection.has_value();
    c.held_back = [this](bool schedule) { return schedule ? schedule_held_back : held_back; };
    c.record_command = [this] { return recording; };
    c.latest_frame = [this](const std::string&) { return newest; };
    // The capability follows from the profile's kind, so scanner:0 counts as a document scanner
    // here without any device being asked.
    c.capabilities = [](const types::CameraInfo& camera) {
      types::Capabilities can;
      can.document_scanner = camera.profile.kind == CameraKind::document_scanner;
      return can;
    };
    return c;
  }
  // The preferences change only as the window keeps what the update raised.
  Update operator()(Msg m) {
    Update u = update(state, m, context(), prefs, sender);
    // Later messages see the changed settings only through this step. The events stay in the
    // returned update, so the test can still look at them.
    if (auto kept = events::kept(u.events, prefs)) prefs = std::move(*kept);
    return u;
  }
  // Whether the update took a file number: every known one may be behind.
  bool took_number(const std::function<Update()>& step) {
    // The step's own result is dropped, so a caller that wants the update assigns it inside its
    // lambda. Only a change of the generation counts, not by how much.
    const auto before = state.numbers.generation;
    step();
    return state.numbers.generation != before;
  }
  // The list grows over the fixture's whole life and is not emptied by reading. Tests therefore
  // compare it whole, look at its last entry or compare its size before and after.
  std::vector<std::string> sent() { return stub->ops(); }
};

TEST(CapturePanelUpdate, CaptureAndSaveSendsOnceForTheSelectedCameraUnlessHeldBack) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> before;
    std::vector<std::string> sent;
    // Compared with whether Withdraw was raised. It is false for a capture that is already running
    // too, since the second press starts nothing.
    bool underway;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases{
      {"the selected camera's capture goes out", nullptr, {"capture sim:0"}, true, {}},
      {"one capture at a time", [](Fixture& f) { f.state.capturing = {"sim:0"}; }, {}, false, {}},
      {"a problem of the panel holds it back", [](Fixture& f) { f.held_back = true; }, {}, false, {}},
      {"no camera, no capture", [](Fixture& f) { f.selection.reset(); }, {}, false, {}},
      {"a refusal to send is said at once", [](Fixture& f) { f.stub->refuse = "the session is shutting down"; }, {},
       false, "the session is shutting down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.before) c.before(f);
    // Taken before the message because the second case starts with sim:0 already capturing.
    // "Nothing changed" then means that set, not an empty one.
    const auto was = f.state.capturing;
    const auto u = f(CaptureAndSave{});
    EXPECT_EQ(f.sent(), c.sent);
    EXPECT_EQ(events::raised<events::Withdraw>(u.events), c.underway);
    const auto* notice = events::find<events::Notice>(u.events);
    EXPECT_EQ(notice ? std::optional(notice->text) : std::nullopt, c.error);
    // A refused send must not leave the camera marked as capturing: no answer would come to clear
    // the mark, and one capture at a time would then block the camera for good.
    if (!c.sent.empty()) EXPECT_TRUE(capturing(f.state, "sim:0"));
    else EXPECT_EQ(f.state.capturing, was) << "nothing counts as under way";
  }
}

TEST(CapturePanelUpdate, ItsFieldsKeepWhatWasTypedAndSetTheCaptureSettings) {
  struct Case {
    const char* what;
    std::optional<std::string> selection;
    Num kind;
    const char* text;
    std::function<std::string(const prefs::Prefs&)> value;  // the setting after it
    std::string expected;
    // A text is kept only when it differs from how its value is written. " 3" reads as 3 but is
    // written "3", so it stays, while "250" equals its value's text and goes.
    std::optional<std::string> typed;  // the field's text kept
  };
  const auto count = [](const prefs::Prefs& p) { return std::to_string(p.count); };
  // Both time-outs in one string, so each case also shows that the other one did not move:
  // "250/60000" is a changed capture time-out beside an untouched scan time-out.
  const auto timeout = [](const prefs::Prefs& p) { return fmt::format("{}/{}", p.timeout_ms, p.scan_timeout_ms); };
  const auto delay = [](const prefs::Prefs& p) { return std::to_string(p.schedule_delay_seconds); };
  const auto interval = [](const prefs::Prefs& p) { return fmt::format("{}", p.schedule_interval_seconds); };
  const std::vector<Case> cases{
      {"an invalid text leaves the value", "sim:0", Num::timeout, "abc", timeout, "5000/60000", "abc"},
      {"a text that reads as its value goes", "sim:0", Num::timeout, "250", timeout, "250/60000", {}},
      {"the scanner's field is its scan time-out", "scanner:0", Num::timeout, "30000", timeout, "5000/30000", {}},
      {"one that reads otherwise is kept", "sim:0", Num::count, " 3", count, "3", " 3"},
      {"a valid signed count is a count", "sim:0", Num::count, "+4", count, "4", "+4"},
      {"the delay", "sim:0", Num::delay, "2", delay, "2", {}},
      {"the interval", "sim:0", Num::interval, "1.5", interval, "1.5", {}},
      {"another panel's field is not the panel's", "sim:0", Num::fps, "25", count, "1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.selection = c.selection;
    f(NumberText{c.kind, c.text});
    EXPECT_EQ(c.value(f.prefs), c.expected);
    // Looked up with find, because indexing would add an empty entry and hide the difference
    // between no text kept and an empty one.
    const auto it = f.state.typed.find(c.kind);
    EXPECT_EQ(it == f.state.typed.end() ? std::nullopt : std::optional(it->second), c.typed);
  }
  Fixture f;
  f(CaptureFormat{"jpeg"});
  EXPECT_EQ(f.prefs.format, "jpeg");
  f(CaptureFormat{"gif"});
  EXPECT_EQ(f.prefs.format, "jpeg") << "a format the engine does not write is ignored";
  // The options card is a section of the preferences, so its toggle is read from the events
  // raised, while the shell's toggle below is read from the panel's own state.
  EXPECT_EQ(events::section(f(ToggleOptions{}).events, events::Section::Which::capture_options), true)
      << "the options card was closed";
  f(ToggleShell{});
  EXPECT_TRUE(f.state.shell_open);
  f(ToggleShell{});
  EXPECT_FALSE(f.state.shell_open);
  EXPECT_TRUE(f.sent().empty());
}

// A saved file still where it was saved is shown in the file manager; one
// moved or deleted since is said to be gone and nothing is opened in its
// stead; a file manager that cannot start is said with the reason.
TEST(CapturePanelUpdate, ShowInFileManagerShowsOnlyAFileThatIsStillThere) {
  rdv_fixtures::TempDir dir;
  const auto saved = dir / "a.png", gone = dir / "gone.png", link = dir / "link.png";
  std::ofstream(saved) << "png";
  // The link's target is never created. A check that follows links would call this file gone, yet
  // the second case expects the link itself to be shown.
  std::filesystem::create_symlink(dir / "moved.png", link);
  runtime::Threads threads;
  auto service = std::make_shared<rdv_fixtures::FileManager>();
  // No service, and the query for a folder application cannot start.
  auto absent = std::make_shared<rdv_fixtures::FileManager>();
  absent->running = false;
  const reveal::Opener desktop(threads, std::nullopt, reveal::Desktop{service, {}});
  const reveal::Opener broken(threads, (dir / "missing").string(), reveal::Desktop{absent, {}});
  struct Case {
    const char* what;
    const reveal::Opener* opener;
    std::filesystem::path file;
    // A running total over the cases, which share one service: the first two raise it to 1 and 2,
    // and the other three must leave it at 2. The cases therefore depend on their order.
    std::size_t shown;                  // files the service was asked to show by then
    std::optional<std::string> said;    // the notice, or its start
    std::optional<std::string> detail;
    notice::Level level = notice::Level::info;
  };
  const Case cases[] = {
      {"a file still there", &desktop, saved, 1, std::nullopt, std::nullopt},
      {"a link whose target went is shown as the link", &desktop, link, 2, std::nullopt, std::nullopt},
      {"a file gone since", &desktop, gone, 2, "The file is no longer available at its saved location", gone.string(),
       notice::Level::warning},
      {"gone, whatever the file manager", &broken, gone, 2, "The file is no longer available at its saved location",
       gone.string(), notice::Level::warning},
      {"no file manager to show one that is there", &broken, saved, 2,
       "Could not open the file manager: nothing can show " + saved.string() + ": ", std::nullopt,
       notice::Level::error},
  };
  Fixture f;
  // The messages go straight to update with this context, because the fixture's call operator
  // would build a fresh one without the opener. Only the opener changes from case to case.
  auto c = f.context();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c.opener = k.opener;
    const auto u = update(f.state, RevealFile{k.file.string()}, c, f.prefs, f.sender);
    const auto shown = service->shown(k.shown);
    EXPECT_EQ(shown.size(), k.shown);
    if (k.shown) {
      // With one file shown the last is the saved one. From the second case on it remains the
      // link, as nothing more is shown.
      EXPECT_EQ(shown.back(), k.shown == 1 ? saved : link);
    }
    // A file gone is said at once; what the reveal's thread finds comes
    // back as a message.
    const auto* notice = events::find<events::Notice>(u.events);
    // Declared outside the block below because notice may point into its events, which are read
    // until the end of the loop's body.
    std::optional<Update> later;
    // Only the last case gets in here: the cases with a missing file already have their notice,
    // and the cases that end well expect none.
    if (!notice && k.said && k.opener == &broken) {
      const auto answer = features::fixtures::published(u.task);
      ASSERT_TRUE(answer);
      later = update(f.state, *answer, c, f.prefs, f.sender);
      notice = events::find<events::Notice>(later->events);
    }
    // Stops the test on a mismatch, since the lines below dereference both the notice and the
    // expected text.
    ASSERT_EQ(notice != nullptr, k.said.has_value());
    if (!notice) continue;
    // Only the start is compared, because the "no file manager" text goes on with a reason after
    // its last colon.
    EXPECT_TRUE(notice->text.starts_with(*k.said)) << notice->text;
    EXPECT_EQ(notice->detail, k.detail);
    EXPECT_EQ(notice->level, k.level);
  }
  // No file, or no file manager: nothing is tried, nothing said.
  c.opener = &desktop;
  EXPECT_FALSE(events::find<events::Notice>(update(f.state, RevealFile{""}, c, f.prefs, f.sender).events));
  c.opener = nullptr;
  EXPECT_FALSE(events::find<events::Notice>(update(f.state, RevealFile{gone.string()}, c, f.prefs, f.sender).events));
  EXPECT_EQ(service->shown().size(), 2u);
  EXPECT_TRUE(f.sent().empty());
  // Stopped while the openers, both services and the temporary folder still exist, as those go
  // only at the end of the scope.
  threads.stop();
}

TEST(CapturePanelCommands, AScannerWaitsItsScanTimeOutAndTheScheduleSaturates) {
  Fixture f;
  f.prefs.timeout_ms = 700;
  f.prefs.scan_timeout_ms = 30000;
  f.prefs.count = 0;
  f.prefs.format = "";
  const auto c = f.context();
  // Without an id the command is for the selected camera. sim:0 is no scanner, so it takes
  // timeout_ms; scanner:0 below takes scan_timeout_ms although it is not selected.
  EXPECT_EQ(capture_command(c, f.prefs).timeout_ms, 700u) << "the selected camera";
  EXPECT_EQ(capture_command(c, f.prefs, "scanner:0").timeout_ms, 30000u);
  EXPECT_TRUE(scans(c, "scanner:0"));
  EXPECT_EQ(capture_command(c, f.prefs).count, 1u) << "at least one frame";
  EXPECT_EQ(capture_command(c, f.prefs).format, "png");
  // The largest number of seconds does not fit 64 bits once turned into milliseconds. A plain
  // multiplication by 1000 would wrap to 999 below the maximum, which the exact comparison below
  // would catch.
  f.prefs.schedule_delay_seconds = std::numeric_limits<std::uint64_t>::max();
  // 1e30 is far beyond a 64-bit integer, and converting such a double is undefined in C++. The
  // limit has to be applied before the conversion, not after it.
  f.prefs.schedule_interval_seconds = 1e30;
  const auto s = schedule_command(f.context(), f.prefs);
  EXPECT_EQ(s.timeout_ms, 700u) << "a scheduled capture inherits the capture's";
  EXPECT_EQ(s.first_at_ms, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.interval_ms, std::numeric_limits<std::uint64_t>::max());
}

TEST(CapturePanelUpdate, TheSaveToFieldSaysTheOutput) {
  Fixture f;
  auto u = f(OutputEdited{"/tmp/c/{seq}.png"});
  EXPECT_EQ(output(u), "/tmp/c/{seq}.png");
  EXPECT_TRUE(f.sent().empty());
}

// One fixture runs through the whole test, so each step builds on the state the one before it
// left: the count of sim:0 goes from 2 to 3, then stays there when nothing is saved.
TEST(CapturePanelUpdate, ACapturesAnswerLeavesTheLastSaveTheCountsAndTheError) {
  Fixture f;
  f(CaptureAndSave{});
  ASSERT_TRUE(capturing(f.state, "sim:0"));
  Update u;
  // The flag in Captured says whether the answer belongs to Capture All. Here it is false, so the
  // notice comes at once. A failed capture takes no file number.
  EXPECT_FALSE(f.took_number([&] { return u = f(Captured{"sim:0", false, unexpected(Error("storage is full\nfree some space"))}); }));
  // With nullopt the question is whether any camera is still capturing.
  EXPECT_FALSE(capturing(f.state, std::nullopt));
  ASSERT_TRUE(f.state.last_capture_error);
  EXPECT_EQ(f.state.last_capture_error->camera, "sim:0");
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Capture failed: storage is full")
      << "one line, the whole text as detail";
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, "storage is full\nfree some space");
  EXPECT_EQ(events::find<events::Notice>(u.events)->level, notice::Level::error);
  EXPECT_FALSE(flashed(u));
  EXPECT_TRUE(events::raised<Stored>(u.events)) << "a refused save moves the storage meter too";

  // Two files: the error goes, both count, the last one is the last save,
  // and its picture flashes; a series has no thumbnail.
  auto two = saved({"/c/run/a.png", "/c/run/b.png"}, 640, 480);
  two.destination = "archive";
  EXPECT_TRUE(f.took_number([&] { return u = f(Captured{"sim:0", false, two}); }));
  EXPECT_TRUE(events::raised<Stored>(u.events)) << "and so does a save";
  EXPECT_FALSE(f.state.last_capture_error) << "a capture that worked clears the camera's error";
  ASSERT_TRUE(f.state.last_capture);
  EXPECT_EQ(f.state.last_capture->path, "/c/run/b.png");
  EXPECT_EQ(f.state.last_capture->files, 2u);
  EXPECT_EQ(f.state.last_capture->frame_size, (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
  EXPECT_EQ(f.state.last_capture_destination, "archive");
  EXPECT_TRUE(f.state.series_saved);
  // The count is of files, not of answers: one answer with two files adds 2.
  EXPECT_EQ(f.state.captures_by_camera.at("sim:0"), 2u);
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Saved 2 files to run");
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, "/c/run");
  EXPECT_EQ(events::find<events::Notice>(u.events)->level, notice::Level::info);
  EXPECT_EQ(flashed(u), "sim:0");
  EXPECT_FALSE(f.state.pending_thumbnail);

  // One file: its picture comes from the camera's newest frame, under the
  // new save's own key.
  const auto first_key = f.state.last_capture->key;
  u = f(Captured{"sim:0", false, saved({"/c/run/c.png"})});
  EXPECT_EQ(f.state.captures_by_camera.at("sim:0"), 3u);
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Saved c.png");
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, "/c/run/c.png");
  // The size and destination of the save before, 640 x 480 and "archive", must not linger on a
  // save that came without them.
  EXPECT_FALSE(f.state.last_capture->frame_size);
  EXPECT_FALSE(f.state.last_capture_destination);
  ASSERT_TRUE(f.state.pending_thumbnail);
  EXPECT_NE(f.state.pending_thumbnail->first, first_key);
  // The picture is made later, in the background. The shared key lets a late one be recognised as
  // belonging to an older save and dropped.
  EXPECT_EQ(f.state.pending_thumbnail->first, f.state.last_capture->key);
  EXPECT_EQ(f.state.pending_thumbnail->second, f.newest);

  // Nothing saved: the last save stays, nothing flashes, no number is taken.
  f.state.pending_thumbnail.reset();
  EXPECT_FALSE(f.took_number([&] { return u = f(Captured{"sim:0", false, saved({})}); }));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Captured 0 frames");
  EXPECT_EQ(f.state.last_capture->path, "/c/run/c.png");
  EXPECT_FALSE(flashed(u));

  // A scanner's preview is not the page it saved, and a camera without a
  // frame leaves the save without a picture.
  u = f(Captured{"scanner:0", false, saved({"/c/page.png"})});
  // The fixture has a newest frame for every camera, the scanner too, so the missing picture comes
  // from the camera being a scanner and not from a lack of frames.
  EXPECT_FALSE(f.state.pending_thumbnail);
  f.newest = nullptr;
  u = f(Captured{"sim:0", false, saved({"/c/run/d.png"})});
  EXPECT_FALSE(f.state.pending_thumbnail);
  EXPECT_EQ(f.state.captures_by_camera.at("scanner:0"), 1u);

  // A camera that must be opened again says so, before what the failure
  // says (the window acts in the order raised).
  u = f(Captured{"sim:0", false, unexpected(Error(camera::reopen_code, "camera sim:0 lost its control"))});
  EXPECT_EQ(reopened(u), "sim:0");
  std::vector<std::string_view> raised;
  for (const auto& e : u.events) raised.push_back(name_of(e));
  // The whole list is compared, so this checks the order and also that nothing else, such as
  // Flash, was raised.
  EXPECT_EQ(raised, (std::vector<std::string_view>{"Reopen", "Stored", "Notice"}));
}

TEST(CapturePanelUpdate, CaptureAllSpeaksOnceItsLastAnswerIsIn) {
  Fixture f;
  f.state.capturing = {"scanner:0"};
  auto u = f(CaptureAll{});
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"capture sim:0"})) << "a camera whose capture runs is left out";
  EXPECT_FALSE(events::find<events::Notice>(u.events));

  // A new fixture brings a new session too, so the list of what was sent starts empty again.
  f = Fixture{};
  f(CaptureAll{});
  ASSERT_EQ(f.sent(), (std::vector<std::string>{"capture sim:0", "capture scanner:0"}));
  u = f(Captured{"sim:0", true, unexpected(Error("disk full"))});
  EXPECT_FALSE(events::find<events::Notice>(u.events)) << "nothing while an answer is outstanding";
  EXPECT_TRUE(f.state.last_capture_error) << "the camera's error is kept at once";
  u = f(Captured{"scanner:0", true, saved({"/c/page.png"})});
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  // The first number counts failures and the second the cameras asked. The scanner's saved page is
  // not mentioned once one camera has failed.
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Capture failed on 1 of 2 cameras: disk full");
  EXPECT_EQ(events::find<events::Notice>(u.events)->level, notice::Level::error);
  EXPECT_FALSE(f.state.batch);

  // Without a failure: every file, and what each camera saved where.
  f(CaptureAll{});
  f(Captured{"sim:0", true, saved({"/c/a.png"})});
  auto to_dock = saved({"run/b.png", "run/c.png"});
  to_dock.destination = "dock";
  u = f(Captured{"scanner:0", true, to_dock});
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Saved 3 files from 2 cameras");
  // One line for each camera. A single file is named with its folder, while several are only
  // counted; with a destination, that name comes first and the folder follows in brackets.
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, "sim:0: a.png in /c\nscanner:0: 2 files in dock (run)");
  // A single camera's answer speaks as its own.
  f.state.capturing = {"scanner:0"};
  f(CaptureAll{});
  u = f(Captured{"sim:0", true, saved({"/c/e.png", "/c/f.png"})});
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Saved 2 files to c");
  // The scanner was marked by hand and gets no answer that would clear it. Left in place, it would
  // keep the next Capture All from asking both cameras, and "2 of 2" would not come out.
  f.state.capturing.clear();

  // Every submission refused: the summary at once.
  f.stub->refuse = "the session is shutting down";
  u = f(CaptureAll{});
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text,
            "Capture failed on 2 of 2 cameras: the session is shutting down");
  // No answer will follow a refused submission, so a batch left open here would wait for ever, and
  // so would the cameras' marks.
  EXPECT_FALSE(f.state.batch);
  EXPECT_FALSE(capturing(f.state, std::nullopt));
}

TEST(CapturePanelUpdate, TheScheduleSendsOnceAndItsAnswerNamesTheJob) {
  Fixture f;
  f(ScheduleEnabled{true});
  EXPECT_TRUE(f.state.on_schedule);
  f.schedule_held_back = true;
  f(StartCaptureJob{});
  EXPECT_TRUE(f.sent().empty()) << "the schedule's problem holds it back";
  f.schedule_held_back = false;
  auto u = f(StartCaptureJob{});
  f(StartCaptureJob{});
  // Three presses, one command: the first was held back, and the third came while the second was
  // still unanswered.
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"schedule sim:0"}));
  EXPECT_TRUE(events::raised<events::Withdraw>(u.events));
  EXPECT_TRUE(sent_for(f.state, "sim:0"));
  EXPECT_FALSE(capturing(f.state, "sim:0")) << "a schedule is no capture in flight";

  struct Case {
    Result<replies::ScheduleReply> reply;
    std::string notice;
    notice::Level level;
  };
  replies::ScheduleReply seven;
  seven.job.id = 7;
  for (const auto& c : {Case{seven, "Capture job 7 scheduled", notice::Level::info},
                        Case{unexpected(Error("first_at_ms is in the past")),
                             "Could not schedule the capture: first_at_ms is in the past", notice::Level::error}}) {
    SCOPED_TRACE(c.notice);
    // Put back by hand in each round, because the answer of the round before has cleared it.
    // Success and failure must both free the camera.
    f.state.scheduling = {"sim:0"};
    u = f(Scheduled{"sim:0", c.reply});
    EXPECT_FALSE(sent_for(f.state, "sim:0"));
    ASSERT_TRUE(events::find<events::Notice>(u.events));
    EXPECT_EQ(events::find<events::Notice>(u.events)->text, c.notice);
    EXPECT_EQ(events::find<events::Notice>(u.events)->level, c.level);
  }
  f(ScheduleEnabled{false});
  EXPECT_FALSE(f.state.on_schedule);
}

TEST(CapturePanelUpdate, RecordAllStartsAndStopsAsOneBatchEach) {
  Fixture f;
  // A third camera that already records, so it is the one Record All leaves out when starting and
  // the only one it asks when stopping.
  f.snapshot.cameras.push_back(camera("sim:1"));
  f.snapshot.cameras[2].forwarding = "/r/sim-1.mp4";
  f.snapshot.cameras[2].recording_path = "/r/sim-1.mp4";
  auto u = f(RecordAll{true});
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"forward sim:0"})) << "not the scanner, nor a camera that records";
  EXPECT_TRUE(recording_all_for(f.state, "sim:0"));
  EXPECT_TRUE(sent_for(f.state, "sim:0"));
  u = f(RecordAllStarted{"sim:0", unexpected(Error("ffmpeg was not found"))});
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  // "1 of 1" counts the cameras that were asked to start, not the three in the snapshot.
  EXPECT_EQ(events::find<events::Notice>(u.events)->text,
            "Could not start recording on 1 of 1 cameras: ffmpeg was not found");
  EXPECT_FALSE(recording_all_for(f.state, std::nullopt));

  // A stop that worked takes its file's number and says nothing.
  u = f(RecordAll{false});
  EXPECT_EQ(f.sent().back(), "stop_forward sim:1");
  EXPECT_TRUE(f.took_number([&] { return u = f(RecordAllStopped{"sim:1", replies::StopForwardReply{}}); }));
  EXPECT_FALSE(events::find<events::Notice>(u.events));
  EXPECT_FALSE(f.state.stop_batch);

  // A stop that failed: its camera to open again, the summary, no number.
  f(RecordAll{false});
  // The messages do not change the snapshot, so sim:1 still reads as recording after the
  // successful stop above. That is why a second Record All stop asks it again.
  EXPECT_FALSE(f.took_number([&] {
    return u = f(RecordAllStopped{"sim:1", unexpected(Error(camera::reopen_code, "camera sim:1 lost its control"))});
  }));
  EXPECT_EQ(reopened(u), "sim:1");
  EXPECT_EQ(events::find<events::Notice>(u.events)->text,
            "Could not stop recording on 1 of 1 cameras: camera sim:1 lost its control");

  // No recording to be had: nothing goes out; every start refused: the summary at once.
  const auto before = f.sent().size();
  f.recording.reset();
  EXPECT_FALSE(events::find<events::Notice>(f(RecordAll{true}).events));
  // Compared by size because the list still holds the commands of the earlier steps.
  EXPECT_EQ(f.sent().size(), before);
  f.recording = session::Forward{};
  f.stub->refuse = "the session is shutting down";
  u = f(RecordAll{true});
  EXPECT_EQ(events::find<events::Notice>(u.events)->text,
            "Could not start recording on 1 of 1 cameras: the session is shutting down");
  // The refused start closes its batch at once, as no answer is left to close it later.
  EXPECT_FALSE(f.state.start_batch);
  EXPECT_FALSE(recording_all_for(f.state, std::nullopt));
}

}  // namespace
}  // namespace rudivedava::gui::features::capture_panel
