// The Save-to pickers on their own state, with real files in a private
// state folder and their jobs on a worker set: the editor's form undo, its
// problem lines, saving, removing and drive destinations through the
// store, and the polls of destinations.json and of the chosen folder on a
// clock the test moves.
#include "gui/features/destinations/destinations.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "fixtures/flock_waiters.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/platform/fake/fake.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::destinations {
namespace {

namespace fs = std::filesystem;
namespace dp = ::rudivedava::gui::destinations;
using namespace std::chrono_literals;
using destination::Destination;
using Errors = std::vector<std::pair<Field, std::string>>;

// The refusals are spelled out in full and compared character for character with the editor's
// error lines, so rewording one means changing it here too.
constexpr std::string_view kNameRule =
    "destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'";
constexpr std::string_view kAbsolute = "a folder destination needs an absolute path without control characters";

// A file that cannot be opened reads as an empty string, so a comparison of before and after also
// works for a file that is absent both times.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names(const std::vector<Destination>& list) {
  std::vector<std::string> out;
  for (const Destination& d : list) out.push_back(d.name);
  return out;
}

// Sorted, because a directory is iterated in no particular order. A missing folder makes the
// iterator throw, so callers check for it first.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// One picker together with what its window would keep for it: the pattern, the clock and the
// events raised so far. Members are built from top to bottom and destroyed from bottom to top, so
// their order matters: dir exists before the variable that names it, and workers are joined before
// the picker, the exit steps and the folder go.
struct Rig {
  rdv_fixtures::TempDir dir{"rdv-destinations"};
  rdv_fixtures::ScopedEnv state{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv scene{"RUDIVEDAVA_SCREENSHOT_SCENE", ""};  // no real drives
  Instant now{std::chrono::seconds(1000)};
  fs::path root = dir / "captures";
  std::string pattern = (root / "{camera}.png").string();
  std::vector<local_history::DestinationChange> changes;
  // The last focus name an event gave; send clears it first, so a value belongs to the latest
  // message or to the jobs it started.
  std::optional<std::string_view> focus;
  // Unset until a RevertEnded arrives, which keeps "no answer yet" apart from a refusal, which is
  // false.
  std::optional<bool> reverted;
  // Passed on in each context; a test sets it to replace the folder check with an answer of its
  // own.
  std::function<FolderStatus(const fs::path&)> check;
  // False hands the picker a null worker set, and its jobs then end without an answer.
  bool threads = true;
  std::vector<std::function<void()>> on_exit;  // undone before the state folder goes
  // Runs the steps in the order they were added. It holds on_exit by reference, so on_exit has to
  // be declared before it to be still alive in the destructor.
  struct OnExit {
    std::vector<std::function<void()>>& steps;
    ~OnExit() {
      for (auto& step : steps) step();
    }
  } undo_on_exit{on_exit};
  Picker picker;
  runtime::Threads workers;  // joined first, while the state folder is still named

  // The entries are stored before load_at_boot, so the picker starts with them in its list. With
  // remember false, a choice made in the picker leaves the stored preferred destination alone.
  explicit Rig(std::vector<Destination> saved = {}, bool remember = true) {
    for (const Destination& d : saved) destination::save(d);
    picker = load_at_boot(remember, false, now);
  }
  Destination folder(const std::string& name) { return {name, dir / name}; }
  // Built anew for each call, because the pattern, the clock, the check and the thread switch may
  // all have changed since the last one.
  Context context() { return {pattern, now, root, threads ? &workers : nullptr, {}, check}; }
  // Does the window's part for the events of an update: the pattern is replaced, list changes are
  // appended in order, and the outcome of a revert is noted. It takes a copy of the update, as it
  // moves strings and changes out of the events.
  void take(Update u) {
    for (auto& e : u.events) {
      if (auto* p = std::get_if<PatternChanged>(&e)) pattern = std::move(p->pattern);
      if (auto* c = std::get_if<ListChanged>(&e)) changes.push_back(std::move(c->change));
      if (auto* r = std::get_if<RevertEnded>(&e)) reverted = r->made;
      // An event without a focus name leaves the earlier one standing, so ticks that follow a
      // message do not wipe what it focused.
      if (auto* f = std::get_if<SheetFocus>(&e); f && f->focus) focus = f->focus;
    }
  }
  Update send(const Msg& m) {
    focus.reset();  // what this message focuses, or what its jobs' answers do
    Update u = update(picker, m, context());
    // Given a copy, so the update returned to the test still has its events and its task.
    take(u);
    return u;
  }
  void tick() { take(destinations::tick(picker, context())); }
  // Names each job that settle waits for; busy covers the changes to the store. A new kind of job
  // has to be added here, or settle could return while it is still running.
  bool idle() {
    return !busy(picker) && !picker.folder_job && !picker.preferred_job && !(picker.editor && picker.editor->test_job) &&
           !picker.watch->list_job && !picker.watch->volumes_job;
  }
  // Ticks until every job has answered, the clock standing still.
  void settle(std::chrono::seconds bound = 3s) {
    // The bound is measured on the real clock, because rig.now does not move in here. The tick
    // comes before the idle question: after a test has moved the clock, the picker is idle until
    // that tick starts the poll that is now due.
    for (auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;) {
      tick();
      if (idle()) return;
      std::this_thread::sleep_for(2ms);
    }
    // Records a failure without ending the test, so the checks after settle still run and show the
    // state it got stuck in.
    ADD_FAILURE() << "the jobs did not answer within " << bound.count() << " s";
  }
  // The editor filled in by typing, as a user would.
  void fill(const std::string& name, const std::string& folder) {
    // Opens the empty editor that the two messages after it write into.
    send(dp::AddFolder{});
    send(dp::Name{name});
    send(dp::Folder{folder});
  }
};

// ---- the editor's own undo --------------------------------------------------

TEST(DestinationEditor, TypingMergesIntoOneUndoEntryWithin600Milliseconds) {
  // One message and the pause before it. The pause may be negative, which stands for a clock that
  // went back.
  struct Step {
    Msg message;
    std::chrono::milliseconds after;  // since the previous step
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    // How many undo entries the steps leave behind, and below it the form after a single undo.
    // With 0 entries that undo changes nothing.
    std::size_t entries;
    Form after_one_undo;
  };
  // The 600 ms run from the previous edit, not from the first: "lin" comes 300 + 599 = 899 ms
  // after "l" and still merges. An entry whose edits cancel out disappears. A change of field or a
  // folder from the dialog starts a new entry even after 10 ms. The dialog's "/b" also fills in
  // the empty name, so undoing the typing after it gives back both "b" and "/b".
  const Case cases[] = {
      {"letters with short pauses",
       {{dp::Name{"l"}, 0ms}, {dp::Name{"li"}, 300ms}, {dp::Name{"lin"}, 599ms}},
       1,
       {"", ""}},
      {"a letter typed and deleted", {{dp::Name{"l"}, 0ms}, {dp::Name{""}, 100ms}}, 0, {"", ""}},
      {"a name and then a folder", {{dp::Name{"l"}, 0ms}, {dp::Folder{"/x"}, 10ms}}, 2, {"l", ""}},
      {"a pause of 600 ms", {{dp::Name{"l"}, 0ms}, {dp::Name{"li"}, 600ms}}, 2, {"l", ""}},
      {"a clock that reads earlier", {{dp::Name{"l"}, 0ms}, {dp::Name{"li"}, -50ms}}, 1, {"", ""}},
      {"the folder dialog after typing",
       {{dp::Folder{"/a"}, 0ms}, {dp::EditorFolderChosen{"/media/u/My Photos"}, 10ms}},
       2,
       {"", "/a"}},
      {"typing after the folder dialog",
       {{dp::EditorFolderChosen{"/b"}, 0ms}, {dp::Folder{"/bc"}, 10ms}},
       2,
       {"b", "/b"}},
      {"the dialog cancelled", {{dp::EditorFolderChosen{std::nullopt}, 0ms}}, 0, {"", ""}},
      {"a dialog path that is not UTF-8", {{dp::EditorFolderChosen{"/tmp/bad\xff"}, 0ms}}, 0, {"", ""}},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so neither undo entries nor the time of the last edit carry over.
    Rig rig;
    rig.send(dp::AddFolder{});
    for (const Step& s : c.steps) {
      // Moved before the message is sent, so the pause lies in front of its own step.
      rig.now += s.after;
      rig.send(s.message);
    }
    ASSERT_TRUE(rig.picker.editor) << c.what;
    EXPECT_EQ(rig.picker.editor->undo.size(), c.entries) << c.what;
    undo(rig.picker);
    EXPECT_EQ(rig.picker.editor->form, c.after_one_undo) << c.what;
  }
}

TEST(DestinationEditor, KeepsTheNewest200EditsAndANewEditEndsRedo) {
  Rig rig;
  rig.send(dp::AddFolder{});
  // One second between edits is more than the merge window, so each name is an entry of its own.
  // The entries hold the forms before each edit: empty, n1, up to n200. That is 201, one more than
  // fits, so the empty form drops out and undoing everything ends at n1.
  for (int i = 1; i <= 201; ++i) {
    rig.now += 1s;
    rig.send(dp::Name{"n" + std::to_string(i)});
  }
  // Refers into the open editor, and is used only until the next AddFolder below puts a new editor
  // in its place.
  Editor& e = *rig.picker.editor;
  ASSERT_EQ(e.undo.size(), kUndoEntries);
  // undo returns false once no entry is left, and that ends the loop; each step also moves one
  // entry to redo.
  while (undo(rig.picker)) {
  }
  EXPECT_EQ(e.form.name, "n1") << "the first edit fell out";
  EXPECT_EQ(e.redo.size(), kUndoEntries);
  EXPECT_TRUE(redo(rig.picker));
  EXPECT_EQ(e.form.name, "n2");
  rig.now += 1s;
  // One redo was taken out of 200, so there are still entries here for the new edit to discard.
  rig.send(dp::Folder{"/x"});
  EXPECT_TRUE(e.redo.empty());
  EXPECT_FALSE(redo(rig.picker));

  // The root folder from the dialog names an unnamed destination "folder".
  rig.send(dp::AddFolder{});
  rig.send(dp::EditorFolderChosen{"/"});
  EXPECT_EQ(rig.picker.editor->form, (Form{"folder", "/"}));
}

// ---- the editor's problem lines --------------------------------------------

// As root the test process takes a mount namespace of its own before any
// thread starts, so the bind mounts its tests make never outlive it.
bool private_mounts = false;
struct PrivateMounts : ::testing::Environment {
  void SetUp() override {
    // The order counts, and each step runs only if the one before succeeded. Without root nothing
    // is touched. The recursive MS_PRIVATE is needed after unshare because a new namespace keeps
    // the propagation of the old one: where "/" is shared, a bind mount made here would also
    // appear outside.
    private_mounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                     ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
};
// Registered while static objects are initialised, which is before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
[[maybe_unused]] const auto* const private_mounts_environment =
    ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// A folder made read-only for the test: a read-only bind mount as root
// (permission bits do not stop root), its bits otherwise. False when
// neither can be had here.
bool make_read_only(Rig& rig, const fs::path& folder) {
  // The folder has to exist first, both for chmod and as the source and target of the bind mount.
  fs::create_directories(folder);
  if (::geteuid() != 0) {
    ::chmod(folder.c_str(), 0500);
    // Gives the write bit back when the rig ends, before its temporary folder is removed.
    rig.on_exit.push_back([folder] { ::chmod(folder.c_str(), 0700); });
    return true;
  }
  if (!private_mounts) return false;
  // Two mounts are needed, since a plain bind ignores the read-only flag: the first lays the
  // folder over itself, and the remount below makes that new mount read-only.
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  // Noted before the remount, so the bind mount is taken away even if the remount fails.
  rig.on_exit.push_back([folder] { ::umount(folder.c_str()); });
  return ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Collects the leftovers of the write test by their name prefix. A missing folder counts as having
// none, because a refused or failed test may not have made it.
std::vector<std::string> probes_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::is_directory(folder)) return out;
  for (const std::string& name : entries_of(folder)) {
    if (name.starts_with(".rudivedava-write-test-")) out.push_back(name);
  }
  return out;
}

TEST(DestinationEditor, ProblemLinesNameTheFieldAndKeepWhatWasTyped) {
  using Result = std::optional<std::pair<std::string, bool>>;  // (text, is error); "@" stands for the folder
  struct Case {
    const char* what;
    std::string name;
    // Prepares the folder and gives the message that fills the field in;
    // none: this case cannot be set up here.
    std::function<std::optional<Msg>(Rig&)> folder;
    std::optional<Msg> action;  // none: the line shows as the field is filled in
    // The problems tied to a field. In the cases that expect one, no result line is expected
    // beside it: the action is refused before its job gives an answer.
    Errors errors;
    Result result;
  };
  // One character past the 64 that the rule allows.
  const std::string n65(65, 'n');
  // The inner function keeps its own copy of sub, as it is called from the case table long after
  // the argument has gone. The full path is known only once the case has its rig.
  auto typed = [](std::string sub) {
    return [sub](Rig& rig) -> std::optional<Msg> { return dp::Folder{(rig.dir / sub).string()}; };
  };
  auto relative = [](Rig&) -> std::optional<Msg> { return dp::Folder{"shots"}; };
  // A regular file where the folder should be, so creating a folder or a probe file at that path
  // fails with "Not a directory".
  auto a_file = [](Rig& rig) -> std::optional<Msg> {
    std::ofstream(rig.dir / "notes.txt") << "x";
    return dp::Folder{(rig.dir / "notes.txt").string()};
  };
  auto read_only = [](Rig& rig) -> std::optional<Msg> {
    if (!make_read_only(rig, rig.dir / "locked")) return std::nullopt;
    return dp::Folder{(rig.dir / "locked").string()};
  };
  const Case cases[] = {
      {"an empty name", "", typed("ok"), dp::Save{}, {{Field::Name, std::string(kNameRule)}}, {}},
      {"only spaces", "   ", typed("ok"), dp::Save{}, {{Field::Name, std::string(kNameRule)}}, {}},
      {"65 characters", n65, typed("ok"), dp::Save{}, {{Field::Name, std::string(kNameRule)}}, {}},
      {"a name taken", "line-1", typed("other"), dp::Save{},
       {{Field::Name, "a destination named line-1 already exists; choose another name"}}, {}},
      {"a relative folder", "shots", relative, dp::Save{}, {{Field::Folder, std::string(kAbsolute)}}, {}},
      {"both wrong", "", relative, dp::Test{},
       {{Field::Name, std::string(kNameRule)}, {Field::Folder, std::string(kAbsolute)}}, {}},
      {"a path that is not UTF-8", "keep",
       [](Rig& rig) -> std::optional<Msg> { return dp::EditorFolderChosen{(rig.dir / "bad\xff").string()}; },
       std::nullopt, {{Field::Folder, std::string(kNotUtf8)}}, {}},
      {"a file saved to", "notes", a_file, dp::Save{}, {}, Result{{"Create folder @: Not a directory", true}}},
      {"a file tested", "notes", a_file, dp::Test{}, {}, Result{{"Create @: Not a directory", true}}},
      {"a read-only folder", "locked", read_only, dp::Test{}, {},
       Result{{"Create destination write test: Read-only file system", true}}},
      {"a missing folder, made by the test", "open", typed("open"), dp::Test{}, {},
       Result{{"Created the folder, which is writable: @", false}}},
      {"a writable folder",
       "there",
       [](Rig& rig) -> std::optional<Msg> {
         fs::create_directories(rig.dir / "there");
         return dp::Folder{(rig.dir / "there").string()};
       },
       dp::Test{},
       {},
       Result{{"Folder is writable: @", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // line-1 is stored beforehand for two reasons: the taken name needs something to clash with,
    // and destinations.json has contents whose change would show.
    Rig rig({{"line-1", fs::path("/srv/line-1")}});
    const std::string before = slurp(destination::file_path());
    const std::optional<Msg> fill = c.folder(rig);
    if (!fill) {
      // Root without a mount namespace of its own: nothing here can make
      // a folder read-only without touching the machine's mounts.
      ASSERT_FALSE(private_mounts) << "a read-only bind mount failed";
      // Says so in the output and goes on, so the remaining cases still run.
      std::cout << "[  SKIPPED ] " << c.what << ": no private mount namespace here\n";
      continue;
    }
    rig.send(dp::AddFolder{});
    // The name goes in before the folder, because a folder chosen in the dialog would name a
    // destination that has no name yet.
    rig.send(dp::Name{c.name});
    rig.send(*fill);
    // Read back from the field rather than taken from the case: a refused dialog path leaves the
    // field empty, and the form is later expected to be just as it was here.
    const std::string shown = rig.picker.editor->form.folder;
    if (c.action) rig.send(*c.action);
    rig.settle();
    ASSERT_TRUE(rig.picker.editor);
    const Editor& e = *rig.picker.editor;
    EXPECT_EQ(e.errors, c.errors);
    Result result = c.result;
    // Puts the folder in for the "@", which the table could not hold because each rig has a
    // temporary folder of its own.
    if (result && result->first.find('@') != std::string::npos) {
      result->first.replace(result->first.find('@'), 1, shown);
    }
    EXPECT_EQ(e.result, result);
    EXPECT_EQ(e.form, (Form{c.name, shown})) << "nothing typed is lost";
    // Only a typed folder can be compared and searched; the path refused from the dialog never
    // reached the field.
    if (const auto* f = std::get_if<dp::Folder>(&*fill)) {
      EXPECT_EQ(shown, f->text);
      EXPECT_EQ(probes_in(f->text), std::vector<std::string>{}) << "no probe file is left";
    }
    // Nothing may reach the store from a refused save, a failed one or a mere test, and so no
    // change is recorded for undo either.
    EXPECT_EQ(slurp(destination::file_path()), before);
    EXPECT_TRUE(rig.changes.empty());
  }
}

// ---- folder dialogs --------------------------------------------------------

TEST(DestinationDialogs, TheFolderDialogsAnswerAsTheirOwnMessages) {
  // Both dialogs run through the same steps; editor tells which one is asked for. An empty answer
  // is a cancelled dialog.
  struct Case {
    const char* what;
    bool editor;
    std::optional<std::string> answer;
    std::string pattern;  // "@" stands for the capture root
    std::optional<std::string> status;
    Form form;
  };
  const Case cases[] = {
      {"a folder for this computer", false, "/mnt/x", "/mnt/x/{camera}.png", std::nullopt, {}},
      {"the dialog cancelled", false, std::nullopt, "@/{camera}.png", std::nullopt, {}},
      {"a path that is not UTF-8", false, "/mnt/\xff", "@/{camera}.png", std::string(kNotUtf8), {}},
      {"the editor's folder", true, "/media/u/My Photos", "@/{camera}.png", std::nullopt,
       {"My-Photos", "/media/u/My Photos"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    if (c.editor) rig.send(dp::AddFolder{});
    // Stands in for the desktop: it hands out the queued answer and keeps a record of what was
    // asked.
    platform::fake::Shell shell;
    auto& dialogs = static_cast<platform::fake::Dialogs&>(shell.dialogs());
    dialogs.answers.push_back(c.answer);
    // The update itself opens no dialog. It returns a task, which the test runs against the fake
    // shell as the window would against the real one.
    const Update asked = rig.send(c.editor ? Msg(dp::ChooseEditorFolder{}) : Msg(dp::ChooseFolder{}));
    std::vector<Msg> got;
    // The answer comes out as a message and changes nothing until it is sent back to the picker
    // below.
    asked.task.run(shell, [&](Msg m) { got.push_back(std::move(m)); });
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, platform::FileDialog::Kind::choose_folder);
    EXPECT_EQ(dialogs.asked[0].title, c.editor ? "" : "Save captures in");
    ASSERT_EQ(got.size(), 1u);
    rig.send(got[0]);
    std::string pattern = c.pattern;
    // Swaps the "@" for the capture root of this rig, keeping the rest: "@/{camera}.png" becomes
    // the root followed by "/{camera}.png".
    if (pattern.starts_with("@")) pattern = rig.root.string() + pattern.substr(1);
    EXPECT_EQ(rig.pattern, pattern);
    EXPECT_EQ(rig.picker.status, c.status);
    EXPECT_EQ(rig.picker.status_is_error, c.status.has_value());
    if (c.editor) {
      // The space in "My Photos" is not allowed in a name, so the suggested one has a dash there,
      // while the folder keeps its own spelling.
      EXPECT_EQ(rig.picker.editor->form, c.form);
    }
  }
}

// ---- saving and removing ---------------------------------------------------

TEST(DestinationEditor, ASaveWritesTheEntrySelectsItAndIsOneUndoableChange) {
  Rig rig;
  // An absolute pattern inside the capture root, so that selecting a destination has something to
  // shorten.
  rig.pattern = (rig.root / "a/b.png").string();
  rig.fill("line-1", (rig.dir / "line-1").string());
  rig.send(dp::Save{});
  // True however fast the worker is, since an answer is taken in by a tick and none has run yet.
  ASSERT_TRUE(busy(rig.picker));
  // Ignored while the save runs; the scroll message after it still gets through, because it does
  // not touch the form.
  rig.send(dp::Undo{});
  rig.send(dp::BodyScrolled{true});
  EXPECT_EQ(rig.picker.editor->form.folder, (rig.dir / "line-1").string()) << "no undo while saving";
  EXPECT_TRUE(rig.picker.body_scrolled);
  rig.settle();

  EXPECT_FALSE(rig.picker.editor);
  EXPECT_EQ(rig.picker.status, "Saved line-1");
  EXPECT_EQ(rig.picker.selected, "line-1");
  EXPECT_EQ(names(rig.picker.destinations), std::vector<std::string>{"line-1"}) << "the list was read again";
  EXPECT_EQ(destination::read().preferred, "line-1");
  EXPECT_TRUE(fs::is_directory(rig.dir / "line-1"));
  EXPECT_EQ(rig.pattern, "a/b.png") << "a destination's pattern is relative";
  ASSERT_EQ(rig.changes.size(), 1u);
  EXPECT_EQ(rig.changes[0].description, "Add destination line-1");
  // The change holds both sides, enough to be undone and redone later: the absolute pattern and no
  // selection before, the relative pattern and the new entry after. The empty before marks it as
  // an addition.
  const Change& added = *change_of(rig.changes[0]);
  EXPECT_EQ(added.pattern_before, (rig.root / "a/b.png").string());
  EXPECT_EQ(added.selected_before, std::nullopt);
  EXPECT_EQ(added.pattern_after, "a/b.png");
  EXPECT_EQ(added.after, rig.folder("line-1"));
  EXPECT_FALSE(added.before);

  // Editing it is an edit; once another process removed it, the editor says so.
  rig.send(dp::Edit{"line-1"});
  EXPECT_EQ(rig.focus, "destination-name");
  rig.send(dp::Folder{(rig.dir / "moved").string()});
  rig.send(dp::Save{});
  rig.settle();
  ASSERT_EQ(rig.changes.size(), 2u);
  EXPECT_EQ(rig.changes[1].description, "Edit destination line-1");
  // An edit carries the old entry as well, and that is what tells it from an addition.
  EXPECT_EQ(change_of(rig.changes[1])->before, rig.folder("line-1"));

  rig.send(dp::Edit{"line-1"});
  // Taken out of the store behind the picker's back, and then out of its list by hand, so no poll
  // is needed.
  destination::remove("line-1");
  rig.picker.destinations.clear();  // as the next poll would have it
  rig.send(dp::Save{});
  // There without a settle: the entry is missing from the picker's own list, so the save ends
  // before any job starts.
  EXPECT_EQ(rig.picker.editor->result,
            (std::pair<std::string, bool>{"This destination was removed; reopen the editor", true}));
}

TEST(DestinationEditor, JobsWithoutWorkerThreadsEndUnanswered) {
  Rig rig;
  // Without workers a job has nowhere to run. It ends unanswered, and the next tick turns that
  // into an error instead of leaving the editor busy for good.
  rig.threads = false;
  rig.fill("line-1", (rig.dir / "line-1").string());
  rig.send(dp::Save{});
  rig.tick();
  ASSERT_TRUE(rig.picker.editor);
  EXPECT_EQ(rig.picker.editor->result, (std::pair<std::string, bool>{"Saving stopped without an answer", true}));
  EXPECT_FALSE(busy(rig.picker)) << "the form is open for another try";
  EXPECT_TRUE(destination::list().empty());
  rig.send(dp::Test{});
  rig.tick();
  EXPECT_EQ(rig.picker.editor->result,
            (std::pair<std::string, bool>{"The check stopped without an answer", true}));
  // Neither the save nor the test got as far as making the folder.
  EXPECT_FALSE(fs::exists(rig.dir / "line-1"));
}

TEST(DestinationRemoval, RemovesTheEntryAndNeverItsFiles) {
  Rig rig;
  destination::save(rig.folder("line-1"));
  destination::save(rig.folder("line-2"));
  // Loaded again, because the rig made its picker before these entries were stored.
  rig.picker = load_at_boot(true, false, rig.now);
  fs::create_directory(rig.dir / "line-1");
  std::ofstream(rig.dir / "line-1" / "shot.png") << "png";
  // Selected up front, so that the removal has a selection to take away.
  ASSERT_TRUE(select_preferred(rig.picker, "line-1") == std::nullopt);

  rig.send(dp::AskRemove{"line-1"});
  // The question opens with the focus on Cancel, so pressing Enter by habit removes nothing.
  EXPECT_EQ(rig.focus, "destination-remove-cancel");
  rig.send(dp::ConfirmRemove{"line-1"});
  rig.settle();
  EXPECT_EQ(rig.picker.status, "Removed line-1; its files are untouched");
  EXPECT_FALSE(rig.picker.status_is_error);
  // The focus comes from the job's answer, as the row that held it no longer exists.
  EXPECT_EQ(rig.focus, "sheet-close");
  EXPECT_EQ(names(destination::list()), std::vector<std::string>{"line-2"});
  EXPECT_EQ(names(rig.picker.destinations), std::vector<std::string>{"line-2"});
  EXPECT_EQ(rig.picker.selected, std::nullopt) << "the removed selection went with the reload";
  EXPECT_EQ(rig.pattern, (rig.root / "{camera}.png").string()) << "the pattern stays as it was";
  EXPECT_EQ(slurp(rig.dir / "line-1" / "shot.png"), "png");
  ASSERT_EQ(rig.changes.size(), 1u);
  EXPECT_EQ(rig.changes[0].description, "Remove destination line-1");
  EXPECT_EQ(change_of(rig.changes[0])->before, rig.folder("line-1"));
  struct stat lock {};
  ASSERT_EQ(::stat((rig.dir / "destinations.lock").c_str(), &lock), 0);
  // The mask drops the file type bits that st_mode also holds. What is left must be read and write
  // for the owner and nothing for others.
  EXPECT_EQ(lock.st_mode & 0777, 0600u);

  // Gone from the picker's list too, or only from the file: each is told.
  struct Case {
    const char* what;
    std::string name;
    std::function<void()> meanwhile;
    std::string status;
  };
  // Both cases run on the same rig. The clock stands still, so no poll comes between: line-2 is
  // still in the picker's list when it is confirmed, and the refusal has to come from the store,
  // while line-9 already fails in the list.
  const Case cases[] = {
      {"not in the picker's list", "line-9", [] {}, "Destination line-9 is no longer in the list"},
      {"removed by another process", "line-2", [] { destination::remove("line-2"); },
       "destination line-2 changed outside this edit; reload it before trying again"},
  };
  for (const Case& c : cases) {
    c.meanwhile();
    rig.send(dp::ConfirmRemove{c.name});
    rig.settle();
    EXPECT_TRUE(rig.picker.status_is_error) << c.what;
    EXPECT_EQ(rig.picker.status, c.status) << c.what;
    // Still the one change from the successful removal above, since an undo of something that
    // never happened would be wrong.
    EXPECT_EQ(rig.changes.size(), 1u) << c.what << ": nothing recorded";
  }
}

TEST(DestinationRemoval, ALockHeldElsewhereNeverStopsTheWindow) {
  Rig rig;
  destination::save(rig.folder("line-1"));
  destination::save(rig.folder("line-2"));
  rig.picker = load_at_boot(true, false, rig.now);
  const fs::path lock_file = rig.dir / "destinations.lock";
  // Takes the lock through a descriptor of its own. flock locks belong to the open file, so this
  // one blocks the store even though both are in the same process. The file is opened without
  // O_CREAT, as the saves above have already made it.
  auto hold = [&] {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    return fd;
  };

  // Released while the removal waits for it: the removal goes through, and
  // meanwhile the window ticks on and the picker ignores input.
  int held = hold();
  const auto started = std::chrono::steady_clock::now();
  rig.send(dp::ConfirmRemove{"line-1"});
  // Waits until a worker is seen blocked on the lock, for about 2 s at most; going on sooner could
  // release the lock before the removal had asked for it.
  for (int i = 0; i < 1000 && rdv_fixtures::flock_waiters(lock_file) == 0; ++i) {
    rig.tick();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(rdv_fixtures::flock_waiters(lock_file), 1u) << "the removal waits in the lock";
  // Sent while the removal waits, to show that the picker answers at once and drops the message.
  rig.send(dp::Manage{});
  rig.tick();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the interface thread did not wait";
  EXPECT_FALSE(rig.picker.manager_open) << "input waits for the removal";
  ::close(held);
  rig.settle();
  EXPECT_EQ(rig.picker.status, "Removed line-1; its files are untouched");
  EXPECT_EQ(names(destination::list()), std::vector<std::string>{"line-2"});

  // Held past the store's patience: its failure text, nothing removed.
  held = hold();
  rig.send(dp::ConfirmRemove{"line-2"});
  // The patience counts milliseconds, so it is divided by 1000, and 3 s are added for the answer
  // to arrive: 5000 would give a bound of 8 s. The default bound could run out before the store
  // gives up.
  rig.settle(std::chrono::seconds(destination::kLockPatience.count() / 1000 + 3));
  ::close(held);
  EXPECT_TRUE(rig.picker.status_is_error);
  EXPECT_EQ(rig.picker.status, "destinations are being changed by another process (it holds " + lock_file.string() +
                                   "); try again when it has finished");
  // The entry has to survive, because the store gave up before it changed anything.
  EXPECT_EQ(names(destination::list()), std::vector<std::string>{"line-2"});
  EXPECT_EQ(rig.changes.size(), 1u) << "only the removal that went through";
}

TEST(DestinationHistory, UndoAndRedoOfAListChangeGoThroughTheStore) {
  Rig rig;
  const std::string absolute = (rig.root / "a/b.png").string();
  rig.pattern = absolute;
  rig.fill("line-1", (rig.dir / "line-1").string());
  rig.send(dp::Save{});
  rig.settle();
  ASSERT_EQ(rig.changes.size(), 1u);
  std::ofstream(rig.dir / "line-1" / "shot.png") << "png";
  // A copy, as a reference into changes would dangle once the vector grows.
  const local_history::DestinationChange added = rig.changes[0];

  // The steps build on each other: the undo empties the list, and the redo starts from that empty
  // list.
  struct Step {
    bool undoing;
    std::vector<std::string> listed;
    std::optional<std::string> selected;
    std::string pattern;
  };
  const Step steps[] = {
      {true, {}, std::nullopt, absolute},
      {false, {"line-1"}, "line-1", "a/b.png"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.undoing ? "undo" : "redo");
    // Cleared before each run, so the true checked below cannot be left over from the step before.
    rig.reverted.reset();
    // revert only starts the job and returns an update like any other. The list, the selection and
    // the pattern follow when settle takes the answer.
    rig.take(revert(rig.picker, added, s.undoing, rig.context()));
    EXPECT_TRUE(busy(rig.picker));
    rig.send(dp::Manage{});
    EXPECT_FALSE(rig.picker.manager_open) << "input waits for the store";
    rig.settle();
    EXPECT_EQ(rig.reverted, true);
    EXPECT_EQ(names(destination::list()), s.listed);
    EXPECT_EQ(names(rig.picker.destinations), s.listed);
    // Read from the file itself, so the stored preference is checked apart from the picker's
    // selection.
    EXPECT_EQ(destination::read().preferred, s.selected);
    EXPECT_EQ(rig.picker.selected, s.selected);
    EXPECT_EQ(rig.pattern, s.pattern);
    EXPECT_EQ(rig.picker.status, std::nullopt);
    EXPECT_EQ(slurp(rig.dir / "line-1" / "shot.png"), "png") << "the folder's files stay";
  }

  // Changed by another process since: the store refuses, and nothing moves.
  destination::save({"line-1", rig.dir / "elsewhere"});
  rig.reverted.reset();
  rig.take(revert(rig.picker, added, true, rig.context()));
  rig.settle();
  // The undo expects the entry as the change left it, in the line-1 folder, but finds it in
  // "elsewhere". Removing it would lose the other process's edit.
  EXPECT_EQ(rig.reverted, false);
  EXPECT_TRUE(rig.picker.status_is_error);
  EXPECT_EQ(rig.picker.status, "destination line-1 changed outside this edit; reload it before trying again");
  EXPECT_EQ(destination::list(), (std::vector<Destination>{{"line-1", rig.dir / "elsewhere"}}));
  EXPECT_EQ(rig.pattern, "a/b.png");

  // A second one while the first runs is refused at once.
  rig.take(revert(rig.picker, added, true, rig.context()));
  // Cleared after the first revert has started, so the false below can only come from the second.
  rig.reverted.reset();
  rig.take(revert(rig.picker, added, true, rig.context()));
  EXPECT_EQ(rig.reverted, false);
  EXPECT_EQ(rig.picker.status, "A destination change is still running");
  // Lets the first revert finish; the refusal of the second did not end it.
  rig.settle();
}

TEST(DestinationSheet, TheRemovalQuestionAndTheEditorHandTheFocusOn) {
  Rig rig({{"line-1", fs::path("/srv/line-1")}});
  // An empty name withdraws the question. None is open, so there is no button to give the focus
  // back to.
  rig.send(dp::AskRemove{std::nullopt});
  EXPECT_EQ(rig.focus, std::nullopt) << "no question to withdraw";
  rig.send(dp::AskRemove{"line-1"});
  rig.send(dp::Cancel{});
  EXPECT_EQ(rig.focus, "destination-remove-trigger");
  EXPECT_FALSE(rig.picker.removing);
  // Remembers whose row asked, so that the focus can return to the Remove button of that row.
  EXPECT_EQ(rig.picker.remove_focus, "line-1");
  rig.send(dp::AskRemove{"line-1"});
  rig.send(dp::AddFolder{});
  EXPECT_FALSE(rig.picker.removing) << "opening an editor ends the question";
  EXPECT_EQ(rig.focus, "destination-name");
  rig.send(dp::Cancel{});
  EXPECT_FALSE(rig.picker.editor);
  // A name that is not in the list opens no editor.
  rig.send(dp::Edit{"nobody"});
  EXPECT_FALSE(rig.picker.editor);

  // Choosing the same destination again keeps custom naming; another clears it.
  rig.send(dp::Choose{{"line-1 (folder)", "line-1"}});
  rig.send(dp::Naming{dp::naming_presets::Naming::Custom});
  EXPECT_TRUE(rig.picker.custom_naming);
  rig.send(dp::Choose{{"line-1 (folder)", "line-1"}});
  EXPECT_TRUE(rig.picker.custom_naming);
  // "This computer" has no destination name. Going from line-1 to it is a real change of choice,
  // so custom naming ends.
  rig.send(dp::Choose{{"This computer", std::nullopt}});
  EXPECT_FALSE(rig.picker.custom_naming);
}

// The close button takes the focus only in a sheet that has just opened
// (or scrolled back with no editor): the run says whether it opened.
TEST(DestinationSheet, EveryRunSaysWhetherTheSheetHasJustOpened) {
  // opened is expected only where the message turns a closed sheet into an open one, which is the
  // first and the fourth case. Opening an editor or closing the sheet also asks for a scroll to
  // the top.
  struct Case {
    const char* what;
    bool open_before;
    Msg message;
    bool opened, scrolled;
  } cases[] = {
      {"the manager opens", false, dp::Manage{}, true, false},
      {"asked again while open", true, dp::Manage{}, false, false},
      {"the editor opens in an open sheet", true, dp::AddFolder{}, false, true},
      {"the editor opens the sheet", false, dp::AddFolder{}, true, true},
      {"the sheet closes", true, dp::CloseSheet{}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    // Set directly, so the message under test is the first one this picker handles.
    rig.picker.manager_open = c.open_before;
    const Update u = rig.send(c.message);
    // Checked first, because back() on an empty list is undefined.
    ASSERT_FALSE(u.events.empty());
    const auto* focus = std::get_if<SheetFocus>(&u.events.back());
    ASSERT_TRUE(focus) << "raised last, after what the window records";
    EXPECT_EQ(focus->opened, c.opened);
    EXPECT_EQ(focus->scroll_to_top, c.scrolled);
  }
}

TEST(DestinationSelection, AFailedPreferredUpdateIsToldAndTheChoiceStays) {
  Rig rig({{"line-1", fs::path("/srv/line-1")}});
  rig.settle();
  destination::remove("line-1");  // by another process, before the next poll
  // The picker accepts the choice from its own list, which still has line-1. Storing it as
  // preferred then fails, because the file no longer has it.
  rig.send(dp::Choose{{"line-1 (folder)", "line-1"}});
  rig.settle();
  EXPECT_EQ(rig.picker.selected, "line-1") << "until the poll";
  EXPECT_TRUE(rig.picker.status_is_error);
  EXPECT_EQ(rig.picker.status, "Remember the chosen destination: preferred destination no longer exists");

  // The recording picker never writes the preferred destination.
  Rig recording({{"line-1", fs::path("/srv/line-1")}}, false);
  const std::string before = slurp(destination::file_path());
  recording.send(dp::Choose{{"line-1 (folder)", "line-1"}});
  recording.settle();
  EXPECT_EQ(recording.picker.selected, "line-1");
  EXPECT_EQ(recording.picker.status, std::nullopt);
  EXPECT_EQ(slurp(destination::file_path()), before);
}

// ---- drive destinations ----------------------------------------------------

TEST(DriveDestinations, ADriveIsSavedToUnderANameFromItsLabel) {
  struct Case {
    std::string label, name;
  };
  // Characters a name may not have become dashes, and dots and dashes at the ends go: "..My
  // Disk!!" gives "My-Disk". If nothing is left the name is "drive", and 60 letters are cut to 48.
  const Case cases[] = {
      {"..My Disk!!", "My-Disk"},
      {"...", "drive"},
      {std::string(60, 'd'), std::string(48, 'd')},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.settle();  // the volume poll of a screenshot run answers nothing
    const fs::path mount = rig.dir / "media";
    // Filled in after the settle, because the empty answer of the volume poll would otherwise
    // replace it. The clock does not move again, so no later poll does so either.
    rig.picker.volumes = {{c.label, mount, "removable"}};
    rig.send(dp::ChooseDrive{1});
    EXPECT_FALSE(busy(rig.picker)) << "an index past the drives is ignored";
    rig.send(dp::ChooseDrive{0});
    rig.settle();
    EXPECT_EQ(rig.picker.status, "Saving to " + c.name) << c.label;
    EXPECT_EQ(rig.picker.selected, c.name) << c.label;
    EXPECT_FALSE(rig.picker.manager_open) << c.label;
    // The destination is a Rudivedava folder on the drive, not its top folder, and the save has
    // created it.
    EXPECT_EQ(destination::list(), (std::vector<Destination>{{c.name, mount / "Rudivedava"}})) << c.label;
    EXPECT_TRUE(fs::is_directory(mount / "Rudivedava")) << c.label;
    ASSERT_EQ(rig.changes.size(), 1u) << c.label;
    EXPECT_EQ(rig.changes[0].description, "Add destination " + c.name);
  }
}

TEST(DriveDestinations, AKnownFolderIsSelectedAndATakenNameOpensTheEditor) {
  // Card is already the name of another folder, so a drive with that label cannot simply be added
  // under it.
  Rig rig({{"old", fs::path("/srv/elsewhere")}, {"Card", fs::path("/srv/card")}});
  rig.settle();
  const std::string before = slurp(destination::file_path());
  rig.picker.volumes = {{"Card", rig.dir / "card", "removable"}, {"Known", rig.dir / "known", "removable"}};
  // Only in the picker's list and not in the file: choosing that drive is decided from the list,
  // by comparing folders.
  rig.picker.destinations.push_back({"known-one", rig.dir / "known" / "Rudivedava"});

  rig.send(dp::ChooseDrive{0});
  EXPECT_TRUE(rig.picker.manager_open);
  EXPECT_EQ(rig.focus, "destination-name");
  ASSERT_TRUE(rig.picker.editor);
  // The editor opens filled in with the drive's name and folder, so the user has only the name to
  // change.
  EXPECT_EQ(rig.picker.editor->form, (Form{"Card", (rig.dir / "card" / "Rudivedava").string()}));
  EXPECT_EQ(rig.picker.editor->errors,
            (Errors{{Field::Name, "a destination named Card already exists; choose another name"}}));
  rig.settle();
  EXPECT_EQ(slurp(destination::file_path()), before) << "nothing written";

  rig.send(dp::ChooseDrive{1});
  // The folder of this drive matches known-one, so that entry is selected although the label is
  // different.
  EXPECT_EQ(rig.picker.selected, "known-one");
  EXPECT_FALSE(busy(rig.picker)) << "nothing to write";
  EXPECT_FALSE(fs::exists(rig.dir / "card"));
}

TEST(DriveDestinations, AnUnpluggedDriveIsToldAndNothingIsCreated) {
  // A drive's place under /mnt with nothing mounted there.
  const fs::path drive = fs::path("/mnt") / ("rdv-unplugged-" + std::to_string(::getpid()));
  // The process id keeps the name apart from other runs. The folder must not exist, or its absence
  // at the end would prove nothing.
  ASSERT_FALSE(fs::exists(drive));
  const fs::path folder = drive / "Rudivedava";
  // Begins at its second letter; the comparisons below put the "E" in front.
  const std::string gone = "xternal volume " + drive.string() + " is not mounted; reconnect it or choose another destination";

  Rig rig;
  rig.settle();
  rig.picker.volumes = {{"Card", drive, "removable"}};
  rig.send(dp::ChooseDrive{0});
  // The save fails in its job, so the editor appears only when the answer is taken.
  rig.settle();
  EXPECT_TRUE(rig.picker.manager_open) << "the sheet opens with the failure";
  EXPECT_EQ(rig.focus, "destination-name");
  ASSERT_TRUE(rig.picker.editor);
  EXPECT_EQ(rig.picker.editor->form, (Form{"Card", folder.string()}));
  EXPECT_EQ(rig.picker.editor->result, (std::pair<std::string, bool>{"E" + gone, true}));
  EXPECT_TRUE(destination::list().empty());
  EXPECT_TRUE(rig.changes.empty());

  rig.send(dp::Test{});
  rig.settle();
  EXPECT_EQ(rig.picker.editor->result, (std::pair<std::string, bool>{"E" + gone, true}));
  // The last field is false because the drive itself is missing. An ordinary folder that does not
  // exist yet still has true there, as a save could create it.
  EXPECT_EQ(check_folder(folder), (FolderStatus{folder, std::nullopt, false}));
  EXPECT_FALSE(fs::exists(drive)) << "neither the test nor the check made its folder";
}

// ---- polls and folder checks -----------------------------------------------

TEST(DestinationPolls, FollowAnotherWriterWithinThreeSecondsAndIgnoreATouch) {
  Rig rig({{"aa", fs::path("/srv/aa")}});
  ASSERT_TRUE(select_preferred(rig.picker, "aa") == std::nullopt);
  // A fixed answer, so the disk of the machine plays no part while the list is followed.
  rig.check = [](const fs::path& f) { return FolderStatus{f, 1, true}; };
  rig.settle();
  // Written just after the settle has polled, so the picker has to wait a full period to see it.
  destination::save({"bb", fs::path("/srv/bb")});

  // The poll just taken is the start of the period: 1000 and 2999 ms later it is not over, and at
  // exactly 3 s the next poll is due.
  const Instant polled = rig.now;
  for (auto later : {1000ms, 2999ms}) {
    rig.now = polled + later;
    rig.settle();
    EXPECT_EQ(names(rig.picker.destinations), std::vector<std::string>{"aa"}) << "not polled at " << later.count();
  }
  rig.now = polled + 3s;
  rig.settle();
  EXPECT_EQ(names(rig.picker.destinations), (std::vector<std::string>{"aa", "bb"}));

  // Same length and modification time: the file is not read again, even
  // though its text changed under them.
  const fs::path file = destination::file_path();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  std::string text = slurp(file);
  const auto at = text.find("\"bb\"");
  ASSERT_NE(at, std::string::npos);
  // The search includes the quotes, so it finds the name and not the end of "/srv/bb". Both texts
  // have four characters, which keeps the length of the file the same.
  text.replace(at, 4, "\"cc\"");
  // The temporary stream closes at the end of this statement. The times are put back after that,
  // since a later write would set a new modification time.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  // Both times go back to the nanosecond, so the stamp matches the one the picker already has.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  rig.now += 3s;
  rig.settle();
  EXPECT_EQ(names(rig.picker.destinations), (std::vector<std::string>{"aa", "bb"}));

  // A new modification time is a change.
  const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
  // One second later with the same length, so the time alone has to make the picker read the file
  // again. It then finds the "cc" written earlier.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  rig.now += 3s;
  rig.settle();
  EXPECT_EQ(names(rig.picker.destinations), (std::vector<std::string>{"aa", "cc"}));
  EXPECT_EQ(rig.picker.selected, "aa");

  // Deleted: an empty list, and the selection goes with it.
  fs::remove(file);
  rig.now += 3s;
  rig.settle();
  EXPECT_TRUE(rig.picker.destinations.empty());
  EXPECT_EQ(rig.picker.selected, std::nullopt);
  // With no destination selected there is no folder to report on, so the old status goes too.
  EXPECT_EQ(rig.picker.folder_status, std::nullopt);
}

TEST(DestinationPolls, BothPickersOfAWindowShareOnePoll) {
  rdv_fixtures::TempDir dir{"rdv-destinations"};
  rdv_fixtures::ScopedEnv state{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv scene{"RUDIVEDAVA_SCREENSHOT_SCENE", ""};
  // Declared after the state folder and its variables, so the workers are joined while these still
  // exist.
  runtime::Threads workers;
  Instant now{std::chrono::seconds(50)};
  State s = boot(now);
  ASSERT_EQ(s.capture.watch, s.recording.watch);
  EXPECT_TRUE(s.recording.for_recordings);
  const std::string pattern = "p.png";
  const Context c{pattern, now, dir.path(), &workers, {}, {}};
  // Stored after boot, so both lists start empty and only a poll can fill them.
  destination::save({"line-1", dir.path() / "line-1"});
  tick(s.capture, c);
  tick(s.recording, c);
  // The poll runs on a worker thread: a loaded machine can hold it for
  // seconds, so the wait is bounded by time, not by a count of short sleeps.
  // Its answer may land between the two ticks, taken by the second picker
  // only: the wait lasts until both have it.
  for (auto until = std::chrono::steady_clock::now() + 20s;
       (s.capture.destinations.empty() || s.recording.destinations.empty()) &&
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
    tick(s.capture, c);
    tick(s.recording, c);
  }
  EXPECT_EQ(names(s.capture.destinations), std::vector<std::string>{"line-1"});
  EXPECT_EQ(names(s.recording.destinations), std::vector<std::string>{"line-1"});
  // Both pickers have the list, yet it was taken only once, and the clock stands still, so no
  // second poll came due.
  EXPECT_EQ(s.capture.watch->list_generation, 1u) << "one poll for both";
}

// A folder check that does not come back until the test lets it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  // Atomic, because workers count it up without the mutex while the test thread reads it.
  std::atomic<int> calls{0};
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};

TEST(FolderChecks, AtMostOnceInTwoSecondsAndNeverBesideAHungOne) {
  Rig rig({{"line-1", fs::path("/srv/line-1")}, {"line-2", fs::path("/srv/line-2")}});
  auto gate = std::make_shared<Gate>();
  // A failed ASSERT leaves the test early. Without this the worker would wait at the gate for
  // ever, and the rig would never finish joining it. Releasing a second time at a normal end
  // changes nothing.
  struct Release {
    std::shared_ptr<Gate> gate;
    ~Release() { gate->release(); }  // before the rig's workers are joined
  } release{gate};
  // The gate is shared by value, so it outlives the test's own pointer for as long as a check may
  // use it.
  rig.check = [gate](const fs::path& f) {
    ++gate->calls;
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
    return FolderStatus{f, 42, true};
  };
  ASSERT_TRUE(select_preferred(rig.picker, "line-1") == std::nullopt);
  rig.tick();
  // Moves the clock to 3, 13 and 73 s after the start of the check. Each is past the 2 s period,
  // so only the unfinished check can be what holds back a new one.
  for (auto later : {3s, 10s, 60s}) {
    rig.now += later;
    rig.tick();
  }
  // The worker may not have started yet, so it gets about a second; otherwise the count below
  // could still be 0.
  for (int i = 0; i < 500 && gate->calls == 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(gate->calls.load(), 1) << "a hung check is not started again";
  EXPECT_EQ(rig.picker.folder_status, std::nullopt);
  gate->release();
  // Takes the late answer and then waits for the check that follows it. The age of a status counts
  // from when its check began, 73 s ago, so the next one is due immediately.
  rig.settle();
  EXPECT_EQ(rig.picker.folder_status, (FolderStatus{"/srv/line-1", 42, true}));
  EXPECT_EQ(gate->calls.load(), 2) << "the check after the hung one was due at once";

  // Exactly 2 s is still recent enough; the millisecond added below goes past the limit.
  rig.now += 2s;
  rig.settle();
  EXPECT_EQ(gate->calls.load(), 2) << "the same folder within 2 s";
  rig.now += 1ms;
  rig.settle();
  EXPECT_EQ(gate->calls.load(), 3);

  rig.send(dp::Choose{{"line-2 (folder)", "line-2"}});
  // The old free space belongs to line-1, so it is dropped with the choice and not shown for
  // line-2 until a check has answered.
  EXPECT_EQ(rig.picker.folder_status, std::nullopt) << "none until the new folder answers";
  rig.settle();
  EXPECT_EQ(rig.picker.folder_status, (FolderStatus{"/srv/line-2", 42, true}));
  rig.send(dp::Choose{{"This computer", std::nullopt}});
  rig.tick();
  EXPECT_EQ(rig.picker.folder_status, std::nullopt);
}

// The window skips a picker's tick while nothing is due: each poll, check
// and job must count as due, or its answer would never be taken.
TEST(DestinationTicks, NothingIsDueOnceSettledUntilAPollACheckOrAJobComes) {
  Rig rig({{"line-1", fs::path("/srv/line-1")}});
  rig.check = [](const fs::path& f) { return FolderStatus{f, 42, true}; };
  ASSERT_TRUE(select_preferred(rig.picker, "line-1") == std::nullopt);
  EXPECT_TRUE(tick_due(rig.picker, rig.now)) << "the chosen folder not checked yet";
  rig.settle();
  ASSERT_EQ(rig.picker.folder_status, (FolderStatus{"/srv/line-1", 42, true}));
  // The checks below only ask about later times and neither tick nor move the clock, so the four
  // cases all count from this one moment.
  const Instant settled = rig.now;
  struct Case {
    std::chrono::milliseconds after;
    bool due;
    const char* what;
  };
  for (const Case& c : {Case{0ms, false, "all answered"}, Case{2000ms, false, "the folder's status within 2 s"},
                        Case{2001ms, true, "the folder's status older than 2 s"},
                        Case{3000ms, true, "the list poll"}})
    EXPECT_EQ(tick_due(rig.picker, settled + c.after), c.due) << c.what;

  // Leaves no folder to check, so the one thing that can be due now is the job that stores the
  // choice.
  rig.send(dp::Choose{{"This computer", std::nullopt}});
  EXPECT_TRUE(tick_due(rig.picker, rig.now)) << "the preferred choice being written";
  rig.settle();
  EXPECT_FALSE(tick_due(rig.picker, rig.now));

  // A list the other picker's poll took is still this picker's to apply.
  Picker other = load_at_boot(false, true, rig.now);
  // Sharing the watch makes the two pickers those of one window: a poll taken by either one lands
  // in it.
  other.watch = rig.picker.watch;
  destination::save({"line-2", rig.dir / "line-2"});
  rig.now += 3s;
  // Only the other picker ticks here, so it is the one to start the poll and take its answer.
  for (int i = 0; i < 1000 && other.destinations.size() < 2; ++i) {
    destinations::tick(other, rig.context());
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(names(other.destinations), (std::vector<std::string>{"line-1", "line-2"}));
  // No job is running and no period has passed since that poll. What makes the tick due is a list
  // in the shared watch that this picker has not applied.
  EXPECT_TRUE(tick_due(rig.picker, rig.now));
  rig.tick();
  EXPECT_EQ(names(rig.picker.destinations), (std::vector<std::string>{"line-1", "line-2"}));
  EXPECT_FALSE(tick_due(rig.picker, rig.now));
}

// A poll still reading is due only once it has answered, however long it
// reads past its period: until then a tick would find nothing to take.
TEST(DestinationTicks, APollInFlightIsDueOnlyOnceItHasAnswered) {
  Rig rig;
  rig.settle();
  // The jobs wait on these locals, which are destroyed before the rig joins its workers. So the
  // checks ahead of the release are EXPECTs: leaving the test there would strand the workers on a
  // mutex that is gone.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // A template, so one gate can hold back jobs with different types of answer.
  const auto held = [&]<class T>(T answer) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return open; });
    return answer;
  };
  Watch& w = *rig.picker.watch;
  // Placed in the watch by hand, as if a poll had just started. The empty answer is what a poll
  // gives when the file has not changed.
  w.list_job = background<std::optional<ListAnswer>>(&rig.workers, [&] { return held(std::optional<ListAnswer>{}); });
  w.volumes_job =
      background<std::vector<volumes::Volume>>(&rig.workers, [&] { return held(std::vector<volumes::Volume>{}); });
  // These times are only passed to the question; rig.now stays. 4 s and 10 s are past the 3 s list
  // period, so the running job is what keeps the tick from being due.
  for (const auto after : {0s, 4s, 10s})
    EXPECT_FALSE(tick_due(rig.picker, rig.now + after)) << after.count() << " s on, both polls still reading";
  {
    std::lock_guard lock(m);
    open = true;
  }
  cv.notify_all();
  // Waits for both jobs, so the single tick below can take both answers and leave nothing due.
  for (int i = 0; i < 1000 && !(w.list_job->ended() && w.volumes_job->ended()); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(tick_due(rig.picker, rig.now)) << "their answers wait to be taken";
  rig.tick();
  EXPECT_FALSE(tick_due(rig.picker, rig.now));
}

TEST(DestinationPolls, AMissingFileIsReadOnceAndAStaleChoiceWaitsForThePoll) {
  Rig rig({{"aa", fs::path("/srv/aa")}});
  const fs::path file = destination::file_path();
  // The stamp of a file that exists, kept to play the part of an earlier reading once the file is
  // gone.
  const FileStamp read = file_stamp(file);
  ASSERT_TRUE(read);
  fs::remove(file);
  struct Case {
    const char* what;
    std::optional<FileStamp> previous;  // none: never stamped
    bool answers;
  };
  // A missing file has the empty stamp. Against no stamp at all or that of a real file this is a
  // change, answered with an empty list. Against another empty stamp it is not, so a missing file
  // does not bring a new answer at each poll.
  const Case cases[] = {
      {"never stamped", std::nullopt, true},
      {"read before", read, true},
      {"missing before too", FileStamp{}, false},
  };
  for (const Case& c : cases) {
    // Called directly on this thread, so no clock and no job are involved.
    const auto answer = poll_list(c.previous);
    ASSERT_EQ(answer.has_value(), c.answers) << c.what;
    if (answer) {
      EXPECT_EQ(answer->stamp, FileStamp{}) << c.what;
      EXPECT_TRUE(answer->list.empty()) << c.what;
    }
  }

  // A preferred destination the file no longer lists stays chosen as the
  // window starts, pattern untouched, until the first poll's list.
  destination::File f;
  f.destinations = {{"bb", fs::path("/srv/bb")}};
  f.preferred = "gone";
  // Writes the file as a whole, which makes it possible to store a preferred name that is not in
  // its list.
  destination::write(f);
  rig.pattern = (rig.root / "{camera}.png").string();
  rig.picker = load_at_boot(true, false, rig.now);
  EXPECT_EQ(rig.picker.selected, "gone");
  // The first poll is due as soon as the picker is loaded, so its list arrives although the clock
  // has not moved.
  rig.settle();
  EXPECT_EQ(rig.picker.selected, std::nullopt);
  EXPECT_EQ(names(rig.picker.destinations), std::vector<std::string>{"bb"});
  // Dropping the stale choice must not rewrite the path the user saves to.
  EXPECT_EQ(rig.pattern, (rig.root / "{camera}.png").string());
}

TEST(FolderChecks, ReadFreeSpaceOfTheFolderItself) {
  rdv_fixtures::TempDir dir{"rdv-destinations"};
  const FolderStatus here = check_folder(dir.path());
  // The optional is tested before it is read, as a folder whose space cannot be read has no value.
  EXPECT_TRUE(here.free && *here.free > 0);
  EXPECT_TRUE(here.present);
  const FolderStatus missing = check_folder(dir / "not-yet");
  // A folder that does not exist yet has no free space to report but still counts as present; only
  // a drive that is not mounted clears that flag.
  EXPECT_EQ(missing, (FolderStatus{dir / "not-yet", std::nullopt, true}));
  EXPECT_FALSE(fs::exists(dir / "not-yet"));

  // Set only now, since check_folder above has no need of it; with it set, poll_volumes lists no
  // drives of the machine.
  rdv_fixtures::ScopedEnv scene{"RUDIVEDAVA_SCREENSHOT_SCENE", ""};
  EXPECT_TRUE(poll_volumes().empty());
}

}  // namespace
}  // namespace rudivedava::gui::features::destinations
