// The session's dataset slot and the coordinator over it: tokens, the
// automatic dataset, batches with lost files, close with readers, and the
// operations' JSON answers.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/ledgers.hpp"
#include "dataset/coordinator/coordinator.hpp"
#include "dataset/running_query.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::dataset;
using rdv_fixtures::error_of;

namespace {

// Gives each test a slot over its own temporary folders. Member order matters: the folder exists
// before the paths built on it, and the environment variable is set before the slot is
// constructed. Destruction runs the other way, so the slot goes while its folders and the variable
// are still there.
class DatasetSlot : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-slot"};
  fs::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", state.string()};
  fs::path data = tmp.path() / "data";
  Slot slot{rdv_fixtures::ledgers()};

  void SetUp() override {
    // The mode is set explicitly because the one create_directories gives depends on the process's
    // umask; 0700 leaves access to the owner alone.
    fs::create_directories(state);
    ::chmod(state.c_str(), 0700);
    fs::create_directories(data);
  }
  // Closes any dataset a test left open, also after a failed assertion, before the temporary
  // folder is removed.
  void TearDown() override { slot.close_quiet(); }
};

// Builds a batch of saved captures without making any files on disk. Names count up from 0.png and
// times from 1000 ms, while lost stands for files that are not among the items. A test that
// records a second batch passes another prefix to keep the paths distinct.
SavedBatch batch_of(int files, std::uint64_t lost, const std::string& prefix = "/cap/") {
  SavedBatch b;
  for (int i = 0; i < files; ++i) {
    SavedFile f;
    f.wall_ms = 1000 + i;
    f.path = prefix + std::to_string(i) + ".png";
    f.bytes = 10;
    f.kind = SavedCapture{static_cast<std::uint64_t>(i), 0, 8, 8, 0x01080001, "png", "capture", std::nullopt};
    b.items.push_back(f);
  }
  b.lost = lost;
  return b;
}

const std::string changed = std::string(kSlotChanged);

}  // namespace

TEST_F(DatasetSlot, TokensFollowTheOpenInstance) {
  // Closing an empty slot is no error; it just has no status to return.
  EXPECT_EQ(slot.close(), std::nullopt);
  // An absent token states that the caller expects no open dataset, which holds here; a
  // well-formed token does not match an empty slot.
  EXPECT_NO_THROW(slot.ensure_slot(std::nullopt));
  EXPECT_EQ(error_of([&] { slot.ensure_slot(std::string(32, 'a')); }), changed);
  const auto first = slot.open(data / "a.duckdb", OpenMode::auto_, std::nullopt);
  ASSERT_TRUE(first.slot_id);
  EXPECT_TRUE(is_slot_token(*first.slot_id));
  // Opening the same file again in automatic mode returns the instance already open, so the token
  // does not change. Create mode refuses that file, and another path is refused until the slot is
  // closed.
  EXPECT_EQ(slot.open(data / "a.duckdb", OpenMode::auto_, std::nullopt).slot_id, first.slot_id);
  EXPECT_EQ(error_of([&] { slot.open(data / "a.duckdb", OpenMode::create, std::nullopt); }),
            "dataset a.duckdb already exists; use --existing or choose a new name");
  EXPECT_EQ(error_of([&] { slot.open(data / "b.duckdb", OpenMode::auto_, std::nullopt); }),
            "dataset a.duckdb is already open; close it first");
  // Expecting an empty slot fails even for the file that is open, where the plain open above
  // succeeds.
  EXPECT_EQ(error_of([&] { slot.open_if(std::nullopt, data / "a.duckdb", OpenMode::auto_, std::nullopt); }), changed);
  slot.set_auto_path(data / "auto.duckdb");
  EXPECT_EQ(slot.open_if(first.slot_id, data / "a.duckdb", OpenMode::auto_, std::nullopt).slot_id, first.slot_id);
  // An explicit open drops the automatic path, even when the dataset was already open.
  EXPECT_EQ(slot.auto_path(), std::nullopt);
  EXPECT_EQ(slot.status_cached()->slot_id, first.slot_id);

  const auto closed = slot.close();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->events, 2u);  // opened and closed
  EXPECT_EQ(slot.status_cached(), std::nullopt);
  const auto second = slot.open(data / "a.duckdb", OpenMode::open, std::nullopt);
  // The token names the open instance and not the file, so a client still holding the old one is
  // refused after a reopen.
  EXPECT_NE(second.slot_id, first.slot_id);
  EXPECT_EQ(error_of([&] { slot.note_if(*first.slot_id, std::nullopt, "x", {}); }), changed);
  EXPECT_EQ(error_of([&] { slot.reader_if(*first.slot_id); }), changed);
  // The note's id is 4: opened, closed and opened again took 1 to 3. The note refused above with
  // the old token left no event behind.
  EXPECT_EQ(slot.note_if(*second.slot_id, std::string("cam"), "x", {}), 4u);
  EXPECT_EQ(slot.reader_if(*second.slot_id)->identity().slot_id, second.slot_id);
}

TEST_F(DatasetSlot, BatchesAreCataloguedOrCountedAsMissed) {
  testing::internal::CaptureStderr();
  // With no dataset and no automatic path the batch is dropped in silence.
  slot.record_saved(batch_of(4, 0), 0);  // nothing open, no automatic path
  EXPECT_EQ(slot.status_cached(), std::nullopt);
  slot.set_auto_path(data / "auto.duckdb");
  slot.record_saved(batch_of(0, 3), 0);  // no files: no automatic open
  EXPECT_EQ(slot.status_cached(), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The first batch with files opens the automatic dataset and is catalogued in it; the single
  // event is the opening.
  slot.record_saved(batch_of(2, 0), 0);
  auto status = slot.status_cached();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->slot_id);
  EXPECT_EQ(status->captures, 2u);
  EXPECT_EQ(status->events, 1u);

  // The lost count goes to two places: the status total, and a data_gap event that stays in the
  // dataset for later readers.
  slot.record_saved(batch_of(0, 3), 0);
  EXPECT_EQ(slot.status_cached()->missed_files, 3u);
  auto reader = slot.reader();
  auto gap = reader->query_bounded("SELECT text FROM events WHERE kind = 'data_gap'", 10, 0, 4096);
  EXPECT_EQ(gap["rows"][0][0], "3 saved files were not cataloged");
  reader.reset();

  // A write that fails counts the batch's files and its lost ones.
  testing::internal::CaptureStderr();
  // The byte \xff makes the paths invalid UTF-8, so the write fails. All five files count as
  // missed along with the two already lost, which adds 7 to the earlier 3.
  slot.record_saved(batch_of(5, 2, "/bad\xff/"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  status = slot.status_cached();
  EXPECT_EQ(status->missed_files, 3u + 7u);
  ASSERT_TRUE(status->last_error);
  // The same text goes to standard error and into the status, so a caller that sees neither a
  // throw nor the terminal can still learn of it.
  EXPECT_EQ(err, "rudivedava: dataset: " + *status->last_error + "\n");
  // None of the failed batch's rows remain. The events are the opening, the first gap and the gap
  // written for this batch.
  EXPECT_EQ(status->captures, 2u);
  EXPECT_EQ(status->events, 3u);  // the gap event stays

  // The batch's own lost file is added to the second argument, and the sum must stay at the 64-bit
  // maximum; wrapping round would give 0.
  slot.record_saved(batch_of(0, 1), UINT64_MAX);
  reader = slot.reader();
  gap = reader->query_bounded("SELECT text FROM events WHERE kind = 'data_gap' ORDER BY id DESC", 1, 0, 4096);
  EXPECT_EQ(gap["rows"][0][0], "18446744073709551615 saved files were not cataloged");
}

TEST_F(DatasetSlot, AFailedAutomaticOpenIsNotRetried) {
  // The wrong extension makes the automatic open fail. record_saved reports this on standard error
  // instead of throwing.
  slot.set_auto_path(data / "auto.duck");
  testing::internal::CaptureStderr();
  slot.record_saved(batch_of(1, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rudivedava: automatic dataset " + (data / "auto.duck").string() +
                ": dataset files use the .duckdb extension\n");
  // Clearing the path is what stops the next batch from trying again. The reason stays readable
  // until a new path is set, which resets it.
  EXPECT_EQ(slot.auto_path(), std::nullopt);
  EXPECT_EQ(slot.auto_error(), "dataset files use the .duckdb extension");
  EXPECT_EQ(slot.status_cached(), std::nullopt);
  slot.set_auto_path(data / "auto.duckdb");
  EXPECT_EQ(slot.auto_error(), std::nullopt);
}

TEST_F(DatasetSlot, CloseInterruptsReadersAndWaitsAtMostFiveSeconds) {
  slot.open(data / "r.duckdb", OpenMode::auto_, std::nullopt);
  std::string outcome;
  auto reader = slot.reader();
  // Installed on the reader's own connection before the thread starts, so that the test can tell
  // when the query is really running.
  running_query::install(reader->connection());
  std::thread running([&] {
    // The query's own timeout is a minute, far longer than the close takes, so the expected
    // cancellation comes from the close.
    outcome = error_of([&] { reader->query_bounded(running_query::kSql, 10, 60'000, 4096); });
    // The thread gives up its reader as soon as the query ends, which lets the waiting close go
    // on.
    reader.reset();
  });
  // Closed while the query runs, not before it began.
  EXPECT_TRUE(rdv_fixtures::wait_for([] { return running_query::started().load(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(slot.close());
  // The join must come before outcome is read, as the thread writes it without a lock.
  running.join();
  EXPECT_EQ(outcome, query::kCancelled);

  // A reader that is idle, not in a statement, holds the close for its 5 s.
  slot.open(data / "r.duckdb", OpenMode::auto_, std::nullopt);
  auto idle = slot.reader();
  const auto before = slot.status_cached();
  testing::internal::CaptureStderr();
  std::optional<DatasetStatus> closed;
  const auto start = std::chrono::steady_clock::now();
  // Closed on a second thread because the call blocks, while this one checks that the cached
  // status still answers.
  std::thread closing([&] { closed = slot.close(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(slot.status_cached(), before);  // never waits for the close
  closing.join();
  const auto took = std::chrono::steady_clock::now() - start;
  // Slightly under the 5 s wait, to leave room for timing differences.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rudivedava: dataset readers still running after 5 s; closing anyway\n");
  ASSERT_TRUE(closed);
  // Two openings and two closings of the same file, since events persist from one instance to the
  // next.
  EXPECT_EQ(closed->events, 4u);
  // The reported size includes the write-ahead log when one is left beside the file.
  EXPECT_EQ(closed->bytes, fs::file_size(data / "r.duckdb") + (fs::exists(data / "r.duckdb.wal") ? fs::file_size(data / "r.duckdb.wal") : 0));
  // A reader that outlives the close gets an error from its next query and no rows.
  EXPECT_EQ(error_of([&] { idle->query_bounded("SELECT 1", 1, 0, 4096); }), query::kCancelled);
  // The file stays claimed until the reader lets go.
  EXPECT_EQ(error_of([&] { slot.open(data / "r.duckdb", OpenMode::auto_, std::nullopt); }),
            "dataset r.duckdb is locked by another process; reach it with --session NAME");
  idle.reset();
  EXPECT_NO_THROW(slot.open(data / "r.duckdb", OpenMode::auto_, std::nullopt));
}

TEST_F(DatasetSlot, CoordinatorAnswersWithJson) {
  using coordinator::run;
  // An empty slot is a normal answer for status and close, given as JSON null. A conditional close
  // is refused instead, because its token cannot match.
  EXPECT_TRUE(run(slot, coordinator::Status{}).is_null());
  EXPECT_EQ(json::dump(run(slot, coordinator::Close{})), R"({"closed":null})");
  EXPECT_EQ(error_of([&] { run(slot, CloseIf{std::string(32, 'a')}); }), changed);
  // This relative path passes the command checks and is refused here, when the operation runs.
  EXPECT_EQ(error_of([&] { run(slot, Open{"data/plant.duckdb"}); }), "dataset path must be absolute");
  EXPECT_EQ(error_of([&] { run(slot, Note{"hi"}); }), "no dataset is open; run `rudivedava dataset open FILE.duckdb`");
  EXPECT_EQ(error_of([&] { run(slot, Query{"SELECT 1"}); }),
            "no dataset is open; run `rudivedava dataset open FILE.duckdb`");

  slot.set_auto_path(data / "auto.duckdb");
  const json::Value opened = run(slot, Open{(data / "plant.duckdb").string()});
  EXPECT_EQ(slot.auto_path(), std::nullopt);
  const std::string token = opened["slot_id"].get<std::string>();
  EXPECT_EQ(opened["name"], "plant");
  EXPECT_EQ(run(slot, coordinator::Status{})["slot_id"], token);
  // Id 2, because the opening took 1.
  EXPECT_EQ(json::dump(run(slot, Note{"first note"})), R"({"id":2})");

  slot.record_saved(batch_of(3, 0), 0);
  // Three rows exist and two are allowed, so the reason given is the row limit and not the byte
  // limit.
  auto rows = run(slot, QueryIf{token, "SELECT file_name FROM captures ORDER BY id", 2, 0, 4096});
  EXPECT_EQ(json::dump(rows["rows"]), R"([["0.png"],["1.png"]])");
  EXPECT_EQ(rows["truncation_reason"], "rows");

  Export ex;
  ex.output = (tmp.path() / "out").string();
  const json::Value exported = run(slot, ex);
  // With no formats named, a plain export writes Parquet and CSV, while the bounded one below
  // writes CSV alone.
  EXPECT_EQ(json::dump(exported["formats"]), R"(["parquet","csv"])");
  EXPECT_EQ(exported["tables"]["captures"], 3);
  ExportIf bounded;
  bounded.slot_id = token;
  bounded.output = (tmp.path() / "bounded").string();
  // The output folder lies directly inside the approved root.
  bounded.approved_root = tmp.path().string();
  bounded.max_bytes = 1 << 20;
  bounded.timeout_ms = 60000;
  const json::Value staged = run(slot, bounded);
  EXPECT_EQ(json::dump(staged["formats"]), R"(["csv"])");
  EXPECT_EQ(staged["slot_id"], token);
  // A model's query runs on the private copy: no serial, the same rows.
  const json::Value model =
      run(slot, coordinator::ModelQueryIf{QueryIf{token, "SELECT count(*), count(serial) FROM captures", 1, 0, 4096}});
  // count(serial) skips nulls, so 3 and 0 mean that every row was copied and none kept a serial.
  EXPECT_EQ(json::dump(model["rows"]), "[[3,0]]");
  EXPECT_EQ(error_of([&] { run(slot, coordinator::ModelQueryIf{QueryIf{std::string(32, '0'), "SELECT 1", 1, 0, 4096}}); }),
            changed);
  EXPECT_EQ(error_of([&] { run(slot, coordinator::ModelQueryIf{QueryIf{token, "SELECT 1", 1, 300'001, 4096}}); }),
            "dataset query timeout must be at most 300000 milliseconds");

  const json::Value closed = run(slot, CloseIf{token});
  // The answer to a close carries the final status, taken before the slot became empty.
  EXPECT_EQ(closed["closed"]["captures"], 3);
  EXPECT_EQ(error_of([&] { run(slot, QueryIf{token, "SELECT 1", 1, 0, 4096}); }), changed);
  EXPECT_NE(run(slot, OpenIf{std::nullopt, (data / "plant.duckdb").string()})["slot_id"], token);
}

// A model's queries share one sanitized copy of the open instance, which
// follows what the slot catalogues and goes, with its spill folder, when
// the instance closes; a reopened file is copied afresh.
TEST_F(DatasetSlot, ModelQueriesShareACopyThatFollowsTheOpenInstance) {
  using coordinator::run;
  const fs::path file = data / "plant.duckdb";
  std::string token = run(slot, Open{file.string()})["slot_id"].get<std::string>();
  // Captures token by reference, so the same helper works with the new token after the file is
  // reopened.
  auto model = [&](const char* sql) {
    return json::dump(run(slot, coordinator::ModelQueryIf{QueryIf{token, sql, 10, 0, 4096}})["rows"]);
  };
  // One row with three numbers: captures, captures that have a serial, and notes.
  constexpr const char* kCounts =
      "SELECT (SELECT count(*) FROM captures), (SELECT count(serial) FROM captures), (SELECT count(*) FROM events "
      "WHERE kind = 'note')";
  slot.record_saved(batch_of(3, 0), 0);
  EXPECT_EQ(model(kCounts), "[[3,0,0]]");
  // The reader is a temporary that ends with this statement; kept in a variable, it would hold up
  // the close below.
  const fs::path staging = slot.reader()->staging()->path();
  auto spill_folders = [&] {
    int n = 0;
    // Each comparison adds 0 or 1, giving the number of folders whose name starts with "model-".
    for (const auto& e : fs::directory_iterator(staging)) n += e.path().filename().string().starts_with("model-");
    return n;
  };
  EXPECT_EQ(spill_folders(), 1);

  slot.record_saved(batch_of(2, 0, "/more/"), 0);
  run(slot, Note{"lens cleaned"});
  // The copy made for the first query has taken in the two new captures and the note, and there is
  // still one spill folder, not a second.
  EXPECT_EQ(model(kCounts), "[[5,0,1]]");
  EXPECT_EQ(spill_folders(), 1);

  run(slot, CloseIf{token});
  EXPECT_FALSE(fs::exists(staging));
  {
    // Changes the file behind the slot's back, which is possible once the slot has closed it. The
    // enclosing block ends this connection before the slot opens the file again.
    duckdb::DuckDB db(file.string());
    duckdb::Connection c(db);
    ASSERT_FALSE(c.Query("DELETE FROM captures WHERE path LIKE '/more/%'")->HasError());
  }
  token = run(slot, OpenIf{std::nullopt, file.string()})["slot_id"].get<std::string>();
  // Removing the two captures under /more/ leaves 3, and the note remains. Reusing the earlier
  // copy would still show 5.
  EXPECT_EQ(model(kCounts), "[[3,0,1]]");
}
