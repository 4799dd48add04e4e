// The dataset file: path rules, open modes, schema and identity, events,
// cataloguing batches, the staging folder and the one-open-per-process rule.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures/ledgers.hpp"
#include "dataset/db/dataset.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "storage/free_space/free_space.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::dataset;
using namespace rudivedava::dataset::db;
using rdv_fixtures::error_of;

namespace {

// Gives a test its own temporary folder, and points the session folder variable at a state folder
// inside it, so staging folders never land in the real one. Members initialise in declaration
// order: tmp has to stay ahead of state and data, and state ahead of env, since each is built from
// the one before.
class DatasetFile : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-dataset"};
  fs::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", state.string()};
  fs::path data = tmp.path() / "data";

  // The mode is set by chmod because create_directories leaves it to the umask. The data folder is
  // deliberately not made here: several tests rely on an open that creates it.
  void SetUp() override { fs::create_directories(state); ::chmod(state.c_str(), 0700); }

  // Runs SQL on the dataset's own connection, so the statement counts in its revision like any
  // other. A failed statement marks the test failed but still returns the result. Values are then
  // read as GetValue(column, row), column first.
  std::unique_ptr<duckdb::MaterializedQueryResult> query(Dataset& d, const std::string& sql) {
    auto r = d.connection().Query(sql);
    EXPECT_FALSE(r->HasError()) << r->GetError();
    return r;
  }
};

// A capture with fixed details. The catalogue is unique on path and wall_ms, so two calls with the
// same first two arguments describe the same file, whatever their context.
SavedFile capture(std::string path, std::uint64_t wall_ms, context::Context ctx = {}) {
  SavedFile f;
  f.wall_ms = wall_ms;
  f.path = std::move(path);
  f.bytes = 1000;
  f.context = std::move(ctx);
  SavedCapture c;
  c.frame_id = 7;
  c.width = 640;
  c.height = 480;
  c.pixel_format = 0x01080001;  // Mono8
  c.format = "png";
  c.origin = "capture";
  f.kind = c;
  return f;
}

// The file's own time is the end of the recording; the start is held only in the recording part. A
// start earlier than the captures around it therefore moves first_ms, not last_ms.
SavedFile recording(std::string path, std::uint64_t start, std::uint64_t end) {
  SavedFile f;
  f.wall_ms = end;
  f.path = std::move(path);
  f.bytes = 5000;
  f.kind = SavedRecording{start, end, "h264", "libx264", 30.0};
  return f;
}

// Stands in for the real disk by giving the same answer for every path, so the free space rule can
// be tested to the byte on a machine with any amount of room.
storage::DiskProbe disk_with(std::uint64_t available) {
  return [available](const fs::path&) { return std::optional<storage::DiskSpace>({1ULL << 40, available}); };
}

}  // namespace

// The order of the rules shows in the messages: "run.duckdb" has the right extension but is told
// about the absolute path. "/data/.duckdb" fails because a name that is only a dot and a suffix
// has no extension in std::filesystem.
TEST_F(DatasetFile, PathRulesRefuseWithTheirMessages) {
  const std::string ext = "dataset files use the .duckdb extension";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "dataset path must be absolute"},
      {"run.duckdb", "dataset path must be absolute"},
      {"/data/run.duck", ext},
      {"/data/run.duckdb.bak", ext},
      {"/data/.duckdb", ext},
      {"/data/run", ext},
      {"/data/..", ext},
      {"/", ext},
  };
  // must_exist is asked for although nothing creates /data: these refusals come from the text of
  // the path, before the folder is looked at.
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(error_of([&] { check_path(path, Folder::must_exist); }), message) << path;
  }
  fs::create_directories(data);
  // The extension is matched without regard to case. The result has its folder resolved, hence
  // canonical on the expected side, while the file name keeps the spelling it was given.
  for (const char* name : {"run.DuckDB", "run.DUCKDB", "run.duckdb"}) {
    EXPECT_EQ(check_path(data / name, Folder::must_exist), fs::canonical(data) / name);
  }
  EXPECT_EQ(error_of([&] { check_path(tmp.path() / "absent" / "x.duckdb", Folder::must_exist); }),
            "dataset folder " + (tmp.path() / "absent").string() + " is not available: No such file or directory");
}

// Takes one file through create, auto, open and read-only in turn. The event count carries over
// between blocks: create writes event 1, auto writes 2, the note is 3, the plain open writes 4 and
// the read-only open adds none. Adding or moving an open shifts the later numbers.
TEST_F(DatasetFile, ModesCreateOpenAndRefuse) {
  const fs::path file = data / "deep" / "line-3.duckdb";
  // Neither data nor deep exists yet. A plain open and a read-only open both report the missing
  // folder and must not make it, or the create below would no longer prove that it does so itself.
  EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::open, std::nullopt); }),
            "dataset folder " + (data / "deep").string() + " is not available: No such file or directory");
  EXPECT_EQ(error_of([&] { Dataset::open_read_only(rdv_fixtures::ledgers(), file); }),
            "dataset folder " + (data / "deep").string() + " is not available: No such file or directory");
  std::string first_id;
  {
    auto d = Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::create, std::nullopt);  // creates the folders
    first_id = d->dataset_id();
    // The name drops the extension, while the text of the opening event further down keeps the
    // whole file name.
    EXPECT_EQ(d->name(), "line-3");
    EXPECT_EQ(d->max_bytes(), kDefaultMaxBytes);
    EXPECT_EQ(d->events(), 1u);
    EXPECT_FALSE(d->read_only());
    auto ev = query(*d, "SELECT id, kind, text, camera_id, context FROM events");
    ASSERT_EQ(ev->RowCount(), 1u);
    EXPECT_EQ(ev->GetValue(0, 0).GetValue<std::uint64_t>(), 1u);
    EXPECT_EQ(ev->GetValue(1, 0).ToString(), "dataset_opened");
    EXPECT_EQ(ev->GetValue(2, 0).ToString(), "line-3.duckdb");
    EXPECT_TRUE(ev->GetValue(3, 0).IsNull());
    // These values are written into the file itself. The generator text includes the program's
    // version, so this line has to change along with that version.
    auto info = query(*d, "SELECT generator, time_base, schema_version FROM dataset_info");
    EXPECT_EQ(info->GetValue(0, 0).ToString(), "rudivedava 0.5.0");
    EXPECT_EQ(info->GetValue(1, 0).ToString(), "UTC Unix milliseconds, host clock");
    EXPECT_EQ(info->GetValue(2, 0).GetValue<std::uint32_t>(), 1u);
  }
  // The length comes first because the search for a character that is not a hex digit would also
  // succeed on an empty id.
  ASSERT_EQ(first_id.size(), 32u);
  EXPECT_EQ(first_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The size taken here is compared after the refused create, to show that the refusal came before
  // anything was written to the existing file.
  const auto before = fs::file_size(file);
  EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::create, std::nullopt); }),
            "dataset line-3.duckdb already exists; use --existing or choose a new name");
  EXPECT_EQ(fs::file_size(file), before);
  EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), data / "deep" / "none.duckdb", OpenMode::open, std::nullopt); }),
            "dataset file none.duckdb does not exist");
  {
    // On a file that exists, auto opens it: the id stays the same and a second opening event is
    // added. The limit passed here, 1 GiB, is stored in the dataset, and the next open passes none
    // and reads it back.
    auto d = Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::auto_, 1073741824ULL);
    EXPECT_EQ(d->dataset_id(), first_id);
    EXPECT_EQ(d->max_bytes(), 1073741824ULL);
    EXPECT_EQ(d->events(), 2u);
    // The return value is the new event's id. The context goes in as b, a and is stored as a, b,
    // so equal contexts give equal text whatever order they were written in.
    EXPECT_EQ(d->record_event("note", std::string("cam1"), std::nullopt, "hello", {{"b", "2"}, {"a", "1"}}), 3u);
    EXPECT_EQ(d->events(), 3u);
    auto ev = query(*d, "SELECT context, camera_id FROM events WHERE id = 3");
    EXPECT_EQ(ev->GetValue(0, 0).ToString(), R"({"a":"1","b":"2"})");
    EXPECT_EQ(ev->GetValue(1, 0).ToString(), "cam1");
  }
  {
    auto d = Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::open, std::nullopt);
    EXPECT_EQ(d->max_bytes(), 1073741824ULL);
  }
  {
    auto r = Dataset::open_read_only(rdv_fixtures::ledgers(), file);
    EXPECT_TRUE(r->read_only());
    EXPECT_EQ(r->events(), 4u);  // the read-only open writes none
  }
  auto other = Dataset::open(rdv_fixtures::ledgers(), data / "other.duckdb", OpenMode::auto_, std::nullopt);
  EXPECT_NE(other->dataset_id(), first_id);
}

// Goes from a file with no content, through a DuckDB database without the dataset's tables, to a
// real dataset with a higher schema version. The first two share one message; the last has its
// own, so the user learns that the program is too old for the file.
TEST_F(DatasetFile, ForeignFilesAreNotDatasets) {
  fs::create_directories(data);
  // A file of zero bytes is not treated as a new one: even auto, which may create datasets,
  // refuses to fill it in.
  std::ofstream(data / "empty.duckdb").close();
  EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), data / "empty.duckdb", OpenMode::auto_, std::nullopt); }),
            "empty.duckdb is not a Rudivedava dataset");
  EXPECT_EQ(error_of([&] { Dataset::open_read_only(rdv_fixtures::ledgers(), data / "empty.duckdb"); }),
            "empty.duckdb is not a Rudivedava dataset");
  {
    // The block closes this plain database before the dataset code opens the same file; left open,
    // it could turn the expected refusal into a lock conflict.
    duckdb::DuckDB db((data / "plain.duckdb").string());
    duckdb::Connection con(db);
    con.Query("CREATE TABLE t (x INTEGER)");
  }
  EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), data / "plain.duckdb", OpenMode::open, std::nullopt); }),
            "plain.duckdb is not a Rudivedava dataset");
  { Dataset::open(rdv_fixtures::ledgers(), data / "new.duckdb", OpenMode::create, std::nullopt); }
  {
    // Edits the file through plain DuckDB, past the dataset code, raising the version from the 1
    // that create wrote to 2. The dataset above was closed at the end of its own block, so the
    // file is free.
    duckdb::DuckDB db((data / "new.duckdb").string());
    duckdb::Connection con(db);
    ASSERT_FALSE(con.Query("UPDATE dataset_info SET schema_version = 2")->HasError());
  }
  EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), data / "new.duckdb", OpenMode::auto_, std::nullopt); }),
            "dataset schema version 2 is newer than this Rudivedava");
}

// The claim on a path belongs to the engine, which the dataset shares with its readers. It ends
// when the last holder lets go, not when the Dataset object does.
TEST_F(DatasetFile, OnePathIsOpenOncePerProcess) {
  const fs::path file = data / "one.duckdb";
  const std::string locked = "dataset one.duckdb is locked by another process; reach it with --session NAME";
  {
    auto d = Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::auto_, std::nullopt);
    EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::auto_, std::nullopt); }), locked);
    // A path spelled with an extra "." still meets the claim, so it is kept by resolved path
    // rather than by the text given. Opening read-only is no way past it either.
    EXPECT_EQ(error_of([&] { Dataset::open_read_only(rdv_fixtures::ledgers(), data / "." / "one.duckdb"); }), locked);
    // Readers keep the engine, and so the claim, after the dataset is gone.
    auto engine = d->engine();
    // Only the dataset goes here. The local engine pointer still holds the engine, so the next
    // open must fail just as it did before.
    d.reset();
    EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::auto_, std::nullopt); }), locked);
  }
  // The engine pointer went out of scope with the block above, which released the claim, so the
  // same path opens again.
  EXPECT_NO_THROW(Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::auto_, std::nullopt));
}

// A child process holds the file through plain DuckDB, so the refusal has to come from the lock on
// the file and not from this process's own claim. The user gets the same message in both cases.
TEST_F(DatasetFile, AnotherProcessHoldingTheFileIsALockConflict) {
  const fs::path file = data / "held.duckdb";
  { Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::create, std::nullopt); }
  // The child sends one byte once its database is open. Without that signal the parent could try
  // the file before the lock was taken.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must never return into the test framework. It waits until it is killed, or leaves
  // through _exit, which runs no destructors or exit handlers, so it cannot clean up the temporary
  // folder the parent is still using.
  if (child == 0) {
    try {
      duckdb::DuckDB db(file.string());
      duckdb::Connection con(db);
      (void)::write(ready[1], "x", 1);
      ::pause();
    } catch (...) {
    }
    ::_exit(1);
  }
  char c;
  // Blocks until the child's byte arrives, after which the child keeps the file open until the
  // kill.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(error_of([&] { Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::open, std::nullopt); }),
            "dataset held.duckdb is locked by another process; reach it with --session NAME");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The folder belongs to the engine and goes when its last holder does. Here that is the dataset,
// as only the path is copied out of the block.
TEST_F(DatasetFile, StagingFolderLivesWithItsLastHolder) {
  fs::path folder;
  {
    auto d = Dataset::open(rdv_fixtures::ledgers(), data / "s.duckdb", OpenMode::auto_, std::nullopt);
    folder = d->engine()->staging->path();
    EXPECT_TRUE(fs::is_directory(folder / "spill"));
    // The staging root sits under the session folder set by the fixture. It is compared in
    // resolved form, since the temporary folder may itself be reached through a link.
    EXPECT_EQ(folder.parent_path(), fs::canonical(state / "dataset-staging"));
  }
  EXPECT_FALSE(fs::exists(folder));
  // Staging names are 16 lowercase hex digits and differ from call to call. The sweep test below
  // builds its folder names in the same form.
  const std::string a = staging_name(), b = staging_name();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The dataset holds paths, tags and camera details: under a creation mask
// that leaves new files readable by others, the file and its write-ahead
// file are still the owner's only, as the captures are; a file that exists
// keeps the mode its owner gave it.
TEST_F(DatasetFile, TheFilesOfADatasetAreItsOwnersOnly) {
  // The umask belongs to the whole process, so a destructor puts it back even when an ASSERT
  // leaves the test early. With 022, a file created the usual way would come out as 0644, which is
  // what the dataset must avoid.
  struct Mask {
    mode_t before = ::umask(022);
    ~Mask() { ::umask(before); }
  } mask;
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so the result
  // compares directly with an octal mode.
  auto mode_of = [](const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const fs::path file = data / "private.duckdb";
  {
    auto d = Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::create, std::nullopt);
    // Exactly the floor counts as enough space; the test of the full disk uses one byte less to
    // get a refusal.
    d->set_disk_probe(disk_with(storage::free_space::kFloor));
    EXPECT_EQ(d->record_saved(std::nullopt, {capture("/caps/a.png", 100)}), 1u);
    // The write-ahead file is examined while the dataset is open and has just saved a batch. It
    // must exist for its mode to mean anything, so a missing one ends the test.
    ASSERT_TRUE(fs::exists(file.string() + ".wal"));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.string() + ".wal"), 0600u);
  }
  ::chmod(file.c_str(), 0640);
  {
    auto d = Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::open, std::nullopt);
    d->set_disk_probe(disk_with(storage::free_space::kFloor));
    EXPECT_EQ(d->record_saved(std::nullopt, {capture("/caps/b.png", 200)}), 1u);
    // The dataset keeps the 0640 its owner chose, yet the write-ahead file made beside it is 0600
    // and does not take over the wider mode.
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(mode_of(file.string() + ".wal"), 0600u);
  }
}

// Each folder differs from the removable ones in a single respect: age, name or being a link.
// Opening a staging folder runs the sweep, so the outcome is checked right after one has been
// opened and dropped.
TEST_F(DatasetFile, SweepRemovesOnlyDayOldUnlockedFoldersOfItsOwn) {
  const fs::path root = state / "dataset-staging";
  fs::create_directories(root);
  ::chmod(root.c_str(), 0700);
  // Makes a folder that looks the given number of hours old. The lock file is written first
  // because adding an entry renews the folder's modification time, which would undo the ageing.
  auto aged = [&](const std::string& name, int hours, bool with_lock) {
    fs::path p = root / name;
    fs::create_directories(p);
    if (with_lock) std::ofstream(p / "owner.lock").close();
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // 25 hours is 90000 seconds, just over the 86400 of a day, and 23 hours is 82800, just under,
    // so the two ages sit on either side of the limit.
    times[0].tv_sec -= hours * 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  };
  // Its owner.lock exists but no process holds a lock on it. The presence of the file alone does
  // not keep a folder, and the next case shows that its absence does not either.
  const fs::path old_free = aged("00000000000000a1", 25, true);
  const fs::path old_no_lock = aged("00000000000000a2", 25, false);
  const fs::path young = aged("00000000000000a3", 23, true);
  const fs::path foreign = aged("not-a-staging-dir", 25, false);
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside / "keep");
  // The link carries a valid staging name, so the name rule alone would let the sweep have it; the
  // folder it points to must survive.
  fs::create_symlink(outside, root / "00000000000000a4");
  { auto s = open_staging(); }
  EXPECT_FALSE(fs::exists(old_free));
  EXPECT_FALSE(fs::exists(old_no_lock));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(outside / "keep"));  // a link is never followed
  ::chmod(root.c_str(), 0750);
  // With the root at 0750 the group can get in, and staging refuses to use it. Only the fact of an
  // error is checked, not its wording.
  EXPECT_NE(error_of([] { open_staging(); }), "(no error)");
}

// Counts and the last saved file are held in memory as batches go in. The test checks them after
// each batch, then closes and reopens the dataset to compare them with what is worked out from the
// rows.
TEST_F(DatasetFile, CataloguingBatchesKeepTheCachedState) {
  auto d = Dataset::open(rdv_fixtures::ledgers(), data / "cat.duckdb", OpenMode::auto_, std::nullopt);
  d->set_disk_probe(disk_with(storage::free_space::kFloor));
  // An empty batch is accepted and adds nothing. The return value is the number of new rows, not
  // the number of files passed in.
  EXPECT_EQ(d->record_saved(std::nullopt, {}), 0u);
  const std::vector<SavedFile> batch = {capture("/img/a.png", 100), capture("/img/b.png", 200, {{"b", "2"}, {"a", "1"}}),
                                        capture("/img/c.png", 300)};
  EXPECT_EQ(d->record_saved(std::nullopt, batch), 3u);
  EXPECT_EQ(d->captures(), 3u);
  EXPECT_EQ(d->first_ms(), 300u);
  EXPECT_EQ(d->last_ms(), 300u);
  EXPECT_EQ(d->last_saved(), "/img/c.png");
  // A file with the same path and time is skipped without an error, and last_saved stays at c.png
  // because nothing new was added.
  EXPECT_EQ(d->record_saved(std::nullopt, {batch[0]}), 0u);  // already there
  EXPECT_EQ(d->captures(), 3u);
  EXPECT_EQ(d->last_saved(), "/img/c.png");
  auto rows = query(*d,
                    "SELECT camera_id, vendor, transport, source, pixel_format, pixel_format_code, file_name, "
                    "context, job_id FROM captures ORDER BY id");
  ASSERT_EQ(rows->RowCount(), 3u);
  // Without a camera the id becomes "unknown", as the column allows no null. Vendor and transport
  // are empty text, while source is null.
  EXPECT_EQ(rows->GetValue(0, 0).ToString(), "unknown");
  EXPECT_EQ(rows->GetValue(1, 0).ToString(), "");
  EXPECT_EQ(rows->GetValue(2, 0).ToString(), "");
  EXPECT_TRUE(rows->GetValue(3, 0).IsNull());
  EXPECT_EQ(rows->GetValue(4, 0).ToString(), "Mono8");
  EXPECT_EQ(rows->GetValue(5, 0).GetValue<std::uint32_t>(), 0x01080001u);
  EXPECT_EQ(rows->GetValue(6, 0).ToString(), "a.png");
  EXPECT_TRUE(rows->GetValue(7, 0).IsNull());
  // Column 7 of row 1, the second capture: its context was given as b, a and is stored in key
  // order.
  EXPECT_EQ(rows->GetValue(7, 1).ToString(), R"({"a":"1","b":"2"})");
  EXPECT_TRUE(rows->GetValue(8, 0).IsNull());

  SavedCamera cam;
  cam.id = "cam-1";
  cam.transport = types::Transport::of("gig_e");
  cam.vendor = "Acme";
  cam.source = "gige://10.0.0.2";
  SavedFile odd = capture("/img/odd.raw", 400);
  // std::get throws if the file is not a capture, which holds for what capture() builds. The
  // number matches no named pixel format, so the row's name column reads "Unknown".
  std::get<SavedCapture>(odd.kind).pixel_format = 0xdeadbeef;
  // One batch may mix both kinds: the capture and the recording go to their own tables and are
  // counted together, giving 2. The recording's start of 50 then becomes the first time of the
  // dataset.
  EXPECT_EQ(d->record_saved(cam, {odd, recording("/vid/r.mp4", 50, 500)}), 2u);
  EXPECT_EQ(d->first_ms(), 50u);
  EXPECT_EQ(d->recordings(), 1u);
  auto r = query(*d, "SELECT pixel_format, camera_id, transport, source FROM captures WHERE path = '/img/odd.raw'");
  EXPECT_EQ(r->GetValue(0, 0).ToString(), "Unknown");
  EXPECT_EQ(r->GetValue(1, 0).ToString(), "cam-1");
  EXPECT_EQ(r->GetValue(2, 0).ToString(), "gig_e");
  EXPECT_EQ(r->GetValue(3, 0).ToString(), "gige://10.0.0.2");
  // A recording already there still widens the range.
  EXPECT_EQ(d->record_saved(cam, {recording("/vid/r.mp4", 50, 500)}), 0u);
  // A file repeated within one batch counts once.
  EXPECT_EQ(d->record_saved(cam, {capture("/img/d.png", 450), batch[1], capture("/img/d.png", 450)}), 1u);
  EXPECT_EQ(d->last_saved(), "/img/d.png");
  // Rows of the appended and of the row-by-row batches keep their text and
  // take ids in catalogue order.
  EXPECT_EQ(d->record_saved(cam, {capture("/img/e.png", 460)}), 1u);
  // Three batches with new files followed the first. The names joined in id order must match the
  // order of saving, and six distinct ids show that none was handed out twice.
  auto order = query(*d, "SELECT string_agg(file_name, ' ' ORDER BY id), count(DISTINCT id) FROM captures");
  EXPECT_EQ(order->GetValue(0, 0).ToString(), "a.png b.png c.png odd.raw d.png e.png");
  EXPECT_EQ(order->GetValue(1, 0).GetValue<std::int64_t>(), 6);
  // The path can be open only once per process, so the dataset has to go before it is opened
  // again.
  d.reset();
  auto again = Dataset::open(rdv_fixtures::ledgers(), data / "cat.duckdb", OpenMode::open, std::nullopt);
  EXPECT_EQ(again->first_ms(), 50u);
  EXPECT_EQ(again->last_ms(), 500u);
  // After a reopen the last saved file is the one with the latest time. The recording ends at 500,
  // so it comes ahead of e.png at 460, although e.png was catalogued after it.
  EXPECT_EQ(again->last_saved(), "/vid/r.mp4");
  EXPECT_EQ(again->captures(), 6u);
}

// Two separate limits stop new files: the free space on the disk and the dataset's own size limit.
// Each has its own advice in the message, and neither may leave a row behind.
TEST_F(DatasetFile, CataloguingRefusesAFullDatasetOrDisk) {
  auto d = Dataset::open(rdv_fixtures::ledgers(), data / "full.duckdb", OpenMode::auto_, std::nullopt);
  // One byte under the floor is the largest amount that must still be refused.
  d->set_disk_probe(disk_with(storage::free_space::kFloor - 1));
  EXPECT_EQ(error_of([&] { d->record_saved(std::nullopt, {capture("/a.png", 1)}); }),
            "Storage full: dataset full.duckdb needs at least 512 MiB free on its disk; free space or move the dataset");
  EXPECT_EQ(d->captures(), 0u);
  d.reset();
  // A limit of 1000 bytes is below what the file already takes up, so the first batch is refused
  // without having to fill the dataset.
  auto small = Dataset::open(rdv_fixtures::ledgers(), data / "full.duckdb", OpenMode::open, 1000);
  small->set_disk_probe(disk_with(storage::free_space::kFloor));
  EXPECT_EQ(error_of([&] { small->record_saved(std::nullopt, {capture("/a.png", 1)}); }),
            "Storage full: dataset full.duckdb reached its 1000 byte limit; open a new dataset or raise --max-bytes");
  // An empty batch has nothing to store, so it returns 0 even though the limit has been reached.
  EXPECT_EQ(small->record_saved(std::nullopt, {}), 0u);
  // Notes still go in.
  EXPECT_NO_THROW(small->record_event("note", std::nullopt, std::nullopt, "still here", {}));
  // Counts the rows in the table itself rather than asking the cached count, so a row left by a
  // refused batch would show.
  auto rows = query(*small, "SELECT count(*) FROM captures");
  EXPECT_EQ(rows->GetValue(0, 0).GetValue<std::int64_t>(), 0);
}

// Datasets already written hold the catalogue tables this way: a new file
// has the same columns in the same order, with their types, defaults and
// keys, so either opens with the other's code.
TEST_F(DatasetFile, TheCatalogueTablesKeepTheColumnsOfExistingFiles) {
  // This text records what is in files already on disk, so it is the fixed side of the comparison.
  // Editing it to match a changed schema would remove the protection those files have. The
  // sequences come first because the id defaults refer to them.
  constexpr std::string_view kWritten = R"(
CREATE SEQUENCE capture_ids;
CREATE SEQUENCE recording_ids;
CREATE TABLE captures (
  id UBIGINT PRIMARY KEY DEFAULT nextval('capture_ids'),
  wall_ms UBIGINT NOT NULL, camera_id VARCHAR NOT NULL, vendor VARCHAR, model VARCHAR, serial VARCHAR,
  transport VARCHAR, source VARCHAR, frame_id UBIGINT, timestamp_ns UBIGINT, width UINTEGER, height UINTEGER,
  pixel_format VARCHAR, pixel_format_code UINTEGER, format VARCHAR NOT NULL, bytes UBIGINT NOT NULL,
  path VARCHAR NOT NULL, file_name VARCHAR NOT NULL, sha256 VARCHAR, origin VARCHAR NOT NULL, job_id UBIGINT,
  destination VARCHAR, object_key VARCHAR, upload_id VARCHAR, remote_url VARCHAR, uploaded_ms UBIGINT,
  context VARCHAR,
  UNIQUE (path, wall_ms));
CREATE TABLE recordings (
  id UBIGINT PRIMARY KEY DEFAULT nextval('recording_ids'),
  start_ms UBIGINT NOT NULL, end_ms UBIGINT NOT NULL, camera_id VARCHAR NOT NULL, vendor VARCHAR, model VARCHAR,
  serial VARCHAR, transport VARCHAR, source VARCHAR, path VARCHAR NOT NULL, file_name VARCHAR NOT NULL,
  bytes UBIGINT NOT NULL, sha256 VARCHAR, codec VARCHAR, encoder VARCHAR, fps DOUBLE, destination VARCHAR,
  object_key VARCHAR, upload_id VARCHAR, remote_url VARCHAR, uploaded_ms UBIGINT, context VARCHAR,
  UNIQUE (path, start_ms));
)";
  // A null path gives DuckDB a database in memory, so the expected tables need no file of their
  // own.
  duckdb::DuckDB memory(nullptr);
  duckdb::Connection written(memory);
  ASSERT_FALSE(written.Query(std::string(kWritten))->HasError());
  auto d = Dataset::open(rdv_fixtures::ledgers(), data / "columns.duckdb", OpenMode::create, std::nullopt);
  const std::string columns =
      "SELECT table_name, column_index, column_name, data_type, is_nullable, column_default FROM duckdb_columns() "
      "WHERE table_name IN ('captures', 'recordings') ORDER BY table_name, column_index";
  // Constraints have no position column to sort by, so ordering by every column keeps both
  // listings in the same order.
  const std::string keys =
      "SELECT table_name, constraint_type, constraint_text, constraint_column_names FROM duckdb_constraints() "
      "WHERE table_name IN ('captures', 'recordings') ORDER BY ALL";
  // 27 columns of captures and 22 of recordings make 49. Without this count, two empty listings
  // would compare as equal and the test would pass on nothing.
  EXPECT_EQ(query(*d, columns)->RowCount(), 49u);
  for (const std::string& sql : {columns, keys}) EXPECT_EQ(query(*d, sql)->ToString(), written.Query(sql)->ToString());
}

// Every column a new row sets holds its own field of the record, whether
// the batch is appended or inserted past a file already there.
TEST_F(DatasetFile, EveryCatalogueColumnHoldsItsOwnField) {
  // The numbers and texts within a record are nearly all different, so a value written to a
  // neighbouring column shows up as a mismatch even where the types would allow it.
  auto d = Dataset::open(rdv_fixtures::ledgers(), data / "fields.duckdb", OpenMode::create, std::nullopt);
  d->set_disk_probe(disk_with(1ULL << 40));
  SavedCamera cam;
  cam.id = "cam-7";
  cam.transport = types::Transport::of("gig_e");
  cam.vendor = "Acme";
  cam.model = "M1";
  cam.serial = "S9";
  cam.source = "gige://10.0.0.9";
  auto shot = [](std::string path) {
    SavedFile f;
    f.wall_ms = 1001;
    f.path = std::move(path);
    f.bytes = 1002;
    f.sha256 = "ab12";
    f.destination = "dest-1";
    f.context = {{"k", "v"}};
    // The values are set by position, so they depend on the order of the struct's fields: frame
    // 1003, timestamp 1004, width 1005, height 1006, then the format details and job 1007.
    f.kind = SavedCapture{1003, 1004, 1005, 1006, 0x01080001, "png", "schedule", 1007};
    return f;
  };
  auto clip = [](std::string path) {
    SavedFile f;
    f.wall_ms = 2002;
    f.path = std::move(path);
    f.bytes = 2004;
    f.sha256 = "cd34";
    f.destination = "dest-2";
    f.kind = SavedRecording{2001, 2002, "h264", "libx264", 29.5};
    return f;
  };
  // Turns each row into one line with "|" between the values, null printed as NULL. The id is left
  // out because the test is about the fields of the record.
  auto rows = [&](const std::string& table) {
    auto r = query(*d, fmt::format("SELECT * EXCLUDE (id) FROM {} ORDER BY id", table));
    std::vector<std::string> out;
    for (duckdb::idx_t i = 0; i < r->RowCount(); ++i) {
      std::string line;
      for (duckdb::idx_t c = 0; c < r->ColumnCount(); ++c) line += (c ? "|" : "") + r->GetValue(c, i).ToString();
      out.push_back(line);
    }
    return out;
  };
  // Every file here is new. In the next batch s.png is already there, which takes the other way of
  // inserting; it must be skipped while t.png and d.mp4 still go in, again giving 2.
  EXPECT_EQ(d->record_saved(cam, {shot("/img/s.png"), clip("/vid/c.mp4")}), 2u);
  EXPECT_EQ(d->record_saved(cam, {shot("/img/s.png"), shot("/img/t.png"), clip("/vid/d.mp4")}), 2u);
  // 17301505 is 0x01080001 in decimal, as the code column holds the plain number beside its name.
  const std::string capture_fields =
      "1001|cam-7|Acme|M1|S9|gig_e|gige://10.0.0.9|1003|1004|1005|1006|Mono8|17301505|png|1002|";
  // The four nulls are object_key, upload_id, remote_url and uploaded_ms, which cataloguing leaves
  // unset. The recording's tail has a fifth because its record was given no context.
  const std::string capture_tail = "|ab12|schedule|1007|dest-1|NULL|NULL|NULL|NULL|{\"k\":\"v\"}";
  EXPECT_EQ(rows("captures"), (std::vector<std::string>{capture_fields + "/img/s.png|s.png" + capture_tail,
                                                        capture_fields + "/img/t.png|t.png" + capture_tail}));
  const std::string recording_tail = "|2004|cd34|h264|libx264|29.5|dest-2|NULL|NULL|NULL|NULL|NULL";
  EXPECT_EQ(
      rows("recordings"),
      (std::vector<std::string>{"2001|2002|cam-7|Acme|M1|S9|gig_e|gige://10.0.0.9|/vid/c.mp4|c.mp4" + recording_tail,
                                "2001|2002|cam-7|Acme|M1|S9|gig_e|gige://10.0.0.9|/vid/d.mp4|d.mp4" + recording_tail}));
}

TEST_F(DatasetFile, AFailedInsertLeavesNothingOfItsBatch) {
  auto d = Dataset::open(rdv_fixtures::ledgers(), data / "fail.duckdb", OpenMode::auto_, std::nullopt);
  d->set_disk_probe(disk_with(storage::free_space::kFloor));
  // Text that is not UTF-8 is refused by the engine in the middle of the batch.
  EXPECT_EQ(d->record_saved(std::nullopt, {capture("/z.png", 9)}), 1u);
  const std::string text = error_of([&] {
    // The bad text sits in the second of three files, so the first has been handled by the time
    // the engine refuses. It must be undone along with the rest.
    d->record_saved(std::nullopt, {capture("/a.png", 1), capture("/b\xff.png", 2), capture("/c.png", 3)});
  });
  EXPECT_EQ(text,
            "catalog saved files in fail.duckdb: Invalid Input Error: Invalid unicode (byte sequence mismatch) "
            "detected in value construction");
  // Both the cached state and the table must still show only z.png: a count raised before the
  // batch was sure to succeed would be wrong here.
  EXPECT_EQ(d->captures(), 1u);
  EXPECT_EQ(d->last_saved(), "/z.png");
  auto rows = query(*d, "SELECT count(*) FROM captures");
  EXPECT_EQ(rows->GetValue(0, 0).GetValue<std::int64_t>(), 1);
}

// A child saves batches of 50 without end and is killed at an arbitrary moment. Whatever the
// timing, the file must hold whole batches only.
TEST_F(DatasetFile, AProcessKilledMidBatchLeavesWholeBatches) {
  const fs::path file = data / "kill.duckdb";
  constexpr int kBatch = 50;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      auto d = Dataset::open(rdv_fixtures::ledgers(), file, OpenMode::auto_, std::nullopt);
      d->set_disk_probe(disk_with(storage::free_space::kFloor));
      for (int b = 0;; ++b) {
        std::vector<SavedFile> batch;
        // Batch and position are both part of the path, so no file repeats and each finished batch
        // adds exactly 50 rows.
        for (int i = 0; i < kBatch; ++i) batch.push_back(capture(fmt::format("/k/{}-{}.png", b, i), 1 + b));
        d->record_saved(std::nullopt, batch);
        // The signal goes out after batches 0 to 3 have returned from record_saved, so the parent
        // can count on four of them.
        if (b == 3) (void)::write(ready[1], "x", 1);
      }
    } catch (...) {
    }
    ::_exit(1);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // Gives the child time to get into later batches, so that the kill is likely to land in the
  // middle of one. The checks below hold wherever it lands.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  auto d = Dataset::open_read_only(rdv_fixtures::ledgers(), file);
  // Four batches were reported finished, so at least 200 captures must be there. A remainder after
  // dividing by 50 would mean that part of a batch survived.
  EXPECT_GE(d->captures(), 4u * kBatch);
  EXPECT_EQ(d->captures() % kBatch, 0u);
}

TEST(DatasetErrors, EngineTextsBecomeDatasetMessages) {
  // The file need not exist, since describe_error works from the text it is given. The messages
  // show only its last part, run.duckdb.
  const fs::path p = "/d/run.duckdb";
  struct Case {
    std::string text;
    Operation op;
    std::string message;
  };
  // The same engine text can read differently by operation: a failed query has its closing "not
  // found" turned into "missing", while a failed insert keeps it. Running out of memory likewise
  // gives advice that fits the operation.
  const std::vector<Case> cases = {
      {"IO Error: Could not set lock on file \"/d/run.duckdb\": Conflicting lock is held", Operation::opening,
       "dataset run.duckdb is locked by another process; reach it with --session NAME"},
      {"Catalog Error: Table with name x does not exist! Did you mean? not found", Operation::querying,
       "dataset query is invalid: Catalog Error: Table with name x does not exist! Did you mean? missing"},
      {"Catalog Error: column not found", Operation::inserting, "dataset insert failed for run.duckdb: Catalog Error: column not found"},
      {"Parser Error: syntax error at or near \"x\"", Operation::querying, "dataset query is invalid: Parser Error: syntax error at or near \"x\""},
      {"Permission Error: File system LocalFileSystem has been disabled", Operation::querying,
       "dataset query is invalid: it may read only the dataset's own tables and views, not files or other databases"},
      // Running out of memory is told what narrows that operation: the
      // export's options, the query's statement, else the dataset itself.
      {"Out of Memory Error: could not allocate", Operation::exporting, "dataset export ran out of memory; narrow --since/--until or --tables"},
      {"Out of Memory Error: could not allocate", Operation::querying,
       "dataset query ran out of memory; narrow the statement: fewer columns, a WHERE filter, or an aggregate instead "
       "of every row"},
      {"Out of Memory Error: could not allocate", Operation::reading,
       "dataset read ran out of memory; the dataset is larger than its engine's 256 MB can work with: open a new "
       "dataset for later captures"},
      {"Out of Memory Error: could not allocate", Operation::inserting,
       "dataset insert ran out of memory; the dataset is larger than its engine's 256 MB can work with: open a new "
       "dataset for later captures"},
      {"Out of Memory Error: could not allocate", Operation::checkpointing,
       "dataset checkpoint ran out of memory; the dataset is larger than its engine's 256 MB can work with: open a "
       "new dataset for later captures"},
      {"INTERRUPT Error: Interrupted!", Operation::querying, "dataset query failed for run.duckdb: INTERRUPT Error: Interrupted!"},
  };
  for (const auto& c : cases) {
    const Error e = describe_error(c.text, p, c.op);
    EXPECT_EQ(e.text(), c.message) << c.text;
    // The expected category and interrupt mark are worked out from the row's own texts, so a new
    // row is checked for both without extra columns.
    EXPECT_EQ(e.category() == Category::usage, c.message.starts_with("dataset query is invalid")) << c.text;
    EXPECT_EQ(e.has(interrupted_code), c.text.starts_with("INTERRUPT")) << c.text;
  }
  // Which limit the engine ran out of travels with the message.
  const Error memory = describe_error("Out of Memory Error: failed to pin block of size 256.0 KiB (31.9 MiB/32.0 MiB used)", p, Operation::querying);
  ASSERT_TRUE(memory.find<OutOfMemory>());
  EXPECT_FALSE(memory.find<OutOfMemory>()->temporary_space);
  // The engine text names the setting for its temporary folder, which marks this as a lack of
  // spill space rather than of memory. The user's message is the same for both; only the attached
  // detail tells them apart.
  const Error spill = describe_error(
      "Out of Memory Error: failed to offload data block of size 256.0 KiB (1.0 GiB/1.0 GiB used).\nThis limit was set "
      "by the 'max_temp_directory_size' setting.",
      p, Operation::querying);
  EXPECT_EQ(spill.text(),
            "dataset query ran out of memory; narrow the statement: fewer columns, a WHERE filter, or an aggregate "
            "instead of every row");
  ASSERT_TRUE(spill.find<OutOfMemory>());
  EXPECT_TRUE(spill.find<OutOfMemory>()->temporary_space);
  // A full disk reported as an IO error is not a memory error and must not carry the detail.
  EXPECT_FALSE(describe_error("IO Error: disk full", p, Operation::querying).find<OutOfMemory>());
  // A commit that failed for want of memory says so in the buffer manager's words.
  EXPECT_TRUE(out_of_memory("TransactionContext Error: Failed to commit: could not allocate block of size 256.0 KiB"));
  // The engine's interrupt, not a query that names the word.
  EXPECT_FALSE(describe_error("Binder Error: Referenced column \"INTERRUPT Error\" not found", p, Operation::querying).has(interrupted_code));
  EXPECT_EQ(context_text({}), std::nullopt);
  EXPECT_EQ(context_text({{"k", std::string("a\"\\\n\x01")}}), R"({"k":"a\"\\\n\u0001"})");
}

// The dataset's connection counts its transactions as they begin; the
// catalogue's own inserts add rows only, anything else may rewrite them.
TEST_F(DatasetFile, TheRevisionCountsWhatTheConnectionChanged) {
  auto d = Dataset::open(rdv_fixtures::ledgers(), data / "plant.duckdb", OpenMode::create, std::nullopt);
  // The reference points into an object held by the engine, so the dataset must stay open for as
  // long as it is used.
  const CatalogueRevision& revision = *d->engine()->revision;
  // settled() is empty while a transaction is open. The helper then marks the test failed and
  // returns zero counts, rather than reading an empty optional.
  const auto counts = [&] {
    const auto settled = revision.settled();
    EXPECT_TRUE(settled.has_value());
    return settled ? settled->counts : RevisionCounts{};
  };
  const RevisionCounts opened = counts();
  EXPECT_GT(opened.writes, 0u);

  d->record_saved(std::nullopt, {capture("/cap/1.png", 1), capture("/cap/2.png", 2)});
  d->record_saved(std::nullopt, {capture("/cap/1.png", 1)});
  d->record_event("note", std::nullopt, std::nullopt, "hello", {});
  const RevisionCounts added = counts();
  EXPECT_GT(added.writes, opened.writes);
  // New rows, a batch of files already there and a note all leave the rewrite count alone, so what
  // was read from older rows still stands.
  EXPECT_EQ(added.rewrites, opened.rewrites);

  // From BEGIN on, no settled counts can be had and the sequence is odd. It tells a reader that a
  // change is under way, before any row has been touched.
  query(*d, "BEGIN TRANSACTION");
  EXPECT_FALSE(revision.settled().has_value());
  EXPECT_EQ(revision.sequence() % 2, 1u);
  query(*d, "UPDATE captures SET bytes = 1 WHERE path = '/cap/1.png'");
  query(*d, "COMMIT");
  // The update inside BEGIN and COMMIT counts as one rewrite for the whole transaction, not one
  // for each statement.
  EXPECT_EQ(counts().rewrites, added.rewrites + 1);
  // A single statement outside a transaction counts as well, and so does one on the events table:
  // a rewrite need not touch captures or recordings.
  query(*d, "DELETE FROM events WHERE kind = 'note'");
  EXPECT_EQ(counts().rewrites, added.rewrites + 2);
}
