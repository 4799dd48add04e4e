// The setup store: saves, listings with damaged files, lookups, removal
// and the lock.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "naming/scratch.hpp"
#include "setup/sample.hpp"
#include "setup/store.hpp"
#include "statefile/statefile.hpp"

using namespace rudivedava;
using scratch::sample_setup;
namespace fs = std::filesystem;

namespace {

// Gives each test its own store. The members initialise in declaration order, so the folder path
// is ready before the store takes it. The folder lies two levels below the temporary directory and
// does not exist until something is saved or put there.
class StoreTest : public ::testing::Test {
 protected:
  scratch::TempDir dir;
  fs::path folder = dir / "state/setups";
  setup::Store store{folder};

  // Writes into the folder without going through the store, which lets a test plant names and
  // contents that a save would not produce.
  void put(const std::string& file, const std::string& text) { scratch::touch(folder / file, text); }

  // Returns the Error that fn throws. When fn throws nothing, the placeholder text comes back
  // instead, so a comparison with the expected message fails and shows that the call was accepted.
  // Exceptions of other types pass through to the test.
  template <class Fn>
  static Error failure(Fn&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e;
    }
    return Error("(accepted)");
  }
};

// Permission bits of the path itself, since lstat does not follow a symbolic link. If lstat fails,
// the zeroed struct gives mode 0, which matches neither 0700 nor 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST_F(StoreTest, SavesPrivatelyAndReadsBack) {
  EXPECT_TRUE(store.list().empty());  // a missing folder lists as empty
  // This first save also creates the folder, whose mode is checked below.
  fs::path written = store.save(sample_setup(), false);
  EXPECT_EQ(written, folder / "line-2.json");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(written), 0600u);
  EXPECT_EQ(scratch::slurp(written), setup::encode_pretty(sample_setup()));
  // The lookup ignores case, while the setup that comes back keeps its stored spelling.
  EXPECT_EQ(store.get("LINE-2"), sample_setup());
  // The temporary name carries the process id. It must be gone once the save has returned.
  EXPECT_FALSE(fs::exists(folder / (".line-2.json." + std::to_string(::getpid()) + ".tmp")));
  // The lock file stays in the folder after the save, and the listing below must not count it as a
  // setup.
  EXPECT_TRUE(fs::exists(folder / "setups.lock"));

  auto summaries = store.list();
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].name, "line-2");
  EXPECT_EQ(summaries[0].values, 4u);
  EXPECT_EQ(summaries[0].serial, "7");
  // An empty status means the setup was read without trouble.
  EXPECT_FALSE(summaries[0].status);
}

TEST_F(StoreTest, NamesAreUniqueIgnoringCase) {
  store.save(sample_setup(), false);
  // The message repeats the spelling that was asked for, not the one already stored.
  EXPECT_EQ(failure([&] { store.save(sample_setup("Line-2"), false); }).text(),
            "A setup named Line-2 exists; pass --replace to overwrite it");
  // Replacing takes over the new spelling as well, yet there is still one entry, because both
  // spellings name the same setup.
  store.save(sample_setup("Line-2"), true);
  EXPECT_EQ(store.get("line-2").name, "Line-2");
  EXPECT_EQ(store.list().size(), 1u);
}

TEST_F(StoreTest, AtMost128Setups) {
  for (int i = 0; i < 128; ++i) store.save(sample_setup("s" + std::to_string(i)), false);
  // Entries that are not setups do not count.
  for (const char* other : {".line-2.json.88.tmp", "notes.txt", "con.json", ".json"}) put(other, "x");
  // The message and the listing below both say 128 although four more files now lie in the folder.
  EXPECT_EQ(failure([&] { store.save(sample_setup("new"), false); }).text(),
            "128 setups are saved; delete one first (rudivedava setup delete NAME)");
  // A replacement does not raise the number of setups, so it is accepted even at the limit.
  store.save(sample_setup("s5"), true);
  EXPECT_EQ(store.list().size(), 128u);
}

TEST_F(StoreTest, DamagedFilesAreListedWithTheirReason) {
  store.save(sample_setup("a"), false);
  // The content is valid here; the capital letter in the file name alone makes the entry
  // unreadable.
  put("Foo.json", setup::encode_pretty(sample_setup("Foo")));
  std::string misnamed = setup::encode_pretty(sample_setup("a"));
  put("b.json", misnamed);
  put("c.json", R"({"version":2,"name":"c"})");
  put("d.json", "{ not json");
  // One byte over the limit, so the size is the reason reported, not the blank content.
  put("e.json", std::string(setup::kMaxBytes + 1, ' '));
  setup::Setup noted = sample_setup("f");
  noted.note = "tab here";
  std::string with_tab = setup::encode_pretty(noted);
  // Swaps the eight characters of the note for text with a JSON escape: the file holds a backslash
  // and a t, which decode to a tab. The listing must then show a space in its place.
  with_tab.replace(with_tab.find("tab here"), 8, "tab\\there");
  put("f.json", with_tab);

  auto list = store.list();
  ASSERT_EQ(list.size(), 7u);
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s.name);
  // The listing sorts by name without regard to case: Foo follows f, where a bytewise order would
  // put it first.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "Foo"}));
  auto by = [&](std::string_view n) {
    return *std::find_if(list.begin(), list.end(), [&](const setup::Summary& s) { return s.name == n; });
  };
  EXPECT_EQ(by("Foo").status, setup::SummaryStatus::unreadable);
  EXPECT_EQ(by("Foo").reason,
            "Foo.json has capital letters; Rudivedava names setup files in lower case. Rename it to foo.json");
  EXPECT_EQ(by("b").reason, "b.json holds a setup named a, not b");
  // A file that cannot be accepted reports no values, even though this one holds a complete setup
  // under another name.
  EXPECT_EQ(by("b").values, 0u);
  EXPECT_EQ(by("c").status, setup::SummaryStatus::newer_version);
  EXPECT_EQ(by("e").reason, "e.json is larger than 256 KiB; it is not a setup");
  EXPECT_EQ(by("f").note, "tab here");  // control characters of a note read back as spaces
  EXPECT_FALSE(by("f").status);

  setup::Loaded loaded = store.load();
  // The two that load are a and f. The other five are reported by file name, here in bytewise
  // order, so Foo.json comes first.
  EXPECT_EQ(loaded.setups.size(), 2u);
  EXPECT_EQ(loaded.unreadable, (std::vector<std::string>{"Foo.json", "b.json", "c.json", "d.json", "e.json"}));

  // Reading a damaged entry by name gives the reason from the listing plus the commands that
  // repair or remove it. A file from a newer version gets a different category, so a caller can
  // tell the two cases apart.
  Error b = failure([&] { store.get("b"); });
  EXPECT_EQ(b.category(), Category::unavailable);
  EXPECT_EQ(b.text(),
            "Setup b cannot be read: b.json holds a setup named a, not b. Save it under this name with: rudivedava "
            "setup import " + (folder / "b.json").string() + " --name b --replace, or remove the copy with: "
            "rudivedava setup delete b");
  Error c = failure([&] { store.get("c"); });
  EXPECT_EQ(c.category(), Category::unsupported);
  // A damaged file still occupies its name. Without replace the save is refused, and the wording
  // tells a newer version from an unreadable file.
  EXPECT_EQ(failure([&] { store.save(sample_setup("c"), false); }).text(),
            "A setup named c exists but was saved by a newer Rudivedava; pass --replace to overwrite it");
  EXPECT_EQ(failure([&] { store.save(sample_setup("d"), false); }).text(),
            "A setup named d exists but cannot be read; pass --replace to overwrite it");

  // Damaged and capital-letter files can always be removed by name.
  EXPECT_EQ(store.remove("d").readable, false);
  // The name matches the file with the capital letter although the usual lower-case file,
  // foo.json, does not exist.
  EXPECT_EQ(store.remove("Foo").name, "Foo");
  EXPECT_FALSE(fs::exists(folder / "Foo.json"));
  // Asked for as A, the setup is reported under its stored name.
  setup::Removed a = store.remove("A");
  EXPECT_EQ(a.name, "a");
  EXPECT_TRUE(a.readable);
}

TEST_F(StoreTest, NotFoundSuggestsTheClosestName) {
  // The store is still empty, so there is no name to suggest.
  EXPECT_EQ(failure([&] { store.get("line2"); }).text(), "No saved setup named line2. See rudivedava setup list");
  store.save(sample_setup("line-2"), false);
  store.save(sample_setup("line-3"), false);
  // line-2 is one inserted character away from line2, while line-3 also needs a digit changed, so
  // line-2 is the suggestion.
  Error e = failure([&] { store.get("line2"); });
  EXPECT_EQ(e.category(), Category::unavailable);
  EXPECT_EQ(e.text(), "No saved setup named line2. Did you mean line-2? See rudivedava setup list");
  EXPECT_EQ(failure([&] { store.remove("zzz"); }).text(), "No saved setup named zzz. See rudivedava setup list");
  // A reserved name is refused by the naming rule and is not reported as merely missing.
  EXPECT_EQ(failure([&] { store.get("con"); }).text(),
            "Setup names are 1-64 letters, digits, '.', '-' and '_', cannot start or end with '.', and cannot be a "
            "reserved Windows name such as con or nul");
}

TEST_F(StoreTest, ChangesNeedAPrivateFolderButListingsDoNot) {
  store.save(sample_setup(), false);
  // Turns mode 0700 into 0750. Group access is enough for save and remove to refuse, while list
  // still answers.
  fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  EXPECT_EQ(failure([&] { store.save(sample_setup("x"), false); }).text(),
            "session directory must be private (chmod 700 " + folder.string() + ")");
  EXPECT_EQ(failure([&] { store.remove("line-2"); }).text(),
            "session directory must be private (chmod 700 " + folder.string() + ")");
  EXPECT_EQ(store.list().size(), 1u);
  // A refused document touches nothing.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  setup::Setup bad = sample_setup("y");
  bad.values.clear();
  EXPECT_EQ(failure([&] { store.save(bad, false); }).text(), "setup y has no values to restore");
  EXPECT_FALSE(fs::exists(folder / "y.json"));
}

TEST_F(StoreTest, ConcurrentSavesOfOneNewNameLetOneWin) {
  // Atomic because six threads update them. A failure with another message raises neither counter,
  // so the totals of 1 and 5 also show that nothing unexpected was thrown.
  std::atomic<int> saved{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      try {
        store.save(sample_setup("race"), false);
        ++saved;
      } catch (const Error& e) {
        if (e.text().starts_with("A setup named race exists")) ++taken;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(taken.load(), 5);
}

// Saves in several processes: while this process holds the store lock every
// save waits and nothing is written; released, they race, and the lock lets
// exactly one take a new name, keeps every other save, and refuses to
// overwrite a name without replace.
TEST_F(StoreTest, SavesFromSeveralProcessesExcludeOneAnother) {
  constexpr int kChildren = 6;
  // Each child packs its results into one code, one bit per result. All bits together make 95,
  // which fits in the eight bits of a process exit status.
  enum : int { won = 1, taken = 2, own_saved = 4, seed_refused = 8, replaced = 16, wrong = 64 };
  store.save(sample_setup("seed"), false);
  // Kept so that the file can be compared byte for byte after the children have tried to overwrite
  // it.
  const std::string seed_bytes = scratch::slurp(folder / "seed.json");
  const fs::path lock_file = folder / "setups.lock";
  scratch::Children children;
  {
    // The lock lives in this inner block. Leaving the block releases it and lets the waiting
    // children go, while the children object outlives it and is collected afterwards.
    auto held = statefile::Lock::open(lock_file, statefile::Messages{}, "create test lock");
    held.wait();
    for (int i = 0; i < kChildren; ++i) {
      children.start([&, i] {
        const std::string me = "child " + std::to_string(i);
        int code = 0;
        setup::Setup race = sample_setup("race");
        // The note identifies the writer, so the stored file later shows whose save succeeded.
        race.note = me;
        try {
          store.save(race, false);
          code |= won;
        } catch (const Error& e) {
          // Losing the race is a valid result only with this exact refusal; another message marks
          // the child as wrong.
          code |= e.text() == "A setup named race exists; pass --replace to overwrite it" ? taken : wrong;
        }
        try {
          store.save(sample_setup("own-" + std::to_string(i)), false);
          code |= own_saved;
        } catch (const Error&) {
          code |= wrong;
        }
        try {
          store.save(sample_setup("seed"), false);
          code |= wrong;
        } catch (const Error& e) {
          code |= e.text() == "A setup named seed exists; pass --replace to overwrite it" ? seed_refused : wrong;
        }
        setup::Setup swap = sample_setup("swap");
        swap.note = me;
        try {
          // With replace set, each child's save must succeed in turn, whatever the order. The last
          // one decides the note that stays.
          store.save(swap, true);
          code |= replaced;
        } catch (const Error&) {
          code |= wrong;
        }
        return code;
      });
    }
    // The folder is examined only after all six children are waiting on the lock. Looking earlier
    // would prove nothing, as a child might not have reached its save yet.
    ASSERT_TRUE(scratch::wait_for_blocked(lock_file, kChildren)) << scratch::blocked_on(lock_file) << " blocked";
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    // The exact list also rules out temporary files: a save must hold the lock before it writes
    // even those.
    EXPECT_EQ(entries, (std::vector<std::string>{"seed.json", "setups.lock"})) << "a save wrote without the lock";
  }
  const std::vector<int> codes = children.finish();
  int winners = 0, winner = -1;
  for (int i = 0; i < kChildren; ++i) {
    // With the race bits masked out, the remainder must be 4 + 8 + 16 = 28. A set wrong bit or a
    // skipped step changes that number.
    EXPECT_EQ(codes[i] & ~(won | taken), own_saved | seed_refused | replaced) << "child " << i << ": " << codes[i];
    // Exactly one of the two bits may be set, so a valid code is 29 for the winner and 30 for a
    // loser.
    EXPECT_NE((codes[i] & won) != 0, (codes[i] & taken) != 0) << "child " << i;
    if (codes[i] & won) {
      ++winners;
      winner = i;
    }
  }
  ASSERT_EQ(winners, 1);
  EXPECT_EQ(store.get("race").note, "child " + std::to_string(winner));
  EXPECT_EQ(scratch::slurp(folder / "seed.json"), seed_bytes);
  const auto swap_note = store.get("swap").note;
  // The note is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(swap_note);
  EXPECT_TRUE(swap_note->starts_with("child "));
  // The three shared names are seed, race and swap; each child adds one of its own, which makes
  // nine.
  EXPECT_EQ(store.list().size(), 3u + kChildren);
  EXPECT_TRUE(store.load().unreadable.empty());
  for (const auto& e : fs::directory_iterator(folder)) {
    EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
  }
}

// A process that keeps the lock does not hang a save for ever: past the
// patience the save is refused as busy, naming the lock, and writes nothing.
TEST_F(StoreTest, ASaveGivesUpOnALockHeldTooLong) {
  store.save(sample_setup("seed"), false);
  const fs::path lock_file = folder / "setups.lock";
  // This lock is opened apart from the store's own, and it holds off the store even though both
  // belong to one process.
  auto held = statefile::Lock::open(lock_file, statefile::Messages{}, "create test lock");
  held.wait();
  // A second store on the same folder, with its patience cut to 50 ms so that the refusal comes
  // quickly.
  setup::Store impatient(folder, std::chrono::milliseconds(50));
  Error e = failure([&] { impatient.save(sample_setup("late"), false); });
  EXPECT_EQ(e.text(), "setups are being changed by another process (it holds " + lock_file.string() +
                          "); try again when it has finished");
  // The code lets a caller recognise a busy lock without comparing message text. The removal below
  // gives up with the same code.
  EXPECT_TRUE(e.has(statefile::lock_busy_code));
  EXPECT_FALSE(fs::exists(folder / "late.json"));
  EXPECT_TRUE(failure([&] { impatient.remove("seed"); }).has(statefile::lock_busy_code));
  EXPECT_TRUE(fs::exists(folder / "seed.json"));
}

// A delete that the file system refuses is reported with the file's path and
// removes nothing; the setup is still there and can be removed later.
TEST_F(StoreTest, AFailedDeleteIsReportedAndKeepsTheEntry) {
  store.save(sample_setup(), false);
  // The name now belongs to a directory with something in it.
  fs::create_directories(folder / "held.json");
  // A directory that is not empty cannot be removed by a plain delete, so the failure does not
  // depend on permissions or on the user running the test.
  scratch::touch(folder / "held.json" / "inside", "kept");
  Error e = failure([&] { store.remove("held"); });
  EXPECT_TRUE(e.text().starts_with("delete " + (folder / "held.json").string() + ": ")) << e.text();
  EXPECT_NE(e.os_error(), 0);
  EXPECT_EQ(scratch::slurp(folder / "held.json" / "inside"), "kept");
  EXPECT_EQ(store.remove("line-2").name, "line-2");  // the lock was given back
}

// A folder without write permission: root may delete anyway, so the check runs
// in a child as an ordinary user.
TEST(SetupStoreRemove, AReadOnlyFolderRefusesTheDeleteAndKeepsTheSetup) {
  // These bits and the 32 used further down add up to at most 63. Codes from 100 upwards are
  // therefore free to mean that the check could not run.
  enum : int { error_text = 1, error_number = 2, file_gone = 4, unreadable_after = 8, later_remove = 16 };
  scratch::Children child;
  child.start([] {
    // The group is changed first, because a process that has given up root may no longer change
    // its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 100;
    char pattern[] = "/tmp/rdv-setup-remove-XXXXXX";
    // mkdtemp writes the final name into the array. The directory is made after the change of
    // user, so it belongs to the user that runs the check.
    if (!::mkdtemp(pattern)) return 101;
    const fs::path root = pattern;
    setup::Store store(root / "setups");
    int code = 0;
    try {
      const fs::path file = store.save(sample_setup(), false);
      ::chmod(store.folder().c_str(), 0500);
      try {
        store.remove("line-2");
        // Reached only if the delete succeeded. No error was then seen at all, so both error bits
        // are set.
        code |= error_text | error_number;
      } catch (const Error& e) {
        if (!e.text().starts_with("delete " + file.string() + ": ")) code |= error_text;
        if (e.os_error() != EACCES) code |= error_number;
      }
      if (!fs::exists(file)) code |= file_gone;
      try {
        // Mode 0500 still allows reading and searching the folder, so the setup must load
        // unchanged while deletes are refused.
        if (store.get("line-2") != sample_setup()) code |= unreadable_after;
      } catch (const Error&) {
        code |= unreadable_after;
      }
      ::chmod(store.folder().c_str(), 0700);
      // With write permission back, the same removal has to work, which shows that the failed
      // attempt left nothing in its way.
      if (!store.remove("line-2").readable || fs::exists(file)) code |= later_remove;
    } catch (const Error& e) {
      std::fprintf(stderr, "%s\n", e.text().c_str());
      code |= 32;
    }
    // Restores access even after an unexpected failure, since the clean-up cannot empty a
    // read-only folder. The error code overload keeps the clean-up from throwing.
    std::error_code ec;
    ::chmod((root / "setups").c_str(), 0700);
    fs::remove_all(root, ec);
    return code;
  });
  const int code = child.finish().at(0);
  if (code >= 100) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(code & error_text, 0) << "the failure does not name the delete and its path";
  EXPECT_EQ(code & error_number, 0) << "the failure does not carry EACCES";
  EXPECT_EQ(code & file_gone, 0) << "the file went although the delete failed";
  EXPECT_EQ(code & unreadable_after, 0) << "the setup no longer reads after the failed delete";
  EXPECT_EQ(code & later_remove, 0) << "the setup could not be removed once the folder was writable";
  EXPECT_EQ(code & 32, 0) << "unexpected failure";
}

TEST(SetupStoreSession, FollowsTheSessionDirectory) {
  scratch::TempDir dir;
  scratch::SessionDir session(dir.path());
  // The session store takes its place from the session directory in force, in a subfolder named
  // setups.
  EXPECT_EQ(setup::Store::session().folder(), dir / "setups");
}
