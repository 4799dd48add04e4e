// The bounded task file system driven through DuckDB's FileSystem interface,
// as an engine would drive it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "statefile/test_support.hpp"
#include "dataset/task_storage/task_fs.hpp"
#include "task_storage_support.hpp"

using namespace rudivedava;
using duckdb::FileOpenFlags;
using rdv_test::io_error_of;
namespace fs = std::filesystem;

namespace {

constexpr auto kRead = FileOpenFlags::FILE_FLAGS_READ;
constexpr auto kWrite = FileOpenFlags::FILE_FLAGS_WRITE;
constexpr auto kCreate = FileOpenFlags::FILE_FLAGS_FILE_CREATE;
constexpr const char* kLimit = "isolated task logical file extent limit exceeded";
constexpr const char* kClosed = "isolated task extent accounting is unavailable; storage is closed";
constexpr const char* kOneLink = "task storage requires ordinary files with one link";
constexpr const char* kInside = "operation requires a file inside the task namespace";

// Gives each test a fresh private directory, budget and file system. Tests act through fs() and
// then read the budget's counters directly to see what was charged.
class TaskFs : public ::testing::Test {
 protected:
  explicit TaskFs(std::uint64_t limit = 1000)
      : budget_(std::make_shared<Budget>(limit)),
        ns_(std::make_shared<Namespace>(dir_.path.string(), static_cast<std::int64_t>(dir_.status().st_dev),
                                        dir_.status().st_ino, budget_)),
        fs_(std::make_unique<BoundedLocalFileSystem>(ns_)) {}

  // Inside the fixture fs() is this function, while fs::exists still names the std::filesystem
  // alias, because lookup of a name before :: ignores functions.
  duckdb::FileSystem& fs() { return *fs_; }
  std::string p(const std::string& name) const { return dir_.file(name); }
  duckdb::unique_ptr<duckdb::FileHandle> create(const std::string& name) {
    return fs().OpenFile(p(name), kRead | kWrite | kCreate);
  }
  // Uses the positional form, so the range charged depends on at and count and not on the
  // descriptor's position.
  void write(duckdb::FileHandle& h, std::size_t count, std::uint64_t at) {
    std::string bytes(count, 'x');
    fs().Write(h, bytes.data(), static_cast<int64_t>(count), at);
  }

  // The declaration order matters: members are initialised in this order, and each later one is
  // built from those before it.
  rdv_test::NamespaceDir dir_;
  std::shared_ptr<Budget> budget_;
  std::shared_ptr<Namespace> ns_;
  std::unique_ptr<BoundedLocalFileSystem> fs_;
};

}  // namespace

TEST_F(TaskFs, ChargesEveryGrowthBeforeItHappens) {
  auto h = create("a");
  write(*h, 10, 100);  // the 100 bytes in front count too
  EXPECT_EQ(budget_->used, 110u);
  // 110 + 890 = 1000, so reaching the limit exactly is allowed. The next write would end at 1001
  // and is refused.
  write(*h, 890, 110);  // exactly what is left
  EXPECT_EQ(budget_->used, 1000u);
  EXPECT_EQ(io_error_of([&] { write(*h, 1, 1000); }), kLimit);
  EXPECT_EQ(budget_->refused, 1u);
  // A refused write leaves no trace apart from the refused counter: neither the charge nor the
  // file size moves.
  EXPECT_EQ(budget_->used, 1000u);
  EXPECT_EQ(fs().GetFileSize(*h), 1000);

  // Shrinking gives back 600 bytes at once. The peak keeps the highest value reached.
  fs().Truncate(*h, 400);
  EXPECT_EQ(budget_->used, 400u);
  EXPECT_EQ(budget_->peak, 1000u);
  write(*h, 100, 0);  // inside the extent: free
  EXPECT_EQ(budget_->used, 400u);

  // The current-position forms charge from the descriptor's position.
  fs().Seek(*h, 450);
  std::string tail(50, 'y');
  // The file ends at 400 and the write covers 450 to 500, so 100 bytes are charged for 50 written:
  // the gap counts as well.
  EXPECT_EQ(fs().Write(*h, tail.data(), 50), 50);
  EXPECT_EQ(budget_->used, 500u);
  EXPECT_EQ(fs().SeekPosition(*h), 500u);
  fs().Seek(*h, 0);
  char buf[8];
  EXPECT_EQ(fs().Read(*h, buf, 8), 8);
  // Only one byte is left at offset 499 of a 500-byte file. A positional read has to fill the
  // whole buffer, so it fails and does not return a short count.
  EXPECT_EQ(io_error_of([&] { fs().Read(*h, buf, 8, 499); }), "unexpected end of task file");
  h->Close();

  // A file the storage has not seen is charged its size on first sight.
  rdv_test::write_file(p("seen"), std::string(300, 'z'));
  // The closed file keeps its 500 bytes charged, and the new one adds 300.
  auto s = fs().OpenFile(p("seen"), kRead);
  EXPECT_EQ(budget_->used, 800u);
  // A second handle on the same file adds nothing, since the charge belongs to the file and not to
  // the handle.
  auto again = fs().OpenFile(p("seen"), kRead);
  EXPECT_EQ(budget_->used, 800u);
}

TEST_F(TaskFs, RemovedAndReplacedFilesStayChargedWhileOpen) {
  auto open = create("open");
  write(*open, 100, 0);
  // The name goes, but the open handle still keeps the data on disk, so the 100 bytes are given
  // back only at the close.
  fs().RemoveFile(p("open"));
  EXPECT_EQ(budget_->used, 100u);
  open->Close();
  EXPECT_EQ(budget_->used, 0u);
  EXPECT_TRUE(budget_->records.empty());

  auto a = create("a");
  write(*a, 10, 0);
  a->Close();
  auto b = create("b");
  write(*b, 20, 0);
  b->Close();
  fs().MoveFile(p("a"), p("b"));  // b was closed: its extent goes at once
  // Before the move 10 + 20 = 30 were charged. The 20 of the replaced file go, and the 10 of the
  // moved file stay with it under its new name.
  EXPECT_EQ(budget_->used, 10u);
  EXPECT_FALSE(fs().FileExists(p("a")));

  auto c = create("c");
  write(*c, 30, 0);
  c->Close();
  auto held = fs().OpenFile(p("b"), kRead);
  fs().MoveFile(p("c"), p("b"));  // b is open: released with its last handle
  // 10 for the replaced file still held open plus 30 for the one now named b. Closing the old
  // handle leaves 30.
  EXPECT_EQ(budget_->used, 40u);
  held->Close();
  EXPECT_EQ(budget_->used, 30u);
  EXPECT_EQ(io_error_of([&] { fs().RemoveFile(p("gone")); }), "task file to remove is missing");
  EXPECT_FALSE(fs().TryRemoveFile(p("gone")));
}

TEST_F(TaskFs, RefusesLinksGlobsAndDirectIo) {
  rdv_test::write_file(p("one"), "1");
  // A hard link raises the link count of the shared file to 2, so both names are refused,
  // whichever was there first.
  ASSERT_EQ(::link(p("one").c_str(), p("two").c_str()), 0);
  ASSERT_EQ(::symlink(p("one").c_str(), p("alias").c_str()), 0);
  EXPECT_EQ(io_error_of([&] { fs().OpenFile(p("one"), kRead); }), kOneLink);
  EXPECT_EQ(io_error_of([&] { fs().MoveFile(p("one"), p("three")); }), kOneLink);
  EXPECT_EQ(io_error_of([&] { fs().RemoveFile(p("two")); }), kOneLink);
  // Only the fixed start is compared, because the rest of the message comes from the failed system
  // call.
  EXPECT_EQ(io_error_of([&] { fs().OpenFile(p("alias"), kRead); }).substr(0, 31), "isolated task file open failed:");
  EXPECT_EQ(io_error_of([&] { fs().MoveFile(p("alias"), p("three")); }), kOneLink);
  EXPECT_EQ(io_error_of([&] { fs().RemoveFile(p("alias")); }), kOneLink);
  EXPECT_EQ(io_error_of([&] { fs().FileExists(p("alias")); }), "task file cannot be a symlink");
  EXPECT_EQ(io_error_of([&] { fs().DirectoryExists(p("alias")); }), "task directory cannot be a symlink");
  int callbacks = 0;
  EXPECT_EQ(io_error_of([&] { fs().ListFiles(dir_.path.string(), [&](const std::string&, bool) { ++callbacks; }); }),
            "task namespace contains a symlink");
  // The listing is refused as a whole: no entry may be reported before the link is found.
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(fs::exists(p("one")) && fs::is_symlink(p("alias")));

  EXPECT_EQ(io_error_of([&] { fs().Glob(p("*.wal")); }), "task storage does not allow filesystem glob patterns");
  ASSERT_EQ(fs().Glob(p("one")).size(), 1u);
  // A path without a pattern gives itself when the file exists and an empty list when it does not.
  EXPECT_EQ(fs().Glob(p("one"))[0].path, p("one"));
  EXPECT_TRUE(fs().Glob(p("missing")).empty());
  // The file does not exist and no create flag is given, so the message also shows that the flag
  // is checked before the open is tried.
  EXPECT_EQ(io_error_of([&] { fs().OpenFile(p("new"), kRead | FileOpenFlags::FILE_FLAGS_DIRECT_IO); }),
            "direct I/O is unsupported in isolated task storage");
}

TEST_F(TaskFs, AcceptsOnlyOrdinaryPathsInsideTheNamespace) {
  const std::string root = dir_.path.string();
  EXPECT_TRUE(fs().DirectoryExists(root));
  // A trailing slash still names the namespace directory itself.
  EXPECT_TRUE(fs().DirectoryExists(root + "/"));
  EXPECT_TRUE(fs().ListFiles(root, [](const std::string&, bool) {}));
  EXPECT_EQ(io_error_of([&] { fs().FileExists(root); }), kInside);
  EXPECT_EQ(io_error_of([&] { fs().OpenFile(root, kRead); }), kInside);
  // Paths are judged by their text: d/../x is refused although it would resolve to a place inside
  // the namespace.
  for (const char* bad : {"../x", "./x", "a:b", "tab\tname", "d/../x"}) {
    EXPECT_EQ(io_error_of([&] { fs().OpenFile(p(bad), kRead | kWrite | kCreate); }),
              "isolated task path requires ordinary components")
        << bad;
  }
  // The sibling path starts with the same characters as the root, so a plain prefix comparison
  // would wrongly take it as inside. The existence check answers false where opening throws.
  EXPECT_FALSE(fs().FileExists(root + "2/x"));
  EXPECT_EQ(io_error_of([&] { fs().OpenFile(root + "2/x", kRead); }), "file is outside the isolated task namespace");
  EXPECT_EQ(io_error_of([&] { fs().OpenFile(p("missing/x"), kRead); }).substr(0, 36),
            "isolated task directory open failed:");
  EXPECT_EQ(fs().GetName(), "RudivedavaTaskLocalFileSystem");
}

TEST_F(TaskFs, OpensCreatesAndRemovesDirectories) {
  // With this flag a missing file gives a null handle and no exception, and no record may stay
  // behind in the budget.
  EXPECT_EQ(fs().OpenFile(p("missing"), kRead | FileOpenFlags::FILE_FLAGS_NULL_IF_NOT_EXISTS), nullptr);
  EXPECT_TRUE(budget_->records.empty());
  create("made")->Close();
  EXPECT_EQ(rdv_test::mode_of(p("made")), 0600u);
  EXPECT_EQ(fs().OpenFile(p("made"), kWrite | FileOpenFlags::FILE_FLAGS_NULL_IF_EXISTS), nullptr);

  fs().CreateDirectory(p("spill"));
  EXPECT_EQ(rdv_test::mode_of(p("spill")), 0700u);
  EXPECT_EQ(io_error_of([&] { fs().CreateDirectory(p("spill")); }),
            "isolated task directory create failed: File exists");
  // Spill and WAL files are counted as they open.
  create("spill/x.wal")->Close();
  create("x.wal.checkpoint.wal")->Close();
  // spill/x.wal counts both as a spill and as a WAL file. The checkpoint file counts as WAL and as
  // a side file, which makes 1, 2 and 1.
  EXPECT_EQ(budget_->spill_opens, 1u);
  EXPECT_EQ(budget_->wal_opens, 2u);
  EXPECT_EQ(budget_->wal_side_opens, 1u);

  auto w = create("spill/deep");
  write(*w, 50, 0);
  w->Close();
  // Removal takes the contents too and returns the charge of the 50 bytes in spill/deep.
  fs().RemoveDirectory(p("spill"));
  EXPECT_FALSE(fs::exists(p("spill")));
  // The namespace itself is emptied but stays.
  EXPECT_EQ(io_error_of([&] { fs().RemoveDirectory(dir_.path.string()); }), kInside);
  // The call above reports an error because the root cannot be removed, but by then the files in
  // it are gone.
  EXPECT_TRUE(fs::is_empty(dir_.path));
  EXPECT_EQ(budget_->used, 0u);
}

TEST_F(TaskFs, AFailedCloseBreaksTheAccountingForGood) {
  auto keep = create("keep");
  write(*keep, 5, 0);
  auto h = create("broken");
  ::close(static_cast<Handle&>(*h).fd());  // the descriptor goes behind the handle's back
  // Destroying the handle closes a descriptor that is already closed. That close fails, and the
  // only sign of it is the closed flag on the budget.
  h.reset();
  EXPECT_TRUE(budget_->closed.load());
  EXPECT_EQ(io_error_of([&] { fs().OpenFile(p("keep"), kRead); }), kClosed);
  // This write stays inside the 5 bytes already charged and is refused all the same: once closed
  // is set, growth is not what decides.
  EXPECT_EQ(io_error_of([&] { write(*keep, 1, 0); }), kClosed);
  EXPECT_EQ(io_error_of([&] { fs().Truncate(*keep, 1); }), kClosed);
  EXPECT_EQ(io_error_of([&] { fs().RemoveFile(p("keep")); }), kClosed);
  EXPECT_EQ(io_error_of([&] { fs().MoveFile(p("keep"), p("other")); }), kClosed);
  char buf[5];
  // Calls that change no extent still work, so existing data can be read and listed.
  fs().Read(*keep, buf, 5, 0);
  EXPECT_TRUE(fs().FileExists(p("keep")));
  EXPECT_TRUE(fs().ListFiles(dir_.path.string(), [](const std::string&, bool) {}));
  keep->Close();
}

TEST(TaskNamespace, AdmitsOnlyThePrivateDirectoryRecorded) {
  rdv_test::NamespaceDir dir;
  auto budget = std::make_shared<Budget>(10);
  // Builds a temporary Namespace and drops it at once, so only the outcome of admission remains.
  auto admit = [&](const std::string& path, const struct stat& st) {
    return io_error_of([&] { Namespace(path, static_cast<std::int64_t>(st.st_dev), st.st_ino, budget); });
  };
  // Recorded once and reused to the end, so the last check compares a new directory with this old
  // identity.
  const struct stat st = dir.status();
  EXPECT_EQ(admit(dir.path.string(), st), "(no error)");
  EXPECT_EQ(admit("relative/ns", st), "task namespace must be absolute");
  EXPECT_EQ(admit("/", st), "task namespace cannot be the filesystem root");
  EXPECT_EQ(admit(dir.path.string() + "/../ns", st), "isolated task path requires ordinary components");
  // The link leads to the very directory that was recorded, but opening the path must not follow
  // links on the way.
  fs::create_directory_symlink(dir.path, dir.path.parent_path() / "alias");
  EXPECT_EQ(admit((dir.path.parent_path() / "alias").string(), st).substr(0, 44),
            "isolated task namespace ancestry open failed");

  ::chmod(dir.path.c_str(), 0750);
  EXPECT_EQ(admit(dir.path.string(), st), "task namespace must be private to its owner");
  ::chmod(dir.path.c_str(), 0700);
  // Only root can give the directory to another owner, so this part is left out for other users.
  // The owner is put back, or the identity check below would never be reached.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(admit(dir.path.string(), st), "task namespace must be private to its owner");
    ASSERT_EQ(::chown(dir.path.c_str(), 0, 0), 0);
  }
  // Replaced after its identity was recorded.
  fs::rename(dir.path, dir.path.parent_path() / "old");
  // The old directory still exists under its other name and holds its inode number, so the new one
  // must get a different number.
  fs::create_directory(dir.path);
  ::chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(admit(dir.path.string(), st), "task namespace identity changed before native admission");
}
