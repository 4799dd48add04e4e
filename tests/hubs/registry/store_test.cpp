/*
 * Exercises the saved hub list against real files in temporary folders, checking exact error texts
 * and exact file bytes. Most tests build hubs with ha(), change them through a Store and read them
 * back; the damaged-file cases skip the Store and write hubs.json directly with put(). Changes are
 * guarded by hubs.lock in the same folder, while reading needs no lock. Tests about locking,
 * failed writes and lost updates fork children, because those rules have to hold between
 * processes. Each child leaves through _exit, so it never runs the parent's remaining tests or
 * destructors.
 */
#include "fixtures/files.hpp"
#include "hubs/registry/store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fixtures/error_of.hpp"
#include "fixtures/flock_waiters.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"

namespace reg = rudivedava::hubs::registry;
namespace fs = std::filesystem;
using rdv_fixtures::error_of;
using reg::Kind;
using reg::SecretStorage;

namespace {

// Builds a hub that passes the checks made on saving. The revision keeps its default value, which
// save() replaces and write() stores as given. No secret is put in the keychain for it; these
// tests save and read the hub without one.
reg::Hub ha(std::string name) {
  reg::Hub h;
  h.name = std::move(name);
  h.kind = Kind::home_assistant;
  h.url = "http://ha:8123";
  h.secret = SecretStorage::keychain;
  return h;
}

// Replaces the whole file without taking the lock. The temporary stream is destroyed at the end of
// the statement, which flushes and closes it, so a read on the next line sees the full text.
void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Gives the 16 revision bytes as pretty-printed JSON, one zero per line. The first 15 lines end in
// a comma and the last does not, as JSON allows no trailing comma.
std::string revision_lines(const std::string& indent) {
  std::string out;
  for (int i = 0; i < 16; ++i) out += indent + "0" + (i < 15 ? ",\n" : "\n");
  return out;
}

// A hub object as the file holds it, with an all-zero revision.
std::string hub_json(const std::string& name, const std::string& extra = "") {
  // The extra text lands between the secret and the revision, so it must bring its own leading
  // comma, as in ,"colour":1. The error columns expected further down depend on the exact length
  // of this text.
  return "{\"name\":\"" + name + "\",\"kind\":\"home_assistant\",\"url\":\"http://ha\",\"secret\":\"keychain\"" +
         extra + ",\"revision\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}";
}

// A child that holds hubs.lock until its pipe is closed.
struct LockHolder {
  // Both fields use -1 for "nothing to release", which lets release() run more than once.
  pid_t pid = -1;
  int release_fd = -1;
  // Returns only when the child has reported in, so the lock is already taken when the test goes
  // on. The first pipe carries that report; the second keeps the child blocked in read until its
  // write end is closed.
  explicit LockHolder(const fs::path& lock_file) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
    pid = ::fork();
    // The child closes its own copy of the release pipe's write end. If it kept that copy, its
    // read would never see the end of input and the lock would be held forever.
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
      ::flock(fd, LOCK_EX);
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    release_fd = release[1];
  }
  // Closing the pipe has to come before waitpid: the child exits only after its read ends, and its
  // exit is what drops the lock. After waitpid returns, the lock is free. A second call, such as
  // the one from the destructor, does nothing.
  void release() {
    if (release_fd >= 0) ::close(release_fd);
    release_fd = -1;
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~LockHolder() { release(); }
};

TEST(HubStore, AMissingFileIsAnEmptyList) {
  rdv_fixtures::TempDir tmp;
  // The folder does not exist yet, and neither constructing the store nor reading from it may
  // create it.
  reg::Store store(tmp / "state");
  const reg::File file = store.read();
  EXPECT_EQ(file.version, 1u);
  EXPECT_TRUE(file.hubs.empty());
  EXPECT_EQ(error_of([&] { store.get("home"); }), "hub home not found; list hubs with `rudivedava hub list`");
  // A malformed name gets the naming rule instead of "not found", so get() checks the form of the
  // name as well as looking it up.
  EXPECT_EQ(error_of([&] { store.get(".x"); }),
            "hub names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'");
  EXPECT_FALSE(fs::exists(tmp / "state"));  // reading creates nothing
}

TEST(HubStore, WritesTheDocumentFormPrivatelyAndSortedByName) {
  rdv_fixtures::TempDir tmp;
  // Two missing levels, so that the modes checked below cover the parent folder as well as the
  // state folder itself.
  const fs::path dir = tmp / "a" / "state";
  reg::Store store(dir);
  reg::Hub first = ha("b");
  first.rejected.reset();
  store.save(first);
  store.save(ha("C"));
  store.save(ha("a"));
  const reg::File file = store.read();
  ASSERT_EQ(file.hubs.size(), 3u);
  // The order is by byte value, not alphabetical: "C" is 0x43 and sorts before "a" at 0x61,
  // although names count as equal regardless of case when checked for duplicates.
  EXPECT_EQ(file.hubs[0].name, "C");
  EXPECT_EQ(file.hubs[1].name, "a");
  EXPECT_EQ(file.hubs[2].name, "b");
  // ha() leaves the revision at all zeros, so a different value here shows that save() assigned
  // one.
  EXPECT_NE(file.hubs[0].revision, reg::Revision{});

  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((tmp / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "hubs.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // write() stores the revision and the rejection as given, which makes the whole file
  // predictable. save() could not be used here: it assigns a new revision and refuses a hub that
  // carries a rejection.
  reg::File one;
  one.hubs.push_back(ha("home"));
  one.hubs[0].rtsp_port.reset();
  one.hubs[0].rejected = reg::Rejected{"2026-01-02T03:04:05Z", 401};
  { auto held = store.lock(); store.write(one); }
  // Absent optional members such as user and rtsp_port are left out instead of written as null,
  // and the file ends without a newline.
  EXPECT_EQ(rdv_fixtures::file_text(dir / "hubs.json"),
            "{\n  \"version\": 1,\n  \"hubs\": [\n    {\n      \"name\": \"home\",\n      \"kind\": \"home_assistant\",\n"
            "      \"url\": \"http://ha:8123\",\n      \"secret\": \"keychain\",\n      \"rejected\": {\n"
            "        \"at\": \"2026-01-02T03:04:05Z\",\n        \"status\": 401\n      },\n      \"revision\": [\n" +
                revision_lines("        ") + "      ]\n    }\n  ]\n}");
  { auto held = store.lock(); store.write(reg::File{}); }
  EXPECT_EQ(rdv_fixtures::file_text(dir / "hubs.json"), "{\n  \"version\": 1,\n  \"hubs\": []\n}");
}

TEST(HubStore, SavingChecksNamesAndReplacesByExactName) {
  rdv_fixtures::TempDir tmp;
  reg::Store store(tmp.path());
  // save() returns the hub it replaced, or nothing when the name is new.
  EXPECT_FALSE(store.save(ha("garage")).has_value());
  const reg::Hub saved = store.get("garage");
  // A name that differs only in case is refused, while the exact same name replaces the entry, as
  // "garage" does below.
  EXPECT_EQ(error_of([&] { store.save(ha("Garage")); }),
            "a hub named garage already exists; hub names are case-insensitive");
  // Rejection marks enter the list through set_rejected(), so save() turns down a hub that already
  // has one.
  reg::Hub marked = ha("other");
  marked.rejected = reg::Rejected{"2026-01-02T03:04:05Z", 401};
  EXPECT_EQ(error_of([&] { store.save(marked); }), "a newly saved hub is never rejected");
  reg::Hub bad = ha("bad");
  bad.url = "ftp://x";
  EXPECT_NE(error_of([&] { store.save(bad); }).find("hub URL must be"), std::string::npos);

  auto replaced = store.save(ha("garage"));
  ASSERT_TRUE(replaced.has_value());
  // The returned hub is the old entry with its old revision. The stored entry gets a new one
  // although all other fields are the same.
  EXPECT_EQ(replaced->revision, saved.revision);
  EXPECT_NE(store.get("garage").revision, saved.revision);
  // Still one entry, so none of the refused saves above left anything behind.
  EXPECT_EQ(store.read().hubs.size(), 1u);

  // A failing step writes nothing.
  EXPECT_EQ(error_of([&] {
              store.save_with(ha("new"), []() -> int { throw rudivedava::Error("step refused"); }, [](int) {});
            }),
            "step refused");
  EXPECT_EQ(store.read().hubs.size(), 1u);

  // Fills the list to its limit in one write, h0 to h255. A new name would make 257 hubs and is
  // refused, whereas h7 takes the place of an existing entry and the count stays at 256.
  reg::File full;
  for (int i = 0; i < 256; ++i) full.hubs.push_back(ha("h" + std::to_string(i)));
  { auto held = store.lock(); store.write(full); }
  EXPECT_EQ(error_of([&] { store.save(ha("one-more")); }), "too many saved hubs (maximum 256)");
  EXPECT_NO_THROW(store.save(ha("h7")));  // replacing is still allowed
}

TEST(HubStore, AFailedWriteRunsTheUndoStepAndKeepsTheOldFile) {
  rdv_fixtures::TempDir tmp;
  reg::Store store(tmp.path());
  store.save(ha("kept"));
  const std::string before = rdv_fixtures::file_text(tmp / "hubs.json");
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The file size limit is set in a child because it applies to the whole process and would
  // otherwise hit every later test. It covers regular files but not pipes, so the child can still
  // report its result. With SIGXFSZ ignored, the oversized write fails with EFBIG instead of
  // killing the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};  // the new document cannot be written whole
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string got;
    try {
      // The first step's result is handed to the undo step, so 42 coming back as "undo 42" shows
      // that the undo ran and received it. " saved" would be appended only if the save had gone
      // through.
      store.save_with(ha("new"), [] { return 42; }, [&](int step) { got = "undo " + std::to_string(step); });
      got += " saved";
    } catch (const rudivedava::Error& e) {
      got += std::string(" / ") + e.text();
    }
    (void)!::write(report[1], got.data(), got.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  char buf[512];
  // Reads until the child's exit closes the last write end. The parent had to close its own copy
  // first, or this loop would never end.
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(got, "undo 42 / File too large");
  EXPECT_EQ(rdv_fixtures::file_text(tmp / "hubs.json"), before);
  EXPECT_EQ(store.read().hubs.size(), 1u);
}

TEST(HubStore, ReadingRefusesDamagedOversizedAndForeignLists) {
  rdv_fixtures::TempDir tmp;
  reg::Store store(tmp.path());
  const std::string path = (tmp / "hubs.json").string();
  struct Case {
    std::string text, message;
  };
  // Columns count from 1 and point at the last character taken in. In the unknown field case the
  // text before the extra member is 97 characters long, the comma is the 98th, and "colour" with
  // its quotes fills 99 to 106. The repeated "kind" is two characters shorter and so ends at 104.
  const Case cases[] = {
      {"{\"version\":2,\"hubs\":[]}", "unsupported saved hub list version"},
      {"{\"version\":1,\"hubs\":[" + hub_json("home", ",\"colour\":1") + "]}",
       "invalid saved hub list " + path +
           ": unknown field `colour`, expected one of `name`, `kind`, `url`, `user`, `secret`, `secret_env`, "
           "`certificate`, `tls_server_name`, `rtsp_port`, `rejected`, `revision` at line 1 column 106"},
      {"{\"version\":1,\"hubs\":[{\"name\":\"home\",\"kind\":\"home_assistant\",\"url\":\"http://ha\",\"secret\":"
       "\"keychain\",\"revision\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}]}",
       "invalid saved hub list " + path + ": invalid length 15, expected an array of length 16 at line 1 column 140"},
      {"{\"version\":1,\"hubs\":[" + hub_json("Home") + "," + hub_json("home") + "]}", "duplicate saved hub name home"},
      {"{\"version\":1,\"hubs\":[" + hub_json("home", ",\"user\":\"me\"") + "]}",
       "invalid saved hub home: Home Assistant hubs take an access token, not --user"},
      {"{\"version\":1,\"hubs\":[]} x", "invalid saved hub list " + path + ": trailing characters at line 1 column 25"},
      {"{\"version\":1}", "invalid saved hub list " + path + ": missing field `hubs` at line 1 column 13"},
      {"{\"version\":1,\"hubs\":[" + hub_json("home", ",\"kind\":\"nest\"") + "]}",
       "invalid saved hub list " + path + ": duplicate field `kind` at line 1 column 104"},
  };
  for (const auto& c : cases) {
    put(tmp / "hubs.json", c.text);
    EXPECT_EQ(error_of([&] { store.read(); }), c.message) << c.text;
  }
  // null stands for an absent optional member.
  put(tmp / "hubs.json", "{\"version\":1,\"hubs\":[" + hub_json("home", ",\"user\":null,\"rejected\":null") + "]}");
  EXPECT_EQ(store.read().hubs.at(0).user, std::nullopt);

  // Spaces after the document are accepted, unlike the stray x above, so padding gives a valid
  // file of exactly the maximum size. One more space tips it over the limit.
  std::string exact = "{\"version\":1,\"hubs\":[]}";
  exact.resize(reg::kMaxFileBytes, ' ');
  put(tmp / "hubs.json", exact);
  EXPECT_NO_THROW(store.read());
  put(tmp / "hubs.json", exact + " ");
  EXPECT_EQ(error_of([&] { store.read(); }), "the saved hub list is too large");
}

TEST(HubStore, AnOpenStateFolderIsRefusedForChangesButStillRead) {
  rdv_fixtures::TempDir tmp;
  const fs::path dir = tmp / "open";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  // The mode was set with chmod because create_directory alone leaves it subject to the umask.
  reg::Store store(dir);
  EXPECT_NO_THROW(store.read());
  EXPECT_NE(error_of([&] { store.save(ha("home")); }), "(no error)");
  // write() refuses the open folder by itself too, so going around save() does not avoid the
  // check.
  EXPECT_NE(error_of([&] { store.write(reg::File{}); }), "(no error)");
  EXPECT_FALSE(fs::exists(dir / "hubs.json"));
}

TEST(HubStore, RejectionMarksFollowTheDigest) {
  rdv_fixtures::TempDir tmp;
  reg::Store store(tmp.path());
  store.save(ha("home"));
  const reg::Hub read = store.get("home");
  // The digest ties the mark to the hub as it was read. A mark goes in only while the stored hub
  // still has that digest.
  store.set_rejected("home", read.digest(), true, 401);
  const reg::Hub marked = store.get("home");
  ASSERT_TRUE(marked.rejected.has_value());
  EXPECT_EQ(marked.rejected->status, 401);
  // The timestamp has the form 2026-01-02T03:04:05Z, which is 20 characters.
  EXPECT_EQ(marked.rejected->at.size(), 20u);
  EXPECT_EQ(marked.rejected->at.back(), 'Z');
  // An existing mark keeps its first status.
  store.set_rejected("home", read.digest(), true, 403);
  EXPECT_EQ(store.get("home").rejected->status, 401);
  store.set_rejected("home", read.digest(), false, 0);
  EXPECT_FALSE(store.get("home").rejected.has_value());

  // Saved again since it was read: the old digest marks nothing.
  store.save(ha("home"));
  // The hub was saved again with the same fields, so the new revision alone is enough to make the
  // old digest stale. The result of an outdated login attempt thus cannot mark the newer entry.
  store.set_rejected("home", read.digest(), true, 401);
  EXPECT_FALSE(store.get("home").rejected.has_value());
  // A name that is no longer saved is ignored without an error.
  store.set_rejected("nobody", read.digest(), true, 401);

  // With the lock held elsewhere: clearing an unmarked hub takes no lock,
  // and a mark that may not wait is skipped.
  LockHolder holder(tmp / "hubs.lock");
  const auto start = std::chrono::steady_clock::now();
  store.set_rejected("home", store.get("home").digest(), false, 0);
  store.set_rejected("home", store.get("home").digest(), true, 401, reg::MarkWait::once);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(store.get("home").rejected.has_value());
}

TEST(HubStore, AHeldLockMakesChangesWaitThenReportsTheBusyFile) {
  rdv_fixtures::TempDir tmp;
  reg::Store patient(tmp.path());
  patient.save(ha("home"));
  LockHolder holder(tmp / "hubs.lock");

  // A second store on the same folder that gives up on the lock after 200 ms, so the busy error
  // arrives quickly.
  reg::Store hasty(tmp.path(), std::chrono::milliseconds(200));
  const rudivedava::Error busy = [&] {
    try {
      hasty.remove("home");
    } catch (const rudivedava::Error& e) {
      return e;
    }
    // Reached only if remove() succeeds despite the lock. It gives the checks below an error to
    // compare, so they fail with a readable text.
    return rudivedava::Error("no error");
  }();
  EXPECT_TRUE(busy.has(rudivedava::statefile::lock_busy_code));
  EXPECT_EQ(busy.text(), "the saved hub list is busy: another rudivedava process holds " +
                             (tmp / "hubs.lock").string() + "; try again when it has finished");

  // A patient remove waits until the holder lets go, then goes through.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(holder.release_fd);  // only the holder's owner may let it go
    try {
      patient.remove("home");
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  // The holder is released only after a waiter shows up on the lock file. Without this step the
  // child might start late, find the lock free and pass without ever having waited.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return rdv_fixtures::flock_waiters(tmp / "hubs.lock") > 0; }));
  // The hub is still listed because the child is blocked, and this read gets through although the
  // lock is held.
  EXPECT_EQ(patient.read().hubs.size(), 1u);
  holder.release();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(patient.read().hubs.empty());
}

TEST(HubStore, ConcurrentProcessesLoseNoChange) {
  rdv_fixtures::TempDir tmp;
  reg::Store store(tmp.path());
  store.save(ha("shared-0"));
  store.save(ha("shared-1"));
  constexpr int kEach = 15;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      try {
        // Both children rewrite the same file many times. If reading the list and writing it back
        // were not covered by one lock, one child would overwrite entries the other had just
        // added.
        for (int i = 0; i < kEach; ++i) store.save(ha("p" + std::to_string(c) + "-" + std::to_string(i)));
        store.remove("shared-" + std::to_string(c));
        store.remove("p" + std::to_string(c) + "-0");
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names;
  for (const auto& h : store.read().hubs) names.insert(h.name);
  // Each child saved 15 names and removed number 0 along with one shared hub, so numbers 1 to 14
  // remain for each: 28 names in all.
  std::set<std::string> want;
  for (int c = 0; c < 2; ++c)
    for (int i = 1; i < kEach; ++i) want.insert("p" + std::to_string(c) + "-" + std::to_string(i));
  EXPECT_EQ(names, want);
}

}  // namespace
