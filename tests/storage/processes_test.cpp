// Several processes of one user sharing a ledger, and writers killed at
// arbitrary points or at chosen steps: the ledger must replay to a consistent state that never
// claims or deletes a file it does not own.

#include <atomic>
#include <csignal>
#include <set>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "statefile/statefile.hpp"
#include "storage/admission.hpp"
#include "storage/ledger.hpp"
#include "storage/status.hpp"
#include "fixtures/wait_for.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;
using rdv_test::policy_with;

namespace {

// Runs fn in a child process; the child's exit status says whether it threw.
template <class Fn>
pid_t spawn(Fn&& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.what());
      code = 1;
    }
    ::_exit(code);
  }
  return pid;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Memory shared with forked children, zeroed; unmapped at scope end.
template <class T>
struct SharedBlock {
  T* value = static_cast<T*>(::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  SharedBlock() {
    if (value == MAP_FAILED) throw std::runtime_error("mmap");
    new (value) T{};
  }
  ~SharedBlock() { ::munmap(value, sizeof(T)); }
  T* operator->() const { return value; }
};

// Wakes on the first file deleted from a folder, so a test can stop a
// process right at its first unlink.
class FirstDeletion {
 public:
  explicit FirstDeletion(const std::filesystem::path& dir) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_DELETE) < 0) throw std::runtime_error("inotify");
  }
  ~FirstDeletion() { ::close(fd_); }
  bool wait(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_;
};

// Creates files in a folder and holds a flock on each, as a writer holds its
// lease or temporary file, until the process ends.
void create_locked(const std::filesystem::path& dir, const std::vector<std::string>& names,
                   const std::string& content) {
  for (const auto& name : names) {
    int fd = ::open((dir / name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) throw Error("cannot create " + name);
    if (!content.empty() && ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      throw Error("cannot write " + name);
    }
  }
}

}  // namespace

class Processes : public rdv_test::StorageTest {
 protected:
  // Every entry is settled and, unless marked changed, names a file whose
  // size and digest are exactly what was recorded.
  void expect_consistent(const Locked& held) {
    std::set<std::string> ids, paths;
    for (const auto& e : held.entries()) {
      EXPECT_TRUE(ids.insert(e.id).second);
      EXPECT_TRUE(paths.insert(e.path).second);
      EXPECT_FALSE(e.lease) << e.path << " still leased after its writer died";
      EXPECT_EQ(e.reserved, 0u) << e.path;
      if (e.changed) continue;
      ASSERT_TRUE(e.sha256) << e.path;
      ASSERT_TRUE(std::filesystem::exists(e.path)) << e.path;
      EXPECT_EQ(std::filesystem::file_size(e.path), e.bytes) << e.path;
      EXPECT_EQ(file_sha256(e.path), *e.sha256) << e.path;
    }
  }
  // A file bearing an output's name is whole; one a killed writer left
  // unfinished is set aside under a name that says so and stays recorded,
  // never to be deleted by retention. At most an empty temporary file of a
  // reservation killed before it was recorded remains, which the next
  // reservation of that name removes.
  void expect_only_whole_files_named(const Locked& held, const std::string& whole) {
    for (const auto& f : std::filesystem::directory_iterator(captures_)) {
      const std::string name = f.path().filename();
      if (name == "foreign.png") continue;
      auto path = std::filesystem::canonical(f.path()).native();
      auto entry =
          std::find_if(held.entries().begin(), held.entries().end(), [&](const Entry& e) { return e.path == path; });
      if (is_writing_name(name)) {
        EXPECT_EQ(std::filesystem::file_size(f.path()), 0u) << name;
        EXPECT_EQ(entry, held.entries().end()) << name;
      } else if (incomplete_of(name)) {
        ASSERT_NE(entry, held.entries().end()) << name << " is not recorded";
        EXPECT_TRUE(entry->changed) << name;
      } else {
        EXPECT_EQ(rdv_test::read_file(f.path()), whole) << name << " bears an output's name but is not whole";
      }
    }
  }
};

TEST_F(Processes, ConcurrentWritersShareOneLedger) {
  { open(); }  // this process caches the empty ledger
  constexpr int kChildren = 6, kFiles = 15;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(spawn([&, c] {
      forget_cached_ledgers();
      for (int i = 0; i < kFiles; ++i) {
        std::string content = fmt::format("child {} file {}", c, i);
        Saved s = save_bytes(content, capture(fmt::format("c{}-{}.png", c, i)), policy_with(1ull << 30, 10000));
        if (s.bytes != content.size()) throw Error("short save");
        // Reading in between: every open replays the others' records.
        if (i % 5 == 0) quota_status();
      }
    }));
  }
  for (pid_t p : children) EXPECT_EQ(reap(p), 0);
  {
    // The cached copy is stale; the journal and the ledger stamp tell.
    auto held = open();
    EXPECT_EQ(held.entries().size(), static_cast<std::size_t>(kChildren * kFiles));
    expect_consistent(held);
  }
  forget_cached_ledgers();
  EXPECT_EQ(entry_count(), static_cast<std::size_t>(kChildren * kFiles));
  EXPECT_EQ(usage().files, static_cast<std::uint64_t>(kChildren * kFiles));
}

TEST_F(Processes, ConcurrentRetentionDeletesOnlyOwnedFiles) {
  rdv_test::write_file(capture("foreign.png"), "not ours");
  constexpr int kChildren = 4, kFiles = 20;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(spawn([&, c] {
      for (int i = 0; i < kFiles; ++i) {
        save_bytes(fmt::format("{}-{}", c, i), capture(fmt::format("r{}-{}.png", c, i)),
                   policy_with(1ull << 30, 25, "delete-oldest"));
      }
    }));
  }
  for (pid_t p : children) EXPECT_EQ(reap(p), 0);
  forget_cached_ledgers();
  auto held = open();
  EXPECT_LE(held.entries().size(), 25u);
  expect_consistent(held);
  // Files on disk are exactly the ledger's, plus the foreign one.
  std::set<std::string> recorded;
  for (const auto& e : held.entries()) recorded.insert(e.path);
  for (const auto& f : std::filesystem::directory_iterator(captures_)) {
    auto p = std::filesystem::canonical(f.path()).native();
    if (f.path().filename() == "foreign.png") continue;
    EXPECT_TRUE(recorded.contains(p)) << p << " is on disk but not in the ledger";
  }
  EXPECT_EQ(rdv_test::read_file(capture("foreign.png")), "not ours");
}

TEST_F(Processes, WritersKilledAtAnyPointLeaveAConsistentLedger) {
  rdv_test::write_file(capture("foreign.png"), "not ours");
  std::string big(256 << 10, 'k');
  for (int round = 0; round < 24; ++round) {
    pid_t child = spawn([&, round] {
      for (int i = 0;; ++i) {
        auto name = capture(fmt::format("k{}-{}.raw", round, i));
        if (i % 2 == 0) {
          save_bytes(big, name, policy_with(1ull << 30, 30, "delete-oldest"));
        } else {
          StorageWriter w = create_writer(name, policy_with(1ull << 30, 30, "delete-oldest"), big.size());
          for (std::size_t off = 0; off < big.size(); off += 4096) w.write_all(big.data() + off, 4096);
          finish_output(w);
        }
      }
    });
    // Spread the kills over the save cycle: reservation, writing, flushing, confirming.
    std::this_thread::sleep_for(std::chrono::microseconds(2500 * round + 300));
    ::kill(child, SIGKILL);
    int status = reap(child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

    forget_cached_ledgers();
    auto held = open();
    // Before any full check: a pass killed half-way must not leave deleted files confirmed.
    expect_consistent(held);
    expect_only_whole_files_named(held, big);
    // Nothing a killed save left behind keeps a name taken in the state folder.
    for (const auto& f : std::filesystem::directory_iterator(state_)) {
      std::string name = f.path().filename();
      EXPECT_FALSE(is_temporary_name(name)) << name << " outlived its killed writer";
      if (is_lease_name(name)) {
        EXPECT_TRUE(std::any_of(held.entries().begin(), held.entries().end(),
                                [&](const Entry& e) { return e.lease == name; }))
            << name << " is named by no entry";
      }
    }
    held.refresh(Locked::FullCheck::now);
    expect_consistent(held);
  }
  EXPECT_EQ(rdv_test::read_file(capture("foreign.png")), "not ours");
  // Whatever the kills left, later saves work normally.
  save_bytes("after", capture("after.png"), policy_with(1ull << 30, 30, "delete-oldest"));
}

TEST_F(Processes, AHalfWrittenFileOfADeadWriterIsKeptButNeverOwned) {
  pid_t child = spawn([&] {
    StorageWriter w = create_writer(capture("half.mp4"), policy_with(1ull << 30, 100), 1000);
    w.write_all(std::string(400, 'h'));
    ::_exit(0);  // dies without finishing
  });
  EXPECT_EQ(reap(child), 0);
  auto held = open();
  ASSERT_EQ(held.entries().size(), 1u);
  const Entry& e = held.entries()[0];
  EXPECT_TRUE(e.changed);
  EXPECT_FALSE(e.lease);
  EXPECT_FALSE(e.sha256);
  EXPECT_EQ(e.bytes, 400u);
  EXPECT_EQ(e.reserved, 0u);
  EXPECT_FALSE(is_removable(e));
  // Never under the name it would bear whole: set aside, and recorded there.
  EXPECT_FALSE(std::filesystem::exists(capture("half.mp4")));
  EXPECT_FALSE(std::filesystem::exists(capture(writing_name("half.mp4"))));
  EXPECT_EQ(rdv_test::read_file(capture("half.mp4.incomplete")), std::string(400, 'h'));
  EXPECT_EQ(e.path, std::filesystem::canonical(capture("half.mp4.incomplete")).native());
  EXPECT_FALSE(std::filesystem::exists(state_ / lease_name(e.id)));
}

TEST_F(Processes, AnotherProcessHoldingTheLockMakesOpensBusy) {
  // The child holds the manager until told to let go (or 30 s pass), so a
  // slow start of the wait below cannot outlast it.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = spawn([&] {
    auto held = open();
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) throw Error("pipe");
    pollfd p{release[0], POLLIN, 0};
    ::poll(&p, 1, 30000);
  });
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto start = std::chrono::steady_clock::now();
  try {
    save_bytes("x", capture("x.png"), StoragePolicy{});
    ADD_FAILURE() << "admitted while another process held the manager";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "storage manager is busy; retry after other capture processes finish bookkeeping");
    EXPECT_TRUE(is_busy(e.context("outer")));
    EXPECT_FALSE(is_busy(Error(e.text())));
  }
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  c = 1;
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  EXPECT_EQ(reap(child), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  save_bytes("x", capture("x.png"), StoragePolicy{});
}

TEST_F(Processes, FlockExcludesOtherProcesses) {
  auto file = tmp_.path() / "doc.lock";
  auto mine = statefile::Lock::open(file, {}, "create test lock");
  mine.wait();
  pid_t child = spawn([&] {
    auto theirs = statefile::Lock::open(file, {}, "create test lock");
    if (theirs.try_now()) throw Error("took a held lock");
  });
  EXPECT_EQ(reap(child), 0);
}

TEST_F(Processes, AFoldInOneProcessLosesNothingThatOthersAppendOrCache) {
  // Long names make one rewrite of every seed about 440 KiB of journal, so
  // the folding process crosses 1 MiB every few rounds.
  constexpr int kSeeds = 800, kAppenders = 3, kRounds = 16;
  constexpr std::uint64_t kSeedCreated = 100;
  {
    std::vector<Entry> seeds;
    for (int i = 0; i < kSeeds; ++i) seeds.push_back(finished(fmt::format("{:0>200}.png", i), "s", kSeedCreated));
    record(std::move(seeds));
  }
  { open(); }  // every child starts from this cached copy
  auto is_seed = [](const Entry& e) { return e.created < 1000000; };

  struct Progress {
    std::atomic<int> started;
    std::atomic<bool> done;
    std::atomic<int> saves[kAppenders];
  };
  SharedBlock<Progress> progress;
  auto total_saves = [&] {
    int sum = 0;
    for (auto& s : progress->saves) sum += s.load();
    return sum;
  };

  std::vector<pid_t> children;
  for (int c = 0; c < kAppenders; ++c) {
    children.push_back(spawn([&, c] {
      ++progress->started;
      std::string prefix = fmt::format("p{}-", c);
      for (int i = 0; !progress->done && i < 2000; ++i) {
        save_bytes(fmt::format("appender {} save {}", c, i), capture(prefix + std::to_string(i) + ".png"),
                   policy_with(1ull << 30, 100000));
        ++progress->saves[c];
        // This process's view, replayed from its cached copy or re-read
        // after someone else's fold: all of its own saves once each, and
        // the seeds all from the same round of rewrites.
        auto held = open();
        std::set<std::string> mine;
        std::set<std::uint64_t> seed_rounds;
        int seeds = 0;
        for (const auto& e : held.entries()) {
          if (is_seed(e)) {
            ++seeds;
            seed_rounds.insert(e.created);
          } else if (std::filesystem::path(e.path).filename().string().starts_with(prefix)) {
            if (!mine.insert(e.path).second) throw Error("an entry appears twice: " + e.path);
          }
        }
        if (static_cast<int>(mine.size()) != i + 1) throw Error(fmt::format("saw {} of {} saves", mine.size(), i + 1));
        if (seeds != kSeeds || seed_rounds.size() != 1) throw Error("seed entries torn across rounds");
      }
    }));
  }
  pid_t folder = spawn([&] {
    if (!rdv_fixtures::wait_for([&] { return progress->started == kAppenders; })) throw Error("appenders not started");
    int folds = 0;
    for (int round = 0; round < kRounds; ++round) {
      // Let at least one other append land between two rewrites.
      int seen = total_saves();
      if (!rdv_fixtures::wait_for([&] { return total_saves() > seen; }, std::chrono::seconds(20))) {
        throw Error("appenders stopped");
      }
      auto held = open_ledger(state_);
      for (std::size_t i = 0; i < held.entries().size(); ++i) {
        if (is_seed(held.entries()[i])) held.entry_mut(i).created += 1;
      }
      append_journal(held);
      // Still under the lock: a journal of only its header was just folded.
      if (std::filesystem::file_size(state_ / kJournalFile) < 200) ++folds;
    }
    if (folds < 3) throw Error(fmt::format("only {} folds", folds));
  });
  EXPECT_EQ(reap(folder), 0);
  progress->done = true;
  for (pid_t p : children) EXPECT_EQ(reap(p), 0);

  std::vector<Entry> seen_from_cache;
  {
    auto held = open();  // from the copy cached before the children ran
    held.refresh(Locked::FullCheck::now);
    expect_consistent(held);
    std::set<std::string> paths;
    int seeds = 0;
    for (const auto& e : held.entries()) {
      EXPECT_FALSE(e.changed) << e.path;
      if (is_seed(e)) {
        ++seeds;
        EXPECT_EQ(e.created, kSeedCreated + kRounds) << e.path;
      } else {
        paths.insert(e.path);
      }
    }
    EXPECT_EQ(seeds, kSeeds);
    auto base = std::filesystem::canonical(captures_);
    for (int c = 0; c < kAppenders; ++c) {
      for (int i = 0; i < progress->saves[c]; ++i) {
        EXPECT_TRUE(paths.contains((base / fmt::format("p{}-{}.png", c, i)).native())) << c << " " << i;
      }
    }
    EXPECT_EQ(static_cast<int>(paths.size()), total_saves());
    seen_from_cache.assign(held.entries().begin(), held.entries().end());
  }
  forget_cached_ledgers();
  auto fresh = open();
  EXPECT_TRUE(std::equal(fresh.entries().begin(), fresh.entries().end(), seen_from_cache.begin(),
                         seen_from_cache.end()))
      << "a fresh read of the files differs from the replayed copy";
}

TEST_F(Processes, AWriterKilledAtAChosenStepNeverLeavesAFileOwnedThatIsNotIntact) {
  enum class Step { reserved, half_written, written, finished };
  enum class Outside { nothing, replaced, deleted };
  struct Case {
    const char* name;
    Step step;
    Outside outside;
    bool keeps_entry;
    bool owned;  // a finished, unchanged output that retention may delete
  };
  const Case cases[] = {
      {"after the reservation", Step::reserved, Outside::nothing, false, false},
      {"half-way through writing", Step::half_written, Outside::nothing, true, false},
      {"after writing, before confirming", Step::written, Outside::nothing, true, false},
      {"after confirming", Step::finished, Outside::nothing, true, true},
      {"before confirming, file then replaced", Step::written, Outside::replaced, true, false},
      {"after confirming, file then replaced", Step::finished, Outside::replaced, true, false},
      {"half-way, file then deleted", Step::half_written, Outside::deleted, false, false},
  };
  const std::string half(400, 'h'), rest(600, 'r');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forget_cached_ledgers();
    std::filesystem::remove_all(state_);
    std::filesystem::remove_all(captures_);
    std::filesystem::create_directories(captures_);
    rdv_test::write_file(capture("foreign.png"), "not ours");
    { open(); }  // the killed writer's changes are replayed onto this cached copy

    auto out = capture("rec.mp4");
    pid_t child = spawn([&] {
      StorageWriter w = create_writer(out, policy_with(1ull << 30, 100), half.size() + rest.size());
      if (c.step >= Step::half_written) w.write_all(half);
      if (c.step >= Step::written) w.write_all(rest);
      if (c.step == Step::finished) finish_output(w);
      ::kill(::getpid(), SIGKILL);
    });
    int status = reap(child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // Only a confirmed output bears its name; until then the file has its
    // temporary one, and after the next open, one that says it is incomplete.
    const bool whole = c.step == Step::finished;
    const auto file = whole ? out : capture(writing_name("rec.mp4"));
    const auto kept = whole ? out : capture("rec.mp4.incomplete");
    EXPECT_EQ(std::filesystem::exists(out), whole);
    std::string content = rdv_test::read_file(file);
    if (c.outside == Outside::replaced) {
      std::filesystem::remove(file);
      content = "someone else's file";
      rdv_test::write_file(file, content);
    } else if (c.outside == Outside::deleted) {
      std::filesystem::remove(file);
    }

    std::vector<Entry> replayed;
    {
      auto held = open();
      held.refresh(Locked::FullCheck::now);
      replayed.assign(held.entries().begin(), held.entries().end());
    }
    for (const auto& f : std::filesystem::directory_iterator(state_)) {
      EXPECT_NE(f.path().extension(), ".lease") << f.path() << " outlived its dead writer";
    }
    ASSERT_EQ(replayed.size(), c.keeps_entry ? 1u : 0u);
    EXPECT_FALSE(std::filesystem::exists(capture(writing_name("rec.mp4"))));
    EXPECT_EQ(std::filesystem::exists(out), whole);
    if (c.keeps_entry) {
      const Entry& e = replayed[0];
      EXPECT_EQ(e.path, std::filesystem::canonical(kept).native());
      EXPECT_FALSE(e.lease);
      EXPECT_EQ(e.reserved, 0u);
      EXPECT_EQ(e.bytes, content.size());
      EXPECT_EQ(is_removable(e), c.owned);
      EXPECT_EQ(e.changed, !c.owned);
      // Only a confirmed output has a digest; a replaced one keeps the digest of what was written.
      EXPECT_EQ(e.sha256.has_value(), c.step == Step::finished);
      if (c.owned) {
        EXPECT_EQ(e.sha256, file_sha256(out));
      }
    } else {
      EXPECT_FALSE(std::filesystem::exists(kept));
    }
    forget_cached_ledgers();
    {
      auto fresh = open();
      EXPECT_TRUE(std::equal(fresh.entries().begin(), fresh.entries().end(), replayed.begin(), replayed.end()))
          << "a fresh read differs from the replayed copy";
    }

    // Retention that must free the only slot deletes the file only when it is ours.
    StoragePolicy one = policy_with(1ull << 30, 1, "delete-oldest");
    if (c.owned || !c.keeps_entry) {
      save_bytes("next", capture("next.png"), one);
      EXPECT_FALSE(std::filesystem::exists(out));
    } else {
      EXPECT_EQ(error_of([&] { save_bytes("next", capture("next.png"), one); }),
                "Storage full: no unchanged, completed Rudivedava files can be removed safely; active recordings "
                "and externally changed files are protected. Stop recordings, remove files yourself, or increase "
                "the storage limits");
      EXPECT_EQ(rdv_test::read_file(kept), content);
    }
    EXPECT_EQ(rdv_test::read_file(capture("foreign.png")), "not ours");
  }
}

TEST_F(Processes, ADeletionPassKilledAtItsFirstUnlinkLeavesNoDeletedFileConfirmed) {
  // The second victim is large (sparse, so it costs no disk): while the pass
  // reads it for its digest, the kill sent at the first unlink lands.
  constexpr std::uint64_t kLarge = 256ull << 20;
  const StoragePolicy two = policy_with(1ull << 40, 2, "delete-oldest");
  std::optional<std::string> large_digest;
  Entry oldest, large, young;
  bool killed_mid_pass = false;
  for (int attempt = 0; attempt < 3 && !killed_mid_pass; ++attempt) {
    forget_cached_ledgers();
    std::filesystem::remove_all(state_);
    std::filesystem::remove_all(captures_);
    std::filesystem::create_directories(captures_);
    oldest = finished("oldest.png", "the oldest capture", 1000);
    {
      int fd = ::open(capture("large.raw").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, kLarge), 0);
      ::close(fd);
    }
    if (!large_digest) large_digest = file_sha256(capture("large.raw"));
    auto st = statefile::status(capture("large.raw"), statefile::Follow::no).value();
    large = Entry{};
    large.id = reservation_nonce();
    large.base = oldest.base;
    large.path = (std::filesystem::path(large.base) / "large.raw").native();
    large.identity = Identity::from_metadata(st);
    large.created = 1001;
    large.bytes = kLarge;
    large.sha256 = large_digest;
    large.modified_ns = st.modified_ns;
    young = finished("young.png", "young", 1002);
    record({oldest, large, young});
    { open(); }  // this process keeps a cached copy across the kill

    // Saving one more with room for two deletes the oldest and the large one.
    FirstDeletion deletion(captures_);
    pid_t child = spawn([&] { save_bytes("new", capture("new.png"), two); });
    bool deleted = deletion.wait(std::chrono::seconds(30));
    ::kill(child, SIGKILL);
    int status = reap(child);
    ASSERT_TRUE(deleted) << "the pass deleted nothing";
    ASSERT_FALSE(std::filesystem::exists(oldest.path));
    killed_mid_pass = WIFSIGNALED(status) && std::filesystem::exists(large.path);
  }
  ASSERT_TRUE(killed_mid_pass) << "the pass finished before the kill landed, every time";

  auto expect_true_ledger = [&](const char* reader) {
    SCOPED_TRACE(reader);
    auto held = open();
    std::vector<std::string> ids;
    for (const auto& e : held.entries()) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{large.id, young.id})) << "the deleted file is still confirmed";
    if (auto i = held.find_id(large.id)) {
      EXPECT_TRUE(is_removable(held.entries()[*i])) << "a victim the pass did not reach stays owned";
    }
    EXPECT_EQ(usage().files, 2u);
  };
  expect_true_ledger("this process, from its cached copy");
  forget_cached_ledgers();
  expect_true_ledger("a fresh process");
  pid_t reader = spawn([&] {
    forget_cached_ledgers();
    auto held = open();
    if (held.entries().size() != 2) throw Error("another process sees the deleted file");
  });
  EXPECT_EQ(reap(reader), 0);

  // The pass can be run again and finishes the work.
  save_bytes("new", capture("new.png"), two);
  EXPECT_FALSE(std::filesystem::exists(large.path));
  EXPECT_EQ(rdv_test::read_file(young.path), "young");
  forget_cached_ledgers();
  EXPECT_EQ(entry_count(), 2u);
}

TEST_F(Processes, LeftoversOfKilledProcessesAreSweptAndLiveOnesNever) {
  { open(); }
  const std::string dead_lease = lease_name(reservation_nonce());
  const std::string dead_temp = "storage-" + reservation_nonce() + ".tmp";
  // A writer killed between confirming its capture and removing its lease.
  Entry done = finished("done.png", "confirmed");
  const std::string done_lease = lease_name(done.id);
  record({done});
  // Names that are not leftovers of ours, whoever holds them.
  const std::vector<std::string> foreign = {"notes.tmp", "hubs.json.4242.tmp", "storage-XYZ.lease",
                                            "storage-" + std::string(31, 'a') + ".tmp"};
  for (const auto& name : foreign) rdv_test::write_file(state_ / name, "");

  pid_t killed = spawn([&] {
    create_locked(state_, {dead_lease, done_lease}, "");
    create_locked(state_, {dead_temp}, "{\"version\":1");
    ::kill(::getpid(), SIGKILL);
  });
  reap(killed);
  // A live process holding a lease no entry names yet, and a temporary it is writing.
  const std::string live_lease = lease_name(reservation_nonce());
  const std::string live_temp = "storage-" + reservation_nonce() + ".tmp";
  int ready[2], finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  pid_t live = spawn([&] {
    ::close(finish[1]);
    create_locked(state_, {live_lease}, "");
    create_locked(state_, {live_temp}, "{\"ver");
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) throw Error("pipe");
    (void)!::read(finish[0], &c, 1);  // until the test closes its end
  });
  ::close(finish[0]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // An empty capture file left by a reservation killed before it was journaled.
  rdv_test::write_file(capture("reserved.png"), "");

  auto present = [&](const std::string& name) { return std::filesystem::exists(state_ / name); };
  forget_cached_ledgers();
  { open(); }
  EXPECT_FALSE(present(dead_lease));
  EXPECT_FALSE(present(dead_temp));
  EXPECT_FALSE(present(done_lease));
  EXPECT_TRUE(present(live_lease)) << "a live process's lease was swept";
  EXPECT_TRUE(present(live_temp)) << "a live writer's temporary was swept";
  for (const auto& name : foreign) EXPECT_TRUE(present(name)) << name;
  EXPECT_TRUE(std::filesystem::exists(capture("reserved.png"))) << "a capture file was deleted on a guess";
  EXPECT_TRUE(std::filesystem::exists(done.path));

  ::close(finish[1]);
  EXPECT_EQ(reap(live), 0);
  // Once the holder is gone, the next process to open sweeps them.
  forget_cached_ledgers();
  { open(); }
  EXPECT_FALSE(present(live_lease));
  EXPECT_FALSE(present(live_temp));
  ::close(ready[0]);
  ::close(ready[1]);
}
