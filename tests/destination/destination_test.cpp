// The saved destinations file, its changes under the lock, undo and redo,
// and the write test.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "destination/destination.hpp"
#include "naming/scratch.hpp"
#include "statefile/statefile.hpp"

using namespace rudivedava;
using scratch::refusal;
using destination::Destination;
namespace fs = std::filesystem;

namespace {

// Gives each test its own state directory. The members depend on their order: state is built from
// dir, and session from state.
class DestinationTest : public ::testing::Test {
 protected:
  scratch::TempDir dir;
  fs::path state = dir / "state";
  scratch::SessionDir session{state};

  // Only builds the value and creates nothing on disk, so a test can tell which calls make the
  // folder. With sub, two destinations can share a name and differ in path.
  Destination folder(const std::string& name, const std::string& sub = "") const {
    return Destination{name, dir / (sub.empty() ? name : sub)};
  }
  // Writes the raw text without going through the destination code, so damaged content can be set
  // up. The modes are set explicitly to 0700 and 0600, whatever the umask of the run.
  void put_file(const std::string& text) {
    fs::create_directories(state);
    fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
    scratch::touch(state / "destinations.json", text);
    fs::permissions(state / "destinations.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
};

const std::string kNameRule = "destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'";

}  // namespace

TEST_F(DestinationTest, NameAndPathRules) {
  // 64 characters is the longest name allowed; the 65 below is the first length refused.
  for (std::string good : {std::string("archive_2"), std::string("A.b-c"), std::string(64, 'n')}) {
    EXPECT_EQ(refusal([&] { destination::validate_name(good); }), "(accepted)") << good;
  }
  for (std::string bad : {std::string(), std::string(65, 'n'), std::string(".hidden"), std::string("my folder"), std::string("name/sub")}) {
    EXPECT_EQ(refusal([&] { destination::validate_name(bad); }), kNameRule) << bad;
  }
  const std::string absolute = "a folder destination needs an absolute path without control characters";
  // Besides the relative and the empty path, this covers both kinds of control character: those
  // below 0x20, here a tab, and 0x7f.
  for (const char* bad : {"relative/x", "", "/tab\there", "/del\x7f"}) {
    EXPECT_EQ(refusal([&] { Destination{"a", bad}.validate(); }), absolute) << bad;
  }
  // The bytes C3 A9 are one valid UTF-8 character, while FF never occurs in UTF-8.
  EXPECT_EQ(refusal([] { Destination{"a", "/caf\xC3\xA9"}.validate(); }), "(accepted)");
  EXPECT_EQ(refusal([] { Destination{"a", "/bad\xFF"}.validate(); }),
            "a folder destination needs a path with valid UTF-8; rename the folder or choose another destination");
  EXPECT_EQ(refusal([] { Destination{".a", "relative"}.validate(); }), kNameRule);  // name first
}

TEST_F(DestinationTest, EmptyWithoutAFile) {
  // A file that does not exist counts as an empty list and is no error.
  EXPECT_TRUE(destination::list().empty());
  EXPECT_FALSE(destination::preferred());
  EXPECT_EQ(refusal([] { destination::get("cards"); }),
            "destination cards not found; list them with `rudivedava destination list`");
}

TEST_F(DestinationTest, DamagedFilesAreReportedNotRepaired) {
  const std::string where = (state / "destinations.json").string();
  const std::string entry = R"({"name":"a","kind":"folder","path":"/data/a"})";
  std::string many;
  // One entry over the maximum. The opening takes 29 characters, 257 entries of 45 take 11565 and
  // 256 commas follow, 11850 in all, so the error at column 11851 falls on the closing bracket.
  // The entries share one name, which shows that the count is checked before duplicates.
  for (int i = 0; i < 257; ++i) many += (i ? "," : "") + entry;
  // The columns mark where reading stopped. For the smb entry, 29 characters come before its brace
  // and the kind's closing quote is its 24th, which gives 53. Rules on names are checked after
  // parsing, so those messages have no position.
  struct Case {
    std::string text, message;
  } cases[] = {
      {R"({"version":2,"destinations":[]})", "unsupported destination list version"},
      {R"({"version":1,"destinations":[)" + many + "]}",
       "invalid destination list " + where + ": too many saved destinations (maximum 256) at line 1 column 11851"},
      {R"({"version":1,"destinations":[)" + entry + "," + entry + "]}", "duplicate saved destination name a"},
      {R"({"version":1,"destinations":[{"name":"a","kind":"smb","path":"/x"}]})",
       "invalid destination list " + where + ": unknown variant `smb`, expected `folder` at line 1 column 53"},
      {R"({"version":1,"destinations":[{"name":"a","kind":"folder"}]})",
       "invalid destination list " + where + ": missing field `path` at line 1 column 57"},
      {R"({"version":1,"destinations":[5]})",
       "invalid destination list " + where +
           ": invalid type: integer `5`, expected internally tagged enum Destination at line 1 column 30"},
      {R"({"destinations":[]})", "invalid destination list " + where + ": missing field `version` at line 1 column 19"},
      {R"({"version":1,"destinations":[{"name":"a b","kind":"folder","path":"/x"}]})",
       "invalid saved destination a b: " + kNameRule},
      {"not json", "invalid destination list " + where + ": expected ident at line 1 column 2"},
  };
  for (const auto& c : cases) {
    put_file(c.text);
    EXPECT_EQ(refusal([] { destination::read(); }), c.message) << c.text.substr(0, 80);
    // For a file that cannot be read, preferred answers nothing, where read throws.
    EXPECT_FALSE(destination::preferred());
  }
  // One byte over the size limit. The content is only spaces, so the message shows that the size
  // is checked before parsing.
  put_file(std::string(destination::kMaxFileBytes + 1, ' '));
  EXPECT_EQ(refusal([] { destination::read(); }), "destination list is too large");
  // Remote kinds are passed over, other members ignored.
  put_file(R"({"version":1,"extra":true,"destinations":[{"name":"b","kind":"folder","path":"/b","colour":"red"},
      {"kind":"s3"},{"name":"c","kind":"sftp","path":5},{"name":"d","kind":"folder","path":"/d"}],"preferred":"d"})");
  destination::File f = destination::read();
  // Four entries go in and two come out. The s3 entry lacks a name and the sftp one has a number
  // as its path, so passed-over kinds are not checked for their members. An unknown kind such as
  // smb above still fails the whole file.
  ASSERT_EQ(f.destinations.size(), 2u);
  EXPECT_EQ(f.destinations[1].name, "d");
  EXPECT_EQ(destination::preferred(), "d");
}

TEST_F(DestinationTest, ChangesKeepTheListSortedAndTheFilePrivate) {
  // create makes the folder with its missing parents; save, used for the next two, only records
  // the entry.
  destination::create(folder("cards", "media/cards"));
  EXPECT_TRUE(fs::is_directory(dir / "media/cards"));
  destination::save(folder("Zed"));
  destination::save(folder("alpha"));
  EXPECT_EQ(refusal([&] { destination::create(folder("cards", "elsewhere")); }),
            "a destination named cards already exists; choose another name");
  // The name is checked before the folder is made, so a refused creation leaves nothing on disk.
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  destination::save(Destination{"alpha", dir / "moved"});  // replaced in place, folder not created
  EXPECT_FALSE(fs::exists(dir / "moved"));
  destination::set_preferred("cards");

  // The whole text is compared, so indentation, key order and the missing final newline are fixed
  // too. Zed comes before alpha because the names sort by byte value, capitals first.
  const std::string text = scratch::slurp(state / "destinations.json");
  EXPECT_EQ(text, "{\n  \"version\": 1,\n  \"destinations\": [\n    {\n      \"name\": \"Zed\",\n      \"kind\": "
                  "\"folder\",\n      \"path\": \"" + (dir / "Zed").string() + "\"\n    },\n    {\n      \"name\": "
                  "\"alpha\",\n      \"kind\": \"folder\",\n      \"path\": \"" + (dir / "moved").string() +
                  "\"\n    },\n    {\n      \"name\": \"cards\",\n      \"kind\": \"folder\",\n      \"path\": \"" +
                  (dir / "media/cards").string() + "\"\n    }\n  ],\n  \"preferred\": \"cards\"\n}");
  struct stat st {};
  ::stat((state / "destinations.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(destination::get("alpha").path, dir / "moved");

  // Removing the preferred destination keeps the name, which then answers nothing.
  EXPECT_EQ(destination::remove("cards").name, "cards");
  EXPECT_EQ(destination::read().preferred, "cards");
  EXPECT_FALSE(destination::preferred());
  // The file still stores this very name as preferred, but setting it needs an entry in the list.
  EXPECT_EQ(refusal([] { destination::set_preferred("cards"); }), "preferred destination no longer exists");
  EXPECT_EQ(refusal([] { destination::remove("cards"); }), "destination cards not found");
  destination::set_preferred(std::nullopt);
  // Clearing the preference drops the member from the file instead of writing null.
  EXPECT_EQ(scratch::slurp(state / "destinations.json").find("preferred"), std::string::npos);
}

TEST_F(DestinationTest, AtMost256) {
  destination::File f;
  // Starting at 1000 gives all names the same length, so d1000 to d1255 are already in sorted
  // order.
  for (int i = 0; i < 256; ++i) f.destinations.push_back(Destination{"d" + std::to_string(1000 + i), "/x"});
  fs::create_directories(state);
  fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
  // Writes the full list in one step instead of through 256 separate changes.
  destination::write(f);
  EXPECT_EQ(refusal([&] { destination::create(folder("new")); }), "too many destinations");
  EXPECT_EQ(refusal([&] { destination::save(folder("new")); }), "too many destinations");
  EXPECT_FALSE(fs::exists(dir / "new"));
  // Replacing an entry is still allowed at the maximum, because the count stays at 256.
  destination::save(Destination{"d1000", "/y"});
}

// Eight threads saving at once: each change either lands or is refused as
// busy to its caller, who tries again, as the refusal says; none vanishes.
// (A loaded machine's slow syncs can keep a waiter past its patience.)
TEST_F(DestinationTest, ConcurrentChangesAreNotLost) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value, since the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        for (;;) {
          try {
            destination::save(Destination{"t" + std::to_string(t) + "-" + std::to_string(i), "/x"});
            break;
          } catch (const Error& e) {
            // Only the busy refusal is tried again. Any other error is recorded and ends this
            // save, so a real failure cannot loop for ever.
            if (e.has(statefile::lock_busy_code)) continue;
            ADD_FAILURE() << e.text();
            break;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads with 5 names each and no name used twice: fewer than 40 would mean that one change
  // overwrote another.
  EXPECT_EQ(destination::list().size(), 40u);
}

// A process that keeps the lock does not hang a change for ever: after the
// patience the change is refused as busy, naming the lock, and the file is
// as it was.
TEST_F(DestinationTest, AChangeGivesUpOnALockHeldTooLong) {
  // The first save creates the state directory and the file, so there is a lock to hold and a text
  // to compare with.
  destination::save(folder("seed"));
  const std::string before = scratch::slurp(state / "destinations.json");
  const fs::path lock_file = state / "destinations.lock";
  // The lock is taken through a separate handle in this same process, and it must still keep save
  // out.
  auto held = statefile::Lock::open(lock_file, statefile::Messages{}, "create test lock");
  held.wait();
  try {
    destination::save(folder("late"));
    ADD_FAILURE() << "saved past a held lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "destinations are being changed by another process (it holds " + lock_file.string() +
                            "); try again when it has finished");
    // Callers recognise the refusal by this code and not by its wording, as the retry loop in the
    // test above does.
    EXPECT_TRUE(e.has(statefile::lock_busy_code));
  }
  EXPECT_EQ(scratch::slurp(state / "destinations.json"), before);
}

// Changes from several processes: while this process holds the lock they all
// wait and the file stays as it was; released, one creation of a shared name
// wins (only its folder is made) and no other change is lost.
TEST_F(DestinationTest, ChangesFromSeveralProcessesExcludeOneAnother) {
  constexpr int kChildren = 6;
  // Each result is one bit, so a child reports both of its steps in a single exit code: 1 + 4 = 5
  // for the winner and 2 + 4 = 6 for the others.
  enum : int { won = 1, taken = 2, own_saved = 4, wrong = 64 };
  destination::save(folder("seed"));
  const std::string before = scratch::slurp(state / "destinations.json");
  const fs::path lock_file = state / "destinations.lock";
  // Declared outside the block so that the children can be collected after the lock is released.
  // Waiting for them while holding it would make them run out of patience.
  scratch::Children children;
  {
    auto held = statefile::Lock::open(lock_file, statefile::Messages{}, "create test lock");
    held.wait();
    for (int i = 0; i < kChildren; ++i) {
      children.start([&, i] {
        const std::string n = std::to_string(i);
        int code = 0;
        try {
          // The children use one name but separate folders, so the folder that exists afterwards
          // tells which of them won.
          destination::create(folder("shared", "shared-" + n));
          code |= won;
        } catch (const Error& e) {
          code |= e.text() == "a destination named shared already exists; choose another name" ? taken : wrong;
        }
        try {
          destination::save(folder("p" + n));
          code |= own_saved;
        } catch (const Error&) {
          code |= wrong;
        }
        return code;
      });
    }
    // Waits until all six are blocked on the lock. Without this, the unchanged file below could
    // simply mean that the children had not started yet.
    ASSERT_TRUE(scratch::wait_for_blocked(lock_file, kChildren)) << scratch::blocked_on(lock_file) << " blocked";
    EXPECT_EQ(scratch::slurp(state / "destinations.json"), before) << "a change wrote without the lock";
    for (int i = 0; i < kChildren; ++i) EXPECT_FALSE(fs::exists(dir / ("shared-" + std::to_string(i))));
  }
  // The lock was released at the end of the block above, so the children can now go through one at
  // a time.
  const std::vector<int> codes = children.finish();
  int winners = 0, winner = -1;
  for (int i = 0; i < kChildren; ++i) {
    // Only 5 and 6 pass. A child that met an unexpected error has 64 set and fails here.
    EXPECT_TRUE(codes[i] == (won | own_saved) || codes[i] == (taken | own_saved)) << "child " << i << ": " << codes[i];
    if (codes[i] & won) {
      ++winners;
      winner = i;
    }
  }
  ASSERT_EQ(winners, 1);
  EXPECT_EQ(destination::get("shared").path, dir / ("shared-" + std::to_string(winner)));
  for (int i = 0; i < kChildren; ++i) {
    EXPECT_EQ(fs::exists(dir / ("shared-" + std::to_string(i))), i == winner) << i;
    EXPECT_EQ(destination::get("p" + std::to_string(i)).path, dir / ("p" + std::to_string(i)));
  }
  // The seed, the shared name and one entry of its own for each of the six children make 8.
  EXPECT_EQ(destination::list().size(), 2u + kChildren);
  // No temporary file may be left in the state directory after so many competing writes.
  for (const auto& e : fs::directory_iterator(state)) {
    EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
  }
}

TEST_F(DestinationTest, EditsRefuseChangesMadeMeanwhile) {
  // This test works on a list in memory; the state directory is not touched.
  destination::File f;
  f.destinations = {Destination{"a", "/data/a"}, Destination{"b", "/data/b"}};
  f.preferred = "a";
  // The old entry is recognised although its path is written with a doubled and a trailing slash,
  // so the comparison is not one of plain text.
  destination::replace_in_file(f, Destination{"a", "/data//a/"}, Destination{"c", "/data/c"});
  EXPECT_EQ(f.preferred, "c");  // renaming the preferred destination moves the name
  // c takes its sorted place after b rather than being found by the position of the old entry.
  EXPECT_EQ(f.destinations[1].name, "c");
  // The edit expects b at another path than the list has, so someone else must have changed it.
  EXPECT_EQ(refusal([&] { destination::replace_in_file(f, Destination{"b", "/data/other"}, std::nullopt); }),
            "destination b changed outside this edit; reload it before trying again");
  // No old entry means that the name is expected to be free, but b exists.
  EXPECT_EQ(refusal([&] { destination::replace_in_file(f, std::nullopt, Destination{"b", "/new"}); }),
            "destination b changed outside this edit; reload it before trying again");
  // Removing through an edit also clears the preference, unlike destination::remove, which keeps
  // the name.
  destination::replace_in_file(f, Destination{"c", "/data/c"}, std::nullopt);
  EXPECT_FALSE(f.preferred);
  EXPECT_EQ(f.destinations.size(), 1u);
}

TEST_F(DestinationTest, EditorSavesAndUndoRedo) {
  // No earlier entry is expected here. The call makes the folder, saves the entry and, with the
  // last value true, makes it the preferred one.
  destination::restore_selection({folder("cards"), std::nullopt, true});
  EXPECT_TRUE(fs::is_directory(dir / "cards"));
  EXPECT_EQ(destination::preferred(), "cards");
  // The second value is the entry expected on disk. Its path is old while the saved one is cards,
  // so the change is refused.
  EXPECT_EQ(refusal([&] { destination::restore_selection({folder("cards", "x"), folder("cards", "old"), false}); }),
            "destination cards changed outside this edit; reload it before trying again");

  // Describes the save made above: no entry before and cards after, then no preference before and
  // cards after. Undo goes from the after values to the before values, redo the other way.
  destination::RecordedChange change{std::nullopt, folder("cards"), std::nullopt, "cards"};
  destination::PickerState picker;
  picker.follow_preferred = true;
  picker.editing = true;
  // Problems come back as a message instead of an exception; nullopt means that the change went
  // through.
  EXPECT_EQ(destination::revert_change(picker, change, destination::Direction::undo), std::nullopt);
  EXPECT_TRUE(destination::list().empty());
  EXPECT_FALSE(destination::read().preferred);
  // The picker follows the preference, so its selection goes away together with it, and the open
  // editor is closed.
  EXPECT_FALSE(picker.selected);
  EXPECT_FALSE(picker.editing);

  EXPECT_EQ(destination::revert_change(picker, change, destination::Direction::redo), std::nullopt);
  EXPECT_EQ(picker.destinations.size(), 1u);
  EXPECT_EQ(picker.selected, "cards");
  EXPECT_EQ(destination::preferred(), "cards");
  // Redoing again conflicts with the state now on disk.
  EXPECT_EQ(destination::revert_change(picker, change, destination::Direction::redo),
            "destination cards changed outside this edit; reload it before trying again");
  picker.job_running = true;
  EXPECT_EQ(destination::revert_change(picker, change, destination::Direction::undo),
            "A destination change is still running");
  // A running job refuses the undo before anything is written, so the entry is still saved.
  EXPECT_EQ(destination::list().size(), 1u);
}

TEST_F(DestinationTest, WriteTestLeavesNothingBehind) {
  Destination d = folder("cards");
  // The write test does not create a missing folder; it reports it.
  EXPECT_EQ(refusal([&] { destination::test(d); }), "destination folder " + d.describe() + " does not exist");
  fs::create_directory(d.path);
  destination::test(d);
  EXPECT_TRUE(fs::is_empty(d.path));
}

namespace {

// Holds every open in one folder until a hook has run: the write test's
// creation of its probe is stopped after the file exists and before the call
// returns, so the hook changes the folder at a fixed point. Needs fanotify
// permission events, which only a privileged process gets.
class OpenGate {
 public:
  using Hook = std::function<void(const fs::path& probe)>;

  // If either call fails, fd_ stays at -1 and no thread starts, so armed() answers false and the
  // test can skip. FAN_CLASS_CONTENT is needed to receive permission events.
  OpenGate(const fs::path& folder, Hook hook) : hook_(std::move(hook)) {
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // FAN_EVENT_ON_CHILD makes the mark cover files directly inside the folder; without it only
    // opens of the folder itself would be reported.
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // Started last, when the mark is in place and fd_ no longer changes.
    listener_ = std::thread([this] { listen(); });
  }
  ~OpenGate() {
    // The thread has to end before fd_ is closed, since it polls and reads that descriptor.
    stop_ = true;
    if (listener_.joinable()) listener_.join();
    if (fd_ >= 0) ::close(fd_);  // closing the group lets any held open through
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  bool armed() const { return fd_ >= 0; }
  bool fired() const { return fired_; }

 private:
  void listen() {
    // The kernel writes event structures into this buffer, so it needs their alignment.
    alignas(fanotify_event_metadata) char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout of 20 ms brings the loop back to look at stop_; a blocking read could keep the
      // destructor waiting for ever.
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      auto* m = reinterpret_cast<fanotify_event_metadata*>(buf);
      // One read can return several events. FAN_EVENT_NEXT moves to the next and lowers left by
      // the length of the one just handled.
      for (ssize_t left = n; FAN_EVENT_OK(m, left); m = FAN_EVENT_NEXT(m, left)) {
        // A negative descriptor, as in a queue overflow event, stands for no file, so there is no
        // open to answer.
        if (m->fd < 0) continue;
        char link[64], target[4096];
        // The event carries only a descriptor, and its link under /proc gives the path. readlink
        // adds no terminator, so the string is built from len; if the call fails the path is empty
        // and matches no probe.
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", m->fd);
        const ssize_t len = ::readlink(link, target, sizeof target - 1);
        const fs::path opened(std::string(target, len > 0 ? static_cast<std::size_t>(len) : 0));
        // The hook does no open in the folder itself: that would wait on this thread.
        if (!fired_ && opened.filename().string().starts_with(".rudivedava-write-test-")) {
          // Runs before the answer is written, so the opener is still waiting. fired_ is set
          // afterwards, which means that fired() is true only once the hook has finished.
          hook_(opened);
          fired_ = true;
        }
        // Each open gets its answer, not just the probe's: an opener without one would stay
        // blocked.
        fanotify_response r{m->fd, FAN_ALLOW};
        (void)!::write(fd_, &r, sizeof r);
        ::close(m->fd);
      }
    }
  }

  Hook hook_;
  int fd_ = -1;
  std::atomic<bool> stop_{false}, fired_{false};
  std::thread listener_;
};

}  // namespace

// The probe changes between its creation and its removal: the write test
// refuses, and whatever now has the probe's name is left alone.
TEST_F(DestinationTest, WriteTestRefusesAProbeChangedUnderIt) {
  const std::string changed = "destination write-test file changed; refusing to remove it";
  struct Case {
    const char* what;
    std::function<void(const fs::path& spare, const fs::path& probe)> swap;
    bool refused_as_changed;  // else the probe is simply gone
  } cases[] = {
      {"another file", [](const fs::path& spare, const fs::path& probe) { ::rename(spare.c_str(), probe.c_str()); },
       true},
      {"a link to a file", [](const fs::path& spare, const fs::path& probe) {
         ::unlink(probe.c_str());
         ::symlink(spare.c_str(), probe.c_str());
       }, true},
      {"a directory", [](const fs::path&, const fs::path& probe) {
         ::unlink(probe.c_str());
         ::mkdir(probe.c_str(), 0700);
       }, true},
      {"nothing", [](const fs::path&, const fs::path& probe) { ::unlink(probe.c_str()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Destination d = folder("cards");
    // Each case starts from an empty folder, because the one before leaves its spare file or
    // changed probe behind.
    fs::remove_all(d.path);
    fs::create_directory(d.path);
    // The spare lies in the same folder, so a plain rename can put it in the probe's place. It is
    // written before the gate exists, so its own open is not held.
    const fs::path spare = d.path / "spare";
    scratch::touch(spare, "someone else's");
    fs::path probe;
    std::string result;
    {
      // The hook fills probe on the gate's thread. The gate's destructor joins that thread at the
      // end of this block, so the checks below can read probe without a race.
      OpenGate gate(d.path, [&](const fs::path& p) {
        probe = p;
        c.swap(spare, p);
      });
      if (!gate.armed()) GTEST_SKIP() << "fanotify permission events are not available here";
      result = refusal([&] { destination::test(d); });
      // Without this, a probe under another name would never be swapped, and the checks below
      // would look at nothing.
      ASSERT_TRUE(gate.fired());
    }
    if (c.refused_as_changed) {
      EXPECT_EQ(result, changed);
      struct stat st {};
      // lstat does not follow links, so in the link case it is the link itself that must still
      // exist.
      EXPECT_EQ(::lstat(probe.c_str(), &st), 0) << "the changed probe was removed";
      // is_regular_file does follow links, so the content is compared both for the swapped file
      // and for the link's target. The directory case has nothing to read.
      if (fs::is_regular_file(probe)) {
        EXPECT_EQ(scratch::slurp(probe), "someone else's");
      }
    } else {
      // With the probe gone the call must still fail, but the wording is left open; it only must
      // not claim that the file was changed.
      EXPECT_NE(result, "(accepted)");
      EXPECT_NE(result, changed);
    }
  }
}
